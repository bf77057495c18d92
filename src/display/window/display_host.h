// What the display and player commands need of the game window and the frame thread: the
// window (its drawing-stop byte, frame pictures, input counters, hooks and transition
// dispatcher), a redraw and a frame wait. src/app points it at the game window and the
// frame timer before the engine thread starts; tests point it at a local window and
// counting functions. Without a window, redraws and frame waits do nothing.
#pragma once
#include <functional>

namespace quox {

class classWindow;

struct DisplayHost {
  classWindow* window = nullptr;
  // The game window's RedrawLocked. False when nothing was drawn.
  std::function<bool()> Redraw;
  // FrameTimer::WaitFrame: returns once a frame begun after the call has been drawn.
  std::function<bool()> WaitFrame;
};

// The process's host (headless defaults until src/app or a test sets it).
DisplayHost& GetDisplayHost();
// Puts the headless defaults back.
void ResetDisplayHost();

// Tests: installs a host for the scope and puts the headless defaults back at its end.
class ScopedDisplayHost {
 public:
  explicit ScopedDisplayHost(DisplayHost host) { GetDisplayHost() = std::move(host); }
  ~ScopedDisplayHost() { ResetDisplayHost(); }
  ScopedDisplayHost(const ScopedDisplayHost&) = delete;
  ScopedDisplayHost& operator=(const ScopedDisplayHost&) = delete;
};

}  // namespace quox
