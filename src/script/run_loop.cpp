#include "script/run_loop.h"

#include "core/system_data.h"
#include "platform/clock.h"
#include "script/interpreter.h"

namespace quox {

namespace {

// Loads the requested save slot and brings the screen and the CD back to its state.
void ServeLoadRequest(ScriptContext& ctx) {
  SystemData& sd = *ctx.system;
  ScriptHost& host = ctx.host;
  host.SetDrawingStop(ctx, true);
  host.LoadSaveSlot(ctx, sd.LoadRequestSlot.load());
  sd.LoadRequestFlag = 0;
  if (!ctx.pendingAfterLoadTransition && !sd.SaveDataLoadToDrawStop)
    host.RunAfterLoadTransition(ctx);
  if (ctx.cdTrack != 0)
    host.PlayCd(ctx, ctx.cdTrack, ctx.cdLoopMode);
  else
    host.StopCd(ctx);
}

}  // namespace

bool RunScripts(ScriptContext& ctx) {
  SystemData& sd = *ctx.system;
  for (;;) {
    if (sd.LoadRequestFlag != 0) ServeLoadRequest(ctx);
    bool reload = false;
    while (ctx.top) {
      ScriptRecord* rec = ctx.top;
      ExecuteScriptStep(ctx);
      if (sd.LoadRequestFlag != 0) {
        PopAllScriptRecords(ctx);
        reload = true;
        break;
      }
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
    if (reload) continue;
    if (sd.LoadRequestFlag != 0) continue;
    return true;
  }
}

}  // namespace quox
