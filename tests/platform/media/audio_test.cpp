// The mixer on the pull device: formats, levels, resampling, cursors, clamping, the end of
// the device, render sources; and one buffer recorded through SDL's disk driver.
#include "platform/media/audio.h"

#include <gtest/gtest.h>

#include <SDL.h>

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

// Every vector form of the mixer against the plain one: random 16-bit voices, mono and
// stereo, looping at odd lengths or ending, at full, high (gain of 2^15 and above) and low
// levels, beside 8-bit and resampled voices, pulled in odd block sizes.
TEST(Audio, EveryMixerFormMixesLikeThePlainOne) {
  auto mix = [](SimdForm form) {
    const SimdForm saved = ActiveSimdForm();
    SetSimdForm(form);
    PullDevice dev;
    std::mt19937 rng(5);
    std::vector<std::unique_ptr<AudioBuffer>> voices;
    const int32_t volumes[] = {0, -1, -100, -601, -602, -3000, -9000};
    for (int i = 0; i < 20; ++i) {
      const uint16_t channels = i % 2 == 0 ? 1 : 2;
      const uint32_t rate = i % 7 == 3 ? 22050 : 44100;
      const uint16_t bits = i % 9 == 4 ? 8 : 16;
      const uint32_t frames = 1 + rng() % 3000;
      std::vector<uint8_t> bytes(size_t(frames) * channels * bits / 8);
      for (uint8_t& b : bytes) b = uint8_t(rng());
      voices.push_back(Buffer(Fmt(channels, rate, bits), bytes, true, i % 3 != 0));
      voices.back()->SetVolume(volumes[i % 7]);
    }
    std::vector<int16_t> out;
    for (uint32_t frames : {1u, 7u, 300u, 1024u, 4096u, 13u}) {
      const std::vector<int16_t> block = Pull(frames);
      out.insert(out.end(), block.begin(), block.end());
    }
    SetSimdForm(saved);
    return out;
  };
  const std::vector<int16_t> plain = mix(SimdForm::kPlain);
  for (SimdForm form : {SimdForm::kSse2, SimdForm::kAvx2})
    EXPECT_EQ(mix(form), plain) << SimdFormName(form);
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
