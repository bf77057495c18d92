// The movie commands in scripts: the volume pair, the record's skip mode deciding whether a
// click ends the movie, broken files giving the box with the script going on, and a
// truncated movie played through to its end by the real player.
#include "sound/movie/movie_commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/system_data.h"
#include "display/window/display_host.h"
#include "display/window/game_window.h"
#include "platform/messages.h"
#include "sound/movie/movie.h"
#include "support/archive_writer.h"
#include "support/command_args.h"
#include "support/movie_writers.h"
#include "support/script_harness.h"

namespace quox {
namespace {

using test::QxsBuilder;

// The volume and the system data live in objects that outlast a test, so both are put back before
// and after each one.
class MovieCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GetSystemData().SetDefaults(nullptr);
    BindMovieCommands(h_.table());
    Movie().volume = 1000;
  }
  void TearDown() override {
    Movie().volume = 1000;
    GetSystemData().SetDefaults(nullptr);
  }

  test::ScriptHarness h_;
  classMainWindow window_;
  // Holds a pointer to window_, so it is declared after it: members are destroyed in reverse order
  // and the host goes first.
  ScopedDisplayHost host_{DisplayHost{&window_, nullptr, nullptr}};
};

TEST_F(MovieCommandsTest, MovieVolumeGetGivesAThousandUntilSet) {
  test::Args none, five;
  five.Int(500);
  EXPECT_EQ(test::CallCommand(h_.table(), "MovieVolumeGet", h_.ctx(), none)->number, 1000);
  // Without an argument the set command changes nothing and answers the current volume, here still
  // 1000.
  EXPECT_EQ(test::CallCommand(h_.table(), "MovieVolumeSet", h_.ctx(), none)->number, 1000);
  EXPECT_EQ(test::CallCommand(h_.table(), "MovieVolumeSet", h_.ctx(), five)->number, 500);
  EXPECT_EQ(test::CallCommand(h_.table(), "MovieVolumeGet", h_.ctx(), none)->number, 500);
  // "MovieVolumeGet" with one argument sets too: one handler serves both rows.
  test::Args seven;
  seven.Int(700);
  EXPECT_EQ(test::CallCommand(h_.table(), "MovieVolumeGet", h_.ctx(), seven)->number, 700);
}

// A player that ends on its tenth wait and takes a click on its second.
class ClickedPlayer : public MoviePlayer {
 public:
  // The count belongs to the test, because the player is handed over through a unique_ptr and the
  // test reads the count after the movie has ended.
  explicit ClickedPlayer(int& waits) : waits_(waits) {}
  bool Play() override { return true; }
  bool Pause() override { return true; }
  void Stop() override {}
  int64_t PositionMs() override { return 40; }
  bool SetVolume(int32_t) override { return true; }
  int32_t Volume() override { return 0; }
  bool Show(WindowHandle) override { return true; }
  bool Hide() override { return true; }
  bool WaitForCompletion(uint32_t) override {
    // The click arrives from inside the second wait, on the same thread, so it comes at the same
    // point in each run. That wait still answers false, so a movie ending at 2 was ended by the
    // click and not by the player.
    if (++waits_ == 2) Movie().OnWindowMessage(nullptr, WM_LBUTTONDOWN, 0, 0);
    return waits_ >= 10;
  }
  bool LastPicture(std::vector<uint32_t>&, int&, int&) override { return false; }
  void Release() override {}

 private:
  int& waits_;
};

TEST_F(MovieCommandsTest, TheRecordsSkipModeDecidesWhetherAClickEndsTheMovie) {
  int waits = 0;
  MovieCalls calls = DefaultMovieCalls();
  calls.open = [&](const std::string&, std::string*) {
    return std::make_unique<ClickedPlayer>(waits);
  };
  calls.cursorMessage = [](WindowHandle, uint32_t) {};
  MovieCalls previous = Movie().SetCalls(std::move(calls));
  // The name must lead to an existing file before open is called. The one byte is never read,
  // since the replaced open ignores the path.
  test::WriteBytes("op.mpg", {0});
  QxsBuilder b;
  b.Command("MoviePlay", {b.StrConst("op.mpg")});
  h_.AddScript("start.qxs", b);
  for (uint32_t skipMode : {0u, 1u}) {
    SCOPED_TRACE(skipMode);
    waits = 0;
    // Loading and running are separate steps here, so that the mode can be set on the loaded
    // record before its MoviePlay runs.
    ScriptRecord* record = h_.Load();
    ASSERT_TRUE(record);
    record->skipMode = skipMode;
    h_.RunLoaded();
    // Mode 0 ignores the click and the player runs to its tenth wait; mode 1 ends on the second.
    EXPECT_EQ(waits, skipMode ? 2 : 10);
    EXPECT_EQ(window_.drawingSuspended.load(), 0);
  }
  // The replaced open refers to the local waits, so it must not stay installed after this test
  // returns.
  Movie().SetCalls(std::move(previous));
}

TEST_F(MovieCommandsTest, BrokenFilesGiveTheBoxAndTheScriptGoesOn) {
  std::vector<uint8_t> noise(20000);
  uint32_t seed = 12345;
  // The fixed seed gives the same noise in each run. The top byte is taken because the low bits of
  // such a generator repeat after a short period.
  for (uint8_t& c : noise) c = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
  test::WriteBytes("noise.mpg", noise);
  const std::string text = "This is no movie.\nJust some words.\n";
  test::WriteBytes("text.mpg", std::vector<uint8_t>(text.begin(), text.end()));
  QxsBuilder b;
  b.Command("MoviePlay", {b.StrConst("noise.mpg")});
  b.Command("MoviePlay", {b.StrConst("text.mpg")});
  b.Command("MoviePlay", {b.StrConst("missing.mpg")});
  // Runs after the three movies, so 1000 in the flag shows that the script got past them all.
  b.Assign(b.Flag(1), "MovieVolumeGet", {});
  h_.AddScript("start.qxs", b);
  h_.Run();
  EXPECT_EQ(h_.ctx().Flag[1], 1000);
  ASSERT_EQ(h_.boxes().Count(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(h_.boxes().TextUtf8(i), "DirectShow VideoDecoderError");
}

TEST_F(MovieCommandsTest, ATruncatedMoviePlaysWhatItHoldsAndEnds) {
  if (!test::FfmpegToolAvailable()) GTEST_SKIP() << "the ffmpeg tool is not installed";
  ASSERT_TRUE(test::MakeMovie(h_.dir() + "/whole.mpg", test::MovieSpec{}));
  std::vector<uint8_t> bytes;
  {
    // The inner scope closes the stream before the shortened copy is written.
    std::ifstream in(h_.dir() + "/whole.mpg", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Half the bytes keep the start of the file, so there is something to decode, but the stream
  // breaks off without its proper end.
  bytes.resize(bytes.size() / 2);
  test::WriteBytes("cut.mpg", bytes);
  QxsBuilder b;
  b.Command("MoviePlay", {b.StrConst("cut.mpg")});
  b.Assign(b.Flag(2), "MovieVolumeGet", {});
  h_.AddScript("start.qxs", b);
  h_.Run();
  EXPECT_EQ(h_.ctx().Flag[2], 1000);
  // No box means the file was accepted as a movie; the flag above shows that its playing came to
  // an end.
  EXPECT_EQ(h_.boxes().Count(), 0u);
}

}  // namespace
}  // namespace quox
