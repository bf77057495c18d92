// WorkerThread: the object behind every worker thread. Its routine receives the object
// and polls the stop byte. Stop waits a bounded time; a thread that does not end in time
// is left running (detached) rather than destroyed under it. The object must outlive its
// thread: the destructor asks the thread to stop and, when it has not ended a second
// later, ends the process (with a line on stderr) rather than free the object under it.
// That covers a static holder destroyed by exit() while its thread still runs.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "platform/sync.h"

namespace quox {

struct WorkerThread;
using WorkerRoutine = uint32_t (*)(WorkerThread* worker);

struct WorkerThreadState;

struct WorkerThread {
  WorkerThread() = default;
  explicit WorkerThread(WorkerRoutine r) : routine(r) {}
  virtual ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // stop := 0, then runs the routine on a new thread; true when the thread was made.
  bool Start();
  bool StartRoutine(WorkerRoutine r);
  // stop := 1; waits at most timeoutMs for the thread to end. Returns true when it ended
  // (or never ran). A thread still running afterwards is detached and keeps running.
  bool Stop(uint32_t timeoutMs);
  bool IsRunning() const;
  bool StopRequested() const { return stop.load(std::memory_order_acquire) != 0; }

  CriticalSection lock;  // for the routine's own use
  std::atomic<uint8_t> stop{0};
  WorkerRoutine routine = nullptr;
  std::atomic<uint32_t> threadId{0};
  uint32_t result = 0;  // the routine's result once it has ended

 private:
  std::thread thread_;
  std::shared_ptr<WorkerThreadState> state_;
};

// A small id for the calling thread (never 0).
uint32_t CurrentThreadId();

}  // namespace quox
