/*
 * Turns the text of a rhythm chart into settings and per-track note lists. LoadChart fetches the
 * bytes and hands them to ParseChart, which cuts them into lines, matches each against the setting
 * keys and reads what is left as a track, time, flag note. Settings act in file order: a
 * StartDelay is added to the notes below it, not to those above. Both kinds of line get their
 * numbers from ScanChartNumber, and bad input becomes 0 instead of an error.
 */
#include "player/minigame/music_chart.h"

#include <algorithm>
#include <vector>

#include "core/archive.h"
#include "core/file_reader.h"
#include "core/numeric.h"
#include "platform/text.h"

namespace quox {

namespace {

bool IsScanBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The line cut to kChartLineMax bytes without splitting a double-byte character.
std::string_view CutLine(std::string_view line) {
  // Characters are stepped over whole from the start, because a trail byte cannot be told from a
  // single byte by itself. With a lead byte at offset 1022 the step would reach 1024, so the cut
  // falls at 1022.
  if (line.size() <= kChartLineMax) return line;
  size_t end = 0;
  while (end < kChartLineMax) {
    const size_t step = IsDBCSLeadByte(line[end]) ? 2 : 1;
    if (end + step > kChartLineMax) break;
    end += step;
  }
  return line.substr(0, end);
}

// The value after a setting's key, or 0 when none parses.
int32_t SettingValue(std::string_view line, std::string_view key) {
  return ScanChartNumber(line.substr(key.size())).value;
}

// "%ld,%ld,%d": each value that does not parse, and every one after it, is 0.
void ScanNoteLine(std::string_view line, int32_t (&values)[3]) {
  values[0] = values[1] = values[2] = 0;
  size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      // The comma must follow the number directly: "2 ,1500" stops here with time 0, while "2,
      // 1500" works since the scan skips blanks before a number.
      if (pos >= line.size() || line[pos] != ',') return;
      ++pos;
    }
    const ChartNumber n = ScanChartNumber(line.substr(pos));
    if (n.length == 0) return;
    values[i] = n.value;
    pos += n.length;
  }
}

}  // namespace

ChartNumber ScanChartNumber(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size() && IsScanBlank(text[pos])) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  const size_t digitsStart = pos;
  int64_t magnitude = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    // Past the int32 range the value stays saturated; the digits are still taken.
    if (magnitude <= int64_t(INT32_MAX) + 1) magnitude = magnitude * 10 + (text[pos] - '0');
    ++pos;
  }
  if (pos == digitsStart) return {};
  return {SaturateToInt32(negative ? -magnitude : magnitude), pos};
}

void MusicGameData::ParseChart(std::span<const uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  int64_t largestTime = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = pos;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    const std::string_view line = CutLine(text.substr(pos, end - pos));
    pos = end;
    if (pos < text.size()) {
      // LF, CR, CR LF and LF CR each end one line.
      const char first = text[pos++];
      if (pos < text.size() && (text[pos] == '\n' || text[pos] == '\r') && text[pos] != first)
        ++pos;
    }

    if (line.starts_with("BackGraphicType,")) {
      BackGraphicType = SettingValue(line, "BackGraphicType,");
    } else if (line.starts_with("SoundFile,")) {
      SoundFile = std::string(line.substr(10));
    } else if (line.starts_with("SoundNameGraphic,")) {
      SoundNameGraphic = std::string(line.substr(17));
    } else if (line.starts_with("SuccessBorder,")) {
      SuccessBorder = SettingValue(line, "SuccessBorder,");
    } else if (line.starts_with("MusicTotalTime,")) {
      MusicTotalTime = SettingValue(line, "MusicTotalTime,");
    } else if (line.starts_with("StartDelay,")) {
      StartDelay = SettingValue(line, "StartDelay,");
    } else {
      int32_t v[3];
      ScanNoteLine(line, v);
      const int32_t track = v[0], time = v[1];
      // Blank lines and unknown keys scan as track 0 and are dropped here. "2,1500,1" goes to
      // tracks[1] with time 1500 and flag 1.
      if (track < 1 || track > kMusicTrackCount || time == 0) continue;
      MusicGameTrack& t = tracks[size_t(track - 1)];
      // A full track drops the notes that follow.
      if (t.noteCount >= kMusicTrackNotes) continue;
      // Notes keep their file order; nothing sorts them, and the game judges them by index.
      t.noteTime[t.noteCount] = uint32_t(StartDelay) + uint32_t(time);
      t.noteFlag[t.noteCount] = v[2] == 1 ? 1 : 0;
      ++t.noteCount;
      largestTime = std::max<int64_t>(largestTime, time);
    }
  }
  // With StartDelay 500 and a largest time of 60000 the total becomes 65500. The sum is made in 64
  // bits and then saturated.
  if (MusicTotalTime == 0) MusicTotalTime = SaturateToInt32(StartDelay + largestTime + 5000);
}

bool MusicGameData::LoadChart(const char* name) {
  chartName = name ? name : "";
  std::vector<uint8_t> bytes;
  if (!ReadArchiveFileToVector(chartName.c_str(), bytes)) {
    FileReader file;
    if (!file.OpenLimited(chartName.c_str(), true)) return false;
    const int64_t size = file.GetSize();
    if (size < 0) return false;
    bytes.resize(size_t(size));
    // A short read counts as a failure, so half a chart is never parsed.
    if (file.Read(bytes.data(), bytes.size()) != bytes.size()) return false;
  }
  ParseChart(bytes);
  return true;
}

}  // namespace quox
