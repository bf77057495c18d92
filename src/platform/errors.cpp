/*
 * Keeps one error code per thread and translates between three forms: errno values, the classic
 * codes and their message texts. Code that fails in a system call uses SetLastErrorFromErrno; code
 * that finds the fault itself sets a classic code directly. Both tables have a default, so an
 * unlisted value still gives an answer.
 */
#include "platform/errors.h"

#include <cerrno>
#include <cstring>

#include "platform/winapi.h"

namespace quox {

namespace {
// Thread-local, so a failure on one thread does not overwrite the code another is about to read.
// Successful calls need not reset it, so it means something only after a failure.
thread_local uint32_t t_lastError = 0;
}

uint32_t GetLastErrorCode() { return t_lastError; }
void SetLastErrorCode(uint32_t code) { t_lastError = code; }

// Several errno values share one code, so the mapping cannot be reversed.
uint32_t ErrorCodeFromErrno(int err) {
  switch (err) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EROFS:
      return ERROR_WRITE_PROTECT;
    case EBUSY:
    // ETXTBSY comes from opening a running program for writing, which is a file in use like EBUSY.
    case ETXTBSY:
      return ERROR_SHARING_VIOLATION;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    // The same code that DiskFile::OpenRead sets when the name turns out to be a folder.
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case EIO:
      return ERROR_READ_FAULT;
    default:
      return ERROR_INVALID_FUNCTION;
  }
}

// Call it right after the failed call, because any library call in between may change errno.
uint32_t SetLastErrorFromErrno() {
  uint32_t code = ErrorCodeFromErrno(errno);
  t_lastError = code;
  return code;
}

// The texts are plain ASCII, so they read the same in CP932 and UTF-8.
std::string SystemErrorText(uint32_t code) {
  switch (code) {
    case ERROR_SUCCESS:
      return "The operation completed successfully.";
    case ERROR_INVALID_FUNCTION:
      return "Incorrect function.";
    case ERROR_FILE_NOT_FOUND:
      return "The system cannot find the file specified.";
    case ERROR_PATH_NOT_FOUND:
      return "The system cannot find the path specified.";
    case ERROR_TOO_MANY_OPEN_FILES:
      return "The system cannot open the file.";
    case ERROR_ACCESS_DENIED:
      return "Access is denied.";
    case ERROR_INVALID_HANDLE:
      return "The handle is invalid.";
    case ERROR_NOT_ENOUGH_MEMORY:
      return "Not enough storage is available to process this command.";
    case ERROR_OUTOFMEMORY:
      return "Not enough storage is available to complete this operation.";
    case ERROR_WRITE_PROTECT:
      return "The media is write protected.";
    case ERROR_WRITE_FAULT:
      return "The system cannot write to the specified device.";
    case ERROR_READ_FAULT:
      return "The system cannot read from the specified device.";
    case ERROR_SHARING_VIOLATION:
      return "The process cannot access the file because it is being used by another process.";
    case ERROR_HANDLE_EOF:
      return "Reached the end of the file.";
    case ERROR_FILE_EXISTS:
      return "The file exists.";
    case ERROR_INVALID_PARAMETER:
      return "The parameter is incorrect.";
    case ERROR_DISK_FULL:
      return "There is not enough space on the disk.";
    case ERROR_INVALID_NAME:
      return "The filename, directory name, or volume label syntax is incorrect.";
    case ERROR_DIR_NOT_EMPTY:
      return "The directory is not empty.";
    case ERROR_ALREADY_EXISTS:
      return "Cannot create a file when that file already exists.";
    case ERROR_FILENAME_EXCED_RANGE:
      return "The filename or extension is too long.";
    default:
      return "Unknown error.";
  }
}

}  // namespace quox
