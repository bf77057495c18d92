// The one rectangle and point of the program, and the letterbox fit of a picture into a
// window. Rectangles are top-based with right and bottom exclusive.
#pragma once
#include <cstdint>

namespace quox {

struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

struct Point {
  int32_t x = 0;
  int32_t y = 0;
};

// No area: right not past left, or bottom not past top.
bool RectEmpty(const Rect& r);
// The smallest rectangle holding both; an empty one adds nothing.
Rect UnionRect(const Rect& a, const Rect& b);

// A picture scaled to fit a window with its aspect kept, centred with bars on two sides:
// the scale (0 when either size is zero), the picture's offset inside the window and the
// size it covers.
struct LetterboxFit {
  float scale = 1.0f;
  int32_t offsetX = 0, offsetY = 0;
  int32_t width = 0, height = 0;
};
LetterboxFit FitPictureToClient(int32_t pictureWidth, int32_t pictureHeight,
                                int32_t clientWidth, int32_t clientHeight);

// The fit as the game uses it: the offsets of the picture inside the window (optional),
// and the point (optional) mapped from window to picture coordinates. Always true.
bool FitAspectRect(Point* point, Point* offsets, int32_t pictureWidth, int32_t pictureHeight,
                   int32_t windowWidth, int32_t windowHeight);

}  // namespace quox
