/*
 * Runs the worker that ticks the registered managers, and ties its life to that of the audio
 * output. The slots are shared between the worker and the threads that register or unregister
 * managers, so they are read and changed under the SoundLock.
 */
#include "sound/engine/sound_thread.h"

#include "platform/clock.h"
#include "sound/engine/sound_lock.h"
#include "sound/engine/sound_manager.h"
#include "sound/engine/sound_output.h"

namespace quox {

SoundUpdateThread::SoundUpdateThread()
    : WorkerThread(SoundUpdateThreadProc), event(std::make_unique<Event>(false, false)) {}

SoundUpdateThread::~SoundUpdateThread() { Stop(1000); }

SoundUpdateThread& GetSoundUpdateThread() {
  static SoundUpdateThread thread;
  return thread;
}

bool SoundSystemInit(WindowHandle window) {
  SoundLock();
  const bool output = InitDirectSound(window);
  StartSoundUpdateThread();
  return output;
}

bool SoundSystemShutdown() {
  // The worker is asked to end first, so that ticks do not meet an output being closed.
  const bool ended = StopSoundUpdateThread();
  ReleaseDirectSound();
  return ended;
}

bool StartSoundUpdateThread() { return GetSoundUpdateThread().StartRoutine(SoundUpdateThreadProc); }

bool StopSoundUpdateThread() { return GetSoundUpdateThread().Stop(1000); }

void RegisterSoundManager(SoundManager* manager, uint32_t enabled) {
  if (!manager) return;
  SoundLockGuard lock;
  SoundUpdateThread& t = GetSoundUpdateThread();
  // A manager already present keeps its slot and its earlier enabled value.
  for (const SoundManagerSlot& s : t.slots)
    if (s.manager == manager) return;
  for (SoundManagerSlot& s : t.slots) {
    if (!s.manager) {
      s = SoundManagerSlot{manager, enabled};
      return;
    }
  }
}

void UnregisterSoundManager(SoundManager* manager) {
  // Waits for a running tick to finish, so the manager can be destroyed after this returns.
  SoundLockGuard lock;
  for (SoundManagerSlot& s : GetSoundUpdateThread().slots)
    if (s.manager == manager) s = SoundManagerSlot{};
}

void SoundUpdatePass(SoundUpdateThread& thread, uint32_t& t0) {
  // Sleeps before taking the lock, leaving it free for commands.
  Sleep(thread.interval);
  const uint32_t t = TimeGetTime();
  const uint32_t elapsed = t - t0;
  {
    // The slots are read under the lock, so a manager leaving its slot is never ticked
    // half-destroyed.
    SoundLockGuard lock;
    for (const SoundManagerSlot& s : thread.slots)
      if (s.manager && s.enabled == 1) s.manager->Tick(elapsed);
  }
  // Stores the time read before the ticks, so time spent on the lock and in the ticks counts in
  // the next pass.
  t0 = t;
}

uint32_t SoundUpdateThreadProc(WorkerThread* worker) {
  auto* thread = static_cast<SoundUpdateThread*>(worker);
  uint32_t t0 = TimeGetTime();
  while (!worker->StopRequested()) SoundUpdatePass(*thread, t0);
  return 0;
}

}  // namespace quox
