/*
 * Turns a double into a 32-bit integer, testing the range before casting.
 */
#include "core/numeric.h"

#include <cmath>

namespace quox {

int32_t TruncToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return int32_t(v);
}

}  // namespace quox
