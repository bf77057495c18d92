// Display start-up and shutdown, the switch between full screen and the window, and the
// frame timer: the thread that advances layer animation and redraws the game window every
// 16 ms under the RenderLock, with WaitFrame for commands whose change must be on screen
// before the script goes on.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/window/window.h"

namespace quox {

class classWindow;

struct FrameTimer : WorkerThread {
  FrameTimer();
  ~FrameTimer() override;

  // Engine thread: waits until a tick that began after the call has ended, one interval
  // at most, then takes and releases the RenderLock once (so a redraw in progress has
  // finished). True when such a tick ended in time.
  bool WaitFrame();

  // The tick bookkeeping of the frame thread: a tick's number when it begins, and the
  // number of the last tick that ended.
  uint64_t BeginTick();
  void EndTick(uint64_t number);
  uint64_t TicksEnded();

  // The window whose layers the thread ticks and redraws (null: none yet).
  std::atomic<classWindow*> window{nullptr};
  // Set by the engine thread ("TransitionMode"), read by the frame thread.
  std::atomic<uint32_t> interval{16};

 private:
  std::mutex tickMutex_;
  std::condition_variable tickDone_;
  uint64_t begun_ = 0;
  uint64_t ended_ = 0;
};

FrameTimer& GetFrameTimer();

// Starts the display layer for the application window and the frame thread (which ticks
// the game window). False when the display cannot switch screen modes; the frame timer
// runs in any case.
bool StartGraphics(WindowHandle applicationWindow);
// Stops the frame thread. False when it did not end within its bounded wait (it is then
// left running and must not be destroyed under).
bool ShutdownGraphics();
bool StartFrameTimer();
bool StopFrameTimer();

// The frame thread's routine.
uint32_t FrameTimerThreadProc(WorkerThread* worker);

}  // namespace quox
