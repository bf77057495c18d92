/*
 * Checks the skip and auto mode commands, the picture swap tied to auto mode, and the mode that
 * hides the text windows. The mode tests call command handlers by name on the test thread and then
 * read the settings, the script record or the layer. An erase blocks until something ends it, so
 * those tests run it on the engine thread, wait for its hook, look at the hidden state, send the
 * ending input and join before they check what came back. Settings and context are shared by the
 * steps of one test, so later steps often rely on values left by earlier ones.
 */
#include "player/modes/modes.h"

#include <gtest/gtest.h>

#include <fstream>

#include "../player_test_util.h"
#include "display/scene/render_lock.h"
#include "player/modes/window_erase.h"
#include "support/image_writers.h"
#include "support/temp_dir.h"

namespace quox {
namespace {

using test::Args;
using test::PlayerFixture;

class ModesTest : public PlayerFixture {};

TEST_F(ModesTest, IsSkippingTruthTable) {
  struct Case {
    uint32_t recordSkipMode;
    uint8_t skip, readSkip, alreadyRead, decide, left, keyInSkip, noDraw;
    bool want;
  } cases[] = {
      {1, 0, 0, 0, 0, 0, 0, 0, false},
      {1, 1, 0, 0, 0, 0, 0, 0, true},
      {1, 0, 1, 0, 0, 0, 0, 0, false},  // read-skip on an unread instruction
      {1, 0, 1, 1, 0, 0, 0, 0, true},
      {1, 0, 0, 1, 0, 0, 0, 0, false},
      {1, 0, 0, 0, 1, 0, 0, 0, true},
      {1, 0, 0, 0, 0, 1, 0, 0, true},
      {1, 0, 0, 0, 0, 0, 1, 0, true},
      {1, 0, 0, 0, 0, 0, 0, 1, true},
      {2, 1, 0, 0, 0, 0, 0, 0, true},
      // A record that does not skip never does.
      {0, 1, 1, 1, 1, 1, 1, 1, false},
  };
  // The rows share one context and one set of settings, so a pass writes all the inputs again,
  // zeros included.
  for (const Case& c : cases) {
    record_->skipMode = c.recordSkipMode;
    sd().SkipFlag = c.skip;
    sd().ReadSkipFlag = c.readSkip;
    sd().SkipNoDraw = c.noDraw;
    ctx().currentWordAlreadyRead = c.alreadyRead;
    // Drops what an earlier row pressed. Otherwise the Decide press of one row could still be
    // pending in the left-button row and make it pass for the wrong reason.
    ctx().headlessInput.Acknowledge(PressKind::Decide);
    ctx().headlessInput.Acknowledge(PressKind::LeftButton);
    if (c.decide) ctx().headlessInput.Press(PressKind::Decide);
    if (c.left) ctx().headlessInput.Press(PressKind::LeftButton);
    // Copied into the lambda by value, because the callback stays installed in the context after
    // this pass has ended.
    const bool keyDown = c.keyInSkip != 0;
    ctx().host.IsKeyInSkipDown = [keyDown](ScriptContext&) { return keyDown; };
    // A failing row prints its inputs as one run of digits in column order: 10110000 is read-skip
    // on an instruction already read.
    EXPECT_EQ(Run("IsSkipping")->number, c.want ? 1 : 0)
        << c.recordSkipMode << int(c.skip) << int(c.readSkip) << int(c.alreadyRead) << int(c.decide)
        << int(c.left) << int(c.keyInSkip) << int(c.noDraw);
  }
}

TEST_F(ModesTest, ModeCommandsAndTheirReturns) {
  EXPECT_EQ(Run("ModeExclusive", Args{1})->number, 0);
  EXPECT_EQ(sd().ModeExclusive, 1);
  EXPECT_EQ(Run("SkipModeCancelLKey")->number, 1);
  EXPECT_EQ(Run("SkipModeCancelLKey", Args{0})->number, 0);
  // Any value but zero is expected back as 1, so the 5 is not returned as given.
  EXPECT_EQ(Run("AutoModeCancelLKey", Args{5})->number, 1);

  Run("AutoModeSet");
  Run("ScriptSkipMode", Args{0});  // auto stays
  EXPECT_EQ(Run("AutoModeCheck")->number, 1);
  EXPECT_EQ(record_->skipMode, 0u);
  Run("ScriptSkipMode", Args{2});
  EXPECT_EQ(record_->skipMode, 2u);
  // 3 is not taken: the record keeps the 2 of the call before, which is why that call has to come
  // first.
  Run("ScriptSkipMode", Args{3});
  EXPECT_EQ(record_->skipMode, 2u);

  // Left pending on purpose: setting skip mode must use up an earlier right click, which the check
  // below looks for.
  ctx().headlessInput.Press(PressKind::RightButton);
  Run("SkipModeSet");
  EXPECT_EQ(Run("SkipModeCheck")->number, 1);
  EXPECT_FALSE(ctx().headlessInput.Pending(PressKind::RightButton));
  Run("AlreadySkipModeSet");
  EXPECT_EQ(Run("AlreadySkipModeCheck")->number, 1);
  Run("AllSkipModeReset");
  EXPECT_EQ(Run("SkipModeCheck")->number, 0);
  EXPECT_EQ(Run("AlreadySkipModeCheck")->number, 0);
  EXPECT_EQ(Run("AutoModeCheck")->number, 0);

  Run("SkipNoDrawSet");
  EXPECT_EQ(Run("SkipNoDrawCheck")->number, 1);
  Run("SkipNoDrawReset");
  EXPECT_EQ(Run("SkipNoDrawCheck")->number, 0);

  Run("SaveEnableMode", Args{1});
  // The 1 stored just before makes a wrongly accepted 2 visible.
  Run("SaveEnableMode", Args{2});  // neither 0 nor 1
  EXPECT_EQ(sd().SaveEnableMode.load(), 1);
  Run("SubMenuEnableMode", Args{1});
  EXPECT_EQ(record_->subMenuEnable, 1);
}

TEST_F(ModesTest, GraphicSwapFollowsTheModeAndBringsTheImageBack) {
  test::ScopedTempDir dir;
  for (const char* name : {"a.bmp", "swap.bmp"}) {
    test::BmpFixture bmp;
    // The two pictures differ in width, 2 against 3 pixels, so the layer's image width alone tells
    // which one is loaded.
    bmp.width = name[0] == 'a' ? 2 : 3;
    bmp.height = 1;
    bmp.data =
        test::PackBmpRows(std::vector<uint32_t>(size_t(bmp.width), 0xFF0000), bmp.width, 1, 24);
    const std::vector<uint8_t> bytes = test::BuildBmp(bmp);
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  Layer* layer = AddLayer(40);
  ASSERT_TRUE(layer->LoadGraphic("a.bmp", nullptr));
  // The fixture's SetUp does not install this callback, so the test puts the real function in.
  ctx().host.ApplySkipAutoModes = ApplySkipAutoModes;

  // Only registers the swap for layer 40. The picture is expected to change when the modes are
  // applied, so an ApplyCurrentModes call precedes each width check.
  Run("GraphicSwapAutoModeExecute", Args().Int(40).Str("swap.bmp"));
  ApplyCurrentModes(ctx());
  EXPECT_EQ(layer->image.width, 2);  // auto off: nothing swapped
  Run("AutoModeSet");
  ApplyCurrentModes(ctx());
  EXPECT_EQ(layer->image.width, 3);
  EXPECT_EQ(sd().AutoModeSwapGraphic.active, 1);
  Run("AutoModeReset");
  ApplyCurrentModes(ctx());
  EXPECT_EQ(layer->image.width, 2);
  EXPECT_EQ(sd().AutoModeSwapGraphic.active, 0);
  // One argument does nothing; none disables the set.
  Run("GraphicSwapAutoModeExecute", Args{41});
  // Still the 40 of the two-argument call; a lone 41 that had been taken would show here.
  EXPECT_EQ(sd().AutoModeSwapGraphic.number, 40);
  Run("GraphicSwapAutoModeExecute");
  EXPECT_EQ(sd().AutoModeSwapGraphic.on, 0);
  layers_.DeleteAllLayers();
}

// ---- window erase ----

class WindowEraseTest : public PlayerFixture {
 protected:
  // Sets up a group of two text windows, 10 shown and 12 hidden, so that a test can tell restoring
  // the earlier state from simply showing everything. Saving starts enabled, so both the 0 during
  // the erase and the 1 after it are real changes.
  void SetUp() override {
    PlayerFixture::SetUp();
    AssignKeySet(sd().WindowErase, {VK_SPACE});
    sd().DefaultTextWindowGroupCount = 2;
    sd().DefaultTextWindowGroup[0] = 10;
    sd().DefaultTextWindowGroup[1] = 12;
    text_ = AddLayer(10, true);
    other_ = AddLayer(12, false);
    sd().SaveEnableMode = 1;
  }
  // The layer list owns both layers; these pointers are valid only until their layer is deleted.
  Layer* text_ = nullptr;
  Layer* other_ = nullptr;
};

TEST_F(WindowEraseTest, HidesWhatWasShownUntilAClickAKeyOrTheRightButton) {
  struct Case {
    const char* what;
    std::function<void()> end;
  } cases[] = {
      {"left click", [this] { Click(600, 400); }},
      {"window-erase key", [this] { Key(VK_SPACE); }},
      {"right button", [this] { Send(WM_RBUTTONDOWN, 0, MakeLParam(3, 3)); }},
      {"cancel", [this] { window_.CancelHooks(); }},
  };
  for (const Case& c : cases) {
    // The counter runs on through the cases, so each one compares with its own starting value:
    // exactly one more frame wait by the time the erase is waiting.
    const int frames = frameWaits_;
    RunAsync([this] { Run("TextWindowInvisible"); });
    ASSERT_TRUE(WaitHooked()) << c.what;
    EXPECT_EQ(text_->visible, 0) << c.what;
    EXPECT_EQ(other_->visible, 0) << c.what;
    EXPECT_EQ(sd().SaveEnableMode.load(), 0) << c.what;
    EXPECT_EQ(window_.drawingStopped.load(), 0) << c.what;
    EXPECT_EQ(frameWaits_.load(), frames + 1) << c.what;
    c.end();
    // The windows are put back on the engine thread, so the checks below must wait until the
    // command has returned.
    Join();
    EXPECT_EQ(text_->visible, 1) << c.what;
    EXPECT_EQ(other_->visible, 0) << c.what;  // it was hidden before: it stays hidden
    EXPECT_EQ(sd().SaveEnableMode.load(), 1) << c.what;
  }
}

TEST_F(WindowEraseTest, NothingVisibleReturnsAtOnceAndThePopUpMenuMayStay) {
  text_->SetVisible(0);
  // Runs on the test thread, which could not send an ending input: if the erase waited here, the
  // test would hang.
  Run("TextWindowInvisible");
  EXPECT_EQ(sd().SaveEnableMode.load(), 1);
  EXPECT_FALSE(Hooked());

  // With "PopmenuDisableViewMode" the menu is away during the erase and back after it.
  text_->SetVisible(1);
  // Only the address of this int matters, as a recognisable non-null menu to be taken away and put
  // back.
  int menu = 0;
  window_.popupMenu = &menu;
  sd().PopmenuDisableViewMode = 1;
  RunAsync([this] { WindowEraseMode(ctx()); });
  ASSERT_TRUE(WaitHooked());
  EXPECT_EQ(window_.popupMenu.load(), nullptr);
  Send(WM_RBUTTONDOWN, 0, MakeLParam(3, 3));  // reaches the erase: no menu to open
  Join();
  EXPECT_EQ(window_.popupMenu.load(), &menu);
  EXPECT_EQ(text_->visible, 1);
  // A layer deleted meanwhile is skipped when the others come back.
  window_.popupMenu = nullptr;
  RunAsync([this] { WindowEraseMode(ctx()); });
  ASSERT_TRUE(WaitHooked());
  {
    // The engine thread is inside the erase at this point, so the layer list is changed under the
    // render lock.
    RenderLockGuard lock(RenderLock());
    layers_.DeleteLayer(10);
  }
  Click(1, 1);
  Join();
  // Looked up by number, since text_ points to a deleted layer from here on.
  EXPECT_EQ(layers_.FindLayer(10), nullptr);
  EXPECT_EQ(sd().SaveEnableMode.load(), 1);
}

}  // namespace
}  // namespace quox
