// The script text box on the dummy video driver: its placement for the picture's scale
// (1x, 2x, a letterboxed full screen, minimised), the keys it keeps and those that reach
// the game window, typed text, and its commands.
#include "display/text/text_box.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/system_data.h"
#include "display/window/display_host.h"
#include "platform/text.h"
#include "platform/widgets/widget_draw.h"
#include "platform/widgets/widgets.h"
#include "platform/window/input.h"
#include "platform/window/ui.h"
#include "platform/window/window.h"
#include "support/command_args.h"
#include "support/headless_window.h"

namespace quox {
namespace {

using test::Args;

class TextBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GetSystemData().SetDefaults(nullptr);
    AssignKeySet(GetSystemData().Decide, {'Z', VK_SPACE});
    SetWidgetFontFactory([](int32_t h) { return std::make_unique<FixedCellFont>(h / 2, h); });
    ASSERT_NO_FATAL_FAILURE(test::OpenHeadlessWindow(window_, host_));
    table_ = MakeCommandTable();
    BindTextBoxCommands(table_);
  }
  void TearDown() override {
    host_.reset();
    window_->textBox.reset();
    ShutdownUi();
    window_.reset();
    SetWidgetFontFactory(nullptr);
    GetSystemData().SetDefaults(nullptr);
  }
  std::string Call(const char* name, const Args& a = Args()) {
    return test::Shown(test::CallCommand(table_, name, ctx_, a));
  }
  void Resize(int32_t cw, int32_t ch, uint32_t kind = SIZE_RESTORED) {
    window_->WindowProc(window_->Handle(), WM_SIZE, kind, MakeLParam(cw, ch));
  }

  std::unique_ptr<classMainWindow> window_;
  std::unique_ptr<ScopedDisplayHost> host_;
  CommandTable table_;
  ScriptContext ctx_;
};

TEST_F(TextBoxTest, FollowsThePicturesScaleAndLetterbox) {
  // The picture is 640 x 480; the box at (100, 40), 200 x 30 in game units.
  EXPECT_EQ(Call("TextBoxSet", Args().Int(100).Int(40).Int(200).Int(30).Int(0x0000FF)), "-");
  ASSERT_NE(window_->textBox, nullptr);
  struct Row {
    const char* what;
    int32_t cw, ch;
    uint32_t kind;
    Rect placement;
    int32_t fontHeight;
  } rows[] = {
      {"1x", 640, 480, SIZE_RESTORED, {100, 40, 300, 70}, 30},
      {"2x", 1280, 960, SIZE_RESTORED, {200, 80, 600, 140}, 60},
      {"letterboxed full screen", 1920, 1080, SIZE_MAXIMIZED, {465, 90, 915, 157}, 67},
      {"minimised keeps the last", 0, 0, SIZE_MINIMIZED, {465, 90, 915, 157}, 67},
  };
  for (const Row& r : rows) {
    Resize(r.cw, r.ch, r.kind);
    const Rect p = window_->textBox->Placement();
    EXPECT_EQ(p.left, r.placement.left) << r.what;
    EXPECT_EQ(p.top, r.placement.top) << r.what;
    EXPECT_EQ(p.right, r.placement.right) << r.what;
    EXPECT_EQ(p.bottom, r.placement.bottom) << r.what;
    EXPECT_EQ(window_->textBox->FontHeight(), r.fontHeight) << r.what;
  }
  // A box made while the window is twice the picture's size starts there.
  Resize(1280, 960);
  Call("TextBoxSet", Args().Int(10).Int(10).Int(50).Int(20));
  EXPECT_EQ(window_->textBox->Placement().left, 20);
  EXPECT_EQ(window_->textBox->FontHeight(), 40);
  Rect shown;
  std::vector<uint32_t> pixels;
  EXPECT_TRUE(GetWindowOverlay(window_->Handle(), kOverlayTextBox, shown, pixels));
  EXPECT_EQ(shown.right - shown.left, 100);
  Call("TextBoxDelete");
  EXPECT_EQ(window_->textBox, nullptr);
  EXPECT_FALSE(GetWindowOverlay(window_->Handle(), kOverlayTextBox, shown, pixels));
}

TEST_F(TextBoxTest, KeysThatAreNotEditingKeysReachTheGameWindow) {
  Call("TextBoxSet", Args().Int(0).Int(0).Int(200).Int(20));
  WindowHandle h = window_->Handle();
  // A letter is typed through the input method and its key reaches the game: "Z" decides.
  window_->WindowProc(h, WM_KEYDOWN, 'Z', 0);
  window_->textBox->TypeText("z", false);
  window_->WindowProc(h, WM_KEYUP, 'Z', 0);
  EXPECT_EQ(window_->decideInput.count.load(), 1);
  // Space, Backspace and the arrows stay in the box.
  window_->textBox->TypeText(" ", false);
  window_->WindowProc(h, WM_KEYDOWN, VK_SPACE, 0);
  window_->WindowProc(h, WM_KEYUP, VK_SPACE, 0);
  EXPECT_EQ(window_->decideInput.count.load(), 1);
  window_->WindowProc(h, WM_KEYDOWN, VK_LEFT, 0);
  window_->WindowProc(h, WM_KEYDOWN, VK_BACK, 0);
  EXPECT_EQ(window_->textBox->Text(), " ");
  window_->textBox->TypeText(Cp932Literal("あ"), true);  // composing: not typed yet
  EXPECT_EQ(Call("TextBoxStringGet"), "' '");
  window_->textBox->TypeText(Cp932Literal("あ"), false);
  EXPECT_EQ(Cp932ToUtf8(window_->textBox->Text()), "あ ");
  // A click inside the box places the caret; outside it is the game's.
  window_->WindowProc(h, WM_LBUTTONDOWN, 0, MakeLParam(5, 5));
  EXPECT_EQ(window_->leftInput.count.load(), 0);
  window_->WindowProc(h, WM_LBUTTONDOWN, 0, MakeLParam(5, 300));
  EXPECT_EQ(window_->leftInput.count.load(), 1);
}

TEST_F(TextBoxTest, CommandsWithoutAndWithABox) {
  EXPECT_EQ(Call("TextBoxStringGet"), "''");
  EXPECT_EQ(Call("TextBoxStringSet", Args().Str("x")), "-");
  EXPECT_EQ(Call("TextBoxSet", Args().Int(1).Int(2).Int(3)), "-");
  EXPECT_EQ(window_->textBox, nullptr);
  Call("TextBoxSet", Args().Int(0).Int(0).Int(100).Int(20));
  EXPECT_EQ(Call("TextBoxStringGet"), "''");
  Call("TextBoxStringSet", Args().Str("name"));
  EXPECT_EQ(Call("TextBoxStringGet"), "'name'");
  Call("TextBoxStringSet", Args().Str(""));
  EXPECT_EQ(Call("TextBoxStringGet"), "''");
  Call("TextBoxStringSet", Args());
  // A second box replaces the first.
  Call("TextBoxStringSet", Args().Str("old"));
  Call("TextBoxSet", Args().Int(0).Int(0).Int(100).Int(20).Int(0xFFFFFF));
  EXPECT_EQ(Call("TextBoxStringGet"), "''");
  EXPECT_EQ(window_->textBox->TextColour(), 0xFFFFFFu);
}

}  // namespace
}  // namespace quox
