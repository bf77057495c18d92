// The mounted optical discs from a mount table: only CD and DVD drives, mount points and
// labels with their escapes decoded, broken escapes kept as they stand.
#include "platform/media/optical_disc.h"

#include <gtest/gtest.h>

namespace quox {
namespace {

TEST(OpticalDisc, MountTableGivesTheOpticalDrivesWithTheirMountPoints) {
  const std::vector<OpticalDisc> discs = ParseMountedOpticalDiscs(
      "/dev/sda1 / ext4 rw 0 0\n"
      "/dev/sr0 /media/user/GAME\\040DISC iso9660 ro,nosuid 0 0\n"
      "short\n"
      "/dev/sr1 /mnt/odd\\04 udf ro 0 0\n"
      "/dev/sr /not/a/drive iso9660 ro 0 0\n");
  ASSERT_EQ(discs.size(), 2u);
  EXPECT_EQ(discs[0].device, "/dev/sr0");
  EXPECT_EQ(discs[0].mountPoint, "/media/user/GAME DISC");
  EXPECT_EQ(discs[1].mountPoint, "/mnt/odd\\04");
  EXPECT_TRUE(ParseMountedOpticalDiscs("").empty());
}

TEST(OpticalDisc, UdevLabelEscapes) {
  const struct {
    const char* name;
    const char* label;
  } cases[] = {{"GAME\\x20DISC", "GAME DISC"},
               {"A\\x2", "A\\x2"},
               {"B\\xZZ", "B\\xZZ"},
               {"\\x41\\x62", "Ab"},
               {"plain", "plain"}};
  for (const auto& c : cases) EXPECT_EQ(DecodeUdevLabel(c.name), c.label) << c.name;
}

}  // namespace
}  // namespace quox
