// The sound system's life and the sound thread. Start-up opens the output and starts one
// worker that wakes every 100 ms and ticks every registered sound manager: ducking, fades,
// stream refills, volumes and the freeing of finished one-shot sounds. The tick is the only
// place where time passes for sounds; commands only set targets and steps.
#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/window/window.h"

namespace quox {

struct SoundManager;

constexpr int kSoundManagerSlots = 10;

struct SoundManagerSlot {
  SoundManager* manager = nullptr;
  uint32_t enabled = 0;
};

struct SoundUpdateThread : WorkerThread {
  SoundUpdateThread();
  ~SoundUpdateThread() override;

  std::unique_ptr<Event> event;  // made with the object; nothing waits on it
  uint32_t interval = 100;
  std::array<SoundManagerSlot, kSoundManagerSlots> slots{};
};

// The one process-wide object, made on first use (a manager registering) and destroyed at
// process end.
SoundUpdateThread& GetSoundUpdateThread();

// Opens the output with the window, then starts the sound thread whether or not that
// worked. The result is whether the output opened.
bool SoundSystemInit(WindowHandle window);
// Stops the thread (at most 1000 ms), then closes the output. False when the thread did not
// end in time (it is left running).
bool SoundSystemShutdown();
bool StartSoundUpdateThread();
bool StopSoundUpdateThread();

void RegisterSoundManager(SoundManager* manager, uint32_t enabled);
void UnregisterSoundManager(SoundManager* manager);

uint32_t SoundUpdateThreadProc(WorkerThread* worker);
// One pass of the thread: sleeps the interval, then ticks every enabled manager with the
// milliseconds since t0 (unsigned, so the clock's wrap is harmless) and sets t0 to now.
void SoundUpdatePass(SoundUpdateThread& thread, uint32_t& t0);

}  // namespace quox
