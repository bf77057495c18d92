// Small script commands: waits, timers, the calendar clock and play time, random numbers,
// string and number conversion, scaled trigonometry, opening files with their program,
// the TTE test and the reset of the per-game integers.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "script/script_context.h"

namespace quox {

// The elapsed milliseconds that the timed waits ("KeyWaitTTE", "SelectTTE" and their like)
// leave behind for "TTE"; 0 means none. One process-wide value, kept in the script state
// of saves. Engine thread only.
uint32_t& TteValue();

// A scaled trigonometric result: value x 1000 + 0.4, truncated toward zero; INT32_MIN when
// that is not a finite number inside the 32-bit range.
int32_t ScaledTrigResult(double value);

// Opens a file with the program associated with it, started in the directory (empty: the
// current one). Gets disk paths (UTF-8, '/'), returns true when the program was started.
using OpenFileSpawner = std::function<bool(const std::string& file, const std::string& directory)>;
// Installs a spawner (empty restores the default); returns the previous one.
OpenFileSpawner SetOpenFileSpawner(OpenFileSpawner spawner);
// The default: posix_spawnp of "xdg-open" with an argument vector, never a shell.
bool SpawnXdgOpen(const std::string& file, const std::string& directory);

std::optional<ScriptValue> CmdWait(ScriptContext& ctx, int32_t argc, const ScriptArg* args);
std::optional<ScriptValue> CmdTimerStart(ScriptContext& ctx, int32_t argc, const ScriptArg* args);
std::optional<ScriptValue> CmdTimerWait(ScriptContext& ctx, int32_t argc, const ScriptArg* args);
std::optional<ScriptValue> CmdTimerGet(ScriptContext& ctx, int32_t argc, const ScriptArg* args);
std::optional<ScriptValue> CmdStringLength(ScriptContext& ctx, int32_t argc, const ScriptArg* args);
std::optional<ScriptValue> CmdTTE(ScriptContext& ctx, int32_t argc, const ScriptArg* args);
std::optional<ScriptValue> CmdRandom(ScriptContext& ctx, int32_t argc, const ScriptArg* args);
std::optional<ScriptValue> CmdSin(ScriptContext& ctx, int32_t argc, const ScriptArg* args);
std::optional<ScriptValue> CmdCos(ScriptContext& ctx, int32_t argc, const ScriptArg* args);
std::optional<ScriptValue> CmdTan(ScriptContext& ctx, int32_t argc, const ScriptArg* args);
std::optional<ScriptValue> CmdYear(ScriptContext& ctx, int32_t argc, const ScriptArg* args);
std::optional<ScriptValue> CmdMonth(ScriptContext& ctx, int32_t argc, const ScriptArg* args);
std::optional<ScriptValue> CmdDay(ScriptContext& ctx, int32_t argc, const ScriptArg* args);
std::optional<ScriptValue> CmdHour(ScriptContext& ctx, int32_t argc, const ScriptArg* args);
std::optional<ScriptValue> CmdMinute(ScriptContext& ctx, int32_t argc, const ScriptArg* args);
std::optional<ScriptValue> CmdSecond(ScriptContext& ctx, int32_t argc, const ScriptArg* args);
std::optional<ScriptValue> CmdMillisecond(ScriptContext& ctx, int32_t argc, const ScriptArg* args);
std::optional<ScriptValue> CmdWeek(ScriptContext& ctx, int32_t argc, const ScriptArg* args);
std::optional<ScriptValue> CmdPlayTime(ScriptContext& ctx, int32_t argc, const ScriptArg* args);
std::optional<ScriptValue> CmdPlayTimeReset(ScriptContext& ctx, int32_t argc,
                                            const ScriptArg* args);
std::optional<ScriptValue> CmdNumberToString(ScriptContext& ctx, int32_t argc,
                                             const ScriptArg* args);
std::optional<ScriptValue> CmdExecute(ScriptContext& ctx, int32_t argc, const ScriptArg* args);
std::optional<ScriptValue> CmdFlagReset(ScriptContext& ctx, int32_t argc, const ScriptArg* args);

}  // namespace quox
