/*
 * Scans a frame from its top row down and collects each row's runs of non-key pixels from left to
 * right. A row's runs are appended first and then compared with those above, so a match can be
 * dropped again once the earlier rectangles are stretched.
 */
#include "display/window/window_region.h"

namespace quox {

bool BuildRegionFromFrame(const Graphic& frame, std::vector<Rect>& rects) {
  rects.clear();
  if (!frame.ColourValid() || frame.width <= 0 || frame.height <= 0) return false;
  const int32_t w = frame.width, h = frame.height;
  const uint32_t* pixels = frame.ColourPixels();
  const uint32_t key = pixels[0] & 0x00FFFFFF;
  // The runs of the row above start at rects[previousStart]; a row with equal runs only
  // makes those one row taller.
  size_t previousStart = 0, previousCount = 0;
  for (int32_t y = 0; y < h; ++y) {
    // Rows are stored bottom-up: with h = 4, y = 0 reads stored row 3.
    const uint32_t* row = pixels + size_t(h - 1 - y) * size_t(w);
    const size_t start = rects.size();
    int32_t x = 0;
    while (x < w) {
      while (x < w && (row[x] & 0x00FFFFFF) == key) ++x;
      if (x >= w) break;
      const int32_t left = x;
      while (x < w && (row[x] & 0x00FFFFFF) != key) ++x;
      rects.push_back(Rect{left, y, x, y + 1});
    }
    const size_t count = rects.size() - start;
    bool same = count == previousCount && count > 0;
    for (size_t i = 0; same && i < count; ++i) {
      const Rect& a = rects[start + i];
      const Rect& b = rects[previousStart + i];
      same = a.left == b.left && a.right == b.right && b.bottom == y;
    }
    if (same) {
      for (size_t i = 0; i < count; ++i) rects[previousStart + i].bottom = y + 1;
      rects.resize(start);
    } else {
      // Not updated after a merge, as the stretched rectangles remain the ones to compare with. An
      // empty row sets the count to 0, which keeps shapes above and below a gap apart.
      previousStart = start;
      previousCount = count;
    }
  }
  return !rects.empty();
}

}  // namespace quox
