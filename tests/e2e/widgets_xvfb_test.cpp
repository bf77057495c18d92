// The widgets in the real program on its own X server (Xvfb), typed into with xdotool:
// "-windowconfig" opens the full-screen size dialog and a choice with OK lands in
// System.cn; "InputDialog" returns what was typed; a letter typed into a "TextBoxSet" box
// reads back through "TextBoxStringGet"; "WindowAutoRegionMode" shapes the window to the
// picture's non-key pixels. The scripts keep their results in GlobalString
// and GlobalFlag, which System.cn holds at the end. Skipped without Xvfb or xdotool.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/system_data.h"
#include "platform/widgets/widget_draw.h"
#include "support/archive_writer.h"
#include "support/image_writers.h"
#include "support/qxs_writer.h"
#include "support/xvfb_harness.h"

// Last: the X11 headers define macros (None, Bool) that would clash with our names.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace quox {
namespace {

namespace fs = std::filesystem;
using test::QxsBuilder;
using test::ReadText;
using test::WaitExit;
using test::WriteBytes;

class WidgetsXvfbTest : public test::XvfbHarness {
 protected:
  // Starts the program (with the arguments) and waits for its first visible window.
  void StartProgram(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {QUOX_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    LaunchProgram(argv);
    // Let the first frames and the widget's first drawing settle.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }

  // Presses Return until the program ends (a press before the script's wait began is
  // taken by the wait's start); its exit status, or -1.
  int ReturnUntilExit() {
    int status = -1;
    if (!RepeatUntil({"key", "--window", window_, "Return"}, [&] { return Exited(status); }))
      return -1;
    return status;
  }
  int WaitForExit() {
    const int status = WaitExit(program_, 20000);
    program_ = -1;
    return status;
  }
  // System.cn as the program left it (the test's current directory is the game's).
  std::unique_ptr<SystemData> Saved() {
    auto d = std::make_unique<SystemData>();
    d->SetDefaults(nullptr);
    d->LoadSystemFile();
    return d;
  }
};

TEST_F(WidgetsXvfbTest, WindowConfigWritesTheChoiceAndEnds) {
  StartProgram({"-WindowConfig"});
  ASSERT_TRUE(WaitForColour(kWidgetFrame & 0xFFFFFF)) << ReadText(log_);
  // "選択" is two radio buttons down; Tab to the list; the first listed mode; OK.
  Keys({"Down", "Down", "Tab", "Home", "Return"});
  ASSERT_EQ(WaitForExit(), 0) << ReadText(log_);
  const auto d = Saved();
  EXPECT_EQ(d->FullScreenSizeMode, 2) << ReadText(log_);
  EXPECT_GT(d->ChosenFullScreenWidth, 0);
  EXPECT_GT(d->ChosenFullScreenHeight, 0);
  // It ended before any game window: the game did not run.
  EXPECT_FALSE(fs::exists(game_ / "Already.dat"));
}

TEST_F(WidgetsXvfbTest, InputDialogReturnsTheTypedText) {
  QxsBuilder b;
  b.Command("AlreadyDataWrite", {});
  b.Assign(b.GlobalFlag(1), "InputDialog", {b.StrConst("")});
  b.Assign(b.GlobalStringVar(1), "InputDialogGetText", {});
  b.Command("ScriptExit", {b.IntConst(1)});
  WriteBytes(game_ / "start.qxs", b.Build());
  StartProgram({});
  WaitForScriptReady();
  // Typed keys reach the dialog once it is open: wait until its frame is drawn.
  ASSERT_TRUE(WaitForColour(kWidgetFrame & 0xFFFFFF)) << ReadText(log_);
  Tool({"type", "--window", window_, "--delay", "80", "quox"});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(ReturnUntilExit(), 0) << ReadText(log_);
  const auto d = Saved();
  EXPECT_EQ(d->GlobalFlag[1], 1) << ReadText(log_);
  EXPECT_EQ(d->GlobalString[1], "quox") << ReadText(log_);
}

TEST_F(WidgetsXvfbTest, ALetterTypedIntoTheTextBoxReadsBack) {
  QxsBuilder b;
  b.Command("TextBoxSet", {b.IntConst(10), b.IntConst(10), b.IntConst(300), b.IntConst(30)});
  b.Command("AlreadyDataWrite", {});
  b.Command("KeyWait", {});
  b.Assign(b.GlobalStringVar(2), "TextBoxStringGet", {});
  b.Command("ScriptExit", {b.IntConst(1)});
  WriteBytes(game_ / "start.qxs", b.Build());
  StartProgram({});
  WaitForScriptReady();
  Tool({"type", "--window", window_, "--delay", "80", "k"});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(ReturnUntilExit(), 0) << ReadText(log_);
  EXPECT_EQ(Saved()->GlobalString[2], "k") << ReadText(log_);
}

// The bounding shape of an X window as rectangles (x, y, width, height).
std::vector<std::array<int, 4>> WindowShape(const std::string& display, unsigned long window) {
  std::vector<std::array<int, 4>> out;
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return out;
  int count = 0, ordering = 0;
  XRectangle* r = XShapeGetRectangles(d, window, ShapeBounding, &count, &ordering);
  for (int i = 0; r && i < count; ++i) out.push_back({r[i].x, r[i].y, r[i].width, r[i].height});
  if (r) XFree(r);
  XCloseDisplay(d);
  return out;
}

TEST_F(WidgetsXvfbTest, AutoRegionModeShapesTheWindowToThePicture) {
  // A 640 x 480 picture: magenta (the key, bottom-left) around a red 100 x 50 block.
  std::vector<uint32_t> rows;
  for (int y = 479; y >= 0; --y)
    for (int x = 0; x < 640; ++x)
      rows.push_back(x >= 10 && x < 110 && y >= 20 && y < 70 ? 0xFF0000 : 0xFF00FF);
  test::BmpFixture bmp;
  bmp.width = 640;
  bmp.height = 480;
  bmp.data = test::PackBmpRows(rows, 640, 480, 24);
  WriteBytes(game_ / "shape.bmp", test::BuildBmp(bmp));
  QxsBuilder b;
  b.Command("WindowAutoRegionMode", {b.IntConst(1)});
  b.Command("GraphicLoad", {b.IntConst(0), b.StrConst("shape.bmp")});
  b.Command("KeyWait", {});
  b.Command("ScriptExit", {b.IntConst(1)});
  WriteBytes(game_ / "start.qxs", b.Build());
  StartProgram({});
  const unsigned long id = std::stoul(window_);
  std::vector<std::array<int, 4>> shape;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    shape = WindowShape(display_, id);
    if (shape.size() == 1 && shape[0][2] == 100) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(shape.size(), 1u) << ReadText(log_);
  EXPECT_EQ(shape[0], (std::array<int, 4>{10, 20, 100, 50}));
  EXPECT_EQ(ReturnUntilExit(), 0) << ReadText(log_);
}

}  // namespace
}  // namespace quox
