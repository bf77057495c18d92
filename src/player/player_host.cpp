/*
 * Supplies the host through which the player's waits reach sounds, history and saves, falling back
 * to a do-nothing one when the context has none.
 */
#include "player/player_host.h"

#include "display/window/display_host.h"
#include "script/script_context.h"

namespace quox {

PlayerHost MakeHeadlessPlayerHost() {
  PlayerHost h;
  h.PlayTemporaryCopy = [](ScriptContext&, int32_t) {};
  h.Play = [](ScriptContext&, int32_t) {};
  h.Stop = [](ScriptContext&, int32_t) {};
  h.FadeOutSkipSounds = [](ScriptContext&, uint32_t) {};
  h.IsSkipSoundPlaying = [](ScriptContext&) { return false; };
  h.AddTemporaryHistoryRecord = [](ScriptContext&) {};
  h.RunHistoryMode = [](ScriptContext&) {};
  h.TakeBackTemporaryHistoryRecord = [](ScriptContext&) {};
  h.SaveSelectPoint = [](ScriptContext&) {};
  h.SaveSnapshot = [](ScriptContext&) {};
  // Unlike the other defaults this one does real work: it blocks on the event for up to timeoutMs.
  h.WaitEvent = [](Event& event, uint32_t timeoutMs) { return event.Wait(timeoutMs); };
  return h;
}

PlayerHost& PlayerHostOf(ScriptContext& ctx) {
  if (ctx.player) return *ctx.player;
  // Built on first use and shared, so a change made through the returned reference reaches every
  // context without its own host.
  static PlayerHost headless = MakeHeadlessPlayerHost();
  return headless;
}

classWindow* GameWindow() { return GetDisplayHost().window; }

}  // namespace quox
