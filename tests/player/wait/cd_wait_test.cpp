// "CDWait": the time asked for on the fake clock, or less when the screen is clicked.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/clock.h"
#include "player/player_test_util.h"

namespace quox {
namespace {

using test::Args;
using test::PlayerFixture;

class CdWaitTest : public PlayerFixture {
 protected:
  void SetUp() override {
    PlayerFixture::SetUp();
    player_.WaitEvent = [this](Event& e, uint32_t ms) -> uint32_t {
      if (e.Wait(0) == WAIT_OBJECT_0) return WAIT_OBJECT_0;
      if (holdClock_) return e.Wait(ms);
      clock_.Advance(ms);
      return WAIT_TIMEOUT;
    };
  }
  FakeTimeSource clock_;
  ScopedTimeSource clockScope_{&clock_};
  std::atomic<bool> holdClock_{false};
};

TEST_F(CdWaitTest, WaitsTheTimeOrUntilAClick) {
  const uint32_t t0 = TimeGetTime();
  Run("CDWait", Args{2000});
  EXPECT_EQ(TimeGetTime() - t0, 2000u);
  EXPECT_FALSE(Hooked());

  // Nothing for 0 and below, or without an argument.
  for (const Args& a : {Args{0}, Args{-5}, Args{}}) {
    const uint32_t t1 = TimeGetTime();
    Run("CDWait", a);
    EXPECT_EQ(TimeGetTime(), t1);
  }

  // A click on the screen ends it early.
  holdClock_ = true;
  const auto start = std::chrono::steady_clock::now();
  RunAsync([this] { Run("CDWait", Args{20000}); });
  ASSERT_TRUE(WaitHooked());
  Click(320, 240);
  Join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_FALSE(Hooked());
}

}  // namespace
}  // namespace quox
