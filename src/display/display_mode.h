// The game window's switch between full screen and the window, over the platform's
// display modes.
#pragma once

namespace quox {

class classWindow;

// Exclusive full screen of the given size for the window, else the desktop scaled; false
// when neither could be entered.
bool SetFullscreenDisplayMode(classWindow& window, int width, int height);
bool RestoreDisplayMode(classWindow& window);
// Presentation never waits for the display here; kept for the redraw's vertical-sync
// option.
void WaitForVerticalBlank();

}  // namespace quox
