#include "display/window/frame_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "display/scene/render_lock.h"
#include "display/window/game_window.h"
#include "platform/clock.h"

namespace quox {
namespace {

// A frame timer of its own, ticking a window of its own.
struct RunningTimer {
  explicit RunningTimer(classWindow* w) {
    timer.window = w;
    EXPECT_TRUE(timer.StartRoutine(FrameTimerThreadProc));
  }
  ~RunningTimer() { EXPECT_TRUE(timer.Stop(1000)); }
  FrameTimer timer;
};

TEST(FrameTimer, WaitFrameReturnsAfterATickThatBeganAfterTheCall) {
  classWindow window;
  RunningTimer t(&window);
  for (int i = 0; i < 5; ++i) {
    const uint64_t before = t.timer.TicksEnded();
    // Ticks signalled before the call are stale: the next one must end first.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    const uint64_t stale = t.timer.TicksEnded();
    EXPECT_GT(stale, before);
    if (t.timer.WaitFrame()) {
      EXPECT_GT(t.timer.TicksEnded(), stale);
      return;
    }
  }
  FAIL() << "no tick ended within a frame interval in five tries";
}

TEST(FrameTimer, ATickInProgressAtTheCallDoesNotEndTheWait) {
  // Ticks driven by hand: the one that began before the call ends during the wait and
  // does not count; the next one does.
  FrameTimer timer;
  timer.interval = 5000;
  const uint64_t inProgress = timer.BeginTick();
  std::atomic<bool> entered{false}, returned{false};
  bool ticked = false;
  std::thread waiter([&] {
    entered = true;
    ticked = timer.WaitFrame();
    returned = true;
  });
  while (!entered) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  timer.EndTick(inProgress);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(returned.load());
  timer.EndTick(timer.BeginTick());
  waiter.join();
  EXPECT_TRUE(ticked);
}

TEST(FrameTimer, NoTickRunsWhileDrawingIsSuspended) {
  classWindow window;
  window.drawingSuspended = 1;
  RunningTimer t(&window);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(t.timer.TicksEnded(), 0u);
  // The wait gives up after one interval.
  EXPECT_FALSE(t.timer.WaitFrame());
  window.drawingSuspended = 0;
  bool ticked = false;
  for (int i = 0; i < 10 && !ticked; ++i) ticked = t.timer.WaitFrame();
  EXPECT_TRUE(ticked);
}

TEST(FrameTimer, WaitFrameWaitsForATickInProgress) {
  // A thread that holds the drawing lock holds up the tick; the wait then takes the lock
  // itself, so it returns only once the holder is done.
  classWindow window;
  RunningTimer t(&window);
  std::atomic<bool> released{false};
  std::atomic<bool> holding{false};
  std::thread holder([&] {
    RenderLockGuard lock(RenderLock());
    holding = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    released = true;
  });
  while (!holding) std::this_thread::yield();
  t.timer.WaitFrame();
  EXPECT_TRUE(released.load());
  holder.join();
}

TEST(FrameTimer, ElapsedTimeOfATickIsTheTimeSinceThePreviousOne) {
  // The layers see the paused time at the first tick after a suspension.
  struct CountingWindow : classWindow {};
  CountingWindow window;
  Layer* l;
  {
    RenderLockGuard lock(RenderLock());
    l = window.layerManager->CreateLayer(1);
    l->SetVisible(1);
    l->motionMode = 2;       // wrapping motion
    l->motionSpeedX = 0.01;  // pixels per millisecond
    l->motionBox[2] = 100000;
    l->motionBox[3] = 100000;
  }
  window.drawingSuspended = 1;
  RunningTimer t(&window);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  double before;
  {
    RenderLockGuard lock(RenderLock());
    before = l->x;
  }
  window.drawingSuspended = 0;
  while (!t.timer.WaitFrame()) {
  }
  RenderLockGuard lock(RenderLock());
  EXPECT_GE(l->x - before, 3.0);  // at least 300 ms of motion in one go
}

}  // namespace
}  // namespace quox
