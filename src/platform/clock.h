// The millisecond clock and Sleep. The clock is a wrapping u32 that starts far from 0,
// because 0 means "not started" to the timers. Tests may replace the time source.
#pragma once
#include <cstdint>

namespace quox {

class TimeSource {
 public:
  virtual ~TimeSource() = default;
  virtual uint32_t Now() = 0;
  virtual void Sleep(uint32_t ms) = 0;
};

// Milliseconds; wraps at 2^32.
uint32_t TimeGetTime();
void Sleep(uint32_t ms);

// Installs a time source (nullptr restores the real one); returns the previous one.
TimeSource* SetTimeSource(TimeSource* source);

// A clock for tests: Now() returns the stored time and Sleep advances it.
class FakeTimeSource : public TimeSource {
 public:
  explicit FakeTimeSource(uint32_t start = 0x7FFF0000u) : now_(start) {}
  uint32_t Now() override { return now_; }
  void Sleep(uint32_t ms) override { now_ += ms; }
  void Advance(uint32_t ms) { now_ += ms; }
  void Set(uint32_t t) { now_ = t; }

 private:
  uint32_t now_;
};

// Installs a fake time source for the lifetime of the object.
class ScopedTimeSource {
 public:
  explicit ScopedTimeSource(TimeSource* source) : prev_(SetTimeSource(source)) {}
  ~ScopedTimeSource() { SetTimeSource(prev_); }
  ScopedTimeSource(const ScopedTimeSource&) = delete;
  ScopedTimeSource& operator=(const ScopedTimeSource&) = delete;

 private:
  TimeSource* prev_;
};

}  // namespace quox
