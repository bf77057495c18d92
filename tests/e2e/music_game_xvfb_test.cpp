// The minigame in the real program, on its own X server: the test clicks the wait picture
// away, then plays a chart with one chained xdotool run, each press aimed a little before
// its note, and reads the hit count that the script stored in System.cn. Skipped when
// Xvfb or xdotool is not installed.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/font_records.h"
#include "core/system_data.h"
#include "core/system_file.h"
#include "sound/sound_test_util.h"
#include "support/archive_writer.h"
#include "support/qxs_writer.h"
#include "support/xvfb_harness.h"

namespace quox {
namespace {

namespace fs = std::filesystem;
using test::QxsBuilder;
using test::ReadText;
using test::WaitExit;
using test::WriteBytes;

class MusicGameXvfbTest : public test::XvfbHarness {
 protected:
  // The game window of 1280 x 720 must fit on the screen.
  MusicGameXvfbTest() { screen_ = "1600x900x24"; }
};

TEST_F(MusicGameXvfbTest, PressesOnTimeHitTheirNotes) {
  // Border 3; notes on tracks 1, 2, 3, 4, 5, 3.
  std::ofstream(game_ / "chart.txt", std::ios::binary)
      << "SuccessBorder,3\nMusicTotalTime,6000\nSoundFile,music.wav\n"
         "1,1000\n2,1500\n3,2000\n4,3000\n5,3500\n3,4500\n";
  std::ofstream(game_ / "default.ini") << "WindowSize 1280, 720\n";
  // The demo's pictures: a missing one would stop the game at its Retry/Cancel box.
  fs::copy(fs::path(QUOX_SOURCE_DIR) / "demo" / "minigame" / "system", game_ / "system",
           fs::copy_options::recursive);
  WriteBytes((game_ / "music.wav").string(), test::ConstantWav(0, 44100 * 4 * 7));
  QxsBuilder b;
  b.Assign(b.GlobalFlag(0), "GamePart_PlayMusic", {b.StrConst("chart.txt")});
  b.Command("ScriptExit", {b.IntConst(1)});
  WriteBytes((game_ / "start.qxs").string(), b.Build());

  // The music's start time is taken right after its file is read (and closed).
  const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, (game_ / "music.wav").c_str(), IN_CLOSE_NOWRITE), 0);
  LaunchProgram({QUOX_BINARY});
  // The screen's centre, inside the centred window (a move relative to the window misses it
  // once the window has grown to the game's size).
  Tool({"mousemove", "800", "450"});

  bool read = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!read && std::chrono::steady_clock::now() < deadline) {
    Tool({"click", "1"});
    pollfd p{watch, POLLIN, 0};
    read = poll(&p, 1, 150) > 0;
  }
  close(watch);
  ASSERT_TRUE(read) << ReadText(log_);

  // Each press 30 ms before its note and held 80 ms; track 4's note is left out and C comes
  // 400 ms early (a miss). One xdotool for all, so that its start-up is paid once.
  struct Press {
    const char* key;
    int at;
  } presses[] = {{"z", 970}, {"s", 1470}, {"x", 1970}, {"c", 3100}, {"x", 4470}};
  std::vector<std::string> chain;
  int now = 0;
  for (const Press& p : presses) {
    chain.insert(chain.end(), {"sleep", std::to_string((p.at - now) / 1000.0), "keydown", "--delay",
                               "0", p.key, "sleep", "0.08", "keyup", "--delay", "0", p.key});
    now = p.at + 80;
  }
  Tool(chain);

  const int status = WaitExit(program_, 60000);
  program_ = -1;
  ASSERT_EQ(status, 0) << ReadText(log_);
  std::ifstream in(game_ / "System.cn", std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  auto data = std::make_unique<SystemData>();
  data->SetDefaults(nullptr);
  FontRecordTable fonts;
  ResetFontRecords(fonts);
  ParseSystemFile(bytes, *data, fonts);
  EXPECT_EQ(data->GlobalFlag[0], 4) << ReadText(log_);
}

}  // namespace
}  // namespace quox
