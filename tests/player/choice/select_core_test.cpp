#include "player/choice/select_core.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "choice_test_util.h"
#include "display/scene/sprite.h"
#include "player/choice/select_block.h"
#include "script/already_read.h"
#include "script/interpreter.h"

namespace quox {
namespace {

using test::ChoiceTest;

bool IsOpenBrace(const ScriptRecord& rec, int32_t word) {
  const OperandRecord* op = OperandAtWord(rec, word);
  return op && op->type == OPERAND_TOKEN && std::string_view(PoolText(rec, op->a)) == "{";
}

// A command row of interrupt flag 1 ("Random") and one of flag 0 ("Wait") replaced by
// probes: the first records the fake time of each call and then acts by its argument
// (1: takes 50 ms, 2: asks the program to exit); the second counts its calls.
class ChoiceEngineTest : public ChoiceTest {
 protected:
  void SetUp() override {
    ChoiceTest::SetUp();
    probe_ = this;
    Bind("Random", Probe);
    Bind("Wait", Counter);
  }
  void TearDown() override {
    probe_ = nullptr;
    ChoiceTest::TearDown();
  }
  void Reset() override {
    ChoiceTest::Reset();
    probeTimes_.clear();
    counted_ = 0;
  }
  void Bind(const char* name, ScriptCommandHandler handler) {
    h_.table().entries[size_t(FindCommandIndex(h_.table(), name))].handler = handler;
  }
  static std::optional<ScriptValue> Probe(ScriptContext&, int32_t argc, const ScriptArg* args) {
    probe_->probeTimes_.push_back(probe_->Elapsed());
    const int32_t what = argc >= 1 ? args[0].Int() : 0;
    if (what == 1) probe_->h_.clock().Advance(50);
    if (what == 2) probe_->sd().ExitFlag = 1;
    return std::nullopt;
  }
  static std::optional<ScriptValue> Counter(ScriptContext&, int32_t, const ScriptArg*) {
    ++probe_->counted_;
    return std::nullopt;
  }
  int32_t F(int i) { return ctx().Flag[size_t(i)]; }

  static inline ChoiceEngineTest* probe_ = nullptr;
  std::vector<uint32_t> probeTimes_;
  int counted_ = 0;
};

TEST_F(ChoiceEngineTest, NumbersGoToTheNumberedKeywordsInBlockOrder) {
  struct Case {
    const char* block;
    std::vector<int> keys;  // typed at 10 ms
    int32_t result;
  } cases[] = {
      // IndicateString takes no number: B is the second.
      {"Case(\"A\") { } IndicateString(\"-\", 0, 0) Case(\"B\") { }",
       {VK_DOWN, VK_DOWN, VK_RETURN},
       2},
      // A Case2 that is not shown takes none either.
      {"Case2(0, \"X\") { } Case(\"Y\") { }", {VK_DOWN, VK_RETURN}, 1},
      // Nothing to choose: the choice ends at once.
      {"IndicateString(\"only\", 0, 0)", {}, 0},
  };
  for (const Case& c : cases) {
    Reset();
    for (int vk : c.keys) Key(10, vk);
    ASSERT_TRUE(RunText(std::string("Flag[0] = Select()\n{\n") + c.block + "\n}\n"));
    EXPECT_EQ(F(0), c.result) << c.block;
    if (c.keys.empty()) {
      EXPECT_EQ(Elapsed(), 0u) << c.block;
    }
  }
}

TEST_F(ChoiceEngineTest, SystemItemsTakeTheNumbersAfterTheBlock) {
  // Mask 0x7F: history 2, window erase 3, skip 4, auto 5, read-skip 6, 7 reserved, the
  // sub-menu 8, script areas from 9; the choice memory counts 10 items.
  layers_.CreateLayer(20)->SetVisible(1);
  auto area = [](int32_t left) {
    AreaRecord a;
    a.enabled = 1;
    a.graphic = 20;
    a.left = left;
    a.top = 0;
    a.right = left + 9;
    a.bottom = 9;
    return a;
  };
  ctx().clickAreas[kAreaHistoryMode] = area(100);
  ctx().clickAreas[kAreaSkip] = area(120);
  for (int32_t i = 0; i < 2; ++i) {
    ScriptArea& s = FindOrAddScriptArea(ctx(), i + 1);
    s.area = area(200 + 20 * i);
    s.script = "area.qxs";
  }
  ctx().subMenuScript = "menu.qxs";
  AddText("menu.qxs", "Flag[5] = Flag[5] + 1");
  AddText("area.qxs", "Flag[6] = Flag[6] + 1");
  AddText("start.qxs",
          "SelectID(7)\nFlag[0] = Select()\n{\nCase(\"A\") { }\nCase(\"B\") { }\n}\nFlag[1] = 1");
  h_.Load()->subMenuEnable = 1;

  Click(10, 101, 1);  // the history view runs, the choice stays
  Click(10, 121, 1);  // skip on, the choice stays
  At(10, [this] { window_.WindowProc(nullptr, WM_RBUTTONDOWN, 0, MakeLParam(5, 5)); });
  Click(20, 201, 1);  // offered again after the menu: the first script area
  Keys(30, {VK_DOWN, VK_RETURN});
  ASSERT_TRUE(h_.RunLoaded());

  EXPECT_EQ(historyViews_, 1);
  EXPECT_EQ(sd().SkipFlag.load(), 1);
  EXPECT_EQ(F(5), 1);
  EXPECT_EQ(F(6), 1);
  EXPECT_EQ(ctx().nowScriptState, 1);
  EXPECT_EQ(snapshots_, 2);
  EXPECT_EQ(F(0), 1);
  EXPECT_EQ(F(1), 1);
  uint8_t* count = GetAlreadyReadArray(h_.store(), ".SELECTCOUNT:7", 4);
  EXPECT_EQ(LoadU32LE(count), 10u);
  uint8_t* taken = GetAlreadyReadArray(h_.store(), ".SELECT:7", 10);
  EXPECT_EQ(std::vector<uint8_t>(taken, taken + 10),
            (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 1, 1}));
}

TEST_F(ChoiceEngineTest, TimersFireInDueOrderAndIntervalsCountTheirBranch) {
  // Equal due times: the later timer first. Each branch appends its digit.
  ASSERT_TRUE(
      RunText("Flag[0] = Select(10)\n{\nCase(\"A\") { }\n"
              "TimeInterrupt(5) { Flag[1] = Flag[1] * 10\nFlag[1] = Flag[1] + 1 }\n"
              "TimeInterrupt(3) { Flag[1] = Flag[1] * 10\nFlag[1] = Flag[1] + 2 }\n"
              "TimeInterrupt(3) { Flag[1] = Flag[1] * 10\nFlag[1] = Flag[1] + 3 }\n}\n"));
  EXPECT_EQ(F(1), 321);
  EXPECT_EQ(F(0), 0);

  // An interval whose branch takes 50 ms is due again 250 ms later.
  Reset();
  ASSERT_TRUE(RunText(
      "Flag[0] = Select(760)\n{\nCase(\"A\") { }\nIntervalInterrupt(200) { Random(1) }\n}\n"));
  EXPECT_EQ(probeTimes_, (std::vector<uint32_t>{200, 450, 700}));

  // The time-out ends without a choice and goes on after the block.
  Reset();
  ASSERT_TRUE(RunText(
      "Flag[0] = Select(1000)\n{\nCase(\"A\") { Flag[1] = 1 }\nCase(\"B\") { Flag[1] = 2 }\n}\n"
      "Flag[2] = 7"));
  EXPECT_EQ(Elapsed(), 1000u);
  EXPECT_EQ(F(0), 0);
  EXPECT_EQ(F(1), 0);
  EXPECT_EQ(F(2), 7);
}

TEST_F(ChoiceEngineTest, AnInterruptLineRunsItsBranchAloneAndGivesTheRecordBack) {
  AddText("sub.qxs", "Flag[6] = 9");
  // The "if" at depth 1 is no keyword, the Case inside it is at depth 2, and "KeyCase" is
  // no keyword of a choice: B is number 2 (the timer is 1).
  Keys(150, {VK_DOWN, VK_DOWN, VK_RETURN});
  ASSERT_TRUE(
      RunText("Flag[0] = Select(300)\n{\n"
              "Case(\"A\") { Flag[1] = 1 }\n"
              "TimeInterrupt(100)\n{\n"
              "  Flag[2] = 5\n"
              "  Wait(10)\n"
              "  if (Flag[2] = 5) { Flag[3] = 1 } else { Flag[3] = 2 }\n"
              "  ScriptCall(\"sub.qxs\")\n"
              "  Flag[4] = Flag[6] + 1\n"
              "}\n"
              "if (1) { Case(\"Z\") { } }\n"
              "KeyCase(65) { }\n"
              "Case(\"B\") { Flag[1] = 2 }\n"
              "}\n"
              "Flag[5] = Flag[0]"));
  EXPECT_EQ(F(2), 5);
  EXPECT_EQ(counted_, 0);  // rows of flag 0 do not run in an interrupt line
  EXPECT_EQ(F(3), 1);
  EXPECT_EQ(F(4), 10);  // the called script ran within the line, then the branch went on
  EXPECT_EQ(F(1), 2);   // the choice went on at B's branch
  EXPECT_EQ(F(5), 3);   // and after the block, with the whole code again

  // A stop request inside the line: the choice ends, the record is whole again.
  Reset();
  AddText("start.qxs",
          "Flag[0] = Select()\n{\nCase(\"A\") { }\nTimeInterrupt(100) { Random(2)\nFlag[1] = 1 }\n"
          "}\nFlag[2] = 1");
  ScriptRecord* rec = h_.Load();
  EXPECT_FALSE(h_.RunLoaded());
  ASSERT_TRUE(IsOnStack(ctx(), rec));
  EXPECT_EQ(rec->codeLimit, -1);
  EXPECT_EQ(rec->CodeCount(), int32_t(rec->code.size()));
  EXPECT_EQ(ctx().interruptLine.load(), 0);
  EXPECT_EQ(F(1), 0);
  EXPECT_EQ(F(2), 0);
  // The block was passed over: the record stands at its closing brace.
  int32_t open = 0;
  while (open < rec->CodeCount() && !IsOpenBrace(*rec, open)) ++open;
  ASSERT_LT(open, rec->CodeCount());
  EXPECT_EQ(rec->pc, PoolCellValue(*rec, OperandAtWord(*rec, open)->b));
}

TEST_F(ChoiceEngineTest, AChoiceWithoutItemsWaitsInTheWaiterUntilARequest) {
  player_.WaitEvent = [](Event& e, uint32_t ms) { return e.Wait(ms); };
  AddText("start.qxs", "MouseSelect()\n{\n}\nFlag[1] = 1");
  h_.Load();
  std::atomic<bool> done{false};
  std::thread engine([&] {
    h_.RunLoaded();
    done = true;
  });
  auto hooked = [&] {
    return test::WaitUntil([&] { return window_.HasHookOfKind(kHookSelecter); });
  };
  EXPECT_TRUE(hooked());
  // Message 2 alone does not end a choice: it waits again.
  window_.CancelHooks();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_TRUE(hooked());
  EXPECT_FALSE(done);
  sd().ExitFlag = 1;
  window_.CancelHooks();
  engine.join();
  EXPECT_EQ(ctx().Flag[1], 0);
  EXPECT_EQ(ctx().selectionKind.load(), 0u);
}

TEST_F(ChoiceEngineTest, PastTheLimitsNoTimersOrSpritesAreMadeButNumbersAreTaken) {
  std::string block;
  for (int i = 0; i < 300; ++i) block += "TimeInterrupt(5) { Flag[1] = Flag[1] + 1 }\n";
  for (int i = 0; i < 600; ++i) block += "IndicateString(\"x\", 0, 0)\n";
  int32_t sprites = -1;
  At(6, [&] { sprites = layers_.FindLayer(0)->spriteCount; });
  Keys(6, {VK_DOWN, VK_RETURN});
  ASSERT_TRUE(RunText("Flag[0] = Select(100)\n{\n" + block + "Case(\"A\") { }\n}\n"));
  EXPECT_EQ(F(1), 256);
  EXPECT_EQ(sprites, 512);
  EXPECT_EQ(F(0), 301);
}

TEST_F(ChoiceEngineTest, AStatementRunningPastTheCodeEndsTheScan) {
  test::QxsBuilder b;
  b.Assign(b.Flag(0), "Select", {b.IntConst(10)});
  const uint32_t open = b.OpenBrace();
  b.Command("Case", {b.StrConst("A")});
  b.CloseBrace(b.OpenBrace());
  b.RawWord(b.CommandName("Case"));
  b.RawWord(50);  // fifty arguments, none there
  (void)open;
  h_.AddScript("start.qxs", b);
  std::vector<std::string> ids;
  At(0, [&] {
    for (const SelectItem* it = Waiter() ? Waiter()->First() : nullptr; it; it = it->next)
      ids.push_back(std::to_string(it->id));
  });
  EXPECT_TRUE(h_.Run());
  EXPECT_EQ(ids, (std::vector<std::string>{"-1", "0"}));
  EXPECT_EQ(F(0), 0);
}

TEST_F(ChoiceEngineTest, AChoiceBuiltBehindAStoppedScreenAppearsThroughItsTransition) {
  using Transitions = std::vector<std::pair<int32_t, int32_t>>;
  int afterLoad = 0;
  ctx().host.RunAfterLoadTransition = [&](ScriptContext&) { ++afterLoad; };
  struct Case {
    const char* before;
    bool pendingLoad;
    Transitions transitions;
    int afterLoads;
    uint8_t stoppedAfter;
  } cases[] = {
      {"", false, {}, 0, 0},
      {"DrawStop()", false, {{2, -1}}, 0, 1},
      {"DrawStop()\nSelectTransitionSet(5, 300)", false, {{5, 300}}, 0, 1},
      {"DrawStop()\nSelectTransitionSet()", false, {}, 0, 1},
      {"DrawStop()", true, {}, 1, 1},
  };
  for (const Case& c : cases) {
    Reset();
    window_.transitions.clear();
    window_.drawingStopped = 0;
    afterLoad = 0;
    ctx().selectionTransitionType = 2;
    ctx().selectionTransitionTime = -1;
    ctx().pendingAfterLoadTransition = c.pendingLoad ? 1 : 0;
    uint8_t stoppedWhileWaiting = 1;
    At(0, [&] { stoppedWhileWaiting = window_.drawingStopped.load(); });
    ASSERT_TRUE(RunText(std::string(c.before) + "\nFlag[0] = Select(1)\n{\nCase(\"A\") { }\n}\n"));
    EXPECT_EQ(window_.transitions, c.transitions) << c.before;
    EXPECT_EQ(afterLoad, c.afterLoads) << c.before;
    EXPECT_EQ(ctx().pendingAfterLoadTransition, 0) << c.before;
    EXPECT_EQ(stoppedWhileWaiting, 0) << c.before;
    // A screen stopped before the choice stays stopped after it.
    EXPECT_EQ(window_.drawingStopped.load(), c.stoppedAfter) << c.before;
  }
}

}  // namespace
}  // namespace quox
