// Screenshots of the widgets as the player sees them, drawn offscreen with the font the
// widgets have (a fixed-cell font until the font backend is installed): the pop-up menu
// with a submenu open, dialog 222, dialog 220 with its list open, and the text box with a
// selection over a picture. Written as PNG files to $QUOX_SCREENSHOT_DIR, else to
// "widget-screenshots" in the current directory of the test run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/screen_size_dialog.h"
#include "display/text/text_box.h"
#include "display/window/window_commands.h"
#include "platform/text.h"
#include "platform/widgets/popup_menu.h"
#include "platform/widgets/widget_dialog.h"
#include "platform/widgets/widget_draw.h"
#include "platform/window/display.h"
#include "platform/window/input.h"
#include "platform/window/ui.h"
#include "support/archive_writer.h"
#include "support/image_writers.h"

namespace quox {
namespace {

namespace fs = std::filesystem;

fs::path ShotDirectory() {
  const char* env = std::getenv("QUOX_SCREENSHOT_DIR");
  fs::path dir = env && *env ? fs::path(env) : fs::current_path() / "widget-screenshots";
  fs::create_directories(dir);
  return dir;
}

// Writes the picture (clear pixels over a grey ground) as an RGB PNG.
void WriteShot(const WidgetPicture& pic, const std::string& name) {
  test::PngFixture png;
  png.width = uint32_t(pic.width);
  png.height = uint32_t(pic.height);
  png.colourType = 2;
  for (uint32_t p : pic.pixels) {
    const uint32_t a = p >> 24;
    auto channel = [&](int shift) {
      return uint16_t((((p >> shift) & 0xFF) * a + 0x80 * (255 - a)) / 255);
    };
    png.samples.insert(png.samples.end(), {channel(16), channel(8), channel(0)});
  }
  const fs::path path = ShotDirectory() / name;
  ASSERT_TRUE(test::WriteBytes(path.string(), test::BuildPng(png)));
  EXPECT_GT(fs::file_size(path), 100u);
}

// Every picture shows more than one colour: something was drawn.
void ExpectDrawn(const WidgetPicture& pic) {
  ASSERT_FALSE(pic.pixels.empty());
  bool varied = false;
  for (uint32_t p : pic.pixels) varied |= p != pic.pixels[0];
  EXPECT_TRUE(varied);
}

TEST(WidgetScreenshots, MenuDialogsAndTextBox) {
  PopupMenu menu;
  menu.AppendItem(1, Cp932Literal("セーブ\tF2"));
  menu.AppendItem(2, Cp932Literal("ロード"), MF_GRAYED);
  menu.AppendSeparator();
  PopupMenu* speed = menu.AppendSubmenu(Cp932Literal("文字速度"), nullptr);
  speed->AppendItem(10, Cp932Literal("速い"));
  speed->AppendItem(11, Cp932Literal("普通"), MF_CHECKED);
  speed->AppendItem(12, Cp932Literal("遅い"));
  menu.AppendItem(3, Cp932Literal("フルスクリーン"), MF_CHECKED);
  menu.AppendItem(4, Cp932Literal("終了"));
  MenuTracker tracker(menu, {40, 30}, 0, Rect{0, 0, 400, 300}, nullptr);
  tracker.KeyDown(VK_DOWN);
  tracker.KeyDown(VK_DOWN);
  tracker.KeyDown(VK_DOWN);  // over the separator to the submenu
  tracker.KeyDown(VK_RIGHT);
  EXPECT_EQ(tracker.OpenLevels(), 2u);
  tracker.KeyDown(VK_DOWN);
  WidgetPicture pic;
  pic.Create(400, 300, 0);
  tracker.Draw(pic);
  ExpectDrawn(pic);
  WriteShot(pic, "menu.png");

  DialogState input(InputDialogTemplate(), [](DialogBox& d, uint32_t m, WPARAM, LPARAM) {
    if (m == WM_INITDIALOG) {
      d.LimitText(1019, 26);
      d.SetItemText(1022, Cp932Literal("文字を入力してください"));
      d.SetItemText(1019, Cp932Literal("名前"));
    }
    return true;
  });
  input.Init(0);
  input.TextInput(Cp932Literal("太郎"));
  input.Composition(Cp932Literal("です"));
  input.Draw(pic, true);
  ExpectDrawn(pic);
  WriteShot(pic, "dialog-222.png");

  SetDisplayModeEnumerator([](int i, DisplayMode& m) {
    static const DisplayMode modes[] = {{640, 480, 32}, {800, 600, 32}, {1024, 768, 32}};
    if (i < 0 || i >= 3) return false;
    m = modes[i];
    return true;
  });
  ScreenSizeChoice choice{2, 800, 600};
  DialogState size(ScreenSizeDialogTemplate(), ScreenSizeDialogProc(choice));
  size.Init(0);
  size.KeyDown(VK_TAB, false, false, false);
  size.KeyDown(VK_DOWN, false, false, true);  // Alt+Down opens the list
  size.Draw(pic, true);
  ExpectDrawn(pic);
  WriteShot(pic, "dialog-220.png");
  SetDisplayModeEnumerator(nullptr);

  // The text box over a picture: its ground shows through, the selection does not.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  ASSERT_TRUE(InitUi());
  struct UiGuard {
    ~UiGuard() { ShutdownUi(); }
  } guard;
  classEditWindow box;
  ASSERT_TRUE(box.Setup(nullptr, 20, 20, 240, 24, 0x00FFFFFF, 1.0f));
  box.SetText(Cp932Literal("なまえ name"));
  box.PreviewParentMessage(WM_KEYDOWN, VK_HOME, 0);
  WidgetPicture boxPic;
  box.Draw(boxPic);
  pic.Create(280, 64, 0xFF305080);
  for (int32_t y = 0; y < boxPic.height; ++y)
    for (int32_t x = 0; x < boxPic.width; ++x) {
      const uint32_t p = boxPic.At(x, y);
      if (p >> 24) pic.pixels[size_t(y + 20) * pic.width + size_t(x + 20)] = p;
    }
  ExpectDrawn(pic);
  WriteShot(pic, "text-box.png");
}

}  // namespace
}  // namespace quox
