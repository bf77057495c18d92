// The lock that guards the scene: the layer list, layers, sprites, the game window's
// surfaces, the text renderer and every redraw. The frame thread takes it on each tick;
// the engine thread for graphic commands, text, choices, history and saves; the UI thread
// while it paints. It is re-entrant on one thread.
#pragma once
#include <cassert>

#include "platform/sync.h"
#include "platform/ui.h"

namespace quox {

// The one process-wide instance; the frame timer owns it by name, everyone takes it here.
CriticalSection& RenderLock();

// Holds the lock for its scope and marks the scope as one that must never wait for the UI
// thread, so that debug builds catch a synchronous request made while drawing is locked,
// and a thread that takes it while holding the SoundLock.
class RenderLockGuard {
 public:
  explicit RenderLockGuard(CriticalSection& lock) : lock_(lock) {
    assert(!HoldsEngineLock(EngineLock::kSound));
    lock_.Enter();
    NoteEngineLockEntered(EngineLock::kRender);
    EnterNoUiWaitRegion();
  }
  ~RenderLockGuard() {
    LeaveNoUiWaitRegion();
    NoteEngineLockLeft(EngineLock::kRender);
    lock_.Leave();
  }
  RenderLockGuard(const RenderLockGuard&) = delete;
  RenderLockGuard& operator=(const RenderLockGuard&) = delete;

 private:
  CriticalSection& lock_;
};

}  // namespace quox
