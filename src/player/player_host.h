// What the player's waits need from the subsystems that fill them later: sounds by number
// (sound manager), the history's temporary record and its viewer, the select-point save
// and the "savedata.---" snapshot, and the blocking wait of a waiter. Every member has a
// headless default (nothing plays, nothing is saved, the history view returns at once);
// src/app or a test points ScriptContext::player at a host of its own. The game window and
// the frame wait come from the display host (GetDisplayHost()), not from here.
#pragma once
#include <cstdint>
#include <functional>

#include "platform/sync.h"

namespace quox {

struct ScriptContext;
class classWindow;

struct PlayerHost {
  // Sounds by their number in the context's sound manager; a number without an entry
  // plays nothing. PlayTemporaryCopy plays a copy that frees itself when it ends.
  std::function<void(ScriptContext&, int32_t number)> PlayTemporaryCopy;
  std::function<void(ScriptContext&, int32_t number)> Play;
  std::function<void(ScriptContext&, int32_t number)> Stop;
  // The sounds that fade on skip: fade out over ms; whether one is playing.
  std::function<void(ScriptContext&, uint32_t ms)> FadeOutSkipSounds;
  std::function<bool(ScriptContext&)> IsSkipSoundPlaying;
  // The history: the current page recorded as a temporary record, the viewer, and the
  // take-back of the temporary record (write position, recorded marks and voices).
  std::function<void(ScriptContext&)> AddTemporaryHistoryRecord;
  std::function<void(ScriptContext&)> RunHistoryMode;
  std::function<void(ScriptContext&)> TakeBackTemporaryHistoryRecord;
  // Saves: the select point (slot 0) and the snapshot "savedata.---" taken before a menu
  // or script-area script is pushed.
  std::function<void(ScriptContext&)> SaveSelectPoint;
  std::function<void(ScriptContext&)> SaveSnapshot;
  // The waiter's block on its event: WAIT_OBJECT_0 when set, WAIT_TIMEOUT when the time
  // ran out. Tests on the fake clock advance the clock here instead of sleeping.
  std::function<uint32_t(Event&, uint32_t timeoutMs)> WaitEvent;
};

// The headless defaults.
PlayerHost MakeHeadlessPlayerHost();
// The context's host, or a process-wide headless one when the context has none.
PlayerHost& PlayerHostOf(ScriptContext& ctx);
// The game window of the display host (null when headless).
classWindow* GameWindow();

}  // namespace quox
