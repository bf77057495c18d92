/*
 * Checks rectangle emptiness and union, the fit of a picture into a client area, and the mapping
 * of a client point back into the picture. The fit uses the smaller of the two size ratios and
 * splits the space left over evenly between both sides. Zero-sized clients get their own checks
 * because the ratios would otherwise lead to a division by zero.
 */
#include "platform/geometry.h"

#include <gtest/gtest.h>

namespace quox {
namespace {

TEST(RectTest, EmptinessAndUnion) {
  EXPECT_TRUE(RectEmpty(Rect{}));
  EXPECT_TRUE(RectEmpty(Rect{5, 0, 5, 10}));
  // Here the top lies below the bottom, which counts as empty just like zero width.
  EXPECT_TRUE(RectEmpty(Rect{0, 9, 10, 3}));
  EXPECT_FALSE(RectEmpty(Rect{0, 0, 1, 1}));
  const Rect u = UnionRect(Rect{0, 0, 10, 10}, Rect{5, -2, 20, 4});
  EXPECT_EQ(u.left, 0);
  EXPECT_EQ(u.top, -2);
  EXPECT_EQ(u.right, 20);
  EXPECT_EQ(u.bottom, 10);
  const Rect kept = UnionRect(Rect{30, 30, 30, 40}, Rect{1, 2, 3, 4});  // empty adds nothing
  EXPECT_EQ(kept.left, 1);
  EXPECT_EQ(kept.bottom, 4);
}

TEST(Letterbox, FitsThePictureAndGuardsAnEmptyClient) {
  LetterboxFit f = FitPictureToClient(640, 480, 1280, 720);
  // The ratios are 2 and 1.5; the smaller gives a width of 960 and side bars of (1280 - 960) / 2 =
  // 160.
  EXPECT_FLOAT_EQ(f.scale, 1.5f);
  EXPECT_EQ(f.offsetX, 160);
  EXPECT_EQ(f.offsetY, 0);
  EXPECT_EQ(f.width, 960);
  EXPECT_EQ(f.height, 720);
  f = FitPictureToClient(640, 480, 1024, 600);
  EXPECT_FLOAT_EQ(f.scale, 1.25f);
  EXPECT_EQ(f.offsetX, 112);
  f = FitPictureToClient(640, 480, 640, 960);
  EXPECT_EQ(f.offsetX, 0);
  EXPECT_EQ(f.offsetY, 240);
  f = FitPictureToClient(640, 480, 0, 0);  // minimised
  EXPECT_EQ(f.scale, 0.0f);
  EXPECT_EQ(f.width, 0);
  EXPECT_EQ(f.height, 0);
}

TEST(FitAspectRectTest, Table) {
  struct Case {
    int pw, ph, ww, wh;
    Point offsets;
    Point in, out;
  };
  const Case cases[] = {
      {640, 480, 1280, 720, {160, 0}, {160, 0}, {0, 0}},
      {640, 480, 1280, 720, {160, 0}, {1120, 720}, {640, 480}},
      {640, 480, 800, 800, {0, 100}, {400, 400}, {320, 240}},
      {640, 480, 640, 480, {0, 0}, {-3, 5}, {-3, 5}},
      {640, 480, 1281, 720, {160, 0}, {161, 1}, {0, 0}},  // (1281 - 960) / 2 truncated
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.ww) + "x" + std::to_string(c.wh));
    // The offsets start at -1, so an expected 0 must really have been written. The point is a copy
    // because the call changes it in place.
    Point offsets{-1, -1}, p = c.in;
    EXPECT_TRUE(FitAspectRect(&p, &offsets, c.pw, c.ph, c.ww, c.wh));
    EXPECT_EQ(offsets.x, c.offsets.x);
    EXPECT_EQ(offsets.y, c.offsets.y);
    // For (400, 400) in 800x800 the scale is 1.25, so y becomes (400 - 100) / 1.25 = 240.
    EXPECT_EQ(p.x, c.out.x);
    EXPECT_EQ(p.y, c.out.y);
  }
  // Zero sizes (a minimised window) neither divide by zero nor move the point.
  Point offsets{-1, -1}, p{5, 6};
  EXPECT_TRUE(FitAspectRect(&p, &offsets, 640, 480, 0, 0));
  EXPECT_EQ(offsets.x, 0);
  EXPECT_EQ(offsets.y, 0);
  EXPECT_EQ(p.x, 5);
  EXPECT_TRUE(FitAspectRect(nullptr, nullptr, 0, 0, 100, 100));
}

}  // namespace
}  // namespace quox
