// The one sleep for waits that block the engine thread: it ends early when the program is
// asked to exit, quit, load a save or restart, so no wait outlives such a request.
#pragma once
#include <cstdint>

namespace quox {

struct SystemData;

// True once ExitFlag, QuitFlag, LoadRequestFlag or RestartFlag is set.
bool WaitAbortRequested(const SystemData& sd);

// Sleeps until `ms` milliseconds after `from` (a TimeGetTime value) in slices of at most
// `slice` ms, checking the request flags before each. False when a request ended it early.
bool SleepUnlessAborted(const SystemData& sd, uint32_t from, int64_t ms, uint32_t slice = 16);

// The same from now.
bool SleepForUnlessAborted(const SystemData& sd, int64_t ms, uint32_t slice = 16);

}  // namespace quox
