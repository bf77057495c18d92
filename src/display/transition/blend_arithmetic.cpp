// The fading transitions' blend rows. The plain form keeps red and blue in one word: the
// products wrap in 32 bits, but the bits that reach the three result bytes after the
// shift by n (n <= 8) are those of the exact floor, and the low field never carries into
// the red one because the true blue result lies in 0..255. The lane form has the same
// property in 16-bit lanes.
#include "display/transition/blend_arithmetic.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if QUOX_HAVE_AVX2
#include <immintrin.h>
#endif

namespace quox::transition {

namespace {

constexpr uint32_t kRedBlue = 0x00FF00FF;
constexpr uint32_t kGreen = 0x0000FF00;

#if defined(__SSE2__)
// Two pixels' channels in 16-bit lanes blended by the lane factors f: a + ((b - a) * f >> n).
inline __m128i MixLanes(__m128i a16, __m128i b16, __m128i f, __m128i shift) {
  __m128i prod = _mm_mullo_epi16(_mm_sub_epi16(b16, a16), f);
  __m128i r = _mm_add_epi16(a16, _mm_srl_epi16(prod, shift));
  return _mm_and_si128(r, _mm_set1_epi16(0xFF));
}

// Four pixels; flo holds the factors of pixels 0-1, fhi those of 2-3.
inline __m128i Mix4(__m128i a, __m128i b, __m128i flo, __m128i fhi, __m128i shift) {
  const __m128i zero = _mm_setzero_si128();
  __m128i lo = MixLanes(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), flo, shift);
  __m128i hi = MixLanes(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), fhi, shift);
  return _mm_and_si128(_mm_packus_epi16(lo, hi), _mm_set1_epi32(0x00FFFFFF));
}

inline __m128i Load(const uint32_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store(uint32_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
#endif

#if QUOX_HAVE_AVX2
// Eight pixels in two 128-bit halves, each blended like Mix4: flo holds the factors of
// pixels 0, 1, 4, 5 and fhi those of 2, 3, 6, 7 (the unpacks work within each half).
QUOX_AVX2 inline __m256i MixLanes8(__m256i a16, __m256i b16, __m256i f, __m128i shift) {
  __m256i prod = _mm256_mullo_epi16(_mm256_sub_epi16(b16, a16), f);
  __m256i r = _mm256_add_epi16(a16, _mm256_srl_epi16(prod, shift));
  return _mm256_and_si256(r, _mm256_set1_epi16(0xFF));
}

QUOX_AVX2 inline __m256i Mix8(__m256i a, __m256i b, __m256i flo, __m256i fhi, __m128i shift) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i lo = MixLanes8(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero), flo, shift);
  __m256i hi = MixLanes8(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero), fhi, shift);
  return _mm256_and_si256(_mm256_packus_epi16(lo, hi), _mm256_set1_epi32(0x00FFFFFF));
}

QUOX_AVX2 inline __m256i Load8(const uint32_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
QUOX_AVX2 inline void Store8(uint32_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// d = a or b with the fourth byte cleared: the blend at weight 0 or 2^n.
QUOX_AVX2 void CopyRgbAvx2(uint32_t* d, const uint32_t* s, int64_t count) {
  const __m256i rgb = _mm256_set1_epi32(0x00FFFFFF);
  int64_t i = 0;
  for (; i + 8 <= count; i += 8) Store8(d + i, _mm256_and_si256(Load8(s + i), rgb));
  for (; i < count; ++i) d[i] = s[i] & 0x00FFFFFF;
}

// Eight pixels blended by byte weights. The channel bytes of a and b, made signed by
// flipping their top bit, are interleaved and multiplied by the unsigned weight pairs
// (2^n - w, w) in one pmaddubsw: a (2^n - w) + b w - 128 * 2^n, which lies in
// [-128 * 2^n, 127 * 2^n] and so never saturates. Adding the bias 128 * 2^n back (mod
// 2^16) gives a * 2^n + (b - a) w, at most 255 * 2^n, and the shift by n its floor. The
// fourth byte's weights and bias are 0, so it comes out 0. wlo holds the weight pairs of
// pixels 0, 1, 4, 5 and whi those of 2, 3, 6, 7 (the unpacks work within each half).
QUOX_AVX2 inline __m256i MixBytes8(__m256i a, __m256i b, __m256i wlo, __m256i whi, __m256i bias,
                                   __m128i shift) {
  const __m256i flip = _mm256_set1_epi8(char(0x80));
  a = _mm256_xor_si256(a, flip);
  b = _mm256_xor_si256(b, flip);
  const __m256i lo = _mm256_maddubs_epi16(wlo, _mm256_unpacklo_epi8(a, b));
  const __m256i hi = _mm256_maddubs_epi16(whi, _mm256_unpackhi_epi8(a, b));
  return _mm256_packus_epi16(_mm256_srl_epi16(_mm256_add_epi16(lo, bias), shift),
                             _mm256_srl_epi16(_mm256_add_epi16(hi, bias), shift));
}

// The byte pairs (2^n - w, w) of one pixel's three channels, and (0, 0) for the fourth.
inline uint64_t WeightPairs(uint32_t w, int n) {
  const uint64_t pair = uint64_t((1u << n) - w) | (uint64_t(w) << 8);
  return pair | (pair << 16) | (pair << 32);
}

// The bias 128 * 2^n (mod 2^16) in the three channel lanes of each pixel.
QUOX_AVX2 inline __m256i BiasLanes(int n) {
  const uint64_t c = uint64_t(128u << n) & 0xFFFF;
  return _mm256_set1_epi64x(int64_t(c | (c << 16) | (c << 32)));
}

QUOX_AVX2 void BlendRowConstAvx2(uint32_t* d, const uint32_t* a, const uint32_t* b, int64_t count,
                                 uint32_t w, int n) {
  if (w == 0) return CopyRgbAvx2(d, a, count);
  if (w >= (1u << n)) return CopyRgbAvx2(d, b, count);
  const __m256i weights = _mm256_set1_epi64x(int64_t(WeightPairs(w, n)));
  const __m256i bias = BiasLanes(n);
  const __m128i shift = _mm_cvtsi32_si128(n);
  int64_t i = 0;
  for (; i + 8 <= count; i += 8)
    Store8(d + i, MixBytes8(Load8(a + i), Load8(b + i), weights, weights, bias, shift));
  BlendRowConstPlain(d + i, a + i, b + i, count - i, w, n);
}

QUOX_AVX2 void BlendRowRampAvx2(uint32_t* d, const uint32_t* a, const uint32_t* b, int64_t count,
                                int32_t w0, int32_t step) {
  int64_t i = 0;
  const int64_t last = w0 + (count - 1) * int64_t(step);
  if (count >= 8 && w0 >= 1 && w0 <= 255 && last >= 1 && last <= 255) {
    // Every weight of the row fits a byte pair: the pairs move by (-8 step, 8 step) per
    // eight pixels, and byte arithmetic mod 256 keeps them exact while they stay in range.
    const auto w = [&](int32_t k) { return int64_t(WeightPairs(uint32_t(w0 + k * step), 8)); };
    __m256i wlo = _mm256_set_epi64x(w(5), w(4), w(1), w(0));
    __m256i whi = _mm256_set_epi64x(w(7), w(6), w(3), w(2));
    const uint64_t pair = uint64_t(uint8_t(-8 * step)) | (uint64_t(uint8_t(8 * step)) << 8);
    const __m256i advance = _mm256_set1_epi64x(int64_t(pair | (pair << 16) | (pair << 32)));
    const __m256i bias = BiasLanes(8);
    const __m128i shift = _mm_cvtsi32_si128(8);
    for (; i + 8 <= count; i += 8) {
      Store8(d + i, MixBytes8(Load8(a + i), Load8(b + i), wlo, whi, bias, shift));
      wlo = _mm256_add_epi8(wlo, advance);
      whi = _mm256_add_epi8(whi, advance);
    }
  } else if (count >= 8) {
    const __m128i shift = _mm_cvtsi32_si128(8);
    // Four lanes of each of the two pixels' weights.
    const auto pair = [](int32_t first, int32_t second) {
      return _mm_set_epi16(int16_t(second), int16_t(second), int16_t(second), int16_t(second),
                           int16_t(first), int16_t(first), int16_t(first), int16_t(first));
    };
    const auto w = [&](int32_t k) { return w0 + k * step; };
    __m256i flo = _mm256_set_m128i(pair(w(4), w(5)), pair(w(0), w(1)));
    __m256i fhi = _mm256_set_m128i(pair(w(6), w(7)), pair(w(2), w(3)));
    const __m256i advance = _mm256_set1_epi16(int16_t(8 * step));
    for (; i + 8 <= count; i += 8) {
      Store8(d + i, Mix8(Load8(a + i), Load8(b + i), flo, fhi, shift));
      flo = _mm256_add_epi16(flo, advance);
      fhi = _mm256_add_epi16(fhi, advance);
    }
  }
  BlendRowRampPlain(d + i, a + i, b + i, count - i, w0 + int32_t(i) * step, step);
}

QUOX_AVX2 void BlendRowWeightsAvx2(uint32_t* d, const uint32_t* a, const uint32_t* b,
                                   const uint16_t* w, int64_t count) {
  const __m128i shift = _mm_cvtsi32_si128(8);
  int64_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128i wv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i));
    const __m128i first = _mm_unpacklo_epi16(wv, wv);   // w0 w0 w1 w1 w2 w2 w3 w3
    const __m128i second = _mm_unpackhi_epi16(wv, wv);  // w4 w4 ... w7 w7
    const __m256i flo =
        _mm256_set_m128i(_mm_unpacklo_epi32(second, second), _mm_unpacklo_epi32(first, first));
    const __m256i fhi =
        _mm256_set_m128i(_mm_unpackhi_epi32(second, second), _mm_unpackhi_epi32(first, first));
    Store8(d + i, Mix8(Load8(a + i), Load8(b + i), flo, fhi, shift));
  }
  BlendRowWeightsPlain(d + i, a + i, b + i, w + i, count - i);
}

QUOX_AVX2 void BlendRowRuleSoftAvx2(uint32_t* d, const uint32_t* a, const uint32_t* b,
                                    const uint8_t* v, int64_t count, int32_t offset) {
  int64_t i = 0;
  if (offset >= -32768 && offset <= 32767 - 255) {  // v + offset fits the 16-bit lanes
    const __m128i shift = _mm_cvtsi32_si128(8);
    const __m128i q = _mm_set1_epi16(int16_t(offset));
    const __m128i lowest = _mm_setzero_si128(), highest = _mm_set1_epi16(256);
    // Each half spreads its four weights over their pixels' four lanes.
    const __m256i spreadLo =
        _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3,  //
                         8, 9, 8, 9, 8, 9, 8, 9, 10, 11, 10, 11, 10, 11, 10, 11);
    const __m256i spreadHi =
        _mm256_setr_epi8(4, 5, 4, 5, 4, 5, 4, 5, 6, 7, 6, 7, 6, 7, 6, 7,  //
                         12, 13, 12, 13, 12, 13, 12, 13, 14, 15, 14, 15, 14, 15, 14, 15);
    for (; i + 8 <= count; i += 8) {
      const __m128i v8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + i));
      const __m128i w =
          _mm_min_epi16(_mm_max_epi16(_mm_add_epi16(_mm_cvtepu8_epi16(v8), q), lowest), highest);
      const __m256i both = _mm256_broadcastsi128_si256(w);
      const __m256i flo = _mm256_shuffle_epi8(both, spreadLo);
      const __m256i fhi = _mm256_shuffle_epi8(both, spreadHi);
      Store8(d + i, Mix8(Load8(a + i), Load8(b + i), flo, fhi, shift));
    }
  }
  BlendRowRuleSoftPlain(d + i, a + i, b + i, v + i, count - i, offset);
}

QUOX_AVX2 void SelectRowAvx2(uint32_t* d, const uint32_t* a, const uint32_t* b, const uint8_t* v,
                             int64_t count, int32_t threshold) {
  int64_t i = 0;
  if (threshold > 0 && threshold <= 255) {
    const __m256i below = _mm256_set1_epi32(threshold - 1);
    for (; i + 8 <= count; i += 8) {
      const __m128i v8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + i));
      const __m256i mask = _mm256_cmpgt_epi32(_mm256_cvtepu8_epi32(v8), below);
      Store8(d + i, _mm256_blendv_epi8(Load8(a + i), Load8(b + i), mask));
    }
  }
  SelectRowPlain(d + i, a + i, b + i, v + i, count - i, threshold);
}
#endif

}  // namespace

uint32_t BlendReference(uint32_t a, uint32_t b, uint32_t w, int n) {
  uint32_t r = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const int32_t ca = int32_t((a >> shift) & 0xFF), cb = int32_t((b >> shift) & 0xFF);
    const int32_t c = ca + (((cb - ca) * int32_t(w)) >> n);  // arithmetic shift: the floor
    r |= uint32_t(c) << shift;
  }
  return r;
}

uint32_t BlendPacked(uint32_t a, uint32_t b, uint32_t w, int n) {
  const uint32_t arb = a & kRedBlue, ag = a & kGreen;
  const uint32_t rb = (arb + ((((b & kRedBlue) - arb) * w) >> n)) & kRedBlue;
  const uint32_t g = (ag + ((((b & kGreen) - ag) * w) >> n)) & kGreen;
  return rb | g;
}

void BlendRowConstPlain(uint32_t* d, const uint32_t* a, const uint32_t* b, int64_t count,
                        uint32_t w, int n) {
  for (int64_t i = 0; i < count; ++i) d[i] = BlendPacked(a[i], b[i], w, n);
}

void BlendRowRampPlain(uint32_t* d, const uint32_t* a, const uint32_t* b, int64_t count, int32_t w0,
                       int32_t step) {
  int32_t w = w0;
  for (int64_t i = 0; i < count; ++i, w += step) d[i] = BlendPacked(a[i], b[i], uint32_t(w), 8);
}

void BlendRowWeightsPlain(uint32_t* d, const uint32_t* a, const uint32_t* b, const uint16_t* w,
                          int64_t count) {
  for (int64_t i = 0; i < count; ++i) d[i] = BlendPacked(a[i], b[i], w[i], 8);
}

void BlendRowConstLanes(uint32_t* d, const uint32_t* a, const uint32_t* b, int64_t count,
                        uint32_t w, int n) {
  int64_t i = 0;
#if defined(__SSE2__)
  const __m128i f = _mm_set1_epi16(int16_t(w));
  const __m128i shift = _mm_cvtsi32_si128(n);
  for (; i + 4 <= count; i += 4) Store(d + i, Mix4(Load(a + i), Load(b + i), f, f, shift));
#endif
  BlendRowConstPlain(d + i, a + i, b + i, count - i, w, n);
}

void BlendRowRampLanes(uint32_t* d, const uint32_t* a, const uint32_t* b, int64_t count, int32_t w0,
                       int32_t step) {
  int64_t i = 0;
#if defined(__SSE2__)
  if (count >= 4) {
    const __m128i shift = _mm_cvtsi32_si128(8);
    const auto pair = [](int32_t first, int32_t second) {
      return _mm_set_epi16(int16_t(second), int16_t(second), int16_t(second), int16_t(second),
                           int16_t(first), int16_t(first), int16_t(first), int16_t(first));
    };
    __m128i flo = pair(w0, w0 + step), fhi = pair(w0 + 2 * step, w0 + 3 * step);
    const __m128i advance = _mm_set1_epi16(int16_t(4 * step));
    for (; i + 4 <= count; i += 4) {
      Store(d + i, Mix4(Load(a + i), Load(b + i), flo, fhi, shift));
      flo = _mm_add_epi16(flo, advance);
      fhi = _mm_add_epi16(fhi, advance);
    }
  }
#endif
  BlendRowRampPlain(d + i, a + i, b + i, count - i, w0 + int32_t(i) * step, step);
}

void BlendRowWeightsLanes(uint32_t* d, const uint32_t* a, const uint32_t* b, const uint16_t* w,
                          int64_t count) {
  int64_t i = 0;
#if defined(__SSE2__)
  const __m128i shift = _mm_cvtsi32_si128(8);
  for (; i + 4 <= count; i += 4) {
    __m128i wv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(w + i));
    __m128i doubled = _mm_unpacklo_epi16(wv, wv);  // w0 w0 w1 w1 w2 w2 w3 w3
    __m128i flo = _mm_unpacklo_epi32(doubled, doubled);
    __m128i fhi = _mm_unpackhi_epi32(doubled, doubled);
    Store(d + i, Mix4(Load(a + i), Load(b + i), flo, fhi, shift));
  }
#endif
  BlendRowWeightsPlain(d + i, a + i, b + i, w + i, count - i);
}

void BlendRowRuleSoftPlain(uint32_t* d, const uint32_t* a, const uint32_t* b, const uint8_t* v,
                           int64_t count, int32_t offset) {
  for (int64_t i = 0; i < count; ++i)
    d[i] = BlendPacked(a[i], b[i], uint32_t(std::clamp(int32_t(v[i]) + offset, 0, 256)), 8);
}

void BlendRowRuleSoftLanes(uint32_t* d, const uint32_t* a, const uint32_t* b, const uint8_t* v,
                           int64_t count, int32_t offset) {
  // The weights of a stretch of the row, then the lanes' weighted blend over it.
  constexpr int64_t kStretch = 256;
  uint16_t weights[kStretch];
  for (int64_t at = 0; at < count; at += kStretch) {
    const int64_t n = std::min(kStretch, count - at);
    for (int64_t i = 0; i < n; ++i)
      weights[i] = uint16_t(std::clamp(int32_t(v[at + i]) + offset, 0, 256));
    BlendRowWeightsLanes(d + at, a + at, b + at, weights, n);
  }
}

void SelectRowPlain(uint32_t* d, const uint32_t* a, const uint32_t* b, const uint8_t* v,
                    int64_t count, int32_t threshold) {
  for (int64_t i = 0; i < count; ++i) d[i] = int32_t(v[i]) >= threshold ? b[i] : a[i];
}

void SelectRowLanes(uint32_t* d, const uint32_t* a, const uint32_t* b, const uint8_t* v,
                    int64_t count, int32_t threshold) {
  int64_t i = 0;
#if defined(__SSE2__)
  if (threshold > 0 && threshold <= 255) {
    // v >= t exactly where max(v, t) == v (unsigned bytes).
    const __m128i t = _mm_set1_epi8(char(threshold));
    for (; i + 16 <= count; i += 16) {
      const __m128i vv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
      const __m128i m8 = _mm_cmpeq_epi8(_mm_max_epu8(vv, t), vv);
      const __m128i m16lo = _mm_unpacklo_epi8(m8, m8), m16hi = _mm_unpackhi_epi8(m8, m8);
      const __m128i masks[4] = {_mm_unpacklo_epi16(m16lo, m16lo), _mm_unpackhi_epi16(m16lo, m16lo),
                                _mm_unpacklo_epi16(m16hi, m16hi), _mm_unpackhi_epi16(m16hi, m16hi)};
      for (int q = 0; q < 4; ++q) {
        const int64_t at = i + 4 * q;
        const __m128i av = Load(a + at), bv = Load(b + at);
        Store(d + at, _mm_or_si128(_mm_and_si128(masks[q], bv), _mm_andnot_si128(masks[q], av)));
      }
    }
  }
#endif
  SelectRowPlain(d + i, a + i, b + i, v + i, count - i, threshold);
}

const BlendRows& BlendRowsFor(SimdForm form) {
  static constexpr BlendRows kPlain{BlendRowConstPlain, BlendRowRampPlain, BlendRowWeightsPlain,
                                    BlendRowRuleSoftPlain, SelectRowPlain};
  static constexpr BlendRows kLanes{BlendRowConstLanes, BlendRowRampLanes, BlendRowWeightsLanes,
                                    BlendRowRuleSoftLanes, SelectRowLanes};
  form = std::min(form, BestSimdForm());
#if QUOX_HAVE_AVX2
  static constexpr BlendRows kAvx2{BlendRowConstAvx2, BlendRowRampAvx2, BlendRowWeightsAvx2,
                                   BlendRowRuleSoftAvx2, SelectRowAvx2};
  if (form == SimdForm::kAvx2) return kAvx2;
#endif
  return form == SimdForm::kPlain ? kPlain : kLanes;
}

const BlendRows& ActiveBlendRows() { return BlendRowsFor(ActiveSimdForm()); }

}  // namespace quox::transition
