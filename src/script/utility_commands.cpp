/*
 * Carries out small script commands that check their arguments, do one job and hand back an
 * optional value; a call with unfitting arguments does nothing or yields a fixed value. Waits poll
 * the millisecond clock in short slices, so skipping or a stop request can end them early. Timers
 * and play time live in the SystemData that Sys picks, while TTE consumes the value behind
 * TteValue. Execute turns game names into disk paths before it hands them to the installed spawner
 * or to SpawnXdgOpen. BindMiscScriptCommands publishes the commands through the table at the end.
 */
#include "script/utility_commands.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>

#include "core/system_data.h"
#include "core/utils.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/random.h"
#include "platform/text.h"
#include "script/command_table.h"
#include "script/engine_hold.h"
#include "script/expression.h"
#include "script/interpreter.h"

namespace quox {

uint32_t& TteValue() {
  static uint32_t value = 0;
  return value;
}

namespace {

// A context without its own SystemData works on the one GetSystemData() returns, so the commands
// need no null check.
SystemData& Sys(ScriptContext& ctx) {
  return ctx.system != nullptr ? *ctx.system : GetSystemData();
}

bool OneInteger(int32_t argc, const ScriptArg* args) {
  return argc == 1 && args != nullptr && args[0].IsInteger();
}

// A wait slice ends early on skipping or any request to stop, load or restart.
bool WaitInterrupted(ScriptContext& ctx) { return ctx.host.IsSkipping(ctx) || StopRequested(ctx); }

bool TimerIndexValid(int32_t i) { return i >= 0 && i < kTimerCount; }

}  // namespace

// ---------------------------------------------------------------------------------------
// Waits and timers

std::optional<ScriptValue> CmdWait(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (!OneInteger(argc, args)) return std::nullopt;
  int32_t ms = args[0].Int();
  // A zero or negative time returns before the presses are acknowledged, so such a call leaves
  // earlier clicks pending.
  if (ms <= 0) return std::nullopt;
  uint32_t total = static_cast<uint32_t>(ms);
  uint32_t start = TimeGetTime();
  {
    // The inner braces end the parked scope before the executing record is looked up and the
    // presses are acknowledged.
    EngineParkedScope parked(&ctx);
    for (;;) {
      // Unsigned subtraction stays right when the clock wraps: a start of 4294967290 and a reading
      // of 10 give 16 ms.
      uint32_t elapsed = TimeGetTime() - start;
      if (elapsed >= total) break;
      if (WaitInterrupted(ctx)) break;
      // Slices of at most 100 ms bound how late an interruption is noticed; a wait of 250 sleeps
      // about 100, 100 and 50.
      Sleep(std::min<uint32_t>(total - elapsed, 100));
    }
  }
  // Clicks made during the wait must not reach the next key wait; window-erase and
  // middle-button presses stay pending.
  ScriptRecord* rec = ExecutingRecord(ctx);
  // Only an executing record with skipMode 2 keeps its clicks; without a record they are
  // acknowledged too.
  if (rec == nullptr || rec->skipMode != 2) {
    ctx.host.AcknowledgePress(ctx, PressKind::Decide);
    ctx.host.AcknowledgePress(ctx, PressKind::LeftButton);
    ctx.host.AcknowledgePress(ctx, PressKind::RightButton);
  }
  return std::nullopt;
}

std::optional<ScriptValue> CmdTimerStart(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (!OneInteger(argc, args)) return std::nullopt;
  int32_t i = args[0].Int();
  if (!TimerIndexValid(i)) return std::nullopt;
  // The signed slot holds the bits of an unsigned clock reading, so readers must cast it back
  // before subtracting.
  Sys(ctx).Timers[i] = static_cast<int32_t>(TimeGetTime());
  return std::nullopt;
}

std::optional<ScriptValue> CmdTimerWait(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (argc != 2 || args == nullptr || !args[0].IsInteger() || !args[1].IsInteger())
    return std::nullopt;
  int32_t i = args[0].Int();
  if (!TimerIndexValid(i)) return std::nullopt;
  SystemData& sys = Sys(ctx);
  EngineParkedScope parked(&ctx);
  for (;;) {
    // The stamp is fetched on each pass, so restarting the timer prolongs the wait and a stamp of
    // 0 ends it.
    uint32_t stamp = static_cast<uint32_t>(sys.Timers[i]);
    if (stamp == 0) break;  // not started
    // The subtraction is done in 32 unsigned bits and only then widened. A negative limit
    // therefore compares below the elapsed time and ends the wait at once.
    int64_t elapsed = TimeGetTime() - stamp;
    int64_t ms = args[1].Int();  // read again on each pass
    if (elapsed >= ms) break;
    Sleep(static_cast<uint32_t>(std::min<int64_t>(ms - elapsed, 100)));
    // The check follows the sleep, so even while skipping an unfinished timer costs one slice,
    // unlike CmdWait, which checks first.
    if (WaitInterrupted(ctx)) break;
  }
  return std::nullopt;
}

// Bad arguments, an index out of range and a timer not started all read as 0. From 2^31 ms (about
// 24.8 days) the result turns negative.
std::optional<ScriptValue> CmdTimerGet(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (!OneInteger(argc, args)) return ScriptValue::Integer(0);
  int32_t i = args[0].Int();
  if (!TimerIndexValid(i)) return ScriptValue::Integer(0);
  uint32_t stamp = static_cast<uint32_t>(Sys(ctx).Timers[i]);
  if (stamp == 0) return ScriptValue::Integer(0);
  return ScriptValue::Integer(static_cast<int32_t>(TimeGetTime() - stamp));
}

// Runs the block behind it only for a nonzero value below the limit, and clears the value then, so
// a chain of tests runs one block. With 1500 left behind, TTE 1000 skips and keeps the value, TTE
// 2000 runs and clears it, and TTE 3000 skips.
std::optional<ScriptValue> CmdTTE(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (!OneInteger(argc, args)) return std::nullopt;
  uint32_t& t = TteValue();
  // A negative limit becomes a huge unsigned one: -1 is 4294967295, which nearly every nonzero
  // value lies below.
  uint32_t n = static_cast<uint32_t>(args[0].Int());
  if (t != 0 && t < n) {
    t = 0;  // the block behind runs
    return std::nullopt;
  }
  if (ScriptRecord* rec = ExecutingRecord(ctx)) SkipBlockAtNext(*rec);
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------
// Random numbers

namespace {

// A uniform draw from 0 to m - 1 (1 <= m <= 2^32). Ranges the generator covers reject the
// uneven top of its 0..32767; wider ones combine three draws into 45 bits the same way, so
// every range ends.
int64_t DrawBelow(int64_t m) {
  if (m <= RAND_MAX_VALUE) {
    // The limit is a multiple of m, so each remainder is equally likely. For m = 100 and a top of
    // 32767 it is 32700: draws from there up are repeated, and each remainder has 327 sources.
    int64_t limit = RAND_MAX_VALUE - (RAND_MAX_VALUE % m);
    int64_t r;
    do {
      r = Rand();
    } while (r >= limit);
    return r % m;
  }
  constexpr int64_t kSpan = int64_t{1} << 45;
  int64_t limit = kSpan - (kSpan % m);
  int64_t r;
  do {
    // The shifts place three 15-bit draws side by side without overlap. As m is at most 2^32,
    // fewer than 1 in 8192 combined values are rejected.
    r = (int64_t{Rand()} << 30) | (int64_t{Rand()} << 15) | int64_t{Rand()};
  } while (r >= limit);
  return r % m;
}

// Keeps the low 32 bits, so 2147483648 becomes -2147483648 instead of overflowing.
int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

}  // namespace

std::optional<ScriptValue> CmdRandom(ScriptContext&, int32_t argc, const ScriptArg* args) {
  if (argc == 0) return ScriptValue::Integer(Rand());
  if (argc == 1) {
    if (!args[0].IsInteger()) return std::nullopt;
    int64_t n = args[0].Int();
    // An empty range (n < 0) gives its upper end without a draw.
    if (n < 0) return ScriptValue::Integer(static_cast<int32_t>(n));
    // The 64-bit n keeps n + 1 from overflowing at 2147483647. Both ends are included: n = 5 draws
    // from 0 to 5.
    return ScriptValue::Integer(Wrap32(DrawBelow(n + 1)));
  }
  if (argc == 2) {
    if (!args[0].IsInteger() || !args[1].IsInteger()) return std::nullopt;
    int64_t a = args[0].Int();
    int64_t b = args[1].Int();
    // From a + 1 to b + 1; an empty range (b < a) gives b + 1 without a draw.
    if (b < a) return ScriptValue::Integer(Wrap32(b + 1));
    // For a = 3 and b = 7 this draws below 5 and adds 4, giving 4 to 8. The widest pair spans
    // exactly 2^32, the most DrawBelow accepts.
    return ScriptValue::Integer(Wrap32(DrawBelow(b - a + 1) + a + 1));
  }
  // Three or more arguments give a None value, whereas a non-integer argument gives no value at
  // all.
  return ScriptValue::None();
}

// ---------------------------------------------------------------------------------------
// Trigonometry

int32_t ScaledTrigResult(double value) {
  // The 0.4 lifts results that fall just short of a whole number: sin of 30 degrees comes to about
  // 499.9999, and 500.3999 truncates to 500. It is added to negative values as well, moving them
  // toward zero.
  double scaled = value * 1000.0 + 0.4;
  // Truncation keeps values above INT32_MIN - 1 and below INT32_MAX + 1; NaN fails both.
  if (!(scaled > -2147483649.0 && scaled < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(scaled);
}

namespace {

// Script results depend on this shortened constant; more digits could change values next to a
// truncation step.
double Radians(int32_t degrees) { return static_cast<double>(degrees) * 3.141592 / 180.0; }

std::optional<ScriptValue> Trig(int32_t argc, const ScriptArg* args, double (*fn)(double)) {
  if (!OneInteger(argc, args)) return std::nullopt;
  return ScriptValue::Integer(ScaledTrigResult(fn(Radians(args[0].Int()))));
}

// std::sin and its like are overloaded, so these wrappers give Trig one plain function each to
// point at.
double Sin(double x) { return std::sin(x); }
double Cos(double x) { return std::cos(x); }
double Tan(double x) { return std::tan(x); }

}  // namespace

std::optional<ScriptValue> CmdSin(ScriptContext&, int32_t argc, const ScriptArg* args) {
  return Trig(argc, args, &Sin);
}
std::optional<ScriptValue> CmdCos(ScriptContext&, int32_t argc, const ScriptArg* args) {
  return Trig(argc, args, &Cos);
}
// At 90 degrees the tangent is about 3060023; times 1000 it leaves the 32-bit range, so the result
// is INT32_MIN.
std::optional<ScriptValue> CmdTan(ScriptContext&, int32_t argc, const ScriptArg* args) {
  return Trig(argc, args, &Tan);
}

// ---------------------------------------------------------------------------------------
// Calendar clock and play time

namespace {

// Each value is an index into the array LocalTimePart fills, so the order must match the arguments
// of GetLocalTimeParts; Week is element 7.
enum class TimePart { Year, Month, Day, Hour, Minute, Second, Millisecond, Week };

std::optional<ScriptValue> LocalTimePart(int32_t argc, TimePart part) {
  if (argc != 0) return std::nullopt;
  int p[8] = {};
  // Every command takes its own reading, so a script asking for Hour and then Minute may straddle
  // a change of the hour.
  if (!GetLocalTimeParts(&p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7]))
    return ScriptValue::Integer(0);
  return ScriptValue::Integer(p[static_cast<int>(part)]);
}

}  // namespace

std::optional<ScriptValue> CmdYear(ScriptContext&, int32_t argc, const ScriptArg*) {
  return LocalTimePart(argc, TimePart::Year);
}
std::optional<ScriptValue> CmdMonth(ScriptContext&, int32_t argc, const ScriptArg*) {
  return LocalTimePart(argc, TimePart::Month);
}
std::optional<ScriptValue> CmdDay(ScriptContext&, int32_t argc, const ScriptArg*) {
  return LocalTimePart(argc, TimePart::Day);
}
std::optional<ScriptValue> CmdHour(ScriptContext&, int32_t argc, const ScriptArg*) {
  return LocalTimePart(argc, TimePart::Hour);
}
std::optional<ScriptValue> CmdMinute(ScriptContext&, int32_t argc, const ScriptArg*) {
  return LocalTimePart(argc, TimePart::Minute);
}
std::optional<ScriptValue> CmdSecond(ScriptContext&, int32_t argc, const ScriptArg*) {
  return LocalTimePart(argc, TimePart::Second);
}
std::optional<ScriptValue> CmdMillisecond(ScriptContext&, int32_t argc, const ScriptArg*) {
  return LocalTimePart(argc, TimePart::Millisecond);
}
std::optional<ScriptValue> CmdWeek(ScriptContext&, int32_t argc, const ScriptArg*) {
  return LocalTimePart(argc, TimePart::Week);
}

std::optional<ScriptValue> CmdPlayTime(ScriptContext& ctx, int32_t argc, const ScriptArg*) {
  if (argc != 0) return std::nullopt;
  SystemData& sys = Sys(ctx);
  // Only whole seconds since PlayTimeStart are added, and nothing is written back: 90 stored
  // seconds and 12700 ms give 102.
  uint32_t seconds = (TimeGetTime() - sys.PlayTimeStart) / 1000;
  return ScriptValue::Integer(static_cast<int32_t>(static_cast<uint32_t>(sys.PlayTime) + seconds));
}

std::optional<ScriptValue> CmdPlayTimeReset(ScriptContext& ctx, int32_t argc, const ScriptArg*) {
  if (argc != 0) return std::nullopt;
  SystemData& sys = Sys(ctx);
  // Both fields change together; with the old start left in place, the next read would count the
  // earlier time again.
  sys.PlayTime = 0;
  sys.PlayTimeStart = TimeGetTime();
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------
// Strings

std::optional<ScriptValue> CmdStringLength(ScriptContext&, int32_t argc, const ScriptArg* args) {
  if (argc < 1 || args == nullptr || !args[0].IsString()) return ScriptValue::Integer(0);
  // Counts bytes, not characters: a two-byte CP932 character adds 2.
  return ScriptValue::Integer(static_cast<int32_t>(args[0].Text().size()));
}

std::optional<ScriptValue> CmdNumberToString(ScriptContext&, int32_t argc, const ScriptArg* args) {
  if (!OneInteger(argc, args)) return std::nullopt;
  // The longest text, -2147483648, takes 12 bytes with its ending zero.
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%ld", static_cast<long>(args[0].Int()));
  return ScriptValue::String(buffer);
}

// ---------------------------------------------------------------------------------------
// Opening files

namespace {

// Guards g_spawner; an empty g_spawner means SpawnXdgOpen is used.
std::mutex g_spawnerMutex;
OpenFileSpawner g_spawner;

// The opener may start in another directory, where a relative path would point elsewhere. If the
// current directory can't be read, the path stays relative.
std::string AbsoluteDiskPath(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return path;
  std::string out(cwd);
  if (out.empty() || out.back() != '/') out += '/';
  return out + path;
}

// A name that is no existing game path (a web address, a name the opener knows) goes out
// as text, in UTF-8 where it is CP932.
std::string TextForOpener(std::string_view name) {
  return IsValidCp932(name) ? Cp932ToUtf8(name) : std::string(name);
}

bool IsAbsoluteGameName(std::string_view name) {
  return !name.empty() && (name[0] == '\\' || name[0] == '/');
}

}  // namespace

OpenFileSpawner SetOpenFileSpawner(OpenFileSpawner spawner) {
  std::lock_guard<std::mutex> lock(g_spawnerMutex);
  OpenFileSpawner previous = std::move(g_spawner);
  g_spawner = std::move(spawner);
  return previous;
}

bool SpawnXdgOpen(const std::string& file, const std::string& directory) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  // The directory change happens in the child, so this process keeps its own current directory.
  if (!directory.empty() &&
      posix_spawn_file_actions_addchdir_np(&actions, directory.c_str()) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return false;
  }
  std::string program = "xdg-open";
  // The argument vector needs writable characters, hence the local copies.
  std::string argument = file;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv, environ);
  // Released before rc is tested, so both outcomes free the actions.
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  // The opener may live as long as the program it starts; reap it without waiting here.
  std::thread([pid]() {
    int status = 0;
    // A signal may interrupt the wait; without the retry the ended child would remain a zombie.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  // True means only that the opener started; its exit status is dropped.
  return true;
}

std::optional<ScriptValue> CmdExecute(ScriptContext&, int32_t argc, const ScriptArg* args) {
  if (argc < 1 || argc > 2 || args == nullptr || !args[0].IsString()) return std::nullopt;
  if (argc == 2 && !args[1].IsString()) return std::nullopt;
  std::string_view file = args[0].Text();
  std::string_view dir = argc == 2 ? args[1].Text() : std::string_view();
  if (file.empty()) return ScriptValue::Integer(0);

  std::string diskDir;
  if (!dir.empty()) {
    std::optional<std::string> found = FindDiskPath(dir);
    diskDir = found ? AbsoluteDiskPath(*found) : TextForOpener(dir);
  }
  std::string gameName(file);
  // The joined name serves the lookup alone: "manual" and "index.html" are sought as
  // "manual\index.html", but on a miss the bare file name goes to the opener.
  if (!dir.empty() && !IsAbsoluteGameName(file)) {
    gameName.assign(dir);
    if (gameName.back() != '\\' && gameName.back() != '/') gameName += '\\';
    gameName.append(file);
  }
  std::string diskFile;
  if (std::optional<std::string> found = FindDiskPath(gameName)) {
    diskFile = AbsoluteDiskPath(*found);
  } else {
    diskFile = TextForOpener(file);
    // The opener must never take a name for one of its options.
    if (diskFile[0] == '-') diskFile.insert(0, "./");
  }

  OpenFileSpawner spawner;
  {
    // Copying under the lock and calling outside it lets a spawner install another one without a
    // deadlock.
    std::lock_guard<std::mutex> lock(g_spawnerMutex);
    spawner = g_spawner;
  }
  bool ok = spawner ? spawner(diskFile, diskDir) : SpawnXdgOpen(diskFile, diskDir);
  return ScriptValue::Integer(ok ? 1 : 0);
}

// ---------------------------------------------------------------------------------------
// Per-game integers

std::optional<ScriptValue> CmdFlagReset(ScriptContext& ctx, int32_t argc, const ScriptArg*) {
  if (argc != 0) return std::nullopt;
  // Zeroes the elements and keeps the container's size.
  std::fill(ctx.Flag.begin(), ctx.Flag.end(), 0);
  ctx.host.ResetHistory(ctx);
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------

namespace {

// The strings are the names scripts use; a new command needs a row here to be bound with the
// others.
const CommandBinding kUtilityCommands[] = {
    {"Random", CmdRandom},
    {"TimerStart", CmdTimerStart},
    {"TimerWait", CmdTimerWait},
    {"TimerGet", CmdTimerGet},
    {"sin", CmdSin},
    {"cos", CmdCos},
    {"tan", CmdTan},
    {"TTE", CmdTTE},
    {"Wait", CmdWait},
    {"StringLength", CmdStringLength},
    {"FlagReset", CmdFlagReset},
    {"Year", CmdYear},
    {"Month", CmdMonth},
    {"Day", CmdDay},
    {"Hour", CmdHour},
    {"Minute", CmdMinute},
    {"Second", CmdSecond},
    {"Millisecond", CmdMillisecond},
    {"Week", CmdWeek},
    {"PlayTime", CmdPlayTime},
    {"PlayTimeReset", CmdPlayTimeReset},
    {"NumberToString", CmdNumberToString},
    {"Execute", CmdExecute},  // both rows
};

}  // namespace

void BindMiscScriptCommands(CommandTable& table) { BindCommandList(table, kUtilityCommands); }

}  // namespace quox
