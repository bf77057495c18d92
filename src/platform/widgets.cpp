/*
 * Both runners return at once, with -1 and false, showing nothing.
 */
#include "platform/widgets.h"

namespace quox {

intptr_t RunWidgetDialog(WindowHandle, const DialogTemplate&, DialogProc, LPARAM) { return -1; }

bool RunWidgetSaveFileDialog(SaveFileRequest&) { return false; }

}  // namespace quox
