// The colour filters of filter layers and baked layer effects: sepia, grey and negative
// over a rectangle of a picture's colour plane. Filter layers run them over the redrawn
// area of every frame, so each has SSE2 and AVX2 forms next to the plain one; all give the
// same bits (the float steps of sepia are the same IEEE operations in the same order, and
// the grey division by 10 is an exact multiply-shift for the sums that occur), which the
// tests check on every colour. The form in use (platform/simd.h) is read once per call.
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

#if defined(__SSE2__)
// ---- SSE2 forms: four pixels at a time ----

inline __m128i Load(const uint32_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store(uint32_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// The channel at `shift` of four pixels as 32-bit lanes.
inline __m128i Lanes(__m128i v, int shift) {
  return _mm_and_si128(_mm_srli_epi32(v, shift), _mm_set1_epi32(0xFF));
}

// ToByte for four values: clamp to [0, 1] (no value here is NaN), times 255, truncated.
inline __m128i ToBytes(__m128 v) {
  v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
  return _mm_cvttps_epi32(_mm_mul_ps(v, _mm_set1_ps(255.0f)));
}

void SepiaRowSse2(uint32_t* p, int64_t n) {
  const __m128 c255 = _mm_set1_ps(255.0f);
  const __m128 kr = _mm_set1_ps(0.299f), kg = _mm_set1_ps(0.587f), kb = _mm_set1_ps(0.114f);
  const __m128 redLift = _mm_set1_ps(0.078512f);
  const __m128 greenLift = _mm_set1_ps(0.031304f), greenDrop = _mm_set1_ps(0.039984f);
  const __m128 blueDrop = _mm_set1_ps(0.161252f);
  const __m128i top = _mm_set1_epi32(int32_t(0xFF000000u));
  int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i v = Load(p + i);
    const __m128 r = _mm_div_ps(_mm_cvtepi32_ps(Lanes(v, 16)), c255);
    const __m128 g = _mm_div_ps(_mm_cvtepi32_ps(Lanes(v, 8)), c255);
    const __m128 b = _mm_div_ps(_mm_cvtepi32_ps(Lanes(v, 0)), c255);
    const __m128 luma =
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(g, kg), _mm_mul_ps(r, kr)), _mm_mul_ps(b, kb));
    const __m128i red = ToBytes(_mm_add_ps(luma, redLift));
    const __m128i green = ToBytes(_mm_sub_ps(_mm_add_ps(luma, greenLift), greenDrop));
    const __m128i blue = ToBytes(_mm_sub_ps(luma, blueDrop));
    __m128i out = _mm_or_si128(_mm_slli_epi32(red, 16), _mm_slli_epi32(green, 8));
    out = _mm_or_si128(out, _mm_or_si128(blue, _mm_and_si128(v, top)));
    Store(p + i, out);
  }
  SepiaRowPlain(p + i, n - i);
}

void GreyRowSse2(uint32_t* p, int64_t n) {
  // floor(s / 10) = (s * 6554) >> 16 for every s up to 2550 = 3 * 255 + 6 * 255 + 255; the
  // sum fits the low 16 bits of its lane and the high half multiplies by 0.
  const __m128i tenth = _mm_set1_epi32(6554);
  const __m128i top = _mm_set1_epi32(int32_t(0xFF000000u));
  int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i v = Load(p + i);
    const __m128i r = Lanes(v, 16), g = Lanes(v, 8), b = Lanes(v, 0);
    const __m128i r3 = _mm_add_epi32(_mm_slli_epi32(r, 1), r);
    const __m128i g6 = _mm_add_epi32(_mm_slli_epi32(g, 2), _mm_slli_epi32(g, 1));
    const __m128i sum = _mm_add_epi32(_mm_add_epi32(r3, g6), b);
    const __m128i grey = _mm_mulhi_epu16(sum, tenth);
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
// ---- AVX2 forms: eight pixels at a time, the same steps as the SSE2 ones ----

QUOX_AVX2 inline __m256i Load8(const uint32_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
QUOX_AVX2 inline void Store8(uint32_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}
QUOX_AVX2 inline __m256i Lanes8(__m256i v, int shift) {
  return _mm256_and_si256(_mm256_srli_epi32(v, shift), _mm256_set1_epi32(0xFF));
}
QUOX_AVX2 inline __m256i ToBytes8(__m256 v) {
  v = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
  return _mm256_cvttps_epi32(_mm256_mul_ps(v, _mm256_set1_ps(255.0f)));
}

QUOX_AVX2 void SepiaRowAvx2(uint32_t* p, int64_t n) {
  const __m256 c255 = _mm256_set1_ps(255.0f);
  const __m256 kr = _mm256_set1_ps(0.299f), kg = _mm256_set1_ps(0.587f);
  const __m256 kb = _mm256_set1_ps(0.114f);
  const __m256 redLift = _mm256_set1_ps(0.078512f);
  const __m256 greenLift = _mm256_set1_ps(0.031304f), greenDrop = _mm256_set1_ps(0.039984f);
  const __m256 blueDrop = _mm256_set1_ps(0.161252f);
  const __m256i top = _mm256_set1_epi32(int32_t(0xFF000000u));
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i v = Load8(p + i);
    const __m256 r = _mm256_div_ps(_mm256_cvtepi32_ps(Lanes8(v, 16)), c255);
    const __m256 g = _mm256_div_ps(_mm256_cvtepi32_ps(Lanes8(v, 8)), c255);
    const __m256 b = _mm256_div_ps(_mm256_cvtepi32_ps(Lanes8(v, 0)), c255);
    const __m256 luma = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(g, kg), _mm256_mul_ps(r, kr)),
                                      _mm256_mul_ps(b, kb));
    const __m256i red = ToBytes8(_mm256_add_ps(luma, redLift));
    const __m256i green = ToBytes8(_mm256_sub_ps(_mm256_add_ps(luma, greenLift), greenDrop));
    const __m256i blue = ToBytes8(_mm256_sub_ps(luma, blueDrop));
    __m256i out = _mm256_or_si256(_mm256_slli_epi32(red, 16), _mm256_slli_epi32(green, 8));
    out = _mm256_or_si256(out, _mm256_or_si256(blue, _mm256_and_si256(v, top)));
    Store8(p + i, out);
  }
  SepiaRowPlain(p + i, n - i);
}

QUOX_AVX2 void GreyRowAvx2(uint32_t* p, int64_t n) {
  const __m256i tenth = _mm256_set1_epi32(6554);
  const __m256i top = _mm256_set1_epi32(int32_t(0xFF000000u));
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i v = Load8(p + i);
    const __m256i r = Lanes8(v, 16), g = Lanes8(v, 8), b = Lanes8(v, 0);
    const __m256i r3 = _mm256_add_epi32(_mm256_slli_epi32(r, 1), r);
    const __m256i g6 = _mm256_add_epi32(_mm256_slli_epi32(g, 2), _mm256_slli_epi32(g, 1));
    const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(r3, g6), b);
    const __m256i grey = _mm256_mulhi_epu16(sum, tenth);
    __m256i out = _mm256_or_si256(grey, _mm256_slli_epi32(grey, 8));
    out = _mm256_or_si256(out, _mm256_slli_epi32(grey, 16));
    Store8(p + i, _mm256_or_si256(out, _mm256_and_si256(v, top)));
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
