// The history viewer in the real program under Xvfb, its sound recorded by SDL's disk
// driver: three pages, each with a voice of its own constant sample value; at the key wait
// after the third the wheel opens the history, a click on the second row replays that
// page's voice, and a click elsewhere closes it, leaving the screen as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/archive_writer.h"
#include "support/image_writers.h"
#include "support/qxs_writer.h"
#include "support/sound_writers.h"
#include "support/xvfb_harness.h"

namespace quox {
namespace {

namespace fs = std::filesystem;
using test::QxsBuilder;
using test::ReadText;
using test::WriteBytes;

// A voice of 0.3 s whose every byte is `value`: its samples are value * 0x101.
std::vector<uint8_t> Voice(uint8_t value) {
  test::WavFixture f;
  f.data.assign(13230 * 4, value);
  return test::BuildWav(f);
}

class HistoryXvfbTest : public test::XvfbHarness {
 protected:
  static bool Poll(const std::function<bool()>& done, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }
  // Whether the recording holds 100 samples in a row of `sample` from byte `from` on.
  static bool Recorded(const std::string& path, size_t from, int16_t sample) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> raw(std::istreambuf_iterator<char>(in), {});
    int run = 0;
    for (size_t i = from & ~size_t(1); i + 1 < raw.size(); i += 2) {
      const int16_t v = int16_t(uint8_t(raw[i]) | (uint8_t(raw[i + 1]) << 8));
      run = v == sample ? run + 1 : 0;
      if (run >= 100) return true;
    }
    return false;
  }
};

TEST_F(HistoryXvfbTest, TheWheelOpensAClickReplaysAnotherCloses) {
  const char* ini = "WindowSize = 640, 480\nHistoryFixedRows = 100\nHistoryVoiceAriaMaximum = 1\n";
  WriteBytes((game_ / "default.ini").string(), std::vector<uint8_t>(ini, ini + std::strlen(ini)));
  // A background (nothing else erases what a hidden layer leaves) and the history panel.
  for (auto [name, colour] : {std::pair{"bg.bmp", 0x406080u}, std::pair{"panel.bmp", 0x202840u}}) {
    test::BmpFixture bmp;
    bmp.width = 640;
    bmp.height = 480;
    bmp.data = test::PackBmpRows(std::vector<uint32_t>(640 * 480, colour), 640, 480, 24);
    WriteBytes((game_ / name).string(), test::BuildBmp(bmp));
  }
  const uint8_t values[3] = {0x11, 0x22, 0x33};
  for (int k = 0; k < 3; ++k)
    WriteBytes((game_ / ("v" + std::to_string(k + 1) + ".wav")).string(), Voice(values[k]));

  QxsBuilder b;
  b.Command("SoundGroupSet", {b.IntConst(1), b.IntConst(100), b.IntConst(199)});
  b.Command("HistorySoundGroupSet", {b.IntConst(1)});
  b.Command("GraphicLoad", {b.IntConst(0), b.StrConst("bg.bmp")});
  b.Command("GraphicLoadHide",
            {b.IntConst(20), b.StrConst("panel.bmp"), b.IntConst(0), b.IntConst(0)});
  b.Command("HistoryWindowSet",
            {b.IntConst(20), b.IntConst(40), b.IntConst(40), b.IntConst(600), b.IntConst(440)});
  for (int k = 1; k <= 3; ++k) {
    b.Command("SoundPlay", {b.IntConst(100 + k), b.StrConst("v" + std::to_string(k) + ".wav")});
    b.Command("StrOut", {b.StrConst("Page " + std::to_string(k))});
    if (k < 3) b.Command("PF", {});
  }
  b.Command("AlreadyDataWrite", {});
  b.Command("KeyWait", {});
  b.Command("ScriptExit", {b.IntConst(1)});
  WriteBytes((game_ / "start.qxs").string(), b.Build());

  const std::string recording = game_.string() + ".audio";
  LaunchProgram({QUOX_BINARY}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + recording});
  Tool({"mousemove", "--window", window_, "320", "300"});
  ASSERT_TRUE(Poll([&] { return fs::exists(game_ / "Already.dat"); }, 20000)) << ReadText(log_);

  // The key wait's screen, once it holds still.
  std::vector<uint32_t> before = GrabWindow();
  ASSERT_FALSE(before.empty());
  ASSERT_TRUE(Poll(
      [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::vector<uint32_t> again = GrabWindow();
        const bool same = again == before;
        before = std::move(again);
        return same;
      },
      5000));

  // The wheel turned up opens the view (the first notches may come before the wait hooks).
  ASSERT_TRUE(Poll(
      [&] {
        Tool({"click", "4"});
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        return GrabWindow() != before;
      },
      10000))
      << ReadText(log_);

  // Rows of 100 from y 40: row 1's voice area spans the width from y 140 down by 70.
  const size_t clickedAt = fs::file_size(recording);
  Tool({"mousemove", "--window", window_, "320", "175", "click", "1"});
  EXPECT_TRUE(Poll([&] { return Recorded(recording, clickedAt, int16_t(0x2222)); }, 5000))
      << "page 2's voice replays";
  EXPECT_FALSE(Recorded(recording, clickedAt, int16_t(0x1111)));
  EXPECT_FALSE(Recorded(recording, clickedAt, int16_t(0x3333)));

  Tool({"mousemove", "--window", window_, "5", "5", "click", "1"});
  EXPECT_TRUE(Poll([&] { return GrabWindow() == before; }, 5000)) << "the screen is as it was";
  std::error_code ec;
  fs::remove(recording, ec);
}

}  // namespace
}  // namespace quox
