/*
 * Waits with poll on two descriptors: an eventfd that lives as long as the object and carries
 * Wake, and an inotify descriptor that Open creates and Close drops. Wait empties whichever one it
 * reports, so the same signal is not reported twice.
 */
#include "platform/dir_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace quox {

DirectoryWatch::DirectoryWatch() : wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

DirectoryWatch::~DirectoryWatch() {
  Close();
  if (wakeFd_ >= 0) close(wakeFd_);
}

bool DirectoryWatch::Open(const std::string& diskPath) {
  Close();
  inotifyFd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotifyFd_ < 0) return false;
  // IN_ONLYDIR makes this fail when the path is not a folder.
  watchFd_ = inotify_add_watch(inotifyFd_, diskPath.empty() ? "." : diskPath.c_str(),
                               IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                   IN_MOVED_TO | IN_ATTRIB | IN_ONLYDIR);
  if (watchFd_ < 0) {
    close(inotifyFd_);
    inotifyFd_ = -1;
    return false;
  }
  return true;
}

DirectoryWatch::Result DirectoryWatch::Wait(int timeoutMs) {
  if (wakeFd_ < 0) return Result::Failed;
  pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {inotifyFd_, POLLIN, 0}};
  // Without an open watch only the wake descriptor is polled, so Wait still serves as a sleep that
  // Wake can end.
  const nfds_t count = inotifyFd_ >= 0 ? 2 : 1;
  int n;
  do {
    n = poll(fds, count, timeoutMs < 0 ? -1 : timeoutMs);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return Result::Failed;
  if (n == 0) return Result::TimedOut;
  // A wake wins over a change; the change stays queued in inotify for the next Wait.
  if (fds[0].revents & POLLIN) {
    uint64_t value;
    while (read(wakeFd_, &value, sizeof value) > 0) {
    }
    return Result::Woken;
  }
  if (count == 2 && (fds[1].revents & POLLIN)) {
    alignas(inotify_event) char buffer[4096];
    while (read(inotifyFd_, buffer, sizeof buffer) > 0) {
    }
    return Result::Changed;
  }
  return Result::Failed;
}

void DirectoryWatch::Wake() {
  if (wakeFd_ < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t w = write(wakeFd_, &one, sizeof one);
}

void DirectoryWatch::Close() {
  if (inotifyFd_ >= 0) close(inotifyFd_);
  inotifyFd_ = -1;
  watchFd_ = -1;
}

}  // namespace quox
