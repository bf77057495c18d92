// The mixer on the pull device: formats, levels, resampling, cursors, clamping, the end of
// the device, render sources; and one buffer recorded through SDL's disk driver.
#include "platform/media/audio.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/simd.h"

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quox {
namespace {

class PullDevice {
 public:
  PullDevice() { EXPECT_TRUE(OpenPullAudioDevice()); }
  ~PullDevice() { CloseAudioDevice(); }
};

std::vector<int16_t> Pull(uint32_t frames) {
  std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
  PullAudioFrames(out.data(), frames);
  return out;
}

AudioFormat Fmt(uint16_t channels, uint32_t rate, uint16_t bits) {
  return AudioFormat{channels, rate, bits, static_cast<uint16_t>(channels * bits / 8)};
}

std::vector<uint8_t> Words(const std::vector<int16_t>& s) {
  std::vector<uint8_t> b;
  for (int16_t v : s) {
    b.push_back(static_cast<uint8_t>(v & 0xFF));
    b.push_back(static_cast<uint8_t>((static_cast<uint16_t>(v) >> 8) & 0xFF));
  }
  return b;
}

std::unique_ptr<AudioBuffer> Buffer(const AudioFormat& f, const std::vector<uint8_t>& bytes,
                                    bool play = true, bool loop = false) {
  auto b = AudioBuffer::Create(f, static_cast<uint32_t>(bytes.size()));
  EXPECT_TRUE(b);
  if (!b) return b;
  EXPECT_EQ(b->Write(0, bytes.data(), static_cast<uint32_t>(bytes.size())), bytes.size());
  if (play) b->Play(loop);
  return b;
}

TEST(Audio, SampleFormatsReachBothSidesAtFullLevel) {
  PullDevice dev;
  struct Case {
    const char* name;
    AudioFormat format;
    std::vector<uint8_t> bytes;
    int16_t left, right;
  };
  const Case cases[] = {
      {"mono 16-bit", Fmt(1, 44100, 16), Words({1000, 1000}), 1000, 1000},
      {"stereo 16-bit", Fmt(2, 44100, 16), Words({-1200, 3400, -1200, 3400}), -1200, 3400},
      {"mono 8-bit unsigned", Fmt(1, 44100, 8), {0xC0, 0xC0}, 16384, 16384},
      {"stereo 8-bit", Fmt(2, 44100, 8), {0x00, 0xFF, 0x00, 0xFF}, -32768, 32512},
      {"8-bit silence", Fmt(1, 44100, 8), {0x80, 0x80}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = Buffer(c.format, c.bytes);
    EXPECT_EQ(b->Volume(), 0);
    std::vector<int16_t> out = Pull(3);
    EXPECT_EQ(out[0], c.left);
    EXPECT_EQ(out[1], c.right);
    EXPECT_EQ(out[2], c.left);
    EXPECT_EQ(out[3], c.right);
    // Past the end of a buffer that does not loop: silence, stopped, cursor back at 0.
    EXPECT_EQ(out[4], 0);
    EXPECT_FALSE(b->IsPlaying());
  }
}

TEST(Audio, VolumeIsHundredthsOfADecibelAndOutOfRangeIsRefused) {
  PullDevice dev;
  auto b = Buffer(Fmt(1, 44100, 16), Words({10000, 10000, 10000, 10000}), true, true);
  for (int32_t v : {-600, -2000, -6000}) {
    ASSERT_TRUE(b->SetVolume(v));
    const double want = 10000.0 * std::pow(10.0, v / 2000.0);
    EXPECT_NEAR(Pull(1)[0], want, 1.0) << v;
  }
  ASSERT_TRUE(b->SetVolume(-10000));
  EXPECT_EQ(Pull(1)[0], 0);
  for (int32_t v : {1, 500, -10001, INT32_MIN}) {
    EXPECT_FALSE(b->SetVolume(v)) << v;
    EXPECT_EQ(b->Volume(), -10000);
  }
  ASSERT_TRUE(b->SetVolume(0));
  EXPECT_EQ(Pull(1)[0], 10000);
}

TEST(Audio, SumsAreClamped) {
  PullDevice dev;
  auto a = Buffer(Fmt(2, 44100, 16), Words({30000, -30000}));
  auto b = Buffer(Fmt(2, 44100, 16), Words({30000, -30000}));
  std::vector<int16_t> out = Pull(1);
  EXPECT_EQ(out[0], 32767);
  EXPECT_EQ(out[1], -32768);
}

TEST(Audio, UnsupportedFormatsAndSizesGiveNoBuffer) {
  {
    // No device yet.
    EXPECT_FALSE(AudioBuffer::Create(Fmt(2, 44100, 16), 400));
  }
  PullDevice dev;
  const AudioFormat bad[] = {Fmt(3, 44100, 16),
                             Fmt(2, 44100, 24),
                             Fmt(1, 99, 16),
                             Fmt(1, 200001, 16),
                             AudioFormat{2, 44100, 16, 2},
                             AudioFormat{1, 44100, 8, 2},
                             Fmt(0, 44100, 16)};
  for (const AudioFormat& f : bad) EXPECT_FALSE(AudioBuffer::Create(f, 400)) << f.channels;
  EXPECT_TRUE(AudioBuffer::Create(Fmt(1, 100, 8), 400));
  EXPECT_TRUE(AudioBuffer::Create(Fmt(2, 200000, 16), 400));
  EXPECT_FALSE(AudioBuffer::Create(Fmt(2, 44100, 16), 0));
  EXPECT_FALSE(AudioBuffer::Create(Fmt(2, 44100, 16), 402));
}

TEST(Audio, ResamplesToTheDeviceRateAndInterpolates) {
  PullDevice dev;
  // 22,050 Hz: every source frame lasts two output frames, the second halfway to the next.
  auto b = Buffer(Fmt(1, 22050, 16), Words({0, 1000, 3000, 3000}));
  std::vector<int16_t> out = Pull(8);
  const int16_t want[] = {0, 500, 1000, 2000, 3000, 3000, 3000, 3000};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[2 * i], want[i]) << i;
  EXPECT_TRUE(b->IsPlaying());
  EXPECT_EQ(Pull(1)[0], 0);
  EXPECT_FALSE(b->IsPlaying());

  // 1 s at 8,000 Hz lasts 44,100 output frames.
  auto c = Buffer(Fmt(1, 8000, 8), std::vector<uint8_t>(8000, 0xA0));
  Pull(44099);
  EXPECT_TRUE(c->IsPlaying());
  Pull(2);
  EXPECT_FALSE(c->IsPlaying());
}

// The mixer one output frame at a time, as simply as it can be said: each voice's 32.32
// position steps by its rate over the output's (rounded up), a frame is interpolated
// toward the next one (the first again when looping, itself at the end), scaled by the
// voice's gain, summed and clamped.
struct ModelVoice {
  AudioFormat format;
  std::vector<uint8_t> bytes;
  bool looping = false;
  bool playing = true;
  uint32_t gain = 1u << 16;
  uint64_t position = 0;

  uint32_t Frames() const { return static_cast<uint32_t>(bytes.size() / format.blockAlign); }
  uint64_t Step() const {
    return ((uint64_t{format.samplesPerSec} << 32) + kMixRate - 1) / kMixRate;
  }
  int64_t Sample(uint32_t frame, uint32_t c) const {
    const uint8_t* p = bytes.data() + size_t{frame} * format.blockAlign;
    if (format.channels == 1) c = 0;
    if (format.bitsPerSample == 8) return (int64_t{p[c]} - 128) * 256;
    return static_cast<int16_t>(p[2 * c] | (p[2 * c + 1] << 8));
  }
};

std::vector<int16_t> ModelMix(std::vector<ModelVoice>& voices, uint32_t frames) {
  std::vector<int64_t> sum(size_t{frames} * 2, 0);
  for (ModelVoice& m : voices) {
    const uint32_t n = m.Frames();
    for (uint32_t i = 0; i < frames && m.playing; ++i) {
      uint32_t frame = static_cast<uint32_t>(m.position >> 32);
      if (frame >= n) {
        if (!m.looping) {
          m.playing = false;
          m.position = 0;
          break;
        }
        m.position %= uint64_t{n} << 32;
        frame = static_cast<uint32_t>(m.position >> 32);
      }
      const uint32_t next = frame + 1 < n ? frame + 1 : (m.looping ? 0 : frame);
      const int64_t frac = static_cast<uint32_t>(m.position);
      for (uint32_t c = 0; c < 2; ++c) {
        const int64_t v = m.Sample(frame, c), w = m.Sample(next, c);
        sum[2 * i + c] += ((v + (((w - v) * frac) >> 32)) * m.gain) >> 16;
      }
      m.position += m.Step();
    }
  }
  std::vector<int16_t> out(sum.size());
  for (size_t i = 0; i < sum.size(); ++i)
    out[i] = static_cast<int16_t>(std::clamp<int64_t>(sum[i], -32768, 32767));
  return out;
}

// Every form of the mixer, the plain one included, against the model: random voices of
// every format at rates from 100 to 200,000 Hz (half the output's, equal to it, and steps
// on both sides of those the vector rows treat apart), from one frame long to thousands,
// random or at the extremes (the widest differences to interpolate), looping or ending,
// at levels from silent to full that change between pulls, pulled in odd block sizes.
// Each voice plays alone first, so that no clamped sum hides a difference, then those at
// the output rate together, then all, in a block longer than a resampled run goes at
// once. The cursors agree too.
TEST(Audio, EveryMixerFormMixesLikeTheModel) {
  std::vector<int16_t> model;
  auto mix = [&model](SimdForm form) {
    const SimdForm saved = ActiveSimdForm();
    SetSimdForm(form);
    PullDevice dev;
    std::mt19937 rng(5);
    const uint32_t rates[] = {100,   8000,  11025, 22050, 32000, 44100,
                              48000, 66150, 73500, 88200, 96000, 200000};
    const int32_t volumes[] = {0, -1, -100, -601, -602, -3000, -9000, -10000};
    std::vector<std::unique_ptr<AudioBuffer>> voices;
    std::vector<ModelVoice> models;
    // Every rate in every format, twice; the second time long enough for every vector
    // row to run many passes.
    for (uint32_t i = 0; i < 2 * 4 * std::size(rates); ++i) {
      ModelVoice m;
      const uint32_t kind = i / std::size(rates) % 4;
      const uint16_t channels = kind % 2 == 0 ? 1 : 2;
      const uint16_t bits = kind < 2 ? 16 : 8;
      m.format = Fmt(channels, rates[i % std::size(rates)], bits);
      const bool second = i >= 4 * std::size(rates);
      const uint32_t frames = second           ? 1000 + rng() % 4000
                              : rng() % 4 == 0 ? 1 + rng() % 9
                                               : 1 + rng() % 5000;
      m.bytes.resize(size_t{frames} * m.format.blockAlign);
      const bool extremes = rng() % 4 == 0;
      for (size_t k = 0; k < m.bytes.size(); ++k) {
        // Alternately the lowest and the highest sample of the format.
        const size_t sample = k / (bits / 8);
        const uint8_t low = bits == 8 ? 0x00 : (k % 2 ? 0x80 : 0x00);
        const uint8_t high = bits == 8 ? 0xFF : (k % 2 ? 0x7F : 0xFF);
        m.bytes[k] = extremes ? ((sample / channels) % 2 ? high : low) : uint8_t(rng());
      }
      m.looping = rng() % 3 != 0;
      m.playing = false;
      voices.push_back(Buffer(m.format, m.bytes, false));
      models.push_back(std::move(m));
    }
    std::vector<int16_t> out, expected;
    auto pull = [&](uint32_t frames) {
      const std::vector<int16_t> block = Pull(frames);
      out.insert(out.end(), block.begin(), block.end());
      if (model.empty()) {
        const std::vector<int16_t> want = ModelMix(models, frames);
        expected.insert(expected.end(), want.begin(), want.end());
      }
    };
    auto check = [&](size_t v) {
      uint32_t play = 0;
      voices[v]->GetPosition(&play, nullptr);
      out.push_back(static_cast<int16_t>(play));
      out.push_back(voices[v]->IsPlaying());
      const uint32_t at = static_cast<uint32_t>(models[v].position >> 32);
      const uint32_t n = models[v].Frames();
      const uint32_t frame = at < n ? at : (models[v].looping ? at % n : 0);
      expected.push_back(static_cast<int16_t>(frame * models[v].format.blockAlign));
      expected.push_back(models[v].playing);
    };
    auto setVolume = [&](size_t v) {
      const int32_t volume = volumes[rng() % std::size(volumes)];
      voices[v]->SetVolume(volume);
      models[v].gain = AudioGainQ16(volume);
    };
    for (size_t v = 0; v < voices.size(); ++v) {
      setVolume(v);
      voices[v]->Play(models[v].looping);
      models[v].playing = true;
      for (uint32_t frames : {1u, 7u, 300u, 1024u, 4096u, 13u, 999u}) {
        pull(frames);
        check(v);
        if (rng() % 2 == 0) setVolume(v);
      }
      voices[v]->Stop();
      models[v].playing = false;
    }
    // The 16-bit voices at the output rate together, in blocks that mostly end before they do.
    std::vector<size_t> exact;
    for (size_t v = 0; v < voices.size(); ++v) {
      if (models[v].format.samplesPerSec != kMixRate || models[v].format.bitsPerSample != 16)
        continue;
      exact.push_back(v);
      voices[v]->Play(models[v].looping);
      models[v].playing = true;
    }
    for (uint32_t frames : {3u, 300u, 64u, 17u, 1000u}) pull(frames);
    for (size_t v : exact) {
      check(v);
      voices[v]->Stop();
      models[v].playing = false;
    }
    for (size_t v = 0; v < voices.size(); ++v) {
      voices[v]->Play(models[v].looping);
      models[v].playing = true;
    }
    for (uint32_t frames : {5u, 70001u}) pull(frames);
    for (size_t v = 0; v < voices.size(); ++v) check(v);
    if (model.empty()) model = expected;
    SetSimdForm(saved);
    return out;
  };
  for (SimdForm form : {SimdForm::kPlain, SimdForm::kSse2, SimdForm::kAvx2}) {
    const std::vector<int16_t> got = mix(form);
    ASSERT_EQ(got.size(), model.size());
    size_t first = 0;
    while (first < got.size() && got[first] == model[first]) ++first;
    EXPECT_EQ(first, got.size()) << SimdFormName(form) << ": first difference at " << first;
  }
}

// Voices at the output rate that end inside a block, by one frame or at its last one, in
// every form: they sound to their last frame, then stop.
TEST(Audio, VoicesAtTheOutputRateEndWhereTheyEnd) {
  const SimdForm saved = ActiveSimdForm();
  for (SimdForm form : {SimdForm::kPlain, SimdForm::kSse2, SimdForm::kAvx2}) {
    SCOPED_TRACE(SimdFormName(form));
    SetSimdForm(form);
    PullDevice dev;
    for (uint32_t block : {16u, 17u}) {
      std::vector<std::unique_ptr<AudioBuffer>> voices;
      for (int16_t level : {1000, 2000, 300, 400})
        voices.push_back(Buffer(Fmt(level < 1000 ? 2 : 1, 44100, 16),
                                Words(std::vector<int16_t>(level < 1000 ? 32 : 16, level))));
      const std::vector<int16_t> out = Pull(block);
      EXPECT_EQ(out[2 * 15], 3700);
      EXPECT_EQ(out[2 * 15 + 1], 3700);
      if (block == 17) {
        EXPECT_EQ(out[2 * 16], 0);
      }
      for (auto& v : voices) EXPECT_EQ(v->IsPlaying(), block == 16);
    }
  }
  SetSimdForm(saved);
}

TEST(Audio, CursorsAreEqualBlockAlignedAndLoopingWraps) {
  PullDevice dev;
  auto b = Buffer(Fmt(2, 44100, 16), std::vector<uint8_t>(40, 0), true, true);
  uint32_t play = 1, write = 2;
  Pull(3);
  ASSERT_TRUE(b->GetPosition(&play, &write));
  EXPECT_EQ(play, 12u);
  EXPECT_EQ(write, 12u);
  Pull(9);  // 12 frames into a 10-frame loop
  ASSERT_TRUE(b->GetPosition(&play, &write));
  EXPECT_EQ(play, 8u);
  EXPECT_TRUE(b->IsPlaying());
  // A write wraps past the end and is at most the size.
  std::vector<uint8_t> data(48, 7);
  EXPECT_EQ(b->Write(36, data.data(), 48), 40u);
}

TEST(Audio, AfterTheDeviceClosesBuffersAndSourcesDoNothing) {
  std::unique_ptr<AudioBuffer> b;
  std::unique_ptr<AudioRenderSource> s;
  {
    PullDevice dev;
    b = Buffer(Fmt(2, 44100, 16), std::vector<uint8_t>(400, 1), true, true);
    s = AudioRenderSource::Create([](int16_t* out, uint32_t n) { std::fill(out, out + 2 * n, 5); });
    ASSERT_TRUE(s);
  }
  EXPECT_FALSE(b->IsPlaying());
  EXPECT_FALSE(b->Play(true));
  EXPECT_EQ(b->Write(0, "abcd", 4), 0u);
  EXPECT_FALSE(b->SetVolume(-100));
  EXPECT_FALSE(b->GetPosition(nullptr, nullptr));
  EXPECT_FALSE(s->Start());
  b.reset();
  s.reset();
  // A new device starts empty.
  PullDevice again;
  EXPECT_EQ(Pull(1)[0], 0);
}

TEST(Audio, RenderSourcesHaveTheirOwnVolumeAndClock) {
  PullDevice dev;
  auto s = AudioRenderSource::Create([](int16_t* out, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
      out[2 * i] = 8000;
      out[2 * i + 1] = -8000;
    }
  });
  ASSERT_TRUE(s);
  Pull(10);
  EXPECT_EQ(s->PlayedFrames(), 0u);  // not started
  ASSERT_TRUE(s->Start());
  std::vector<int16_t> out = Pull(100);
  EXPECT_EQ(out[0], 8000);
  EXPECT_EQ(out[1], -8000);
  EXPECT_EQ(s->PlayedFrames(), 100u);
  ASSERT_TRUE(s->SetVolume(-10000));
  EXPECT_EQ(Pull(1)[0], 0);
  EXPECT_EQ(s->PlayedFrames(), 101u);
  EXPECT_FALSE(s->SetVolume(10));
}

using test::ScopedEnv;

std::vector<int16_t> PlayedThrough(std::unique_ptr<AudioBuffer>& b, uint32_t maxFrames) {
  std::vector<int16_t> all;
  for (uint32_t n = 0; n < maxFrames && b->IsPlaying(); n += kMixBufferFrames) {
    std::vector<int16_t> out = Pull(kMixBufferFrames);
    all.insert(all.end(), out.begin(), out.end());
  }
  return all;
}

size_t FirstNonZero(const std::vector<int16_t>& s) {
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] != 0) return i;
  return s.size();
}

TEST(Audio, DiskDriverRecordsTheSameSamplesAsThePullDevice) {
  test::ScopedTempDir dir;
  const std::string file = dir.path() + "/out.raw";
  // A mono 22,050 Hz ramp a quarter of a second long at -3 dB, never zero at its start.
  std::vector<int16_t> ramp;
  for (int i = 0; i < 5512; ++i) ramp.push_back(static_cast<int16_t>(100 + (i * 37) % 20000));
  const std::vector<uint8_t> bytes = Words(ramp);
  const AudioFormat format = Fmt(1, 22050, 16);

  {
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv out("SDL_DISKAUDIOFILE", file.c_str());
    ScopedEnv delay("SDL_DISKAUDIODELAY", "5");
    ASSERT_TRUE(OpenAudioDevice()) << SDL_GetError();
    auto b = Buffer(format, bytes, false);
    ASSERT_TRUE(b->SetVolume(-300));
    b->Play(false);
    for (int i = 0; i < 500 && b->IsPlaying(); ++i) SDL_Delay(10);
    EXPECT_FALSE(b->IsPlaying());
    SDL_Delay(30);
    CloseAudioDevice();
  }
  std::ifstream in(file, std::ios::binary);
  std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> recorded(raw.size() / 2);
  for (size_t i = 0; i < recorded.size(); ++i)
    recorded[i] = static_cast<int16_t>(static_cast<uint8_t>(raw[2 * i]) |
                                       (static_cast<uint8_t>(raw[2 * i + 1]) << 8));

  std::vector<int16_t> pulled;
  {
    PullDevice dev;
    auto b = Buffer(format, bytes, false);
    ASSERT_TRUE(b->SetVolume(-300));
    b->Play(false);
    pulled = PlayedThrough(b, 100000);
  }
  const size_t r0 = FirstNonZero(recorded), p0 = FirstNonZero(pulled);
  ASSERT_EQ(p0, 0u);
  ASSERT_LT(r0, recorded.size());
  EXPECT_EQ(r0 % (2 * kMixBufferFrames), 0u) << "a buffer starts at a device period";
  ASSERT_GE(recorded.size() - r0, pulled.size());
  EXPECT_TRUE(std::equal(pulled.begin(), pulled.end(), recorded.begin() + r0));
  // 5,512 source frames are 11,024 output frames of sound.
  EXPECT_NE(pulled[2 * 11023], 0);
  EXPECT_EQ(pulled[2 * 11024], 0);
}

}  // namespace
}  // namespace quox
