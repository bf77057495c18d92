// SDL's message box for one request: built into the box program (box/main.cpp), and into
// the game itself for when that program is missing.
#pragma once
#include "platform/widgets/msgbox.h"

namespace quox {

// Shows the box over owner (an SDL_Window, or null) and returns the button chosen, the
// safe default when it is closed without one, or -1 when SDL could not show a box.
int ShowSdlMessageBox(const MessageBoxRequest& request, void* owner);

}  // namespace quox
