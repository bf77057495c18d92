// Small sound files built in tests: RIFF/WAVE in the shapes that matter to the parser (16- or
// 18-byte format chunks, chunks before the format or the data, short data chunks), and Ogg
// Vorbis through libvorbisenc.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quox::test {

struct WavFixture {
  uint16_t formatTag = 1;
  uint16_t channels = 2;
  uint32_t samplesPerSec = 44100;
  uint16_t bitsPerSample = 16;
  uint32_t formatChunkSize = 16;  // 16, 18 (a zero cbSize follows) or anything shorter
  std::vector<uint8_t> data;      // the PCM as stored
  // Chunks written before the format chunk and between it and "data" (id, bytes); odd
  // sizes get their pad byte.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> before;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> between;
  int64_t dataSizeOverride = -1;  // the stored data size when not -1
  int64_t riffSizeOverride = -1;  // the stored RIFF size when not -1
};

std::vector<uint8_t> BuildWav(const WavFixture& f);

// Encodes interleaved 16-bit samples (frames x channels) as one Ogg Vorbis stream.
std::vector<uint8_t> BuildOgg(const std::vector<int16_t>& samples, int channels, long rate,
                              float quality = 0.4f);

// PCM helpers: a sine of `frames` frames at `hz` (every channel alike), and a constant byte.
std::vector<int16_t> SineSamples(uint32_t frames, int channels, long rate, double hz,
                                 double amplitude = 12000.0);
std::vector<uint8_t> SamplesToBytes(const std::vector<int16_t>& samples);

}  // namespace quox::test
