// The engine thread's work: the game main with its start loop, and the script host that
// connects the script context with the game window and the UI thread.
#pragma once
#include <cstdint>

#include "display/window/game_window.h"
#include "platform/thread.h"
#include "player/player_host.h"
#include "script/script_context.h"

namespace quox {

// The engine thread's routine: GameMain, then WM_DESTROY posted to the application window.
uint32_t EngineThreadProc(WorkerThread* worker);
// Creates the game window, runs the start loop, and returns 0.
uint32_t GameMain();

// The player host's sounds by number, over the context's sound manager (nothing without
// one): temporary copies, play, stop, the skip sounds' fade and whether one plays.
void FillPlayerSoundMembers(PlayerHost& host);
// The player host's select-point save (slot 0) and the menu snapshot ("savedata.---"); one
// that fails deletes the older file and logs a line.
void FillPlayerSaveMembers(PlayerHost& host);

// Points the context's host at the game window: its input counters, its layer list and
// drawing stop, and the requests to the UI thread.
void InstallGameScriptHost(ScriptContext& ctx, classMainWindow& window);

// One start: a new layer list for the window (text-window layer 10 and layer 11), the
// context pointed at it, the particle effects ended. Takes the RenderLock.
void PrepareStart(ScriptContext& ctx, classMainWindow& window);
// The start loop: prepares, loads the restart script or "start.qxs" and runs it, again
// while the run ended with a return to the title.
void RunStartLoop(ScriptContext& ctx, classMainWindow& window);

}  // namespace quox
