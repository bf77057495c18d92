#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace quox {

namespace {

// Starts far from 0, which the timers read as "not started"; it wraps after about 24 days.
constexpr uint32_t kClockStart = 0x80000000u;

class RealTimeSource : public TimeSource {
 public:
  RealTimeSource() : origin_(std::chrono::steady_clock::now()) {}
  uint32_t Now() override {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - origin_)
                  .count();
    return kClockStart + static_cast<uint32_t>(ms);
  }
  // Sleep(0) gives the rest of the time slice to another thread, as yielding loops expect.
  void Sleep(uint32_t ms) override {
    if (ms == 0) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
  }

 private:
  std::chrono::steady_clock::time_point origin_;
};

RealTimeSource& Real() {
  static RealTimeSource real;
  return real;
}

std::atomic<TimeSource*> g_source{nullptr};

TimeSource& Current() {
  TimeSource* s = g_source.load(std::memory_order_acquire);
  return s ? *s : Real();
}

}  // namespace

uint32_t TimeGetTime() { return Current().Now(); }
void Sleep(uint32_t ms) { Current().Sleep(ms); }

TimeSource* SetTimeSource(TimeSource* source) {
  return g_source.exchange(source, std::memory_order_acq_rel);
}

}  // namespace quox
