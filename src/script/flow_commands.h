// "ScriptCall", "ScriptJump", "Return", "Restart" and "ScriptExit".
#pragma once
#include <optional>

#include "script/script_context.h"

namespace quox {

// Handlers of this kind steer by changing the executing record's next position, and do nothing
// when there is no such record.
std::optional<ScriptValue> CmdScriptCall(ScriptContext& ctx, int32_t argc, const ScriptArg* args);
std::optional<ScriptValue> CmdScriptJump(ScriptContext& ctx, int32_t argc, const ScriptArg* args);
std::optional<ScriptValue> CmdReturn(ScriptContext& ctx, int32_t argc, const ScriptArg* args);
// Takes an optional integer, 0 when absent, and an optional script name for the restart.
std::optional<ScriptValue> CmdRestart(ScriptContext& ctx, int32_t argc, const ScriptArg* args);
std::optional<ScriptValue> CmdScriptExit(ScriptContext& ctx, int32_t argc, const ScriptArg* args);

}  // namespace quox
