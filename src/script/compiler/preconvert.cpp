/*
 * Runs script text through a converter function taken from an optional shared library in the
 * working directory. Loading fills one process-wide record with the library and its entry point,
 * and conversion calls that entry if it is set. Without one, text passes through unchanged. One
 * mutex guards loading, unloading, swapping the entry and converting.
 */
#include "script/compiler/preconvert.h"

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "platform/library.h"

namespace quox {
namespace {

constexpr const char* kConverterFile = "Text2qxs.so";
constexpr const char* kConverterEntry = "ScriptPreConvert";

struct Converter {
  std::mutex lock;
  SharedLibrary library;
  ScriptPreConvertFunction entry = nullptr;
};

Converter& TheConverter() {
  static Converter converter;
  return converter;
}

// "./Text2qxs.so" made absolute, so that the library search path is never consulted.
std::string ConverterPath() {
  std::string dir;
  std::string buffer(4096, '\0');
  // A failed getcwd, such as a path too long for the buffer, leaves dir empty, and the load then
  // gives up.
  if (getcwd(buffer.data(), buffer.size()) != nullptr) dir = buffer.c_str();
  if (dir.empty()) return {};
  if (dir.back() != '/') dir += '/';
  return dir + kConverterFile;
}

// The caller holds c.lock. The entry points into the library, so it must not outlive it.
void CloseLibrary(Converter& c) {
  c.library.Close();
  c.entry = nullptr;
}

}  // namespace

void LoadScriptConverter() {
  Converter& c = TheConverter();
  std::lock_guard<std::mutex> guard(c.lock);
  if (c.library.IsOpen()) return;
  // Drops an entry set by hand, so a failed load leaves none.
  c.entry = nullptr;
  std::string path = ConverterPath();
  struct stat st {};
  if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (!c.library.Open(path)) return;
  void* symbol = c.library.Symbol(kConverterEntry);
  if (!symbol) {
    CloseLibrary(c);
    return;
  }
  c.entry = reinterpret_cast<ScriptPreConvertFunction>(symbol);
}

void UnloadScriptConverter() {
  Converter& c = TheConverter();
  std::lock_guard<std::mutex> guard(c.lock);
  CloseLibrary(c);
}

ScriptPreConvertFunction SetScriptPreConvertFunction(ScriptPreConvertFunction function) {
  Converter& c = TheConverter();
  std::lock_guard<std::mutex> guard(c.lock);
  ScriptPreConvertFunction previous = c.entry;
  c.entry = function;
  return previous;
}

void PreConvertScript(const char* name, std::string& text) {
  Converter& c = TheConverter();
  // Held during the converter's call, so no other thread can unload its code meanwhile; the
  // converter must not call back into these functions.
  std::lock_guard<std::mutex> guard(c.lock);
  if (!c.entry || text.size() > UINT32_MAX) return;
  void* replacement = nullptr;
  uint32_t replacementSize = 0;
  uint32_t result = c.entry(name ? name : "", reinterpret_cast<const uint8_t*>(text.data()),
                            static_cast<uint32_t>(text.size()), 0, &replacement, &replacementSize);
  if (!replacement) return;
  // The size comes from the library: it must not claim more than its block holds.
  if ((result & 0xFF) == 1 && replacementSize <= malloc_usable_size(replacement))
    text.assign(static_cast<const char*>(replacement), replacementSize);
  // Rejected blocks are freed too: result 0x100 has low byte 0, so text stays as it was.
  std::free(replacement);
}

}  // namespace quox
