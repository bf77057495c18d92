// The choice engine: reads the block behind a selection command without running it,
// builds the items, looks and timers its keywords describe, adds the player's system
// functions (history, window erase, modes, sub-menu, script areas), shows the choice, waits
// for a decision while the block's timers fire, and goes on at the chosen branch.
#pragma once
#include <cstdint>
#include <optional>

#include "script/script_context.h"

namespace quox {

// Engine thread, inside the handler of a selection command, with ctx.selectionKind set
// (1 "Select", 2 "MouseSelect"). The chosen number plus one, 0 when the choice ended
// without one; none when a load or restart request was pending.
std::optional<ScriptValue> SelectCore(ScriptContext& ctx, int32_t argc, const ScriptArg* args);

// What the timed and left-handed command variants share with the engine (engine thread).
struct SelectCommandState {
  uint8_t tteMeasuring = 0;  // a "...TTE" command runs
  uint32_t tteStart = 0;     // restarted when the choice is on screen
  uint8_t mouseSelectL = 0;  // "MouseSelectL": the left and right keys move the focus
};
SelectCommandState& SelectState();

}  // namespace quox
