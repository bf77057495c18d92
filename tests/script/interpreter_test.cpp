/*
 * Checks how the script interpreter steps through compiled code: instruction order, stop and skip
 * flags, argument decoding, and where results are stored. A typical test builds a small script
 * with QxsBuilder, adds it to a ScriptHarness, and runs it whole with Run or piecewise with Load
 * and ExecuteScriptStep. Command rows are bound to Probe, which notes its call in gCalls, runs
 * gAction and returns gReturn, so a test steers the handler through these globals and reads the
 * calls afterwards. A test that makes a further harness must bind its probes there itself, while
 * the globals stay shared.
 */
#include "script/interpreter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/dev_log.h"
#include "platform/text.h"
#include "script/command_table.h"
#include "script/run_loop.h"
#include "support/script_harness.h"

namespace quox {
namespace {

using test::QxsBuilder;
using test::ScriptHarness;

// What a probe handler saw at its call.
struct Call {
  int32_t argc = 0;
  int32_t pc = 0;
  // Where the interpreter meant to go on when it entered the handler, noted before gAction may
  // change it.
  int32_t next = 0;
  // The word's state from before the current run marks it: 0 the first time through a script, 1
  // the next time.
  uint8_t alreadyRead = 0;
  // 1 when an output instruction is being repeated for its next character, 0 on its first step.
  uint8_t repeating = 0;
  // The three lists run in parallel: entry i of each describes argument i. Int() and Text() are
  // noted whatever the kind is, so kinds tells which of the two counts.
  std::vector<ArgKind> kinds;
  std::vector<int32_t> ints;
  std::vector<std::string> texts;
};
std::vector<Call> gCalls;
// Copied out on each probe call until a test changes it; empty means the handler gives no value.
std::optional<ScriptValue> gReturn;
// A plain function pointer, so a lambda stored here cannot capture. Tests that need more than the
// context use static variables.
void (*gAction)(ScriptContext&) = nullptr;

// Copies the state of the executing record and the decoded arguments, then lets the test act on
// the context. Reads args[0] to args[argc - 1], so argc must match the array.
std::optional<ScriptValue> Probe(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  Call c;
  c.argc = argc;
  c.pc = ctx.executing->pc;
  c.next = ctx.executing->next;
  c.alreadyRead = ctx.currentWordAlreadyRead;
  c.repeating = ctx.executing->repeating;
  for (int32_t i = 0; i < argc; ++i) {
    c.kinds.push_back(args[i].kind);
    c.ints.push_back(args[i].Int());
    c.texts.emplace_back(args[i].Text());
  }
  // Stored before gAction runs, so a flag, a jump or a pushed script set there does not show up in
  // the record of this same call.
  gCalls.push_back(c);
  if (gAction) gAction(ctx);
  return gReturn;
}

// Gives each test a new harness with the probes already bound, so a script that uses these names
// can be loaded straight away.
class InterpreterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The globals outlive a test; without clearing them, calls, a return value or an action from
    // the test before would leak into this one.
    gCalls.clear();
    gReturn.reset();
    gAction = nullptr;
    // Unbound rows of later subsystems serve as probes.
    for (const char* name : {"LF", "PF", "RGB", "RubyFontSet", "StrOut", "NameOut", "Wait"})
      BindCommand(h.table(), name, Probe);
  }
  ScriptHarness h;
};

// A command takes two words plus one per argument, so the first LF fills words 0 to 3 and next is
// 4 on entry. The handler moves next to 6, which leaves out PF at word 4: two calls are seen, at
// pc 0 and pc 6.
TEST_F(InterpreterTest, NextIsSetBeforeTheCallAndTheHandlerMayChangeIt) {
  QxsBuilder b;
  b.Command("LF", {b.IntConst(1), b.IntConst(2)});  // words 0-3
  b.Command("PF", {});                              // words 4-5, skipped by the handler
  b.Command("LF", {});                              // words 6-7
  h.AddScript("start.qxs", b);
  gAction = [](ScriptContext& ctx) {
    // The guard matters because the action also runs for the LF at word 6, where setting next to 6
    // would make that instruction follow itself.
    if (ctx.executing->pc == 0) ctx.executing->next = 6;
  };
  EXPECT_TRUE(h.Run());
  ASSERT_EQ(gCalls.size(), 2u);
  EXPECT_EQ(gCalls[0].pc, 0);
  EXPECT_EQ(gCalls[0].next, 4);
  EXPECT_EQ(gCalls[1].pc, 6);
  // Run has taken its record off the stack again.
  EXPECT_EQ(h.ctx().top, nullptr);
}

TEST_F(InterpreterTest, PauseEventHoldsTheNextInstructionUntilItIsSet) {
  // The first command plays the UI thread's save: it resets the event and sets it again
  // later from another thread. The second command must not run before that.
  static std::atomic<bool> released;
  // Static, like the flag above, so that the captureless action can reach it and the test body can
  // join it.
  static std::thread ui;
  released = false;
  QxsBuilder b;
  b.Command("LF", {b.IntConst(1)});
  b.Command("LF", {b.IntConst(2)});
  h.AddScript("start.qxs", b);
  gAction = [](ScriptContext& ctx) {
    if (ctx.executing->pc != 0) {
      EXPECT_TRUE(released.load()) << "ran while the PauseEvent was reset";
      return;
    }
    ctx.PauseEvent->Reset();
    // The thread gets only the bare event pointer, so the event has to outlive the thread; the
    // join below sees to that before the harness goes away.
    Event* pause = ctx.PauseEvent.get();
    ui = std::thread([pause] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      // Must come before Set: the other way round, the second command could wake and still read
      // false.
      released = true;
      pause->Set();
    });
  };
  EXPECT_TRUE(h.Run());
  // Not joinable if the first command did not run. A static thread left joinable would end the
  // program through std::terminate when it is destroyed.
  if (ui.joinable()) ui.join();
  EXPECT_EQ(gCalls.size(), 2u);
}

// Tries skipMode 2 three times with a freshly loaded record: skipping already on at entry,
// skipping switched on by the first command, and no skipping. In the first two, pc is moved to
// CodeCount, which is how a record counts as finished.
TEST_F(InterpreterTest, SkipModeTwoEndsTheRecordBeforeAndAfterAnInstruction) {
  QxsBuilder b;
  b.Command("LF", {}).Command("LF", {});
  h.AddScript("start.qxs", b);

  // Before: skipping at entry ends it without a call.
  ScriptRecord* rec = h.Load();
  rec->skipMode = 2;
  h.system().SkipFlag = 1;
  EXPECT_TRUE(ExecuteScriptStep(h.ctx()));
  EXPECT_EQ(rec->pc, rec->CodeCount());
  EXPECT_TRUE(gCalls.empty());
  PopAllScriptRecords(h.ctx());

  // After: skipping begins during the first command; the second never runs.
  h.system().SkipFlag = 0;
  rec = h.Load();
  rec->skipMode = 2;
  // Turning the flag on inside the call gets past the check at entry, so only the check after the
  // instruction can end the record. pc then goes from 0 to 4, not to 2.
  gAction = [](ScriptContext& ctx) { ctx.system->SkipFlag = 1; };
  EXPECT_TRUE(ExecuteScriptStep(h.ctx()));
  EXPECT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(rec->pc, rec->CodeCount());
  PopAllScriptRecords(h.ctx());

  // Not skipping: runs normally.
  h.system().SkipFlag = 0;
  gAction = nullptr;
  gCalls.clear();
  rec = h.Load();
  rec->skipMode = 2;
  EXPECT_TRUE(ExecuteScriptStep(h.ctx()));
  EXPECT_EQ(gCalls.size(), 2u);
}

// One handler call both pushes sub.qxs and sets ExitFlag, so the step has two reasons to end and
// its result shows which is looked at first: true for the push, false for the flag.
TEST_F(InterpreterTest, ARecordAboveIsReportedBeforeTheStopFlags) {
  QxsBuilder sub;
  sub.Command("PF", {});
  h.AddScript("sub.qxs", sub);
  QxsBuilder b;
  b.Command("LF", {}).Command("LF", {});
  h.AddScript("start.qxs", b);
  ScriptRecord* rec = h.Load();
  gAction = [](ScriptContext& ctx) {
    // Pushes only while the running record is the topmost one, so the action cannot stack a second
    // sub.qxs.
    if (ctx.executing == ctx.top) LoadScriptByName(ctx, "sub.qxs");
    ctx.system->ExitFlag = 1;
  };
  EXPECT_TRUE(ExecuteScriptStep(h.ctx()));  // the push wins over ExitFlag
  // pc already stands on the next instruction, so the record goes on behind the call once the one
  // above is gone.
  EXPECT_EQ(rec->pc, 2);
  ASSERT_NE(rec->above, nullptr);
  PopScriptRecord(h.ctx(), rec->above);
  gAction = nullptr;
  // ExitFlag is still 1 from the action. The flag is looked at after an instruction, so the second
  // LF runs and pc goes from 2 to 4.
  EXPECT_FALSE(ExecuteScriptStep(h.ctx()));  // now the flag ends the step after one instruction
  EXPECT_EQ(rec->pc, 4);
}

// Each flag is set before the step begins, yet the first LF still runs: pc is 2 and the result
// false. A new harness per round keeps the flag of one round out of the next.
TEST_F(InterpreterTest, EachStopFlagEndsTheStepAfterTheInstruction) {
  for (int which = 0; which < 4; ++which) {
    SCOPED_TRACE(which);
    ScriptHarness hh;
    BindCommand(hh.table(), "LF", Probe);
    QxsBuilder b;
    b.Command("LF", {}).Command("LF", {});
    hh.AddScript("start.qxs", b);
    ScriptRecord* rec = hh.Load();
    // The trace prints only the index, so this order tells which flag failed: 0 is ExitFlag, 3 is
    // QuitFlag.
    std::atomic<uint8_t>* flags[] = {&hh.system().ExitFlag, &hh.system().LoadRequestFlag,
                                     &hh.system().RestartFlag, &hh.system().QuitFlag};
    *flags[which] = 1;
    EXPECT_FALSE(ExecuteScriptStep(hh.ctx()));
    EXPECT_EQ(rec->pc, 2);
  }
}

// Runs one step per row with a press waiting and compares the three mode flags before and after.
// The rows cover the per-mode cancel settings, the presses that end all modes whatever the
// settings, and ModeExclusive.
TEST_F(InterpreterTest, CancelRuleTable) {
  // The first four numbers are settings, then come the press, the flags before, the flags after,
  // and whether the press is still waiting after the step.
  struct Case {
    const char* what;
    uint8_t autoCancel, readCancel, skipCancel, exclusive;
    PressKind press;
    uint8_t skip, read, autoOn;            // before
    uint8_t wantSkip, wantRead, wantAuto;  // after
    bool stillPending;
  };
  // In the row "left, auto only" just autoCancel is 1, so AutoFlag drops to 0 while both skip
  // flags stay 1. In the first exclusive row skip and auto are both on with the cancel settings at
  // 0; skip stays and auto is cleared.
  const Case cases[] = {
      {"decide, all cancel", 1, 1, 1, 0, PressKind::Decide, 1, 1, 1, 0, 0, 0, true},
      {"decide, no cancel settings", 0, 0, 0, 0, PressKind::Decide, 1, 1, 1, 1, 1, 1, true},
      {"left, auto only", 1, 0, 0, 0, PressKind::LeftButton, 1, 1, 1, 1, 1, 0, true},
      {"right click ends all", 0, 0, 0, 0, PressKind::RightButton, 1, 1, 1, 0, 0, 0, false},
      {"window erase ends all", 0, 0, 0, 0, PressKind::WindowErase, 1, 1, 1, 0, 0, 0, false},
      {"exclusive keeps skip", 0, 0, 0, 1, PressKind::MiddleButton, 1, 0, 1, 1, 0, 0, true},
      {"exclusive keeps read-skip", 0, 0, 0, 1, PressKind::MiddleButton, 0, 1, 1, 0, 1, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptHarness hh;
    QxsBuilder b;
    b.Command("LF", {});
    hh.AddScript("start.qxs", b);
    SystemData& sd = hh.system();
    sd.AutoModeCancelLKey = c.autoCancel;
    sd.AlreadySkipModeCancelLKey = c.readCancel;
    sd.SkipModeCancelLKey = c.skipCancel;
    sd.ModeExclusive = c.exclusive;
    sd.SkipFlag = c.skip;
    sd.ReadSkipFlag = c.read;
    sd.AutoFlag = c.autoOn;
    hh.ctx().headlessInput.Press(c.press);
    // Static so that the lambda needs no capture, and set to 0 for each row because it keeps its
    // value between them.
    static int applied;
    applied = 0;
    hh.ctx().host.ApplySkipAutoModes = [](ScriptContext&, bool, bool, bool) { ++applied; };
    hh.Load();
    ExecuteScriptStep(hh.ctx());
    EXPECT_EQ(sd.SkipFlag, c.wantSkip);
    EXPECT_EQ(sd.ReadSkipFlag, c.wantRead);
    EXPECT_EQ(sd.AutoFlag, c.wantAuto);
    // A right click or a window erase is used up by ending the modes; the other presses stay for
    // whoever asks for input next.
    EXPECT_EQ(hh.ctx().headlessInput.Pending(c.press), c.stillPending);
    // The host is told once per step, even in the row where no flag changes.
    EXPECT_EQ(applied, 1);
  }
}

// Runs the same script twice on one harness. The marks live in the harness's store and not in the
// record, so the second run sees 1 at both commands although its record is new.
TEST_F(InterpreterTest, AlreadyReadBytePersistsAcrossRuns) {
  QxsBuilder b;
  b.Command("LF", {}).Command("LF", {});
  h.AddScript("start.qxs", b);
  h.Run();
  h.Run();
  ASSERT_EQ(gCalls.size(), 4u);
  EXPECT_EQ(gCalls[0].alreadyRead, 0);
  EXPECT_EQ(gCalls[1].alreadyRead, 0);
  EXPECT_EQ(gCalls[2].alreadyRead, 1);
  EXPECT_EQ(gCalls[3].alreadyRead, 1);
  // Only the words that began an instruction are marked.
  uint8_t* bytes = GetAlreadyReadArray(h.store(), "START.QXS", 4);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{1, 0, 1, 0}));
}

// Each Assign arms a target and then calls RGB, whose result goes where the type of the target
// operand says. One script covers pool cells, flag and string tables, two strings picked by name,
// slots, a string constant and indexes out of range.
TEST_F(InterpreterTest, ResultIsStoredByTargetType) {
  ScriptHarness& hh = h;
  QxsBuilder b;
  uint32_t named = b.NamedInt("n", 0);
  uint32_t constant = b.IntConst(0);
  uint32_t slotI = b.Slot(0);
  uint32_t slotS = b.Slot(1);
  uint32_t strConst = b.StrConst("keep");
  uint32_t strVarValue = b.StrConst("text");
  b.Assign(named, "RGB", {b.IntConst(7)});
  b.Assign(constant, "RGB", {b.IntConst(8)});
  b.Assign(b.Flag(3), "RGB", {b.IntConst(9)});
  b.Assign(b.GlobalFlag(4), "RGB", {b.IntConst(10)});
  b.Assign(b.StringVar(5), "RGB", {strVarValue});
  b.Assign(b.GlobalStringVar(6), "RGB", {b.StrConst("g")});
  // This target and the next are picked by the name's text: the results land in tempGlobalString
  // and ProtagonistName.
  b.Assign(b.NamedString("tempglobalstring"), "RGB", {b.StrConst("t")});
  b.Assign(b.NamedString(Cp932Literal("主人公")), "RGB", {b.StrConst("hero")});
  b.Assign(slotI, "RGB", {b.IntConst(11)});
  b.Assign(slotS, "RGB", {b.StrConst("s")});
  b.Assign(strConst, "RGB", {b.StrConst("x")});
  b.Assign(b.StringVar(7), "RGB", {b.IntConst(-12)});   // an integer into a string: written out
  b.Assign(b.Flag(65536), "RGB", {b.IntConst(1)});      // out of the table: box, no store
  b.Assign(b.StringVar(-1), "RGB", {b.StrConst("z")});  // out of the table: no store, no box
  b.Command("PF", {});  // after each called command the target is disarmed
  hh.AddScript("start.qxs", b);
  // RGB hands back its argument.
  gAction = nullptr;
  // Replaces the fixture's probe for this row. It returns an integer for an integer argument and a
  // string for anything else, so the kind of the result follows the argument.
  BindCommand(hh.table(), "RGB",
              [](ScriptContext&, int32_t, const ScriptArg* a) -> std::optional<ScriptValue> {
                if (a[0].IsInteger()) return ScriptValue::Integer(a[0].Int());
                return ScriptValue::String(std::string(a[0].Text()));
              });
  ScriptRecord* rec = hh.Load();
  while (rec->pc < rec->CodeCount()) ExecuteScriptStep(hh.ctx());
  const auto& ops = rec->operands;
  EXPECT_EQ(PoolCellValue(*rec, ops[named].b), 7);
  // An integer constant is a pool cell like a named integer, so an assignment overwrites it.
  EXPECT_EQ(PoolCellValue(*rec, ops[constant].b), 8);
  EXPECT_EQ(hh.ctx().Flag[3], 9);
  EXPECT_EQ(hh.system().GlobalFlag[4], 10);
  ASSERT_TRUE(hh.ctx().String[5]);
  EXPECT_EQ(*hh.ctx().String[5], "text");
  EXPECT_EQ(hh.system().GlobalString[6], "g");
  EXPECT_EQ(hh.ctx().tempGlobalString.value_or(""), "t");
  EXPECT_EQ(hh.system().ProtagonistName, "hero");
  // Storing into a slot also rewrites the operand's type to match the value, so the same slot
  // operand reads back as an integer here and as a string below.
  EXPECT_EQ(ops[slotI].type, OPERAND_SLOT_INTEGER);
  EXPECT_EQ(rec->slots[0].kind, VALUE_INTEGER);
  EXPECT_EQ(rec->slots[0].number, 11);
  EXPECT_EQ(ops[slotS].type, OPERAND_SLOT_STRING);
  EXPECT_EQ(rec->slots[1].string, "s");
  // A string constant as target is left as it was, with no box.
  EXPECT_STREQ(PoolText(*rec, ops[strConst].b), "keep");
  ASSERT_TRUE(hh.ctx().String[7]);
  EXPECT_EQ(*hh.ctx().String[7], "-12");
  EXPECT_EQ(rec->targetArmed, 0);
  ASSERT_EQ(hh.boxes().Count(), 1u);
  EXPECT_EQ(hh.boxes().TextUtf8(0), "NomalFlag Out Of Area\n\n  Flag[65536]");
  EXPECT_EQ(hh.boxes().TitleUtf8(0), "NomalFlag Out Of Area Error");
}

TEST_F(InterpreterTest, NoValueLeavesTheTargetUnchangedAndDisarmed) {
  QxsBuilder b;
  b.Assign(b.Flag(1), "LF", {});  // returns nothing
  b.Command("RGB", {});           // would return 5, but the target is no longer armed
  h.AddScript("start.qxs", b);
  // A value other than 0 tells "left alone" from "stored as zero".
  h.ctx().Flag[1] = 3;
  gReturn.reset();
  ScriptRecord* rec = h.Load();
  ExecuteScriptStep(h.ctx());
  EXPECT_EQ(h.ctx().Flag[1], 3);
  EXPECT_EQ(rec->targetArmed, 0);
}

TEST_F(InterpreterTest, UnboundRowActsAsACommandWithoutResult) {
  QxsBuilder b;
  b.Assign(b.Flag(1), "SoundPlay", {b.IntConst(1)});  // a row nobody has bound here
  b.Command("LF", {});
  h.AddScript("start.qxs", b);
  // If the target armed for SoundPlay were still armed when LF returns, this 9 would end up in
  // Flag[1].
  gReturn = ScriptValue::Integer(9);
  h.Run();
  EXPECT_EQ(h.ctx().Flag[1], 0);
  EXPECT_EQ(gCalls.size(), 1u);
}

// Passes one argument of each sort and checks what the handler receives. An index outside its
// table becomes None and shows a box; a table name, an unset slot, an unset named string and a
// word that is no operand become None silently.
TEST_F(InterpreterTest, ArgumentDecodingAndReadBoxes) {
  QxsBuilder b;
  // The limits show in pairs: Flag[65535] is the last valid index and 65536 the first refused one,
  // while GlobalFlag already refuses 10000.
  b.Command("LF", {b.Flag(65535), b.Flag(65536), b.GlobalFlag(10000), b.StringVar(65536),
                   b.GlobalStringVar(-1), b.StringVar(2), b.FlagTable("Flag"), b.Slot(0),
                   b.Token("tok"), b.NamedString("tempglobalstring"), 999});
  h.AddScript("start.qxs", b);
  h.ctx().Flag[65535] = 4;
  h.Run();
  ASSERT_EQ(gCalls.size(), 1u);
  const Call& c = gCalls[0];
  using K = ArgKind;
  // A refused argument keeps its place as None, so those after it do not move up: "tok" is still
  // argument 8.
  EXPECT_EQ(c.kinds, (std::vector<K>{K::Integer, K::None, K::None, K::None, K::None, K::String,
                                     K::None, K::None, K::String, K::None, K::None}));
  EXPECT_EQ(c.ints[0], 4);
  EXPECT_EQ(c.texts[8], "tok");
  // A never-set String element becomes an empty string when decoded as an argument.
  EXPECT_TRUE(h.ctx().String[2]);
  ASSERT_EQ(h.boxes().Count(), 4u);
  EXPECT_EQ(h.boxes().TextUtf8(0), "NomalFlag Out Of Area\n\n  Flag[65536]");
  EXPECT_EQ(h.boxes().TextUtf8(1), "GlobalFlag Out Of Area\n\n  GlobalFlag[10000]");
  EXPECT_EQ(h.boxes().TitleUtf8(1), "GlobalFlag Out Of Area Error");
  EXPECT_EQ(h.boxes().TextUtf8(2), "NomalString Out Of Area\n\n  String[65536]");
  // The box for String has the same title as the one for Flag; only the text tells them apart.
  EXPECT_EQ(h.boxes().TitleUtf8(2), "NomalFlag Out Of Area Error");
  EXPECT_EQ(h.boxes().TextUtf8(3), "GlobalString Out Of Area\n\n  GlobalString[-1]");
  EXPECT_EQ(h.boxes().Boxes()[0].type, MB_OK | MB_ICONSTOP);
}

TEST_F(InterpreterTest, ResolveOperandMakesNoStringAndHasItsOwnBoxes) {
  QxsBuilder b;
  uint32_t s = b.StringVar(3);
  uint32_t f = b.Flag(-1);
  uint32_t gs = b.GlobalStringVar(10000);
  uint32_t s2 = b.StringVar(70000);
  b.Command("LF", {});
  h.AddScript("start.qxs", b);
  ScriptRecord* rec = h.Load();
  // Unlike argument decoding, a look at an unset string gives None and leaves the table entry
  // null.
  EXPECT_TRUE(ResolveOperand(h.ctx(), *rec, s).IsNone());
  EXPECT_FALSE(h.ctx().String[3]);
  h.ctx().String[3] = std::make_unique<std::string>("abc");
  EXPECT_EQ(ResolveOperand(h.ctx(), *rec, s).Text(), "abc");
  EXPECT_TRUE(ResolveOperand(h.ctx(), *rec, f).IsNone());
  EXPECT_TRUE(ResolveOperand(h.ctx(), *rec, gs).IsNone());
  EXPECT_TRUE(ResolveOperand(h.ctx(), *rec, s2).IsNone());
  // A number that is no operand gives None without a box, so the count below stays at 3.
  EXPECT_TRUE(ResolveOperand(h.ctx(), *rec, 12345).IsNone());
  ASSERT_EQ(h.boxes().Count(), 3u);
  EXPECT_EQ(h.boxes().TextUtf8(0), "FlagTable Out Of Area\n\n  Flag[-1]");
  EXPECT_EQ(h.boxes().TitleUtf8(0), "Flag Out Of Area Error");
  EXPECT_EQ(h.boxes().TextUtf8(1), "GlobalStringTable Out Of Area\n\n  GlobalStringFlag[10000]");
  EXPECT_EQ(h.boxes().TitleUtf8(1), "GlobalFlag Out Of Area Error");
  EXPECT_EQ(h.boxes().TextUtf8(2), "StringTable Out Of Area\n\n  StringFlag[70000]");
  EXPECT_EQ(h.boxes().TitleUtf8(2), "NomalFlag Out Of Area Error");
}

// With interruptLine set, a command runs only if its table row has flag 1. Both names are bound to
// the same probe, so the argument tells which of them ran.
TEST_F(InterpreterTest, InterruptLineRunsOnlyFlagOneRows) {
  QxsBuilder b;
  b.Command("LF", {b.IntConst(0)});           // flag 0: skipped
  b.Command("RubyFontSet", {b.IntConst(1)});  // flag 1: runs
  h.AddScript("start.qxs", b);
  h.ctx().interruptLine = 1;
  h.Run();
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].ints[0], 1);
}

// The refused statement is still passed over as a whole: its 129 argument words are not taken for
// code, and PF behind it runs with its 2.
TEST_F(InterpreterTest, TooManyArgumentsShowTheBoxAndSkipTheStatement) {
  QxsBuilder b;
  std::vector<uint32_t> many(129, b.IntConst(1));
  b.Command("LF", many);
  b.Command("PF", {b.IntConst(2)});
  h.AddScript("start.qxs", b);
  h.Run();
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].ints[0], 2);
  ASSERT_EQ(h.boxes().Count(), 1u);
  EXPECT_EQ(h.boxes().TextUtf8(0), "ParameterCount \n\n [129]");
  EXPECT_EQ(h.boxes().TitleUtf8(0), "Parameter Area OverFlow");
}

TEST_F(InterpreterTest, UnknownCommandStillDecodesItsArgumentsAndGoesOn) {
  QxsBuilder b;
  // Flag[-5] is out of range, so the one box counted below comes from decoding the argument,
  // although there is no handler to receive it.
  b.Command("NoSuchCommand", {b.Flag(-5)});
  b.Command("LF", {});
  h.AddScript("start.qxs", b);
  h.Run();
  EXPECT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(h.boxes().Count(), 1u);
}

// A StrOut-family stand-in: moves every text offset by one character per call.
std::optional<ScriptValue> OneCharacter(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  // Recorded first, so the call shows the state before this step moves the offsets.
  Probe(ctx, argc, args);
  ScriptRecord& rec = *ctx.executing;
  // With a single argument, that argument is the text and uses offset 0. Otherwise the arguments
  // are pairs of a number and a text, and text k is argument 2k + 1.
  if (argc == 1) {
    ++rec.textOffsets[0];
  } else {
    // Each offset stops at the end of its own text: "a" stays at 1 while "abcde" goes on to 5. The
    // second bound keeps k inside the offset array.
    for (int32_t k = 0; k < argc / 2 && k < kTextOffsetCount; ++k)
      if (size_t(rec.textOffsets[k]) < args[2 * k + 1].Text().size()) ++rec.textOffsets[k];
  }
  return std::nullopt;
}

TEST_F(InterpreterTest, StrOutFamilyRepeatsUntilTheLongestTextIsOut) {
  for (const char* name : {"StrOut", "NameOut"}) {
    SCOPED_TRACE(name);
    ScriptHarness hh;
    BindCommand(hh.table(), name, OneCharacter);
    BindCommand(hh.table(), "LF", Probe);
    gCalls.clear();
    QxsBuilder b;
    b.Command(name, {b.IntConst(0), b.StrConst("ab"), b.IntConst(1), b.StrConst("abcde"),
                     b.IntConst(2), b.StrConst("a")});
    b.Command("LF", {});
    // Needs the offsets back at 0. The output above leaves offset 0 at 2, and from there "xyz"
    // would be done after one call instead of three.
    b.Command(name, {b.StrConst("xyz")});
    hh.AddScript("start.qxs", b);
    hh.Run();
    // The longest text, "abcde", takes 5 calls, LF takes 1 and "xyz" takes 3.
    ASSERT_EQ(gCalls.size(), 5u + 1u + 3u);
    EXPECT_EQ(gCalls[5].argc, 0);  // LF
    // The handler sees which step is an output's first: the one not armed as a repeat.
    std::vector<int> repeats;
    for (const Call& c : gCalls) repeats.push_back(c.repeating);
    EXPECT_EQ(repeats, (std::vector<int>{0, 1, 1, 1, 1, 0, 0, 1, 1}));
    // The already-read byte of the first step is kept for the repeats.
    for (const Call& c : gCalls) EXPECT_EQ(c.alreadyRead, 0);
    gCalls.clear();
    hh.Run();
    for (const Call& c : gCalls) EXPECT_EQ(c.alreadyRead, 1);
  }
}

// Once the first block has run, control meets the else and jumps behind its closing brace, so 2 is
// missing from the list.
TEST_F(InterpreterTest, ElseBlockIsSkippedAfterTheIfBlock) {
  QxsBuilder b;
  uint32_t open = b.OpenBrace();
  b.Command("LF", {b.IntConst(1)});
  b.CloseBrace(open);
  uint32_t elseOpen = b.ElseBrace(open);
  b.Command("LF", {b.IntConst(2)});
  b.CloseBrace(elseOpen);
  b.Command("LF", {b.IntConst(3)});
  // An else whose brace is unmatched skips nothing.
  b.Word(b.Token("else"));
  // The -1 stands where the matching brace would be, so there is no place to jump to and the LF
  // behind it runs.
  b.Word(b.Token("{", -1));
  b.Command("LF", {b.IntConst(4)});
  h.AddScript("start.qxs", b);
  h.Run();
  std::vector<int32_t> seen;
  for (const Call& c : gCalls) seen.push_back(c.ints[0]);
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 3, 4}));
}

// Skipping is on at the start and is turned off by the first command, so the group is silenced
// once and then given back once.
TEST_F(InterpreterTest, SkipSilencingUsesGroupThree) {
  static std::vector<std::pair<uint32_t, bool>> changes;
  changes.clear();
  QxsBuilder b;
  b.Command("LF", {});
  b.Command("LF", {});
  h.AddScript("start.qxs", b);
  // Set to a number other than 3, so using this setting would show up as a 7 in the list of
  // changes.
  h.system().SoundGroupNumberToSkipSilent = 7;
  h.ctx().host.SoundGroupSilentState = [](ScriptContext&, uint32_t g) { return g == 3 ? 0 : -1; };
  h.ctx().host.SetSoundGroupSilent = [](ScriptContext&, uint32_t g, bool s) {
    changes.push_back({g, s});
  };
  gAction = [](ScriptContext& ctx) { ctx.system->SkipFlag = 0; };  // skipping ends after the first
  ScriptRecord* rec = h.Load();
  rec->skipMode = 1;
  h.system().SkipFlag = 1;
  h.RunLoaded();
  EXPECT_EQ(changes, (std::vector<std::pair<uint32_t, bool>>{{3, true}, {3, false}}));
}

TEST_F(InterpreterTest, BrokenCodeWordsAreIgnored) {
  QxsBuilder b;
  b.RawWord(5000);                          // not an operand
  b.Command("LF", {b.IntConst(1), 77777});  // an argument word that is not an operand
  b.Command("PF", {b.IntConst(1), b.IntConst(2), b.IntConst(3)});
  // Cuts the second and third argument of PF but leaves its argument count of 3 in place.
  b.tables().code.resize(b.tables().code.size() - 2);  // the last statement runs off the end
  h.AddScript("start.qxs", b);
  EXPECT_TRUE(h.Run());
  ASSERT_EQ(gCalls.size(), 2u);
  EXPECT_EQ(gCalls[0].kinds[1], ArgKind::None);
  // argc comes from the count word, not from what is left of the code; the arguments past the end
  // arrive as None.
  EXPECT_EQ(gCalls[1].argc, 3);
  EXPECT_EQ(gCalls[1].kinds[1], ArgKind::None);
}

}  // namespace
}  // namespace quox

namespace quox {
namespace {

std::vector<std::string> gLogLines;
void RecordLogLine(const std::string& line) { gLogLines.push_back(line); }

TEST(UnboundRows, SayOnceInTheDeveloperLogThatTheyAreNotBuilt) {
  test::ScriptHarness h;
  CommandTable& table = h.table();
  const int32_t row = FindCommandIndex(table, "SpriteCreate");
  // Cleared here so the test does not depend on whether the harness binds this row.
  table.entries[size_t(row)].handler = nullptr;
  test::QxsBuilder b;
  b.Command("SpriteCreate", {b.IntConst(1)});
  b.Command("SpriteCreate", {b.IntConst(2)});
  b.Expr(b.Flag(1), {b.IntConst(7)});
  h.AddScript("start.qxs", b);
  gLogLines.clear();
  // The reset takes no context, so the memory of rows already reported is not part of the harness,
  // and an earlier test could have used up the one report.
  ResetUnboundRowReports();
  SetLogSink(RecordLogLine);
  EXPECT_TRUE(h.Run());
  // Taken out before the assertions, because a failing ASSERT returns at once and would leave the
  // sink in place for later tests.
  SetLogSink(nullptr);
  ASSERT_EQ(gLogLines.size(), 1u);
  EXPECT_EQ(gLogLines[0],
            "quox: command \"SpriteCreate\" (row " + std::to_string(row) + ") is not built yet");
  EXPECT_EQ(h.ctx().Flag[1], 7);  // the script went on
}

}  // namespace
}  // namespace quox
