/*
 * Opens a plain file for reading and passes reads, seeks and size queries on to one DiskFile
 * member. Both ways of opening share one attempt that also enforces the size limit, and the loop
 * around it repeats the attempt for as long as the user answers the error box with Retry.
 */
#include "core/file_reader.h"

#include <cstdio>
#include <string>

#include "platform/errors.h"
#include "platform/widgets/msgbox.h"
#include "platform/winapi.h"

namespace quox {

FileReader::~FileReader() { Close(); }

bool FileReader::TryOpen(const char* name) {
  if (name == nullptr) {
    SetLastErrorCode(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (!file_.OpenRead(name)) return false;
  if (sizeLimit != 0) {
    int64_t size = file_.Size();
    if (size < 0) {
      // Closing may change the last error code, so the one left by Size is saved first and put
      // back.
      uint32_t code = GetLastErrorCode();
      file_.Close();
      SetLastErrorCode(code);
      return false;
    }
    if (static_cast<uint64_t>(size) > sizeLimit) {
      file_.Close();
      SetLastErrorCode(ERROR_OUTOFMEMORY);
      return false;
    }
  }
  return true;
}

bool FileReader::Open(const char* name, bool showError) {
  if (IsOpen()) return false;
  for (;;) {
    if (TryOpen(name)) return true;
    if (!showError) return false;
    uint32_t code = GetLastErrorCode();
    std::string comment = SystemErrorText(code);
    std::string shownName = name ? name : "";
    std::string text = "filename:" + shownName + "\nerrorcode:" + std::to_string(code) +
                       "\n\nerrorcomment:" + comment + "\n";
    int answer =
        MessageBox(nullptr, text, "ReadFile Access Error", MB_ICONEXCLAMATION | MB_RETRYCANCEL);
    if (answer != IDRETRY) {
      // The box may have changed the last error code; the caller gets the one from the failed
      // attempt.
      SetLastErrorCode(code);
      return false;
    }
  }
}

bool FileReader::OpenLimited(const char* name, bool showError) {
  // The limit stays set in the object, so a later plain Open is bound by it too.
  sizeLimit = kFileReaderSizeLimit;
  return Open(name, showError);
}

size_t FileReader::Read(void* buffer, size_t count) {
  if (!IsOpen() || buffer == nullptr) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < count) {
    size_t n = file_.Read(out + done, count - done);
    if (n == 0) break;
    done += n;
  }
  return done;
}

bool FileReader::Seek(int64_t offset, int method) {
  if (!IsOpen()) return false;
  if (method < SeekBegin || method > SeekEnd) {
    SetLastErrorCode(ERROR_INVALID_PARAMETER);
    return false;
  }
  return file_.Seek(offset, method);
}

int64_t FileReader::GetSize() {
  if (!IsOpen()) return 0;
  return file_.Size();
}

void FileReader::Close() { file_.Close(); }

}  // namespace quox
