#include "sound/engine/sound_lock.h"

#include <new>

namespace quox {

CriticalSection& SoundLock() {
  // Built on first use and never destroyed, so that objects freed at process end (sound
  // entries of static managers) can still take it.
  alignas(CriticalSection) static unsigned char storage[sizeof(CriticalSection)];
  static CriticalSection* lock = new (storage) CriticalSection;
  return *lock;
}

}  // namespace quox
