// The single-instance rule: a lock file named after the current directory, taken with
// flock, so that a second copy of the program started in the same game directory is
// refused while the first runs. The lock goes with the process, also when it crashes.
#pragma once
#include <string>
#include <string_view>

namespace quox {

constexpr size_t kInstanceLockNameMax = 255;  // bytes of one file name

// "QuoxSystemRunning-" and the directory with every '/' replaced by '_'. A name that would
// be longer than 255 bytes keeps the prefix, a hash of the whole directory and the
// directory's last characters (cut at a character boundary).
std::string InstanceLockName(std::string_view directory);

// The folder of the lock file: $XDG_RUNTIME_DIR, or else a private folder of the user
// under the temporary directory (made with mode 0700; refused when it belongs to someone
// else or others may write to it). Empty when there is none.
std::string InstanceLockDirectory();

enum class InstanceLockResult { Acquired, AlreadyRunning, Unavailable };

class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock() { Release(); }
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Takes the lock file `name` in `folder` without waiting. AlreadyRunning when another
  // process (or another InstanceLock) holds it; Unavailable when the file cannot be made.
  InstanceLockResult Acquire(const std::string& folder, const std::string& name);
  // The lock of the current directory in InstanceLockDirectory().
  InstanceLockResult AcquireForCurrentDirectory();
  void Release();
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace quox
