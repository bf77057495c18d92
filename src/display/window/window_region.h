// The window shape of the auto-region mode: the region of a composed frame is every pixel
// whose colour differs from the key, the colour of the frame's first stored pixel (its
// bottom-left one). It is kept as horizontal runs, and rows with the same runs as the row
// above are merged into taller rectangles, so a plain shape stays a few rectangles.
#pragma once
#include <vector>

#include "display/image/graphic.h"
#include "platform/geometry.h"

namespace quox {

// Fills rects (top-based game coordinates) and returns true; false, with rects empty, for
// an empty frame or one of nothing but the key colour (the window then keeps its shape).
bool BuildRegionFromFrame(const Graphic& frame, std::vector<Rect>& rects);

}  // namespace quox
