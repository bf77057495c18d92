/*
 * Maps game names, which may be CP932, use backslashes and differ in case from the disk, to real
 * paths, and does the file work on those paths. Names are split into components and looked up
 * folder by folder; FindDiskPath needs each one to exist, while DiskPathForCreate also makes up
 * names for the missing tail. DiskFile owns one descriptor for plain reading and writing, and the
 * atomic writers replace a file through a temporary one beside it. Most failures leave their
 * reason in the thread's last error code.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/errors.h"
#include "platform/text.h"
#include "platform/winapi.h"

namespace quox {

namespace {

// Splits a game name into components at '\' and '/' outside double-byte characters
// (the trail byte of many CP932 characters is 0x5C).
std::vector<std::string> SplitGameName(std::string_view name, bool* absolute) {
  std::vector<std::string> parts;
  *absolute = !name.empty() && (name[0] == '\\' || name[0] == '/');
  std::string cur;
  for (size_t i = 0; i < name.size();) {
    size_t n = CharLengthAt(name, i);
    // A separator counts only as a one-byte character, and empty components are dropped: "a\\b//c"
    // gives a, b, c.
    if (n == 1 && (name[i] == '\\' || name[i] == '/')) {
      if (!cur.empty()) parts.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.append(name.substr(i, n));
    }
    i += n;
  }
  if (!cur.empty()) parts.push_back(std::move(cur));
  return parts;
}

// An empty dir means the current folder, so the result stays relative: "" and "a" give "a", "/"
// and "a" give "/a".
std::string Join(const std::string& dir, const std::string& comp) {
  if (dir.empty()) return comp;
  if (dir.back() == '/') return dir + comp;
  return dir + "/" + comp;
}

std::string DirForListing(const std::string& dir) { return dir.empty() ? "." : dir; }

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Folds only A to Z, without the locale; the bytes of multi-byte UTF-8 characters must match
// exactly.
bool AsciiEqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Finds the real name of one component inside dir: the bytes as given, then the UTF-8
// form, then a case-insensitive match of either (the smallest name wins, so the choice
// does not depend on directory order).
std::optional<std::string> FindComponent(const std::string& dir, const std::string& comp) {
  if (comp == "." || comp == "..") return comp;
  if (Exists(Join(dir, comp))) return comp;
  std::string utf8;
  // A pure ASCII name is valid UTF-8 already, so it has no second form to try.
  if (!IsValidUtf8(comp) && IsValidCp932(comp)) {
    utf8 = Cp932ToUtf8(comp);
    if (Exists(Join(dir, utf8))) return utf8;
  }
  DIR* d = ::opendir(DirForListing(dir).c_str());
  if (!d) return std::nullopt;
  std::optional<std::string> best;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view entry(e->d_name);
    if (entry == "." || entry == "..") continue;
    bool match =
        EqualsNoCaseCp932(entry, comp) || (!utf8.empty() && AsciiEqualsNoCase(entry, utf8));
    // With both "Data" and "DATA" on disk, "data" finds "DATA", because 'A' sorts before 'a'.
    if (match && (!best || entry < *best)) best = std::string(entry);
  }
  ::closedir(d);
  return best;
}

// New files get UTF-8 names; bytes that are valid UTF-8 already, or not valid CP932, are kept as
// given.
std::string CreateForm(const std::string& comp) {
  if (!IsValidUtf8(comp) && IsValidCp932(comp)) return Cp932ToUtf8(comp);
  return comp;
}

}  // namespace

std::optional<std::string> FindDiskPath(std::string_view gameName) {
  bool absolute = false;
  auto parts = SplitGameName(gameName, &absolute);
  std::string path = absolute ? "/" : "";
  if (parts.empty()) {
    if (absolute) return path;
    SetLastErrorCode(ERROR_FILE_NOT_FOUND);
    return std::nullopt;
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    auto found = FindComponent(path, parts[i]);
    if (!found) {
      // For "a\b\c.txt", a missing c.txt gives "file not found", while a missing a or b gives
      // "path not found".
      SetLastErrorCode(i + 1 == parts.size() ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
      return std::nullopt;
    }
    path = Join(path, *found);
  }
  return path;
}

std::string DiskPathForCreate(std::string_view gameName) {
  bool absolute = false;
  auto parts = SplitGameName(gameName, &absolute);
  std::string path = absolute ? "/" : "";
  // After the first missing component nothing below it can exist, so the rest is appended without
  // lookup. Components that do exist keep their disk spelling: creating "SAVE.DAT" over an
  // existing "save.dat" yields the path of the latter.
  bool resolving = true;
  for (const auto& part : parts) {
    std::optional<std::string> found;
    if (resolving) found = FindComponent(path, part);
    if (found) {
      path = Join(path, *found);
    } else {
      resolving = false;
      path = Join(path, CreateForm(part));
    }
  }
  return path;
}

DiskEntryKind GetDiskEntryKind(std::string_view gameName) {
  auto p = FindDiskPath(gameName);
  if (!p) return DiskEntryKind::None;
  struct stat st;
  if (::stat(p->c_str(), &st) != 0) return DiskEntryKind::None;
  if (S_ISDIR(st.st_mode)) return DiskEntryKind::Directory;
  if (S_ISREG(st.st_mode)) return DiskEntryKind::File;
  return DiskEntryKind::Other;
}

namespace {

// Wildcard match of a CP932 pattern ('*' any run, '?' one character) against a name,
// ASCII letters without regard to case, double-byte characters whole.
bool WildcardMatch(std::string_view pat, std::string_view name) {
  // starP and starN remember the place after the last '*' and how far that star reaches in the
  // name. On a mismatch the star takes one more character and matching resumes behind it. For
  // "*.txt" and "a.b.txt" the star grows from nothing to "a.b", then ".txt" fits. Earlier stars
  // need no retry.
  size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pat.size() && pat[p] == '*') {
      starP = ++p;
      starN = n;
      continue;
    }
    size_t pl = CharLengthAt(pat, p), nl = CharLengthAt(name, n);
    if (p < pat.size() && pat[p] == '?') {
      p += 1;
      n += nl;
      continue;
    }
    if (p < pat.size() && EqualsNoCaseCp932(pat.substr(p, pl), name.substr(n, nl))) {
      p += pl;
      n += nl;
      continue;
    }
    if (starP != std::string_view::npos) {
      // Steps by a whole character, so a retry does not start at a trail byte.
      starN += CharLengthAt(name, starN);
      n = starN;
      p = starP;
      continue;
    }
    return false;
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  // What is left of the pattern after trailing stars must be empty: "a*" matches "a", but "a?"
  // does not.
  return p == pat.size();
}

}  // namespace

// Wildcards work in the last component only; folder components are looked up as plain names. No
// match and an unreadable folder both give an empty list.
std::vector<DiskMatch> FindDiskMatches(std::string_view gamePattern) {
  std::vector<DiskMatch> out;
  bool absolute = false;
  auto parts = SplitGameName(gamePattern, &absolute);
  if (parts.empty()) return out;
  std::string last = parts.back();
  parts.pop_back();
  std::string dir = absolute ? "/" : "";
  for (const auto& part : parts) {
    auto found = FindComponent(dir, part);
    if (!found) return out;
    dir = Join(dir, *found);
  }
  // A byte search is enough, since CP932 trail bytes start at 0x40, above both '*' and '?'.
  bool wild = last.find_first_of("*?") != std::string::npos;
  if (!wild) {
    auto found = FindComponent(dir, last);
    if (found) {
      struct stat st;
      std::string full = Join(dir, *found);
      if (::stat(full.c_str(), &st) == 0) out.push_back({full, S_ISDIR(st.st_mode)});
    }
    return out;
  }
  DIR* d = ::opendir(DirForListing(dir).c_str());
  if (!d) return out;
  std::vector<std::string> names;
  while (struct dirent* e = ::readdir(d)) {
    std::string entry(e->d_name);
    if (entry == "." || entry == "..") continue;
    // The pattern is CP932, so a UTF-8 entry is converted first; otherwise '?' would not line up
    // with one Japanese character.
    std::string asCp932 = IsValidUtf8(entry) ? Utf8ToCp932(entry) : entry;
    if (WildcardMatch(last, entry) || WildcardMatch(last, asCp932)) names.push_back(entry);
  }
  ::closedir(d);
  // readdir has no fixed order; sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  for (auto& n : names) {
    std::string full = Join(dir, n);
    struct stat st;
    // An entry that vanished since the listing, or a link without a target, is left out.
    if (::stat(full.c_str(), &st) == 0) out.push_back({full, S_ISDIR(st.st_mode)});
  }
  return out;
}

DiskFile::~DiskFile() { Close(); }

// The source gives up its descriptor, so exactly one object closes it.
DiskFile::DiskFile(DiskFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

DiskFile& DiskFile::operator=(DiskFile&& other) noexcept {
  // Without this test, assigning an object to itself would close its file.
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

// Refuses when this object already has a file open; call Close first.
bool DiskFile::OpenRead(std::string_view gameName) {
  if (fd_ >= 0) return false;
  auto p = FindDiskPath(gameName);
  if (!p) return false;
  int fd = ::open(p->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetLastErrorFromErrno();
    return false;
  }
  struct stat st;
  // Linux lets a folder be opened for reading and fails only at read, so folders are turned away
  // here.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    SetLastErrorCode(ERROR_ACCESS_DENIED);
    return false;
  }
  fd_ = fd;
  return true;
}

// Empties an existing file at once, so a later failure leaves it incomplete; AtomicWriteFile
// avoids that.
bool DiskFile::Create(std::string_view gameName) {
  if (fd_ >= 0) return false;
  std::string p = DiskPathForCreate(gameName);
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    SetLastErrorFromErrno();
    return false;
  }
  fd_ = fd;
  return true;
}

void DiskFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Repeats short reads until count bytes are in. A smaller result means end of file or an error,
// and only the error sets the last error code.
size_t DiskFile::Read(void* buffer, size_t count) {
  if (fd_ < 0) return 0;
  size_t done = 0;
  auto* b = static_cast<uint8_t*>(buffer);
  while (done < count) {
    ssize_t r = ::read(fd_, b + done, count - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      SetLastErrorFromErrno();
      break;
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return done;
}

// On false, part of the data may already be in the file.
bool DiskFile::Write(const void* buffer, size_t count) {
  if (fd_ < 0) return false;
  size_t done = 0;
  auto* b = static_cast<const uint8_t*>(buffer);
  while (done < count) {
    ssize_t r = ::write(fd_, b + done, count - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      SetLastErrorFromErrno();
      return false;
    }
    done += static_cast<size_t>(r);
  }
  return true;
}

bool DiskFile::Seek(int64_t offset, int whence) {
  if (fd_ < 0) return false;
  int w = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END;
  if (::lseek(fd_, static_cast<off_t>(offset), w) < 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

int64_t DiskFile::Size() {
  if (fd_ < 0) return -1;
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    SetLastErrorFromErrno();
    return -1;
  }
  return static_cast<int64_t>(st.st_size);
}

bool ReadDiskFile(std::string_view gameName, std::vector<uint8_t>& out) {
  DiskFile f;
  if (!f.OpenRead(gameName)) return false;
  int64_t size = f.Size();
  if (size < 0) return false;
  // Sizes above 2^31 - 1 are refused before any memory is taken.
  if (static_cast<uint64_t>(size) > 0x7FFFFFFFu) {
    SetLastErrorCode(ERROR_OUTOFMEMORY);
    return false;
  }
  out.resize(static_cast<size_t>(size));
  size_t got = f.Read(out.data(), out.size());
  // The file shrank after Size or a read failed; out is emptied so that no partial content is
  // returned.
  if (got != out.size()) {
    out.clear();
    SetLastErrorCode(ERROR_READ_FAULT);
    return false;
  }
  return true;
}

namespace {

// The temporary file's suffix: ".tmp." and the six letters or digits mkstemp puts in.
constexpr std::string_view kTemporaryInfix = ".tmp.";
// Must equal the number of X letters in AtomicWriteNativeFile's template, or
// IsAtomicWriteTemporaryName stops recognising its files.
constexpr size_t kTemporaryRandomChars = 6;

void (*g_beforeRename)(const char* temporaryPath) = nullptr;
void (*g_onFlush)(const char* targetPath) = nullptr;

}  // namespace

void SetAtomicWriteBeforeRenameHook(void (*hook)(const char* temporaryPath)) {
  g_beforeRename = hook;
}

void SetAtomicWriteFlushHook(void (*hook)(const char* targetPath)) { g_onFlush = hook; }

bool IsAtomicWriteTemporaryName(std::string_view name) {
  // The tail is 5 + 6 = 11 characters, so the shortest name accepted has 13, such as
  // ".a.tmp.Ab12Cd".
  const size_t tail = kTemporaryInfix.size() + kTemporaryRandomChars;
  // "." + at least one character of the target's name + the tail.
  if (name.size() < 2 + tail || name[0] != '.') return false;
  const std::string_view end = name.substr(name.size() - tail);
  if (end.substr(0, kTemporaryInfix.size()) != kTemporaryInfix) return false;
  for (char c : end.substr(kTemporaryInfix.size())) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
}

// Goes by name and file type alone, so it would also take the temporary file of a write still
// running in that folder; call it before such writes begin. Returns how many files were removed, 0
// if the folder cannot be opened.
int RemoveStaleAtomicWriteFiles(const std::string& directory) {
  DIR* d = ::opendir(directory.empty() ? "." : directory.c_str());
  if (!d) return 0;
  int removed = 0;
  const std::string prefix =
      directory.empty() || directory.back() == '/' ? directory : directory + "/";
  while (struct dirent* e = ::readdir(d)) {
    if (!IsAtomicWriteTemporaryName(e->d_name)) continue;
    const std::string path = prefix + e->d_name;
    struct stat st;
    // Regular files only: a directory or link of that name is not ours.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlink(path.c_str()) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

bool AtomicWriteFile(std::string_view gameName, std::span<const uint8_t> bytes, AtomicFlush flush) {
  return AtomicWriteNativeFile(DiskPathForCreate(gameName), bytes, flush);
}

// Writes a temporary file, then renames it over the target. A reader sees the whole old file or
// the whole new one, and a failure before the rename leaves the old one untouched.
bool AtomicWriteNativeFile(const std::string& target, std::span<const uint8_t> bytes,
                           AtomicFlush flush) {
  const bool toDisk = flush == AtomicFlush::ToDisk;
  std::string dir, base;
  size_t slash = target.rfind('/');
  if (slash == std::string::npos) {
    dir = ".";
    base = target;
  } else {
    // A target in the root, such as "/a", needs "/" as its folder, since cutting at the slash
    // would leave an empty string.
    dir = slash == 0 ? "/" : target.substr(0, slash);
    base = target.substr(slash + 1);
  }
  // The temporary file must be in the target's folder, because rename cannot cross file systems.
  std::string tmpl = Join(dir == "." ? "" : dir, "." + base + ".tmp.XXXXXX");
  // mkstemp writes the chosen letters into its argument, so it needs a writable buffer with a
  // terminating zero.
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) {
    SetLastErrorFromErrno();
    return false;
  }
  // The code comes in as an argument, so errno is read before close and unlink can change it.
  auto fail = [&](uint32_t code) {
    ::close(fd);
    ::unlink(name.data());
    SetLastErrorCode(code);
    return false;
  };
  // Keep the permissions of the file being replaced; new files get the usual 0666 & ~umask.
  struct stat st;
  mode_t mode;
  if (::stat(target.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    // The umask can only be read by setting it, so it is put back at once. A umask of 022 gives
    // 0644; without the fchmod below the file would keep mkstemp's 0600.
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(fd, mode) != 0) return fail(ErrorCodeFromErrno(errno));
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t r = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return fail(ErrorCodeFromErrno(errno));
    }
    done += static_cast<size_t>(r);
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the new name on
  // missing content.
  if (toDisk) {
    if (g_onFlush) g_onFlush(target.c_str());
    if (::fsync(fd) != 0) return fail(ErrorCodeFromErrno(errno));
  }
  // close can report a delayed write error. The fail helper is not used here, as it would close
  // the descriptor a second time.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(name.data());
    SetLastErrorCode(ErrorCodeFromErrno(err));
    return false;
  }
  if (g_beforeRename) g_beforeRename(name.data());
  if (::rename(name.data(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(name.data());
    SetLastErrorCode(ErrorCodeFromErrno(err));
    return false;
  }
  if (!toDisk) return true;
  // Syncing the folder makes the rename itself last through a crash. The target is already
  // replaced, so a failure here does not change the result.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

// Holds the whole file in memory, so ReadDiskFile's size limit applies. A target that exists keeps
// its own permissions.
bool CopyDiskFile(std::string_view fromGameName, std::string_view toGameName) {
  std::vector<uint8_t> bytes;
  if (!ReadDiskFile(fromGameName, bytes)) return false;
  return AtomicWriteFile(toGameName, bytes);
}

bool DeleteDiskFile(std::string_view gameName) {
  auto p = FindDiskPath(gameName);
  if (!p) return false;
  if (::unlink(p->c_str()) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

bool CreateDiskDirectory(std::string_view gameName) {
  // mkdir would accept "Save" next to "save"; this lookup ignores case and refuses it.
  if (GetDiskEntryKind(gameName) != DiskEntryKind::None) {
    SetLastErrorCode(ERROR_ALREADY_EXISTS);
    return false;
  }
  std::string p = DiskPathForCreate(gameName);
  if (::mkdir(p.c_str(), 0777) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

bool GetDiskFileTimes(std::string_view gameName, DiskFileTimes& out) {
  out = {};
  auto p = FindDiskPath(gameName);
  if (!p) return false;
  struct stat st;
  if (::stat(p->c_str(), &st) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  auto ns = [](const struct timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
  };
  // stat has no creation time, so this is the inode change time, which also moves when permissions
  // change.
  out.creation = ns(st.st_ctim);
  out.lastAccess = ns(st.st_atim);
  out.lastWrite = ns(st.st_mtim);
  return true;
}

bool SetDiskFileLastWriteTime(std::string_view gameName, int64_t lastWrite) {
  auto p = FindDiskPath(gameName);
  if (!p) return false;
  struct timespec times[2];
  times[0].tv_sec = 0;
  // Leaves the access time as it is.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(lastWrite / 1000000000);
  times[1].tv_nsec = static_cast<long>(lastWrite % 1000000000);
  // Division rounds toward zero, but tv_nsec must be 0 to 999999999. A time of -1 gives 0 s and -1
  // ns, corrected to -1 s and 999999999 ns.
  if (times[1].tv_nsec < 0) {
    times[1].tv_nsec += 1000000000;
    --times[1].tv_sec;
  }
  if (::utimensat(AT_FDCWD, p->c_str(), times, 0) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

bool FileTimeToLocalCalendar(int64_t time, CalendarTime& out) {
  out = {};
  int64_t seconds = time / 1000000000;
  // Rounds down for times before 1970: -1 ns belongs to second -1, not 0.
  if (time % 1000000000 < 0) --seconds;
  const time_t t = static_cast<time_t>(seconds);
  struct tm local;
  if (!::localtime_r(&t, &local)) return false;
  // tm counts years from 1900 and months from 0; the weekday is passed on as it is, with 0 for
  // Sunday.
  out.year = local.tm_year + 1900;
  out.month = local.tm_mon + 1;
  out.day = local.tm_mday;
  out.hour = local.tm_hour;
  out.minute = local.tm_min;
  out.second = local.tm_sec;
  out.weekday = local.tm_wday;
  return true;
}

std::string TempDirectory() {
  const char* t = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, so dir has a last character to test, and the result ends in a
  // slash ready for a file name.
  std::string dir = (t && *t) ? t : "/tmp";
  if (dir.back() != '/') dir.push_back('/');
  return dir;
}

}  // namespace quox
