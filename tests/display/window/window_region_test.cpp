// The auto-region mode's shape: the key colour from the frame's bottom-left pixel, runs
// of other colours per row merged down while rows repeat, and a redraw in the mode hands
// the shape to the window only when it changed.
#include "display/window/window_region.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "../scene_test_util.h"
#include "core/system_data.h"
#include "display/scene/render_lock.h"
#include "display/window/game_window.h"
#include "platform/window/ui.h"
#include "platform/window/window.h"

namespace quox {
namespace {

constexpr uint32_t M = 0x00FF00FF;  // magenta, the usual key
constexpr uint32_t R = 0x00FF0000;

std::vector<Rect> RegionOf(int32_t w, int32_t h, const std::vector<uint32_t>& topDown) {
  Graphic g;
  test::PictureFromRows(g, w, h, topDown);
  std::vector<Rect> rects;
  BuildRegionFromFrame(g, rects);
  return rects;
}

std::string Show(const std::vector<Rect>& rects) {
  std::string s;
  for (const Rect& r : rects)
    s += "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
         std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
  return s;
}

TEST(WindowRegion, RunsOfNonKeyPixelsMergedWhileRowsRepeat) {
  struct Case {
    const char* what;
    int32_t w, h;
    std::vector<uint32_t> pixels;  // top-down
    const char* region;
  } cases[] = {
      {"all key: no region", 3, 2, {M, M, M, M, M, M}, ""},
      {"a block on magenta", 4, 3, {M, M, M, M, M, R, R, M, M, R, R, M}, "(1,1,3,3)"},
      {"two runs in a row, repeated",
       5,
       3,
       {R, M, R, R, M, R, M, R, R, M, M, M, M, M, M},
       "(0,0,1,2)(2,0,4,2)"},
      {"a different row starts new rectangles",
       5,
       3,
       {R, M, R, R, M, R, M, M, R, R, M, M, M, M, M},
       "(0,0,1,1)(2,0,4,1)(0,1,1,2)(3,1,5,2)"},
      {"the key is the bottom-left pixel, whatever it is", 2, 2, {M, R, R, R}, "(0,0,1,1)"},
      {"the fourth byte does not count", 2, 1, {0xFF000000 | R, R}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Show(RegionOf(c.w, c.h, c.pixels)), c.region) << c.what;
}

TEST(WindowRegion, RedrawInTheModeShapesTheWindowOnceEachChange) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  GetSystemData().SetDefaults(nullptr);
  GetSystemData().WindowSize[0] = 8;
  GetSystemData().WindowSize[1] = 4;
  ASSERT_TRUE(InitUi());
  {
    classWindow w;
    struct UiGuard {
      ~UiGuard() { ShutdownUi(); }
    } guard;
    ASSERT_TRUE(w.Create());
    RenderLockGuard lock(RenderLock());
    Layer* bg = w.layerManager->CreateLayer(0);
    test::FillPicture(bg->image, 8, 4, M);
    bg->SetVisible(1);
    Layer* l = w.layerManager->CreateLayer(1);
    test::FillPicture(l->image, 2, 2, R);
    l->SetPosition(3, 1);
    l->SetVisible(1);
    w.SetAutoRegionMode(1);
    w.layerManager->InvalidateScreen();
    ASSERT_TRUE(w.Redraw());
    std::vector<Rect> shape;
    ASSERT_TRUE(GetWindowRegion(w.Handle(), shape));
    EXPECT_EQ(Show(shape), "(3,1,5,3)");

    // An unchanged region is not sent again: a region set behind its back stays.
    SetWindowRegion(w.Handle(), {}, 8, 4);
    w.layerManager->InvalidateScreen();
    ASSERT_TRUE(w.Redraw());
    ASSERT_TRUE(GetWindowRegion(w.Handle(), shape));
    EXPECT_TRUE(shape.empty());

    // A frame of nothing but the key keeps the last shape.
    l->SetPosition(0, 0);
    w.layerManager->InvalidateScreen();
    ASSERT_TRUE(w.Redraw());
    ASSERT_TRUE(GetWindowRegion(w.Handle(), shape));
    EXPECT_EQ(Show(shape), "(0,0,2,2)");
    l->SetVisible(0);
    w.layerManager->InvalidateScreen();
    ASSERT_TRUE(w.Redraw());
    ASSERT_TRUE(GetWindowRegion(w.Handle(), shape));
    EXPECT_EQ(Show(shape), "(0,0,2,2)");
  }
  GetSystemData().SetDefaults(nullptr);
}

}  // namespace
}  // namespace quox
