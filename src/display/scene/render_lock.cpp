/*
 * Holds the scene's one shared lock, built by the first call.
 */
#include "display/scene/render_lock.h"

namespace quox {

CriticalSection& RenderLock() {
  static CriticalSection lock;
  return lock;
}

}  // namespace quox
