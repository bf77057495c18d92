// The fading transitions' blend rows. The plain form keeps red and blue in one word: the
// products wrap in 32 bits, but the bits that reach the three result bytes after the
// shift by n (n <= 8) are those of the exact floor, and the low field never carries into
// the red one because the true blue result lies in 0..255. The lane form has the same
// property in 16-bit lanes.
#include "display/transition/blend_arithmetic.h"

#include "display/image/blitter.h"

#if defined(__SSE2__)
#include <emmintrin.h>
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

bool UseLanes() {
#if defined(__SSE2__)
  return blit::VectorRowsEnabled();
#else
  return false;
#endif
}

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

bool HaveLaneRows() {
#if defined(__SSE2__)
  return true;
#else
  return false;
#endif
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

void SelectRow(uint32_t* d, const uint32_t* a, const uint32_t* b, const uint8_t* v, int64_t count,
               int32_t threshold) {
  if (UseLanes()) return SelectRowLanes(d, a, b, v, count, threshold);
  SelectRowPlain(d, a, b, v, count, threshold);
}

void BlendRowConst(uint32_t* d, const uint32_t* a, const uint32_t* b, int64_t count, uint32_t w,
                   int n) {
  if (UseLanes()) return BlendRowConstLanes(d, a, b, count, w, n);
  BlendRowConstPlain(d, a, b, count, w, n);
}

void BlendRowRamp(uint32_t* d, const uint32_t* a, const uint32_t* b, int64_t count, int32_t w0,
                  int32_t step) {
  if (UseLanes()) return BlendRowRampLanes(d, a, b, count, w0, step);
  BlendRowRampPlain(d, a, b, count, w0, step);
}

void BlendRowWeights(uint32_t* d, const uint32_t* a, const uint32_t* b, const uint16_t* w,
                     int64_t count) {
  if (UseLanes()) return BlendRowWeightsLanes(d, a, b, w, count);
  BlendRowWeightsPlain(d, a, b, w, count);
}

}  // namespace quox::transition
