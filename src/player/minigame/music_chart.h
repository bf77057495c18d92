// The rhythm minigame's chart and its per-game record: the background, the music file, the
// success border, the total time and up to 1000 notes on each of the five tracks.
//
// A chart is text, one setting or note per line; lines end at LF, CR, CR LF or LF CR.
// Numbers are read as a 32-bit "%ld" reads them: blanks skipped, an optional sign, decimal
// digits, saturating at the int32 range; a value that does not parse is 0.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quox {

struct Sprite;

constexpr int32_t kMusicTrackCount = 5;
constexpr uint32_t kMusicTrackNotes = 1000;
// The longest chart line kept; the rest of a longer line is dropped.
constexpr size_t kChartLineMax = 1023;

struct MusicGameTrack {
  uint32_t noteCount = 0;
  std::array<uint32_t, kMusicTrackNotes> noteTime{};  // ms from the music start, delay included
  std::array<uint8_t, kMusicTrackNotes> noteFlag{};
  std::array<Sprite*, kMusicTrackNotes> noteSprite{};  // owned by the notes layer; may be null
  std::array<int64_t, kMusicTrackNotes> noteY{};       // the sprite's y inside the notes layer
  std::array<uint8_t, kMusicTrackNotes> noteHit{};
  Sprite* hitEffect = nullptr;  // owned by the background layer; may be null
};

struct MusicGameData {
  std::string chartName;
  int32_t BackGraphicType = 0;
  int32_t msPerPixel = 5;
  int32_t StartDelay = 0;
  int32_t SuccessBorder = 0;
  std::string SoundFile;
  std::string SoundNameGraphic;
  std::array<uint8_t, kMusicTrackCount> characterFlags{};
  int32_t MusicTotalTime = 0;
  int32_t hitCount = 0;
  int32_t missCount = 0;
  std::array<MusicGameTrack, kMusicTrackCount> tracks;

  // Reads the chart from the archives, else from disk (a failed read offers Retry/Cancel).
  // False, with everything left at its defaults, when it cannot be read.
  bool LoadChart(const char* name);
  // Applies the chart text; after the last line a MusicTotalTime of 0 becomes the last
  // StartDelay + the largest note time + 5000.
  void ParseChart(std::span<const uint8_t> text);
};

// A 32-bit "%ld" at the start of text: the value and the bytes it took (0 when nothing
// parsed, and then the value is 0).
struct ChartNumber {
  int32_t value = 0;
  size_t length = 0;
};
ChartNumber ScanChartNumber(std::string_view text);

}  // namespace quox
