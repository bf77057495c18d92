/*
 * Leaves each text script unchanged: all three functions have empty bodies.
 */
#include "script/preconvert.h"

namespace quox {

void LoadScriptConverter() {}
void UnloadScriptConverter() {}
void PreConvertScript(const char*, std::string&) {}

}  // namespace quox
