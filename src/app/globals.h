// The process's global objects, constructed in a fixed order before the program starts and
// destroyed in the reverse order after it ends.
#pragma once

#include "app/instance_lock.h"
#include "display/text/glyph_renderer.h"
#include "platform/thread.h"
#include "script/script_context.h"
#include "sound/engine/sound_manager.h"

namespace quox {

// Constructs every global object in its order (already-read store, font slots, frame timer with the
// RenderLock, particle state, game window, system picture, script context, settings,
// System.cn lock, engine thread). The game's sound manager is made right after the script
// context, which points at it; making it registers it with the sound thread. Called first by
// the program.
void ConstructGlobalObjects();

ScriptContext& GameScriptContext();
SoundManager& GameSoundManager();
WorkerThread& EngineThread();
InstanceLock& GlobalInstanceLock();
// The text renderer over the font slots, installed while the engine thread runs.
GlyphRenderer& GameGlyphRenderer();

}  // namespace quox
