// The input bytes of a fuzz target read as little-endian numbers; reads past the end
// give zero, so every input drives the target to its end.
#pragma once
#include <cstddef>
#include <cstdint>

namespace quox::fuzz {

struct Bytes {
  const uint8_t* p;
  size_t n;
  size_t at = 0;
  uint8_t U8() { return at < n ? p[at++] : 0; }
  int32_t I16() {
    const uint32_t low = U8();  // read in order: the low byte first
    return int16_t(uint16_t(low | (uint32_t(U8()) << 8)));
  }
  int32_t I32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(U8()) << (8 * i);
    return int32_t(v);
  }
};

}  // namespace quox::fuzz
