/*
 * Makes test movies by running the ffmpeg tool on generated sources, and measures sound levels to
 * compare with their tone. MakeMovie builds a filter graph for the pictures, adds a sine input if
 * sound is wanted, and waits for the tool to exit. SideRms measures a range of samples, and
 * ToneRms gives the level to expect there.
 */
#include "support/movie_writers.h"

#include <cmath>
#include <sstream>

#include "support/xvfb_harness.h"

namespace quox::test {

bool FfmpegToolAvailable() { return !FindTool("ffmpeg").empty(); }

bool MakeMovie(const std::string& path, const MovieSpec& spec) {
  const std::string tool = FindTool("ffmpeg");
  if (tool.empty()) return false;
  std::ostringstream size;
  // A quadrant is half the movie each way, so 320x240 uses 160x120 sources; an odd size loses its
  // last pixel.
  size << spec.width / (spec.quadrants ? 2 : 1) << "x" << spec.height / (spec.quadrants ? 2 : 1);
  std::ostringstream graph;
  auto source = [&](const std::string& colour, double seconds) {
    graph << "color=c=" << colour << ":s=" << size.str() << ":r=" << spec.fps << ":d=" << seconds;
  };
  if (spec.quadrants) {
    const char* names[4] = {"0xFF0000", "0x00FF00", "0x0000FF", "0xFFFF00"};
    for (int i = 0; i < 4; ++i) {
      source(names[i], spec.seconds);
      graph << "[q" << i << "];";
    }
    graph << "[q0][q1]hstack[top];[q2][q3]hstack[bottom];[top][bottom]vstack";
  } else {
    for (size_t i = 0; i < spec.colours.size(); ++i) {
      source(spec.colours[i], spec.secondsPerColour);
      graph << "[c" << i << "];";
    }
    // concat joins its inputs in the order of these labels, so the colours show in list order.
    for (size_t i = 0; i < spec.colours.size(); ++i) graph << "[c" << i << "]";
    graph << "concat=n=" << spec.colours.size() << ":v=1:a=0";
  }
  std::vector<std::string> argv = {tool, "-nostdin", "-y", "-loglevel", "error",
                                   "-f", "lavfi",    "-i", graph.str()};
  const double seconds = spec.quadrants
                             ? spec.seconds
                             : spec.secondsPerColour * static_cast<double>(spec.colours.size());
  if (spec.toneChannels > 0) {
    std::ostringstream tone;
    tone << "sine=frequency=1000:sample_rate=44100:duration="
         << (spec.toneSeconds > 0 ? spec.toneSeconds : seconds);
    // The codec options follow the last -i, so ffmpeg applies them to the output.
    argv.insert(argv.end(), {"-f", "lavfi", "-i", tone.str(), "-c:a", "mp2", "-b:a", "192k", "-ac",
                             std::to_string(spec.toneChannels)});
  }
  argv.insert(argv.end(),
              {"-c:v", "mpeg1video", "-q:v", "2", "-pix_fmt", "yuv420p", "-f", "mpeg", path});
  const pid_t pid = Spawn(argv, {}, "");
  return pid > 0 && WaitExit(pid, 60000) == 0;
}

// side is 0 for left or 1 for right. Frames past the end of the buffer are left out, and an empty
// range gives 0.
double SideRms(const std::vector<int16_t>& stereo, size_t from, size_t to, int side) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = from; i < to && 2 * i + 1 < stereo.size(); ++i, ++n) {
    const double v = stereo[2 * i + side];
    sum += v * v;
  }
  return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

// A sine's RMS is its peak over the root of 2: 4095.875 / 1.414 is about 2896.
double ToneRms() { return 32767.0 / 8.0 / std::sqrt(2.0); }

}  // namespace quox::test
