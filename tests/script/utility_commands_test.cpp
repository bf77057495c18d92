/*
 * Checks the general script commands: waiting, timers, TTE, random numbers, trigonometry, strings,
 * clock parts, play time, opening files and flag reset. Most tests call a handler directly through
 * Call or CallInt with a built argument list, which bypasses the command table. The others
 * assemble a small script with QxsBuilder, add it to the harness and run it, so that lookup and
 * assignment of results are covered too. Time comes from a fake source that moves when a command
 * sleeps, so waits finish at once and can be measured exactly. The random generator, the TTE value
 * and the file spawner are reached without a context, so tests seed, set or restore them
 * themselves.
 */
#include "script/utility_commands.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <climits>
#include <cmath>
#include <deque>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/system_data.h"
#include "platform/clock.h"
#include "platform/random.h"
#include "platform/text.h"
#include "script/command_table.h"
#include "script/expression.h"
#include "support/fixed_args.h"
#include "support/qxs_writer.h"
#include "support/script_harness.h"

namespace quox {
namespace {

using test::QxsBuilder;

// Scripts started with Run find their commands through the table, so the handlers must be bound
// before one runs. Tests that call a handler by address do not depend on this.
struct ScriptHarness : test::ScriptHarness {
  ScriptHarness() {
    BindExpressionCommands(table());
    BindMiscScriptCommands(table());
  }
};

// A fake clock that records every sleep and can act during one.
class RecordingClock : public FakeTimeSource {
 public:
  void Sleep(uint32_t ms) override {
    sleeps.push_back(ms);
    FakeTimeSource::Sleep(ms);
    // The callback runs after the slice has been recorded and slept, with a count that starts at
    // 1. A change made in it is thus seen by the command at its next check, before any further
    // sleep.
    if (onSleep) onSleep(sleeps.size());
  }
  std::vector<uint32_t> sleeps;
  std::function<void(size_t)> onSleep;
};

using Args = test::FixedArgs;

std::optional<ScriptValue> Call(ScriptCommandHandler handler, ScriptContext& ctx, const Args& a) {
  return handler(ctx, a.argc(), a.argv());
}

// The EXPECT forms are needed here because the ASSERT macros return without a value and so work
// only in void functions.
int32_t CallInt(ScriptCommandHandler handler, ScriptContext& ctx, const Args& a) {
  std::optional<ScriptValue> v = Call(handler, ctx, a);
  EXPECT_TRUE(v.has_value());
  // The failure is already recorded above; this return just avoids reading an empty optional. It
  // differs from INT_MIN, which the trigonometric commands give as a real result.
  if (!v) return INT_MIN + 1;
  EXPECT_EQ(v->kind, VALUE_INTEGER);
  return v->number;
}

// ---- Wait

TEST(WaitCommand, SleepsInSlicesAndSwallowsClicks) {
  ScriptHarness h;
  ScriptContext& ctx = h.ctx();
  ctx.host.IsSkipping = [](ScriptContext&) { return false; };
  RecordingClock clock;
  // Declared after the clock, so it is destroyed first and the clock outlives its time as the
  // current source.
  ScopedTimeSource scope(&clock);
  // Clicks and other presses made during the wait.
  clock.onSleep = [&](size_t n) {
    // The presses arrive in the second of three slices, so they are pending while the wait is
    // still going on.
    if (n != 2) return;
    for (PressKind k : {PressKind::Decide, PressKind::LeftButton, PressKind::RightButton,
                        PressKind::WindowErase, PressKind::MiddleButton})
      ctx.headlessInput.Press(k);
  };
  Call(&CmdWait, ctx, Args().Int(250));
  // 250 ms is cut into slices of at most 100, leaving 50 for the last. Short slices let the
  // command notice a skip or a request soon.
  EXPECT_EQ(clock.sleeps, (std::vector<uint32_t>{100, 100, 50}));
  EXPECT_FALSE(ctx.headlessInput.Pending(PressKind::Decide));
  EXPECT_FALSE(ctx.headlessInput.Pending(PressKind::LeftButton));
  EXPECT_FALSE(ctx.headlessInput.Pending(PressKind::RightButton));
  EXPECT_TRUE(ctx.headlessInput.Pending(PressKind::WindowErase));
  EXPECT_TRUE(ctx.headlessInput.Pending(PressKind::MiddleButton));
}

// With skipMode 2 on the current record the wait leaves presses for later code to read; with mode
// 1 it consumes them.
TEST(WaitCommand, SkipModeTwoKeepsClicks) {
  ScriptHarness h;
  ScriptContext& ctx = h.ctx();
  ctx.host.IsSkipping = [](ScriptContext&) { return false; };
  ScriptRecord* rec = PushScriptRecord(ctx);
  rec->skipMode = 2;
  ctx.headlessInput.Press(PressKind::Decide);
  ctx.headlessInput.Press(PressKind::RightButton);
  Call(&CmdWait, ctx, Args().Int(30));
  EXPECT_TRUE(ctx.headlessInput.Pending(PressKind::Decide));
  EXPECT_TRUE(ctx.headlessInput.Pending(PressKind::RightButton));
  rec->skipMode = 1;
  // The presses still pending are the ones made before the first wait, so a wait also swallows
  // clicks older than itself.
  Call(&CmdWait, ctx, Args().Int(30));
  EXPECT_FALSE(ctx.headlessInput.Pending(PressKind::Decide));
  EXPECT_FALSE(ctx.headlessInput.Pending(PressKind::RightButton));
}

TEST(WaitCommand, NothingToWaitReturnsAtOnce) {
  ScriptHarness h;
  ScriptContext& ctx = h.ctx();
  RecordingClock clock;
  ScopedTimeSource scope(&clock);
  ctx.headlessInput.Press(PressKind::Decide);
  EXPECT_FALSE(Call(&CmdWait, ctx, Args()).has_value());
  Call(&CmdWait, ctx, Args().Int(0));
  Call(&CmdWait, ctx, Args().Int(-5));
  Call(&CmdWait, ctx, Args().Str("100"));
  EXPECT_TRUE(clock.sleeps.empty());
  EXPECT_TRUE(ctx.headlessInput.Pending(PressKind::Decide));  // not even acknowledged
}

TEST(WaitCommand, EndsEarlyOnSkipOrRequest) {
  struct Row {
    const char* what;
    std::function<void(ScriptHarness&, bool&)> raise;
  } rows[] = {
      {"skipping", [](ScriptHarness&, bool& skip) { skip = true; }},
      {"load", [](ScriptHarness& h, bool&) { h.system().LoadRequestFlag = 1; }},
      {"restart", [](ScriptHarness& h, bool&) { h.system().RestartFlag = 1; }},
      {"quit", [](ScriptHarness& h, bool&) { h.system().QuitFlag = 1; }},
      {"exit", [](ScriptHarness& h, bool&) { h.system().ExitFlag = 1; }},
  };
  // A new harness for each pair is needed because a request flag raised by one row would otherwise
  // end the next wait before its first sleep.
  for (const Row& r : rows) {
    for (ScriptCommandHandler handler : {&CmdWait, &CmdTimerWait}) {
      ScriptHarness h;
      bool skip = false;
      h.ctx().host.IsSkipping = [&skip](ScriptContext&) { return skip; };
      RecordingClock clock;
      ScopedTimeSource scope(&clock);
      clock.onSleep = [&](size_t n) {
        // The condition appears during the second slice and no third one may follow. Undisturbed,
        // 10000 ms would take 100 slices.
        if (n == 2) r.raise(h, skip);
      };
      Args a;
      if (handler == &CmdWait) {
        a.Int(10000);
      } else {
        // TimerWait returns at once for a timer that was never started, so it must be started for
        // the wait to have anything to interrupt.
        Call(&CmdTimerStart, h.ctx(), Args().Int(0));
        a.Int(0).Int(10000);
      }
      Call(handler, h.ctx(), a);
      EXPECT_EQ(clock.sleeps.size(), 2u)
          << r.what << (handler == &CmdWait ? " Wait" : " TimerWait");
    }
  }
}

// ---- Timers

TEST(Timers, StartGetAndUnstarted) {
  ScriptHarness h;
  ScriptContext& ctx = h.ctx();
  Call(&CmdTimerStart, ctx, Args().Int(3));
  h.clock().Advance(1500);
  EXPECT_EQ(CallInt(&CmdTimerGet, ctx, Args().Int(3)), 1500);
  EXPECT_EQ(CallInt(&CmdTimerGet, ctx, Args().Int(4)), 0);  // never started
  EXPECT_EQ(CallInt(&CmdTimerGet, ctx, Args().Int(16)), 0);
  EXPECT_EQ(CallInt(&CmdTimerGet, ctx, Args().Int(-1)), 0);
  EXPECT_EQ(CallInt(&CmdTimerGet, ctx, Args()), 0);
  // A surplus argument gives 0 even though timer 3 is running.
  EXPECT_EQ(CallInt(&CmdTimerGet, ctx, Args().Int(3).Int(1)), 0);
  // A clock that wrapped past 2^32 since the start still measures forwards.
  h.clock().Set(0xFFFFFF00u);
  Call(&CmdTimerStart, ctx, Args().Int(15));
  // The clock goes from 0xFFFFFF00 round to 0x100. Unsigned subtraction still gives 0x200, where a
  // signed or widened difference would come out negative.
  h.clock().Advance(0x200);
  EXPECT_EQ(CallInt(&CmdTimerGet, ctx, Args().Int(15)), 0x200);
  // Out-of-range timers are not started.
  Call(&CmdTimerStart, ctx, Args().Int(16));
  Call(&CmdTimerStart, ctx, Args().Int(-1));
  // Timers 3 and 15 were started above. The rest must still hold 0, the value of an unstarted
  // timer, which also shows that numbers 16 and -1 did not land in another slot.
  for (int i = 0; i < 16; ++i) {
    if (i == 3 || i == 15) continue;
    EXPECT_EQ(h.system().Timers[i], 0) << i;
  }
}

TEST(Timers, TimerWaitSleepsUntilTheTimerHasRun) {
  ScriptHarness h;
  ScriptContext& ctx = h.ctx();
  ctx.host.IsSkipping = [](ScriptContext&) { return false; };
  RecordingClock clock;
  ScopedTimeSource scope(&clock);
  Call(&CmdTimerStart, ctx, Args().Int(2));
  clock.Advance(330);
  // The target counts from the start of the timer, not from this call: 330 of 600 ms have gone, so
  // 270 remain, slept as 100, 100 and 70.
  Call(&CmdTimerWait, ctx, Args().Int(2).Int(600));
  EXPECT_EQ(clock.sleeps, (std::vector<uint32_t>{100, 100, 70}));

  // The time is read again on each pass.
  clock.sleeps.clear();
  Call(&CmdTimerStart, ctx, Args().Int(2));
  Args a;
  a.Int(2).Int(1000);
  clock.onSleep = [&](size_t n) {
    // Lowering the target from 1000 to 150 after the first 100 ms leaves 50 to sleep. The
    // arguments are a named object because the callback has to change them while the command is
    // still running.
    if (n == 1) a.cells[1] = 150;
  };
  Call(&CmdTimerWait, ctx, a);
  EXPECT_EQ(clock.sleeps, (std::vector<uint32_t>{100, 50}));
  clock.onSleep = nullptr;

  // Nothing for an unstarted timer, a bad number, a negative time or one argument.
  clock.sleeps.clear();
  Call(&CmdTimerWait, ctx, Args().Int(5).Int(600));
  Call(&CmdTimerWait, ctx, Args().Int(16).Int(600));
  Call(&CmdTimerWait, ctx, Args().Int(2).Int(-600));
  Call(&CmdTimerWait, ctx, Args().Int(2));
  EXPECT_TRUE(clock.sleeps.empty());
}

// ---- TTE

TEST(TteCommand, ClearsAndRunsOrSkipsTheBlock) {
  // The block runs when the value is not zero and lies below the argument, and the value is then
  // cleared; otherwise it is kept and the block is skipped. Equal values skip, as 500 against 500
  // shows. An argument of -1 compares as 4294967295, so 300 lies below it.
  struct Row {
    uint32_t tte;
    int32_t n;
    bool blockRuns;
    uint32_t tteAfter;
  } rows[] = {
      {300, 500, true, 0},    {700, 500, false, 700}, {0, 500, false, 0},
      {500, 500, false, 500}, {300, -1, true, 0},  // unsigned comparison
  };
  for (const Row& r : rows) {
    ScriptHarness h;
    QxsBuilder b;
    b.Command("TTE", {b.IntConst(r.n)});
    uint32_t open = b.OpenBrace();
    b.Expr(b.Flag(1), {b.IntConst(1)});
    b.CloseBrace(open);
    // This assignment stands after the block, so Flag 2 shows that the script carries on at the
    // right place whether the block ran or was jumped over.
    b.Expr(b.Flag(2), {b.IntConst(1)});
    h.AddScript("start.qxs", b);
    TteValue() = r.tte;
    h.Run();
    SCOPED_TRACE("TTE " + std::to_string(r.tte) + " against " + std::to_string(r.n));
    EXPECT_EQ(h.ctx().Flag[1], r.blockRuns ? 1 : 0);
    EXPECT_EQ(h.ctx().Flag[2], 1);
    EXPECT_EQ(TteValue(), r.tteAfter);
  }
  ScriptHarness h;
  TteValue() = 300;
  EXPECT_FALSE(Call(&CmdTTE, h.ctx(), Args()).has_value());
  EXPECT_EQ(TteValue(), 300u);
  // The value belongs to no harness and would still be 300 for the next test.
  TteValue() = 0;
}

// ---- Random

TEST(RandomCommand, SeededDrawsAndRanges) {
  ScriptHarness h;
  ScriptContext& ctx = h.ctx();
  SRand(1);
  EXPECT_EQ(CallInt(&CmdRandom, ctx, Args()), 41);
  EXPECT_EQ(CallInt(&CmdRandom, ctx, Args()), 18467);
  EXPECT_EQ(CallInt(&CmdRandom, ctx, Args()), 6334);
  EXPECT_EQ(CallInt(&CmdRandom, ctx, Args()), 26500);

  SRand(1);
  // One argument n draws from 0 to n inclusive, hence the modulus n + 1: 41 % 6 gives 5.
  EXPECT_EQ(CallInt(&CmdRandom, ctx, Args().Int(5)), 41 % 6);
  SRand(1);
  // The two-argument form covers b - a + 1 values: 41 % 3 is 2, and adding the lower end 2 gives
  // 4, the top of the range.
  EXPECT_EQ(CallInt(&CmdRandom, ctx, Args().Int(1).Int(3)), 41 % 3 + 2);  // a + 1 to b + 1
  // The uneven top is rejected: with m = 18467 only draws below 32767 - 14300 = 18467
  // count, so the draw 18467 itself is skipped and 6334 taken.
  SRand(1);
  // Uses up the first draw, 41, which would be accepted, so that the command meets 18467 first.
  Rand();
  EXPECT_EQ(CallInt(&CmdRandom, ctx, Args().Int(18466)), 6334);

  SRand(7);
  for (int i = 0; i < 200; ++i) {
    int32_t v = CallInt(&CmdRandom, ctx, Args().Int(5));
    EXPECT_GE(v, 0);
    EXPECT_LE(v, 5);
    v = CallInt(&CmdRandom, ctx, Args().Int(1).Int(3));
    EXPECT_GE(v, 2);
    EXPECT_LE(v, 4);
  }

  std::optional<ScriptValue> three = Call(&CmdRandom, ctx, Args().Int(1).Int(2).Int(3));
  ASSERT_TRUE(three.has_value());
  // Too many arguments give a result of kind VALUE_NONE, while the string argument below gives no
  // result at all.
  EXPECT_EQ(three->kind, VALUE_NONE);
  EXPECT_FALSE(Call(&CmdRandom, ctx, Args().Str("5")).has_value());
}

TEST(RandomCommand, EveryRangeEnds) {
  ScriptHarness h;
  ScriptContext& ctx = h.ctx();
  SRand(1);
  // Empty ranges give their upper end without a draw.
  EXPECT_EQ(CallInt(&CmdRandom, ctx, Args().Int(-1)), -1);
  // The ends are 5 + 1 = 6 and 2 + 1 = 3. The range is empty, so the upper end 3 comes back.
  EXPECT_EQ(CallInt(&CmdRandom, ctx, Args().Int(5).Int(2)), 3);
  EXPECT_EQ(CallInt(&CmdRandom, ctx, Args().Int(INT_MAX).Int(INT_MIN)), INT_MIN + 1);
  EXPECT_EQ(CallInt(&CmdRandom, ctx, Args()), 41);  // nothing was drawn
  // Ranges wider than the generator's end and stay inside.
  for (int i = 0; i < 50; ++i) {
    int32_t v = CallInt(&CmdRandom, ctx, Args().Int(100000));
    EXPECT_GE(v, 0);
    EXPECT_LE(v, 100000);
    v = CallInt(&CmdRandom, ctx, Args().Int(INT_MAX));
    EXPECT_GE(v, 0);
    v = CallInt(&CmdRandom, ctx, Args().Int(-10).Int(40000));
    EXPECT_GE(v, -9);
    EXPECT_LE(v, 40001);
  }
  // The number of values, 2^32, does not fit in 32 bits and would wrap to 0 as a modulus. Any
  // integer is a valid result, so the call is checked just for ending with one.
  CallInt(&CmdRandom, ctx, Args().Int(INT_MIN).Int(INT_MAX));  // 2^32 values: ends
  EXPECT_EQ(CallInt(&CmdRandom, ctx, Args().Int(0)), 0);
  EXPECT_EQ(CallInt(&CmdRandom, ctx, Args().Int(9).Int(9)), 10);
}

// ---- Trigonometry

TEST(TrigCommands, ScaledTable) {
  // Results are the function value times 1000, plus 0.4, truncated towards zero. So sin(-30) is
  // -500 + 0.4 = -499.6 and gives -499, and sin(6) is 104.53 + 0.4 = 104.93 and gives 104, where
  // rounding would give 105. tan(90) is huge rather than infinite in floating point and ends as
  // INT_MIN.
  struct Row {
    ScriptCommandHandler fn;
    const char* name;
    int32_t degrees, expected;
  } rows[] = {
      {&CmdSin, "sin", 30, 500},  {&CmdSin, "sin", -30, -499},   {&CmdSin, "sin", 270, -999},
      {&CmdSin, "sin", 0, 0},     {&CmdSin, "sin", 90, 1000},    {&CmdSin, "sin", 6, 104},
      {&CmdCos, "cos", 0, 1000},  {&CmdCos, "cos", 180, -999},   {&CmdCos, "cos", 60, 500},
      {&CmdTan, "tan", 45, 1000}, {&CmdTan, "tan", 90, INT_MIN}, {&CmdTan, "tan", -45, -999},
      {&CmdTan, "tan", 0, 0},
  };
  ScriptHarness h;
  for (const Row& r : rows)
    EXPECT_EQ(CallInt(r.fn, h.ctx(), Args().Int(r.degrees)), r.expected)
        << r.name << "(" << r.degrees << ")";
  // Exactly one integer argument.
  EXPECT_FALSE(Call(&CmdSin, h.ctx(), Args()).has_value());
  EXPECT_FALSE(Call(&CmdCos, h.ctx(), Args().Int(1).Int(2)).has_value());
  EXPECT_FALSE(Call(&CmdTan, h.ctx(), Args().Str("45")).has_value());
}

// Converting a NaN or an out-of-range double to int is undefined in C++, so these cases need a
// defined answer. The limits apply after scaling and bias: 2147483.647 becomes 2147483647.4, which
// still truncates to INT_MAX.
TEST(TrigCommands, OutOfRangeValuesGiveTheSmallestInteger) {
  EXPECT_EQ(ScaledTrigResult(std::numeric_limits<double>::quiet_NaN()), INT_MIN);
  EXPECT_EQ(ScaledTrigResult(std::numeric_limits<double>::infinity()), INT_MIN);
  EXPECT_EQ(ScaledTrigResult(-std::numeric_limits<double>::infinity()), INT_MIN);
  EXPECT_EQ(ScaledTrigResult(2147483.648), INT_MIN);  // 2147483648.4 after scaling
  EXPECT_EQ(ScaledTrigResult(2147483.647), INT_MAX);
  EXPECT_EQ(ScaledTrigResult(-2147483.648), -2147483647);  // the bias, then truncation
  EXPECT_EQ(ScaledTrigResult(-2147483.6486), INT_MIN);     // truncates to the smallest
  EXPECT_EQ(ScaledTrigResult(-2147484.0), INT_MIN);        // below it
}

// ---- Strings, clock, play time

TEST(StringCommands, LengthAndNumberToString) {
  ScriptHarness h;
  ScriptContext& ctx = h.ctx();
  // The length counts bytes, not characters: each of these two characters takes two bytes in code
  // page 932.
  EXPECT_EQ(CallInt(&CmdStringLength, ctx, Args().Str(Cp932Literal("日本"))), 4);
  EXPECT_EQ(CallInt(&CmdStringLength, ctx, Args().Str("abc")), 3);
  EXPECT_EQ(CallInt(&CmdStringLength, ctx, Args()), 0);
  EXPECT_EQ(CallInt(&CmdStringLength, ctx, Args().Int(12345)), 0);

  struct Row {
    // INT_MIN has no positive counterpart in an int, so a conversion that first negates the number
    // would overflow on it.
    int32_t n;
    const char* text;
  } rows[] = {{-12, "-12"}, {0, "0"}, {INT_MIN, "-2147483648"}};
  for (const Row& r : rows) {
    std::optional<ScriptValue> v = Call(&CmdNumberToString, ctx, Args().Int(r.n));
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->kind, VALUE_STRING);
    EXPECT_EQ(v->string, r.text);
  }
  EXPECT_FALSE(Call(&CmdNumberToString, ctx, Args()).has_value());
}

TEST(ClockCommands, LocalTimePartsAndPlayTime) {
  ScriptHarness h;
  ScriptContext& ctx = h.ctx();
  // The date and time are not fixed by the test, so just the ranges can be checked. Months and
  // days count from 1, weekdays from 0, and the second may reach 60 for a leap second.
  struct Row {
    ScriptCommandHandler fn;
    int32_t low, high;
  } rows[] = {{&CmdYear, 2000, 9999},    {&CmdMonth, 1, 12},  {&CmdDay, 1, 31},
              {&CmdHour, 0, 23},         {&CmdMinute, 0, 59}, {&CmdSecond, 0, 60},
              {&CmdMillisecond, 0, 999}, {&CmdWeek, 0, 6}};
  for (const Row& r : rows) {
    int32_t v = CallInt(r.fn, ctx, Args());
    EXPECT_GE(v, r.low);
    EXPECT_LE(v, r.high);
    EXPECT_FALSE(Call(r.fn, ctx, Args().Int(1)).has_value());
  }

  SystemData& sys = h.system();
  sys.PlayTime = 10;
  // PlayTime holds whole seconds and PlayTimeStart a clock reading in milliseconds. 2999 ms count
  // as 2 seconds, the rest being dropped, so 10 + 2 gives 12.
  sys.PlayTimeStart = h.clock().Now() - 2999;
  EXPECT_EQ(CallInt(&CmdPlayTime, ctx, Args()), 12);
  EXPECT_FALSE(Call(&CmdPlayTimeReset, ctx, Args()).has_value());
  EXPECT_EQ(sys.PlayTime, 0);
  EXPECT_EQ(sys.PlayTimeStart, h.clock().Now());
  h.clock().Advance(61000);
  EXPECT_EQ(CallInt(&CmdPlayTime, ctx, Args()), 61);
}

// ---- Execute

struct SpawnRecorder {
  struct Call {
    std::string file, directory;
  };
  std::vector<Call> calls;
  bool answer = true;
  OpenFileSpawner previous;
  SpawnRecorder() {
    previous = SetOpenFileSpawner([this](const std::string& f, const std::string& d) {
      calls.push_back({f, d});
      return answer;
    });
  }
  ~SpawnRecorder() { SetOpenFileSpawner(std::move(previous)); }
};

TEST(ExecuteCommand, OpensResolvedPathsWithoutAShell) {
  ScriptHarness h;  // the current directory is the harness's temporary one
  ScriptContext& ctx = h.ctx();
  ASSERT_EQ(mkdir("Docs", 0755), 0);
  std::ofstream("ReadMe.txt") << "x";
  std::ofstream("Docs/Manual.TXT") << "x";
  SpawnRecorder spawns;

  EXPECT_EQ(CallInt(&CmdExecute, ctx, Args().Str("readme.txt")), 1);
  // The second argument names the directory the file is looked up in. Both names are matched
  // without regard to case and passed on with their spelling on disk.
  EXPECT_EQ(CallInt(&CmdExecute, ctx, Args().Str("manual.txt").Str("docs")), 1);
  // A backslash separates directories in script paths and has to be translated before the lookup.
  EXPECT_EQ(CallInt(&CmdExecute, ctx, Args().Str("docs\\MANUAL.txt")), 1);
  EXPECT_EQ(CallInt(&CmdExecute, ctx, Args().Str("http://example.org/a b;rm")), 1);
  EXPECT_EQ(CallInt(&CmdExecute, ctx, Args().Str("--help")), 1);
  ASSERT_EQ(spawns.calls.size(), 5u);
  EXPECT_EQ(spawns.calls[0].file, h.dir() + "/ReadMe.txt");
  EXPECT_EQ(spawns.calls[0].directory, "");
  EXPECT_EQ(spawns.calls[1].file, h.dir() + "/Docs/Manual.TXT");
  EXPECT_EQ(spawns.calls[1].directory, h.dir() + "/Docs");
  EXPECT_EQ(spawns.calls[2].file, h.dir() + "/Docs/Manual.TXT");
  EXPECT_EQ(spawns.calls[3].file, "http://example.org/a b;rm");  // one argument, as given
  EXPECT_EQ(spawns.calls[4].file, "./--help");                   // never taken for an option

  spawns.answer = false;
  // The result mirrors the spawner's answer, 1 for success and 0 for failure, whereas wrong
  // arguments give no result and never reach the spawner.
  EXPECT_EQ(CallInt(&CmdExecute, ctx, Args().Str("readme.txt")), 0);
  size_t before = spawns.calls.size();
  EXPECT_FALSE(Call(&CmdExecute, ctx, Args()).has_value());
  EXPECT_FALSE(Call(&CmdExecute, ctx, Args().Int(1)).has_value());
  EXPECT_FALSE(Call(&CmdExecute, ctx, Args().Str("a").Str("b").Str("c")).has_value());
  EXPECT_EQ(spawns.calls.size(), before);
}

TEST(ExecuteCommand, BothRowsAreBound) {
  CommandTable table = MakeCommandTable();
  BindMiscScriptCommands(table);
  int found = 0;
  for (const CommandTableEntry& e : table.entries)
    if (std::string_view(e.name) == "Execute") {
      // The addresses are compared, so a row bound to some other handler fails as well as an
      // unbound one.
      EXPECT_EQ(e.handler, &CmdExecute);
      ++found;
    }
  EXPECT_EQ(found, 2);
}

// ---- FlagReset

TEST(FlagResetCommand, ClearsFlagsAndHistoryOnly) {
  ScriptHarness h;
  ScriptContext& ctx = h.ctx();
  int resets = 0;
  ctx.host.ResetHistory = [&resets](ScriptContext&) {
    ++resets;
    return true;
  };
  ctx.Flag[0] = 1;
  ctx.Flag[65535] = 2;
  h.system().GlobalFlag[3] = 4;
  ctx.String[1] = std::make_unique<std::string>("kept");
  // Any argument turns the command into a no-op: the flag survives, and the final count of one
  // reset shows that the history was left alone too.
  EXPECT_FALSE(Call(&CmdFlagReset, ctx, Args().Int(1)).has_value());
  EXPECT_EQ(ctx.Flag[0], 1);
  EXPECT_FALSE(Call(&CmdFlagReset, ctx, Args()).has_value());
  EXPECT_EQ(ctx.Flag[0], 0);
  EXPECT_EQ(ctx.Flag[65535], 0);
  EXPECT_EQ(h.system().GlobalFlag[3], 4);
  EXPECT_EQ(*ctx.String[1], "kept");
  EXPECT_EQ(resets, 1);
}

// ---- In a script

TEST(UtilityCommands, ResultsReachTheirTargets) {
  ScriptHarness h;
  QxsBuilder b;
  b.Assign(b.Flag(1), "sin", {b.IntConst(30)});
  b.Assign(b.StringVar(1), "NumberToString", {b.IntConst(-12)});
  b.Assign(b.Flag(2), "StringLength", {b.StringVar(1)});
  // The timer starts just before the wait, and the fake clock moves only by what the wait sleeps,
  // so TimerGet reads exactly 250.
  b.Command("TimerStart", {b.IntConst(0)});
  b.Command("Wait", {b.IntConst(250)});
  b.Assign(b.Flag(3), "TimerGet", {b.IntConst(0)});
  h.AddScript("start.qxs", b);
  h.Run();
  EXPECT_EQ(h.ctx().Flag[1], 500);
  ASSERT_TRUE(h.ctx().String[1]);
  EXPECT_EQ(*h.ctx().String[1], "-12");
  EXPECT_EQ(h.ctx().Flag[2], 3);
  EXPECT_EQ(h.ctx().Flag[3], 250);
}

}  // namespace
}  // namespace quox
