// The movie player on movies made by the ffmpeg tool: the end, the pictures' colours, the
// picture following the sound clock on the pull device, a movie without sound, a mono
// tone on both sides, the volume's range, and broken files.
#include "platform/media/movie.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "platform/media/audio.h"
#include "platform/window/ui.h"
#include "platform/window/window.h"
#include "support/movie_writers.h"
#include "support/temp_dir.h"

namespace quox {
namespace {

using test::MovieSpec;

// These tests play short generated movies through the player while the test thread stands in for
// the sound card. On the pull device mixer frames leave only when a test pulls them, so a movie
// with sound advances only as far as the test lets it. A test makes a file, opens the device if it
// wants one, then opens the movie, plays it, and pulls or waits. What was shown is judged by
// reading single pixels from the player's last picture.
class MovieTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::FfmpegToolAvailable()) GTEST_SKIP() << "the ffmpeg tool is not installed";
  }
  // The test body's player is already destroyed when this runs. It also runs after tests that
  // opened no device and after skipped ones, so closing must tolerate that.
  void TearDown() override { CloseAudioDevice(); }

  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value; a
  // failed build shows up again when the path is opened.
  std::string Make(const std::string& name, const MovieSpec& spec) {
    const std::string path = dir_.path() + "/" + name;
    EXPECT_TRUE(test::MakeMovie(path, spec)) << name;
    return path;
  }
  // Gives null on failure after reporting the reason, so callers must still assert the result
  // before using it.
  static std::unique_ptr<MoviePlayer> Open(const std::string& path) {
    std::string reason;
    auto p = OpenMoviePlayer(path, &reason);
    EXPECT_TRUE(p) << reason;
    return p;
  }

  // Google Test builds a new fixture for each test, so two tests can both make silent.mpg.
  test::ScopedTempDir dir_;
};

// Pulls mixer output until done() holds; false after `limitFrames` frames.
bool PullUntil(const std::function<bool()>& done, uint32_t limitFrames,
               std::vector<int16_t>* kept = nullptr) {
  std::vector<int16_t> chunk(2 * kMixBufferFrames);
  // The frame limit bounds the sound pulled; this deadline bounds real time as well.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The condition is tested before the limit, so a goal reached by the last allowed chunk still
  // counts.
  for (uint32_t pulled = 0; !done();) {
    if (pulled >= limitFrames || std::chrono::steady_clock::now() > deadline) return false;
    PullAudioFrames(chunk.data(), kMixBufferFrames);
    if (kept) kept->insert(kept->end(), chunk.begin(), chunk.end());
    pulled += kMixBufferFrames;
    // The decode thread keeps the ring filled meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Polls until done() holds, at most two seconds of real time.
bool Eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 400; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The condition may have come true during the last sleep.
  return done();
}

// Gives the colour as 0xRRGGBB with the top byte cleared. Without a picture, or beyond its right
// or bottom edge, the result has the top byte set, which no real pixel gives.
uint32_t PixelAt(MoviePlayer& p, int x, int y) {
  std::vector<uint32_t> pixels;
  int w = 0, h = 0;
  if (!p.LastPicture(pixels, w, h) || x >= w || y >= h) return 0xFFFFFFFF;
  return pixels[static_cast<size_t>(y) * w + x] & 0xFFFFFF;
}

// Compares each 8-bit channel by itself, since lossy video shifts colours slightly. With tolerance
// 8, 0xF80402 is near 0xFF0000 (differences -7, 4 and 2), while 0xF60000 is not (-9).
bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

TEST_F(MovieTest, PlaysToItsEndWithTheQuadrantsInTheirColours) {
  const std::string path = Make("q.mpg", MovieSpec{});
  ASSERT_TRUE(OpenPullAudioDevice());
  auto p = Open(path);
  ASSERT_TRUE(p);
  // The volume is the source's own, in hundredths of a decibel.
  EXPECT_FALSE(p->SetVolume(1));
  EXPECT_FALSE(p->SetVolume(-10001));
  // Both refused values, one step outside -10000 to 0, must have left the volume unchanged.
  EXPECT_EQ(p->Volume(), 0);
  EXPECT_TRUE(p->SetVolume(-10000));
  EXPECT_TRUE(p->SetVolume(0));
  // A wait of zero only asks; a movie that has not been started is not complete.
  EXPECT_FALSE(p->WaitForCompletion(0));
  ASSERT_TRUE(p->Play());
  ASSERT_TRUE(PullUntil([&] { return p->WaitForCompletion(0); }, kMixRate * 4));
  EXPECT_GE(p->PositionMs(), 900);
  // The centres of the four quadrants of a 320 by 240 picture, row by row, in the order of
  // kQuadrantColours.
  const int points[4][2] = {{80, 60}, {240, 60}, {80, 180}, {240, 180}};
  for (int i = 0; i < 4; ++i) {
    const uint32_t got = PixelAt(*p, points[i][0], points[i][1]);
    EXPECT_TRUE(Near(got, test::kQuadrantColours[i], 8)) << i << ": " << std::hex << got;
  }
  p->Release();
}

TEST_F(MovieTest, ThePictureFollowsTheSoundClock) {
  MovieSpec spec;
  spec.quadrants = false;
  spec.colours = {"0xFF0000", "0x0000FF"};
  const std::string path = Make("rb.mpg", spec);
  ASSERT_TRUE(OpenPullAudioDevice());
  auto p = Open(path);
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->Play());
  auto red = [&] { return Near(PixelAt(*p, 160, 120), 0xFF0000, 8); };
  auto blue = [&] { return Near(PixelAt(*p, 160, 120), 0x0000FF, 8); };
  // Without a pull the clock stands: the first picture stays.
  ASSERT_TRUE(Eventually(red));
  // Real time passes without a pull, so a player running on the wall clock would show a position
  // above zero here.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(p->PositionMs(), 0);
  EXPECT_TRUE(red());

  ASSERT_TRUE(PullUntil([&] { return p->PositionMs() >= 500; }, kMixRate * 2));
  // Leaves time for a picture shown too early to appear before red is checked again.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(red());
  ASSERT_TRUE(PullUntil([&] { return p->PositionMs() >= 1500; }, kMixRate * 2));
  EXPECT_TRUE(Eventually(blue));
  // Nothing has been pulled since the clock passed 1500 ms, so it may exceed that only by the last
  // chunk, however long the wait for blue took.
  EXPECT_LT(p->PositionMs(), 1600);
}

TEST_F(MovieTest, AMovieWithoutSoundPlaysToItsEndByItsOwnClock) {
  MovieSpec spec;
  spec.toneChannels = 0;
  const std::string path = Make("silent.mpg", spec);
  ASSERT_TRUE(OpenPullAudioDevice());
  auto p = Open(path);
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->Play());
  // Nothing pulls from the open device here, so completion proves that the clock does not depend
  // on it.
  EXPECT_TRUE(p->WaitForCompletion(5000));
  EXPECT_GE(p->PositionMs(), 800);
  EXPECT_TRUE(Near(PixelAt(*p, 80, 60), 0xFF0000, 8));
}

TEST_F(MovieTest, WhenTheSoundEndsFirstTheOwnClockPlaysThePicturesToTheEnd) {
  MovieSpec spec;
  spec.seconds = 1.5;
  spec.toneSeconds = 0.3;
  const std::string path = Make("short-tone.mpg", spec);
  ASSERT_TRUE(OpenPullAudioDevice());
  auto p = Open(path);
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->Play());
  std::vector<int16_t> chunk(2 * kMixBufferFrames);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Each wait of up to 20 ms lets real time pass for the own clock, while the pulls drain the
  // short tone.
  while (!p->WaitForCompletion(20) && std::chrono::steady_clock::now() < deadline)
    PullAudioFrames(chunk.data(), kMixBufferFrames);
  EXPECT_TRUE(p->WaitForCompletion(0));
  // Far beyond the 300 ms of tone, so the position must have gone on after the sound ended.
  EXPECT_GE(p->PositionMs(), 1300);
}

TEST_F(MovieTest, PauseHoldsTheOwnClock) {
  MovieSpec spec;
  spec.toneChannels = 0;
  auto p = Open(Make("silent.mpg", spec));  // no audio device: the own clock
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->Play());
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  ASSERT_TRUE(p->Pause());
  const int64_t paused = p->PositionMs();
  EXPECT_GT(paused, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(p->PositionMs(), paused);
  // A paused movie does not count as complete, but a stopped one does.
  EXPECT_FALSE(p->WaitForCompletion(0));
  // A stop ends it at once.
  p->Stop();
  EXPECT_TRUE(p->WaitForCompletion(2000));
}

TEST_F(MovieTest, AMonoToneComesOutAlikeOnBothSidesAtFullLevel) {
  const std::string path = Make("tone.mpg", MovieSpec{});
  ASSERT_TRUE(OpenPullAudioDevice());
  auto p = Open(path);
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->Play());
  std::vector<int16_t> out;
  ASSERT_TRUE(PullUntil([&] { return p->PositionMs() >= 800; }, kMixRate * 3, &out));
  // The frames the clock counted are the movie's; skip the decoder's first and last moments.
  const size_t from = kMixRate / 5, to = kMixRate * 7 / 10;
  // Skips the silence mixed before the movie's first sound. A frame is two samples, left then
  // right.
  size_t start = 0;
  while (start < out.size() / 2 && out[2 * start] == 0 && out[2 * start + 1] == 0) ++start;
  const double left = test::SideRms(out, start + from, start + to, 0);
  const double right = test::SideRms(out, start + from, start + to, 1);
  // Within 1 dB means a ratio of about 0.89 to 1.12; a mono tone split at half level per side
  // would give -6 dB and fail.
  EXPECT_NEAR(20 * std::log10(left / test::ToneRms()), 0.0, 1.0) << left;
  EXPECT_NEAR(left, right, 1.0);
  // Equal loudness does not prove equal samples, so each frame is compared; ASSERT stops at the
  // first difference.
  for (size_t i = start + from; i < start + to; ++i) ASSERT_EQ(out[2 * i], out[2 * i + 1]) << i;
}

TEST_F(MovieTest, ShownPicturesBecomeTheWindowsMoviePictureUntilHidden) {
  // Must be set before the UI starts, so that SDL needs no real display.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  ASSERT_TRUE(InitUi());
  GameWindowParams params;
  WindowHandle window = CreateGameWindow(params, nullptr);
  ASSERT_NE(window, nullptr);
  MovieSpec spec;
  spec.toneChannels = 0;
  auto p = Open(Make("shown.mpg", spec));
  ASSERT_TRUE(p);
  std::vector<uint32_t> pixels;
  int w = 0, h = 0;
  // Play is never called in this test: opening alone must bring the first picture.
  ASSERT_TRUE(Eventually([&] { return p->LastPicture(pixels, w, h); }));
  EXPECT_FALSE(GetWindowMoviePicture(window, pixels, w, h));
  // Shown: the current picture at once, then each new one.
  EXPECT_TRUE(p->Show(window));
  ASSERT_TRUE(GetWindowMoviePicture(window, pixels, w, h));
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  // Row 60, column 240 is the centre of the top right quadrant, which is green.
  EXPECT_TRUE(Near(pixels[60 * 320 + 240] & 0xFFFFFF, 0x00FF00, 8));
  ServeUiRequests();
  EXPECT_TRUE(p->Hide());
  // The picture must be gone as soon as Hide returns, before UI requests are served again.
  EXPECT_FALSE(GetWindowMoviePicture(window, pixels, w, h));
  ServeUiRequests();
  p->Release();
  ShutdownUi();
}

TEST_F(MovieTest, BrokenFilesDoNotOpenAndATruncatedMoviePlaysWhatItHolds) {
  const std::string good = Make("good.mpg", MovieSpec{});
  std::vector<char> bytes;
  {
    std::ifstream in(good, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GT(bytes.size(), 4096u);
  // Returns the path so that the table below can create its files in place. The temporary stream
  // closes at the end of its statement, so the bytes are written before the path is used.
  auto write = [&](const std::string& name, const std::vector<char>& b) {
    std::ofstream(dir_.path() + "/" + name, std::ios::binary).write(b.data(), b.size());
    return dir_.path() + "/" + name;
  };
  std::vector<char> noise(20000);
  // A fixed seed keeps the noise the same from run to run.
  srand(7);
  for (char& c : noise) c = static_cast<char>(rand());
  const std::string text = "This is no movie.\nJust some words in a file.\n";
  struct Case {
    const char* name;
    std::string path;
  };
  const Case broken[] = {
      {"random bytes", write("noise.mpg", noise)},
      {"a text file", write("text.mpg", std::vector<char>(text.begin(), text.end()))},
      {"an empty file", write("empty.mpg", {})},
      {"a missing file", dir_.path() + "/missing.mpg"},
  };
  for (const Case& c : broken) {
    SCOPED_TRACE(c.name);
    std::string reason;
    EXPECT_FALSE(OpenMoviePlayer(c.path, &reason));
    EXPECT_FALSE(reason.empty());
  }

  // Keeps the first half of the bytes, so the stream breaks off wherever that falls; the player
  // must still report completion.
  const std::string cut =
      write("cut.mpg", std::vector<char>(bytes.begin(), bytes.begin() + bytes.size() / 2));
  auto p = Open(cut);
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->Play());
  EXPECT_TRUE(p->WaitForCompletion(5000));
  std::vector<uint32_t> pixels;
  int w = 0, h = 0;
  EXPECT_TRUE(p->LastPicture(pixels, w, h));
  EXPECT_EQ(w, 320);
}

}  // namespace
}  // namespace quox
