// The minigame's chart: the settings, the note lines with their delays, the number reading,
// the line ends and cuts, the track capacity and the default total time.
#include "player/minigame/music_chart.h"

#include <gtest/gtest.h>

#include <string>

namespace quox {
namespace {

std::unique_ptr<MusicGameData> Parse(const std::string& text) {
  auto game = std::make_unique<MusicGameData>();
  game->ParseChart({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  return game;
}

TEST(MusicChart, SettingsNotesAndDelays) {
  auto g = Parse(
      "BackGraphicType,3\r\nSoundFile,music.wav\r\nSuccessBorder,2\nStartDelay,1000\n3,500,1\n\r"
      "1,1500,0\r6,100,0\n2,0,0\nStartDelay,2000\n5,700\n4,abc,1");
  EXPECT_EQ(g->BackGraphicType, 3);
  EXPECT_EQ(g->SoundFile, "music.wav");
  EXPECT_EQ(g->SuccessBorder, 2);
  EXPECT_EQ(g->StartDelay, 2000);
  const uint32_t counts[5] = {1, 0, 1, 0, 1};
  for (int t = 0; t < 5; ++t) EXPECT_EQ(g->tracks[size_t(t)].noteCount, counts[t]) << t;
  EXPECT_EQ(g->tracks[2].noteTime[0], 1500u);
  EXPECT_EQ(g->tracks[2].noteFlag[0], 1);
  EXPECT_EQ(g->tracks[0].noteTime[0], 2500u);
  EXPECT_EQ(g->tracks[0].noteFlag[0], 0);
  EXPECT_EQ(g->tracks[4].noteTime[0], 2700u);
  // The last delay + the largest time read + 5000.
  EXPECT_EQ(g->MusicTotalTime, 8500);
}

TEST(MusicChart, NumbersReadAsADecimalLong) {
  struct Case {
    const char* text;
    int32_t value;
    size_t length;
  } cases[] = {
      {"42", 42, 2},
      {" \t\v\f\r\n-17,", -17, 9},
      {"+8", 8, 2},
      {"0x1F", 0, 1},  // decimal only: the 0, then "x" stops it
      {"010", 10, 3},  // no octal
      {"99999999999", INT32_MAX, 11},
      {"-99999999999", INT32_MIN, 12},
      {"abc", 0, 0},
      {"-", 0, 0},
      {"", 0, 0},
      {"- 5", 0, 0},
  };
  for (const Case& c : cases) {
    const ChartNumber n = ScanChartNumber(c.text);
    EXPECT_EQ(n.value, c.value) << c.text;
    EXPECT_EQ(n.length, c.length) << c.text;
  }
}

TEST(MusicChart, NoteLinesAndTotals) {
  struct Case {
    const char* text;
    uint32_t track1Time;  // 0: no note on track 1
    uint8_t flag;
    int32_t total;
  } cases[] = {
      // A field that does not parse is 0, and so is every one after it.
      {"1,500,1", 500, 1, 5500},
      {"1,500,2", 500, 0, 5500},
      {"1,500 ,1", 500, 0, 5500},
      {"1 ,500,1", 0, 0, 5000},
      {"1, 500, 1", 500, 1, 5500},
      {"1,0x20,1", 0, 0, 5000},
      {"1,-100", uint32_t(-100), 0, 5000},
      // The note time wraps in 32 bits; the total is computed wide and clamped.
      {"StartDelay,-300\n1,100", uint32_t(-200), 0, 4800},
      {"StartDelay,2147483647\n1,2147483647", 0xFFFFFFFEu, 0, INT32_MAX},
      {"StartDelay,-2147483648\nMusicTotalTime,-1\n1,5", 0x80000005u, 0, -1},
      {"MusicTotalTime,300\n1,900", 900, 0, 300},
      // Keys are matched exactly at the line's start.
      {"starTDelay,5\n1,100", 100, 0, 5100},
      {"", 0, 0, 5000},
  };
  for (const Case& c : cases) {
    auto g = Parse(c.text);
    EXPECT_EQ(g->tracks[0].noteCount, c.track1Time ? 1u : 0u) << c.text;
    if (c.track1Time) {
      EXPECT_EQ(g->tracks[0].noteTime[0], c.track1Time) << c.text;
      EXPECT_EQ(g->tracks[0].noteFlag[0], c.flag) << c.text;
    }
    EXPECT_EQ(g->MusicTotalTime, c.total) << c.text;
  }
}

TEST(MusicChart, LongLinesAreCutOnACharacterBoundary) {
  // 1,100 bytes: the first 1,023 are the line, the rest is dropped, not read as a new line.
  const std::string a = "SoundFile," + std::string(1013, 'a') + "3,500" + std::string(72, ' ');
  ASSERT_EQ(a.size(), 1100u);
  auto g = Parse(a + "\n2,900,1");
  EXPECT_EQ(g->SoundFile, std::string(1013, 'a'));
  EXPECT_EQ(g->tracks[2].noteCount, 0u);
  EXPECT_EQ(g->tracks[1].noteCount, 1u);

  // A double-byte character across the cut goes with the rest.
  std::string b = "SoundFile," + std::string(1012, 'b') + "\x82\xA0" + std::string(20, 'c');
  g = Parse(b + "\r\n3,500");
  EXPECT_EQ(g->SoundFile, std::string(1012, 'b'));
  EXPECT_EQ(g->tracks[2].noteCount, 1u);
}

TEST(MusicChart, ATrackHoldsAThousandNotes) {
  std::string text;
  for (int i = 1; i <= 1001; ++i) text += "4," + std::to_string(i) + "\n";
  text += "1,50000";
  auto g = Parse(text);
  EXPECT_EQ(g->tracks[3].noteCount, 1000u);
  EXPECT_EQ(g->tracks[3].noteTime[999], 1000u);
  EXPECT_EQ(g->tracks[0].noteCount, 1u);
}

}  // namespace
}  // namespace quox
