// Runs the quox program in its own X server (Xvfb, on a display number the server picks
// itself) and drives its real window with xdotool: a click and a key end key waits, and
// a held Ctrl skips them. Skipped when Xvfb or xdotool is not installed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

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

class XvfbTest : public test::XvfbHarness {
 protected:
  void StartProgram(const QxsBuilder& script) {
    WriteBytes(game_ / "start.qxs", script.Build());
    LaunchProgram({QUOX_BINARY});
    Tool({"mousemove", "--window", window_, "100", "100"});
  }
};

TEST_F(XvfbTest, AClickAndAKeyEndKeyWaits) {
  // KeyWait; "AlreadyDataWrite" (Already.dat appears: the first wait is over); KeyWait;
  // ScriptExit.
  QxsBuilder b;
  b.Command("KeyWait", {});
  b.Command("AlreadyDataWrite", {});
  b.Command("KeyWait", {});
  b.Command("ScriptExit", {b.IntConst(1)});
  StartProgram(b);

  ASSERT_TRUE(RepeatUntil({"click", "1"}, [&] { return fs::exists(game_ / "Already.dat"); }))
      << ReadText(log_);
  int status = -1;
  ASSERT_TRUE(RepeatUntil({"key", "Return"}, [&] { return Exited(status); })) << ReadText(log_);
  EXPECT_EQ(status, 0) << ReadText(log_);
}

TEST_F(XvfbTest, HoldingCtrlSkipsKeyWaits) {
  QxsBuilder b;
  b.Command("ScriptSkipMode", {b.IntConst(1)});
  b.Command("KeyWait", {});
  b.Command("KeyWait", {});
  b.Command("KeyWait", {});
  b.Command("ScriptExit", {b.IntConst(1)});
  StartProgram(b);

  Tool({"keydown", "ctrl"});
  const int status = WaitExit(program_, 20000);
  program_ = -1;
  Tool({"keyup", "ctrl"});
  EXPECT_EQ(status, 0) << ReadText(log_);
}

}  // namespace
}  // namespace quox
