// The blend of the fading transitions: per colour channel, result = a + floor((b - a) * w
// / 2^n) with a weight w from 0 to 2^n, so a result always lies between a and b. The rows
// compute red and blue together in one 32-bit word and green alone (the plain form), or
// every channel in its own 16-bit lane four pixels at a time (SSE2) or eight (AVX2); all
// give the per-channel result bit for bit, with the fourth byte 0.
#pragma once
#include <cstdint>

#include "platform/simd.h"

namespace quox::transition {

// The per-channel formula, one pixel.
uint32_t BlendReference(uint32_t a, uint32_t b, uint32_t w, int n);
// The same with red and blue in one word.
uint32_t BlendPacked(uint32_t a, uint32_t b, uint32_t w, int n);

// The rows of one vector form. A transition takes them once per step.
struct BlendRows {
  // d[i] = blend(a[i], b[i]) with one weight and exponent n (1..8). d may equal a or b.
  void (*Const)(uint32_t* d, const uint32_t* a, const uint32_t* b, int64_t count, uint32_t w,
                int n);
  // Exponent 8 with the weight w0 + i * step at pixel i; every weight must lie in 0..256.
  void (*Ramp)(uint32_t* d, const uint32_t* a, const uint32_t* b, int64_t count, int32_t w0,
               int32_t step);
  // Exponent 8 with a weight (0..256) per pixel.
  void (*Weights)(uint32_t* d, const uint32_t* a, const uint32_t* b, const uint16_t* w,
                  int64_t count);
  // Exponent 8 with the weight clamp(v[i] + offset, 0, 256) at pixel i (the soft rule).
  void (*RuleSoft)(uint32_t* d, const uint32_t* a, const uint32_t* b, const uint8_t* v,
                   int64_t count, int32_t offset);
  // The hard threshold: d[i] = v[i] >= threshold ? b[i] : a[i].
  void (*Select)(uint32_t* d, const uint32_t* a, const uint32_t* b, const uint8_t* v, int64_t count,
                 int32_t threshold);
};

// The rows of a form (a form this build lacks gives the next one below).
const BlendRows& BlendRowsFor(SimdForm form);
// The rows of the form in use.
const BlendRows& ActiveBlendRows();

// The plain and the SSE2 lane rows the tables hold.
void SelectRowPlain(uint32_t* d, const uint32_t* a, const uint32_t* b, const uint8_t* v,
                    int64_t count, int32_t threshold);
void SelectRowLanes(uint32_t* d, const uint32_t* a, const uint32_t* b, const uint8_t* v,
                    int64_t count, int32_t threshold);
void BlendRowConstPlain(uint32_t* d, const uint32_t* a, const uint32_t* b, int64_t count,
                        uint32_t w, int n);
void BlendRowRampPlain(uint32_t* d, const uint32_t* a, const uint32_t* b, int64_t count, int32_t w0,
                       int32_t step);
void BlendRowWeightsPlain(uint32_t* d, const uint32_t* a, const uint32_t* b, const uint16_t* w,
                          int64_t count);
void BlendRowRuleSoftPlain(uint32_t* d, const uint32_t* a, const uint32_t* b, const uint8_t* v,
                           int64_t count, int32_t offset);
void BlendRowRuleSoftLanes(uint32_t* d, const uint32_t* a, const uint32_t* b, const uint8_t* v,
                           int64_t count, int32_t offset);
void BlendRowConstLanes(uint32_t* d, const uint32_t* a, const uint32_t* b, int64_t count,
                        uint32_t w, int n);
void BlendRowRampLanes(uint32_t* d, const uint32_t* a, const uint32_t* b, int64_t count, int32_t w0,
                       int32_t step);
void BlendRowWeightsLanes(uint32_t* d, const uint32_t* a, const uint32_t* b, const uint16_t* w,
                          int64_t count);

}  // namespace quox::transition
