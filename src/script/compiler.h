// The built-in compiler that turns a CP932 text script into the tables of a compiled one.
#pragma once
#include <string>

#include "script/script_format.h"

namespace quox {

// Compiles the text (changed in place by the normalisation) into out. False when one of
// the first checks fails; the checks report in their own boxes.
bool CompileScript(std::string& text, CompiledTables& out);

}  // namespace quox
