// The lock that guards the scene: the layer list, layers, sprites, the game window's
// surfaces, the text renderer and every redraw. The frame thread takes it on each tick;
// the engine thread for graphic commands, text, choices, history and saves; the UI thread
// while it paints. It is re-entrant on one thread.
#pragma once
#include <mutex>

#include "platform/sync.h"

namespace quox {

// The one process-wide instance; the frame timer owns it by name, everyone takes it here.
CriticalSection& RenderLock();

using RenderLockGuard = std::lock_guard<CriticalSection>;

}  // namespace quox
