// The hidden application window: a message-only window through which the engine thread
// gets window work and file writes done on the UI thread.
#pragma once
#include "platform/window/window.h"

namespace quox {

class ApplicationWindowProcedure : public WindowProcedure {
 public:
  LRESULT HandleMessage(WindowHandle window, uint32_t message, WPARAM wParam,
                        LPARAM lParam) override;
};

// Creates the application window (UI thread); null on failure.
WindowHandle CreateApplicationWindow();

}  // namespace quox
