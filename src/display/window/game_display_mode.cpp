/*
 * Switches a game window between display modes through the platform calls, reporting false for a
 * window without a handle.
 */
#include "display/window/game_display_mode.h"

#include "display/window/game_window.h"
#include "platform/window/window.h"

namespace quox {

bool SetFullscreenDisplayMode(classWindow& window, int width, int height) {
  WindowHandle h = window.Handle();
  if (!h) return false;
  if (SetFullscreenDisplayMode(h, width, height) == FullScreenKind::Failed) {
    RestoreDisplayMode(h);
    return false;
  }
  // Full screen has no frame; classWindow::SetFullScreen restores the windowed style later.
  window.style = WS_POPUP;
  return true;
}

bool RestoreDisplayMode(classWindow& window) {
  WindowHandle h = window.Handle();
  if (!h) return false;
  return RestoreDisplayMode(h);
}

void WaitForVerticalBlank() {}

}  // namespace quox
