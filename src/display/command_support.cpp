/*
 * Resolves what a command needs from its script context, falling back to the shared settings or to
 * null, and paces drawing through the display host. The skip mode of the executing record steers
 * the waits: mode 2 lets skipping end a polling wait and leaves its presses pending. In other
 * modes skipping does not end the wait, and its presses are acknowledged afterwards.
 */
#include "display/command_support.h"

#include <algorithm>

#include "core/system_data.h"
#include "display/window/display_host.h"
#include "script/interpreter.h"

namespace quox {

SystemData& CommandSettings(ScriptContext& ctx) {
  return ctx.system ? *ctx.system : GetSystemData();
}

Layer* CommandLayer(ScriptContext& ctx, int32_t number) {
  return ctx.layerList ? ctx.layerList->FindLayer(number) : nullptr;
}

classWindow* CommandWindow() { return GetDisplayHost().window; }

void RedrawAfterChange(ScriptContext& ctx) {
  if (CommandSettings(ctx).SkipDrawSmooth == 1 && ctx.host.IsSkipping(ctx)) return;
  GetDisplayHost().Redraw();
}

void WaitForFrame() { GetDisplayHost().WaitFrame(); }

void WaitForFrameUnlessQuarterMode(ScriptContext& ctx) {
  if (CommandSettings(ctx).TransitionMode.load() != 0) WaitForFrame();
}

namespace {
uint32_t ExecutingSkipMode(ScriptContext& ctx) {
  const ScriptRecord* rec = ExecutingRecord(ctx);
  // Without an executing record the mode is 0, so a wait then behaves as a non-skippable one.
  return rec ? rec->skipMode : 0;
}
}  // namespace

bool PollingWaitEnds(ScriptContext& ctx) {
  if (StopRequested(ctx)) return true;
  return ExecutingSkipMode(ctx) == 2 && ctx.host.IsSkipping(ctx);
}

void ConsumePressesAfterWait(ScriptContext& ctx) {
  if (ExecutingSkipMode(ctx) == 2) return;
  ctx.host.AcknowledgePress(ctx, PressKind::Decide);
  ctx.host.AcknowledgePress(ctx, PressKind::LeftButton);
  ctx.host.AcknowledgePress(ctx, PressKind::RightButton);
}

Sprite* FindScriptSprite(Layer& layer, int32_t id) {
  // The clamp keeps a bad count inside the slot array; empty slots are passed over.
  const int32_t n = std::clamp(layer.spriteCount, 0, kLayerSpriteSlots);
  for (int32_t i = 0; i < n; ++i) {
    Sprite* s = layer.sprites[size_t(i)].get();
    if (s && s->scriptSprite == 1 && s->scriptId == id) return s;
  }
  return nullptr;
}

}  // namespace quox
