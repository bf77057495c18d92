// The X server going away under the running program: the program ends at once with status
// 1 and a line on stderr, with no sanitizer report and no crash from exit handlers racing
// its threads. Skipped without Xvfb or xdotool.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/archive_writer.h"
#include "support/qxs_writer.h"
#include "support/xvfb_harness.h"

namespace quox {
namespace {

using test::QxsBuilder;
using test::ReadText;
using test::WaitExit;
using test::WriteBytes;

class DisplayLostXvfbTest : public test::XvfbHarness {
 protected:
  void SetUp() override {
    XvfbHarness::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    WaitForServer();
  }
};

// The engine waits, the frame, sound and UI threads run. (A message box would be shown by
// a forked copy of the program, which can stop on a lock another thread held at the fork,
// so the test does without one.)
TEST_F(DisplayLostXvfbTest, EndsAtOnceWithALineWhileTheGameRuns) {
  QxsBuilder b;
  b.Command("Wait", {b.IntConst(600000)});
  b.Command("ScriptExit", {b.IntConst(0)});
  WriteBytes((game_ / "start.qxs").string(), b.Build());
  LaunchProgram({QUOX_BINARY});
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));

  StopServer();
  const int status = WaitExit(program_, 20000);
  program_ = -1;
  const std::string log = ReadText(log_);
  EXPECT_EQ(status, 1) << log;
  EXPECT_NE(log.find("quox: the display connection was lost\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
  EXPECT_EQ(log.find("runtime error"), std::string::npos) << log;
}

}  // namespace
}  // namespace quox
