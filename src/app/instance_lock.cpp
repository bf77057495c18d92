/*
 * Keeps a second copy of the program from running in the same folder, through a file lock whose
 * name is made from the working directory. AcquireForCurrentDirectory builds the name and finds
 * the lock folder, then Acquire opens the file and takes an exclusive flock on it. The open
 * descriptor in fd_ carries the lock and stays open until Release.
 */
#include "app/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/files.h"

namespace quox {

namespace {

constexpr std::string_view kPrefix = "QuoxSystemRunning-";

// A changed result gives a long path another lock name, so copies built before and after the
// change would not see each other.
uint64_t Fnv1a64(std::string_view s) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

bool IsPrivateDirectoryOfUser(const std::string& path) {
  struct stat st {};
  // lstat does not follow a link, so a link is refused. Mode 0700 passes; 0750 & 077 leaves 050
  // and fails.
  if (lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

std::string CurrentDirectoryPath() {
  std::vector<char> buffer(4096);
  for (int i = 0; i < 8; ++i) {
    if (getcwd(buffer.data(), buffer.size())) return std::string(buffer.data());
    if (errno != ERANGE) return std::string();
    buffer.resize(buffer.size() * 2);
  }
  return std::string();
}

}  // namespace

std::string InstanceLockName(std::string_view directory) {
  std::string dir(directory);
  for (char& c : dir)
    if (c == '/') c = '_';
  std::string name = std::string(kPrefix) + dir;
  if (name.size() <= kInstanceLockNameMax) return name;
  char hash[24];
  std::snprintf(hash, sizeof hash, "%016llx-", static_cast<unsigned long long>(Fnv1a64(directory)));
  std::string head = std::string(kPrefix) + hash;
  const size_t room = kInstanceLockNameMax - head.size();
  // Only a name over the limit gets here, so dir is longer than room and the subtraction cannot
  // wrap: the prefix takes 18 bytes, the hash with its dash 17 more.
  size_t start = dir.size() - room;
  // Never begin inside a UTF-8 sequence.
  while (start < dir.size() && (static_cast<unsigned char>(dir[start]) & 0xC0) == 0x80) ++start;
  return head + dir.substr(start);
}

std::string InstanceLockDirectory() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    struct stat st {};
    if (stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) return runtime;
  }
  std::string temp = TempDirectory();
  if (temp.empty()) temp = "/tmp";
  while (temp.size() > 1 && temp.back() == '/') temp.pop_back();
  std::string folder = temp + "/quox-" + std::to_string(static_cast<unsigned long>(getuid()));
  // A folder that already exists is accepted only if the next check finds it private to this user.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
  if (!IsPrivateDirectoryOfUser(folder)) return std::string();
  return folder;
}

InstanceLockResult InstanceLock::Acquire(const std::string& folder, const std::string& name) {
  Release();
  if (folder.empty() || name.empty() || name.size() > kInstanceLockNameMax ||
      name.find('/') != std::string::npos) {
    return InstanceLockResult::Unavailable;
  }
  const std::string path = folder + "/" + name;
  // O_CLOEXEC matters because a child that inherited the descriptor could keep the lock after this
  // process ends.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return InstanceLockResult::Unavailable;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    // Read before close, which may change errno.
    const bool held = errno == EWOULDBLOCK;
    close(fd);
    return held ? InstanceLockResult::AlreadyRunning : InstanceLockResult::Unavailable;
  }
  fd_ = fd;
  return InstanceLockResult::Acquired;
}

InstanceLockResult InstanceLock::AcquireForCurrentDirectory() {
  std::string cwd = CurrentDirectoryPath();
  if (cwd.empty()) return InstanceLockResult::Unavailable;
  return Acquire(InstanceLockDirectory(), InstanceLockName(cwd));
}

void InstanceLock::Release() {
  if (fd_ < 0) return;
  // The file stays: removing it would let a third process lock a new file of the same
  // name while a second one still waits on the old one.
  flock(fd_, LOCK_UN);
  close(fd_);
  fd_ = -1;
}

}  // namespace quox
