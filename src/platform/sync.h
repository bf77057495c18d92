// Critical sections (re-entrant, like the platform's) and events with time-outs.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/winapi.h"

namespace quox {

// A re-entrant lock. Satisfies Lockable, so std::lock_guard and std::unique_lock work.
class CriticalSection {
 public:
  void Enter() { m_.lock(); }
  void Leave() { m_.unlock(); }
  bool TryEnter() { return m_.try_lock(); }
  void lock() { m_.lock(); }
  void unlock() { m_.unlock(); }
  bool try_lock() { return m_.try_lock(); }

 private:
  std::recursive_mutex m_;
};

// An event: manual reset (stays set until Reset) or auto reset (one waiter takes it).
class Event {
 public:
  explicit Event(bool manualReset = true, bool initiallySet = false)
      : manual_(manualReset), set_(initiallySet) {}
  void Set();
  void Reset();
  bool IsSet();
  // WAIT_OBJECT_0 (0) when the event was set, WAIT_TIMEOUT (258) when the time ran out.
  // timeoutMs may be INFINITE.
  uint32_t Wait(uint32_t timeoutMs);

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool manual_;
  bool set_;
};

// The two engine-wide locks, the RenderLock and the SoundLock, that no thread may hold at
// once. Their guards count per thread how deep the calling thread holds each, so that debug
// builds can assert the rule.
enum class EngineLock : uint8_t { kRender = 0, kSound = 1 };
void NoteEngineLockEntered(EngineLock lock);
void NoteEngineLockLeft(EngineLock lock);
bool HoldsEngineLock(EngineLock lock);

}  // namespace quox
