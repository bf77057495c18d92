// The end of the program when the X server goes away. Xlib's own handler for a broken
// connection calls exit() on whichever thread noticed, while the engine, sound and frame
// threads still run: static destructors would then tear down objects under them. This
// handler ends the process at once instead, with one line on stderr. Every player file is
// written through the atomic write, so ending without writing them leaves the last
// complete version on disk.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include "platform/window/window_internal.h"

// Last: the X11 headers define macros (None, Bool) that would clash with our names.
#include <X11/Xlib.h>

namespace quox::detail {

namespace {

const char kDisplayLostLine[] = "quox: the display connection was lost\n";
std::atomic<bool> g_lost{false};

int EndOnDisplayLost(Display*) {
  // Only async-signal-safe calls: another thread may be inside Xlib or the allocator.
  // Several threads may notice at once; the line is written once.
  if (!g_lost.exchange(true)) {
    ssize_t ignored = write(STDERR_FILENO, kDisplayLostLine, sizeof kDisplayLostLine - 1);
    (void)ignored;
  }
  // The system call itself, not _exit(): a thread sanitizer's _exit runs its end-of-run
  // checks, which take the threads ended here mid-run for unjoined ones.
  for (;;) syscall(SYS_exit_group, kDisplayLostStatus);
}

}  // namespace

void InstallDisplayLostHandler() {
  // The handler is one for the whole process and covers every connection of it. SDL sets
  // no handler for a broken connection, so there is nothing to chain to: Xlib's default
  // would only print its line and call exit(). (Message boxes have their own process, the
  // box program, which ends with the game.)
  XSetIOErrorHandler(EndOnDisplayLost);
}

}  // namespace quox::detail
