// MIDI on the pull device: a piece sounds, repeats at its track end, stops to silence at
// once, is replaced by the next piece, and a piece that cannot play stays silent with one
// log line.
#include "sound/midi/midi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dev_log.h"
#include "platform/media/midi.h"
#include "script/command_table.h"
#include "sound/commands/sound_commands.h"
#include "sound/sound_test_util.h"
#include "support/command_args.h"
#include "support/midi_writer.h"
#include "support/temp_dir.h"

namespace quox {
namespace {

using test::NoteOff;
using test::NoteOn;

// Frames of `ms` milliseconds.
constexpr uint32_t Frames(uint32_t ms) { return ms * kMixRate / 1000; }

double Rms(const std::vector<int16_t>& s, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
  return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

// Samples (interleaved) of the window [fromMs, toMs) of a pull that began at 0.
double RmsMs(const std::vector<int16_t>& s, uint32_t fromMs, uint32_t toMs) {
  return Rms(s, size_t(Frames(fromMs)) * 2, size_t(Frames(toMs)) * 2);
}

void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream(name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// One A4 on program 0, held 0.25 s, the track ending at 0.5 s (480 ticks a quarter,
// 120 bpm).
std::vector<uint8_t> OneNote(uint8_t note = 69) {
  test::MidiTrack t;
  t.events = {test::Tempo(0, 500000), test::ProgramChange(0, 0, 0), NoteOn(0, 0, note),
              NoteOff(240, 0, note)};
  t.endTick = 480;
  return test::BuildMidiFile({t});
}

std::vector<std::string> g_lines;

class MidiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_lines.clear();
    SetLogSink([](const std::string& line) { g_lines.push_back(line); });
    BindSoundCommands(table_);
    WriteFile("a4.mid", OneNote());
  }
  void TearDown() override {
    StopMidi();
    SetMidiSoundFont(kDefaultSoundFontPath);
    SetLogSink(nullptr);
  }
  std::string Run(const char* name, const test::Args& args = {}) {
    return test::Shown(test::CallCommand(table_, name, ctx_, args));
  }

  test::ScopedTempDir dir_;
  test::ScopedPullDevice device_;
  CommandTable table_ = MakeCommandTable();
  ScriptContext ctx_;
};

TEST_F(MidiTest, APieceSoundsRepeatsAtItsEndAndStopsToSilence) {
  Run("MIDIPlay", test::Args().Str("A4.MID"));  // found without regard to case
  EXPECT_EQ(PlayingMidiName(), "A4.MID");
  const std::vector<int16_t> s = test::PullFrames(Frames(600));
  const double held = RmsMs(s, 50, 250);
  EXPECT_GT(held, 200.0);
  EXPECT_LT(held, 400.0);
  // The repeat: the note starts again at the track end.
  const double before = RmsMs(s, 450, 500);
  const double after = RmsMs(s, 500, 550);
  EXPECT_GE(after, 10.0 * before) << before << " " << after;
  EXPECT_GT(after, 200.0);

  Run("MIDIStop");
  EXPECT_EQ(PlayingMidiName(), "");
  const std::vector<int16_t> quiet = test::PullFrames(Frames(200));
  EXPECT_EQ(Rms(quiet, 0, quiet.size()), 0.0);
  EXPECT_TRUE(g_lines.empty()) << g_lines.front();
}

TEST_F(MidiTest, ASecondPieceReplacesTheFirst) {
  test::MidiTrack silent;
  silent.endTick = 480;
  WriteFile("silent.mid", test::BuildMidiFile({silent}));
  ASSERT_TRUE(PlayMidi("a4.mid"));
  test::PullFrames(Frames(100));
  ASSERT_TRUE(PlayMidi("silent.mid"));
  EXPECT_EQ(PlayingMidiName(), "silent.mid");
  // The first piece's note is cut and does not come back at its repeat; what is left is
  // the short reverb tail and the synth's dither.
  const std::vector<int16_t> s = test::PullFrames(Frames(1000));
  EXPECT_LT(RmsMs(s, 0, 100), 40.0);
  EXPECT_LT(RmsMs(s, 300, 1000), 3.0);
}

TEST_F(MidiTest, WhatCannotPlayIsSilentWithOneLogLine) {
  WriteFile("text.mid", {'h', 'e', 'l', 'l', 'o', '\n'});
  struct Case {
    const char* what;
    const char* file;
    const char* soundFont;
    const char* reason;
  } cases[] = {
      {"missing file", "none.mid", kDefaultSoundFontPath, "not found"},
      {"a text file", "text.mid", kDefaultSoundFontPath, "MThd"},
      {"no SoundFont", "a4.mid", "/nonexistent/none.sf2", "SoundFont"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(PlayMidi("a4.mid")) << c.what;  // something plays before
    SetMidiSoundFont(c.soundFont);
    g_lines.clear();
    EXPECT_FALSE(PlayMidi(c.file)) << c.what;
    EXPECT_EQ(PlayingMidiName(), "") << c.what;
    const std::vector<int16_t> s = test::PullFrames(Frames(300));
    EXPECT_EQ(Rms(s, 0, s.size()), 0.0) << c.what;
    ASSERT_EQ(g_lines.size(), 1u) << c.what;
    EXPECT_NE(g_lines[0].find(c.file), std::string::npos) << g_lines[0];
    EXPECT_NE(g_lines[0].find(c.reason), std::string::npos) << g_lines[0];
    SetMidiSoundFont(kDefaultSoundFontPath);
  }
  // No audio device.
  CloseAudioDevice();
  g_lines.clear();
  EXPECT_FALSE(PlayMidi("a4.mid"));
  EXPECT_EQ(g_lines.size(), 1u);
  OpenPullAudioDevice();
  EXPECT_TRUE(PlayMidi("a4.mid"));
}

}  // namespace
}  // namespace quox
