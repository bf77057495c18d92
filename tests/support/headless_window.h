// The game's main window on SDL's dummy video driver for command tests: OpenHeadlessWindow
// starts the UI, creates the window and makes it the display host's window;
// CloseHeadlessWindow takes the host away, shuts the UI down and frees the window.
// Call the first through ASSERT_NO_FATAL_FAILURE.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "display/window/display_host.h"
#include "display/window/game_window.h"
#include "platform/window/ui.h"

namespace quox::test {

inline void OpenHeadlessWindow(std::unique_ptr<classMainWindow>& window,
                               std::unique_ptr<ScopedDisplayHost>& host) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  ASSERT_TRUE(InitUi());
  window = std::make_unique<classMainWindow>();
  ASSERT_TRUE(window->Create());
  host = std::make_unique<ScopedDisplayHost>(DisplayHost{window.get(), nullptr, nullptr});
}

inline void CloseHeadlessWindow(std::unique_ptr<classMainWindow>& window,
                                std::unique_ptr<ScopedDisplayHost>& host) {
  host.reset();
  ShutdownUi();
  window.reset();
}

}  // namespace quox::test
