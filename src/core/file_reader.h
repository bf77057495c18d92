// The small read-only file object through which the archives and several loaders read
// plain files.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/files.h"

namespace quox {

// The largest file FileReader::OpenLimited accepts.
constexpr uint64_t kFileReaderSizeLimit = 0x7FFFFFFF;

// A read-only file opened by game name (found without regard to case).
class FileReader {
 public:
  // Seek methods.
  enum : int { SeekBegin = 0, SeekCurrent = 1, SeekEnd = 2 };
  static constexpr uint32_t kAttributeNormal = 0x80;

  FileReader() = default;
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // Fails when already open. With a size limit set, a larger file fails with
  // ERROR_OUTOFMEMORY. With showError a failure shows the "ReadFile Access Error" box,
  // whose Retry tries again.
  bool Open(const char* name, bool showError);
  // Open with the size limit kFileReaderSizeLimit.
  bool OpenLimited(const char* name, bool showError);
  // Bytes read (fewer only at the end of the file or on an error); 0 when closed.
  size_t Read(void* buffer, size_t count);
  // method: SeekBegin, SeekCurrent or SeekEnd. False on an error or when closed.
  bool Seek(int64_t offset, int method);
  // The file's size; -1 on a system error; 0 when closed.
  int64_t GetSize();
  void Close();
  bool IsOpen() const { return file_.IsOpen(); }

  uint32_t attributes = kAttributeNormal;  // kept for the open; no effect here
  uint64_t sizeLimit = 0;                  // 0 = none

 private:
  bool TryOpen(const char* name);
  DiskFile file_;
};

}  // namespace quox
