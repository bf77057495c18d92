/*
 * Sleeps in short slices, polling the request flags between them, until the time is up.
 */
#include "core/abortable_sleep.h"

#include <algorithm>

#include "core/system_data.h"
#include "platform/clock.h"

namespace quox {

bool WaitAbortRequested(const SystemData& sd) {
  return sd.ExitFlag.load() || sd.QuitFlag.load() || sd.LoadRequestFlag.load() ||
         sd.RestartFlag.load();
}

bool SleepUnlessAborted(const SystemData& sd, uint32_t from, int64_t ms, uint32_t slice) {
  // A slice of 0 would spin without sleeping.
  if (slice == 0) slice = 1;
  for (;;) {
    if (WaitAbortRequested(sd)) return false;
    // Unsigned subtraction survives the clock's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
    const int64_t elapsed = int64_t(uint32_t(TimeGetTime() - from));
    if (elapsed >= ms) return true;
    Sleep(uint32_t(std::min<int64_t>(slice, ms - elapsed)));
  }
}

bool SleepForUnlessAborted(const SystemData& sd, int64_t ms, uint32_t slice) {
  return SleepUnlessAborted(sd, TimeGetTime(), ms, slice);
}

}  // namespace quox
