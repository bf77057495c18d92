// The widgets in the real program on its own X server (Xvfb), typed into with xdotool:
// "-windowconfig" opens the full-screen size dialog and a choice with OK lands in
// System.cn; "InputDialog" returns what was typed; a letter typed into a "TextBoxSet" box
// reads back through "TextBoxStringGet"; "WindowAutoRegionMode" shapes the window to the
// picture's non-key pixels. The scripts keep their results in GlobalString
// and GlobalFlag, which System.cn holds at the end. Skipped without Xvfb or xdotool.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/system_data.h"
#include "support/image_writers.h"
#include "support/qxs_writer.h"
#include "support/temp_dir.h"

// Last: the X11 headers define macros (None, Bool) that would clash with our names.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

extern char** environ;

namespace quox {
namespace {

namespace fs = std::filesystem;
using test::QxsBuilder;

std::string FindTool(const char* name) {
  for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
    std::string p = std::string(dir) + name;
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return {};
}

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Spawns argv with the environment plus extra; stdout and stderr to the file.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra,
            const std::string& output, int passFd = -1) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    bool replaced = false;
    for (const std::string& x : extra)
      replaced |= v.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
    if (!replaced) env.push_back(v);
  }
  for (const std::string& x : extra) env.push_back(x);
  std::vector<char*> envp, args;
  for (auto& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::vector<std::string> argCopy = argv;
  for (auto& a : argCopy) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.empty() ? "/dev/null" : output.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (passFd >= 0) posix_spawn_file_actions_adddup2(&actions, passFd, 3);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

int WaitExit(pid_t pid, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

class WidgetsXvfbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xvfb_ = FindTool("Xvfb");
    xdotool_ = FindTool("xdotool");
    if (xvfb_.empty() || xdotool_.empty())
      GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/install-deps.sh installs them)";
    game_ = fs::path(temp_.path());
    runtime_ = game_.string() + ".run";
    fs::create_directory(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all);
    log_ = game_.string() + ".log";
    test::BmpFixture bmp;
    bmp.width = 2;
    bmp.height = 2;
    bmp.data = test::PackBmpRows({0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}, 2, 2, 24);
    WriteBytes(game_ / "system.qxg", test::BuildBmp(bmp));
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    server_ = Spawn({xvfb_, "-displayfd", "3", "-screen", "0", "800x600x24", "-nolisten", "tcp"},
                    {}, "", fds[1]);
    close(fds[1]);
    ASSERT_GT(server_, 0);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      if (poll(&p, 1, 100) <= 0) continue;
      char c[16];
      const ssize_t n = read(fds[0], c, sizeof c);
      if (n <= 0) break;
      number.append(c, size_t(n));
    }
    close(fds[0]);
    ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb did not start";
    display_ = ":" + number.substr(0, number.find('\n'));
    // The server takes connections a moment after it names its display.
    WaitForServer();
  }

  void WaitForServer() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      if (Display* d = XOpenDisplay(display_.c_str())) {
        XCloseDisplay(d);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  void TearDown() override {
    if (program_ > 0) WaitExit(program_, 0);
    if (server_ > 0) {
      kill(server_, SIGTERM);
      if (WaitExit(server_, 5000) < 0) kill(server_, SIGKILL);
    }
    std::error_code ec;
    fs::remove_all(runtime_, ec);
    fs::remove(log_, ec);
  }

  // Starts the program (with the arguments) and waits for its first visible window.
  void StartProgram(const std::vector<std::string>& arguments) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string asanOptions = std::string("ASAN_OPTIONS=") + (asan ? asan : "");
    asanOptions += (asan && *asan ? ":" : "") + std::string("detect_leaks=0");
    std::vector<std::string> argv = {QUOX_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    program_ = Spawn(argv,
                     {"DISPLAY=" + display_, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                      "XDG_RUNTIME_DIR=" + runtime_.string(), asanOptions},
                     log_);
    ASSERT_GT(program_, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string id =
          Capture({xdotool_, "search", "--onlyvisible", "--pid", std::to_string(program_)});
      if (!id.empty()) {
        window_ = id.substr(0, id.find('\n'));
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(window_.empty()) << ReadText(log_);
    Tool({"windowfocus", "--sync", window_});
    // Let the first frames and the widget's first drawing settle.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }

  int Tool(std::vector<std::string> args) {
    args.insert(args.begin(), xdotool_);
    const pid_t pid = Spawn(args, {"DISPLAY=" + display_}, "");
    return pid > 0 ? WaitExit(pid, 10000) : -1;
  }
  std::string Capture(std::vector<std::string> args) {
    const std::string out = game_.string() + ".out";
    std::error_code ec;
    fs::remove(out, ec);
    const pid_t pid = Spawn(args, {"DISPLAY=" + display_}, out);
    if (pid <= 0 || WaitExit(pid, 10000) != 0) return {};
    std::string text = ReadText(out);
    fs::remove(out, ec);
    return text;
  }
  // Keys one at a time, with a pause so that each is its own event.
  void Keys(std::initializer_list<const char*> keys) {
    for (const char* k : keys) {
      Tool({"key", "--window", window_, k});
      std::this_thread::sleep_for(std::chrono::milliseconds(120));
    }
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

  test::ScopedTempDir temp_;
  fs::path game_, runtime_;
  std::string log_, xvfb_, xdotool_, display_, window_;
  pid_t server_ = -1, program_ = -1;
};

TEST_F(WidgetsXvfbTest, WindowConfigWritesTheChoiceAndEnds) {
  StartProgram({"-WindowConfig"});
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
  b.Assign(b.GlobalFlag(1), "InputDialog", {b.StrConst("")});
  b.Assign(b.GlobalStringVar(1), "InputDialogGetText", {});
  b.Command("ScriptExit", {b.IntConst(1)});
  WriteBytes(game_ / "start.qxs", b.Build());
  StartProgram({});
  Tool({"type", "--window", window_, "--delay", "80", "quox"});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Keys({"Return"});
  ASSERT_EQ(WaitForExit(), 0) << ReadText(log_);
  const auto d = Saved();
  EXPECT_EQ(d->GlobalFlag[1], 1) << ReadText(log_);
  EXPECT_EQ(d->GlobalString[1], "quox") << ReadText(log_);
}

TEST_F(WidgetsXvfbTest, ALetterTypedIntoTheTextBoxReadsBack) {
  QxsBuilder b;
  b.Command("TextBoxSet", {b.IntConst(10), b.IntConst(10), b.IntConst(300), b.IntConst(30)});
  b.Command("KeyWait", {});
  b.Assign(b.GlobalStringVar(2), "TextBoxStringGet", {});
  b.Command("ScriptExit", {b.IntConst(1)});
  WriteBytes(game_ / "start.qxs", b.Build());
  StartProgram({});
  Tool({"type", "--window", window_, "--delay", "80", "k"});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Keys({"Return"});
  ASSERT_EQ(WaitForExit(), 0) << ReadText(log_);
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
  Tool({"key", "--window", window_, "Return"});
  EXPECT_EQ(WaitForExit(), 0) << ReadText(log_);
}

}  // namespace
}  // namespace quox
