// The colour filters of filter layers and baked layer effects: sepia, grey and negative
// over a rectangle of a picture's colour plane. Filter layers run them over the redrawn
// area of every frame, so each has SSE2 and AVX2 forms next to the plain one; all give the
// same bits, which the tests check on every colour. The plain sepia takes float steps; the
// vector forms compute the same bytes from the integer sum S = 299 r + 587 g + 114 b (see
// SepiaFromSum). The grey division by 10 is an exact multiply-shift for the sums that
// occur. The form in use (platform/simd.h) is read once per call.
#include <algorithm>
#include <cstdint>

#include "display/image/blitter.h"
#include "platform/simd.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if QUOX_HAVE_AVX2
#include <immintrin.h>
#endif

namespace quox {

namespace {

constexpr uint32_t kColourBits = 0x00FFFFFF;

inline uint32_t Channel(uint32_t v, int shift) { return (v >> shift) & 0xFF; }

// Calls row(line + left, count) for each line of the rectangle cut to the picture.
template <class Row>
void ForEachRow(Graphic& graphic, const Rect& rect, Row row) {
  if (!graphic.ColourValid()) return;
  const int64_t l = std::max<int64_t>(rect.left, 0), t = std::max<int64_t>(rect.top, 0);
  const int64_t r = std::min<int64_t>(rect.right, graphic.width);
  const int64_t b = std::min<int64_t>(rect.bottom, graphic.height);
  if (l >= r) return;
  for (int64_t y = t; y < b; ++y) row(graphic.ColourLine(int32_t(y)) + l, r - l);
}

// ---- plain forms ----

uint32_t ToByte(float v) {
  v = std::clamp(v, 0.0f, 1.0f);
  return uint32_t(v * 255.0f);
}

uint32_t SepiaPixel(uint32_t p) {
  const float r = float(Channel(p, 16)) / 255.0f;
  const float g = float(Channel(p, 8)) / 255.0f;
  const float b = float(Channel(p, 0)) / 255.0f;
  const float luma = g * 0.587f + r * 0.299f + b * 0.114f;
  const uint32_t red = ToByte(luma + 0.078512f);
  const uint32_t green = ToByte(luma + 0.031304f - 0.039984f);
  const uint32_t blue = ToByte(luma - 0.161252f);
  return (p & 0xFF000000u) | (red << 16) | (green << 8) | blue;
}

uint32_t GreyPixel(uint32_t p) {
  const uint32_t g = (3 * Channel(p, 16) + 6 * Channel(p, 8) + Channel(p, 0)) / 10;
  return (p & 0xFF000000u) | (g << 16) | (g << 8) | g;
}

void SepiaRowPlain(uint32_t* p, int64_t n) {
  for (int64_t i = 0; i < n; ++i) p[i] = SepiaPixel(p[i]);
}
void GreyRowPlain(uint32_t* p, int64_t n) {
  for (int64_t i = 0; i < n; ++i) p[i] = GreyPixel(p[i]);
}
void NegativeRowPlain(uint32_t* p, int64_t n) {
  for (int64_t i = 0; i < n; ++i) p[i] ^= kColourBits;
}

// The vector sepia. Each plain channel is trunc(clamp(luma + c, 0, 1) * 255) with luma
// the float form of S / 255000, so the channel is floor(S / 1000 + e) cut to 0..255, with
// e = 20.02056 (red), -2.2134 (green), -41.11926 (blue). As S is an integer, that is
// floor(S / 1000 + o) for o = 20.0205, -2.2135, -41.1195, a sum never within 0.0005 of an
// integer; these rows take trunc(float(S) * 0.001f + o), whose float error (below 5e-5)
// cannot reach that. Truncation towards zero differs from floor only below 0, which the
// cut to 0..255 (the packs' saturation) makes 0 either way. The tests compare the forms on
// every colour.
constexpr float kSepiaRedLift = 20.0205f, kSepiaGreenLift = -2.2135f, kSepiaBlueLift = -41.1195f;
constexpr float kSepiaScale = 0.001f;

#if defined(__SSE2__)
// ---- SSE2 forms: four pixels at a time ----

inline __m128i Load(const uint32_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store(uint32_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// w0 * (byte 0) + w2 * (byte 2) + w1 * (byte 1) + w3 * (byte 3) of four pixels as 32-bit
// lanes, from two multiply-adds over the 16-bit halves.
inline __m128i WeightedSum(__m128i v, __m128i w02, __m128i w13) {
  const __m128i even = _mm_and_si128(v, _mm_set1_epi32(0x00FF00FF));
  const __m128i odd = _mm_srli_epi16(v, 8);
  return _mm_add_epi32(_mm_madd_epi16(even, w02), _mm_madd_epi16(odd, w13));
}

inline __m128i SepiaChannel(__m128 thousandths, float lift) {
  return _mm_cvttps_epi32(_mm_add_ps(thousandths, _mm_set1_ps(lift)));
}

void SepiaRowSse2(uint32_t* p, int64_t n) {
  const __m128i w02 = _mm_set1_epi32((299 << 16) | 114), w13 = _mm_set1_epi32(587);
  int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i v = Load(p + i);
    const __m128 sum =
        _mm_mul_ps(_mm_cvtepi32_ps(WeightedSum(v, w02, w13)), _mm_set1_ps(kSepiaScale));
    const __m128i blue = SepiaChannel(sum, kSepiaBlueLift);
    const __m128i green = SepiaChannel(sum, kSepiaGreenLift);
    const __m128i red = SepiaChannel(sum, kSepiaRedLift);
    // Bytes b0-b3 g0-g3 r0-r3 a0-a3, each cut to 0..255, then interleaved per pixel.
    const __m128i bytes =
        _mm_packus_epi16(_mm_packs_epi32(blue, green), _mm_packs_epi32(red, _mm_srli_epi32(v, 24)));
    const __m128i bg = _mm_unpacklo_epi8(bytes, _mm_srli_si128(bytes, 4));
    const __m128i high = _mm_srli_si128(bytes, 8);
    const __m128i ra = _mm_unpacklo_epi8(high, _mm_srli_si128(high, 4));
    Store(p + i, _mm_unpacklo_epi16(bg, ra));
  }
  SepiaRowPlain(p + i, n - i);
}

void GreyRowSse2(uint32_t* p, int64_t n) {
  // floor(s / 10) = (s * 6554) >> 16 for every s up to 2550 = 3 * 255 + 6 * 255 + 255; the
  // sum fits the low 16 bits of its lane and the high half multiplies by 0.
  const __m128i tenth = _mm_set1_epi32(6554);
  const __m128i w02 = _mm_set1_epi32((3 << 16) | 1), w13 = _mm_set1_epi32(6);
  const __m128i top = _mm_set1_epi32(int32_t(0xFF000000u));
  int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i v = Load(p + i);
    const __m128i grey = _mm_mulhi_epu16(WeightedSum(v, w02, w13), tenth);
    __m128i out = _mm_or_si128(grey, _mm_slli_epi32(grey, 8));
    out = _mm_or_si128(out, _mm_slli_epi32(grey, 16));
    Store(p + i, _mm_or_si128(out, _mm_and_si128(v, top)));
  }
  GreyRowPlain(p + i, n - i);
}

void NegativeRowSse2(uint32_t* p, int64_t n) {
  const __m128i bits = _mm_set1_epi32(int32_t(kColourBits));
  int64_t i = 0;
  for (; i + 4 <= n; i += 4) Store(p + i, _mm_xor_si128(Load(p + i), bits));
  NegativeRowPlain(p + i, n - i);
}
#endif

#if QUOX_HAVE_AVX2
// ---- AVX2 forms: eight pixels at a time, the SSE2 steps in each 128-bit half ----

QUOX_AVX2 inline __m256i Load8(const uint32_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
QUOX_AVX2 inline void Store8(uint32_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

QUOX_AVX2 inline __m256i SepiaChannel8(__m256 thousandths, float lift) {
  return _mm256_cvttps_epi32(_mm256_add_ps(thousandths, _mm256_set1_ps(lift)));
}

QUOX_AVX2 void SepiaRowAvx2(uint32_t* p, int64_t n) {
  const __m256i w02 = _mm256_set1_epi32((299 << 16) | 114), w13 = _mm256_set1_epi32(587);
  const __m256i evenBytes = _mm256_set1_epi32(0x00FF00FF);
  // From b0-b3 g0-g3 r0-r3 a0-a3 to b0 g0 r0 a0 b1 ... in each half.
  const __m256i interleave = _mm256_broadcastsi128_si256(
      _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i v = Load8(p + i);
    const __m256i s = _mm256_add_epi32(_mm256_madd_epi16(_mm256_and_si256(v, evenBytes), w02),
                                       _mm256_madd_epi16(_mm256_srli_epi16(v, 8), w13));
    const __m256 sum = _mm256_mul_ps(_mm256_cvtepi32_ps(s), _mm256_set1_ps(kSepiaScale));
    const __m256i blue = SepiaChannel8(sum, kSepiaBlueLift);
    const __m256i green = SepiaChannel8(sum, kSepiaGreenLift);
    const __m256i red = SepiaChannel8(sum, kSepiaRedLift);
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(blue, green),
                                              _mm256_packs_epi32(red, _mm256_srli_epi32(v, 24)));
    Store8(p + i, _mm256_shuffle_epi8(bytes, interleave));
  }
  SepiaRowPlain(p + i, n - i);
}

QUOX_AVX2 void GreyRowAvx2(uint32_t* p, int64_t n) {
  // b + 6 g and 3 r in the two 16-bit halves of each pixel, added into a 32-bit sum.
  const __m256i weights = _mm256_set1_epi32(0x00030601);
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i tenth = _mm256_set1_epi32(6554);
  // The grey byte (byte 0 of each pixel) into bytes 0-2, byte 3 cleared.
  const __m256i spread = _mm256_broadcastsi128_si256(
      _mm_setr_epi8(0, 0, 0, -128, 4, 4, 4, -128, 8, 8, 8, -128, 12, 12, 12, -128));
  const __m256i top = _mm256_set1_epi32(int32_t(0xFF000000u));
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i v = Load8(p + i);
    const __m256i sum = _mm256_madd_epi16(_mm256_maddubs_epi16(v, weights), ones);
    const __m256i grey = _mm256_shuffle_epi8(_mm256_mulhi_epu16(sum, tenth), spread);
    Store8(p + i, _mm256_or_si256(grey, _mm256_and_si256(v, top)));
  }
  GreyRowPlain(p + i, n - i);
}

QUOX_AVX2 void NegativeRowAvx2(uint32_t* p, int64_t n) {
  const __m256i bits = _mm256_set1_epi32(int32_t(kColourBits));
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) Store8(p + i, _mm256_xor_si256(Load8(p + i), bits));
  NegativeRowPlain(p + i, n - i);
}
#endif

using FilterRow = void (*)(uint32_t*, int64_t);

// The row of the form in use, chosen once per call.
FilterRow Pick(FilterRow plain, [[maybe_unused]] FilterRow sse2, [[maybe_unused]] FilterRow avx2) {
  [[maybe_unused]] const SimdForm form = ActiveSimdForm();
#if QUOX_HAVE_AVX2
  if (form == SimdForm::kAvx2) return avx2;
#endif
#if defined(__SSE2__)
  if (form != SimdForm::kPlain) return sse2;
#endif
  return plain;
}

}  // namespace

#if !defined(__SSE2__)
#define SepiaRowSse2 SepiaRowPlain
#define GreyRowSse2 GreyRowPlain
#define NegativeRowSse2 NegativeRowPlain
#endif
#if !QUOX_HAVE_AVX2
#define SepiaRowAvx2 SepiaRowPlain
#define GreyRowAvx2 GreyRowPlain
#define NegativeRowAvx2 NegativeRowPlain
#endif

void ApplySepia(Graphic& graphic, const Rect& rect) {
  ForEachRow(graphic, rect, Pick(SepiaRowPlain, SepiaRowSse2, SepiaRowAvx2));
}

void ApplyGrayscale(Graphic& graphic, const Rect& rect) {
  ForEachRow(graphic, rect, Pick(GreyRowPlain, GreyRowSse2, GreyRowAvx2));
}

void ApplyNegative(Graphic& graphic, const Rect& rect) {
  ForEachRow(graphic, rect, Pick(NegativeRowPlain, NegativeRowSse2, NegativeRowAvx2));
}

}  // namespace quox
