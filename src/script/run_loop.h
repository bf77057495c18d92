// The run loop of the engine thread: steps the top record, pops ended records and serves
// the load and restart requests.
#pragma once

#include "script/script_context.h"

namespace quox {

// True when the call stack ran empty (after a restart too, RestartFlag left set); false
// when ExitFlag ended it.
bool RunScripts(ScriptContext& ctx);

}  // namespace quox
