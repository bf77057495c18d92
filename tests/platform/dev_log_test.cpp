/*
 * Checks which channels a settings string turns on and what text then reaches the sink. The sink
 * and the channel set outlast a single call, so the test installs its own sink first, sets the
 * channels before each group of checks and resets both at the end. Captured lines collect in a
 * global vector, which is cleared once the channel table has been checked.
 */
#include "platform/dev_log.h"

#include <gtest/gtest.h>

#include <vector>

namespace quox {
namespace {

std::vector<std::string> gLines;
void Record(const std::string& line) { gLines.push_back(line); }

TEST(DevLog, ChannelsFollowTheVariableAndTheAlwaysLinesIgnoreIt) {
  SetLogSink(Record);
  struct Row {
    const char* value;
    bool script, display, sound, player;
  };
  const Row rows[] = {{"", false, false, false, false},
                      {"script", true, false, false, false},
                      {"display,sound", false, true, true, false},
                      {"all", true, true, true, true},
                      {"player, bogus", false, false, false, true}};
  for (const Row& r : rows) {
    ResetLogChannels(r.value);
    EXPECT_EQ(LogEnabled(LogChannel::kScript), r.script) << r.value;
    EXPECT_EQ(LogEnabled(LogChannel::kDisplay), r.display) << r.value;
    EXPECT_EQ(LogEnabled(LogChannel::kSound), r.sound) << r.value;
    EXPECT_EQ(LogEnabled(LogChannel::kPlayer), r.player) << r.value;
  }
  ResetLogChannels("sound");
  gLines.clear();
  Log(LogChannel::kScript, "hidden %d", 1);
  Log(LogChannel::kSound, "shown %d", 2);
  LogAlways("always");
  LogRefusedFile("picture", "bg.png", "not a PNG");
  // Four calls give three lines: the script line is dropped because the setting names just sound.
  ASSERT_EQ(gLines.size(), 3u);
  EXPECT_EQ(gLines[0], "quox: shown 2");
  EXPECT_EQ(gLines[1], "quox: always");
  EXPECT_EQ(gLines[2], "quox: refused picture \"bg.png\": not a PNG");
  ResetLogChannels(nullptr);
  SetLogSink(nullptr);
}

}  // namespace
}  // namespace quox
