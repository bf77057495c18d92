// The lock that guards all sound state: the sound manager's entries and groups, the master
// volume and every output buffer's ring bookkeeping. The sound thread holds it for each
// tick; the engine and UI threads for their sound operations. It is re-entrant on one
// thread, exists before anything takes it and is never destroyed.
#pragma once
#include "platform/engine_lock_guard.h"
#include "platform/sync.h"

namespace quox {

CriticalSection& SoundLock();

// Holds the SoundLock for its scope, marked as a region that must never wait for the UI
// thread. Debug builds assert that the thread does not hold the RenderLock as well.
class SoundLockGuard : public EngineLockGuard {
 public:
  SoundLockGuard() : EngineLockGuard(SoundLock(), EngineLock::kSound) {}
};

// Whether the calling thread holds the SoundLock (files are never read while it does).
inline bool HoldsSoundLock() { return HoldsEngineLock(EngineLock::kSound); }

}  // namespace quox
