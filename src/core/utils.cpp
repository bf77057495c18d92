/*
 * Independent helpers for file times, path checks, directory creation, double-byte text, random
 * ranges and display modes. The text functions advance by whole characters, because the second
 * byte of a double-byte character can equal an ASCII character such as the backslash. Functions
 * that fill a caller's buffer cut on a character boundary and leave room for the terminating zero.
 */
#include "core/utils.h"

#include <time.h>

#include <cmath>
#include <cstring>
#include <string_view>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/random.h"
#include "platform/text.h"
#include "platform/winapi.h"
#include "platform/window/display.h"

namespace quox {

namespace {

// Length of the character at p: 2 for a lead byte followed by a non-zero byte, else 1.
inline size_t CharLen(const char* p) { return (IsDBCSLeadByte(p[0]) && p[1] != '\0') ? 2 : 1; }

inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// 100-ns intervals from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDifference = 116444736000000000LL;

// Converts nanoseconds since 1970 in UTC to 100-ns units since 1601 in local time. The zone offset
// is the one in force at that moment, not today's, so summer time follows the file's date. If the
// offset cannot be found, the result stays in UTC.
LocalFileTime ToLocalFileTime(int64_t utcNanoseconds) {
  int64_t seconds = utcNanoseconds / 1000000000;
  int64_t nanos = utcNanoseconds % 1000000000;
  // Division truncates towards zero, so times before 1970 need a borrow: -1 ns gives second 0 and
  // -1 ns, which becomes second -1 and 999999999 ns.
  if (nanos < 0) {
    nanos += 1000000000;
    --seconds;
  }
  time_t t = static_cast<time_t>(seconds);
  struct tm parts;
  int64_t offset = 0;
  if (localtime_r(&t, &parts) != nullptr) offset = parts.tm_gmtoff;
  int64_t local = (seconds + offset) * 10000000 + nanos / 100 + kEpochDifference;
  return local < 0 ? 0 : static_cast<LocalFileTime>(local);
}

}  // namespace

bool GetLocalFileTimes(const char* name, LocalFileTime* creation, LocalFileTime* lastAccess,
                       LocalFileTime* lastWrite) {
  // The outputs are cleared first, so every failure leaves them at 0.
  if (creation) *creation = 0;
  if (lastAccess) *lastAccess = 0;
  if (lastWrite) *lastWrite = 0;
  if (name == nullptr) return false;
  if (GetDiskEntryKind(name) != DiskEntryKind::File) {
    SetLastErrorCode(ERROR_FILE_NOT_FOUND);
    return false;
  }
  DiskFile file;
  // Opened only to require that the file can be read; the times themselves are looked up by name.
  if (!file.OpenRead(name)) return false;
  DiskFileTimes times;
  if (!GetDiskFileTimes(name, times)) return false;
  if (creation) *creation = ToLocalFileTime(times.creation);
  if (lastAccess) *lastAccess = ToLocalFileTime(times.lastAccess);
  if (lastWrite) *lastWrite = ToLocalFileTime(times.lastWrite);
  return true;
}

bool FileExists(const char* nameOrPattern) {
  if (nameOrPattern == nullptr || *nameOrPattern == '\0') return false;
  for (const DiskMatch& m : FindDiskMatches(nameOrPattern)) {
    if (!m.isDirectory) return true;
  }
  return false;
}

// Walks from the start because the last byte alone is ambiguous: in CP932 the character 表 is 0x95
// 0x5C, and its second byte equals a backslash. There the last character starts one byte earlier,
// so last + 1 differs from the size.
bool EndsWithBackslash(std::string_view path) {
  size_t last = std::string_view::npos;
  for (size_t i = 0; i < path.size(); i += CharLengthAt(path, i)) last = i;
  return last != std::string_view::npos && last + 1 == path.size() && path[last] == '\\';
}

bool DirectoryExists(const char* path) {
  if (path == nullptr || *path == '\0') return false;
  std::string_view p(path);
  if (EndsWithBackslash(p)) p.remove_suffix(1);
  if (p.empty()) return path[0] == '\\';  // the root
  for (const DiskMatch& m : FindDiskMatches(p)) {
    if (m.isDirectory) return true;
  }
  return false;
}

// The terminating zero is not searchable, unlike with strchr, and a match inside a double-byte
// character is not reported.
const char* FindCharDBCS(const char* text, char c) {
  if (text == nullptr || c == '\0') return nullptr;
  for (const char* p = text; *p != '\0'; p += CharLen(p)) {
    if (*p == c && CharLen(p) == 1) return p;
  }
  return nullptr;
}

bool CreateDirectoryRecursive(const char* path) {
  if (path == nullptr || *path == '\0') return false;
  if (DirectoryExists(path)) return true;
  if (CreateDiskDirectory(path)) return true;
  std::string_view p(path);
  // A leading separator is the root, which exists.
  size_t i = IsSeparator(p[0]) ? 1 : 0;
  while (i < p.size()) {
    size_t n = CharLengthAt(p, i);
    if (n == 1 && IsSeparator(p[i])) {
      std::string prefix(p.substr(0, i + 1));
      if (!DirectoryExists(prefix.c_str()) && !CreateDiskDirectory(prefix)) return false;
    }
    // A length of 0 still advances by one byte, so the walk ends.
    i += n ? n : 1;
  }
  return DirectoryExists(path);
}

// All parts come from one clock reading, so the milliseconds belong to the second reported. Null
// outputs are skipped, and weekday 0 is Sunday.
bool GetLocalTimeParts(int* year, int* month, int* day, int* hour, int* minute, int* second,
                       int* millisecond, int* weekday) {
  struct timespec now;
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  struct tm parts;
  if (localtime_r(&now.tv_sec, &parts) == nullptr) return false;
  if (year) *year = parts.tm_year + 1900;
  if (month) *month = parts.tm_mon + 1;
  if (day) *day = parts.tm_mday;
  if (hour) *hour = parts.tm_hour;
  if (minute) *minute = parts.tm_min;
  if (second) *second = parts.tm_sec;
  if (millisecond) *millisecond = static_cast<int>(now.tv_nsec / 1000000);
  if (weekday) *weekday = parts.tm_wday;
  return true;
}

// Fields count from 0. The result is the full field length plus 1, even when the copy was cut, and
// 0 when there is no such field. For "a,,bc", field 2 gives 3, the empty field 1 gives 1 and field
// 3 gives 0.
int GetSeparatedField(const char* text, char* buffer, size_t capacity, char separator, int n) {
  if (buffer && capacity) buffer[0] = '\0';
  if (text == nullptr) return 0;
  const char* p = text;
  for (int i = 0; i < n; ++i) {
    while (*p != '\0' && !(*p == separator && CharLen(p) == 1)) p += CharLen(p);
    if (*p == '\0') return 0;
    ++p;  // the separator
  }
  const char* start = p;
  while (*p != '\0' && !(*p == separator && CharLen(p) == 1)) p += CharLen(p);
  size_t length = static_cast<size_t>(p - start);
  if (buffer && capacity) {
    size_t copy = 0;
    while (copy < length) {
      size_t len = CharLen(start + copy);
      if (copy + len > capacity - 1) break;
      copy += len;
    }
    std::memcpy(buffer, start, copy);
    buffer[copy] = '\0';
  }
  return static_cast<int>(length + 1);
}

// Words count from 1. Quotes are removed and keep spaces inside a word: for "a b" c with the
// quotes, word 1 is a b, the result is 4 and the count is 2. The scan goes on after the wanted
// word to complete the count. A result of 1 means nothing was copied.
int GetCommandLineWord(const char* line, int n, char* buffer, size_t capacity, int* count) {
  if (buffer && capacity) buffer[0] = '\0';
  int words = 0;
  size_t copied = 0;
  const char* p = line ? line : "";
  for (;;) {
    while (*p == ' ') ++p;
    if (*p == '\0') break;
    ++words;
    const bool wanted = words == n && buffer != nullptr && capacity != 0;
    bool quoted = false;
    bool full = false;  // once a character does not fit, the rest of the word is cut
    while (*p != '\0' && (quoted || *p != ' ')) {
      size_t len = CharLen(p);
      if (len == 1 && *p == '"') {
        quoted = !quoted;
      } else if (wanted && !full) {
        // Without this flag, a one-byte character could still be appended after a double-byte one
        // that did not fit.
        full = copied + len > capacity - 1;
        if (!full) {
          std::memcpy(buffer + copied, p, len);
          copied += len;
        }
      }
      p += len;
    }
    if (wanted) buffer[copied] = '\0';
  }
  if (count) *count = words;
  return buffer ? static_cast<int>(copied + 1) : 0;
}

// Both ends are included: for 1 to 6 the range is 6, and a draw of 20 gives 1 + 20 % 6 = 3. An
// empty or reversed range returns high without using the generator.
int RandomRange(int low, int high) {
  if (high <= low) return high;
  const int64_t range = int64_t(high) - int64_t(low) + 1;  // up to 2^32
  // Ranges that the two-call draw covers with at least even odds keep its exact results;
  // the draw count is bounded so that no generator sequence can hold the loop.
  constexpr int64_t kTwoCallSpan = 0x7FFF7FFF;
  constexpr int kMaxDraws = 1024;
  // The span is the largest two-call value for 15-bit draws, 0x7FFF * 65536 + 0x7FFF. If all 1024
  // draws are rejected, the last one is used.
  if (range <= kTwoCallSpan / 2) {
    int64_t r = 0;
    for (int i = 0; i < kMaxDraws; ++i) {
      r = int64_t(Rand()) * 65536 + Rand();
      if (r < kTwoCallSpan - range) break;
    }
    return static_cast<int>(low + r % range);
  }
  // Wide ranges: a 45-bit draw from three calls, rejecting the biased tail.
  constexpr int64_t kWideSpan = int64_t(1) << 45;
  // The largest multiple of range within 2^45, so each remainder is equally frequent below it. For
  // a range of 2^32 it is 2^45 itself and nothing is rejected.
  const int64_t limit = kWideSpan - kWideSpan % range;
  int64_t r = 0;
  for (int i = 0; i < kMaxDraws; ++i) {
    r = (int64_t(Rand()) << 30) | (int64_t(Rand()) << 15) | int64_t(Rand());
    if (r < limit) break;
  }
  return static_cast<int>(low + r % range);
}

// Returns where the next line starts, or the terminating zero at the end of the text. When the
// limit, counted in characters, or the buffer stops the copy, the result points into the same
// line, and the next call continues there.
const char* ReadTextLine(const char* text, char* buffer, size_t capacity, int limit) {
  if (text == nullptr) {
    if (buffer && capacity) buffer[0] = '\0';
    return text;
  }
  const char* p = text;
  size_t copied = 0;
  int chars = 0;
  const bool canWrite = buffer != nullptr && capacity != 0;
  while (*p != '\0' && *p != '\r' && *p != '\n' && chars < limit) {
    size_t len = CharLen(p);
    if (canWrite) {
      if (copied + len > capacity - 1) break;
      std::memcpy(buffer + copied, p, len);
      copied += len;
    }
    p += len;
    ++chars;
  }
  if (canWrite) buffer[copied] = '\0';
  // "\r\n" and "\n\r" count as one break, but "\n\n" as two, so empty lines are kept.
  if (*p == '\r') return p + (p[1] == '\n' ? 2 : 1);
  if (*p == '\n') return p + (p[1] == '\r' ? 2 : 1);
  return p;
}

// Picks the mode with the smallest width plus height that covers the request: for 800x600,
// 1024x768 (1792) beats 1280x720 (2000). On a tie the earlier mode stays, and an exact match ends
// the search. The outputs are untouched on failure.
bool FindDisplayMode(int* outWidth, int* outHeight, int width, int height) {
  DisplayMode mode;
  if (!EnumDisplayMode(0, mode)) return false;
  bool found = false;
  int64_t bestSum = 0;
  int bestW = 0, bestH = 0;
  for (int i = 0;; ++i) {
    if (i > 0 && !EnumDisplayMode(i, mode)) break;
    const bool depthOk =
        mode.bitsPerPixel == 16 || mode.bitsPerPixel == 24 || mode.bitsPerPixel == 32;
    if (depthOk && mode.width >= width && mode.height >= height) {
      int64_t sum = int64_t(mode.width) + mode.height;
      if (!found || sum < bestSum) {
        found = true;
        bestSum = sum;
        bestW = mode.width;
        bestH = mode.height;
      }
      if (bestW == width && bestH == height) break;
    }
    // Stops before ++i would overflow.
    if (i == INT32_MAX) break;
  }
  if (!found) return false;
  if (outWidth) *outWidth = bestW;
  if (outHeight) *outHeight = bestH;
  return true;
}

}  // namespace quox
