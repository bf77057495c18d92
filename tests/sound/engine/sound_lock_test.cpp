// The SoundLock: re-entrant, a region that must not wait for the UI thread, and never held
// together with the RenderLock (debug builds stop at the second one).
#include "sound/engine/sound_lock.h"

#include <gtest/gtest.h>

#include "display/scene/render_lock.h"
#include "sound/engine/sound_manager.h"

namespace quox {
namespace {

TEST(SoundLock, ReentrantAndMarksANoUiWaitRegion) {
  EXPECT_FALSE(HoldsSoundLock());
  {
    SoundLockGuard outer;
    SoundLockGuard inner;
    EXPECT_TRUE(HoldsSoundLock());
    EXPECT_TRUE(InNoUiWaitRegion());
  }
  EXPECT_FALSE(HoldsSoundLock());
  EXPECT_FALSE(InNoUiWaitRegion());
  // One after the other is fine.
  { RenderLockGuard render(RenderLock()); }
  { SoundLockGuard sound; }
}

#ifndef NDEBUG
TEST(SoundLockDeathTest, NeverTogetherWithTheRenderLock) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        SoundLockGuard sound;
        RenderLockGuard render(RenderLock());
      },
      "");
  EXPECT_DEATH(
      {
        RenderLockGuard render(RenderLock());
        SoundLockGuard sound;
      },
      "");
}

TEST(SoundLockDeathTest, NoFileIsReadUnderIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        SoundLockGuard sound;
        ReadSoundFiles("a.wav");
      },
      "");
}
#endif

}  // namespace
}  // namespace quox
