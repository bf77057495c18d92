// The software blitter. Per-pixel formulas work on channels 0..255 with arithmetic
// (flooring) shifts; rows are stepped with 64-bit clipped positions.
#include "display/image/blitter.h"

#include "platform/simd.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if QUOX_HAVE_AVX2
#include <immintrin.h>
#endif
#if defined(__i386__)
#include <cpuid.h>
#endif

namespace quox {

bool DetectProcessorMmx() {
#if defined(__x86_64__) || defined(_M_X64)
  return true;  // every x86-64 processor has MMX
#elif defined(__i386__)
  // __get_cpuid first checks that CPUID exists (bit 21 of the flags can be toggled).
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // Fails when leaf 1 is not supported, which counts as no MMX.
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  // Bit 23 of EDX from leaf 1 is the MMX flag.
  return (edx >> 23) & 1;
#else
  return false;
#endif
}

namespace {

// Starts from detection and can be overridden by SetProcessorHasMmx. It changes pixels, not just
// speed: BlitImpl uses it to choose between the plain and the lane formula for alpha sources.
std::atomic<uint8_t> g_processorHasMmx{DetectProcessorMmx() ? uint8_t(1) : uint8_t(0)};

// Serves both as the mask of the three colour bytes and as the weight word that keeps the target
// unchanged.
constexpr uint32_t kWhite = 0x00FFFFFF;

inline uint32_t Channel(uint32_t v, int shift) { return (v >> shift) & 0xFF; }

int32_t ClampT(int32_t t) { return std::clamp(t, 0, 255); }

// The visible part of a source rectangle drawn at (x, y).
struct BlitArea {
  // (x, y) is in the target, (left, top) in the source; width and height are shared and positive
  // once ClipArea succeeds.
  int64_t x, y, left, top, width, height;
};

// Cuts the rectangle to both graphics while keeping x - left and y - top fixed, so each source
// pixel still lands where it would have. With x = -3, left = 0, right = 10 the result is x = 0,
// left = 3, width 7. On false, out is left untouched.
bool ClipArea(const Graphic& dst, const Graphic& src, int64_t x, int64_t y, int64_t left,
              int64_t top, int64_t right, int64_t bottom, BlitArea& out) {
  if (x < 0) left -= x, x = 0;
  if (y < 0) top -= y, y = 0;
  // Must follow the test of x, which can still leave left negative: x = -3, left = -5 gives x = 0,
  // left = -2, and this step then makes it x = 2, left = 0.
  if (left < 0) x -= left, left = 0;
  if (top < 0) y -= top, top = 0;
  right = std::min<int64_t>(right, src.width);
  bottom = std::min<int64_t>(bottom, src.height);
  // x - left + right is the target's right edge. With x = 95, left = 0, right = 10 and a target
  // 100 wide, the edge 105 is cut by making right 5.
  if (x - left + right > dst.width) right = dst.width - x + left;
  if (y - top + bottom > dst.height) bottom = dst.height - y + top;
  if (left >= right || top >= bottom) return false;
  out = {x, y, left, top, right - left, bottom - top};
  return true;
}

// --- plain rows ---

void RowBlendConstPlain(uint32_t* d, const uint32_t* s, int64_t n, uint32_t weights) {
  for (int64_t i = 0; i < n; ++i) d[i] = blit::BlendPlain(d[i], s[i], weights);
}

void RowAlphaPlain(uint32_t* d, const uint32_t* s, const uint32_t* a, int64_t n, uint32_t t) {
  for (int64_t i = 0; i < n; ++i) d[i] = blit::BlendPlain(d[i], s[i], blit::WeightWord(a[i], t));
}

void RowAlphaLanesPlain(uint32_t* d, const uint32_t* s, const uint32_t* a, int64_t n, uint32_t t) {
  for (int64_t i = 0; i < n; ++i) d[i] = blit::BlendLanes(d[i], s[i], blit::WeightWord(a[i], t));
}

#if defined(__SSE2__)
// Four pixels at a time in 16-bit lanes. The products (d - s) * w leave 16 bits, but
// their low 8 bits after the arithmetic shift by 8 are those of the exact floor, and the
// true results lie in 0..255, so these rows equal the plain ones bit for bit.

// Channel weights of four alpha pixels in 16-bit lanes (lo: pixels 0-1, hi: 2-3).
inline void Weights16(__m128i a, __m128i t16, __m128i& lo, __m128i& hi) {
  // Computes a + ((255 - a) * t >> 8) per channel. The product reaches 255 * 255 = 65025, which
  // fits only an unsigned lane, so the shift must be the logical one. For a = 100, t = 128: 155 *
  // 128 = 19840, shifted 77, weight 177.
  const __m128i zero = _mm_setzero_si128();
  const __m128i c255 = _mm_set1_epi16(255);
  __m128i alo = _mm_unpacklo_epi8(a, zero), ahi = _mm_unpackhi_epi8(a, zero);
  lo = _mm_add_epi16(alo, _mm_srli_epi16(_mm_mullo_epi16(_mm_sub_epi16(c255, alo), t16), 8));
  hi = _mm_add_epi16(ahi, _mm_srli_epi16(_mm_mullo_epi16(_mm_sub_epi16(c255, ahi), t16), 8));
}

// s + ((d - s) * f >> 8) per 16-bit lane, masked to a byte.
inline __m128i Mix16(__m128i d, __m128i s, __m128i f) {
  __m128i r = _mm_add_epi16(s, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(d, s), f), 8));
  // The mask must come before the saturating pack in Mix4. For d = 255, s = 0, f = 256 the product
  // wraps to -256 and the sum is -1; masked it is the correct 255, while the pack would turn -1
  // into 0.
  return _mm_and_si128(r, _mm_set1_epi16(0xFF));
}

// Blends four pixels by 16-bit lane factors; the fourth byte of each result is 0.
inline __m128i Mix4(__m128i d, __m128i s, __m128i flo, __m128i fhi) {
  const __m128i zero = _mm_setzero_si128();
  __m128i lo = Mix16(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(s, zero), flo);
  __m128i hi = Mix16(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(s, zero), fhi);
  return _mm_and_si128(_mm_packus_epi16(lo, hi), _mm_set1_epi32(int(kWhite)));
}

// Takes yes where the mask bits are set and no elsewhere; the compares that make the masks fill
// whole 32-bit lanes, so pixels are never mixed.
inline __m128i Select(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// Matches the plain row only for weight words other than 0 and kWhite, for which LerpColour
// returns a whole pixel early. BlitImpl keeps to this: ConstantWeights gives at most 254 per
// channel, and a zero word goes to the copy instead.
void RowBlendConstSse2(uint32_t* d, const uint32_t* s, int64_t n, uint32_t weights) {
  const __m128i zero = _mm_setzero_si128();
  // Each 32-bit lane holds the same word, so the two unpacked pixels here serve as factors for
  // both the low and the high half.
  const __m128i f = _mm_unpacklo_epi8(_mm_set1_epi32(int(weights)), zero);
  int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), Mix4(dv, sv, f, f));
  }
  // The plain row finishes the last 0 to 3 pixels, so nothing is read or written past n.
  RowBlendConstPlain(d + i, s + i, n - i, weights);
}

void RowAlphaSse2(uint32_t* d, const uint32_t* s, const uint32_t* a, int64_t n, uint32_t t) {
  const __m128i t16 = _mm_set1_epi16(int16_t(t));
  const __m128i colourMask = _mm_set1_epi32(int(kWhite));
  const __m128i white = colourMask;
  const __m128i zero = _mm_setzero_si128();
  int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i av = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i wlo, whi;
    Weights16(av, t16, wlo, whi);
    // The weight word: three channel weights with the alpha pixel's fourth byte on top.
    __m128i words = _mm_or_si128(_mm_and_si128(_mm_packus_epi16(wlo, whi), colourMask),
                                 _mm_andnot_si128(colourMask, av));
    // These masks stand for the early returns of LerpColour, where target or source is taken
    // whole, fourth byte included. Without keep, a weight of 255 would fall short: d = 200, s =
    // 100 gives 100 + (25500 >> 8) = 199. The compare covers all 32 bits, so an alpha pixel with a
    // nonzero fourth byte is always mixed.
    __m128i keep = _mm_cmpeq_epi32(words, white);
    __m128i copy = _mm_cmpeq_epi32(words, zero);
    __m128i mixed = Mix4(dv, sv, wlo, whi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), Select(keep, dv, Select(copy, sv, mixed)));
  }
  RowAlphaPlain(d + i, s + i, a + i, n - i, t);
}

// No keep or copy masks are needed, since the lane formula has no early returns: weight 255
// becomes the factor 256, which gives the target's colour exactly. The fourth byte of each pixel
// becomes 0, even where the colour is kept.
void RowAlphaLanesSse2(uint32_t* d, const uint32_t* s, const uint32_t* a, int64_t n, uint32_t t) {
  const __m128i t16 = _mm_set1_epi16(int16_t(t));
  const __m128i one = _mm_set1_epi16(1);
  int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i av = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i wlo, whi;
    Weights16(av, t16, wlo, whi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                     Mix4(dv, sv, _mm_add_epi16(wlo, one), _mm_add_epi16(whi, one)));
  }
  RowAlphaLanesPlain(d + i, s + i, a + i, n - i, t);
}
#endif

#if QUOX_HAVE_AVX2
// The SSE2 rows eight pixels at a time: the unpacks and packs work within each 128-bit
// half, so each half is the four-pixel step above.
QUOX_AVX2 inline void Weights16x8(__m256i a, __m256i t16, __m256i& lo, __m256i& hi) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i c255 = _mm256_set1_epi16(255);
  __m256i alo = _mm256_unpacklo_epi8(a, zero), ahi = _mm256_unpackhi_epi8(a, zero);
  lo = _mm256_add_epi16(alo,
                        _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(c255, alo), t16), 8));
  hi = _mm256_add_epi16(ahi,
                        _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(c255, ahi), t16), 8));
}

QUOX_AVX2 inline __m256i Mix16x8(__m256i d, __m256i s, __m256i f) {
  __m256i r =
      _mm256_add_epi16(s, _mm256_srai_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(d, s), f), 8));
  return _mm256_and_si256(r, _mm256_set1_epi16(0xFF));
}

QUOX_AVX2 inline __m256i Mix8(__m256i d, __m256i s, __m256i flo, __m256i fhi) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i lo = Mix16x8(_mm256_unpacklo_epi8(d, zero), _mm256_unpacklo_epi8(s, zero), flo);
  __m256i hi = Mix16x8(_mm256_unpackhi_epi8(d, zero), _mm256_unpackhi_epi8(s, zero), fhi);
  // The pack joins lo and hi within each 128-bit half, just as the unpacks split them, so the
  // pixels return to their order without a permute.
  return _mm256_and_si256(_mm256_packus_epi16(lo, hi), _mm256_set1_epi32(int(kWhite)));
}

// Unaligned access is required: a clipped row may start at any pixel.
QUOX_AVX2 inline __m256i Load8(const uint32_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
QUOX_AVX2 inline void Store8(uint32_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

QUOX_AVX2 void RowBlendConstAvx2(uint32_t* d, const uint32_t* s, int64_t n, uint32_t weights) {
  const __m256i f = _mm256_unpacklo_epi8(_mm256_set1_epi32(int(weights)), _mm256_setzero_si256());
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) Store8(d + i, Mix8(Load8(d + i), Load8(s + i), f, f));
  RowBlendConstPlain(d + i, s + i, n - i, weights);
}

QUOX_AVX2 void RowAlphaAvx2(uint32_t* d, const uint32_t* s, const uint32_t* a, int64_t n,
                            uint32_t t) {
  const __m256i t16 = _mm256_set1_epi16(int16_t(t));
  const __m256i colourMask = _mm256_set1_epi32(int(kWhite));
  const __m256i zero = _mm256_setzero_si256();
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i av = Load8(a + i), dv = Load8(d + i), sv = Load8(s + i);
    __m256i wlo, whi;
    Weights16x8(av, t16, wlo, whi);
    const __m256i words =
        _mm256_or_si256(_mm256_and_si256(_mm256_packus_epi16(wlo, whi), colourMask),
                        _mm256_andnot_si256(colourMask, av));
    const __m256i keep = _mm256_cmpeq_epi32(words, colourMask);
    const __m256i copy = _mm256_cmpeq_epi32(words, zero);
    const __m256i mixed = Mix8(dv, sv, wlo, whi);
    // The inner blend picks source over mixed and the outer one target over both. Byte selection
    // is enough, as the compares set all four bytes of a pixel alike.
    Store8(d + i, _mm256_blendv_epi8(_mm256_blendv_epi8(mixed, sv, copy), dv, keep));
  }
  RowAlphaPlain(d + i, s + i, a + i, n - i, t);
}

// The lane formula over eight pixels at a time; with `solid` (transparency 0) the channel
// weights are the alpha bytes themselves, which the general step computes as
// a + ((255 - a) * 0 >> 8), so both give the same bits.
template <bool solid>
QUOX_AVX2 inline void RowAlphaLanesAvx2Steps(uint32_t* d, const uint32_t* s, const uint32_t* a,
                                             int64_t n, uint32_t t) {
  const __m256i t16 = _mm256_set1_epi16(int16_t(t));
  const __m256i one = _mm256_set1_epi16(1);
  const __m256i zero = _mm256_setzero_si256();
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i wlo, whi;
    const __m256i av = Load8(a + i);
    if constexpr (solid) {
      wlo = _mm256_unpacklo_epi8(av, zero);
      whi = _mm256_unpackhi_epi8(av, zero);
    } else {
      Weights16x8(av, t16, wlo, whi);
    }
    Store8(d + i, Mix8(Load8(d + i), Load8(s + i), _mm256_add_epi16(wlo, one),
                       _mm256_add_epi16(whi, one)));
  }
  // The tail still uses t, while the solid steps ignore it. A solid call therefore needs t = 0, or
  // the last pixels of a row would follow another formula than the rest.
  RowAlphaLanesPlain(d + i, s + i, a + i, n - i, t);
}

QUOX_AVX2 void RowAlphaLanesAvx2(uint32_t* d, const uint32_t* s, const uint32_t* a, int64_t n,
                                 uint32_t t) {
  RowAlphaLanesAvx2Steps<false>(d, s, a, n, t);
}

QUOX_AVX2 void RowAlphaLanesSolidAvx2(uint32_t* d, const uint32_t* s, const uint32_t* a, int64_t n,
                                      uint32_t t) {
  RowAlphaLanesAvx2Steps<true>(d, s, a, n, t);
}
#endif

using ConstRow = void (*)(uint32_t*, const uint32_t*, int64_t, uint32_t);
using AlphaRow = void (*)(uint32_t*, const uint32_t*, const uint32_t*, int64_t, uint32_t);

// The rows of the form in use, chosen once per blit (`solid`: transparency 0).
struct BlitRows {
  // Used for opaque sources, with one weight word for the whole blit.
  ConstRow blendConst;
  // Used for alpha sources, with weights made from each alpha pixel and the transparency.
  AlphaRow alpha;
};

// Here lanes selects the formula, while the SIMD form selects only how it is computed. BlitImpl
// calls this once, so all rows of a blit use the same functions even if a setting changes
// meanwhile.
BlitRows PickRows(bool lanes, [[maybe_unused]] bool solid) {
  [[maybe_unused]] const SimdForm form = ActiveSimdForm();
#if QUOX_HAVE_AVX2
  if (form == SimdForm::kAvx2)
    return {RowBlendConstAvx2,
            lanes ? (solid ? RowAlphaLanesSolidAvx2 : RowAlphaLanesAvx2) : RowAlphaAvx2};
#endif
#if defined(__SSE2__)
  // Also takes an AVX2 form when the AVX2 rows are not built in.
  if (form != SimdForm::kPlain)
    return {RowBlendConstSse2, lanes ? RowAlphaLanesSse2 : RowAlphaSse2};
#endif
  return {RowBlendConstPlain, lanes ? RowAlphaLanesPlain : RowAlphaPlain};
}

// Each channel is capped before it is shifted into place, so no carry reaches the next one: 200 +
// 100 gives 255. The fourth byte of the result is 0.
uint32_t AddSaturate(uint32_t d, uint32_t s) {
  uint32_t r = 0;
  for (int sh = 0; sh < 24; sh += 8)
    r |= std::min<uint32_t>(255, Channel(d, sh) + Channel(s, sh)) << sh;
  return r;
}

// Computes d + s - 255 with a floor of 0, so a white source leaves the colour alone and a black
// one gives black. For d = 200, s = 100 the result is 45.
uint32_t SubtractSaturate(uint32_t d, uint32_t s) {
  uint32_t r = 0;
  for (int sh = 0; sh < 24; sh += 8) {
    int v = int(Channel(d, sh)) + int(Channel(s, sh)) - 255;
    r |= uint32_t(std::max(0, v)) << sh;
  }
  return r;
}

// Expects t already clamped to 0..255. The weight is the target's share: t = 128 gives 127 and t =
// 255 gives 254, so the word never equals kWhite and the source always keeps a small part. Both t
// = 0 and t = 1 give 0, a plain copy.
uint32_t ConstantWeights(int32_t t) {
  uint32_t w = std::min<uint32_t>(255, (255u * uint32_t(t)) >> 8);
  return w | (w << 8) | (w << 16);
}

// The key colour is the first stored pixel, without its fourth byte. The plane must not be empty;
// callers ask only after ClipArea has found a source pixel to draw.
uint32_t KeyOf(const Graphic& src) { return src.colour[0] & kWhite; }

// The planes a drawing type reads, present and of the record's size.
bool SourceReadable(const Graphic& src) {
  // Callers rely on this to reject unknown types and to guarantee the alpha plane for the types
  // that read it, so their loops do not test for a null alpha row.
  if (!src.ColourValid()) return false;
  switch (src.type) {
    case kGraphicOpaque:
    case kGraphicColourKey:
      return true;
    case kGraphicAlpha:
    case kGraphicAdditive:
    case kGraphicSubtractive:
      return src.AlphaValid();
    default:
      return false;
  }
}

// The result can be empty or reversed when the rectangle lies outside the graphic, so the caller
// must compare the edges before using them as a range.
void ClampRect(const Graphic& g, const Rect& r, int64_t& l, int64_t& t, int64_t& rr, int64_t& b) {
  l = std::max<int64_t>(r.left, 0);
  t = std::max<int64_t>(r.top, 0);
  rr = std::min<int64_t>(r.right, g.width);
  b = std::min<int64_t>(r.bottom, g.height);
}

}  // namespace

bool ProcessorHasMmx() { return g_processorHasMmx.load(std::memory_order_relaxed) != 0; }
// Affects blits started afterwards; BlitImpl reads the flag once, before its row loop.
void SetProcessorHasMmx(bool value) { g_processorHasMmx.store(value ? 1 : 0); }

namespace blit {

// The same mix as LerpColour, from the source towards the target by the weights.
uint32_t BlendPlain(uint32_t d, uint32_t s, uint32_t weights) { return LerpColour(s, d, weights); }

// Uses weight + 1 as the factor, so 255 yields the target exactly. Weight 0 still has the factor
// 1, and the flooring shift can then take one off: d = 0, s = 200 gives 200 + (-200 >> 8) = 199.
// The fourth byte is dropped.
uint32_t BlendLanes(uint32_t d, uint32_t s, uint32_t weights) {
  uint32_t r = 0;
  for (int sh = 0; sh < 24; sh += 8) {
    int dc = int(Channel(d, sh)), sc = int(Channel(s, sh)), wc = int(Channel(weights, sh));
    r |= (uint32_t(sc + (((dc - sc) * (wc + 1)) >> 8)) & 0xFF) << sh;
  }
  return r;
}

bool VectorRowsEnabled() { return ActiveSimdForm() != SimdForm::kPlain; }
// Enabling selects the best form, not the one that was active before the rows were disabled.
void SetVectorRowsEnabled(bool value) { SetSimdForm(value ? BestSimdForm() : SimdForm::kPlain); }

}  // namespace blit

// Moves each channel from a towards b by weight / 256. The early return for kWhite is needed
// because 255 / 256 would not reach b. Both early returns pass the fourth byte through, while a
// mixed pixel has 0 there. For a = 100, b = 200, weight 128 the channel is 100 + (12800 >> 8) =
// 150.
uint32_t LerpColour(uint32_t a, uint32_t b, uint32_t weight) {
  if (weight == kWhite) return b;
  if (weight == 0) return a;
  uint32_t r = 0;
  for (int sh = 0; sh < 24; sh += 8) {
    int ac = int(Channel(a, sh)), bc = int(Channel(b, sh)), wc = int(Channel(weight, sh));
    r |= uint32_t(ac + (((bc - ac) * wc) >> 8)) << sh;
  }
  return r;
}

namespace {

// Validates, clips, then draws row by row according to the source type. Unusable graphics and
// empty areas draw nothing and are not reported. The transparency t acts only on opaque and alpha
// sources; the other types ignore it.
void BlitImpl(Graphic& dst, int64_t x, int64_t y, const Graphic& src, int64_t left, int64_t top,
              int64_t right, int64_t bottom, int32_t t) {
  if (!dst.ColourValid() || !SourceReadable(src)) return;
  BlitArea area;
  if (!ClipArea(dst, src, x, y, left, top, right, bottom, area)) return;
  t = ClampT(t);
  const int64_t n = area.width;
  const bool lanes = ProcessorHasMmx();
  const uint32_t key = KeyOf(src);
  const uint32_t constant = ConstantWeights(t);
  const BlitRows rows = PickRows(lanes, t == 0);
  const bool alphaValid = src.AlphaValid();
  for (int64_t j = 0; j < area.height; ++j) {
    uint32_t* d = dst.ColourLine(int32_t(area.y + j)) + area.x;
    const uint32_t* s = src.ColourLine(int32_t(area.top + j)) + area.left;
    // Null is possible only for the opaque and colour-key types, whose cases do not read it.
    const uint32_t* a = alphaValid ? src.AlphaLine(int32_t(area.top + j)) + area.left : nullptr;
    switch (src.type) {
      case kGraphicOpaque:
        // The second test also catches t = 1, whose weight rounds down to 0. The copy keeps the
        // source's fourth byte, which the vector blend would clear.
        if (t == 0 || constant == 0) {
          std::memmove(d, s, size_t(n) * 4);
        } else {
          rows.blendConst(d, s, n, constant);
        }
        break;
      case kGraphicAlpha:
        rows.alpha(d, s, a, n, uint32_t(t));
        break;
      case kGraphicColourKey:
        // Pixels of the key colour are left out, compared by their three colour bytes; the others
        // are copied whole.
        for (int64_t i = 0; i < n; ++i)
          if ((s[i] & kWhite) != key) d[i] = s[i];
        break;
      case kGraphicAdditive:
        for (int64_t i = 0; i < n; ++i) {
          if (a[i] == kWhite) continue;
          // Alpha is a three-way switch here, not a strength: white skips the pixel, 0 copies the
          // source, and any value between adds the full source colour.
          d[i] = a[i] == 0 ? s[i] : AddSaturate(d[i], s[i]);
        }
        break;
      case kGraphicSubtractive:
        for (int64_t i = 0; i < n; ++i) {
          uint32_t m = a[i] & kWhite;
          if (m == kWhite) continue;
          // As in the additive case, a partial alpha does not scale the effect; it only selects
          // the subtraction.
          d[i] = m == 0 ? s[i] : SubtractSaturate(d[i], s[i]);
        }
        break;
    }
  }
}

}  // namespace

void BlitGraphic(Graphic& dst, int32_t x, int32_t y, const Graphic& src, int32_t left, int32_t top,
                 int32_t right, int32_t bottom, int32_t t) {
  BlitImpl(dst, x, y, src, left, top, right, bottom, t);
}

namespace {

// Cuts the target rectangle of a source rectangle drawn at (x, y) to a clip rectangle;
// the source rectangle moves by the same amounts. False when nothing is left.
bool CutToClip(int64_t& x, int64_t& y, int64_t& left, int64_t& top, int64_t& right, int64_t& bottom,
               const Rect& clip) {
  // The target's far edges are taken before anything moves, since the steps below change x and
  // left together.
  int64_t tr = x - left + right, tb = y - top + bottom;
  // The source edge must move before x is overwritten, as the shift is their difference. With x =
  // 10, left = 0, right = 50 and a clip from 20 to 40, left becomes 10 and x 20, then right
  // becomes 30: 20 pixels on both sides.
  if (clip.left > x) left += clip.left - x, x = clip.left;
  if (clip.top > y) top += clip.top - y, y = clip.top;
  if (clip.right < tr) right -= tr - clip.right, tr = clip.right;
  if (clip.bottom < tb) bottom -= tb - clip.bottom, tb = clip.bottom;
  return x < tr && y < tb;
}

}  // namespace

void BlitGraphicClipped(Graphic& dst, int32_t x, int32_t y, const Graphic& src, int32_t left,
                        int32_t top, int32_t right, int32_t bottom, const Rect& clip, int32_t t) {
  if (y > dst.height || x > dst.width) return;
  // Widened to 64 bits so that the edge sums in CutToClip cannot overflow.
  int64_t X = x, Y = y, L = left, T = top, R = right, B = bottom;
  if (!CutToClip(X, Y, L, T, R, B, clip)) return;
  BlitImpl(dst, X, Y, src, L, T, R, B, t);
}

// Draws in two stages: the source is first blended over the target as usual, then the target moves
// towards that result by the weight graphic. A weight of kWhite shows the full result and 0 leaves
// the target. It uses the plain formulas only, whatever the SIMD form or MMX flag.
void BlendBlit(Graphic& dst, int32_t x, int32_t y, const Graphic& src, int32_t left, int32_t top,
               int32_t right, int32_t bottom, int32_t t, const Graphic& weight) {
  if (!dst.ColourValid() || !SourceReadable(src)) return;
  if (src.type != kGraphicOpaque && src.type != kGraphicAlpha && src.type != kGraphicColourKey)
    return;
  // The weight graphic must match the target's size, because its rows are read at target positions
  // with no clipping of their own.
  if (!weight.ColourValid() || weight.width != dst.width || weight.height != dst.height) return;
  BlitArea area;
  if (!ClipArea(dst, src, x, y, left, top, right, bottom, area)) return;
  t = ClampT(t);
  const uint32_t key = KeyOf(src);
  const uint32_t constant = ConstantWeights(t);
  for (int64_t j = 0; j < area.height; ++j) {
    uint32_t* d = dst.ColourLine(int32_t(area.y + j)) + area.x;
    // Indexed by the target position, so the weight pattern stays in place when the source is
    // drawn elsewhere.
    const uint32_t* w = weight.ColourLine(int32_t(area.y + j)) + area.x;
    const uint32_t* s = src.ColourLine(int32_t(area.top + j)) + area.left;
    const uint32_t* a =
        src.AlphaValid() ? src.AlphaLine(int32_t(area.top + j)) + area.left : nullptr;
    for (int64_t i = 0; i < area.width; ++i) {
      uint32_t b;
      if (src.type == kGraphicColourKey) {
        if ((s[i] & kWhite) == key) continue;
        b = s[i];
      } else {
        uint32_t weights =
            src.type == kGraphicAlpha ? blit::WeightWord(a[i], uint32_t(t)) : constant;
        // The source contributes nothing at this pixel, so the second stage would leave the
        // target's colour as it is.
        if (weights == kWhite) continue;
        b = blit::BlendPlain(d[i], s[i], weights);
      }
      d[i] = LerpColour(d[i], b, w[i]);
    }
  }
}

namespace {

// Darkens the target as if the source were black: the source gives only the shape and the weights,
// never its colours. For an opaque source with t = 128 the weight is 127, so a target channel of
// 200 becomes 200 * 127 >> 8 = 99.
void MaskImpl(Graphic& dst, int64_t x, int64_t y, const Graphic& src, int64_t left, int64_t top,
              int64_t right, int64_t bottom, int32_t t) {
  if (!dst.ColourValid() || !SourceReadable(src)) return;
  if (src.type != kGraphicOpaque && src.type != kGraphicAlpha && src.type != kGraphicColourKey)
    return;
  BlitArea area;
  if (!ClipArea(dst, src, x, y, left, top, right, bottom, area)) return;
  t = ClampT(t);
  const uint32_t key = KeyOf(src);
  const uint32_t constant = ConstantWeights(t);
  for (int64_t j = 0; j < area.height; ++j) {
    uint32_t* d = dst.ColourLine(int32_t(area.y + j)) + area.x;
    const uint32_t* s = src.ColourLine(int32_t(area.top + j)) + area.left;
    const uint32_t* a =
        src.AlphaValid() ? src.AlphaLine(int32_t(area.top + j)) + area.left : nullptr;
    for (int64_t i = 0; i < area.width; ++i) {
      if (src.type == kGraphicColourKey) {
        // Each pixel that is not the key colour blackens the target; t has no effect on this type.
        if ((s[i] & kWhite) != key) d[i] = 0;
        continue;
      }
      uint32_t weights = src.type == kGraphicAlpha ? blit::WeightWord(a[i], uint32_t(t)) : constant;
      // Skipping keeps the target exact, as 255 * 255 >> 8 would darken 255 to 254.
      if (weights == kWhite) continue;
      if (weights == 0) {
        d[i] = 0;
        continue;
      }
      uint32_t r = 0;
      for (int sh = 0; sh < 24; sh += 8)
        r |= ((Channel(d[i], sh) * Channel(weights, sh)) >> 8) << sh;
      d[i] = r;
    }
  }
}

}  // namespace

void BlendBlitRect(Graphic& dst, int32_t x, int32_t y, const Graphic& src, int32_t left,
                   int32_t top, int32_t right, int32_t bottom, int32_t t) {
  MaskImpl(dst, x, y, src, left, top, right, bottom, t);
}

void BlendBlitClipped(Graphic& dst, int32_t x, int32_t y, const Graphic& src, int32_t left,
                      int32_t top, int32_t right, int32_t bottom, const Rect& clip, int32_t t) {
  int64_t X = x, Y = y, L = left, T = top, R = right, B = bottom;
  if (!CutToClip(X, Y, L, T, R, B, clip)) return;
  MaskImpl(dst, X, Y, src, L, T, R, B, t);
}

namespace {

// One output pixel's share of the source along an axis: source pixels first..first+count-1
// with the lengths of their overlaps, in units where a source pixel is `outLength` long
// and an output pixel `inLength` long.
struct AxisTaps {
  std::vector<int64_t> first, count;
  std::vector<uint32_t> weights;  // concatenated per output pixel
  // Where each output pixel's weights start; like first and count, it is indexed from the first
  // visible output pixel.
  std::vector<size_t> offset;
};

// Puts both axes on a common grid of inLength * outLength units, so all overlaps are whole numbers
// and each pixel's weights add up to inLength. For 3 source pixels onto 2, output pixel 0 covers
// units 0..3 and takes source pixels 0 and 1 with weights 2 and 1. Both lengths must be positive.
AxisTaps BuildTaps(int64_t outStart, int64_t outEnd, int64_t outLength, int64_t inLength) {
  AxisTaps taps;
  for (int64_t o = outStart; o < outEnd; ++o) {
    int64_t lo = o * inLength, hi = (o + 1) * inLength;
    // hi is exclusive; with hi - 1 a footprint ending on a pixel border does not take in the next
    // pixel, and the last index stays at inLength - 1.
    int64_t i0 = lo / outLength, i1 = (hi - 1) / outLength;
    taps.first.push_back(i0);
    taps.count.push_back(i1 - i0 + 1);
    taps.offset.push_back(taps.weights.size());
    for (int64_t i = i0; i <= i1; ++i) {
      int64_t a = std::max(lo, i * outLength), b = std::min(hi, (i + 1) * outLength);
      taps.weights.push_back(uint32_t(b - a));
    }
  }
  return taps;
}

}  // namespace

// Area averaging (a box filter over the exact footprint of each output pixel): every
// output pixel is the mean of the source pixels it covers, weighted by the covered area,
// in integers and rounded to nearest; all four bytes are averaged, so 1:1 is a copy.
bool StretchBlitGraphic(Graphic& dst, int32_t x, int32_t y, int32_t width, int32_t height,
                        const Graphic& src, int32_t srcX, int32_t srcY, int32_t srcWidth,
                        int32_t srcHeight) {
  if (srcX > srcWidth || srcY > srcHeight) return false;
  if (src.type != kGraphicOpaque || !src.ColourValid() || !dst.ColourValid()) return false;
  if (width <= 0 || height <= 0 || srcWidth <= 0 || srcHeight <= 0 || srcX < 0 || srcY < 0)
    return false;
  // A source rectangle reaching outside the graphic is refused, not cut, since cutting it would
  // change the scale.
  if (int64_t(srcX) + srcWidth > src.width || int64_t(srcY) + srcHeight > src.height) return false;
  // The visible output pixels.
  const int64_t ox0 = std::max<int64_t>(0, -int64_t(x)),
                ox1 = std::min<int64_t>(width, int64_t(dst.width) - x);
  const int64_t oy0 = std::max<int64_t>(0, -int64_t(y)),
                oy1 = std::min<int64_t>(height, int64_t(dst.height) - y);
  // A target rectangle wholly out of view counts as success.
  if (ox0 >= ox1 || oy0 >= oy1) return true;
  // The full width sets the scale and ox0..ox1 only selects pixels, so a partly hidden image looks
  // the same where it is visible.
  const AxisTaps tx = BuildTaps(ox0, ox1, width, srcWidth);
  const AxisTaps ty = BuildTaps(oy0, oy1, height, srcHeight);
  // The sum of all weights of one output pixel, as its column weights add up to srcWidth and its
  // row weights to srcHeight.
  const uint64_t area = uint64_t(srcWidth) * uint64_t(srcHeight);
  for (int64_t oy = oy0; oy < oy1; ++oy) {
    const size_t ky = size_t(oy - oy0);
    uint32_t* out = dst.ColourLine(int32_t(y + oy));
    for (int64_t ox = ox0; ox < ox1; ++ox) {
      const size_t kx = size_t(ox - ox0);
      uint64_t sum[4] = {0, 0, 0, 0};
      for (int64_t j = 0; j < ty.count[ky]; ++j) {
        const uint32_t* line = src.ColourLine(int32_t(srcY + ty.first[ky] + j)) + srcX;
        const uint64_t wy = ty.weights[ty.offset[ky] + size_t(j)];
        for (int64_t i = 0; i < tx.count[kx]; ++i) {
          const uint32_t p = line[tx.first[kx] + i];
          const uint64_t w = wy * tx.weights[tx.offset[kx] + size_t(i)];
          for (int c = 0; c < 4; ++c) sum[c] += uint64_t((p >> (8 * c)) & 0xFF) * w;
        }
      }
      uint32_t v = 0;
      // Adding half the divisor rounds to nearest: two source pixels of 10 and 21 shrunk to one
      // give (31 + 1) / 2 = 16.
      for (int c = 0; c < 4; ++c) v |= uint32_t((sum[c] + area / 2) / area) << (8 * c);
      out[x + ox] = v;
    }
  }
  return true;
}

// Returns true in every case, also when the type is not fillable, the plane is not valid or the
// rectangle misses the graphic. Only the colour plane is written.
bool FillGraphicRect(Graphic& graphic, const Rect& rect, uint32_t colorref) {
  const int32_t type = graphic.type;
  if (type != kGraphicOpaque && type != kGraphicAlpha && type != kGraphicAdditive &&
      type != kGraphicSubtractive)
    return true;
  if (!graphic.ColourValid()) return true;
  int64_t l, t, r, b;
  ClampRect(graphic, rect, l, t, r, b);
  // Swaps red and blue, as a COLORREF holds red in its lowest byte: 0x00112233 becomes 0x00332211.
  // The fourth byte is 0.
  const uint32_t pixel =
      ((colorref & 0xFF) << 16) | (colorref & 0xFF00) | ((colorref >> 16) & 0xFF);
  for (int64_t yy = t; yy < b; ++yy) {
    uint32_t* line = graphic.ColourLine(int32_t(yy));
    // The test is needed because ClampRect may return l > r, and std::fill requires an ordered
    // range.
    if (l < r) std::fill(line + l, line + r, pixel);
  }
  return true;
}

// Borrows the plane's memory without copying, so the graphic must outlive this object and keep its
// plane in place. When the plane is not valid, the members keep their initial values.
SurfaceDC::SurfaceDC(Graphic& graphic, Plane plane) {
  const bool valid = plane == Plane::Colour ? graphic.ColourValid() : graphic.AlphaValid();
  if (!valid) return;
  pixels_ = plane == Plane::Colour ? graphic.colour.data() : graphic.alpha.data();
  width_ = graphic.width;
  height_ = graphic.height;
}

}  // namespace quox
