// The calling thread's last system error code, in the classic numbering (winapi.h),
// and its message text.
#pragma once
#include <cstdint>
#include <string>

namespace quox {

uint32_t GetLastErrorCode();
void SetLastErrorCode(uint32_t code);
// Maps a POSIX errno value to the classic error code.
uint32_t ErrorCodeFromErrno(int err);
// Sets the last error code from errno and returns it.
uint32_t SetLastErrorFromErrno();
// The system's message text for an error code (CP932, no trailing line end).
std::string SystemErrorText(uint32_t code);

}  // namespace quox
