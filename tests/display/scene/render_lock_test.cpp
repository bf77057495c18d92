#include "display/scene/render_lock.h"

#include <gtest/gtest.h>

#include <thread>

namespace quox {
namespace {

// Every holder of the drawing lock is inside a no-UI-wait region, so the debug check in
// SendMessage sees it; nesting keeps the region until the outermost guard ends.
TEST(RenderLock, GuardMarksTheNoUiWaitRegion) {
  EXPECT_FALSE(InNoUiWaitRegion());
  {
    RenderLockGuard outer(RenderLock());
    EXPECT_TRUE(InNoUiWaitRegion());
    {
      RenderLockGuard inner(RenderLock());
      EXPECT_TRUE(InNoUiWaitRegion());
    }
    EXPECT_TRUE(InNoUiWaitRegion());
    bool otherThread = true;
    std::thread([&] { otherThread = InNoUiWaitRegion(); }).join();
    EXPECT_FALSE(otherThread);
  }
  EXPECT_FALSE(InNoUiWaitRegion());
}

}  // namespace
}  // namespace quox
