// The sound commands on the pull device, with a fake clock whose Sleep pulls the frames of
// the time slept and ticks the manager every 100 ms, as the device and the sound thread
// would: the forms and their results, stopping and fading, ducking, per-sound silencing,
// one-shot entries, voice groups, lengths, and the voice rules of "SoundPlay".
#include "sound/commands/sound_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "core/system_data.h"
#include "platform/clock.h"
#include "script/script_context.h"
#include "sound/engine/sound_lock.h"
#include "sound/sound_test_util.h"
#include "support/command_args.h"
#include "support/temp_dir.h"

namespace quox {
namespace {

using test::Args;

// Sleeping moves the device and the sound thread on: frames are pulled and the manager is
// ticked in steps of at most 100 ms; `onTick` sees each step.
class TickingClock : public TimeSource {
 public:
  uint32_t Now() override { return now_; }
  // Sleep(250) becomes steps of 100, 100 and 50 ms, and Sleep(0) makes no step at all. A command
  // that blocks thus drives the very playback it waits for.
  void Sleep(uint32_t ms) override {
    while (ms > 0) {
      const uint32_t step = std::min<uint32_t>(ms, 100);
      Step(step);
      ms -= step;
    }
  }
  // The order counts: time moves first, then the device takes its frames, then the manager reacts,
  // and `onTick` comes last, so it sees the volumes that this tick has set.
  void Step(uint32_t ms) {
    now_ += ms;
    test::PullFrames(ms * kMixRate / 1000);
    if (manager) manager->Tick(ms);
    if (onTick) onTick();
  }
  // Not owned. The fixture sets it in SetUp; while it is null, time and frames still move but no
  // fade does.
  SoundManager* manager = nullptr;
  std::function<void()> onTick;

 private:
  // The clock does not start at 0, so tests compare differences between two readings and not the
  // readings themselves.
  uint32_t now_ = 0x7FFF0000u;
};

// The tests pass bare names, so the files land in the working directory, where the sound commands
// then look for them.
void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream(name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A WAV of `seconds` of 44.1 kHz 16-bit stereo, never silent.
std::vector<uint8_t> Wav(double seconds) {
  // 176400 is the bytes of one second: 44100 frames of 2 channels of 2 bytes. The mask rounds down
  // to a whole 4-byte frame; 0.25 s gives 44100 bytes, or 11025 frames.
  return test::ConstantWav(0x10, static_cast<uint32_t>(seconds * 176400) & ~3u);
}

// Members are destroyed in reverse order, so the manager goes before the time source, the
// temporary directory and the device that it was used with. Keep the device first when adding
// members.
class SoundCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sd().SetDefaults(nullptr);
    BindSoundCommands(table_);
    ctx_.commands = &table_;
    ctx_.soundManager = &m_;
    record_ = PushScriptRecord(ctx_);
    // With skipMode 0 the record may not skip and a set SkipFlag would not hold a voice back, so
    // the skipping cases need the 1.
    record_->skipMode = 1;
    clock_.manager = &m_;
    // The tests rely on these lengths: "b.wav" outlasts a fade of 500 ms, and "short.wav" ends
    // within the third tick of 100 ms.
    WriteFile("a.wav", Wav(1.0));
    WriteFile("b.wav", Wav(2.0));
    WriteFile("short.wav", Wav(0.25));
  }
  void TearDown() override {
    m_.ClearAll();
    sd().SetDefaults(nullptr);
  }
  static SystemData& sd() { return GetSystemData(); }

  std::string Run(const char* name, const Args& args = {}) {
    return test::Shown(test::CallCommand(table_, name, ctx_, args));
  }
  // Gives -1 when the lookup finds no sound, 0 for stopped, 1 for playing once and 2 for looping.
  // An entry that is being deleted or was started by "SoundPlayOneOnly" also gives -1, as Find
  // passes over it. The entry is used only while the lock is held.
  int32_t State(int32_t n) {
    SoundLockGuard lock;
    SoundEntry* e = m_.Find(n);
    return e ? e->GetState() : -1;
  }

  test::ScopedPullDevice device_;
  test::ScopedTempDir dir_;
  TickingClock clock_;
  ScopedTimeSource time_{&clock_};
  CommandTable table_ = MakeCommandTable();
  SoundManager m_;
  ScriptContext ctx_;
  ScriptRecord* record_ = nullptr;
};

// Only sound 1 and group 0 exist at the start. The rows run in order on the same manager, and
// later ones build on earlier ones: the volume 700 that one row sets is what the next reads back,
// and group 4 appears only with its valid three-argument form.
TEST_F(SoundCommandsTest, FormsCountsAndMissingSoundsAndGroups) {
  Run("SoundLoad", Args().Int(1).Str("a.wav"));
  Run("SoundGroupSet", Args().Int(0).Int(0).Int(9));
  struct Row {
    const char* command;
    Args args;
    const char* result;
  } rows[] = {
      {"SoundVolume", Args().Int(1).Int(500), "500"},
      {"SoundVolume", Args().Int(1), "0"},  // exactly two
      {"SoundVolume", Args().Int(1).Int(500).Int(1), "0"},
      {"SoundVolume", Args().Int(9).Int(500), "0"},  // no sound 9
      {"SoundLoopGet", Args().Int(1), "0"},
      {"SoundLoopSet", Args().Int(1).Int(7), "-"},
      {"SoundLoopGet", Args().Int(1), "1"},
      {"SoundLoopGet", Args().Int(9), "0"},
      {"SoundLoopGet", Args(), "0"},
      {"SoundPlayCheck", Args().Int(1), "0"},
      {"SoundPlayCheck", Args().Int(9), "0"},
      {"SoundLengthGet", Args().Int(1), "1002"},
      {"SoundLengthGet", Args().Int(9), "0"},
      {"SoundSeek", Args().Int(1).Int(500), "-"},
      {"SoundGroupVolumeSet", Args().Int(0), "1000"},
      {"SoundGroupVolumeSet", Args().Int(0).Int(700), "700"},
      {"SoundGroupVolumeGet", Args().Int(0), "700"},
      {"SoundGroupVolumeGet", Args().Int(0).Int(1), "0"},    // exactly one
      {"SoundGroupVolumeSet", Args().Int(5).Int(700), "0"},  // no group 5
      {"SoundGroupSilentSet", Args().Int(0).Int(2), "0"},    // only 1 switches it on
      {"SoundGroupSilentSet", Args().Int(0).Int(1), "1"},
      {"SoundGroupSilentSet", Args().Int(0), "1"},
      {"SoundGroupSilentGet", Args().Int(0), "1"},
      {"SoundGroupSilentGet", Args(), "0"},
      {"SoundGroupSilentSet", Args().Int(0).Int(0), "0"},
      {"SoundGroupAutomodeSkipSet", Args().Int(0).Int(6), "6"},
      {"SoundGroupAutomodeSkipSet", Args().Int(0), "6"},
      {"SoundGroupAutomodeSkipGet", Args().Int(0), "6"},
      {"SoundGroupAutomodeSkipGet", Args().Int(5), "0"},
      {"SoundSilentSet", Args().Int(1), "-"},  // exactly two: no group made
      {"SoundSilentGet", Args().Int(1), "0"},
      {"SoundGroupSet", Args().Int(-1).Int(0).Int(9), "-"},  // a negative group: nothing
      {"SoundGroupVolumeGet", Args().Int(-1), "0"},
      {"SoundGroupSet", Args().Int(4).Int(0).Int(9).Int(1), "-"},  // exactly three
      {"SoundGroupVolumeGet", Args().Int(4), "0"},
      {"SoundGroupSet", Args().Int(4).Int(0).Int(9), "-"},
      {"SoundGroupVolumeGet", Args().Int(4), "1000"},
      {"SoundGroupVolumeSetToFade", Args().Int(4).Int(0).Int(100).Int(1), "-"},  // 2 or 3
      {"SoundGroupVolumeGet", Args().Int(4), "1000"},
  };
  // The argument count is part of the message because the same command appears with several forms.
  for (const Row& r : rows)
    EXPECT_EQ(Run(r.command, r.args), r.result) << r.command << " " << r.args.argc();
  // The four-argument fade must not have been set up at all. The volume alone would not prove
  // that, since a fade changes it only on later ticks.
  EXPECT_EQ(m_.FindGroup(4)->fadeStep, 0.0);

  // "SoundGroupSet" 3, 10, 19 and volume 500 halve sounds 10 to 19 from the next tick.
  Run("SoundLoad", Args().Int(12).Str("a.wav"));
  Run("SoundPlay", Args().Int(12));
  Run("SoundGroupSet", Args().Int(3).Int(10).Int(19));
  Run("SoundGroupVolumeSet", Args().Int(3).Int(500));
  // The effective volume is worked out in the tick: the sound's own 1000 scaled by the group's 500
  // of 1000 gives 500.
  clock_.Step(100);
  EXPECT_EQ(m_.Find(12)->EffectiveVolume(), 500);

  // Without a manager nothing happens and queries give 0.
  ctx_.soundManager = nullptr;
  EXPECT_EQ(Run("SoundVolume", Args().Int(1).Int(500)), "0");
  EXPECT_EQ(Run("SoundGroupVolumeGet", Args().Int(0)), "0");
  // These two have no result to compare; the check is that they return without a manager to work
  // on.
  Run("SoundPlay", Args().Int(1).Str("a.wav"));
  Run("SoundStopALL");
  ctx_.soundManager = &m_;
}

// A fade from 1000 over 500 ms takes 200 off per tick of 100 ms, hence 800 down to 0. The command
// blocks the script for that time, which is why the clock has moved by 500 when Run returns.
TEST_F(SoundCommandsTest, SoundStopFadesForItsTimeAndStopsAtOnceForZeroOrBelow) {
  Run("SoundLoad", Args().Int(1).Str("b.wav"));
  Run("SoundPlay", Args().Int(1));
  ASSERT_EQ(State(1), 1);
  SoundEntry* e = m_.Find(1);
  std::vector<int32_t> volumes;
  clock_.onTick = [&] { volumes.push_back(e->volume); };
  const uint32_t t0 = TimeGetTime();
  Run("SoundStop", Args().Int(1).Int(500));
  EXPECT_EQ(TimeGetTime() - t0, 500u);
  EXPECT_EQ(volumes, (std::vector<int32_t>{800, 600, 400, 200, 0}));
  // The last tick of the fade only brought the volume to 0; the sound itself still counts as
  // playing.
  EXPECT_EQ(State(1), 1);
  clock_.Step(100);  // stopped on the next tick, its volume given back
  EXPECT_EQ(State(1), 0);
  EXPECT_EQ(e->volume, 1000);

  struct Case {
    const char* what;
    int32_t ms;
    bool skipping;
  } cases[] = {{"0", 0, false}, {"-5", -5, false}, {"500 while skipping", 500, true}};
  // The clock must not move in these cases. Sound 1 belongs to no group, so no skip rule holds it
  // back and it starts even with SkipFlag set; what skipping changes here is only the fade.
  for (const Case& c : cases) {
    sd().SkipFlag = c.skipping ? 1 : 0;
    Run("SoundPlay", Args().Int(1));
    ASSERT_EQ(State(1), 1) << c.what;
    const uint32_t t1 = TimeGetTime();
    Run("SoundStop", Args().Int(1).Int(c.ms));
    EXPECT_EQ(TimeGetTime(), t1) << c.what;
    EXPECT_EQ(State(1), 0) << c.what;
  }
}

// The second argument becomes the volume to fade to, on the scale of 0 to 1000. From 1000 to 1 in
// 250 ms is 399.6 per tick: 600.4 and 200.8 are seen as 600 and 200, and the third tick ends at 1
// and stays there.
TEST_F(SoundCommandsTest, SilentSetToFadeFadesTheVolumeAndLeavesTheFlag) {
  Run("SoundGroupSet", Args().Int(2).Int(0).Int(9));
  SoundGroup& g = *m_.FindGroup(2);
  std::vector<int32_t> volumes;
  clock_.onTick = [&] { volumes.push_back(g.volume); };
  Run("SoundGroupSilentSetToFade", Args().Int(2).Int(1).Int(250));
  clock_.Sleep(400);
  EXPECT_EQ(volumes, (std::vector<int32_t>{600, 200, 1, 1}));
  EXPECT_EQ(g.silent, 0);
  // Without a time the fade uses a default one; the test only asks that it is over within a
  // second.
  Run("SoundGroupSilentSetToFade", Args().Int(2).Int(0));
  clock_.Sleep(1000);
  EXPECT_EQ(g.volume, 0);
  EXPECT_EQ(g.silent, 0);
  // A silent group takes the volume at once.
  g.silent = 1;
  // No tick runs between this command and the checks, so the volume must have been set by the
  // command itself, with no fade left over.
  Run("SoundGroupSilentSetToFade", Args().Int(2).Int(1).Int(250));
  EXPECT_EQ(g.volume, 1);
  EXPECT_EQ(g.fadeStep, 0.0);
}

// The first argument is the volume to duck to and the rest are the groups. Going down from 1000 to
// 400 takes two ticks of 300 each, and coming back takes five ticks of 120 each, once the voice of
// 250 ms has ended.
TEST_F(SoundCommandsTest, RestrainTargetDucksGroupsWhileAVoicePlays) {
  Run("SoundGroupSet", Args().Int(1).Int(0).Int(99));     // voices
  Run("SoundGroupSet", Args().Int(2).Int(100).Int(199));  // music
  // This makes the sounds of group 1 voices; the ducking follows what they do.
  Run("HistorySoundGroupSet", Args().Int(1));
  Run("SoundPlayLoop", Args().Int(100).Str("b.wav"));
  Run("SoundGroupRestrainTarget", Args().Int(400).Int(1).Int(2));
  Run("SoundPlay", Args().Int(5).Str("short.wav"));
  ASSERT_EQ(State(5), 1);
  SoundGroup& music = *m_.FindGroup(2);
  std::vector<int32_t> volumes;
  // Only changes are noted, so the ticks in which the volume holds at 400 add nothing to the list.
  clock_.onTick = [&] {
    if (volumes.empty() || volumes.back() != music.volume) volumes.push_back(music.volume);
  };
  clock_.Sleep(1000);
  EXPECT_EQ(volumes, (std::vector<int32_t>{700, 400, 520, 640, 760, 880, 1000}));
  // Ducking touches the volume alone; the music still loops.
  EXPECT_EQ(State(100), 2);

  // 1000 ends the ducking; without groups the targets stay.
  Run("SoundGroupRestrainTarget", Args().Int(1000));
  EXPECT_EQ(m_.restrainVolume, 1000);
  EXPECT_EQ(m_.restrainTargets, (std::vector<int32_t>{1, 2}));
  Run("SoundPlay", Args().Int(5).Str("short.wav"));
  clock_.Sleep(300);
  EXPECT_EQ(music.volume, 1000);
}

// A single sound is silenced through a group that spans just that number, kept under the negated
// number: sound 7 has key -7. INT32_MIN has no positive counterpart, and negating it would
// overflow, so it serves as its own key.
TEST_F(SoundCommandsTest, SilentSetMakesAGroupOfOneSoundEvenAtTheLowestNumber) {
  for (int32_t n : {7, INT32_MIN}) {
    Run("SoundSilentSet", Args().Int(n).Int(1));
    EXPECT_EQ(Run("SoundSilentGet", Args().Int(n)), "1") << n;
    const SoundGroup* g = m_.FindGroup(PerSoundGroupKey(n));
    ASSERT_NE(g, nullptr) << n;
    EXPECT_EQ(g->first, n);
    EXPECT_EQ(g->last, n);
    // Silence is a flag of the group; its volume stays at full, so switching the flag off brings
    // the sound back unchanged.
    EXPECT_EQ(g->volume, 1000);
    EXPECT_TRUE(m_.IsSilent(n));
    EXPECT_FALSE(m_.IsSilent(n + 1));
    Run("SoundSilentSet", Args().Int(n).Int(0));
    EXPECT_EQ(Run("SoundSilentGet", Args().Int(n)), "0") << n;
  }
  EXPECT_EQ(PerSoundGroupKey(7), -7);
  EXPECT_EQ(PerSoundGroupKey(INT32_MIN), INT32_MIN);
  // Asking about a sound that has no such group gives 0.
  EXPECT_EQ(Run("SoundSilentGet", Args().Int(8)), "0");
}

// The entry is read straight from the manager's list, because lookups by number do not see it:
// "SoundPlayCheck" gives 0 although the sound is playing.
TEST_F(SoundCommandsTest, PlayOneOnlyIsInvisibleToLookupsAndFreedOnceStopped) {
  Run("SoundPlayOneOnly", Args().Int(3).Str("short.wav"));
  ASSERT_EQ(m_.entries.size(), 1u);
  EXPECT_EQ(m_.entries.front()->GetState(), 1);
  EXPECT_EQ(Run("SoundPlayCheck", Args().Int(3)), "0");
  Run("SoundPlay", Args().Int(3));  // finds nothing
  // 400 ms outlast the 250 ms of the sound. It has stopped by then, but its entry is still in the
  // list.
  clock_.Sleep(400);
  ASSERT_EQ(m_.entries.size(), 1u);
  EXPECT_EQ(m_.entries.front()->GetState(), 0);
  // Freed by the first tick after it stopped in which anything changed.
  Run("SoundGroupSet", Args().Int(0).Int(0).Int(9));
  // The new group volume is the change that makes the next tick go through the entries and drop
  // the stopped one.
  Run("SoundGroupVolumeSet", Args().Int(0).Int(900));
  clock_.Step(100);
  EXPECT_TRUE(m_.entries.empty());
}

// Two lists are kept. The context holds the numbers of a call, cut to a byte: 256 becomes 0 and -1
// becomes 255. The manager gathers the groups of all calls, so 4 and 3 add only the 4 there, while
// the context's count falls to 2.
TEST_F(SoundCommandsTest, HistorySoundGroupSetKeepsLowBytesAndAddsNoDuplicate) {
  Run("HistorySoundGroupSet", Args().Int(256).Int(-1).Int(3));
  EXPECT_EQ(ctx_.historySoundGroupCount, 3u);
  EXPECT_EQ(ctx_.historySoundGroups[0], 0u);
  EXPECT_EQ(ctx_.historySoundGroups[1], 255u);
  EXPECT_EQ(ctx_.historySoundGroups[2], 3u);
  EXPECT_EQ(m_.historyGroups, (std::vector<int32_t>{0, 255, 3}));
  Run("HistorySoundGroupSet", Args().Int(256).Int(-1).Int(3));
  Run("HistorySoundGroupSet");
  Run("HistorySoundGroupSet", Args().Int(4).Int(3));
  EXPECT_EQ(m_.historyGroups, (std::vector<int32_t>{0, 255, 3, 4}));
  EXPECT_EQ(ctx_.historySoundGroupCount, 2u);

  // The context has room for 32 groups; of 40 arguments the first 32 are kept and the rest
  // dropped.
  Args many;
  for (int i = 0; i < 40; ++i) many.Int(i);
  Run("HistorySoundGroupSet", many);
  EXPECT_EQ(ctx_.historySoundGroupCount, 32u);
  EXPECT_EQ(ctx_.historySoundGroups[31], 31u);
}

// The lengths are in milliseconds, and 1002 for one second is no slip: 176400 bytes divided by
// 176, the bytes per millisecond without their fraction, gives 1002. Names joined by a tab form
// one sound, whose length covers both files.
TEST_F(SoundCommandsTest, LengthsOfWavesOggsAndMissingFiles) {
  WriteFile("c.ogg", test::BuildOgg(test::SineSamples(44100, 2, 44100, 440.0), 2, 44100));
  const std::string alsa = "/usr/share/sounds/alsa/Front_Center.wav";
  const std::string theme = "/usr/share/sounds/freedesktop/stereo/audio-channel-front-center.oga";
  // These come from the system's sound packages. If one is not installed, copy_file throws and the
  // test fails here.
  std::filesystem::copy_file(alsa, "fc.wav");
  std::filesystem::copy_file(theme, "fc.oga");
  struct Case {
    const char* files;
    const char* length;
  } cases[] = {{"a.wav", "1002"}, {"b.wav", "2004"},  {"a.wav\tb.wav", "3006"}, {"c.ogg", "1002"},
               {"none.wav", "0"}, {"fc.wav", "1428"}, {"fc.oga", "1428"}};
  // Every row loads into sound 1 again, so "none.wav" also shows that a failed load does not keep
  // the length of the sound before it.
  for (const Case& c : cases) {
    Run("SoundLoad", Args().Int(1).Str(c.files));
    EXPECT_EQ(Run("SoundLengthGet", Args().Int(1)), c.length) << c.files;
  }
}

// ---------------------------------------------------------------------------------------
// Voices

TEST_F(SoundCommandsTest, SkipRulesDecideWhetherAVoiceStartsButItsNamesArePendingAlways) {
  // `flags` is the group's skip setting: 1 and 2 hold a voice back while skipping, 0 and 4 let it
  // start. Read-skip counts only over text already read, and SkipNoDraw holds a voice back even
  // with flags 0.
  struct Case {
    const char* what;
    uint32_t flags;
    uint32_t recordSkipMode;
    int skip, readSkip, alreadyRead, keyInSkip, skipNoDraw;
    bool started;
  } cases[] = {
      {"flags 2, skipping", 2, 1, 1, 0, 0, 0, 0, false},
      {"flags 1, skipping", 1, 1, 1, 0, 0, 0, 0, false},
      {"flags 4, skipping (fades, never mutes)", 4, 1, 1, 0, 0, 0, 0, true},
      {"flags 2, a record that may not skip", 2, 0, 1, 0, 0, 0, 0, true},
      {"flags 2, read-skip over read text", 2, 1, 0, 1, 1, 0, 0, false},
      {"flags 2, read-skip over new text", 2, 1, 0, 1, 0, 0, 0, true},
      {"flags 2, a KeyInSkip key held", 2, 1, 0, 0, 0, 1, 0, false},
      {"flags 0, skipping", 0, 1, 1, 0, 0, 0, 0, true},
      {"flags 0, SkipNoDraw", 0, 1, 0, 0, 0, 0, 1, false},
      {"no skipping", 2, 1, 0, 0, 0, 0, 0, true},
  };
  Run("SoundGroupSet", Args().Int(1).Int(0).Int(9));
  Run("HistorySoundGroupSet", Args().Int(1));
  for (const Case& c : cases) {
    m_.FindGroup(1)->SetAutomodeSkip(c.flags);
    record_->skipMode = c.recordSkipMode;
    sd().SkipFlag = uint8_t(c.skip);
    sd().ReadSkipFlag = uint8_t(c.readSkip);
    ctx_.currentWordAlreadyRead = uint8_t(c.alreadyRead);
    const bool key = c.keyInSkip != 0;
    // The flag is captured by value, as the hook stays installed after this round of the loop. The
    // last row leaves it answering false for the checks that follow.
    ctx_.host.IsKeyInSkipDown = [key](ScriptContext&) { return key; };
    sd().SkipNoDraw = uint8_t(c.skipNoDraw);
    // Emptied for each case, so the name found later was recorded by this case's own command.
    ctx_.pendingVoice.clear();
    Run("SoundPlay", Args().Int(5).Str("a.wav"));
    // 0 and not -1 for a voice held back: its file was loaded and only the start was left out.
    EXPECT_EQ(State(5), c.started ? 1 : 0) << c.what;
    EXPECT_EQ(ctx_.pendingVoice, "a.wav") << c.what;
    // Without this the next case would find sound 5 already there, perhaps still playing.
    Run("SoundDelete", Args().Int(5));
  }

  // The one-argument form during SkipNoDraw starts only a looping sound.
  sd().SkipFlag = 0;
  sd().ReadSkipFlag = 0;
  sd().SkipNoDraw = 1;
  Run("SoundLoad", Args().Int(5).Str("a.wav"));
  Run("SoundPlay", Args().Int(5));
  EXPECT_EQ(State(5), 0);
  // The loop flag is all that differs from the attempt above, and now the same command starts the
  // sound.
  Run("SoundLoopSet", Args().Int(5).Int(1));
  Run("SoundPlay", Args().Int(5));
  EXPECT_EQ(State(5), 2);
  // Muted while skipping: the one-argument form plays nothing either.
  sd().SkipNoDraw = 0;
  // This relies on the last row of the table, which left the group with flags 2 and the record
  // with skipMode 1. The sound is still set to loop, but here that does not let it start.
  sd().SkipFlag = 1;
  Run("SoundStop", Args().Int(5).Int(0));
  Run("SoundPlay", Args().Int(5));
  EXPECT_EQ(State(5), 0);
}

// Flags 4 choose fading over muting. Sound 50 lies outside group 1, so it is no voice and its name
// is not recorded.
TEST_F(SoundCommandsTest, AVoiceAfterAKeyWaitFadesTheOldOneAndTwoWithoutAWaitOverlap) {
  Run("SoundGroupSet", Args().Int(1).Int(0).Int(9));
  Run("SoundGroupAutomodeSkipSet", Args().Int(1).Int(4));
  Run("HistorySoundGroupSet", Args().Int(1));
  sd().HistorySoundOn = 1;
  sd().HistorySoundNumber = 50;
  Run("SoundPlay", Args().Int(5).Str("b.wav"));
  Run("SoundPlay", Args().Int(50).Str("b.wav"));  // the history's replay sound
  // Both pointers are kept because the numbers will soon lead elsewhere: 5 to the new voice, 50 to
  // nothing.
  SoundEntry* old = m_.Find(5);
  SoundEntry* replay = m_.Find(50);
  ASSERT_EQ(State(5), 1);

  // After a key wait: the old voice fades out over 100 ms while the script waits, then the
  // new one starts.
  ctx_.voiceSinceWait = 1;
  std::vector<int32_t> volumes;
  clock_.onTick = [&] { volumes.push_back(old->volume); };
  const uint32_t t0 = TimeGetTime();
  Run("SoundPlay", Args().Int(5).Str("a.wav"));
  EXPECT_EQ(TimeGetTime() - t0, 100u);
  EXPECT_EQ(volumes, (std::vector<int32_t>{0}));
  EXPECT_EQ(ctx_.voiceSinceWait, 0);
  EXPECT_EQ(m_.Find(50), nullptr);  // the replay sound is deleting
  // The entry is only marked and is still in memory, as no tick has run since; that is what makes
  // this read valid.
  EXPECT_EQ(replay->deleting, 1);
  EXPECT_EQ(State(5), 1);
  EXPECT_EQ(m_.Find(5)->GetFileNames(), "a.wav");
  // The callback reads the old voice's entry, which a later tick may free.
  clock_.onTick = nullptr;

  // Without a key wait in between, voices of different numbers overlap.
  const uint32_t t1 = TimeGetTime();
  Run("SoundPlay", Args().Int(6).Str("b.wav"));
  EXPECT_EQ(TimeGetTime(), t1);
  EXPECT_EQ(State(5), 1);
  EXPECT_EQ(State(6), 1);
  // One name for each voice started, in order and split by tabs: 5, then 5 again, then 6. The
  // replay's "b.wav" is missing.
  EXPECT_EQ(ctx_.pendingVoice, "b.wav\ta.wav\tb.wav");

  // A menu script's voices are not recorded; sounds outside the groups neither.
  ctx_.pendingVoice.clear();
  record_->inSubMenu = 1;
  Run("SoundPlay", Args().Int(7).Str("a.wav"));
  record_->inSubMenu = 0;
  Run("SoundPlay", Args().Int(70).Str("a.wav"));
  EXPECT_EQ(ctx_.pendingVoice, "");
  // The menu's voice still plays; only its recording is left out.
  EXPECT_EQ(State(7), 1);
}

// The sound lasts 250 ms and the clock moves in steps of up to 100 ms, so the wait is over at 300.
TEST_F(SoundCommandsTest, PlayWaitBlocksWhileAOneShotPlays) {
  Run("SoundLoad", Args().Int(1).Str("short.wav"));
  Run("SoundPlay", Args().Int(1));
  const uint32_t t0 = TimeGetTime();
  Run("SoundPlayWait", Args().Int(1));
  EXPECT_EQ(TimeGetTime() - t0, 300u);
  EXPECT_EQ(State(1), 0);
  // A looping sound returns at once, as does a request to load.
  Run("SoundPlayLoop", Args().Int(1));
  // Were the loop not noticed, this call would not come back, since the sound has no end to wait
  // for.
  Run("SoundPlayWait", Args().Int(1));
  // Made a one-shot again, so that only the load request below can end the next wait with no time
  // passed.
  Run("SoundLoopSet", Args().Int(1).Int(0));
  Run("SoundPlay", Args().Int(1));
  sd().LoadRequestFlag = 1;
  const uint32_t t1 = TimeGetTime();
  Run("SoundPlayWait", Args().Int(1));
  EXPECT_EQ(TimeGetTime(), t1);
  sd().LoadRequestFlag = 0;
}

}  // namespace
}  // namespace quox
