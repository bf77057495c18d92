// Skip, read-skip and auto mode: the application of the mode flags to the screen (the
// mode icons and the two layer-image swaps) and the mode commands. The skip test itself
// is ScriptHost::IsSkipping.
#pragma once
#include "script/script_context.h"

namespace quox {

// Shows or hides the auto, read-skip and skip icons to match, then applies both swaps.
// src/app installs it as ScriptHost::ApplySkipAutoModes.
void ApplySkipAutoModes(ScriptContext& ctx, bool autoMode, bool readSkip, bool skip);
// Load the swap image into the set's graphic while on, the remembered image back when
// off. Under SystemData::SwapGraphicLock.
void ApplyAutoModeGraphicSwap(bool on, ScriptContext& ctx);
void ApplySkipModeGraphicSwap(bool on, ScriptContext& ctx);

// ApplySkipAutoModes through the context's host with the current flags.
void ApplyCurrentModes(ScriptContext& ctx);
// Acknowledges the decide, window-erase, left and right presses.
void AcknowledgeFourPresses(ScriptContext& ctx);

}  // namespace quox
