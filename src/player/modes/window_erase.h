// Window erase: the layers of the text-window group disappear until the player clicks,
// presses a WindowErase key or the right button, then come back as they were.
#pragma once
#include "script/script_context.h"

namespace quox {

// Engine thread; returns when the text window is back. Saving is disabled meanwhile.
void WindowEraseMode(ScriptContext& ctx);

}  // namespace quox
