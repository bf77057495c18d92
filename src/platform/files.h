// Disk access for game file names. Game names are CP932 bytes with '\' separators; the
// lookup maps '\' to '/' and matches each path component without regard to ASCII case,
// trying the name's bytes and its UTF-8 form. Absolute names (starting with '/' or '\')
// are taken from the root; everything else is relative to the current directory.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quox {

enum class DiskEntryKind { None, File, Directory, Other };

// The real path of an existing entry, or nullopt (last error: file or path not found).
std::optional<std::string> FindDiskPath(std::string_view gameName);
// The path to create a file or directory under: existing components resolved as above,
// missing ones in their UTF-8 form when the bytes are valid CP932, else as given.
std::string DiskPathForCreate(std::string_view gameName);

DiskEntryKind GetDiskEntryKind(std::string_view gameName);

// Names of the directory entries of a game path (a directory), as real names.
// Wildcard matching of a pattern ("save\*.dat"): '*' and '?' in the last component,
// without regard to case. True when some entry matches; sets isDirectory of the first.
struct DiskMatch {
  std::string path;  // real path
  bool isDirectory = false;
};
std::vector<DiskMatch> FindDiskMatches(std::string_view gamePattern);

// A read-only or write handle over a real file. Closed by the destructor.
class DiskFile {
 public:
  DiskFile() = default;
  ~DiskFile();
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;
  DiskFile(DiskFile&& other) noexcept;
  DiskFile& operator=(DiskFile&& other) noexcept;

  // Opens an existing file by game name for reading. Sets the last error on failure.
  bool OpenRead(std::string_view gameName);
  // Creates or truncates a file by game name for writing.
  bool Create(std::string_view gameName);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  // Bytes read, 0 at the end or on error (last error set on error).
  size_t Read(void* buffer, size_t count);
  bool Write(const void* buffer, size_t count);
  // whence: 0 begin, 1 current, 2 end. Returns false on error.
  bool Seek(int64_t offset, int whence);
  // -1 on error.
  int64_t Size();

 private:
  int fd_ = -1;
};

// Reads a whole file by game name. False when it cannot be opened or read.
bool ReadDiskFile(std::string_view gameName, std::vector<uint8_t>& out);

// Whether the atomic write waits for the disk. A file that is deleted at every start, so
// that nothing of it is kept over a power loss, needs the rename but not the flush.
enum class AtomicFlush { ToDisk, Skip };

// Writes bytes to a temporary file in the target's directory, flushes it to disk (unless
// told to skip that) and renames it over the target, so a crash leaves the old or the new
// file. False (with the last error set) when any step fails; the target is then untouched.
bool AtomicWriteFile(std::string_view gameName, std::span<const uint8_t> bytes,
                     AtomicFlush flush = AtomicFlush::ToDisk);
// The same for a native path (UTF-8, '/' separators), taken as it stands.
bool AtomicWriteNativeFile(const std::string& path, std::span<const uint8_t> bytes,
                           AtomicFlush flush = AtomicFlush::ToDisk);

// Whether a file name (no directory) is one of the atomic write's temporary names:
// "." + the target's name + ".tmp." + six letters or digits.
bool IsAtomicWriteTemporaryName(std::string_view name);
// Removes the regular files of a native directory ("" for the current one) that carry a
// temporary name of the atomic write: what a write killed before its rename leaves.
// Call only while no write of this program can run there. The number removed.
int RemoveStaleAtomicWriteFiles(const std::string& directory);
// For tests: called with the temporary file's path just before the rename (null: none).
void SetAtomicWriteBeforeRenameHook(void (*hook)(const char* temporaryPath));
// For tests: called with the target's path at each flush of the atomic write (null: none).
void SetAtomicWriteFlushHook(void (*hook)(const char* targetPath));

bool CopyDiskFile(std::string_view fromGameName, std::string_view toGameName);
bool DeleteDiskFile(std::string_view gameName);
bool CreateDiskDirectory(std::string_view gameName);

struct DiskFileTimes {
  // Nanoseconds since 1970-01-01 UTC; 0 when unknown. Linux keeps no creation time where
  // the file system does not report one: it is then the last status change.
  int64_t creation = 0, lastAccess = 0, lastWrite = 0;
};
bool GetDiskFileTimes(std::string_view gameName, DiskFileTimes& out);
// Sets a file's last-write time (nanoseconds since 1970-01-01 UTC); the access time stays.
bool SetDiskFileLastWriteTime(std::string_view gameName, int64_t lastWrite);

// A time as the local calendar shows it.
struct CalendarTime {
  int32_t year = 0;     // four digits
  int32_t month = 0;    // 1..12
  int32_t day = 0;      // 1..31
  int32_t hour = 0;     // 0..23
  int32_t minute = 0;   // 0..59
  int32_t second = 0;   // 0..60
  int32_t weekday = 0;  // 0 Sunday
};
// A file time (nanoseconds since 1970-01-01 UTC) in local time; false when it cannot be
// converted.
bool FileTimeToLocalCalendar(int64_t time, CalendarTime& out);

// The directory for temporary files (TMPDIR or /tmp), ending with '/'.
std::string TempDirectory();

}  // namespace quox
