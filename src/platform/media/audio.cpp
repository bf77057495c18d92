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

inline int32_t SampleAt(const AudioBufferState& b, uint32_t frame, uint32_t channel) {
  const uint32_t ch = b.format.channels == 2 ? channel : 0;
  const uint8_t* p = b.bytes.data() + static_cast<size_t>(frame) * b.format.blockAlign;
  if (b.format.bitsPerSample == 8) return (static_cast<int32_t>(p[ch]) - 128) << 8;
  return static_cast<int16_t>(static_cast<uint16_t>(p[2 * ch] | (p[2 * ch + 1] << 8)));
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
#endif

// The run of the form in use, chosen once per mix.
MixRun PickMixRun() {
  [[maybe_unused]] const SimdForm form = ActiveSimdForm();
#if QUOX_HAVE_AVX2
  if (form == SimdForm::kAvx2) return MixRunAvx2;
#endif
#if defined(__SSE2__)
  if (form != SimdForm::kPlain) return MixRunSse2;
#endif
  return MixRunPlain;
}

// Adds one buffer's next `frames` output frames into sum (stereo pairs). 16-bit frames
// at the output rate go in runs up to the buffer's end.
void MixBuffer(AudioBufferState& b, int32_t* sum, uint32_t frames, MixRun run) {
  const int64_t gain = b.gain;
  const bool exact = b.step == (uint64_t{1} << 32);
  const bool runs = exact && gain != 0 && b.format.bitsPerSample == 16 && b.format.channels <= 2 &&
                    b.format.blockAlign == 2 * b.format.channels;
  for (uint32_t i = 0; i < frames; ++i) {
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
    if (runs) {
      const uint32_t n = std::min(frames - i, b.frames - frame);
      run(b.bytes.data() + static_cast<size_t>(frame) * b.format.blockAlign, b.format.channels,
          sum + 2 * static_cast<size_t>(i), n, b.gain);
      b.position += static_cast<uint64_t>(n) << 32;
      i += n - 1;
      continue;
    }
    for (uint32_t c = 0; c < 2; ++c) {
      int64_t v = SampleAt(b, frame, c);
      if (!exact) {
        // Linear interpolation toward the next frame (the first again when looping).
        const uint32_t frac = static_cast<uint32_t>(b.position);
        uint32_t next = frame + 1;
        if (next >= b.frames) next = b.looping ? 0 : frame;
        const int64_t w = SampleAt(b, next, c);
        v += ((w - v) * frac) >> 32;
      }
      if (gain != 0) sum[2 * i + c] += static_cast<int32_t>((v * gain) >> 16);
    }
    b.position += b.step;
  }
}

// Mixes every playing buffer and source into out. Called with the mixer's lock held.
void MixLocked(Mixer& mx, int16_t* out, uint32_t frames) {
  mx.sum.assign(static_cast<size_t>(frames) * 2, 0);
  const MixRun run = PickMixRun();
  for (auto& b : mx.buffers) {
    if (b->playing && b->frames > 0) MixBuffer(*b, mx.sum.data(), frames, run);
  }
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
  for (size_t i = 0; i < mx.sum.size(); ++i)
    out[i] = static_cast<int16_t>(std::clamp<int32_t>(mx.sum[i], -32768, 32767));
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
