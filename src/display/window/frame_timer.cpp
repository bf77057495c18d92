#include "display/window/frame_timer.h"

#include <chrono>

#include "display/image/blitter.h"
#include "display/scene/render_lock.h"
#include "display/window/game_window.h"
#include "platform/clock.h"
#include "platform/window/ui.h"

namespace quox {

FrameTimer::FrameTimer() : WorkerThread(FrameTimerThreadProc) {
  // The drawing lock exists from now on, before any thread uses it.
  RenderLock();
}

FrameTimer::~FrameTimer() { Stop(1000); }

uint64_t FrameTimer::BeginTick() {
  std::lock_guard<std::mutex> g(tickMutex_);
  return ++begun_;
}

void FrameTimer::EndTick(uint64_t number) {
  {
    std::lock_guard<std::mutex> g(tickMutex_);
    if (number > ended_) ended_ = number;
  }
  tickDone_.notify_all();
}

uint64_t FrameTimer::TicksEnded() {
  std::lock_guard<std::mutex> g(tickMutex_);
  return ended_;
}

bool FrameTimer::WaitFrame() {
  bool ticked;
  {
    std::unique_lock<std::mutex> lock(tickMutex_);
    // Only a tick that begins after this call counts; one that ended before is stale.
    const uint64_t target = begun_ + 1;
    ticked = tickDone_.wait_for(lock, std::chrono::milliseconds(interval.load()),
                                [&] { return ended_ >= target; });
  }
  RenderLockGuard lock(RenderLock());
  return ticked;
}

uint32_t FrameTimerThreadProc(WorkerThread* worker) {
  auto* timer = static_cast<FrameTimer*>(worker);
  uint32_t previous = TimeGetTime();
  while (!timer->StopRequested()) {
    const uint32_t now = TimeGetTime();
    Sleep(timer->interval.load());
    if (timer->StopRequested()) break;
    classWindow* window = timer->window.load();
    // While drawing is suspended the previous tick time stays, so the next tick
    // receives the whole paused time.
    if (window && window->drawingSuspended.load()) continue;
    RenderLockGuard lock(RenderLock());
    const uint64_t number = timer->BeginTick();
    const uint32_t elapsed = now - previous;
    previous = now;
    if (window && window->TickLayers(elapsed)) window->Redraw();
    timer->EndTick(number);
  }
  return 0;
}

FrameTimer& GetFrameTimer() {
  static FrameTimer timer;
  return timer;
}

bool StartFrameTimer() {
  FrameTimer& timer = GetFrameTimer();
  if (timer.IsRunning()) return true;
  return timer.StartRoutine(FrameTimerThreadProc);
}

bool StopFrameTimer() { return GetFrameTimer().Stop(1000); }

bool StartGraphics(WindowHandle /*applicationWindow*/) {
  SetProcessorHasMmx(DetectProcessorMmx());
  GetFrameTimer().window = &MainWindow();
  StartFrameTimer();
  // Screen modes are switched through the UI layer; without it only the window exists.
  return IsUiRunning();
}

bool ShutdownGraphics() { return StopFrameTimer(); }

}  // namespace quox
