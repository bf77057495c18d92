#include "platform/thread.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace quox {

// Shared between the object and its thread, so a detached thread never touches freed
// completion state.
struct WorkerThreadState {
  Event done{true, false};
};

namespace {
std::atomic<uint32_t> g_nextThreadId{1};
thread_local uint32_t t_threadId = 0;
}  // namespace

uint32_t CurrentThreadId() {
  if (t_threadId == 0) t_threadId = g_nextThreadId.fetch_add(1);
  return t_threadId;
}

WorkerThread::~WorkerThread() {
  const bool running = state_ && !state_->done.IsSet();
  if (running && !(thread_.joinable() && thread_.get_id() == std::this_thread::get_id())) {
    stop.store(1, std::memory_order_release);
    if (state_->done.Wait(1000) != WAIT_OBJECT_0) {
      // The routine still uses this object (and, at exit, the statics being destroyed
      // around it): freeing it under the thread is unsafe, so the process ends here.
      static const char kLine[] = "quox: a worker thread did not stop; ending at once\n";
      std::fflush(stdout);
      ssize_t ignored = write(STDERR_FILENO, kLine, sizeof kLine - 1);
      (void)ignored;
      std::_Exit(EXIT_FAILURE);
    }
  }
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
}

bool WorkerThread::Start() {
  if (!routine) return false;
  if (thread_.joinable()) {
    // A previous run: join it when it has ended, else refuse to start a second one.
    if (state_ && state_->done.IsSet()) {
      thread_.join();
    } else {
      return false;
    }
  }
  stop.store(0, std::memory_order_release);
  auto state = std::make_shared<WorkerThreadState>();
  state_ = state;
  try {
    thread_ = std::thread([this, state] {
      threadId.store(CurrentThreadId(), std::memory_order_release);
      result = routine(this);
      state->done.Set();
    });
  } catch (...) {
    state_.reset();
    return false;
  }
  return true;
}

bool WorkerThread::StartRoutine(WorkerRoutine r) {
  routine = r;
  return Start();
}

bool WorkerThread::Stop(uint32_t timeoutMs) {
  stop.store(1, std::memory_order_release);
  if (!thread_.joinable()) return true;
  if (thread_.get_id() == std::this_thread::get_id()) return false;
  if (state_->done.Wait(timeoutMs) == WAIT_OBJECT_0) {
    thread_.join();
    return true;
  }
  // Still running after the bounded wait: leave it be rather than end it under itself.
  thread_.detach();
  return false;
}

bool WorkerThread::IsRunning() const {
  return thread_.joinable() && state_ && !state_->done.IsSet();
}

}  // namespace quox
