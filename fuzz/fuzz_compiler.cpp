// Fuzzes the text-script compiler: every compilation, and the parser on every normalised
// input (also those that the checks would refuse), must leave tables that pass the
// structural validation and the loader's own checks.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/widgets/msgbox.h"
#include "platform/winapi.h"
#include "script/compiler/compiler.h"
#include "script/loader.h"

namespace {

void Require(const quox::CompiledTables& t, const char* what) {
  std::string why;
  if (!quox::ValidateCompiledTables(t, &why) || !quox::ValidateScriptTables(t, &why)) {
    std::fprintf(stderr, "%s: %s\n", what, why.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool installed = [] {
    // Retry where a box offers it, so that the checks scan on.
    quox::SetMessageBoxHandler([](const quox::MessageBoxRequest& r) {
      return (r.type & quox::MB_TYPEMASK) == quox::MB_RETRYCANCEL ? quox::IDRETRY : quox::IDOK;
    });
    return true;
  }();
  (void)installed;

  std::string text(reinterpret_cast<const char*>(data), size);
  std::string copy = text;
  quox::CompiledTables tables;
  if (quox::CompileScript(text, tables)) Require(tables, "CompileScript");

  quox::StripCommentsAndControls(copy);
  quox::CollapseSpaces(copy);
  quox::CompiledTables parsed;
  quox::ParseScriptText(std::string_view(copy.c_str()), parsed);
  quox::LinkScriptCode(parsed);
  Require(parsed, "ParseScriptText");
  return 0;
}
