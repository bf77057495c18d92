// Dialog 220 driven through the widget dialog without a display: the listed modes, the
// radio buttons, OK and Cancel on the copy of the three settings, and the switch.
#include "app/screen_size_dialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/text.h"
#include "platform/widgets/widget_dialog.h"
#include "platform/window/display.h"
#include "platform/window/input.h"

namespace quox {
namespace {

class ScreenSizeDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDisplayModeEnumerator([](int i, DisplayMode& m) {
      static const DisplayMode modes[] = {{640, 480, 8},   {640, 480, 16}, {640, 480, 32},
                                          {800, 600, 32},  {800, 600, 16}, {1024, 768, 24},
                                          {1280, 720, 15}, {1280, 720, 32}};
      if (i < 0 || i >= int(std::size(modes))) return false;
      m = modes[i];
      return true;
    });
    data_.SetDefaults(nullptr);
  }
  void TearDown() override {
    SetDialogRunner(nullptr);
    SetDisplayModeEnumerator(nullptr);
  }
  // Runs the dialog with the real widget model; play acts on it before it must have ended.
  bool Run(std::function<void(DialogState&)> play) {
    SetDialogRunner([&](WindowHandle owner, const DialogTemplate& t, DialogProc proc, LPARAM p) {
      EXPECT_EQ(owner, nullptr);
      DialogState d(t, std::move(proc));
      d.Init(p);
      play(d);
      EXPECT_TRUE(d.Ended());
      return d.Result();
    });
    return RunScreenSizeDialog(data_);
  }
  SystemData data_;
};

TEST_F(ScreenSizeDialogTest, ListsEachSizeOnceAndChoosesFromIt) {
  data_.FullScreenSizeMode = 0;
  data_.ChosenFullScreenWidth = 800;
  data_.ChosenFullScreenHeight = 600;
  EXPECT_TRUE(Run([&](DialogState& d) {
    EXPECT_EQ(Cp932ToUtf8(ScreenSizeDialogTemplate().title), "動作画面サイズの設定");
    EXPECT_TRUE(d.IsButtonChecked(kSizeModeAutoId));
    // 8 and 15 bits are left out; a size repeated right after itself is listed once.
    EXPECT_EQ(d.GetListSelection(kSizeModeListId), 1);
    // "選択" by the arrow keys, then the list: the next entry.
    d.KeyDown(VK_DOWN, false, false, false);
    d.KeyDown(VK_DOWN, false, false, false);
    EXPECT_TRUE(d.IsButtonChecked(kSizeModeChosenId));
    d.KeyDown(VK_TAB, false, false, false);
    EXPECT_EQ(d.FocusedId(), kSizeModeListId);
    d.KeyDown(VK_DOWN, false, false, false);
    d.KeyDown(VK_RETURN, false, false, false);
  }));
  EXPECT_EQ(data_.FullScreenSizeMode, 2);
  EXPECT_EQ(data_.ChosenFullScreenWidth, 1024);
  EXPECT_EQ(data_.ChosenFullScreenHeight, 768);
}

TEST_F(ScreenSizeDialogTest, OkWithoutAnEntryKeepsTheSizeAndCancelChangesNothing) {
  data_.FullScreenSizeMode = 1;
  data_.ChosenFullScreenWidth = 333;  // no listed mode
  data_.ChosenFullScreenHeight = 222;
  EXPECT_TRUE(Run([&](DialogState& d) {
    EXPECT_TRUE(d.IsButtonChecked(kSizeModeKeepId));
    EXPECT_EQ(d.GetListSelection(kSizeModeListId), -1);
    d.KeyDown(VK_DOWN, false, false, false);  // to "選択"
    d.KeyDown(VK_RETURN, false, false, false);
  }));
  EXPECT_EQ(data_.FullScreenSizeMode, 2);
  EXPECT_EQ(data_.ChosenFullScreenWidth, 333);
  EXPECT_EQ(data_.ChosenFullScreenHeight, 222);

  EXPECT_FALSE(Run([&](DialogState& d) {
    d.KeyDown(VK_UP, false, false, false);
    d.KeyDown(VK_ESCAPE, false, false, false);
  }));
  EXPECT_EQ(data_.FullScreenSizeMode, 2);
  EXPECT_FALSE(Run([&](DialogState& d) { d.Close(); }));
}

TEST(WindowConfigSwitch, AnyArgumentWithoutCase) {
  const char* a[] = {"quox", "-x", "-WindowConfig"};
  const char* b[] = {"quox", "-windowconfig2", "windowconfig"};
  const char* c[] = {"quox", "-WINDOWCONFIG"};
  EXPECT_TRUE(HasWindowConfigSwitch(3, const_cast<char**>(a)));
  EXPECT_FALSE(HasWindowConfigSwitch(3, const_cast<char**>(b)));
  EXPECT_TRUE(HasWindowConfigSwitch(2, const_cast<char**>(c)));
  EXPECT_FALSE(HasWindowConfigSwitch(1, const_cast<char**>(c)));
}

}  // namespace
}  // namespace quox
