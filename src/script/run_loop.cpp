#include "script/run_loop.h"

#include "core/system_data.h"
#include "platform/clock.h"
#include "script/interpreter.h"

namespace quox {

namespace {

// Loads the requested save slot and brings the screen and the CD back to its state. The
// load checks the file before it replaces the call stack; a refused file leaves the game
// as it was, drawing again: false.
bool ServeLoadRequest(ScriptContext& ctx) {
  SystemData& sd = *ctx.system;
  ScriptHost& host = ctx.host;
  host.SetDrawingStop(ctx, true);
  const bool loaded = host.LoadSaveSlot(ctx, sd.LoadRequestSlot.load());
  sd.LoadRequestFlag = 0;
  if (!loaded) {
    host.SetDrawingStop(ctx, false);
    return false;
  }
  if (!ctx.pendingAfterLoadTransition && !sd.SaveDataLoadToDrawStop)
    host.RunAfterLoadTransition(ctx);
  if (ctx.cdTrack != 0)
    host.PlayCd(ctx, ctx.cdTrack, ctx.cdLoopMode);
  else
    host.StopCd(ctx);
  return true;
}

}  // namespace

bool RunScripts(ScriptContext& ctx) {
  SystemData& sd = *ctx.system;
  for (;;) {
    if (sd.LoadRequestFlag != 0) ServeLoadRequest(ctx);
    while (ctx.top) {
      ScriptRecord* rec = ctx.top;
      ExecuteScriptStep(ctx);
      // A load replaces the whole stack; a refused one lets the game step on.
      if (sd.LoadRequestFlag != 0 && ServeLoadRequest(ctx)) continue;
      if (sd.RestartFlag == 1) {
        PopAllScriptRecords(ctx);
        ctx.host.FadeOutAllSounds(ctx, 500);
        Sleep(700);
        ctx.host.ClearAllSounds(ctx);
        break;
      }
      // The record may lie under one that the step pushed.
      if (IsOnStack(ctx, rec) && rec->pc >= rec->CodeCount()) PopScriptRecord(ctx, rec);
      if (sd.ExitFlag == 1) return false;
    }
    if (sd.LoadRequestFlag != 0) continue;
    return true;
  }
}

}  // namespace quox
