/*
 * Shows each message box by starting a separate program and reading the chosen button's number
 * from its stdout. InstallSdlMessageBoxes makes ShowBox the process-wide handler, and ShowBox
 * passes the request to RunBoxProgram, which blocks the calling thread until the child closes the
 * pipe and exits. If the program is missing, the box is drawn through SDL instead. If that fails
 * too, or the program gives no usable answer, the stderr line with the safe default answer is
 * used.
 */
#include "platform/widgets/box_program.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/library.h"
#include "platform/text.h"
#include "platform/widgets/sdl_msgbox.h"
#include "platform/window/ui.h"
#include "platform/window/window.h"

extern char** environ;

namespace quox {

namespace {

// Longer texts are cut (at a character boundary) well inside the system's limit for one
// argument.
constexpr size_t kMaxTitleBytes = 4096;
constexpr size_t kMaxTextBytes = 64 * 1024;

// Zero stands for "no owner": it is returned for a null window, a failed query, or a video driver
// other than X11, such as Wayland. The version must be filled in before the query, because SDL
// checks it to know the layout of the struct.
unsigned long X11WindowOf(void* sdlWindow) {
  if (!sdlWindow) return 0;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sdlWindow), &info)) return 0;
  if (info.subsystem != SDL_SYSWM_X11) return 0;
  return static_cast<unsigned long>(info.info.x11.window);
}

int ShowBox(const MessageBoxRequest& r) {
  // Looked up once per process, at the first box; a program added or removed later does not change
  // the path kept here.
  static const std::string program = FindBoxProgram();
  // Only the UI thread may ask SDL about its own window.
  void* sdlOwner = IsUiThread() ? DisplayWindowOf(r.owner) : nullptr;
  if (program.empty()) {
    static std::once_flag told;
    std::call_once(told, [] {
      std::fprintf(stderr,
                   "quox: the box program %s is missing beside the program; boxes are "
                   "shown by the program itself\n",
                   kBoxProgramFileName);
    });
    const int answer = ShowSdlMessageBox(r, sdlOwner);
    return answer < 0 ? StderrMessageBox(r) : answer;
  }
  std::string why;
  const int answer = RunBoxProgram(program, r, X11WindowOf(sdlOwner), &why);
  if (answer >= 0) return answer;
  // No box: the stderr line and the safe answer, as without a display.
  std::fprintf(stderr, "quox: %s\n", why.c_str());
  return StderrMessageBox(r);
}

}  // namespace

std::string FindBoxProgram() { return FindProgramPart(kBoxProgramFileName); }

int RunBoxProgram(const std::string& program, const MessageBoxRequest& r, unsigned long owner,
                  std::string* reason) {
  // Each failure goes through here, so the result is -1 and the reason is stored only if the
  // caller passed a string for it.
  auto fail = [reason](std::string why) {
    if (reason) *reason = std::move(why);
    return -1;
  };
  int fds[2];
  // Close-on-exec keeps both ends out of other children started meanwhile; the copy made on stdout
  // below does not carry the flag and so survives the exec.
  if (pipe2(fds, O_CLOEXEC) != 0)
    return fail(std::string("the box could not be shown: ") + std::strerror(errno));
  // The answer comes back on the program's stdout; it gets no other descriptor of ours.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The actions run in order, so this must follow the dup2, which still needs the pipe's write
  // end. Stderr stays shared with the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  // argv holds bare pointers into these strings, so they must live unchanged until posix_spawn
  // returns.
  std::string parent = std::to_string(getpid());
  std::string type = std::to_string(r.type);
  std::string ownerText = std::to_string(owner);
  std::string title(CutText(r.title, kMaxTitleBytes));
  std::string text(CutText(r.text, kMaxTextBytes));
  std::string path = program;
  std::vector<char*> argv = {path.data(),  parent.data(), type.data(), ownerText.data(),
                             title.data(), text.data(),   nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Our copy of the write end must go before the loop below, or read would never report the end of
  // the output.
  close(fds[1]);
  // posix_spawn returns the error number itself, so errno is not used here.
  if (spawned != 0) {
    close(fds[0]);
    return fail("the box program " + program + " could not be started: " + std::strerror(spawned));
  }
  std::string out;
  char buf[64];
  for (;;) {
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // At most 127 bytes are kept (63 plus one full buffer), but reading goes on to the end so that
    // a talkative child cannot block on a full pipe.
    if (out.size() < 64) out.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  // Reaps the child so that no zombie is left; the answer is judged by the output, not by the exit
  // status.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // One number and a line break, naming a button the box has.
  int answer = 0;
  size_t i = 0;
  // At most three digits are taken, so the number cannot overflow. "6\n" gives 6 with i = 1 and
  // passes the length test; "1234\n" stops at i = 3, where no line break stands, and is refused.
  while (i < out.size() && i < 3 && out[i] >= '0' && out[i] <= '9')
    answer = answer * 10 + (out[i++] - '0');
  if (i > 0 && i + 1 == out.size() && out[i] == '\n' && IsAnswerOf(r.type, answer)) return answer;
  if (out.empty()) return fail("the box program gave no answer");
  return fail("the box program gave an answer the box does not have");
}

bool InstallSdlMessageBoxes() {
  // Without a display no handler is installed, so MessageBox keeps its stderr default.
  if (!HasDisplay()) return false;
  SetMessageBoxHandler(ShowBox);
  return true;
}

}  // namespace quox
