// Minigame charts: any bytes must parse without reading out of bounds, and what they give
// stays inside the record's limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "player/minigame/music_chart.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quox;
  static auto game = std::make_unique<MusicGameData>();
  *game = MusicGameData{};
  game->ParseChart(std::span<const uint8_t>(data, size));
  for (const MusicGameTrack& t : game->tracks)
    if (t.noteCount > kMusicTrackNotes) std::abort();
  if (game->SoundFile.size() > kChartLineMax || game->SoundNameGraphic.size() > kChartLineMax)
    std::abort();
  return 0;
}
