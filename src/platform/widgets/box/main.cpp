// quox-box: shows one message box and prints the button chosen. The game starts it for
// every box instead of showing the box itself: SDL draws its box in a forked copy of the
// calling process, and a copy forked from the game while its other threads run can stop
// for good on a lock one of them held at that moment. This program has one thread when it
// shows the box.
//
//   quox-box PARENT TYPE OWNER TITLE TEXT
//
// PARENT is the game's process id, TYPE the box's MB_ flags, OWNER the X window the box
// belongs to (0: none), TITLE and TEXT CP932. Prints the answer's id and a line break;
// prints nothing and ends with status 1 when no box could be shown.
#include <SDL.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/widgets/sdl_msgbox.h"

namespace {

// The game's window can go away while its box is open; that is no reason to end.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// Ends this program and SDL's copy of it that draws the box (both in this process group).
void EndGroup(int) { kill(0, SIGKILL); }

bool ParseNumber(const char* s, unsigned long long& out) {
  if (!*s) return false;
  errno = 0;
  char* end = nullptr;
  out = std::strtoull(s, &end, 0);
  return errno == 0 && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long long parent = 0, type = 0, owner = 0;
  if (argc != 6 || !ParseNumber(argv[1], parent) || !ParseNumber(argv[2], type) ||
      !ParseNumber(argv[3], owner) || type > 0xFFFFFFFFu) {
    std::fprintf(stderr, "usage: quox-box PARENT TYPE OWNER TITLE TEXT\n");
    return 2;
  }
  // A box outlives neither the game nor the game's wish to end it: the game's end (even a
  // kill) sends SIGTERM, which ends the whole group, SDL's copy included.
  setpgid(0, 0);  // a group of its own, so that ending the group ends nothing else
  struct sigaction sa {};
  sa.sa_handler = EndGroup;
  sigaction(SIGTERM, &sa, nullptr);
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (static_cast<unsigned long long>(getppid()) != parent) return 1;

  quox::MessageBoxRequest request;
  request.type = static_cast<uint32_t>(type);
  request.title = argv[4];
  request.text = argv[5];
  XSetErrorHandler(IgnoreXError);  // SDL's own handler passes errors on to this one
  SDL_Window* ownerWindow = nullptr;
  if (owner != 0 && SDL_VideoInit("x11") == 0)
    ownerWindow = SDL_CreateWindowFrom(reinterpret_cast<void*>(static_cast<uintptr_t>(owner)));
  const int answer = quox::ShowSdlMessageBox(request, ownerWindow);
  if (answer < 0) {
    std::fprintf(stderr, "quox-box: %s\n", SDL_GetError());
    std::fflush(stderr);
    _exit(1);
  }
  std::printf("%d\n", answer);
  std::fflush(stdout);
  // No clean-up: the process ends here, and SDL's unloading of the display libraries
  // would only leave their allocations nameless for the leak checker.
  _exit(0);
}
