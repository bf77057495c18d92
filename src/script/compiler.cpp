#include "script/compiler.h"

namespace quox {

// Text scripts are not compiled yet.
bool CompileScript(std::string&, CompiledTables&) { return false; }

}  // namespace quox
