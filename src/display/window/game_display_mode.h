// The game window's switch between full screen and the window, over the platform's
// display modes.
#pragma once

namespace quox {

class classWindow;

// Exclusive full screen of the given size for the window, else the desktop scaled; false
// when neither could be entered.
bool SetFullscreenDisplayMode(classWindow& window, int width, int height);
bool RestoreDisplayMode(classWindow& window);
// Drawing threads never wait for the display: with the vertical-sync option the UI thread
// presents with the renderer's vsync instead (classWindow::Present passes the option on),
// so this stays empty.
void WaitForVerticalBlank();

}  // namespace quox
