// The interpreter step: executes the instructions of the top script record one after
// another, and the resolution of a single operand for the choice engine.
#pragma once
#include <cstdint>

#include "script/script_context.h"

namespace quox {

// True when the record it started with has ended (also by skip mode 2), had ended on entry,
// or a command pushed a record on top of it; false when a stop flag (ExitFlag,
// LoadRequestFlag, RestartFlag, QuitFlag) ended the step.
bool ExecuteScriptStep(ScriptContext& ctx);

// Tests: the developer log says again, once per row, that a row without a handler ran.
void ResetUnboundRowReports();

// The argument of one operand of rec, decoded as for a command, except that a String or
// GlobalString element that was never set gives no reference, and with its own boxes.
ScriptArg ResolveOperand(ScriptContext& ctx, ScriptRecord& rec, uint32_t operandIndex);

// Whether a one-word statement of this operand type arms the assignment target (a variable
// or constant that the next "=" stores into).
bool IsAssignmentTargetType(uint32_t type);

// Decodes one operand as a command argument (with the boxes of argument decoding).
ScriptArg DecodeArgument(ScriptContext& ctx, ScriptRecord& rec, uint32_t operandIndex);

// Request flags of SystemData that end steps and polling waits.
bool StopRequested(const ScriptContext& ctx);

// The default skip test: the top record's skip mode is not 0 and skip is on, read-skip is
// on and the current instruction was already read, a decide or left press is pending, the
// KeyInSkip key is down, or skip without drawing (or the forced-skip byte) is on.
bool DefaultIsSkipping(ScriptContext& ctx);

}  // namespace quox
