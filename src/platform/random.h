// The process-wide pseudo-random generator with the classic 32-bit C-runtime formula:
// state = state * 214013 + 2531011; result (state >> 16) & 0x7FFF.
#pragma once
#include <cstdint>

namespace quox {

constexpr int RAND_MAX_VALUE = 0x7FFF;

void SRand(uint32_t seed);
// 0 .. 32767.
int Rand();

}  // namespace quox
