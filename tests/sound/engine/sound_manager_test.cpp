// The sound manager on the pull device with the elapsed times given: the volume rule, entry
// and group fades, ducking, what a tick applies and frees, stream reads across segments,
// lengths, streamed output, and the sound thread's pass across the clock's wrap.
#include "sound/engine/sound_manager.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/system_data.h"
#include "platform/clock.h"
#include "script/script_context.h"
#include "sound/engine/sound_lock.h"
#include "sound/engine/sound_thread.h"
#include "sound/sound_test_util.h"
#include "support/temp_dir.h"

namespace quox {
namespace {

using test::ConstantWav;
using test::SegmentsOf;

// An entry of the manager that plays a whole sound of `seconds` of silence-free PCM.
SoundEntry* PlayingEntry(SoundManager& m, int32_t number, double seconds, bool loop = false) {
  SoundEntry* e = m.GetOrCreate(number);
  e->LoadSegments(SegmentsOf({ConstantWav(0x10, static_cast<uint32_t>(seconds * 176400) & ~3u)}));
  e->loop = loop ? 1 : 0;
  EXPECT_TRUE(e->Play());
  return e;
}

int32_t BufferVolume(const SoundEntry* e) {
  return e->buffer && e->buffer->output ? e->buffer->output->Volume() : 1;
}

TEST(SoundVolume, GroupsMultiplyInAscendingKeyOrderWithTruncation) {
  SoundManager m;
  SoundEntry* e = m.GetOrCreate(5);
  e->volume = 900;
  m.SetGroup(0, 0, 10);
  m.SetGroup(1, 0, 10);
  m.FindGroup(0)->volume = 800;
  m.FindGroup(1)->volume = 555;
  EXPECT_EQ(e->EffectiveVolume(), 399);
  EXPECT_EQ(m.GroupVolumeProduct(5), 444);

  // Three groups: key -5 comes first. In the order 0, 1, -5 the product would be 498.
  SoundManager k;
  SoundEntry* s = k.GetOrCreate(5);
  k.SetGroup(0, 5, 5);
  k.SetGroup(1, 0, 9);
  k.SetGroup(-5, 5, 5);
  k.FindGroup(-5)->volume = 990;
  k.FindGroup(0)->volume = 584;
  k.FindGroup(1)->volume = 864;
  EXPECT_EQ(s->EffectiveVolume(), 499);

  // No group: the entry's own volume; a silent group: 0; the master scales all.
  SoundEntry* free = k.GetOrCreate(100);
  free->volume = 777;
  EXPECT_EQ(free->EffectiveVolume(), 777);
  MasterVolume().volume = 500;
  EXPECT_EQ(free->EffectiveVolume(), 388);
  MasterVolume().volume = 1000;
  k.FindGroup(1)->silent = 1;
  EXPECT_EQ(s->EffectiveVolume(), 0);
  EXPECT_TRUE(k.IsSilent(5));
  EXPECT_FALSE(k.IsSilent(100));

  // Volumes far out of range stay defined: a negative product is refused by the output.
  k.FindGroup(1)->silent = 0;
  k.FindGroup(0)->volume = INT32_MAX;
  k.FindGroup(1)->volume = -INT32_MAX;
  EXPECT_EQ(s->EffectiveVolume(), INT32_MIN);
}

TEST(SoundFade, FadeOutStopEndsOnTickElevenAndGivesTheVolumeBack) {
  test::ScopedPullDevice dev;
  SoundManager m;
  SoundEntry* e = PlayingEntry(m, 1, 3.0);
  ASSERT_EQ(e->GetState(), 1);
  e->FadeOutAndStop(1000);
  for (int tick = 1; tick <= 10; ++tick) {
    EXPECT_TRUE(m.Tick(100));
    EXPECT_EQ(e->volume, 1000 - 100 * tick) << tick;
    EXPECT_EQ(e->GetState(), 1) << tick;
    EXPECT_EQ(BufferVolume(e), VolumeLevelToHundredths(e->volume / 1000.0, false));
  }
  EXPECT_TRUE(m.Tick(100));
  EXPECT_EQ(e->GetState(), 0);
  EXPECT_EQ(e->volume, 1000);
  EXPECT_FALSE(m.Tick(100));

  // A new target during a fade-out stop keeps the stop at its end.
  e->Play();
  e->FadeOutAndStop(200);
  m.Tick(100);
  e->VolumeToFade(300, 100);
  m.Tick(100);
  EXPECT_EQ(e->volume, 300);
  m.Tick(100);
  EXPECT_EQ(e->GetState(), 0);
  EXPECT_EQ(e->volume, 1000);
}

// The stop-wait starts the fade and waits its time, less when the program is asked to
// load (or exit, quit, restart): the fade itself goes on.
TEST(SoundFade, StopWaitSleepsTheFadeUnlessARequestEndsIt) {
  test::ScopedPullDevice dev;
  SoundManager m;
  SoundEntry* e = PlayingEntry(m, 1, 3.0);
  FakeTimeSource clock;
  ScopedTimeSource time(&clock);
  uint32_t before = clock.Now();
  e->StopWait(500);
  EXPECT_EQ(clock.Now() - before, 500u);
  EXPECT_EQ(e->stopAtEnd, 1);
  e->Play();
  GetSystemData().LoadRequestFlag = 1;
  before = clock.Now();
  e->StopWait(100000);
  GetSystemData().LoadRequestFlag = 0;
  EXPECT_EQ(clock.Now(), before);
  EXPECT_EQ(e->stopAtEnd, 1);
  EXPECT_EQ(e->fadeTarget, 0);
  EXPECT_EQ(e->GetState(), 1);
}

TEST(SoundFade, GroupFadeSteps) {
  SoundManager m;
  m.SetGroup(0, 0, 10);
  SoundGroup& g = *m.FindGroup(0);
  g.VolumeToFade(0, 250);
  const int32_t want[] = {600, 200, 0};
  for (int32_t w : want) {
    EXPECT_TRUE(g.Update(100));
    EXPECT_EQ(g.volume, w);
  }
  EXPECT_NE(g.fadeStep, 0.0);
  EXPECT_TRUE(g.Update(100));  // the fourth tick ends it
  EXPECT_EQ(g.fadeStep, 0.0);
  EXPECT_FALSE(g.Update(100));

  // A silent group takes the volume at once and stays silent.
  g.silent = 1;
  g.VolumeToFade(700, 1000);
  EXPECT_EQ(g.volume, 700);
  EXPECT_EQ(g.fadeStep, 0.0);
  EXPECT_TRUE(g.IsSilent());

  // Setting the volume during a fade finishes the fade first.
  g.silent = 0;
  g.VolumeToFade(0, 1000);
  g.Update(100);
  EXPECT_EQ(g.SetVolume(550), 550);
  EXPECT_EQ(g.fadeStep, 0.0);
  EXPECT_TRUE(g.Update(100));  // the changed flag, once
  EXPECT_FALSE(g.Update(100));
}

TEST(SoundFade, FadesWhoseStepTruncatesAwayStillEnd) {
  test::ScopedPullDevice dev;
  SoundManager m;
  // 1 unit over 100 s: each 100 ms tick would add 0.001 and truncate to nothing.
  m.SetGroup(0, 50, 50);
  SoundGroup& g = *m.FindGroup(0);
  g.volume = 500;
  g.VolumeToFade(501, 100000);
  EXPECT_TRUE(g.Update(100));
  EXPECT_EQ(g.volume, 501);
  EXPECT_TRUE(g.Update(100));
  EXPECT_EQ(g.fadeStep, 0.0);

  SoundEntry* e = PlayingEntry(m, 2, 3.0);
  e->volume = 3;
  e->FadeOutAndStop(100000);
  for (int i = 0; i < 3; ++i) m.Tick(100);
  EXPECT_EQ(e->volume, 0);
  m.Tick(100);
  EXPECT_EQ(e->GetState(), 0);
  EXPECT_EQ(e->volume, 3);

  // A fade-out of a sound already at volume 0 ends on the next tick: it stops, and a
  // deleting one is freed.
  SoundEntry* quiet = PlayingEntry(m, 3, 3.0);
  quiet->volume = 0;
  quiet->FadeOutAndDelete(500);
  EXPECT_EQ(m.Find(3), nullptr);
  EXPECT_EQ(m.entries.size(), 2u);
  EXPECT_TRUE(m.Tick(100));
  EXPECT_EQ(m.entries.size(), 1u);
}

TEST(SoundRestrain, VoiceLowersTheTargetGroupsAndLoopsDoNot) {
  test::ScopedPullDevice dev;
  SoundManager m;
  m.SetGroup(1, 0, 99);     // the voices
  m.SetGroup(2, 100, 199);  // the music
  const int32_t history[] = {1};
  m.AddHistoryGroups(history, 1);
  m.AddHistoryGroups(history, 0);
  EXPECT_EQ(m.historyGroups.size(), 1u);
  m.restrainTargets = {2, 77};  // 77 names no group
  m.restrainVolume = 300;
  SoundGroup& music = *m.FindGroup(2);

  // A looping voice is no voice.
  SoundEntry* loop = PlayingEntry(m, 6, 3.0, true);
  ASSERT_EQ(loop->GetState(), 2);
  m.Tick(100);
  EXPECT_EQ(music.volume, 1000);
  loop->Stop();

  SoundEntry* voice = PlayingEntry(m, 5, 3.0);
  ASSERT_EQ(voice->GetState(), 1);
  std::vector<int32_t> seen;
  for (int i = 0; i < 4; ++i) {
    m.Tick(100);
    seen.push_back(music.volume);
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{650, 300, 300, 300}));
  voice->Stop();
  seen.clear();
  for (int i = 0; i < 6; ++i) {
    m.Tick(100);
    seen.push_back(music.volume);
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{440, 580, 720, 860, 1000, 1000}));

  // At 1000 the rule is off: a lowered group stays where it is.
  voice->Play();
  m.Tick(100);
  m.restrainVolume = 1000;
  for (int i = 0; i < 5; ++i) m.Tick(100);
  voice->Stop();
  for (int i = 0; i < 5; ++i) m.Tick(100);
  EXPECT_EQ(music.volume, 300);
}

TEST(SoundTick, AppliesAndFreesOnlyWhenSomethingChanged) {
  test::ScopedPullDevice dev;
  SoundManager m;
  m.SetGroup(0, 0, 10);
  SoundEntry* e = PlayingEntry(m, 1, 3.0);
  EXPECT_EQ(BufferVolume(e), 0);
  // A one-shot with the deleting flag that has stopped stays while nothing changes.
  SoundEntry* done = PlayingEntry(m, 2, 0.01);
  done->deleting = 1;
  test::PullFrames(2000);
  ASSERT_EQ(done->GetState(), 0);
  EXPECT_FALSE(m.Tick(100));
  EXPECT_EQ(m.entries.size(), 2u);

  // A direct group change is applied by the next tick, not before; the tick frees the
  // stopped one-shot.
  m.FindGroup(0)->SetVolume(500);
  EXPECT_EQ(BufferVolume(e), 0);
  EXPECT_TRUE(m.Tick(100));
  EXPECT_EQ(BufferVolume(e), -5000);
  EXPECT_EQ(m.entries.size(), 1u);
  EXPECT_EQ(m.entries.front().get(), e);
}

TEST(SoundManagerEntries, LookupsCopiesAndDeletion) {
  test::ScopedPullDevice dev;
  test::ScopedTempDir dir;
  {
    std::ofstream("a.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(ConstantWav(1, 17640).data()), 17640 + 44);
  }
  SoundManager m;
  SoundEntry* e = m.GetOrCreate(4);
  e->Load("a.wav");
  EXPECT_EQ(e->GetFileNames(), "a.wav");
  e->volume = 600;
  e->loop = 1;
  // A temporary copy: same number, at the back, deleting, volume 1000, no loop; invisible.
  ASSERT_TRUE(PlayTemporaryCopyOf(m, 4));
  ASSERT_EQ(m.entries.size(), 2u);
  SoundEntry* copy = m.entries.back().get();
  EXPECT_EQ(copy->number, 4);
  EXPECT_TRUE(copy->deleting);
  EXPECT_EQ(copy->volume, 1000);
  EXPECT_EQ(copy->loop, 0);
  EXPECT_EQ(copy->GetState(), 1);
  EXPECT_EQ(m.Find(4), e);
  EXPECT_FALSE(PlayTemporaryCopyOf(m, 99));

  // By number.
  EXPECT_TRUE(PlaySoundNumber(m, 4));
  EXPECT_EQ(e->GetState(), 2);
  EXPECT_TRUE(StopSoundNumber(m, 4));
  EXPECT_EQ(e->GetState(), 0);
  EXPECT_FALSE(PlaySoundNumber(m, 5));

  // A deleting entry is invisible at once; GetOrCreate makes a fresh one beside it.
  e->FadeOutAndDelete(500);
  EXPECT_EQ(m.Find(4), nullptr);
  SoundEntry* fresh = m.GetOrCreate(4);
  EXPECT_NE(fresh, e);
  EXPECT_EQ(m.entries.front().get(), fresh);
  EXPECT_EQ(m.entries.size(), 3u);
  m.Delete(4);
  EXPECT_TRUE(m.entries.empty());
}

TEST(SoundManagerEntries, SkipSoundsFadeAndAreReported) {
  test::ScopedPullDevice dev;
  SoundManager m;
  m.SetGroup(0, 0, 9);
  m.FindGroup(0)->SetAutomodeSkip(4);
  m.SetGroup(1, 10, 19);
  m.FindGroup(1)->SetAutomodeSkip(2);
  SoundEntry* voice = PlayingEntry(m, 3, 3.0);
  SoundEntry* effect = PlayingEntry(m, 12, 3.0);
  EXPECT_TRUE(m.IsFadedOnSkip(3));
  EXPECT_FALSE(m.IsFadedOnSkip(12));
  EXPECT_TRUE(m.IsMutedOnSkip(12));
  EXPECT_TRUE(m.IsSkipSoundPlaying());
  m.FadeOutSkipSounds(100);
  EXPECT_EQ(voice->stopAtEnd, 1);
  EXPECT_EQ(effect->stopAtEnd, 0);
  m.Tick(100);
  m.Tick(100);
  EXPECT_EQ(voice->GetState(), 0);
  EXPECT_FALSE(m.IsSkipSoundPlaying());
}

// The letters of the bytes a stream read gives: segment files of one constant byte each.
std::string ReadOrder(SoundEntry& e, uint32_t count) {
  std::vector<uint8_t> buf(count);
  SoundLockGuard lock;
  const uint32_t n = e.ReadPcm(buf.data(), count);
  std::string s;
  for (uint32_t i = 0; i < n; i += 4) s += static_cast<char>('A' + buf[i] - 1);
  return s;
}

TEST(SoundStream, ReadOrderAcrossSegments) {
  test::ScopedTempDir dir;
  auto write = [](const char* name, uint8_t value, uint32_t frames) {
    const std::vector<uint8_t> b = ConstantWav(value, frames * 4);
    std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
  };
  write("a.wav", 1, 2);
  write("b.wav", 2, 3);
  write("c.wav", 3, 1);
  write("e.wav", 5, 0);  // an empty data chunk
  struct Case {
    const char* names;
    uint8_t loop;
    uint32_t loopBack;
    const char* want;
  };
  const Case cases[] = {
      {"a.wav\tb.wav\tc.wav", 1, 1, "AABBBCBBBCBBBC"},
      {"a.wav\tb.wav\tc.wav", 1, 0, "AABBBCAABBBCAA"},
      {"a.wav\tb.wav\tc.wav", 1, 3, "AABBBCAAAAAAAA"},
      {"a.wav\tb.wav\tc.wav", 0, 0, "AABBBC"},
      {"a.wav\t\tc.wav\t", 1, 0, "AACAACAACAACAA"},
      {"a.wav\tmissing.wav", 1, 1, "AA"},
      {"a.wav\te.wav", 1, 1, "AA"},
      {"missing.wav\tb.wav", 1, 5, "BBB"},
  };
  SoundManager m;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names);
    SoundEntry* e = m.GetOrCreate(1);
    e->Load(c.names);
    e->loop = c.loop;
    e->stream = 1;
    e->loopBackSegment = c.loopBack;
    e->Play();  // no device: rewinds and prepares only
    EXPECT_EQ(ReadOrder(*e, 14 * 4), c.want);
    // Played again, it starts at its first segment.
    e->Play();
    EXPECT_EQ(ReadOrder(*e, 4), std::string(c.want, 1));
  }
  SoundEntry* e = m.Find(1);
  e->Load("a.wav\t\tc.wav\t");
  EXPECT_EQ(e->segments.size(), 3u);
  EXPECT_EQ(e->GetFileNames(), "a.wav\t\tc.wav");
}

TEST(SoundStream, LengthMs) {
  test::ScopedTempDir dir;
  auto put = [](const char* name, const std::vector<uint8_t>& b) {
    std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
  };
  // 17,640 bytes at 176 bytes a millisecond (the rate truncated to whole bytes) are 100 ms.
  put("stereo.wav", ConstantWav(1, 17640 + 130));
  test::WavFixture mono;
  mono.channels = 1;
  mono.bitsPerSample = 8;
  mono.samplesPerSec = 8000;
  mono.data.assign(2000, 0x80);
  put("mono.wav", test::BuildWav(mono));
  SoundManager m;
  SoundEntry* e = m.GetOrCreate(1);
  e->Load("stereo.wav\tmissing.wav\tmono.wav");
  EXPECT_EQ(e->LengthMs(), 350);
  e->Load("missing.wav");
  EXPECT_EQ(e->LengthMs(), 0);
  e->Load("");
  EXPECT_EQ(e->LengthMs(), 0);
}

TEST(SoundStream, StreamedOutputEqualsTheSegmentsPcm) {
  test::ScopedPullDevice dev;
  // 3 s of WAV and 2.5 s of Ogg, both 44,100 Hz stereo: more than a ring (4 s).
  std::vector<int16_t> ramp(3 * 44100 * 2);
  for (size_t i = 0; i < ramp.size(); ++i)
    ramp[i] = static_cast<int16_t>((i * 7919) % 60000 - 30000);
  test::WavFixture wav;
  wav.data = test::SamplesToBytes(ramp);
  const std::vector<uint8_t> wavBytes = test::BuildWav(wav);
  const std::vector<uint8_t> oggBytes =
      test::BuildOgg(test::SineSamples(110250, 2, 44100, 330.0), 2, 44100);
  WaveSegment oggWhole("o");
  oggWhole.SetFileBytes(oggBytes);
  const uint8_t* oggPcm = nullptr;
  uint32_t oggSize = 0;
  ASSERT_TRUE(oggWhole.GetWholePcm(&oggPcm, &oggSize));

  std::vector<uint8_t> want = wav.data;
  // The stream reads the Ogg to its real end, which may pass the stated total.
  {
    WaveSegment seq("o");
    seq.SetFileBytes(oggBytes);
    seq.Prepare();
    uint8_t chunk[8192];
    for (uint32_t n; (n = seq.Read(chunk, sizeof chunk)) > 0;)
      want.insert(want.end(), chunk, chunk + n);
  }

  SoundManager m;
  SoundEntry* e = m.GetOrCreate(1);
  e->LoadSegments(SegmentsOf({wavBytes, oggBytes}));
  e->stream = 1;
  ASSERT_TRUE(e->Play());
  ASSERT_EQ(e->GetState(), 1);
  std::vector<uint8_t> got;
  int ticks = 0;
  while (e->GetState() != 0 && ticks < 200) {
    std::vector<int16_t> out = test::PullFrames(4410);
    const std::vector<uint8_t> bytes = test::SamplesToBytes(out);
    got.insert(got.end(), bytes.begin(), bytes.end());
    m.Tick(100);
    ++ticks;
  }
  EXPECT_EQ(e->GetState(), 0) << "the stream stops itself after its end";
  ASSERT_GE(got.size(), want.size());
  EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()));
  // Silence after the end, until the stop.
  EXPECT_TRUE(std::all_of(got.begin() + static_cast<ptrdiff_t>(want.size()), got.end(),
                          [](uint8_t b) { return b == 0; }));
  EXPECT_LT(got.size() - want.size(), size_t{kStreamBufferBytes} + 4410 * 4);
}

TEST(SoundThread, ElapsedTimeAcrossTheClocksWrap) {
  FakeTimeSource clock(0xFFFFFFC0u);
  ScopedTimeSource scoped(&clock);
  SoundUpdateThread thread;
  SoundManager m;
  m.SetGroup(0, 0, 0);
  m.FindGroup(0)->VolumeToFade(0, 1000);
  thread.slots[3] = SoundManagerSlot{&m, 1};
  uint32_t t0 = clock.Now();
  SoundUpdatePass(thread, t0);  // 0xFFFFFFC0 + 100 wraps
  EXPECT_EQ(t0, 0x24u);
  EXPECT_EQ(m.FindGroup(0)->volume, 900);
  // A slow pass counts its own time too; a disabled slot is not ticked.
  clock.Advance(50);
  SoundUpdatePass(thread, t0);
  EXPECT_EQ(m.FindGroup(0)->volume, 750);
  thread.slots[3].enabled = 0;
  SoundUpdatePass(thread, t0);
  EXPECT_EQ(m.FindGroup(0)->volume, 750);
}

TEST(SoundThread, ManagersRegisterOnceAndLeaveTheirSlot) {
  SoundUpdateThread& t = GetSoundUpdateThread();
  auto count = [&t](SoundManager* m) {
    return std::count_if(t.slots.begin(), t.slots.end(),
                         [m](const SoundManagerSlot& s) { return s.manager == m; });
  };
  SoundManager* kept = nullptr;
  {
    SoundManager m;
    kept = &m;
    EXPECT_EQ(count(&m), 1);
    RegisterSoundManager(&m, 1);
    EXPECT_EQ(count(&m), 1);
  }
  EXPECT_EQ(count(kept), 0);
  // Ten slots: an eleventh manager is not registered.
  std::vector<std::unique_ptr<SoundManager>> many;
  for (int i = 0; i < 11; ++i) many.push_back(std::make_unique<SoundManager>());
  EXPECT_EQ(count(many.back().get()), 0);
}

TEST(SoundScriptHost, BindsSkipSilencingFadeAndClear) {
  test::ScopedPullDevice dev;
  ScriptContext ctx;
  SoundManager m;
  ctx.soundManager = &m;
  BindSoundScriptHost(ctx.host);
  EXPECT_EQ(ctx.host.SoundGroupSilentState(ctx, 3), -1);
  m.SetGroup(3, 0, 10);
  EXPECT_EQ(ctx.host.SoundGroupSilentState(ctx, 3), 0);
  ctx.host.SetSoundGroupSilent(ctx, 3, true);
  EXPECT_EQ(ctx.host.SoundGroupSilentState(ctx, 3), 1);
  ctx.host.SetSoundGroupSilent(ctx, 3, false);

  SoundEntry* a = PlayingEntry(m, 1, 3.0);
  PlayingEntry(m, 2, 3.0);
  ctx.host.FadeOutAllSounds(ctx, 500);
  EXPECT_TRUE(a->deleting);
  EXPECT_EQ(m.Find(1), nullptr);
  for (int i = 0; i < 7; ++i) m.Tick(100);
  EXPECT_TRUE(m.entries.empty());

  PlayingEntry(m, 1, 3.0);
  ctx.host.ClearAllSounds(ctx);
  EXPECT_TRUE(m.entries.empty());
  ctx.soundManager = nullptr;
  ctx.host.ClearAllSounds(ctx);
}

}  // namespace
}  // namespace quox
