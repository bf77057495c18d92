// The scope guard behind the RenderLock's and the SoundLock's guards: it holds one of the
// two engine locks and marks its scope as one that must never wait for the UI thread.
// Debug builds assert that the thread does not hold the other engine lock as well.
#pragma once
#include <cassert>

#include "platform/sync.h"
#include "platform/window/ui.h"

namespace quox {

class EngineLockGuard {
 public:
  EngineLockGuard(CriticalSection& lock, EngineLock which) : lock_(lock), which_(which) {
    assert(
        !HoldsEngineLock(which == EngineLock::kRender ? EngineLock::kSound : EngineLock::kRender));
    lock_.Enter();
    NoteEngineLockEntered(which_);
    EnterNoUiWaitRegion();
  }
  ~EngineLockGuard() {
    LeaveNoUiWaitRegion();
    NoteEngineLockLeft(which_);
    lock_.Leave();
  }
  EngineLockGuard(const EngineLockGuard&) = delete;
  EngineLockGuard& operator=(const EngineLockGuard&) = delete;

 private:
  CriticalSection& lock_;
  EngineLock which_;
};

}  // namespace quox
