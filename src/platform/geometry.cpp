/*
 * Rectangle tests and unions, plus the aspect-keeping fit of a picture into a window.
 * FitAspectRect takes scale and offsets from FitPictureToClient and inverts them to map a window
 * point into the picture.
 */
#include "platform/geometry.h"

#include <algorithm>
#include <cmath>

namespace quox {

namespace {

int32_t TruncateToInt(float v) {
  if (std::isnan(v)) return 0;
  // As a float this limit is 2^31, so >= catches every value too large for the cast, which would
  // be undefined.
  if (v >= 2147483647.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace

bool RectEmpty(const Rect& r) { return r.left >= r.right || r.top >= r.bottom; }

Rect UnionRect(const Rect& a, const Rect& b) {
  if (RectEmpty(a)) return b;
  if (RectEmpty(b)) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

LetterboxFit FitPictureToClient(int32_t pictureWidth, int32_t pictureHeight,
                                int32_t clientWidth, int32_t clientHeight) {
  LetterboxFit fit;
  const float pw = static_cast<float>(pictureWidth), ph = static_cast<float>(pictureHeight);
  const float ww = static_cast<float>(clientWidth), wh = static_cast<float>(clientHeight);
  if (!(pw > 0 && ph > 0 && ww > 0 && wh > 0)) {
    fit.scale = 0.0f;
    return fit;
  }
  // A relatively wider client is limited by its height: 640 x 480 in 1920 x 1080 gives scale 2.25
  // and offsetX 240.
  if (ww / wh > pw / ph) {
    fit.scale = wh / ph;
    fit.offsetX = TruncateToInt((ww - pw * fit.scale) / 2);
  } else {
    fit.scale = ww / pw;
    fit.offsetY = TruncateToInt((wh - ph * fit.scale) / 2);
  }
  // Derived from the truncated offset, so both bars stay equal and a spare pixel goes to the
  // picture.
  fit.width = clientWidth - 2 * fit.offsetX;
  fit.height = clientHeight - 2 * fit.offsetY;
  return fit;
}

bool FitAspectRect(Point* point, Point* offsets, int32_t pictureWidth, int32_t pictureHeight,
                   int32_t windowWidth, int32_t windowHeight) {
  const LetterboxFit fit =
      FitPictureToClient(pictureWidth, pictureHeight, windowWidth, windowHeight);
  if (offsets) {
    offsets->x = fit.offsetX;
    offsets->y = fit.offsetY;
  }
  if (point && fit.scale > 0) {
    // Subtracting in 64 bits cannot overflow. Nothing is clamped, so a point over a bar can land
    // outside the picture.
    point->x = TruncateToInt(static_cast<float>(int64_t(point->x) - fit.offsetX) / fit.scale);
    point->y = TruncateToInt(static_cast<float>(int64_t(point->y) - fit.offsetY) / fit.scale);
  }
  return true;
}

}  // namespace quox
