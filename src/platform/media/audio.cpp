#include "platform/media/audio.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "platform/simd.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if QUOX_HAVE_AVX2
#include <immintrin.h>
#endif

namespace quox {

struct AudioBufferState {
  AudioFormat format;
  std::vector<uint8_t> bytes;
  uint32_t frames = 0;
  bool alive = true;
  bool playing = false;
  bool looping = false;
  int32_t volume = 0;
  uint32_t gain = 1u << 16;
  uint64_t step = 0;      // source frames per output frame, 32.32 fixed point
  uint64_t position = 0;  // source frame, 32.32 fixed point
};

struct AudioSourceState {
  AudioRenderSource::RenderFunction render;
  bool alive = true;
  bool playing = false;
  int32_t volume = 0;
  uint32_t gain = 1u << 16;
  uint64_t playedFrames = 0;
};

namespace {

enum class DeviceKind { kClosed, kSdl, kPull };

struct Mixer {
  std::mutex m;
  DeviceKind kind = DeviceKind::kClosed;
  SDL_AudioDeviceID device = 0;
  std::vector<std::shared_ptr<AudioBufferState>> buffers;
  std::vector<std::shared_ptr<AudioSourceState>> sources;
  std::vector<int32_t> sum;
  std::vector<int16_t> rendered;
};

// Never destroyed: buffers owned by static objects may be freed after every other static.
Mixer& TheMixer() {
  alignas(Mixer) static unsigned char storage[sizeof(Mixer)];
  static Mixer* mixer = new (storage) Mixer;
  return *mixer;
}

// A run of 16-bit frames at the output rate added into sum (stereo pairs):
// sum[2i + c] += (sample * gain) >> 16, a mono sample going to both sides; gain is at
// most 1 << 16. The vector forms give the same sums.
using MixRun = void (*)(const uint8_t* bytes, uint32_t channels, int32_t* sum, uint32_t frames,
                        uint32_t gain);

inline int16_t Sample16(const uint8_t* p) {
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

void MixRunPlain(const uint8_t* bytes, uint32_t channels, int32_t* sum, uint32_t frames,
                 uint32_t gain) {
  const int64_t g = gain;
  for (uint32_t i = 0; i < frames; ++i) {
    for (uint32_t c = 0; c < 2; ++c) {
      const int64_t v = Sample16(bytes + 2 * (channels == 2 ? 2 * i + c : i));
      sum[2 * i + c] += static_cast<int32_t>((v * g) >> 16);
    }
  }
}

// Two such runs of the same channel count added into sum in one pass. Integer sums do not
// depend on their order, so this is the two runs one after the other.
using MixRun2 = void (*)(const uint8_t* a, uint32_t gainA, const uint8_t* b, uint32_t gainB,
                         uint32_t channels, int32_t* sum, uint32_t frames);

template <MixRun Run>
void MixRunTwice(const uint8_t* a, uint32_t gainA, const uint8_t* b, uint32_t gainB,
                 uint32_t channels, int32_t* sum, uint32_t frames) {
  Run(a, channels, sum, frames, gainA);
  Run(b, channels, sum, frames, gainB);
}

#if defined(__SSE2__)
// (v * gain) >> 16 for eight samples in 16-bit lanes. mulhi takes the low 16 bits of the
// gain as signed: at 2^15 and above that is gain - 2^16, whose product is v * 2^16 less,
// so v is added back. The exact result always fits 16 bits.
inline __m128i Scale8(__m128i v, __m128i g16, __m128i high) {
  return _mm_add_epi16(_mm_mulhi_epi16(v, g16), _mm_and_si128(v, high));
}

// Adds four 16-bit values (the low half of x) to four 32-bit sums.
inline void Add4(int32_t* sum, __m128i x) {
  __m128i* p = reinterpret_cast<__m128i*>(sum);
  const __m128i wide = _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16);
  _mm_storeu_si128(p, _mm_add_epi32(_mm_loadu_si128(p), wide));
}

void MixRunSse2(const uint8_t* bytes, uint32_t channels, int32_t* sum, uint32_t frames,
                uint32_t gain) {
  const __m128i g16 = _mm_set1_epi16(static_cast<int16_t>(gain & 0xFFFF));
  const __m128i high = _mm_set1_epi16(gain >= 0x8000 ? int16_t(-1) : int16_t(0));
  uint32_t i = 0;
  if (channels == 2) {
    for (; i + 4 <= frames; i += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 4 * i));
      const __m128i r = Scale8(v, g16, high);
      Add4(sum + 2 * i, r);
      Add4(sum + 2 * i + 4, _mm_unpackhi_epi64(r, r));
    }
  } else {
    for (; i + 8 <= frames; i += 8) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * i));
      const __m128i r = Scale8(v, g16, high);
      const __m128i lo = _mm_unpacklo_epi16(r, r), hi = _mm_unpackhi_epi16(r, r);
      Add4(sum + 2 * i, lo);
      Add4(sum + 2 * i + 4, _mm_unpackhi_epi64(lo, lo));
      Add4(sum + 2 * i + 8, hi);
      Add4(sum + 2 * i + 12, _mm_unpackhi_epi64(hi, hi));
    }
  }
  MixRunPlain(bytes + i * 2 * channels, channels, sum + 2 * i, frames - i, gain);
}
#endif

#if QUOX_HAVE_AVX2
// Adds eight 16-bit values to eight 32-bit sums.
QUOX_AVX2 inline void Add8(int32_t* sum, __m128i x) {
  __m256i* p = reinterpret_cast<__m256i*>(sum);
  _mm256_storeu_si256(p, _mm256_add_epi32(_mm256_loadu_si256(p), _mm256_cvtepi16_epi32(x)));
}

QUOX_AVX2 void MixRunAvx2(const uint8_t* bytes, uint32_t channels, int32_t* sum, uint32_t frames,
                          uint32_t gain) {
  const __m256i g16 = _mm256_set1_epi16(static_cast<int16_t>(gain & 0xFFFF));
  const __m256i high = _mm256_set1_epi16(gain >= 0x8000 ? int16_t(-1) : int16_t(0));
  uint32_t i = 0;
  if (channels == 2) {
    for (; i + 8 <= frames; i += 8) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 4 * i));
      const __m256i r = _mm256_add_epi16(_mm256_mulhi_epi16(v, g16), _mm256_and_si256(v, high));
      Add8(sum + 2 * i, _mm256_castsi256_si128(r));
      Add8(sum + 2 * i + 8, _mm256_extracti128_si256(r, 1));
    }
  } else {
    for (; i + 16 <= frames; i += 16) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 2 * i));
      const __m256i r = _mm256_add_epi16(_mm256_mulhi_epi16(v, g16), _mm256_and_si256(v, high));
      // Within each 128-bit half: samples 0-3 doubled, then 4-7 doubled.
      const __m256i lo = _mm256_unpacklo_epi16(r, r), hi = _mm256_unpackhi_epi16(r, r);
      Add8(sum + 2 * i, _mm256_castsi256_si128(lo));
      Add8(sum + 2 * i + 8, _mm256_castsi256_si128(hi));
      Add8(sum + 2 * i + 16, _mm256_extracti128_si256(lo, 1));
      Add8(sum + 2 * i + 24, _mm256_extracti128_si256(hi, 1));
    }
  }
  MixRunPlain(bytes + i * 2 * channels, channels, sum + 2 * i, frames - i, gain);
}

// (v * gain) >> 16 for sixteen samples, as in Scale8.
QUOX_AVX2 inline __m256i Scale16(const uint8_t* p, uint32_t gain) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i g16 = _mm256_set1_epi16(static_cast<int16_t>(gain & 0xFFFF));
  const __m256i high = _mm256_set1_epi16(gain >= 0x8000 ? int16_t(-1) : int16_t(0));
  return _mm256_add_epi16(_mm256_mulhi_epi16(v, g16), _mm256_and_si256(v, high));
}

// Adds the sum of two sets of eight 16-bit values to eight 32-bit sums.
QUOX_AVX2 inline void Add8Twice(int32_t* sum, __m128i x, __m128i y) {
  __m256i* p = reinterpret_cast<__m256i*>(sum);
  const __m256i both = _mm256_add_epi32(_mm256_cvtepi16_epi32(x), _mm256_cvtepi16_epi32(y));
  _mm256_storeu_si256(p, _mm256_add_epi32(_mm256_loadu_si256(p), both));
}

QUOX_AVX2 void MixRun2Avx2(const uint8_t* a, uint32_t gainA, const uint8_t* b, uint32_t gainB,
                           uint32_t channels, int32_t* sum, uint32_t frames) {
  uint32_t i = 0;
  if (channels == 2) {
    for (; i + 8 <= frames; i += 8) {
      const __m256i ra = Scale16(a + 4 * i, gainA), rb = Scale16(b + 4 * i, gainB);
      Add8Twice(sum + 2 * i, _mm256_castsi256_si128(ra), _mm256_castsi256_si128(rb));
      Add8Twice(sum + 2 * i + 8, _mm256_extracti128_si256(ra, 1), _mm256_extracti128_si256(rb, 1));
    }
  } else {
    for (; i + 16 <= frames; i += 16) {
      const __m256i ra = Scale16(a + 2 * i, gainA), rb = Scale16(b + 2 * i, gainB);
      const __m256i la = _mm256_unpacklo_epi16(ra, ra), ha = _mm256_unpackhi_epi16(ra, ra);
      const __m256i lb = _mm256_unpacklo_epi16(rb, rb), hb = _mm256_unpackhi_epi16(rb, rb);
      Add8Twice(sum + 2 * i, _mm256_castsi256_si128(la), _mm256_castsi256_si128(lb));
      Add8Twice(sum + 2 * i + 8, _mm256_castsi256_si128(ha), _mm256_castsi256_si128(hb));
      Add8Twice(sum + 2 * i + 16, _mm256_extracti128_si256(la, 1), _mm256_extracti128_si256(lb, 1));
      Add8Twice(sum + 2 * i + 24, _mm256_extracti128_si256(ha, 1), _mm256_extracti128_si256(hb, 1));
    }
  }
  const size_t done = size_t{i} * 2 * channels;
  MixRunPlain(a + done, channels, sum + 2 * i, frames - i, gainA);
  MixRunPlain(b + done, channels, sum + 2 * i, frames - i, gainB);
}
#endif

// A run of frames read at a fractional step and added into sum (stereo pairs). At output
// frame i the source position is pos + i * step (32.32 fixed point, counted from base,
// the buffer's bytes from the run's first frame on); the sample there is
// v + ((w - v) * frac) >> 32, v and w the frame and the next one, and the sum gains
// (sample * gain) >> 16, a mono sample going to both sides. Every frame of the run has
// its next frame before avail (the frames from base to the buffer's end), so nothing
// wraps inside a run. The vector forms give the same sums.
using ResampleRun = void (*)(const uint8_t* base, uint32_t avail, int32_t* sum, uint32_t frames,
                             uint64_t pos, uint64_t step, uint32_t gain);

template <uint32_t Bits, uint32_t Channels>
inline int32_t SampleOf(const uint8_t* base, uint32_t frame, uint32_t channel) {
  const uint8_t* p = base + static_cast<size_t>(frame) * Channels * (Bits / 8);
  if constexpr (Bits == 8) {
    return (static_cast<int32_t>(p[channel]) - 128) << 8;
  } else {
    return Sample16(p + 2 * channel);
  }
}

inline int32_t SampleAt(const AudioBufferState& b, uint32_t frame, uint32_t channel) {
  const uint8_t* p = b.bytes.data();
  if (b.format.bitsPerSample == 8)
    return b.format.channels == 2 ? SampleOf<8, 2>(p, frame, channel) : SampleOf<8, 1>(p, frame, 0);
  return b.format.channels == 2 ? SampleOf<16, 2>(p, frame, channel) : SampleOf<16, 1>(p, frame, 0);
}

// Between v and w, so always a 16-bit value.
inline int64_t Interpolate(int64_t v, int64_t w, uint32_t frac) {
  return v + (((w - v) * frac) >> 32);
}

template <uint32_t Bits, uint32_t Channels>
void ResamplePlain(const uint8_t* base, uint32_t, int32_t* sum, uint32_t frames, uint64_t pos,
                   uint64_t step, uint32_t gain) {
  const int64_t g = gain;
  for (uint32_t i = 0; i < frames; ++i, pos += step) {
    const uint32_t f = static_cast<uint32_t>(pos >> 32);
    const uint32_t frac = static_cast<uint32_t>(pos);
    for (uint32_t c = 0; c < Channels; ++c) {
      const int64_t v = Interpolate(SampleOf<Bits, Channels>(base, f, c),
                                    SampleOf<Bits, Channels>(base, f + 1, c), frac);
      const int32_t s = static_cast<int32_t>((v * g) >> 16);
      if constexpr (Channels == 1) {
        sum[2 * i] += s;
        sum[2 * i + 1] += s;
      } else {
        sum[2 * i + c] += s;
      }
    }
  }
}

#if QUOX_HAVE_AVX2
// The source positions of eight output frames, one a lane: the frame (counted from the
// run's base) and the 32-bit fraction, moved on by eight steps at a time, the fraction's
// carry going into the frame, which is the 64-bit sum split in two.
struct Positions8 {
  __m256i frame, frac, dFrame, dFrac;
};

QUOX_AVX2 inline Positions8 StartPositions(uint64_t pos, uint64_t step) {
  alignas(32) uint32_t f[8], r[8];
  for (uint32_t k = 0; k < 8; ++k) {
    const uint64_t p = pos + k * step;
    f[k] = static_cast<uint32_t>(p >> 32);
    r[k] = static_cast<uint32_t>(p);
  }
  const uint64_t d = 8 * step;
  return {_mm256_load_si256(reinterpret_cast<const __m256i*>(f)),
          _mm256_load_si256(reinterpret_cast<const __m256i*>(r)),
          _mm256_set1_epi32(static_cast<int32_t>(d >> 32)),
          _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(d)))};
}

QUOX_AVX2 inline void Advance(Positions8& p) {
  const __m256i sign = _mm256_set1_epi32(INT32_MIN);
  const __m256i frac = _mm256_add_epi32(p.frac, p.dFrac);
  // The fraction wrapped when it came out below its old value (unsigned): -1 in carry.
  const __m256i carry =
      _mm256_cmpgt_epi32(_mm256_xor_si256(p.frac, sign), _mm256_xor_si256(frac, sign));
  p.frame = _mm256_sub_epi32(_mm256_add_epi32(p.frame, p.dFrame), carry);
  p.frac = frac;
}

// (x * gain) >> 16 in 32-bit lanes: |x| <= 2^15 and gain <= 2^16, so the product fits.
QUOX_AVX2 inline __m256i Scale(__m256i x, __m256i gain) {
  return _mm256_srai_epi32(_mm256_mullo_epi32(x, gain), 16);
}

// Interpolate and scale for eight 32-bit lanes holding 16-bit values. The high half of the
// product (w - v) * frac comes from unsigned 32 x 32 multiplies: the difference read as
// unsigned is 2^32 more when negative, which adds frac to the high half, taken off again.
QUOX_AVX2 inline __m256i InterpolateScale8(__m256i v, __m256i w, __m256i frac, __m256i gain) {
  const __m256i d = _mm256_sub_epi32(w, v);
  const __m256i even = _mm256_mul_epu32(d, frac);
  const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(d, 32), _mm256_srli_epi64(frac, 32));
  __m256i high = _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
  high = _mm256_sub_epi32(high, _mm256_and_si256(_mm256_srai_epi32(d, 31), frac));
  return Scale(_mm256_add_epi32(v, high), gain);
}

QUOX_AVX2 inline void AddTo(int32_t* sum, __m256i x) {
  __m256i* p = reinterpret_cast<__m256i*>(sum);
  _mm256_storeu_si256(p, _mm256_add_epi32(_mm256_loadu_si256(p), x));
}

// Each lane of x twice, in order: lanes 0-3 into a, 4-7 into b.
QUOX_AVX2 inline void Double(__m256i x, __m256i* a, __m256i* b) {
  const __m256i lo = _mm256_unpacklo_epi32(x, x), hi = _mm256_unpackhi_epi32(x, x);
  *a = _mm256_permute2x128_si256(lo, hi, 0x20);
  *b = _mm256_permute2x128_si256(lo, hi, 0x31);
}

// Eight mono results to both sides of eight output frames.
QUOX_AVX2 inline void AddMono8(int32_t* sum, __m256i r) {
  __m256i a, b;
  Double(r, &a, &b);
  AddTo(sum, a);
  AddTo(sum + 8, b);
}

// Four 16-bit stereo frames and their next ones, one 64-bit lane a frame (left, right,
// next left, next right), to four interpolated and scaled stereo pairs.
QUOX_AVX2 inline __m256i StereoPairs16(__m256i q, __m256i frac2, __m256i gain) {
  const __m256i order = _mm256_setr_epi8(0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15, 0, 1,
                                         2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15);
  const __m256i x =
      _mm256_permute4x64_epi64(_mm256_shuffle_epi8(q, order), _MM_SHUFFLE(3, 1, 2, 0));
  const __m256i v = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(x));
  const __m256i w = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(x, 1));
  return InterpolateScale8(v, w, frac2, gain);
}

// Unsigned 8-bit samples in 32-bit lanes to the 16-bit scale.
QUOX_AVX2 inline __m256i From8(__m256i x) {
  return _mm256_slli_epi32(_mm256_sub_epi32(x, _mm256_set1_epi32(128)), 8);
}

// The most a step may be for the 16-bit rows read from one 32-byte load rather than
// gathered: four stereo frames then span at most six frames and their next ones, eight
// mono frames at most fourteen.
constexpr uint64_t kWindowStereoStep = (uint64_t{5} << 32) / 3;
constexpr uint64_t kWindowMonoStep = (uint64_t{13} << 32) / 7;

// Sources at half the output rate (22,050 Hz) step by exactly half a frame: two output
// frames a source frame, the frame itself and then v + ((w - v) >> 1), which is what the
// interpolation gives at a fraction of one half. Positions at a whole or a half frame only.
constexpr uint64_t kHalfStep = uint64_t{1} << 31;

inline bool HalfSteps(uint64_t pos, uint64_t step) {
  return step == kHalfStep && (static_cast<uint32_t>(pos) & 0x7FFFFFFF) == 0;
}

QUOX_AVX2 inline __m256i Halfway(__m256i v, __m256i w) {
  return _mm256_add_epi32(v, _mm256_srai_epi32(_mm256_sub_epi32(w, v), 1));
}

// Each pass reads eight stereo or sixteen mono 16-bit values (the source frames and the
// next one) and writes two output frames a source frame; every position of a pass lies
// before its last frame, so the frames read are inside.
template <uint32_t Channels>
QUOX_AVX2 void Half16Avx2(const uint8_t* base, uint32_t avail, int32_t* sum, uint32_t frames,
                          uint64_t pos, uint32_t gain) {
  constexpr uint32_t kOut = 16 / Channels;  // output frames a pass
  constexpr size_t kFrameBytes = 2 * Channels;
  const __m256i g = _mm256_set1_epi32(static_cast<int32_t>(gain));
  uint32_t i = 0;
  if (static_cast<uint32_t>(pos) != 0) {
    ResamplePlain<16, Channels>(base, avail, sum, 1, pos, kHalfStep, gain);
    i = 1;
    pos += kHalfStep;
  }
  for (; i + kOut <= frames; i += kOut, pos += uint64_t{kOut / 2} << 32) {
    const uint32_t f = static_cast<uint32_t>(pos >> 32);
    const uint8_t* at = base + kFrameBytes * static_cast<size_t>(f);
    const __m256i v = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
    const __m256i w =
        _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + kFrameBytes)));
    const __m256i sv = Scale(v, g), sm = Scale(Halfway(v, w), g);
    // In the order frame, halfway, frame, halfway (stereo pairs or mono values).
    if constexpr (Channels == 2) {
      const __m256i lo = _mm256_unpacklo_epi64(sv, sm), hi = _mm256_unpackhi_epi64(sv, sm);
      AddTo(sum + 2 * i, _mm256_permute2x128_si256(lo, hi, 0x20));
      AddTo(sum + 2 * i + 8, _mm256_permute2x128_si256(lo, hi, 0x31));
    } else {
      const __m256i lo = _mm256_unpacklo_epi32(sv, sm), hi = _mm256_unpackhi_epi32(sv, sm);
      AddMono8(sum + 2 * i, _mm256_permute2x128_si256(lo, hi, 0x20));
      AddMono8(sum + 2 * i + 16, _mm256_permute2x128_si256(lo, hi, 0x31));
    }
  }
  ResamplePlain<16, Channels>(base, avail, sum + 2 * i, frames - i, pos, kHalfStep, gain);
}

QUOX_AVX2 void ResampleMono16Avx2(const uint8_t* base, uint32_t avail, int32_t* sum,
                                  uint32_t frames, uint64_t pos, uint64_t step, uint32_t gain) {
  if (HalfSteps(pos, step)) return Half16Avx2<1>(base, avail, sum, frames, pos, gain);
  Positions8 p = StartPositions(pos, step);
  const __m256i g = _mm256_set1_epi32(static_cast<int32_t>(gain));
  uint32_t i = 0;
  if (step <= kWindowMonoStep) {
    // Sixteen samples from the first lane's frame, picked by each lane's offset into them.
    const __m256i seven = _mm256_set1_epi32(7), one = _mm256_set1_epi32(1);
    for (; i + 8 <= frames; i += 8, Advance(p)) {
      const uint32_t f0 = static_cast<uint32_t>(_mm256_cvtsi256_si32(p.frame));
      if (f0 + 16 > avail) break;
      const uint8_t* at = base + 2 * static_cast<size_t>(f0);
      const __m256i lo =
          _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
      const __m256i hi =
          _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16)));
      const __m256i rv = _mm256_sub_epi32(p.frame, _mm256_set1_epi32(static_cast<int32_t>(f0)));
      const __m256i rw = _mm256_add_epi32(rv, one);
      const __m256i v =
          _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(lo, rv),
                             _mm256_permutevar8x32_epi32(hi, rv), _mm256_cmpgt_epi32(rv, seven));
      const __m256i w =
          _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(lo, rw),
                             _mm256_permutevar8x32_epi32(hi, rw), _mm256_cmpgt_epi32(rw, seven));
      AddMono8(sum + 2 * i, InterpolateScale8(v, w, p.frac, g));
    }
  }
  for (; i + 8 <= frames; i += 8, Advance(p)) {
    // Each frame and the next in one 32-bit gather.
    const __m256i x = _mm256_i32gather_epi32(reinterpret_cast<const int*>(base), p.frame, 2);
    const __m256i v = _mm256_srai_epi32(_mm256_slli_epi32(x, 16), 16);
    const __m256i w = _mm256_srai_epi32(x, 16);
    AddMono8(sum + 2 * i, InterpolateScale8(v, w, p.frac, g));
  }
  ResamplePlain<16, 1>(base, avail, sum + 2 * i, frames - i, pos + i * step, step, gain);
}

QUOX_AVX2 void ResampleStereo16Avx2(const uint8_t* base, uint32_t avail, int32_t* sum,
                                    uint32_t frames, uint64_t pos, uint64_t step, uint32_t gain) {
  if (HalfSteps(pos, step)) return Half16Avx2<2>(base, avail, sum, frames, pos, gain);
  Positions8 p = StartPositions(pos, step);
  const __m256i g = _mm256_set1_epi32(static_cast<int32_t>(gain));
  uint32_t i = 0;
  if (step <= kWindowStereoStep) {
    // Eight frames (32-bit pairs) from a group's first frame, picked by each frame's offset
    // into them: the frames into the low half, the next ones into the high half.
    const __m256i firstFour = _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3);
    const __m256i lastFour = _mm256_setr_epi32(4, 5, 6, 7, 4, 5, 6, 7);
    const __m256i next = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
    for (; i + 8 <= frames; i += 8, Advance(p)) {
      const uint32_t f0 = static_cast<uint32_t>(_mm256_cvtsi256_si32(p.frame));
      const uint32_t f4 = static_cast<uint32_t>(_mm256_extract_epi32(p.frame, 4));
      if (f4 + 8 > avail) break;
      __m256i fa, fb;
      Double(p.frac, &fa, &fb);
      const __m256i wa =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + 4 * static_cast<size_t>(f0)));
      const __m256i wb =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + 4 * static_cast<size_t>(f4)));
      const __m256i ra = _mm256_add_epi32(
          _mm256_permutevar8x32_epi32(
              _mm256_sub_epi32(p.frame, _mm256_set1_epi32(static_cast<int32_t>(f0))), firstFour),
          next);
      const __m256i rb = _mm256_add_epi32(
          _mm256_permutevar8x32_epi32(
              _mm256_sub_epi32(p.frame, _mm256_set1_epi32(static_cast<int32_t>(f4))), lastFour),
          next);
      const __m256i xa = _mm256_permutevar8x32_epi32(wa, ra);
      const __m256i xb = _mm256_permutevar8x32_epi32(wb, rb);
      AddTo(sum + 2 * i,
            InterpolateScale8(_mm256_cvtepi16_epi32(_mm256_castsi256_si128(xa)),
                              _mm256_cvtepi16_epi32(_mm256_extracti128_si256(xa, 1)), fa, g));
      AddTo(sum + 2 * i + 8,
            InterpolateScale8(_mm256_cvtepi16_epi32(_mm256_castsi256_si128(xb)),
                              _mm256_cvtepi16_epi32(_mm256_extracti128_si256(xb, 1)), fb, g));
    }
  }
  for (; i + 8 <= frames; i += 8, Advance(p)) {
    // Each frame and the next in one 64-bit gather.
    const auto* b64 = reinterpret_cast<const long long*>(base);
    const __m256i qa = _mm256_i32gather_epi64(b64, _mm256_castsi256_si128(p.frame), 4);
    const __m256i qb = _mm256_i32gather_epi64(b64, _mm256_extracti128_si256(p.frame, 1), 4);
    __m256i fa, fb;
    Double(p.frac, &fa, &fb);
    AddTo(sum + 2 * i, StereoPairs16(qa, fa, g));
    AddTo(sum + 2 * i + 8, StereoPairs16(qb, fb, g));
  }
  ResamplePlain<16, 2>(base, avail, sum + 2 * i, frames - i, pos + i * step, step, gain);
}

QUOX_AVX2 void ResampleMono8Avx2(const uint8_t* base, uint32_t avail, int32_t* sum, uint32_t frames,
                                 uint64_t pos, uint64_t step, uint32_t gain) {
  Positions8 p = StartPositions(pos, step);
  const __m256i g = _mm256_set1_epi32(static_cast<int32_t>(gain));
  const __m256i low = _mm256_set1_epi32(0xFF);
  uint32_t i = 0;
  for (; i + 8 <= frames; i += 8, Advance(p)) {
    // The gather reads four bytes from each frame: the last lane's must end inside.
    const uint32_t last = static_cast<uint32_t>(_mm256_extract_epi32(p.frame, 7));
    if (last + 4 > avail) break;
    const __m256i x = _mm256_i32gather_epi32(reinterpret_cast<const int*>(base), p.frame, 1);
    const __m256i v = From8(_mm256_and_si256(x, low));
    const __m256i w = From8(_mm256_and_si256(_mm256_srli_epi32(x, 8), low));
    AddMono8(sum + 2 * i, InterpolateScale8(v, w, p.frac, g));
  }
  ResamplePlain<8, 1>(base, avail, sum + 2 * i, frames - i, pos + i * step, step, gain);
}

QUOX_AVX2 void ResampleStereo8Avx2(const uint8_t* base, uint32_t avail, int32_t* sum,
                                   uint32_t frames, uint64_t pos, uint64_t step, uint32_t gain) {
  Positions8 p = StartPositions(pos, step);
  const __m256i g = _mm256_set1_epi32(static_cast<int32_t>(gain));
  // Within each half, four frames of (left, right, next left, next right) bytes to the
  // four frames' pairs, then the next ones'.
  const __m256i order = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15, 0, 1,
                                         4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
  uint32_t i = 0;
  for (; i + 8 <= frames; i += 8, Advance(p)) {
    const __m256i x = _mm256_shuffle_epi8(
        _mm256_i32gather_epi32(reinterpret_cast<const int*>(base), p.frame, 2), order);
    const __m128i a = _mm256_castsi256_si128(x), b = _mm256_extracti128_si256(x, 1);
    __m256i fa, fb;
    Double(p.frac, &fa, &fb);
    AddTo(sum + 2 * i, InterpolateScale8(From8(_mm256_cvtepu8_epi32(a)),
                                         From8(_mm256_cvtepu8_epi32(_mm_srli_si128(a, 8))), fa, g));
    AddTo(sum + 2 * i + 8,
          InterpolateScale8(From8(_mm256_cvtepu8_epi32(b)),
                            From8(_mm256_cvtepu8_epi32(_mm_srli_si128(b, 8))), fb, g));
  }
  ResamplePlain<8, 2>(base, avail, sum + 2 * i, frames - i, pos + i * step, step, gain);
}
#endif

// The sums clamped to 16 bits into out; the vector forms saturate while packing.
using ClampRun = void (*)(const int32_t* sum, int16_t* out, size_t count);

void ClampPlain(const int32_t* sum, int16_t* out, size_t count) {
  for (size_t i = 0; i < count; ++i)
    out[i] = static_cast<int16_t>(std::clamp<int32_t>(sum[i], -32768, 32767));
}

#if defined(__SSE2__)
void ClampSse2(const int32_t* sum, int16_t* out, size_t count) {
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sum + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sum + i + 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(a, b));
  }
  ClampPlain(sum + i, out + i, count - i);
}
#endif

#if QUOX_HAVE_AVX2
QUOX_AVX2 void ClampAvx2(const int32_t* sum, int16_t* out, size_t count) {
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sum + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sum + i + 8));
    // The pack works within halves: a's and b's quarters back in order.
    const __m256i packed =
        _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), _MM_SHUFFLE(3, 1, 2, 0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), packed);
  }
  ClampPlain(sum + i, out + i, count - i);
}
#endif

// The rows of the form in use, chosen once per mix. Resampled runs are plain in the SSE2
// form, which has no gather or lane permute to pick frames at a step.
struct MixRows {
  MixRun run;
  MixRun2 run2;
  ResampleRun resample[2][2];  // [16-bit][stereo]
  ClampRun clamp;
};

MixRows PickMixRows() {
  [[maybe_unused]] const SimdForm form = ActiveSimdForm();
#if QUOX_HAVE_AVX2
  if (form == SimdForm::kAvx2)
    return {MixRunAvx2,
            MixRun2Avx2,
            {{ResampleMono8Avx2, ResampleStereo8Avx2}, {ResampleMono16Avx2, ResampleStereo16Avx2}},
            ClampAvx2};
#endif
  MixRows rows{
      MixRunPlain,
      MixRunTwice<MixRunPlain>,
      {{ResamplePlain<8, 1>, ResamplePlain<8, 2>}, {ResamplePlain<16, 1>, ResamplePlain<16, 2>}},
      ClampPlain};
#if defined(__SSE2__)
  if (form != SimdForm::kPlain) {
    rows.run = MixRunSse2;
    rows.run2 = MixRunTwice<MixRunSse2>;
    rows.clamp = ClampSse2;
  }
#endif
  return rows;
}

// How many of the positions pos, pos + step, pos + 2 step ... lie before frame `limit`.
inline uint64_t StepsBefore(uint64_t pos, uint32_t limit, uint64_t step) {
  const uint64_t end = static_cast<uint64_t>(limit) << 32;
  return pos >= end ? 0 : (end - pos + step - 1) / step;
}

// The most output frames one resampled run covers, so that its frame offsets stay small.
constexpr uint32_t kMaxResampleRun = 1u << 16;

// Adds one buffer's next `frames` output frames into sum (stereo pairs), in runs that end
// where the buffer ends or loops: 16-bit frames at the output rate up to the end, other
// frames up to the last one (which interpolates toward the first again when looping),
// that last one alone. A silent buffer only moves on.
void MixBuffer(AudioBufferState& b, int32_t* sum, uint32_t frames, const MixRows& rows) {
  const uint32_t gain = b.gain;
  const bool exact = b.step == (uint64_t{1} << 32);
  const bool sixteen = b.format.bitsPerSample == 16;
  const bool runs = exact && sixteen;
  const ResampleRun resample = rows.resample[sixteen][b.format.channels == 2];
  uint32_t i = 0;
  while (i < frames) {
    uint32_t frame = static_cast<uint32_t>(b.position >> 32);
    if (frame >= b.frames) {
      if (!b.looping) {
        b.playing = false;
        b.position = 0;
        return;
      }
      b.position %= static_cast<uint64_t>(b.frames) << 32;
      frame = static_cast<uint32_t>(b.position >> 32);
    }
    const uint32_t left = frames - i;
    const uint8_t* base = b.bytes.data() + static_cast<size_t>(frame) * b.format.blockAlign;
    if (gain == 0) {
      const uint32_t n = static_cast<uint32_t>(
          std::min<uint64_t>(left, StepsBefore(b.position, b.frames, b.step)));
      b.position += n * b.step;
      i += n;
      continue;
    }
    if (runs) {
      const uint32_t n = std::min(left, b.frames - frame);
      rows.run(base, b.format.channels, sum + 2 * static_cast<size_t>(i), n, gain);
      b.position += static_cast<uint64_t>(n) << 32;
      i += n;
      continue;
    }
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(
        std::min(left, kMaxResampleRun), StepsBefore(b.position, b.frames - 1, b.step)));
    if (n > 0) {
      resample(base, b.frames - frame, sum + 2 * static_cast<size_t>(i), n,
               static_cast<uint32_t>(b.position), b.step, gain);
      b.position += n * b.step;
      i += n;
      continue;
    }
    for (uint32_t c = 0; c < 2; ++c) {
      int64_t v = SampleAt(b, frame, c);
      if (!exact) {
        uint32_t next = frame + 1;
        if (next >= b.frames) next = b.looping ? 0 : frame;
        v = Interpolate(v, SampleAt(b, next, c), static_cast<uint32_t>(b.position));
      }
      sum[2 * i + c] += static_cast<int32_t>((v * gain) >> 16);
    }
    b.position += b.step;
    ++i;
  }
}

// Mixes every playing buffer and source into out. Called with the mixer's lock held.
void MixLocked(Mixer& mx, int16_t* out, uint32_t frames) {
  mx.sum.assign(static_cast<size_t>(frames) * 2, 0);
  const MixRows rows = PickMixRows();
  // 16-bit buffers at the output rate that play through the whole mix without reaching
  // their end go two of the same channel count to a pass over the sums.
  AudioBufferState* held[2] = {nullptr, nullptr};
  for (auto& b : mx.buffers) {
    if (!b->playing || b->frames == 0) continue;
    const uint32_t frame = static_cast<uint32_t>(b->position >> 32);
    const bool through = b->step == (uint64_t{1} << 32) && b->format.bitsPerSample == 16 &&
                         b->gain != 0 && frame < b->frames && frames <= b->frames - frame;
    if (!through) {
      MixBuffer(*b, mx.sum.data(), frames, rows);
      continue;
    }
    AudioBufferState*& other = held[b->format.channels - 1];
    if (other == nullptr) {
      other = b.get();
      continue;
    }
    const uint32_t align = b->format.blockAlign;
    rows.run2(other->bytes.data() + static_cast<size_t>(other->position >> 32) * align, other->gain,
              b->bytes.data() + static_cast<size_t>(frame) * align, b->gain, b->format.channels,
              mx.sum.data(), frames);
    other->position += static_cast<uint64_t>(frames) << 32;
    b->position += static_cast<uint64_t>(frames) << 32;
    other = nullptr;
  }
  for (AudioBufferState* b : held)
    if (b != nullptr) MixBuffer(*b, mx.sum.data(), frames, rows);
  for (auto& s : mx.sources) {
    if (!s->playing || !s->render) continue;
    mx.rendered.assign(static_cast<size_t>(frames) * 2, 0);
    s->render(mx.rendered.data(), frames);
    s->playedFrames += frames;
    const int64_t gain = s->gain;
    if (gain == 0) continue;
    for (size_t i = 0; i < mx.sum.size(); ++i)
      mx.sum[i] += static_cast<int32_t>((int64_t{mx.rendered[i]} * gain) >> 16);
  }
  rows.clamp(mx.sum.data(), out, mx.sum.size());
}

void SDLCALL AudioCallback(void*, Uint8* stream, int len) {
  Mixer& mx = TheMixer();
  const uint32_t frames = static_cast<uint32_t>(len) / 4;
  std::lock_guard<std::mutex> g(mx.m);
  MixLocked(mx, reinterpret_cast<int16_t*>(stream), frames);
}

bool ValidVolume(int32_t v) { return v >= kAudioVolumeMin && v <= kAudioVolumeMax; }

}  // namespace

bool AudioFormatSupported(const AudioFormat& f) {
  if (f.channels != 1 && f.channels != 2) return false;
  if (f.bitsPerSample != 8 && f.bitsPerSample != 16) return false;
  if (f.samplesPerSec < 100 || f.samplesPerSec > 200000) return false;
  return f.blockAlign == f.channels * (f.bitsPerSample / 8);
}

uint32_t AudioGainQ16(int32_t v) {
  if (v <= kAudioVolumeMin) return 0;
  if (v >= 0) return 1u << 16;
  return static_cast<uint32_t>(std::lround(std::pow(10.0, v / 2000.0) * 65536.0));
}

bool OpenAudioDevice() {
  Mixer& mx = TheMixer();
  {
    std::lock_guard<std::mutex> g(mx.m);
    if (mx.kind != DeviceKind::kClosed) return false;
  }
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(kMixRate);
  want.format = AUDIO_S16LSB;
  want.channels = static_cast<Uint8>(kMixChannels);
  want.samples = static_cast<Uint16>(kMixBufferFrames);
  want.callback = AudioCallback;
  SDL_AudioSpec have{};
  SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (dev == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  {
    std::lock_guard<std::mutex> g(mx.m);
    mx.kind = DeviceKind::kSdl;
    mx.device = dev;
  }
  SDL_PauseAudioDevice(dev, 0);
  return true;
}

bool OpenPullAudioDevice() {
  Mixer& mx = TheMixer();
  std::lock_guard<std::mutex> g(mx.m);
  if (mx.kind != DeviceKind::kClosed) return false;
  mx.kind = DeviceKind::kPull;
  return true;
}

void CloseAudioDevice() {
  Mixer& mx = TheMixer();
  SDL_AudioDeviceID dev = 0;
  {
    std::lock_guard<std::mutex> g(mx.m);
    if (mx.kind == DeviceKind::kSdl) dev = mx.device;
  }
  // Outside the lock: closing waits for a running callback, which takes it.
  if (dev != 0) SDL_CloseAudioDevice(dev);
  {
    std::lock_guard<std::mutex> g(mx.m);
    for (auto& b : mx.buffers) {
      b->alive = false;
      b->playing = false;
      b->bytes.clear();
      b->bytes.shrink_to_fit();
    }
    for (auto& s : mx.sources) {
      s->alive = false;
      s->playing = false;
      s->render = nullptr;
    }
    mx.buffers.clear();
    mx.sources.clear();
    mx.kind = DeviceKind::kClosed;
    mx.device = 0;
  }
  if (dev != 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool AudioDeviceOpen() {
  Mixer& mx = TheMixer();
  std::lock_guard<std::mutex> g(mx.m);
  return mx.kind != DeviceKind::kClosed;
}

void PullAudioFrames(int16_t* out, uint32_t frames) {
  Mixer& mx = TheMixer();
  std::lock_guard<std::mutex> g(mx.m);
  if (mx.kind != DeviceKind::kPull) {
    std::memset(out, 0, static_cast<size_t>(frames) * 4);
    return;
  }
  MixLocked(mx, out, frames);
}

// ---------------------------------------------------------------------------------------
// Buffers

std::unique_ptr<AudioBuffer> AudioBuffer::Create(const AudioFormat& format, uint32_t bytes) {
  if (!AudioFormatSupported(format)) return nullptr;
  if (bytes == 0 || bytes % format.blockAlign != 0) return nullptr;
  Mixer& mx = TheMixer();
  std::lock_guard<std::mutex> g(mx.m);
  if (mx.kind == DeviceKind::kClosed) return nullptr;
  auto state = std::make_shared<AudioBufferState>();
  state->format = format;
  // Silence: 0x80 for unsigned 8-bit samples, 0 for signed 16-bit ones.
  state->bytes.assign(bytes, format.bitsPerSample == 8 ? 0x80 : 0);
  state->frames = bytes / format.blockAlign;
  // Rounded up, so that n seconds of source last n seconds of output, not a frame more.
  state->step = ((static_cast<uint64_t>(format.samplesPerSec) << 32) + kMixRate - 1) / kMixRate;
  mx.buffers.push_back(state);
  return std::unique_ptr<AudioBuffer>(new AudioBuffer(std::move(state)));
}

AudioBuffer::~AudioBuffer() {
  Mixer& mx = TheMixer();
  std::lock_guard<std::mutex> g(mx.m);
  std::erase(mx.buffers, state_);
}

uint32_t AudioBuffer::Size() const {
  std::lock_guard<std::mutex> g(TheMixer().m);
  return static_cast<uint32_t>(state_->bytes.size());
}

uint32_t AudioBuffer::Write(uint32_t offset, const void* data, uint32_t count) {
  std::lock_guard<std::mutex> g(TheMixer().m);
  AudioBufferState& b = *state_;
  const uint32_t size = static_cast<uint32_t>(b.bytes.size());
  if (!b.alive || size == 0 || data == nullptr || count == 0) return 0;
  count = std::min(count, size);
  offset %= size;
  const uint32_t first = std::min(count, size - offset);
  const auto* src = static_cast<const uint8_t*>(data);
  std::memcpy(b.bytes.data() + offset, src, first);
  if (first < count) std::memcpy(b.bytes.data(), src + first, count - first);
  return count;
}

bool AudioBuffer::Play(bool looping) {
  std::lock_guard<std::mutex> g(TheMixer().m);
  if (!state_->alive) return false;
  state_->looping = looping;
  state_->playing = true;
  return true;
}

bool AudioBuffer::Stop() {
  std::lock_guard<std::mutex> g(TheMixer().m);
  if (!state_->alive) return false;
  state_->playing = false;
  return true;
}

bool AudioBuffer::IsPlaying() const {
  std::lock_guard<std::mutex> g(TheMixer().m);
  return state_->alive && state_->playing;
}

bool AudioBuffer::GetPosition(uint32_t* playCursor, uint32_t* writeCursor) const {
  std::lock_guard<std::mutex> g(TheMixer().m);
  const AudioBufferState& b = *state_;
  if (!b.alive) return false;
  uint32_t frame = static_cast<uint32_t>(b.position >> 32);
  if (frame >= b.frames) frame = b.looping ? frame % b.frames : 0;
  const uint32_t cursor = frame * b.format.blockAlign;
  if (playCursor) *playCursor = cursor;
  if (writeCursor) *writeCursor = cursor;
  return true;
}

bool AudioBuffer::SetVolume(int32_t hundredths) {
  std::lock_guard<std::mutex> g(TheMixer().m);
  if (!state_->alive || !ValidVolume(hundredths)) return false;
  state_->volume = hundredths;
  state_->gain = AudioGainQ16(hundredths);
  return true;
}

int32_t AudioBuffer::Volume() const {
  std::lock_guard<std::mutex> g(TheMixer().m);
  return state_->volume;
}

// ---------------------------------------------------------------------------------------
// Render sources

std::unique_ptr<AudioRenderSource> AudioRenderSource::Create(RenderFunction render) {
  if (!render) return nullptr;
  Mixer& mx = TheMixer();
  std::lock_guard<std::mutex> g(mx.m);
  if (mx.kind == DeviceKind::kClosed) return nullptr;
  auto state = std::make_shared<AudioSourceState>();
  state->render = std::move(render);
  mx.sources.push_back(state);
  return std::unique_ptr<AudioRenderSource>(new AudioRenderSource(std::move(state)));
}

AudioRenderSource::~AudioRenderSource() {
  Mixer& mx = TheMixer();
  std::lock_guard<std::mutex> g(mx.m);
  std::erase(mx.sources, state_);
}

bool AudioRenderSource::Start() {
  std::lock_guard<std::mutex> g(TheMixer().m);
  if (!state_->alive) return false;
  state_->playing = true;
  return true;
}

bool AudioRenderSource::Stop() {
  std::lock_guard<std::mutex> g(TheMixer().m);
  if (!state_->alive) return false;
  state_->playing = false;
  return true;
}

bool AudioRenderSource::IsPlaying() const {
  std::lock_guard<std::mutex> g(TheMixer().m);
  return state_->alive && state_->playing;
}

bool AudioRenderSource::SetVolume(int32_t hundredths) {
  std::lock_guard<std::mutex> g(TheMixer().m);
  if (!state_->alive || !ValidVolume(hundredths)) return false;
  state_->volume = hundredths;
  state_->gain = AudioGainQ16(hundredths);
  return true;
}

uint64_t AudioRenderSource::PlayedFrames() const {
  std::lock_guard<std::mutex> g(TheMixer().m);
  return state_->playedFrames;
}

}  // namespace quox
