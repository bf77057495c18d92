// Movies made for tests with the ffmpeg tool from its lavfi sources: MPEG-1 video and MP2
// sound in an MPEG program stream (.mpg). Tests skip when the tool is not installed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace quox::test {

// The quadrants' colours as pixels (0x00RRGGBB): top left, top right, bottom left, bottom
// right.
inline constexpr uint32_t kQuadrantColours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};

struct MovieSpec {
  int width = 320, height = 240;
  double seconds = 1.0;
  int fps = 25;
  // Pictures: four quadrants in kQuadrantColours, or (when not quadrants) `colours`, each
  // shown for secondsPerColour in turn.
  bool quadrants = true;
  std::vector<std::string> colours;
  double secondsPerColour = 1.0;
  // Sound: none, or a 1 kHz sine at amplitude 1/8 with this many channels.
  int toneChannels = 1;
  // The tone's length; 0: as long as the pictures.
  double toneSeconds = 0;
};

bool FfmpegToolAvailable();
// Writes the movie to path; false when the tool failed.
bool MakeMovie(const std::string& path, const MovieSpec& spec);

// The root-mean-square of one side of interleaved stereo frames [from, to).
double SideRms(const std::vector<int16_t>& stereo, size_t from, size_t to, int side);
// The RMS of the tone MakeMovie writes.
double ToneRms();

}  // namespace quox::test
