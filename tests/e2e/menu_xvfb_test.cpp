// The game window's pop-up menu in the real program on its own X server, driven with
// xdotool: a right click opens it, keys choose "文字速度" and "低速", and the text speed
// reaches the script; screenshots of the menu with the save submenu, with the speed
// ticked, and of the font menu ("FontPopMenu") go to $QUOX_SCREENSHOT_DIR (else
// "menu-screenshots"); a resizable window dragged to 900 x 500 keeps the game's aspect.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/system_data.h"
#include "support/archive_writer.h"
#include "support/image_writers.h"
#include "support/qxs_writer.h"
#include "support/xvfb_harness.h"

// Last: the X11 headers define macros (None, Bool) that would clash with our names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quox {
namespace {

namespace fs = std::filesystem;
using test::QxsBuilder;
using test::ReadText;
using test::WaitExit;
using test::WriteBytes;

fs::path ShotDirectory() {
  const char* env = std::getenv("QUOX_SCREENSHOT_DIR");
  fs::path dir = env && *env ? fs::path(env) : fs::current_path() / "menu-screenshots";
  fs::create_directories(dir);
  return dir;
}

class MenuXvfbTest : public test::XvfbHarness {
 protected:
  void SetUp() override {
    XvfbHarness::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    WaitForServer();
  }
  // The window's pixels as a PNG file.
  void Screenshot(const std::string& name) {
    int width = 0, height = 0;
    const std::vector<uint32_t> pixels = GrabWindow(&width, &height);
    ASSERT_FALSE(pixels.empty());
    test::PngFixture png;
    png.width = uint32_t(width);
    png.height = uint32_t(height);
    png.colourType = 2;
    bool varied = false;
    for (uint32_t p : pixels) {
      varied |= p != pixels[0];
      png.samples.insert(png.samples.end(), {uint16_t((p >> 16) & 0xFF), uint16_t((p >> 8) & 0xFF),
                                             uint16_t(p & 0xFF)});
    }
    EXPECT_TRUE(varied) << name;
    ASSERT_TRUE(WriteBytes((ShotDirectory() / name).string(), test::BuildPng(png)));
  }
  // The confirmation box: a viewable top-level window transient for the game window; 0
  // while there is none.
  unsigned long FindBox() {
    Display* d = XOpenDisplay(display_.c_str());
    if (!d) return 0;
    const Window game = Window(std::stoul(window_));
    Window rootReturn, parent, *children = nullptr, found = 0;
    unsigned int count = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &rootReturn, &parent, &children, &count)) {
      for (unsigned int i = 0; i < count && !found; ++i) {
        Window owner = 0;
        XWindowAttributes a;
        if (XGetTransientForHint(d, children[i], &owner) && owner == game &&
            XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable)
          found = children[i];
      }
      if (children) XFree(children);
    }
    XCloseDisplay(d);
    return found;
  }
  // Answers the box with Return; false when no box came within 10 seconds.
  bool AnswerBox() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (const unsigned long box = FindBox()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const std::string id = std::to_string(box);
        Tool({"windowfocus", "--sync", id});
        Tool({"key", "--window", id, "Return"});
        // Without a window manager the focus stays with the closed box: give it back.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Tool({"windowfocus", "--sync", window_});
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  std::unique_ptr<SystemData> Saved() {
    auto d = std::make_unique<SystemData>();
    d->SetDefaults(nullptr);
    d->LoadSystemFile();
    return d;
  }
  // The window's size as xdotool reports it ("Geometry: WxH").
  std::string Geometry() {
    const std::string out = Capture({xdotool_, "getwindowgeometry", window_});
    const size_t at = out.find("Geometry: ");
    if (at == std::string::npos) return {};
    std::istringstream in(out.substr(at + 10));
    std::string size;
    in >> size;
    return size;
  }
};

TEST_F(MenuXvfbTest, ARightClickOpensTheMenuAndKeysChooseTheTextSpeed) {
  QxsBuilder b;
  b.Command("SaveEnableMode", {b.IntConst(1)});
  b.Command("TextSpeedSet", {b.IntConst(20)});
  b.Command("AlreadyDataWrite", {});
  b.Command("KeyWait", {});
  b.Assign(b.GlobalFlag(1), "TextSpeedGet", {});
  b.Command("AlreadyDataWrite", {});
  b.Command("FontPopMenu", {b.IntConst(10), b.IntConst(10)});
  b.Command("ScriptExit", {b.IntConst(1)});
  WriteBytes((game_ / "start.qxs").string(), b.Build());
  LaunchProgram({QUOX_BINARY});
  WaitForScriptReady();

  Tool({"mousemove", "--window", window_, "40", "40"});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Tool({"click", "--window", window_, "3"});
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  // Load, save (enabled), with its submenu open.
  Keys({"Down", "Down", "Right"});
  Screenshot("menu-save-submenu.png");
  // Back, down to "文字速度", into it: "低速" is first.
  Keys({"Left", "Down", "Down", "Right"});
  Keys({"Return"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Open it again to see the tick on "低速".
  Tool({"click", "--window", window_, "3"});
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  Keys({"Down", "Down", "Down", "Down", "Right"});
  Screenshot("menu-text-speed-ticked.png");
  Keys({"Escape", "Escape"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  // A click ends the key wait; the script reads the speed, then opens the font menu.
  fs::remove(game_ / "Already.dat");
  Tool({"click", "--window", window_, "1"});
  WaitForScriptReady();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Screenshot("menu-fonts.png");
  Keys({"Escape"});
  ASSERT_EQ(WaitExit(program_, 20000), 0) << ReadText(log_);
  program_ = -1;
  EXPECT_EQ(Saved()->GlobalFlag[1], 60) << ReadText(log_);
}

TEST_F(MenuXvfbTest, AResizableWindowKeepsTheGamesAspect) {
  ASSERT_TRUE(WriteBytes((game_ / "default.ini").string(),
                         test::Bytes("WindowSize = 640, 480\nWindowSizeVariable = 1\n")));
  QxsBuilder b;
  b.Command("AlreadyDataWrite", {});
  b.Command("KeyWait", {});
  b.Command("ScriptExit", {b.IntConst(1)});
  WriteBytes((game_ / "start.qxs").string(), b.Build());
  LaunchProgram({QUOX_BINARY});
  WaitForScriptReady();
  ASSERT_EQ(Geometry(), "640x480");
  Tool({"windowsize", window_, "900", "500"});
  std::string size;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while ((size = Geometry()) != "900x675" && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(size, "900x675") << ReadText(log_);
  Tool({"click", "--window", window_, "1"});
  EXPECT_EQ(WaitExit(program_, 20000), 0) << ReadText(log_);
  program_ = -1;
}

// The menu saves slot 3 while a key wait runs (the box takes Return), the file appears and
// the reopened submenu shows it; later the menu loads slot 3 and the flag saved as 7 comes
// back where the game had set it to 9.
TEST_F(MenuXvfbTest, TheMenuSavesAndLoadsASlot) {
  const std::string script =
      "SaveEnableMode(1)\nLoadEnableMode(1)\nFlag[1] = 7\nAlreadyDataWrite()\nKeyWait()\n"
      "GlobalFlag[3] = GlobalFlag[3] + 1\nGlobalFlag[1] = Flag[1]\nFlag[1] = 9\n"
      "GlobalFlag[2] = Flag[1]\nif (GlobalFlag[3] > 1) { ScriptExit(1) }\n"
      "AlreadyDataWrite()\nKeyWait()\nScriptExit(1)\n";
  WriteBytes((game_ / "start.qxs").string(), std::vector<uint8_t>(script.begin(), script.end()));
  LaunchProgram({QUOX_BINARY});
  WaitForScriptReady();

  // Save: the second item, its submenu, down to slot 3; the box takes Return.
  Tool({"mousemove", "--window", window_, "40", "40"});
  Tool({"click", "--window", window_, "3"});
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  Keys({"Down", "Down", "Right", "Down", "Down", "Return"}, 150);
  ASSERT_TRUE(AnswerBox()) << ReadText(log_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(game_ / "savedata.003") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::exists(game_ / "savedata.003")) << ReadText(log_);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // The reopened save submenu shows the slot's date.
  Tool({"click", "--window", window_, "3"});
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  Keys({"Down", "Down", "Right"}, 150);
  Screenshot("menu-saved-slot-3.png");
  Keys({"Escape", "Escape"}, 150);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  // On past the key wait: the flag becomes 9 and the next key wait begins.
  fs::remove(game_ / "Already.dat");
  Tool({"click", "--window", window_, "1"});
  WaitForScriptReady();
  // Load slot 3: the first item, its submenu, down to slot 3; the box takes Return.
  Tool({"click", "--window", window_, "3"});
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  Keys({"Down", "Right", "Down", "Down", "Return"}, 150);
  ASSERT_TRUE(AnswerBox()) << ReadText(log_);
  // Back at the saved key wait: a click goes on with the flag of the save.
  int status = -1;
  ASSERT_TRUE(RepeatUntil({"click", "--window", window_, "1"}, [&] { return Exited(status); }))
      << ReadText(log_);
  EXPECT_EQ(status, 0);
  program_ = -1;
  const auto d = Saved();
  EXPECT_EQ(d->GlobalFlag[3], 2) << ReadText(log_);
  EXPECT_EQ(d->GlobalFlag[1], 7) << ReadText(log_);
  EXPECT_EQ(d->GlobalFlag[2], 9);
}

}  // namespace
}  // namespace quox
