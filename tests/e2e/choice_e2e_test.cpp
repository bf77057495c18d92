// Choices in the running program: keys over a real window in its own X server (skipped
// without Xvfb or xdotool), and timers without any input under the headless driver. The
// scripts store their results in GlobalFlag, which the program writes to System.cn.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/font_records.h"
#include "core/system_data.h"
#include "core/system_file.h"
#include "support/archive_writer.h"
#include "support/image_writers.h"
#include "support/temp_dir.h"
#include "support/xvfb_harness.h"

namespace quox {
namespace {

namespace fs = std::filesystem;
using test::ReadText;
using test::WaitExit;
using test::WriteBytes;

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// The GlobalFlag values the program left in System.cn.
std::vector<int32_t> GlobalFlags(const fs::path& game, int count) {
  auto data = std::make_unique<SystemData>();
  data->SetDefaults(nullptr);
  FontRecordTable fonts;
  ResetFontRecords(fonts);
  const std::string file = ReadText(game / "System.cn");
  ParseSystemFile(std::vector<uint8_t>(file.begin(), file.end()), *data, fonts);
  return std::vector<int32_t>(data->GlobalFlag.begin(), data->GlobalFlag.begin() + count);
}

class ChoiceXvfbTest : public test::XvfbHarness {
 protected:
  // Runs the script; once the choice waits (Already.dat was written just before it), types
  // the keys; the script's end writes System.cn.
  void Choose(const std::string& script, const std::vector<std::string>& keys) {
    WriteBytes(game_ / "start.qxs", Bytes("AlreadyDataWrite()\n" + script + "\nScriptExit(1)\n"));
    LaunchProgram({QUOX_BINARY});
    // Away from every choice: the focus starts on none of them.
    Tool({"mousemove", "--window", window_, "630", "470"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(game_ / "Already.dat") && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(game_ / "Already.dat")) << ReadText(log_);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (const std::string& key : keys) {
      Tool({"key", "--window", window_, key});
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(WaitExit(program_, 20000), 0) << ReadText(log_);
    program_ = -1;
  }
};

TEST_F(ChoiceXvfbTest, KeysMoveDownTheTextChoicesAndReturnTakesOne) {
  Choose(
      "GlobalFlag[0] = Select()\n{\n"
      "Case(\"A\") { }\nIndicateString(\"-\", 300, 300)\nCase(\"B\") { }\n"
      "Case2(0, \"C\") { }\nCase(\"D\") { }\n}\n",
      {"Down", "Down", "Down", "Return"});
  EXPECT_EQ(GlobalFlags(game_, 1), (std::vector<int32_t>{3})) << ReadText(log_);
}

TEST_F(ChoiceXvfbTest, ArrowKeysMoveAcrossAGridOfPictureButtons) {
  // The focus starts on number 1 (the top left); right, then down: the bottom right, 4.
  Choose(
      "GlobalFlag[0] = MouseSelect(-1, 2)\n{\nCursorMoveTypeAuto()\n"
      "MouseCase(300, 200, 349, 249) { }\nMouseCase(400, 200, 449, 249) { }\n"
      "MouseCase(300, 300, 349, 349) { }\nMouseCase(400, 300, 449, 349) { }\n}\n",
      {"Right", "Down", "Return"});
  EXPECT_EQ(GlobalFlags(game_, 1), (std::vector<int32_t>{5})) << ReadText(log_);
}

TEST(ChoiceProgramTest, TimersRunWhileAChoiceWaitsWithoutInput) {
  test::ScopedTempDir temp;
  const fs::path game = temp.path();
  const fs::path runtime = game.string() + ".run";
  fs::create_directory(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  test::BmpFixture bmp;
  bmp.width = 2;
  bmp.height = 2;
  bmp.data = test::PackBmpRows({0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}, 2, 2, 24);
  WriteBytes((game / "system.qxg").string(), test::BuildBmp(bmp));
  WriteBytes((game / "start.qxs").string(),
             Bytes("GlobalFlag[0] = Select(1000)\n{\nCase(\"A\") { }\n"
                   "TimeInterrupt(500) { GlobalFlag[1] = GlobalFlag[1] + 1 }\n"
                   "IntervalInterrupt(300) { GlobalFlag[2] = GlobalFlag[2] + 1 }\n}\n"
                   "GlobalFlag[3] = 1\nScriptExit(1)\n"));
  const std::string log = game.string() + ".log";
  const pid_t pid = test::Spawn(
      {QUOX_BINARY},
      {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "XDG_RUNTIME_DIR=" + runtime.string()},
      log);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(WaitExit(pid, 30000), 0) << ReadText(log);
  EXPECT_EQ(GlobalFlags(game, 4), (std::vector<int32_t>{0, 1, 3, 1})) << ReadText(log);
  std::error_code ec;
  fs::remove_all(runtime, ec);
  fs::remove(log, ec);
}

}  // namespace
}  // namespace quox
