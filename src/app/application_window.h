// The hidden application window: a message-only window through which the engine thread
// gets window work and file writes done on the UI thread.
#pragma once
#include "platform/window/window.h"

namespace quox {

// Posted by the engine thread once the first frame is on its way: the UI thread takes it
// after presenting that frame and starts loading the media module beside the game.
constexpr uint32_t WM_APP_LOADMEDIAMODULE = 0x8040;

class ApplicationWindowProcedure : public WindowProcedure {
 public:
  LRESULT HandleMessage(WindowHandle window, uint32_t message, WPARAM wParam,
                        LPARAM lParam) override;
};

// Creates the application window (UI thread); null on failure.
WindowHandle CreateApplicationWindow();

}  // namespace quox
