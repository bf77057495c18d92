// The widget layer: pop-up menus, dialogs and the one-line edit control, drawn by our own
// code into pictures with our font backend and shown in an overlay over the game picture
// (or, for a dialog without an owner, in a window of its own). Their models (menu
// navigation, dialog layout and focus, the edit field) work without a display, so they are
// tested on offscreen pictures.
#pragma once
#include <cstdint>

#include "platform/dialogs.h"

namespace quox {

// The widget layer's own runners behind DialogBoxParam and GetSaveFileName (UI thread).
intptr_t RunWidgetDialog(WindowHandle owner, const DialogTemplate& dialog, DialogProc procedure,
                         LPARAM initParam);
bool RunWidgetSaveFileDialog(SaveFileRequest& request);

}  // namespace quox
