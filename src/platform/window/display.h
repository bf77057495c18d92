// Display-mode enumeration of the primary display. The window layer installs the real
// enumerator; until then (and headless) there are no modes.
#pragma once
#include <functional>

namespace quox {

struct DisplayMode {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 0;
};

// Fills the mode with the given index; false when there is no such mode.
using DisplayModeEnumerator = std::function<bool(int index, DisplayMode& mode)>;

void SetDisplayModeEnumerator(DisplayModeEnumerator e);
bool EnumDisplayMode(int index, DisplayMode& mode);

}  // namespace quox
