// The Xvfb fixture: spawning with a chosen environment, waiting with a time-out, the server
// and the program on its display, and xdotool.
#include "support/xvfb_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/archive_writer.h"
#include "support/image_writers.h"

// Last: the X11 headers define macros (None, Bool) that would clash with our names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace quox::test {

namespace fs = std::filesystem;

// Looks in three fixed folders in this order and ignores PATH; the first executable match wins.
std::string FindTool(const char* name) {
  for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
    std::string p = std::string(dir) + name;
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return {};
}

// A file that cannot be opened reads as an empty string.
std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra,
            const std::string& output, const std::vector<std::pair<int, int>>& keepFds) {
  std::vector<std::string> env;
  // Names are compared up to and including the '=': "DISPLAY=:5" replaces "DISPLAY=:0" but leaves
  // "DISPLAY_X=1" alone. Each extra needs its '=', since without one the compared length is 0 and
  // all inherited variables would count as replaced.
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    bool replaced = false;
    for (const std::string& x : extra)
      replaced |= v.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
    if (!replaced) env.push_back(v);
  }
  for (const std::string& x : extra) env.push_back(x);
  // envp and args point into the strings of env and argCopy, so neither vector may change from
  // here until posix_spawn returns.
  std::vector<char*> envp, args;
  for (auto& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::vector<std::string> argCopy = argv;
  for (auto& a : argCopy) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const char* out = output.empty() ? "/dev/null" : output.c_str();
  // The child carries these out in order: stdout is opened first, stderr then becomes a copy of
  // it, and the kept descriptors come last. A kept descriptor's source of 1 or 2 would therefore
  // mean the output file. The file is appended to, not truncated.
  posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  for (auto [from, to] : keepFds) posix_spawn_file_actions_adddup2(&actions, from, to);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so argv[0] has to be a path, such as FindTool gives.
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Polls every 10 ms. A process ended by a signal reports 128 plus its number, as a shell does:
// SIGTERM (15) gives 143.
int WaitExit(pid_t pid, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (std::chrono::steady_clock::now() > deadline) {
      // SIGKILL cannot be caught, so the blocking wait that follows comes back, and it reaps the
      // child so that no zombie stays.
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void XvfbHarness::SetUp() {
  xvfb_ = FindTool("Xvfb");
  xdotool_ = FindTool("xdotool");
  if (xvfb_.empty() || xdotool_.empty())
    GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/install-deps.sh installs them)";
  game_ = fs::path(temp_.path());
  // The runtime folder and the log lie beside the game folder, not in it, so the removal of temp_
  // does not take them along and TearDown has to.
  runtime_ = game_.string() + ".run";
  fs::create_directory(runtime_);
  // An XDG runtime directory has to be accessible to its owner alone.
  fs::permissions(runtime_, fs::perms::owner_all);
  log_ = game_.string() + ".log";
  BmpFixture bmp;
  bmp.width = 2;
  bmp.height = 2;
  bmp.data = PackBmpRows({0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}, 2, 2, 24);
  WriteBytes((game_ / "system.qxg").string(), BuildBmp(bmp));
  StartServer();
  // A failed ASSERT in StartServer returns only from StartServer, so SetUp must check for it
  // before it goes on.
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WaitForServer()) << "Xvfb took no connections on " << display_;
}

void XvfbHarness::TearDown() {
  // googletest calls TearDown even after a skip; program_ and server_ are then still -1 and
  // nothing is signalled. The time-out of 0 kills a program that is still running almost at once.
  if (program_ > 0) WaitExit(program_, 0);
  StopServer();
  std::error_code ec;
  fs::remove_all(runtime_, ec);
  fs::remove(log_, ec);
}

void XvfbHarness::StartServer() {
  int fds[2];
  // Both ends close on exec, so the server keeps only the copy that Spawn makes as descriptor 3,
  // the one named after -displayfd.
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  // -noreset: without it the server resets whenever its last client leaves (the check for
  // its first connection, each xdotool run), and a program connecting then is refused.
  server_ =
      Spawn({xvfb_, "-displayfd", "3", "-screen", "0", screen_, "-nolisten", "tcp", "-noreset"}, {},
            "", {{fds[1], 3}});
  // With the parent's copy of the write end closed, a server that dies early shows as end of file,
  // and the loop below stops without waiting the full 20 seconds.
  close(fds[1]);
  ASSERT_GT(server_, 0);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The number can arrive in pieces, and only the newline shows that it is complete: "9" and then
  // "9\n" give ":99".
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
}

bool XvfbHarness::WaitForServer() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    if (Display* d = XOpenDisplay(display_.c_str())) {
      XCloseDisplay(d);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void XvfbHarness::StopServer() {
  if (server_ <= 0) return;
  kill(server_, SIGTERM);
  // WaitExit kills the server when it does not end in time.
  WaitExit(server_, 5000);
  // Makes a second call do nothing, so that a pid that has been reaped is not signalled again.
  server_ = -1;
}

void XvfbHarness::LaunchProgram(const std::vector<std::string>& argv,
                                const std::vector<std::string>& env) {
  // The X11 libraries that SDL loads and unloads leave allocations that the leak checker
  // cannot name; the headless end-to-end tests check the program's own memory.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Options already set are kept and the new one is joined on with a colon: "a=1" becomes
  // "a=1:detect_leaks=0".
  std::string asanOptions = std::string("ASAN_OPTIONS=") + (asan ? asan : "");
  asanOptions += (asan && *asan ? ":" : "") + std::string("detect_leaks=0");
  std::vector<std::string> extra = {"DISPLAY=" + display_, "SDL_VIDEODRIVER=x11",
                                    "SDL_AUDIODRIVER=dummy", "XDG_RUNTIME_DIR=" + runtime_.string(),
                                    asanOptions};
  for (const std::string& e : env) {
    // A default of the same name is taken out first; Spawn drops only inherited variables, so both
    // entries would otherwise reach the program.
    const std::string name = e.substr(0, e.find('=') + 1);
    std::erase_if(extra,
                  [&](const std::string& x) { return x.compare(0, name.size(), name) == 0; });
    extra.push_back(e);
  }
  program_ = Spawn(argv, extra, log_);
  ASSERT_GT(program_, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    // Capture gives an empty string while xdotool finds no window, and the loop then tries again.
    // When several windows match, the first line is used.
    const std::string id =
        Capture({xdotool_, "search", "--onlyvisible", "--pid", std::to_string(program_)});
    if (!id.empty()) {
      window_ = id.substr(0, id.find('\n'));
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // A failure prints the program's own log, which holds its stdout and stderr.
  ASSERT_FALSE(window_.empty()) << ReadText(log_);
  Tool({"windowfocus", "--sync", window_});
}

std::vector<uint32_t> XvfbHarness::GrabWindow(int* width, int* height) {
  std::vector<uint32_t> pixels;
  // Zeroed first, so a failed grab reports 0 x 0 along with the empty vector.
  if (width) *width = 0;
  if (height) *height = 0;
  Display* d = XOpenDisplay(display_.c_str());
  if (!d) return pixels;
  const Window w = Window(std::strtoul(window_.c_str(), nullptr, 10));
  XWindowAttributes a;
  if (XGetWindowAttributes(d, w, &a) && a.width > 0 && a.height > 0) {
    if (width) *width = a.width;
    if (height) *height = a.height;
    if (XImage* image =
            XGetImage(d, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap)) {
      // Row by row, so pixel (x, y) is at y * width + x. The values are as XGetPixel gives them;
      // unlike in WindowShowsColour, bits above the colour are not masked off.
      for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) pixels.push_back(uint32_t(XGetPixel(image, x, y)));
      XDestroyImage(image);
    }
  }
  XCloseDisplay(d);
  return pixels;
}

void XvfbHarness::Keys(std::initializer_list<const char*> keys, int pauseMs) {
  for (const char* k : keys) {
    Tool({"key", "--window", window_, k});
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
  }
}

void XvfbHarness::WaitForScriptReady() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(game_ / "Already.dat") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(fs::exists(game_ / "Already.dat")) << ReadText(log_);
  // The file shows only that the script got as far as writing it; the pause gives it time to open
  // the widget that takes the keys.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
}

// Gives -1 both when xdotool cannot be spawned and when it runs for more than 10 seconds.
int XvfbHarness::Tool(std::vector<std::string> args) {
  args.insert(args.begin(), xdotool_);
  const pid_t pid = Spawn(args, {"DISPLAY=" + display_}, "");
  return pid > 0 ? WaitExit(pid, 10000) : -1;
}

// The text includes stderr, since Spawn sends both streams to the same file.
std::string XvfbHarness::Capture(std::vector<std::string> args) {
  const std::string out = game_.string() + ".out";
  std::error_code ec;
  // Spawn appends, so output left by an earlier call would come back in front of the new text.
  fs::remove(out, ec);
  const pid_t pid = Spawn(args, {"DISPLAY=" + display_}, out);
  if (pid <= 0 || WaitExit(pid, 10000) != 0) return {};
  std::string text = ReadText(out);
  fs::remove(out, ec);
  return text;
}

bool XvfbHarness::RepeatUntil(const std::vector<std::string>& input,
                              const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The condition is tested before the first input, so nothing is sent when it already holds.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    Tool(input);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  return true;
}

// A successful waitpid reaps the program and clears program_, so true comes only once per launch,
// later calls give false, and TearDown has nothing left to kill. status is written only with true.
bool XvfbHarness::Exited(int& status) {
  int s = 0;
  if (program_ <= 0 || waitpid(program_, &s, WNOHANG) != program_) return false;
  status = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
  program_ = -1;
  return true;
}

namespace {

// A window that goes away while it is read gives an X error; the caller just tries again.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

bool WindowShowsColour(const std::string& display, unsigned long window, uint32_t rgb) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  // Xlib's default handler ends the whole process on an error, so it is replaced while the window
  // may vanish.
  auto previous = XSetErrorHandler(IgnoreXError);
  bool any = false;
  XWindowAttributes a;
  // XGetImage fails on a window that is not viewable, hence the check of the map state.
  if (XGetWindowAttributes(d, window, &a) && a.map_state == IsViewable) {
    if (XImage* image =
            XGetImage(d, window, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap)) {
      // Stops at the first match. The mask drops bits above the colour, so a pixel of 0xFFFF0000
      // matches 0xFF0000.
      for (int y = 0; !any && y < image->height; ++y)
        for (int x = 0; !any && x < image->width; ++x)
          any = (XGetPixel(image, x, y) & 0xFFFFFF) == rgb;
      XDestroyImage(image);
    }
  }
  // Errors arrive asynchronously; XSync brings in those still pending while IgnoreXError is
  // installed, and only then may the old handler return.
  XSync(d, False);
  XSetErrorHandler(previous);
  XCloseDisplay(d);
  return any;
}

}  // namespace

bool XvfbHarness::WaitForColour(uint32_t rgb) {
  // window_ is the decimal id from LaunchProgram, which must have succeeded first: stoul throws on
  // an empty string.
  const unsigned long id = std::stoul(window_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!WindowShowsColour(display_, id, rgb)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace quox::test
