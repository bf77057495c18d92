// The lock that guards the scene: the layer list, layers, sprites, the game window's
// surfaces, the text renderer and every redraw. The frame thread takes it on each tick;
// the engine thread for graphic commands, text, choices, history and saves; the UI thread
// while it paints. It is re-entrant on one thread.
#pragma once
#include "platform/engine_lock_guard.h"
#include "platform/sync.h"

namespace quox {

// The one process-wide instance; the frame timer owns it by name, everyone takes it here.
CriticalSection& RenderLock();

// Holds the lock for its scope and marks the scope as one that must never wait for the UI
// thread, so that debug builds catch a synchronous request made while drawing is locked,
// and a thread that takes it while holding the SoundLock.
class RenderLockGuard : public EngineLockGuard {
 public:
  explicit RenderLockGuard(CriticalSection& lock) : EngineLockGuard(lock, EngineLock::kRender) {}
};

}  // namespace quox
