// The output buffer: the volume conversion in both forms, and a stream's ring bookkeeping
// on the pull device.
#include "sound/engine/sound_output.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/system_data.h"
#include "sound/sound_test_util.h"

namespace quox {
namespace {

WaveFormat Stereo16() {
  WaveFormat f;
  f.formatTag = 1;
  f.channels = 2;
  f.samplesPerSec = 44100;
  f.avgBytesPerSec = 176400;
  f.blockAlign = 4;
  f.bitsPerSample = 16;
  return f;
}

TEST(SoundOutput, VolumeTableInBothForms) {
  struct Row {
    double level;
    int32_t linear, logarithmic;
  };
  const Row rows[] = {
      {0.0, -10000, -10000}, {1.0, 0, 0},           {0.5, -5000, -752},
      {0.1, -9000, -2500},   {0.001, -9990, -7500}, {0.0001, -9999, -10000},
      {0.552, -4479, -645},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(VolumeLevelToHundredths(r.level, false), r.linear) << r.level;
    EXPECT_EQ(VolumeLevelToHundredths(r.level, true), r.logarithmic) << r.level;
  }
}

TEST(SoundOutput, SetVolumeFollowsTheSettingAndRefusesLevelsOutOfRange) {
  test::ScopedPullDevice dev;
  SystemData& sd = GetSystemData();
  const uint8_t saved = sd.SoundVolumeType;
  auto b = SoundBuffer::Create(Stereo16(), 400);
  ASSERT_TRUE(b && b->HasOutput());
  for (uint8_t type : {0, 1}) {
    sd.SoundVolumeType = type;
    ASSERT_TRUE(b->SetVolume(0.001));
    EXPECT_EQ(b->output->Volume(), type ? -7500 : -9990);
    for (double bad : {1.5, -0.1, -1.0, std::nan(""), double(INFINITY)}) {
      EXPECT_FALSE(b->SetVolume(bad)) << bad;
      EXPECT_EQ(b->output->Volume(), type ? -7500 : -9990);
    }
  }
  sd.SoundVolumeType = saved;

  // Without a device there is no buffer; a format the output cannot play gives one without
  // output.
  WaveFormat odd = Stereo16();
  odd.channels = 6;
  auto none = SoundBuffer::Create(odd, 400);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->HasOutput());
  EXPECT_FALSE(none->SetVolume(1.0));
  EXPECT_EQ(none->Append("abcd", 4), 0u);
  EXPECT_EQ(none->GetFreeBytes(), 0u);
}

TEST(SoundOutput, RingLife) {
  test::ScopedPullDevice dev;
  constexpr uint32_t kSize = 705600, kPart = 88200, kPartFrames = kPart / 4;
  auto b = SoundBuffer::Create(Stereo16(), kSize);
  ASSERT_TRUE(b && b->HasOutput());
  std::vector<uint8_t> part(kPart, 1);

  EXPECT_EQ(b->GetFreeBytes(), kSize);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(b->Append(part.data(), kPart), kPart);
  EXPECT_EQ(b->GetFreeBytes(), 0u);
  b->Play(true);

  // Two laps and a half, refilled after every eighth of a lap: each refill finds exactly
  // what was played, and the counts are rebased once a lap.
  for (int i = 0; i < 20; ++i) {
    test::PullFrames(kPartFrames);
    ASSERT_EQ(b->GetFreeBytes(), kPart) << i;
    ASSERT_EQ(b->Append(part.data(), kPart), kPart);
    ASSERT_LT(b->written, 2 * kSize);
  }
  EXPECT_EQ(b->GetFreeBytes(), 0u);

  // Not refilled for more than the data written: an underrun frees the whole ring.
  uint32_t free = 0;
  for (int i = 0; i < 9; ++i) {
    test::PullFrames(kPartFrames);
    free = b->GetFreeBytes();
  }
  EXPECT_EQ(free, kSize);
  EXPECT_LT(b->written, kSize);
  EXPECT_TRUE(b->IsPlaying());

  b.reset();

  // The end: a stream whose data ends after a second plays the silence written after it
  // and stops itself once its play position passes the end.
  auto e = SoundBuffer::Create(Stereo16(), kSize);
  e->Append(part.data(), kPart);
  e->Append(part.data(), kPart);
  ASSERT_TRUE(e->SetEnd());
  EXPECT_EQ(e->endPosition, int32_t(2 * kPart));
  std::vector<uint8_t> zeros(kPart, 0);
  e->Append(zeros.data(), kPart);
  e->Append(part.data(), kPart);
  e->SetEnd();  // later calls change nothing
  EXPECT_EQ(e->endPosition, int32_t(2 * kPart));
  e->Play(true);
  for (int i = 0; i < 2; ++i) {
    test::PullFrames(kPartFrames);
    e->GetFreeBytes();
    EXPECT_TRUE(e->IsPlaying()) << i;
  }
  test::PullFrames(1);
  e->GetFreeBytes();
  EXPECT_FALSE(e->IsPlaying());
}

TEST(SoundOutput, AnUnderrunRebasesTheEndPositionWithTheWrittenCount) {
  // Counts left more than a ring ahead (laps the refill did not see) and an end already
  // played: the underrun moves the end back with the written count, so the stream stops
  // now instead of a ring later.
  test::ScopedPullDevice dev;
  constexpr uint32_t kSize = 705600;
  auto b = SoundBuffer::Create(Stereo16(), kSize);
  b->Play(true);
  test::PullFrames(22050);
  b->lastPlayCursor = b->lastWriteCursor = 88200;
  b->playBase = b->writeBase = 3 * kSize;
  b->written = 2 * kSize + 1000;
  b->ending = 1;
  b->endPosition = static_cast<int32_t>(b->written);
  EXPECT_EQ(b->GetFreeBytes(), kSize);
  EXPECT_EQ(b->written, 1000u);
  EXPECT_EQ(b->endPosition, 1000);
  EXPECT_FALSE(b->IsPlaying());
}

}  // namespace
}  // namespace quox
