// The setting commands: what each stores and returns, the argument counts that change
// nothing, the transition-mode mapping with the frame interval and particle divisor, and
// the full-screen switch asked of the game window only when the mode differs.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/system_data.h"
#include "display/scene/layer_manager.h"
#include "display/window/display_host.h"
#include "display/window/frame_timer.h"
#include "display/window/game_window.h"
#include "story_test_util.h"

namespace quox {
namespace {

using story_test::Args;
using story_test::Call;
using story_test::CallInt;

// Stands in for the UI with a callback that records the requests and answers 0. Menu commands keep
// only their first value, the three pop-up menus keep both, and other requests leave no trace. The
// context holds a pointer to sd, so sd is declared first and outlives it.
struct SettingFixture : ::testing::Test {
  SettingFixture() {
    sd.SetDefaults(nullptr);
    ctx = std::make_unique<ScriptContext>(&sd);
    ctx->host.SendUiRequest = [this](ScriptContext&, UiRequest r, intptr_t w, intptr_t l) {
      if (r == UiRequest::MenuCommand) menuCommands.push_back(w);
      if (r == UiRequest::SaveMenu || r == UiRequest::LoadMenu || r == UiRequest::FontMenu)
        menus.push_back({r, w, l});
      return intptr_t(0);
    };
  }
  SystemData sd;
  std::unique_ptr<ScriptContext> ctx;
  std::vector<intptr_t> menuCommands;
  struct Menu {
    UiRequest request;
    intptr_t flags, point;
    // Lets a whole list of menus be compared at once, order included.
    bool operator==(const Menu&) const = default;
  };
  std::vector<Menu> menus;
};

TEST_F(SettingFixture, TransitionModeMapsTheScriptScaleAndResetsTheFrameSettings) {
  // script value -> stored, read back, particle divisor
  const struct {
    int32_t given;
    int32_t stored;
    int32_t divisor;
  } cases[] = {{-5, -1, 2}, {-2, -1, 2}, {-1, 0, 2}, {0, 1, 1}, {1, 2, 0}, {7, 2, 0}};
  // The table follows one rule: add 1 to the script value, then limit it to -1..2. So -5 becomes
  // -4 and is stored as -1, while 7 becomes 8 and is stored as 2.
  for (const auto& c : cases) {
    // Set again on each pass, so that the 16 below must come from this call and not from the one
    // before.
    GetFrameTimer().interval = 40;
    Call(*ctx, "TransitionMode", Args().Int(c.given));
    EXPECT_EQ(sd.TransitionMode.load(), c.stored) << c.given;
    // The getter takes the 1 off again but cannot undo the limit: -5 reads back as -2 and 7 as 1.
    EXPECT_EQ(CallInt(*ctx, "TransitionModeGet"), c.stored - 1) << c.given;
    EXPECT_EQ(GetFrameTimer().interval.load(), 16u);
    EXPECT_EQ(Particles().frameSkipCount, c.divisor) << c.given;
  }
  // Without an argument only the frame settings are reset.
  sd.TransitionMode = 1;
  GetFrameTimer().interval = 40;
  // 9 is none of the divisors in the table, so the 1 found afterwards was written by the call. It
  // is also the divisor listed for stored mode 1.
  Particles().frameSkipCount = 9;
  Call(*ctx, "TransitionModeSet");
  EXPECT_EQ(sd.TransitionMode.load(), 1);
  EXPECT_EQ(GetFrameTimer().interval.load(), 16u);
  EXPECT_EQ(Particles().frameSkipCount, 1);
}

TEST_F(SettingFixture, SettersTakeExactlyOneArgument) {
  // Two arguments and none are both tried before anything is read; a stored 77 or 5 would show in
  // the values below, which are those held from the start.
  for (const char* name : {"TextSpeedSet", "AutoSpeedSet", "AutoModeCharactorWaitSet"}) {
    Call(*ctx, name, Args().Int(77).Int(5));
    Call(*ctx, name);
  }
  EXPECT_EQ(CallInt(*ctx, "TextSpeedGet"), 30);
  EXPECT_EQ(CallInt(*ctx, "AutoSpeedGet"), 1000);
  EXPECT_EQ(CallInt(*ctx, "AutoModeCharactorWaitGet"), 0);
  // Zero is a real text speed here and is stored like any other number.
  Call(*ctx, "TextSpeedSet", Args().Int(0));
  Call(*ctx, "AutoSpeedSet", Args().Int(2500));
  Call(*ctx, "AutoModeCharactorWaitSet", Args().Int(12));
  EXPECT_EQ(CallInt(*ctx, "TextSpeedGet"), 0);
  EXPECT_EQ(CallInt(*ctx, "AutoSpeedGet"), 2500);
  EXPECT_EQ(CallInt(*ctx, "AutoModeCharactorWaitGet"), 12);
}

TEST_F(SettingFixture, FlagCommandsStoreAndReturnBytes) {
  // Any non-zero number is stored as 1, so 5 reads back as 1. Both spellings of the setter reach
  // the same flag.
  Call(*ctx, "TransitionSkip", Args().Int(5));
  EXPECT_EQ(CallInt(*ctx, "TransitionSkipGet"), 1);
  Call(*ctx, "TransitionSkipSet", Args().Int(0));
  EXPECT_EQ(CallInt(*ctx, "TransitionSkipGet"), 0);

  // A negative number counts as set too.
  Call(*ctx, "ExitNoMessageSet", Args().Int(-1));
  EXPECT_EQ(sd.ExitNoMessage, 1);
  EXPECT_EQ(CallInt(*ctx, "ExitNoMessageGet"), 1);

  // Stored negated: 0 asks that key input no longer fades the voices.
  EXPECT_EQ(CallInt(*ctx, "DefaultKeyinSoundStopGet"), 1);
  // The setter answers in the script's sense, not the stored one: 0 goes in, 1 is stored and 0
  // comes back. Without an argument it reports the same 0 and changes nothing.
  EXPECT_EQ(CallInt(*ctx, "DefaultKeyinSoundStopSet", Args().Int(0)), 0);
  EXPECT_EQ(sd.DefaultKeyinSoundStop, 1);
  EXPECT_EQ(CallInt(*ctx, "DefaultKeyinSoundStopGet"), 0);
  EXPECT_EQ(CallInt(*ctx, "DefaultKeyinSoundStopSet"), 0);

  EXPECT_EQ(CallInt(*ctx, "AlreadyNoWaitModeSet", Args().Int(3)), 1);
  EXPECT_EQ(ctx->alreadyNoWaitMode, 1);
  EXPECT_EQ(CallInt(*ctx, "AlreadyNoWaitModeSet"), 1);
  EXPECT_EQ(CallInt(*ctx, "AlreadyNoWaitModeGet"), 1);

  // Only a positive speed is taken. Zero, a negative number or no argument returns the 4 stored
  // before.
  EXPECT_EQ(CallInt(*ctx, "SkipScrollSpeed", Args().Int(4)), 4);
  EXPECT_EQ(CallInt(*ctx, "SkipScrollSpeed", Args().Int(0)), 4);
  EXPECT_EQ(CallInt(*ctx, "SkipScrollSpeed", Args().Int(-3)), 4);
  EXPECT_EQ(CallInt(*ctx, "SkipScrollSpeed"), 4);
}

TEST_F(SettingFixture, FullScreenSwitchIsAskedOnlyWhenTheModeDiffers) {
  Call(*ctx, "FullScreenMode", Args().Int(0));  // already windowed
  Call(*ctx, "FullScreenMode", Args().Int(1));
  // Set by hand because the recording callback switches nothing; the calls below compare their
  // argument with this value.
  sd.FullScreen = 1;
  Call(*ctx, "FullScreenModeSet", Args().Int(2));  // already full screen
  EXPECT_EQ(CallInt(*ctx, "FullScreenModeGet"), 1);
  Call(*ctx, "FullScreenModeSet", Args().Int(0));
  Call(*ctx, "FullScreenMode");
  // Of the five calls that could switch, two differ from the current mode: 1 while windowed, then
  // 0 while full screen. The 2 counts as full screen, and the call without an argument asks for
  // nothing.
  EXPECT_EQ(menuCommands, (std::vector<intptr_t>{kMenuFullScreen, kMenuWindowMode}));
}

TEST_F(SettingFixture, PopMenusOpenAtThePointOrTheTopRightCorner) {
  classMainWindow window;
  // Gives the corner its x: a menu without a point opens at (640, 0).
  window.clientWidth = 640;
  ScopedDisplayHost host(DisplayHost{&window, nullptr, nullptr});
  // One number is not a point, so the 100 is ignored and the corner is used, as with no argument
  // at all. Only the two numbers of the next call are taken as x and y, and they also change the
  // flags from 8 to 0.
  Call(*ctx, "SavePopMenu", Args().Int(100));
  Call(*ctx, "LoadPopMenu", Args().Int(5).Int(6));
  Call(*ctx, "FontPopMenu");
  const std::vector<Menu> expected = {
      {UiRequest::SaveMenu, 8, intptr_t(MakeLParam(640, 0))},
      {UiRequest::LoadMenu, 0, intptr_t(MakeLParam(5, 6))},
      {UiRequest::FontMenu, 8, intptr_t(MakeLParam(640, 0))},
  };
  EXPECT_EQ(menus, expected);
}

}  // namespace
}  // namespace quox
