// Checked conversions of script- and file-derived numbers, shared by every subsystem.
#pragma once
#include <algorithm>
#include <cstdint>

namespace quox {

// trunc toward zero; NaN gives 0, values beyond the 32-bit range saturate.
int32_t TruncToInt(double v);

// A 64-bit value clamped into the 32-bit range.
inline int32_t SaturateToInt32(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace quox
