/*
 * Builds small scripts, runs them through the real interpreter loop and checks how calls, jumps,
 * returns, restarts, exits and load requests move control between script records. A typical test
 * fills a QxsBuilder, adds it to the harness under a file name, with "start.qxs" as the entry
 * script, runs it, and then compares the trace left by the "LF" command with the expected values
 * and stack depths. The trace and an optional extra action are file-level variables, so the
 * fixture resets them before each test. Host hooks are replaced by captureless lambdas that record
 * into static locals, which have to be cleared before the run because they outlive the test body.
 */
#include "script/flow_commands.h"

#include <gtest/gtest.h>

#include "platform/text.h"
#include "script/command_table.h"
#include "script/interpreter.h"
#include "script/run_loop.h"
#include "support/script_harness.h"

namespace quox {
namespace {

using test::QxsBuilder;
using test::ScriptHarness;

// "LF" stands in for a command that notes its argument and the stack depth.
std::vector<std::pair<int32_t, int>> gSeen;
// Extra step that Note runs after it has recorded the call, or null for none. A test uses it to
// change the context in the middle of a script, for example to raise a load request while a
// command is still executing.
void (*gAction)(ScriptContext&, int32_t) = nullptr;

// Handler bound to "LF". It walks the records from the top down through below, so code of the
// entry script notes depth 1 and code one call deeper notes 2. A call without arguments notes 0.
// The entry is stored before gAction runs, so whatever the action does to the stack cannot alter
// the noted depth.
std::optional<ScriptValue> Note(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  int depth = 0;
  for (ScriptRecord* r = ctx.top; r; r = r->below) ++depth;
  int32_t v = argc > 0 ? args[0].Int() : 0;
  gSeen.push_back({v, depth});
  if (gAction) gAction(ctx, v);
  return std::nullopt;
}

// Each test gets a fresh harness, but gSeen and gAction live as long as the program, so SetUp must
// clear them or one test's trace would leak into the next. "LF" is bound in this harness's table
// only; a test that makes another harness has to do without it or bind it again.
class FlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gSeen.clear();
    gAction = nullptr;
    BindCommand(h.table(), "LF", Note);
  }
  // Drops the depths, for tests where only the order of the executed commands matters.
  std::vector<int32_t> Values() const {
    std::vector<int32_t> v;
    for (auto& s : gSeen) v.push_back(s.first);
    return v;
  }
  void Lf(QxsBuilder& b, int32_t v) { b.Command("LF", {b.IntConst(v)}); }
  ScriptHarness h;
};

// ScriptCall pushes a second record that starts at L, so 2 is noted first, at depth 2. When that
// record runs out, the caller goes on and notes 1 at depth 1. The Return keeps the caller from
// falling through into L, which would note 2 a second time.
TEST_F(FlowTest, CallOfAnOwnLabelRunsAnIndependentCopy) {
  QxsBuilder b;
  b.StrConst("L");  // a string constant with the label's text must never match
  b.Command("ScriptCall", {b.LabelRef("L")});
  Lf(b, 1);
  b.Command("Return", {});
  b.Label("L");
  Lf(b, 2);
  h.AddScript("start.qxs", b);
  EXPECT_TRUE(h.Run());
  EXPECT_EQ(gSeen, (std::vector<std::pair<int32_t, int>>{{2, 2}, {1, 1}}));
  EXPECT_EQ(h.boxes().Count(), 0u);
}

TEST_F(FlowTest, CallAndJumpAcrossFiles) {
  QxsBuilder sub;
  Lf(sub, 10);
  sub.Label("entry");
  Lf(sub, 20);
  h.AddScript("sub.qxs", sub);

  QxsBuilder b;
  b.Command("ScriptCall", {b.StrConst("sub.qxs")});                       // 10, 20 at depth 2
  // start.qxs defines no label "entry", so the match has to be made by name in the called file. A
  // plain token, as in the jump below, works as well as a label reference.
  b.Command("ScriptCall", {b.StrConst("sub.qxs"), b.LabelRef("entry")});  // 20 at depth 2
  Lf(b, 1);
  b.Command("ScriptJump", {b.StrConst("sub.qxs"), b.Token("entry")});  // 20 at depth 1
  Lf(b, 99);  // never reached: the jump ended this record
  h.AddScript("start.qxs", b);
  EXPECT_TRUE(h.Run());
  // The jump's record replaces the caller, which the run loop pops after the step.
  EXPECT_EQ(gSeen,
            (std::vector<std::pair<int32_t, int>>{{10, 2}, {20, 2}, {20, 2}, {1, 1}, {20, 1}}));
  EXPECT_EQ(h.ctx().top, nullptr);
}

// With a call the trace is 5, 6, 0, with the first two at depth 2; with a jump it is 5, 6 at depth
// 1, because the caller's record is gone before its last command.
TEST_F(FlowTest, JumpWithAFileLeavesOneRecordFewerThanACall) {
  QxsBuilder sub;
  sub.Label("here");
  sub.Command("LF", {sub.IntConst(5)});
  sub.Command("LF", {sub.IntConst(6)});
  h.AddScript("sub.qxs", sub);
  for (const char* cmd : {"ScriptCall", "ScriptJump"}) {
    SCOPED_TRACE(cmd);
    // SetUp runs once per test, not once per round, so the trace is cleared by hand here.
    gSeen.clear();
    QxsBuilder b;
    b.Command(cmd, {b.StrConst("sub.qxs"), b.Token("here")});
    b.Command("LF", {b.IntConst(0)});  // the caller goes on here after a call only
    h.AddScript("start.qxs", b);
    h.Run();
    bool call = std::string(cmd) == "ScriptCall";
    ASSERT_EQ(gSeen.size(), call ? 3u : 2u);
    EXPECT_EQ(gSeen[0].second, call ? 2 : 1);
  }
}

// A jump to a label of the same script moves the position inside the current record, so 1 is
// skipped and 2 is noted. An undefined label leaves the position alone, and 3 follows.
TEST_F(FlowTest, JumpInsideTheRecord) {
  QxsBuilder b;
  b.Command("ScriptJump", {b.LabelRef("skip")});
  Lf(b, 1);
  b.Label("skip");
  Lf(b, 2);
  b.Command("ScriptJump", {b.LabelRef("undefined")});  // cell -1: the box, then on
  Lf(b, 3);
  h.AddScript("start.qxs", b);
  h.Run();
  EXPECT_EQ(Values(), (std::vector<int32_t>{2, 3}));
  ASSERT_EQ(h.boxes().Count(), 1u);
  EXPECT_EQ(h.boxes().TextUtf8(0),
            "ScriptJump Label Not "
            "Found\n\nCommand[ScriptJump]\nScripte[start.qxs]\n\nJumpLabel[undefined]");
  EXPECT_EQ(h.boxes().TitleUtf8(0), "Label Error");
  EXPECT_EQ(h.boxes().Boxes()[0].type, MB_OK | MB_ICONSTOP);
}

// Covers a label missing in another file, for a call and for a jump, a label undefined in the own
// script, and an argument that is neither text nor label. Each shows one box and the caller
// continues. The 50 never appears, so a missing label does not fall back to running the file from
// its start.
TEST_F(FlowTest, LabelMissesShowTheirBoxesAndTheCallerGoesOn) {
  QxsBuilder sub;
  Lf(sub, 50);
  h.AddScript("sub.qxs", sub);
  QxsBuilder b;
  b.Command("ScriptCall", {b.StrConst("sub.qxs"), b.Token("nope")});
  Lf(b, 1);
  b.Command("ScriptJump", {b.StrConst("sub.qxs"), b.Token("nope")});
  Lf(b, 2);
  b.Command("ScriptCall", {b.LabelRef("absent")});
  Lf(b, 3);
  b.Command("ScriptCall", {b.IntConst(4)});
  Lf(b, 4);
  h.AddScript("start.qxs", b);
  h.Run();
  EXPECT_EQ(Values(), (std::vector<int32_t>{1, 2, 3, 4}));
  ASSERT_EQ(h.boxes().Count(), 4u);
  EXPECT_EQ(h.boxes().TextUtf8(0),
            "ScriptCall Label Not Found\n\nCommand[ScriptCall]\nScripte[start.qxs]\n\n"
            "CallFile[sub.qxs]\nCallLabel[nope]");
  EXPECT_EQ(h.boxes().TextUtf8(1),
            "ScriptJump Label Not Found\n\nCommand[ScriptJump]\nScripte[start.qxs]\n\n"
            "JumpFile[sub.qxs]\nJumpLabel[nope]");
  EXPECT_EQ(
      h.boxes().TextUtf8(2),
      "ScriptCall Label Not Found\n\nCommand[ScriptCall]\nScripte[start.qxs]\n\nCallLabel[absent]");
  EXPECT_EQ(h.boxes().TextUtf8(3),
            "ScriptJump Parameter Error\n\nCommand[ScriptJump]\nScripte[start.qxs]\n\n"
            "Parameter is NotLabelType and NotStringType");
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(h.boxes().TitleUtf8(i), "Label Error");
}

// Unlike a missing label, a missing file ends the caller when it was named by a jump: 1 follows
// the failed call, but 2 is never reached. The run still counts as a normal end and returns true.
TEST_F(FlowTest, FailedLoadsReturnAtOnceAndAJumpEndsTheCaller) {
  QxsBuilder b;
  b.Command("ScriptCall", {b.StrConst("missing.qxs")});
  Lf(b, 1);
  b.Command("ScriptJump", {b.StrConst("missing.qxs")});
  Lf(b, 2);
  h.AddScript("start.qxs", b);
  EXPECT_TRUE(h.Run());
  EXPECT_EQ(Values(), (std::vector<int32_t>{1}));
  EXPECT_EQ(h.boxes().Count(), 2u);  // File Access Error, answered Ignore
}

TEST_F(FlowTest, ReturnEndsTheRecordAndItsValueGoesToTheArmedTarget) {
  QxsBuilder b;
  // Assign makes Flag[1] the target of the command's result. The 5 must arrive there even though
  // the same command ends the record that armed the target.
  b.Assign(b.Flag(1), "Return", {b.IntConst(5)});
  Lf(b, 1);
  h.AddScript("start.qxs", b);
  EXPECT_TRUE(h.Run());
  EXPECT_EQ(h.ctx().Flag[1], 5);
  EXPECT_TRUE(gSeen.empty());
  EXPECT_EQ(h.ctx().top, nullptr);
}

TEST_F(FlowTest, RestartAsksForZeroAndRestartsAtOnceOtherwise) {
  static std::vector<uint32_t> fades;
  static int cleared;
  fades.clear();
  cleared = 0;
  h.ctx().host.FadeOutAllSounds = [](ScriptContext&, uint32_t ms) { fades.push_back(ms); };
  h.ctx().host.ClearAllSounds = [](ScriptContext&) { ++cleared; };

  QxsBuilder b;
  b.Command("Restart", {});  // asks; the player declines (safe default)
  Lf(b, 1);
  b.Command("Restart", {b.IntConst(1), b.StrConst("title.qxs")});
  Lf(b, 2);
  h.AddScript("start.qxs", b);
  uint32_t before = h.clock().Now();
  EXPECT_TRUE(h.Run());
  EXPECT_EQ(Values(), (std::vector<int32_t>{1}));
  ASSERT_EQ(h.boxes().Count(), 1u);
  EXPECT_EQ(h.boxes().TextUtf8(0), "タイトルへ戻りますか？");
  EXPECT_EQ(h.system().RestartFlag, 1);
  // The run only leaves the flag and the name behind. title.qxs was never added, so trying to load
  // it here would have shown a second box.
  EXPECT_EQ(h.ctx().pendingRestartScript, "title.qxs");
  EXPECT_EQ(h.ctx().top, nullptr);
  EXPECT_EQ(fades, (std::vector<uint32_t>{500}));
  EXPECT_EQ(cleared, 1);
  EXPECT_GE(h.clock().Now() - before, 700u);
}

// The exit happens one call deep, yet neither the 9 behind it nor the caller's 1 runs. Run returns
// false to tell the end of the game from a script that simply finished.
TEST_F(FlowTest, ScriptExitOneEndsTheGameAndWritesTheFiles) {
  static std::vector<UiRequest> requests;
  requests.clear();
  h.ctx().host.SendUiRequest = [](ScriptContext&, UiRequest r, intptr_t, intptr_t) -> intptr_t {
    requests.push_back(r);
    return 1;
  };
  QxsBuilder sub;
  sub.Command("ScriptExit", {sub.IntConst(1)});
  Lf(sub, 9);
  h.AddScript("sub.qxs", sub);
  QxsBuilder b;
  b.Command("ScriptCall", {b.StrConst("sub.qxs")});
  Lf(b, 1);
  h.AddScript("start.qxs", b);
  EXPECT_FALSE(h.Run());
  EXPECT_TRUE(gSeen.empty());
  EXPECT_EQ(h.system().ExitFlag, 1);
  EXPECT_EQ(requests,
            (std::vector<UiRequest>{UiRequest::SaveSystemFile, UiRequest::SaveAlreadyRead}));
  // Any record still on the stack must stand at the end of its code, so that none of them could
  // execute another command.
  for (ScriptRecord* r = h.ctx().bottom; r; r = r->above) EXPECT_EQ(r->next, r->CodeCount());
}

TEST_F(FlowTest, ScriptExitZeroAsksTheWindowWhichMayRefuse) {
  QxsBuilder b;
  b.Command("ScriptExit", {b.IntConst(0)});
  Lf(b, 1);
  b.Command("ScriptExit", {});
  Lf(b, 2);
  h.AddScript("start.qxs", b);
  EXPECT_TRUE(h.Run());  // the headless window declines
  EXPECT_EQ(Values(), (std::vector<int32_t>{1, 2}));
  h.system().ExitNoMessage = 1;  // closes without a question
  // The second run uses the same script, so the old values must go first. This time the first
  // ScriptExit already closes the game and nothing is noted.
  gSeen.clear();
  EXPECT_FALSE(h.Run());
  EXPECT_TRUE(gSeen.empty());
}

// The action raises the request while "LF" 1 is executing, and the run loop serves it once that
// command has returned. The hook swaps the stack, so 7 from loaded.qxs follows and 2 is never
// noted. The CD then starts with the track and loop mode the load put into the context, here 4 and
// 1.
TEST_F(FlowTest, LoadRequestIsServedAfterTheCommandReturns) {
  static std::vector<std::string> events;
  events.clear();
  ScriptContext& ctx = h.ctx();
  ctx.host.SetDrawingStop = [](ScriptContext&, bool s) { events.push_back(s ? "stop" : "start"); };
  ctx.host.LoadSaveSlot = [](ScriptContext& c, int32_t slot) {
    events.push_back("load " + std::to_string(slot));
    PopAllScriptRecords(c);  // a load replaces the call stack
    LoadScriptByName(c, "loaded.qxs");
    c.cdTrack = 4;
    c.cdLoopMode = 1;
    return true;
  };
  ctx.host.RunAfterLoadTransition = [](ScriptContext&) { events.push_back("transition"); };
  ctx.host.PlayCd = [](ScriptContext&, uint32_t t, uint32_t l) {
    events.push_back("cd " + std::to_string(t) + "," + std::to_string(l));
  };
  QxsBuilder loaded;
  Lf(loaded, 7);
  h.AddScript("loaded.qxs", loaded);
  QxsBuilder b;
  Lf(b, 1);  // a "wait" during which the player asks for slot 3
  Lf(b, 2);
  h.AddScript("start.qxs", b);
  gAction = [](ScriptContext& c, int32_t v) {
    if (v == 1) {
      c.system->LoadRequestSlot = 3;
      c.system->LoadRequestFlag = 1;
      events.push_back("requested");
    }
  };
  EXPECT_TRUE(h.Run());
  EXPECT_EQ(Values(), (std::vector<int32_t>{1, 7}));
  EXPECT_EQ(events,
            (std::vector<std::string>{"requested", "stop", "load 3", "transition", "cd 4,1"}));
  EXPECT_EQ(h.system().LoadRequestFlag, 0);
}

// A refused load (the file failed its check) changes nothing: drawing goes on and the
// script steps on after the command the request ended.
TEST_F(FlowTest, ARefusedLoadLetsTheScriptStepOn) {
  // When LoadSaveSlot returns false, drawing is switched back on, the transition is left out and
  // the request flag is still cleared; otherwise the same request would be served again.
  static std::vector<std::string> events;
  events.clear();
  ScriptContext& ctx = h.ctx();
  ctx.host.SetDrawingStop = [](ScriptContext&, bool s) { events.push_back(s ? "stop" : "start"); };
  ctx.host.LoadSaveSlot = [](ScriptContext&, int32_t) {
    events.push_back("refused");
    return false;
  };
  ctx.host.RunAfterLoadTransition = [](ScriptContext&) { events.push_back("transition"); };
  QxsBuilder b;
  Lf(b, 1);
  Lf(b, 2);
  h.AddScript("start.qxs", b);
  gAction = [](ScriptContext& c, int32_t v) {
    if (v == 1) c.system->LoadRequestFlag = 1;
  };
  EXPECT_TRUE(h.Run());
  EXPECT_EQ(Values(), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(events, (std::vector<std::string>{"stop", "refused", "start"}));
  EXPECT_EQ(h.system().LoadRequestFlag, 0);
}

// Either the pending byte or SaveDataLoadToDrawStop is enough to leave out the transition.
// Independently of that, track 0 stops the CD and any other track, such as 2, is played.
TEST_F(FlowTest, LoadLeavesOutTheTransitionWhenAskedAndStopsTheCdWithoutATrack) {
  static std::vector<std::string> events;
  struct Case {
    const char* what;
    uint8_t pending, drawStop;
    uint32_t track;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"pending byte", 1, 0, 2, {"stop", "load", "cd 2"}},
      {"no transition after load", 0, 1, 0, {"stop", "load", "cd off"}},
      {"plain", 0, 0, 0, {"stop", "load", "transition", "cd off"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    events.clear();
    ScriptHarness hh;
    ScriptContext& ctx = hh.ctx();
    // Notes "stop" whatever the argument is, so the single entry expected in each case also proves
    // that the hook is called just once.
    ctx.host.SetDrawingStop = [](ScriptContext&, bool) { events.push_back("stop"); };
    ctx.host.LoadSaveSlot = [](ScriptContext&, int32_t) {
      events.push_back("load");
      return true;
    };
    ctx.host.RunAfterLoadTransition = [](ScriptContext&) { events.push_back("transition"); };
    ctx.host.PlayCd = [](ScriptContext&, uint32_t t, uint32_t) {
      events.push_back("cd " + std::to_string(t));
    };
    ctx.host.StopCd = [](ScriptContext&) { events.push_back("cd off"); };
    ctx.pendingAfterLoadTransition = c.pending;
    ctx.cdTrack = c.track;
    hh.system().SaveDataLoadToDrawStop = c.drawStop;
    hh.system().LoadRequestFlag = 1;
    EXPECT_TRUE(RunScripts(ctx));  // the load restores nothing: the stack stays empty
    EXPECT_EQ(events, c.want);
    EXPECT_EQ(hh.system().LoadRequestFlag, 0);
  }
}

TEST_F(FlowTest, TargetsOutsideTheCodeActAsUndefinedLabels) {
  QxsBuilder sub;
  uint32_t far = sub.LabelRef("far");
  // Moves the reference's target far past the end of this short script. The lookup by name from
  // start.qxs then finds "far" but must reject where it points, so 50 is never noted.
  sub.SetCell(far, 100000);
  Lf(sub, 50);
  h.AddScript("sub.qxs", sub);
  QxsBuilder b;
  uint32_t beyond = b.LabelRef("beyond");
  b.SetCell(beyond, 100000);
  b.Command("ScriptJump", {beyond});  // the box, then on
  Lf(b, 1);
  b.Command("ScriptCall", {beyond});  // the copy ends at once after the box
  Lf(b, 2);
  b.Command("ScriptCall", {b.StrConst("sub.qxs"), b.Token("far")});
  Lf(b, 3);
  b.Command("If", {b.IntConst(0)});
  b.Word(b.Token("{", 100000));  // a brace pointing outside skips nothing
  Lf(b, 4);
  h.AddScript("start.qxs", b);
  EXPECT_TRUE(h.Run());
  EXPECT_EQ(Values(), (std::vector<int32_t>{1, 2, 3, 4}));
  ASSERT_EQ(h.boxes().Count(), 3u);
  EXPECT_NE(h.boxes().TextUtf8(0).find("JumpLabel[beyond]"), std::string::npos);
  EXPECT_NE(h.boxes().TextUtf8(1).find("CallLabel[beyond]"), std::string::npos);
  EXPECT_NE(h.boxes().TextUtf8(2).find("CallFile[sub.qxs]\nCallLabel[far]"), std::string::npos);
}

// An empty stack is a normal end and gives true, and so is a Return from the last record. False is
// kept for leaving the game.
TEST_F(FlowTest, RunScriptsWithAnEmptyStack) {
  EXPECT_TRUE(RunScripts(h.ctx()));
  QxsBuilder b;
  b.Command("Return", {});
  Lf(b, 1);
  h.AddScript("start.qxs", b);
  EXPECT_TRUE(h.Run());
  EXPECT_TRUE(gSeen.empty());
}

}  // namespace
}  // namespace quox
