// The item keywords of a choice block ("Case", "MouseCase", "TimeInterrupt" and the rest):
// what each line at the block's first depth builds into the waiter, the timers and the
// sprites of the choice, and the "=" lines evaluated while the block is read.
#pragma once
#include <cstdint>
#include <string_view>

#include "player/choice/select_block.h"
#include "script/script_context.h"

namespace quox {

// Builds what the keyword of that name makes of its resolved arguments; target is the
// instruction after the keyword (the "{" of its branch). False when the name is no
// keyword.
bool BuildSelectKeyword(SelectBlock& block, std::string_view name, int32_t argc,
                        const ScriptArg* args, int32_t target);

// An "=" line with at least one operand, at word index line, whose target operand was
// armed before it: an integer result goes into an integer target or a temporary slot, a
// string result only into a slot ("Select Calculate To String" for an integer target).
void EvaluateSelectAssignment(SelectBlock& block, int32_t line, uint32_t targetOperand,
                              int32_t argc, const ScriptArg* args);

}  // namespace quox
