/*
 * Events are a flag guarded by a mutex, with a condition variable to wake waiters; the engine-lock
 * notes are per-thread counters, so they need no lock.
 */
#include "platform/sync.h"

#include <chrono>

namespace quox {

void Event::Set() {
  {
    std::lock_guard<std::mutex> g(m_);
    set_ = true;
  }
  if (manual_)
    cv_.notify_all();
  else
    cv_.notify_one();
}

void Event::Reset() {
  std::lock_guard<std::mutex> g(m_);
  set_ = false;
}

bool Event::IsSet() {
  std::lock_guard<std::mutex> g(m_);
  return set_;
}

uint32_t Event::Wait(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lk(m_);
  // Testing the flag covers spurious wake-ups and a Set that came before the Wait.
  auto ready = [this] { return set_; };
  if (timeoutMs == INFINITE) {
    cv_.wait(lk, ready);
  } else if (!cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), ready)) {
    return WAIT_TIMEOUT;
  }
  // Cleared with the mutex still held, so one Set lets one waiter through.
  if (!manual_) set_ = false;
  return WAIT_OBJECT_0;
}

}  // namespace quox

namespace quox {

namespace {
thread_local uint32_t t_engineLockDepth[2] = {0, 0};
}

void NoteEngineLockEntered(EngineLock lock) { ++t_engineLockDepth[static_cast<int>(lock)]; }
void NoteEngineLockLeft(EngineLock lock) {
  uint32_t& depth = t_engineLockDepth[static_cast<int>(lock)];
  // An unmatched leave must not wrap the unsigned count.
  if (depth > 0) --depth;
}
bool HoldsEngineLock(EngineLock lock) { return t_engineLockDepth[static_cast<int>(lock)] > 0; }

}  // namespace quox
