// The expression command "=", "If"/"if", and the block skip of the Case-type rows.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "script/script_context.h"

namespace quox {

// The 32-bit wrapping arithmetic of scripts. "/" truncates toward zero and gives 0 when
// either side is 0; "%" takes the dividend's sign and gives 0 for a divisor of 0. The
// smallest integer divided by -1 wraps to itself, its remainder is 0.
int32_t ScriptAdd(int32_t a, int32_t b);
int32_t ScriptSub(int32_t a, int32_t b);
int32_t ScriptMul(int32_t a, int32_t b);
int32_t ScriptDiv(int32_t a, int32_t b);
int32_t ScriptMod(int32_t a, int32_t b);

// The longest text a join makes, 256 KiB. A script that keeps joining a text onto itself
// would otherwise double it until the memory runs out; no text a game shows or keeps comes
// near, and every global string at the limit still fits System.cn's 32-bit offsets.
constexpr size_t kMaxJoinedBytes = size_t(256) << 10;

// Evaluates the operands of "=" as the command receives them (each carries the type of the
// operand it came from). Integer mode for a first operand that is a token or an integer
// kind, string mode (joining, or comparing across "=") for a string kind; nullopt when a
// string result would be empty. A join longer than kMaxJoinedBytes is cut there, at a
// character boundary, with a line on stderr (once a run).
std::optional<ScriptValue> EvaluateAssignment(std::span<const ScriptArg> args);

// "=".
std::optional<ScriptValue> CmdAssign(ScriptContext& ctx, int32_t argc, const ScriptArg* args);
// "If" and "if": a first argument that is the integer 0 skips the "{ }" block behind.
std::optional<ScriptValue> CmdIf(ScriptContext& ctx, int32_t argc, const ScriptArg* args);
// The Case-type rows met in ordinary execution: the "{ }" block behind is skipped.
std::optional<ScriptValue> CmdCase(ScriptContext& ctx, int32_t argc, const ScriptArg* args);

}  // namespace quox
