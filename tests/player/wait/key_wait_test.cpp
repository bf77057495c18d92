#include "player/wait/key_wait.h"

#include <gtest/gtest.h>

#include "../player_test_util.h"
#include "display/scene/sprite.h"
#include "platform/widgets/msgbox.h"
#include "player/wait/selecter.h"
#include "script/utility_commands.h"

namespace quox {
namespace {

using test::Args;
using test::PlayerFixture;
using test::WaitUntil;

// Areas of the full mask on layer 20, each a 10 x 10 box at its own x.
constexpr int kHistoryX = 100, kEraseX = 120, kSkipX = 140, kAutoX = 160, kReadSkipX = 180;
constexpr int kScriptAreaX = 200;

class KeyWaitTest : public PlayerFixture {
 protected:
  void SetUp() override {
    PlayerFixture::SetUp();
    player_.WaitEvent = [this](Event& e, uint32_t ms) -> uint32_t {
      if (!advanceClock_) return e.Wait(ms);
      // Synchronous waits that only run out: the time passes on the fake clock.
      if (e.Wait(0) == WAIT_OBJECT_0) return WAIT_OBJECT_0;
      clock_.Advance(ms);
      return WAIT_TIMEOUT;
    };
    player_.SaveSnapshot = [this](ScriptContext&) { ++snapshots_; };
    ctx().host.ApplySkipAutoModes = [this](ScriptContext&, bool, bool, bool) { ++modeApplies_; };
    AddLayer(20);
    sd().AutoSpeed = 0;
  }

  void DefineAreas() {
    Run("AreaSetHistoryMode", Args{20, kHistoryX, 0, kHistoryX + 9, 9});
    Run("AreaSetWindowErase", Args{20, kEraseX, 0, kEraseX + 9, 9});
    Run("AreaSetSkip", Args{20, kSkipX, 0, kSkipX + 9, 9});
    Run("AreaSetAutoMode", Args{20, kAutoX, 0, kAutoX + 9, 9});
    Run("AreaSetAutoModeExecute", Args{20, kAutoX, 0, kAutoX + 9, 9});
    Run("AreaSetAlreadySkip", Args{20, kReadSkipX, 0, kReadSkipX + 9, 9});
    Run("AreaSetMouseLeftScript", Args()
                                      .Int(1)
                                      .Str("area.qxs")
                                      .Int(20)
                                      .Int(kScriptAreaX)
                                      .Int(0)
                                      .Int(kScriptAreaX + 9)
                                      .Int(9));
  }

  void Start(void (*wait)(ScriptContext&) = KeyWaitCore) {
    RunAsync([this, wait] { wait(ctx()); });
    ASSERT_TRUE(WaitHooked());
  }
  // After an action that asks for another pass: that pass's hook is installed.
  bool NextPass(int applies) {
    return WaitUntil([&] { return done_ || (modeApplies_ > applies && Hooked()); });
  }
  // Still waiting a moment after the message.
  bool StillWaiting() {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return !done_;
  }

  FakeTimeSource clock_;
  ScopedTimeSource clockScope_{&clock_};
  std::atomic<bool> advanceClock_{false};
  RecordingMessageBoxes boxes_;
  std::atomic<int> snapshots_{0}, modeApplies_{0};
};

TEST_F(KeyWaitTest, MaskZeroEndsOnAClickTheWheelTheSkipKeyAndTheDecideKeys) {
  ctx().keyWaitFunctionMask = 0;
  struct Case {
    const char* what;
    std::function<void()> act;
  } ending[] = {
      {"click anywhere", [this] { Click(300, 300); }},
      {"wheel towards the user", [this] { Send(WM_MOUSEWHEEL, MakeWheelWParam(-1, 0), 0); }},
      {"KeyInSkip", [this] { Key(VK_CONTROL); }},
      {"KeyInSkip held", [this] { Key(VK_CONTROL, true); }},
      {"decide key", [this] { Key(VK_RETURN); }},
      {"message 2", [this] { window_.CancelHooks(); }},
  };
  for (const Case& c : ending) {
    Start();
    // These do nothing with mask 0.
    Send(WM_RBUTTONDOWN, 0, MakeLParam(5, 5));
    Send(WM_MOUSEWHEEL, MakeWheelWParam(1, 0), 0);
    Send(WM_APP_HIDETEXTWINDOW);
    Key(VK_RETURN, true);
    EXPECT_TRUE(StillWaiting()) << c.what;
    c.act();
    Join();
    EXPECT_TRUE(done_) << c.what;
    EXPECT_EQ(ctx().voiceSinceWait, 1) << c.what;
  }
}

TEST_F(KeyWaitTest, ActionsOfTheFullMask) {
  DefineAreas();
  sd().AlreadySkipModeCancelLKey = 0;
  sd().AutoModeCancelLKey = 0;
  ctx().subMenuScript = "sub.qxs";
  record_->subMenuEnable = 1;
  record_->pc = 7;

  // Skip: toggled on, the wait ends.
  Start();
  Click(kSkipX + 1, 1);
  Join();
  EXPECT_EQ(sd().SkipFlag.load(), 1);
  sd().SkipFlag = 0;

  // History: the viewer runs and the wait goes on; the wheel right after it is dropped.
  Start();
  int applies = modeApplies_;
  Click(kHistoryX + 1, 1);
  ASSERT_TRUE(NextPass(applies));
  EXPECT_EQ(historyViews_.load(), 1);
  applies = modeApplies_;
  Send(WM_MOUSEWHEEL, MakeWheelWParam(-1, 0), 0);
  ASSERT_TRUE(NextPass(applies));
  EXPECT_FALSE(done_);
  clock_.Advance(600);
  Send(WM_MOUSEWHEEL, MakeWheelWParam(-1, 0), 0);
  Join();

  // Window erase with no text window to hide, and read-skip on an unread instruction: the
  // wait goes on each time.
  Start();
  applies = modeApplies_;
  Send(WM_APP_HIDETEXTWINDOW);
  ASSERT_TRUE(NextPass(applies));
  applies = modeApplies_;
  Click(kReadSkipX + 1, 1);
  ASSERT_TRUE(NextPass(applies));
  EXPECT_EQ(sd().ReadSkipFlag.load(), 1);
  // Auto on ends the wait at once (the next pass runs out at time 0).
  advanceClock_ = true;
  Click(kAutoX + 1, 1);
  Join();
  advanceClock_ = false;
  EXPECT_EQ(sd().AutoFlag.load(), 1);
  sd().ReadSkipFlag = 0;

  // Auto on, clicked again: off, and the wait goes on.
  sd().AutoSpeed = 100000;
  Start();
  applies = modeApplies_;
  Click(kAutoX + 1, 1);
  ASSERT_TRUE(NextPass(applies));
  EXPECT_EQ(sd().AutoFlag.load(), 0);
  Click(1, 1);
  Join();

  // The sub-menu: the snapshot, the menu script pushed; the key wait runs again after it.
  Start();
  Send(WM_RBUTTONDOWN, 0, MakeLParam(5, 5));
  Join();
  EXPECT_EQ(snapshots_.load(), 1);
  ASSERT_NE(ctx().top, record_);
  EXPECT_EQ(ctx().top->inSubMenu, 1);
  EXPECT_EQ(record_->next, 7);
  PopScriptRecord(ctx(), ctx().top);

  // A script area: the same, and "NowScriptStateGet" becomes 0.
  ctx().nowScriptState = 1;
  Start();
  Click(kScriptAreaX + 1, 1);
  Join();
  EXPECT_EQ(snapshots_.load(), 2);
  EXPECT_EQ(ctx().top->inSubMenu, 1);
  EXPECT_EQ(ctx().nowScriptState, 0);
  // Inside a sub-menu record the history ends the wait like a click.
  Start();
  Click(kHistoryX + 1, 1);
  Join();
  EXPECT_EQ(historyViews_.load(), 1);
}

TEST_F(KeyWaitTest, CancelRulesOfAClickAndOfACancel) {
  sd().SkipFlag = 0;
  // A click ends read-skip and auto (their cancel settings are on by default).
  sd().ReadSkipFlag = 1;
  Start();
  Click(1, 1);
  Join();
  EXPECT_EQ(sd().ReadSkipFlag.load(), 0);

  // The skip key switches skip on and cancels the wait: skip stays on.
  AssignKeySet(sd().Skip, {VK_F2});
  Start();
  Key(VK_F2);
  Join();
  EXPECT_EQ(sd().SkipFlag.load(), 1);
}

TEST_F(KeyWaitTest, SkippingDoesNotWait) {
  struct Case {
    uint8_t keyinSoundStop;
    int fades;
  } cases[] = {{0, 1}, {1, 0}};
  for (const Case& c : cases) {
    fades_ = 0;
    sd().DefaultKeyinSoundStop = c.keyinSoundStop;
    sd().SkipFlag = 1;
    KeyWaitCore(ctx());
    EXPECT_EQ(fades_.load(), c.fades);
    EXPECT_EQ(redraws_.load() > 0, true);
  }
  // Skip on but this record does not skip: no wait either, without the shortcut's fade.
  record_->skipMode = 0;
  fades_ = 0;
  sd().DefaultKeyinSoundStop = 1;
  KeyWaitCore(ctx());
  EXPECT_FALSE(Hooked());
}

TEST_F(KeyWaitTest, TheClickThatSkippedTheTextIsConsumedAndTheWaitHappens) {
  ctx().headlessInput.Press(PressKind::LeftButton);
  sd().SkipFlag = 1;  // switched off by that click
  Start();
  EXPECT_FALSE(ctx().headlessInput.Pending(PressKind::LeftButton));
  EXPECT_EQ(sd().SkipFlag.load(), 0);
  Click(1, 1);
  Join();
}

TEST_F(KeyWaitTest, AutoModeTurnsThePageOnTheFakeClock) {
  advanceClock_ = true;
  struct Case {
    const char* command;
    int32_t autoSpeed, charWait;
    uint32_t voiceMs;  // a voice playing this long
    uint32_t lo, hi;   // the TTE value
  } cases[] = {
      {"KeyWaitTTE", 1000, 300, 0, 1300, 1300},
      {"KeyWaitTTE", 1000, 300, 2000, 2000, 2100},
      {"KeyWaitTTELoop", 12345, 0, 0, 2345, 2345},
  };
  for (const Case& c : cases) {
    sd().AutoFlag = 1;
    sd().AutoSpeed = c.autoSpeed;
    sd().AutoModeWaitSum = c.charWait;
    const uint32_t voiceEnd = clock_.Now() + c.voiceMs;
    player_.IsSkipSoundPlaying = [&](ScriptContext&) { return clock_.Now() < voiceEnd; };
    Run(c.command);
    EXPECT_GE(TteValue(), c.lo) << c.command << " " << c.voiceMs;
    EXPECT_LE(TteValue(), c.hi) << c.command << " " << c.voiceMs;
    EXPECT_EQ(sd().AutoModeWaitSum, 0);
    EXPECT_EQ(sd().AutoFlag.load(), 1);
  }
  // "KeyVoiceWait" without auto mode and without a voice does not wait.
  sd().AutoFlag = 0;
  player_.IsSkipSoundPlaying = [](ScriptContext&) { return false; };
  const uint32_t before = clock_.Now();
  Run("KeyVoiceWait");
  EXPECT_EQ(clock_.Now(), before);
  // With a voice it waits until the voice ends.
  const uint32_t voiceEnd = clock_.Now() + 700;
  player_.IsSkipSoundPlaying = [&](ScriptContext&) { return clock_.Now() < voiceEnd; };
  Run("KeyVoiceWait");
  EXPECT_GE(clock_.Now(), voiceEnd);
  EXPECT_LE(clock_.Now(), voiceEnd + 100);
}

TEST_F(KeyWaitTest, ShowAndHideListsAndTheIconLastOnlyForTheWait) {
  Layer* shown = AddLayer(30, false);
  Layer* hidden = AddLayer(31, true);
  Run("KeyWaitGraphicShow", Args{30, 77});  // 77 has no layer: skipped
  Run("KeyWaitGraphicHide", Args{31});
  Layer* text = AddLayer(10);
  text->textRect[2] = 500;
  text->textRect[3] = 80;
  ctx().SetTextWindowLayer(10);
  Graphic& system = SystemGraphic();
  ASSERT_TRUE(system.Create(4, 4, 32));
  ASSERT_TRUE(system.SetSingleCell(0, 0, 4, 4, 0, 0, 0, 0));
  Run("KeyWaitIcon", Args{1});
  Run("KeyWaitIconNumber", Args{0});

  Start();
  EXPECT_EQ(shown->visible, 1);
  EXPECT_EQ(hidden->visible, 0);
  ASSERT_EQ(text->spriteCount, 1);
  EXPECT_EQ(text->sprites[0]->x, 470);
  EXPECT_EQ(text->sprites[0]->y, 50);
  Click(1, 1);
  Join();
  EXPECT_EQ(shown->visible, 0);
  EXPECT_EQ(hidden->visible, 1);
  EXPECT_EQ(text->spriteCount, 0);

  // Position type 4 follows the text cursor.
  Run("KeyWaitIconPositionSet", Args{10, 4, 3, -2});
  text->textCursor[0] = 40;
  text->textCursor[1] = 20;
  Start();
  ASSERT_EQ(text->spriteCount, 1);
  EXPECT_EQ(text->sprites[0]->x, 43);
  EXPECT_EQ(text->sprites[0]->y, 18);
  Key(VK_RETURN);
  Join();
  system.Release();
}

TEST_F(KeyWaitTest, CommandReturnsAndLimits) {
  EXPECT_EQ(Run("KeyWaitFunctionGet")->number, 0x7FF);
  EXPECT_EQ(Run("KeyWaitFunctionGet", Args{5})->number, 5);
  Run("KeyWaitFunctionSet");
  EXPECT_EQ(ctx().keyWaitFunctionMask, 5u);
  Run("KeyWaitIcon", Args{2});  // neither 0 nor 1: unchanged
  EXPECT_EQ(ctx().keyWaitIconOn, 0);
  Args many;
  for (int i = 0; i < 20; ++i) many.Int(i);
  Run("KeyWaitGraphicShow", many);
  EXPECT_EQ(ctx().keyWaitShowCount, 16u);
  Run("KeyWaitGraphicShow");
  EXPECT_EQ(ctx().keyWaitShowCount, 0u);
  // "KeyWaitNA" on an instruction already read does not wait.
  ctx().currentWordAlreadyRead = 1;
  Run("KeyWaitNA");
  EXPECT_FALSE(Hooked());
}

}  // namespace
}  // namespace quox
