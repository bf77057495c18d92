/*
 * Finds the program's own parts from the location of its executable, and wraps one dlopen handle
 * that is closed on destruction or reopening.
 */
#include "platform/library.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace quox {

std::string ProgramFolder() {
  char buf[PATH_MAX];
  // readlink writes no terminator, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string path(buf, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FindProgramPart(const char* fileName) {
  const std::string folder = ProgramFolder();
  if (folder.empty()) return {};
  for (const char* sub : kProgramPartFolders) {
    std::string path = folder + sub + "/" + fileName;
    if (access(path.c_str(), F_OK) == 0) return path;
  }
  return {};
}

SharedLibrary::~SharedLibrary() { Close(); }

bool SharedLibrary::Open(const std::string& path) {
  // The old library goes first, so even a refused or failed Open leaves the object closed.
  Close();
  if (path.find('/') == std::string::npos) return false;
  // RTLD_NOW makes an unresolved function fail here, not at its first call.
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  return handle_ != nullptr;
}

void SharedLibrary::Close() {
  if (handle_) ::dlclose(handle_);
  handle_ = nullptr;
}

void* SharedLibrary::Symbol(const char* name) const {
  return handle_ ? ::dlsym(handle_, name) : nullptr;
}

}  // namespace quox
