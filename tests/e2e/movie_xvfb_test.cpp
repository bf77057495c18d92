// A movie in the real program on its own X server (Xvfb): a capture of the window taken
// by the ffmpeg tool mid-movie shows the four quadrants in their colours at their places,
// and after the movie the game's picture is back. Skipped without Xvfb, xdotool or ffmpeg.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/archive_writer.h"
#include "support/image_writers.h"
#include "support/movie_writers.h"
#include "support/qxs_writer.h"
#include "support/xvfb_harness.h"

namespace quox {
namespace {

namespace fs = std::filesystem;
using test::QxsBuilder;
using test::ReadText;
using test::WriteBytes;

// All three channels are equal, so a swapped channel order could not change this colour; with the
// tolerance of 24 in Shows, 104 to 152 passes for each channel.
constexpr uint32_t kBackground = 0x808080;

class MovieXvfbTest : public test::XvfbHarness {
 protected:
  void SetUp() override {
    XvfbHarness::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // checked here before going on.
    if (IsSkipped() || HasFatalFailure()) return;
    ffmpeg_ = test::FindTool("ffmpeg");
    // GTEST_SKIP returns from SetUp, so the wait for the server is not reached without the tool.
    if (ffmpeg_.empty()) GTEST_SKIP() << "the ffmpeg tool is not installed";
    WaitForServer();
  }

  // The window's client origin on the screen.
  bool Origin(int& x, int& y) {
    // With --shell the tool prints NAME=value lines; matching at the start of a line keeps "X="
    // from being found inside another entry. Both coordinates must turn up, or the result is
    // false.
    std::istringstream in(Capture({xdotool_, "getwindowgeometry", "--shell", window_}));
    std::string line;
    bool haveX = false, haveY = false;
    while (std::getline(in, line)) {
      if (line.rfind("X=", 0) == 0) x = std::atoi(line.c_str() + 2), haveX = true;
      if (line.rfind("Y=", 0) == 0) y = std::atoi(line.c_str() + 2), haveY = true;
    }
    return haveX && haveY;
  }

  // A 640 x 480 capture of the window as RGB bytes, or empty.
  std::vector<uint8_t> Grab() {
    int x = 0, y = 0;
    if (!Origin(x, y)) return {};
    const std::string out = (game_.parent_path() / "grab.rgb").string();
    // The error code overload keeps a missing file from throwing. Removing the old capture first
    // means that bytes read later come from this run.
    std::error_code ec;
    fs::remove(out, ec);
    // Grabs one frame from the screen area at the window's origin: for display ":5" and origin
    // 320,180 the input is ":5+320,180".
    const pid_t pid = test::Spawn({ffmpeg_,
                                   "-nostdin",
                                   "-y",
                                   "-loglevel",
                                   "error",
                                   "-f",
                                   "x11grab",
                                   "-draw_mouse",
                                   "0",
                                   "-video_size",
                                   "640x480",
                                   "-i",
                                   display_ + "+" + std::to_string(x) + "," + std::to_string(y),
                                   "-frames:v",
                                   "1",
                                   "-f",
                                   "rawvideo",
                                   "-pix_fmt",
                                   "rgb24",
                                   out},
                                  {"DISPLAY=" + display_}, "");
    // Every failure gives an empty vector, which Shows counts as no match, so the polling loops
    // simply try again.
    if (pid <= 0 || test::WaitExit(pid, 10000) != 0) return {};
    const std::string bytes = ReadText(out);
    fs::remove(out, ec);
    // A full frame is 640 * 480 * 3 = 921600 bytes; Shows indexes without bounds checks and relies
    // on this size.
    if (bytes.size() != 640u * 480u * 3u) return {};
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  }

  // Whether the pixel at each quadrant's centre is within 24 of the colour given for it.
  static bool Shows(const std::vector<uint8_t>& rgb, const uint32_t (&colours)[4]) {
    if (rgb.empty()) return false;
    // The order is top left, top right, bottom left, bottom right, and the colours passed in must
    // follow it.
    const int points[4][2] = {{160, 120}, {480, 120}, {160, 360}, {480, 360}};
    for (int i = 0; i < 4; ++i) {
      // Rows are packed without padding: for point (480, 120) this is (120 * 640 + 480) * 3 =
      // 231840.
      const size_t at = (static_cast<size_t>(points[i][1]) * 640 + points[i][0]) * 3;
      for (int c = 0; c < 3; ++c) {
        // The shift is 16, 8, 0 for c = 0, 1, 2, which takes red, green and blue in the byte order
        // of rgb24.
        const int want = static_cast<int>((colours[i] >> (16 - 8 * c)) & 0xFF);
        if (std::abs(static_cast<int>(rgb[at + c]) - want) > 24) return false;
      }
    }
    return true;
  }

  std::string ffmpeg_;
};

TEST_F(MovieXvfbTest, TheMovieFillsTheWindowAndTheGamePictureComesBack) {
  test::MovieSpec spec;
  spec.width = 640;
  spec.height = 480;
  spec.seconds = 3.0;
  ASSERT_TRUE(test::MakeMovie((game_ / "op.mpg").string(), spec));
  test::BmpFixture bmp;
  bmp.width = 640;
  bmp.height = 480;
  bmp.data = test::PackBmpRows(std::vector<uint32_t>(640 * 480, kBackground), 640, 480, 24);
  WriteBytes(game_ / "bg.bmp", test::BuildBmp(bmp));
  QxsBuilder b;
  // Loaded before the movie, so that there is a known picture to come back to.
  b.Command("GraphicLoad", {b.IntConst(0), b.StrConst("bg.bmp")});
  b.Command("Wait", {b.IntConst(300)});
  b.Command("MoviePlay", {b.StrConst("op.mpg")});
  // Placed after MoviePlay, so Already.dat tells the test that the script has got past the movie;
  // the key wait then holds the window open for the grey captures.
  b.Command("AlreadyDataWrite", {});
  b.Command("KeyWait", {});
  b.Command("ScriptExit", {b.IntConst(1)});
  WriteBytes(game_ / "start.qxs", b.Build());
  LaunchProgram({QUOX_BINARY});

  // One deadline serves both loops below, so start-up and the whole movie share these 15 seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  bool sawMovie = false;
  // Ends at the first matching capture, or once Already.dat shows that the movie is over and can
  // no longer be caught.
  while (!sawMovie && !fs::exists(game_ / "Already.dat") &&
         std::chrono::steady_clock::now() < deadline) {
    sawMovie = Shows(Grab(), test::kQuadrantColours);
  }
  // Not fatal, so the return of the picture is still checked when no capture matched.
  EXPECT_TRUE(sawMovie) << ReadText(log_);

  while (!fs::exists(game_ / "Already.dat") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::exists(game_ / "Already.dat")) << ReadText(log_);
  const uint32_t grey[4] = {kBackground, kBackground, kBackground, kBackground};
  bool back = false;
  // The file may appear before the window is redrawn, so the grey picture gets up to 20 tries.
  for (int i = 0; i < 20 && !back; ++i) {
    back = Shows(Grab(), grey);
    if (!back) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(back) << ReadText(log_);

  // Ends the key wait, after which the script reaches ScriptExit.
  Tool({"key", "--window", window_, "Return"});
  EXPECT_EQ(test::WaitExit(program_, 20000), 0) << ReadText(log_);
  program_ = -1;
}

}  // namespace
}  // namespace quox
