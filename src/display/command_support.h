// What the graphic, sprite and transition commands share: the layer of a number, the
// redraw and frame-wait rules that follow a change, the end test of their polling waits
// and the presses a wait consumes at its end.
#pragma once
#include <cstdint>

#include "display/scene/layer.h"
#include "display/scene/layer_manager.h"
#include "script/script_context.h"

namespace quox {

class classWindow;

// The context's settings object.
SystemData& CommandSettings(ScriptContext& ctx);
// The layer of that number in the context's list, or null (also without a list).
Layer* CommandLayer(ScriptContext& ctx, int32_t number);
// The game window of the display host, or null.
classWindow* CommandWindow();

// After a change: redraws at once, unless skipping with SkipDrawSmooth set.
void RedrawAfterChange(ScriptContext& ctx);
// Waits for the next drawn frame.
void WaitForFrame();
// Waits for the next drawn frame unless the transition mode is 0 (quarter).
void WaitForFrameUnlessQuarterMode(ScriptContext& ctx);

// A polling wait ends on a load or restart request, shutdown or the exit flag, and, when
// the executing record's skip mode is 2, on skipping.
bool PollingWaitEnds(ScriptContext& ctx);
// At the end of a wait: the pending decide, left and right presses are consumed, unless
// the executing record's skip mode is 2.
void ConsumePressesAfterWait(ScriptContext& ctx);

// The first script sprite of the layer with that id, or null. The caller holds the
// RenderLock.
Sprite* FindScriptSprite(Layer& layer, int32_t id);

// A divisor of time in ms: 0 counts as 1 ms, so the change is done at the next tick.
inline double TimeDivisor(int32_t ms) { return ms == 0 ? 1.0 : double(ms); }

}  // namespace quox
