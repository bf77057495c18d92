// The box program: what the game hands it and what it takes back as an answer, and real
// boxes on an X server shown while other threads of the game allocate, each of which must
// appear, belong to its owner window and give the button pressed.
#include "platform/widgets/box_program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/text.h"
#include "support/temp_dir.h"
#include "support/xvfb_harness.h"

// Last: Xlib's macros would break the test framework's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None
#undef Bool
#undef True
#undef False

namespace quox {
namespace {

std::string WriteScript(const std::string& dir, const std::string& name, const std::string& body) {
  const std::string path = dir + "/" + name;
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  chmod(path.c_str(), 0755);
  return path;
}

TEST(BoxProgramTest, OnlyOneOfTheBoxsButtonsCountsAsAnAnswer) {
  test::ScopedTempDir dir;
  struct Case {
    const char* body;
    uint32_t type;
    int answer;  // -1: no answer
  } cases[] = {
      {"echo 6", MB_YESNO, IDYES},
      {"echo 7", MB_YESNO, IDNO},
      {"echo 1", MB_OK, IDOK},
      {"echo 2", MB_YESNOCANCEL | MB_ICONEXCLAMATION, IDCANCEL},
      {"echo 1", MB_YESNO, -1},  // a button the box does not have
      {"echo 66", MB_YESNO, -1},
      {"printf 6", MB_YESNO, -1},  // no line break: cut short
      {"echo 6; echo 6", MB_YESNO, -1},
      {"echo ' 6'", MB_YESNO, -1},
      {"exit 0", MB_OK, -1},
      {"kill -9 $$", MB_OK, -1},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string program = WriteScript(dir.path(), "box" + std::to_string(n++), c.body);
    std::string why;
    EXPECT_EQ(RunBoxProgram(program, {nullptr, "text", "title", c.type}, 0, &why), c.answer)
        << c.body;
    if (c.answer < 0) {
      EXPECT_NE(why.find("the box program gave"), std::string::npos) << why;
    }
  }
  std::string why;
  EXPECT_EQ(RunBoxProgram(dir.path() + "/absent", {nullptr, "t", "t", MB_OK}, 0, &why), -1);
  EXPECT_NE(why.find("could not be started"), std::string::npos) << why;
}

TEST(BoxProgramTest, TheProgramGetsTheRequestAndNoOtherDescriptorOfTheGame) {
  test::ScopedTempDir dir;
  // A descriptor the game left open for its children; the box program must not get it.
  const int fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(dup2(fd, 50), 50);
  close(fd);
  const std::string out = dir.path() + "/args";
  const std::string program = WriteScript(dir.path(), "box",
                                          "printf '%s\\n' \"$@\" > '" + out +
                                              "'\n"
                                              "if [ -e /proc/$$/fd/50 ]; then echo open >> '" +
                                              out + "'; else echo closed >> '" + out +
                                              "'; fi\n"
                                              "echo 1");
  const std::string title = Utf8ToCp932("確認");
  std::string text = Utf8ToCp932("セーブします。");
  // A text far over the program's limit, ending in double-byte characters across it.
  std::string longText = std::string(65535, 'a') + text;
  std::string why;
  ASSERT_EQ(RunBoxProgram(program, {nullptr, longText, title, MB_OK | MB_ICONSTOP}, 4194305, &why),
            IDOK)
      << why;
  close(50);
  std::ifstream in(out);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], std::to_string(getpid()));
  EXPECT_EQ(lines[1], std::to_string(MB_OK | MB_ICONSTOP));
  EXPECT_EQ(lines[2], "4194305");
  EXPECT_EQ(lines[3], title);                    // CP932 bytes as they are
  EXPECT_EQ(lines[4], std::string(65535, 'a'));  // cut before a character, not inside it
  EXPECT_EQ(lines[5], "closed");
}

// A top-level window named title, or 0.
Window FindWindowNamed(Display* d, const std::string& title) {
  Window root, parent, *children = nullptr, found = 0;
  unsigned int count = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XTextProperty p{};
    if (XGetWMName(d, children[i], &p) && p.value) {
      if (std::string(reinterpret_cast<char*>(p.value), p.nitems) == title) found = children[i];
      XFree(p.value);
    }
  }
  if (children) XFree(children);
  return found;
}

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

class BoxProgramXvfbTest : public test::XvfbHarness {};

// SDL draws its box in a forked copy of the calling process; forked from a game whose
// other threads hold locks (the allocator's among them), the copy could wait for ever and
// the box never came. The box program is started instead, so every box comes up here while
// eight threads allocate without pause.
TEST_F(BoxProgramXvfbTest, EveryBoxAppearsOverItsOwnerWhileOtherThreadsAllocate) {
  const std::string program = FindBoxProgram();
  ASSERT_FALSE(program.empty()) << "quox-box is not built beside the tests";
  setenv("DISPLAY", display_.c_str(), 1);
  XSetErrorHandler(IgnoreXError);
  Display* d = XOpenDisplay(display_.c_str());
  ASSERT_NE(d, nullptr);
  const Window owner = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 640, 480, 0, 0, 0);
  XMapWindow(d, owner);
  XSync(d, 0);

  std::atomic<bool> stop{false};
  std::vector<std::thread> churn;
  for (int t = 0; t < 8; ++t) {
    churn.emplace_back([&stop, t] {
      std::mt19937 rng(t);
      std::vector<std::vector<char>> held(64);
      while (!stop.load(std::memory_order_relaxed))
        held[rng() % held.size()] = std::vector<char>(1 + rng() % 70000);
    });
  }
  for (int i = 0; i < 12; ++i) {
    const std::string title = "box " + std::to_string(i);
    const bool yes = i % 2 == 0;
    auto answer = std::async(std::launch::async, [&] {
      std::string why;
      const int a =
          RunBoxProgram(program, {nullptr, "text", title, MB_OKCANCEL}, i % 3 ? owner : 0, &why);
      EXPECT_GE(a, 0) << why;
      return a;
    });
    Window box = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!(box = FindWindowNamed(d, title)) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!box) {
      ADD_FAILURE() << title << " did not appear";
      std::system(("pkill -P " + std::to_string(getpid()) + " quox-box").c_str());
      answer.wait();
      break;
    }
    Window transientFor = 0;
    if (i % 3) {
      EXPECT_TRUE(XGetTransientForHint(d, box, &transientFor) && transientFor == owner) << title;
    }
    // Repeated until the box takes it: the first key can come before its window is ready.
    while (answer.wait_for(std::chrono::milliseconds(300)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline + std::chrono::seconds(15))
      Tool({"key", "--window", std::to_string(box), yes ? "Return" : "Escape"});
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready) << title;
    EXPECT_EQ(answer.get(), yes ? IDOK : IDCANCEL) << title;
  }
  stop = true;
  for (std::thread& t : churn) t.join();
  XCloseDisplay(d);
}

}  // namespace
}  // namespace quox
