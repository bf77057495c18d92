// The X server going away under the running program, with a message box open: the
// program ends at once with status 1 and a line on stderr, with no sanitizer report and no
// crash from exit handlers racing its threads, and the box program it started ends too.
// Skipped without Xvfb or xdotool.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "support/archive_writer.h"
#include "support/qxs_writer.h"
#include "support/xvfb_harness.h"

// Last: the X11 headers define macros (None, Bool) that would clash with our names.
#include <X11/Xlib.h>

namespace quox {
namespace {

// True while a box program started by the game is still running (its first argument is
// the game's process id).
bool BoxProgramOf(pid_t game) {
  const std::string mark = std::string("quox-box") + '\0' + std::to_string(game) + '\0';
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    std::ifstream in(e.path() / "cmdline", std::ios::binary);
    std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (cmdline.find(mark) != std::string::npos) return true;
  }
  return false;
}

using test::QxsBuilder;
using test::ReadText;
using test::WaitExit;
using test::WriteBytes;

class DisplayLostXvfbTest : public test::XvfbHarness {
 protected:
  void SetUp() override {
    XvfbHarness::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    WaitForServer();
  }
  // True once a viewable top-level window other than the game's is up (the box).
  bool BoxOpen() {
    Display* d = XOpenDisplay(display_.c_str());
    if (!d) return false;
    const Window game = Window(std::stoul(window_));
    Window rootReturn, parent, *children = nullptr;
    unsigned int count = 0;
    bool found = false;
    if (XQueryTree(d, DefaultRootWindow(d), &rootReturn, &parent, &children, &count)) {
      for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes a;
        found = children[i] != game && XGetWindowAttributes(d, children[i], &a) &&
                a.map_state == IsViewable && a.override_redirect == False;
      }
      if (children) XFree(children);
    }
    XCloseDisplay(d);
    return found;
  }
};

TEST_F(DisplayLostXvfbTest, EndsAtOnceWithALineWhileABoxIsOpen) {
  // A picture that is not there opens the file error box, which waits for an answer.
  QxsBuilder b;
  b.Command("GraphicLoad", {b.IntConst(0), b.StrConst("missing.bmp")});
  b.Command("ScriptExit", {b.IntConst(0)});
  WriteBytes((game_ / "start.qxs").string(), b.Build());
  LaunchProgram({QUOX_BINARY});
  // Generous: on a loaded machine a sanitized program takes its time to show the box.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!BoxOpen() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(BoxOpen()) << ReadText(log_);
  ASSERT_TRUE(BoxProgramOf(program_));

  StopServer();
  const pid_t game = program_;
  const int status = WaitExit(program_, 10000);
  program_ = -1;
  const std::string log = ReadText(log_);
  EXPECT_EQ(status, 1) << log;
  EXPECT_NE(log.find("quox: the display connection was lost\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
  EXPECT_EQ(log.find("runtime error"), std::string::npos) << log;
  // The box program goes with the game.
  const auto deadline2 = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (BoxProgramOf(game) && std::chrono::steady_clock::now() < deadline2)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(BoxProgramOf(game));
}

}  // namespace
}  // namespace quox
