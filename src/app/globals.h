// The process's global objects, constructed in a fixed order before the program starts and
// destroyed in the reverse order after it ends.
#pragma once

#include "app/instance_lock.h"
#include "display/glyph_renderer.h"
#include "platform/thread.h"
#include "script/script_context.h"

namespace quox {

// Constructs every global object in its order (already-read store, font slots, frame timer with the
// RenderLock, particle state, game window, system picture, script context, settings,
// System.cn lock, engine and sound threads). Called first by the program.
void ConstructGlobalObjects();

ScriptContext& GameScriptContext();
WorkerThread& EngineThread();
// The sound system's worker; an idle thread until the sound subsystem exists.
WorkerThread& SoundThread();
InstanceLock& GlobalInstanceLock();
// The text renderer over the font slots, installed while the engine thread runs.
GlyphRenderer& GameGlyphRenderer();

}  // namespace quox
