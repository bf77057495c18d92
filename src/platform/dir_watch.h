// A watch on one folder of the disk: it reports that files in it were created, deleted,
// written and closed, moved in or out, or had their attributes changed, and it can be
// woken from another thread, so that a watcher thread stops at once.
#pragma once
#include <string>

namespace quox {

class DirectoryWatch {
 public:
  DirectoryWatch();
  ~DirectoryWatch();
  DirectoryWatch(const DirectoryWatch&) = delete;
  DirectoryWatch& operator=(const DirectoryWatch&) = delete;

  // Starts watching a disk path (not a game path); false when it cannot be watched. Wake
  // works whether or not Open succeeded; Open and Close belong to the waiting thread.
  bool Open(const std::string& diskPath);
  bool IsOpen() const { return watchFd_ >= 0; }

  enum class Result { Changed, Woken, TimedOut, Failed };
  // Waits for a change, a Wake or timeoutMs (negative: no limit). A change drains every
  // pending event, so one burst of writes is reported once.
  Result Wait(int timeoutMs);

  // Ends a Wait from any thread (a Wait started later returns at once, once).
  void Wake();

  void Close();

 private:
  int inotifyFd_ = -1;
  int watchFd_ = -1;
  int wakeFd_ = -1;
};

}  // namespace quox
