// Optional shared libraries opened by an explicit path (never the library search path),
// and the parts of the program that lie beside it.
#pragma once
#include <string>

namespace quox {

// Where the program's parts (the media module, the box program) lie, relative to the
// folder of the running program: installed, the program is bin/quox and its parts are in
// lib/quox/; in a build tree the program lies at the top and the test and benchmark
// programs one folder down. Never the current directory or an environment variable,
// which a game's folder could set.
constexpr const char* kProgramPartFolders[] = {"../lib/quox", "lib/quox"};

// The running program's folder with a trailing '/', or empty when unknown.
std::string ProgramFolder();
// The path of a part of the program (a file name) in the first of kProgramPartFolders
// that has it, or empty.
std::string FindProgramPart(const char* fileName);

class SharedLibrary {
 public:
  SharedLibrary() = default;
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // path must contain a '/'; a bare name is refused so that no search path is used.
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return handle_ != nullptr; }
  void* Symbol(const char* name) const;

 private:
  void* handle_ = nullptr;
};

}  // namespace quox
