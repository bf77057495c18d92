/*
 * Checks that a long sleep is cut into slices and gives up when one of four request flags is set.
 * Fake clocks replace the real one, so a sleep only moves a counter and the exact end time can be
 * compared. The clock is declared before the object that installs it, so it is still alive when
 * that object is destroyed.
 */
#include "core/abortable_sleep.h"

#include <gtest/gtest.h>

#include <atomic>

#include "core/system_data.h"
#include "platform/clock.h"

namespace quox {
namespace {

// A fake clock that raises one request flag once the sleeper reaches a given time.
class FlagAtTime : public TimeSource {
 public:
  FlagAtTime(std::atomic<uint8_t>& flag, uint32_t at) : flag_(flag), at_(at) {}
  uint32_t Now() override { return now_; }
  void Sleep(uint32_t ms) override {
    now_ += ms;
    ++sleeps;
    // The flag goes up during a slice, so the sleeper can notice it only after that slice is over.
    if (now_ - start_ >= at_) flag_ = 1;
  }
  int sleeps = 0;

 private:
  std::atomic<uint8_t>& flag_;
  uint32_t at_;
  // A sleep of 100000 from here would end at 0x800086A0, across the signed 32-bit limit, so the
  // times must be compared as unsigned differences.
  uint32_t start_ = 0x7FFF0000u, now_ = 0x7FFF0000u;
};

TEST(AbortableSleepTest, RunsToItsEndWithoutARequest) {
  SystemData sd;
  FakeTimeSource clock;
  ScopedTimeSource scoped(&clock);
  const uint32_t start = TimeGetTime();
  EXPECT_TRUE(SleepForUnlessAborted(sd, 1000, 100));
  EXPECT_EQ(TimeGetTime() - start, 1000u);
}

TEST(AbortableSleepTest, EachRequestEndsItAtTheNextSlice) {
  for (int which = 0; which < 4; ++which) {
    SystemData sd;
    std::atomic<uint8_t>* flags[] = {&sd.ExitFlag, &sd.QuitFlag, &sd.LoadRequestFlag,
                                     &sd.RestartFlag};
    // A flag due at 250 with slices of 100 is still clear at 100 and 200 and set at 300, where the
    // sleep ends.
    FlagAtTime clock(*flags[which], 250);
    ScopedTimeSource scoped(&clock);
    const uint32_t start = TimeGetTime();
    EXPECT_FALSE(SleepForUnlessAborted(sd, 100000, 100)) << which;
    EXPECT_EQ(TimeGetTime() - start, 300u) << which;
  }
}

TEST(AbortableSleepTest, AWrappedStartAndAnAlreadySetFlag) {
  SystemData sd;
  FakeTimeSource clock(0xFFFFFFF0u);
  ScopedTimeSource scoped(&clock);
  // 0xFFFFFFF0 + 40 wraps to 0x18. With slices of 16 the last one must shrink to 8 to end there
  // exactly.
  EXPECT_TRUE(SleepUnlessAborted(sd, TimeGetTime(), 40, 16));
  EXPECT_EQ(TimeGetTime(), 0x18u);
  sd.ExitFlag = 1;
  // The flag is checked before the first slice, so the clock does not move.
  EXPECT_FALSE(SleepForUnlessAborted(sd, 40));
  EXPECT_EQ(TimeGetTime(), 0x18u);
}

}  // namespace
}  // namespace quox
