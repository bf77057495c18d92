#include "display/scene/compose.h"

#include <gtest/gtest.h>

#include <cmath>

#include "../scene_test_util.h"
#include "display/scene/layer_manager.h"

namespace quox {
namespace {

using test::At;
using test::FillPicture;

constexpr uint32_t kRed = 0x00FF0000, kGreen = 0x0000FF00, kBlue = 0x000000FF, kBlack = 0;
constexpr uint32_t kWhite = 0x00FFFFFF;

class ComposeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetParticles();
    FillPicture(target, 64, 48, kBlack);
  }
  void TearDown() override { test::ResetParticles(); }

  Layer* PictureLayer(int32_t number, int32_t w, int32_t h, uint32_t colour, double x = 0,
                      double y = 0, int32_t type = 1) {
    Layer* l = m.CreateLayer(number);
    FillPicture(l->image, w, h, colour, type);
    l->x = x;
    l->y = y;
    l->visible = 1;
    return l;
  }
  Sprite* AddSprite(Layer* l, Graphic* src, int32_t x, int32_t y) {
    auto s = std::make_unique<Sprite>();
    s->source = src;
    s->x = x;
    s->y = y;
    s->width = src->width;
    s->height = src->height;
    s->sourceRect = Rect{0, 0, src->width, src->height};
    s->drawable = 1;
    Sprite* raw = s.get();
    EXPECT_TRUE(l->AddSprite(s));
    return raw;
  }
  bool ComposeWhole(uint32_t flags = 0) {
    return m.Compose(target, kWhole, kHighestLayer, kLowestLayer, flags);
  }

  const Rect kWhole{0, 0, 64, 48};
  std::unique_ptr<SystemData> sys = test::SmallScreen(64, 48);
  LayerManager m{sys.get()};
  Graphic target;
};

TEST(ComposeArithmetic, TransparencyTable) {
  const struct {
    double t;
    int32_t expected;
  } cases[] = {{-5, 0},    {0, 0},      {200, 51},   {400, 102}, {500, 127},
               {999, 254}, {1000, 255}, {1500, 255}, {NAN, 0}};
  for (const auto& c : cases) EXPECT_EQ(TransparencyFromTransmittance(c.t), c.expected) << c.t;
}

TEST(ComposeArithmetic, RasterLineOffsets) {
  for (int32_t y : {0, 1, 13, 25, 50, 74, 99})
    EXPECT_EQ(RasterLineOffset(10, 2, 100, 0, y), int32_t(10 * std::sin(3.141592 * 0.02 * y))) << y;
  // The phase is truncated before use.
  EXPECT_EQ(RasterLineOffset(10, 2, 100, 7.9, 3), int32_t(10 * std::sin(3.141592 * 0.02 * 10)));
  EXPECT_EQ(RasterLineOffset(10, 2, 0, 0, 3), 0);
}

TEST(ComposeArithmetic, SnappedRotationAngle) {
  const struct {
    double angle, key;
    int32_t mode;
    double speed, expected;
  } cases[] = {
      {1260, 750, 2, 5, 1000},   // both about 250 past a multiple: the lower multiple of 500
      {1520, 1010, 1, 5, 1250},  // both near a multiple: 250 below it
      {1260, 750, 2, 4, 1260},   // not a fast scroll
      {1260, 750, 0, 5, 1260},   // not scrolling
      {1250, 750, 2, 5, 1250},   // not more than 500 apart
      {1400, 750, 2, 5, 1400},   // no rule applies
      {-1260, -750, 2, 5, -1000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RotationBuildAngle(c.angle, c.key, c.mode, c.speed), c.expected) << c.angle;
}

TEST(ComposeArithmetic, RotationGolden) {
  // A B C over D E F, a quarter turn clockwise: nearest samples of D A / E B / F C.
  Graphic src;
  test::PictureFromRows(src, 3, 2, {'A', 'B', 'C', 'D', 'E', 'F'});
  Graphic out;
  ASSERT_TRUE(BuildRotatedPicture(out, src, 500));
  ASSERT_EQ(out.width, 4);  // trunc(sqrt(13) + 1)
  ASSERT_EQ(out.type, kGraphicAlpha);
  const char* golden[] = {".DDA", ".EEB", ".FFC", "...."};
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 4; ++x) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      const uint32_t alpha = out.AlphaLine(y)[x];
      if (golden[y][x] == '.') {
        EXPECT_EQ(alpha, 0x00FFFFFFu);
      } else {
        EXPECT_EQ(alpha, 0u);
        EXPECT_EQ(At(out, x, y), uint32_t(golden[y][x]));
      }
    }
  }
  // An alpha source keeps its alpha values.
  FillPicture(src, 3, 2, kRed, 2, 0x00404040);
  ASSERT_TRUE(BuildRotatedPicture(out, src, 500));
  EXPECT_EQ(out.AlphaLine(0)[3], 0x00404040u);
  EXPECT_EQ(out.AlphaLine(3)[0], 0x00FFFFFFu);
}

TEST(ComposeArithmetic, ColoursNamingGlobalFlags) {
  int32_t flags[10] = {};
  flags[5] = 0x00123456;
  EXPECT_EQ(ResolveColour(0x00ABCDEF, flags, 10), 0x00ABCDEFu);
  EXPECT_EQ(ResolveColour(0x01000005, flags, 10), 0x00123456u);
  EXPECT_EQ(ResolveColour(0x0100000A, flags, 10), kWhite);  // outside the table
  EXPECT_EQ(ResolveColour(0xFFFFFFFF, flags, 10), kWhite);
}

TEST_F(ComposeTest, ClipAndNoDrawSkip) {
  PictureLayer(1, 8, 8, kRed);
  EXPECT_FALSE(m.Compose(target, Rect{3, 3, 3, 9}, kHighestLayer, kLowestLayer, 0));
  EXPECT_EQ(At(target, 3, 3), kBlack);
  sys->SkipNoDraw = 1;
  EXPECT_TRUE(m.Compose(target, Rect{3, 3, 3, 9}, kHighestLayer, kLowestLayer, 0));
  EXPECT_TRUE(ComposeWhole());
  EXPECT_EQ(At(target, 0, 0), kBlack);
  sys->SkipNoDraw = 0;
  EXPECT_TRUE(m.Compose(target, Rect{0, 0, 4, 4}, kHighestLayer, kLowestLayer, 0));
  EXPECT_EQ(At(target, 3, 3), kRed);
  EXPECT_EQ(At(target, 4, 4), kBlack);
}

TEST_F(ComposeTest, FiltersHiddenLayersAndFullTransparency) {
  PictureLayer(1, 64, 48, kRed);
  Layer* grey = m.CreateLayer(2);
  grey->image.type = kFilterMonochrome;
  grey->visible = 1;
  EXPECT_TRUE(m.Compose(target, Rect{0, 0, 10, 10}, kHighestLayer, kLowestLayer, 0));
  EXPECT_EQ(At(target, 5, 5), 0x004C4C4Cu);  // (3 * 255) / 10 = 76
  EXPECT_EQ(At(target, 20, 20), kBlack);     // outside the clip

  // Mask mode leaves filters out.
  FillPicture(target, 64, 48, kWhite);
  m.DeleteLayer(1);
  ComposeWhole(kComposeMask);
  EXPECT_EQ(At(target, 5, 5), kWhite);

  // A filter below a picture changes nothing drawn later.
  PictureLayer(3, 64, 48, kGreen);
  ComposeWhole();
  EXPECT_EQ(At(target, 5, 5), kGreen);

  // A hidden layer draws neither its image nor its sprites.
  Layer* top = PictureLayer(4, 4, 4, kBlue);
  Graphic key;
  test::PictureFromRows(key, 2, 2, {kWhite, kRed, kBlack, kWhite}, kGraphicColourKey);  // key black
  AddSprite(top, &key, 10, 10);
  top->visible = 0;
  ComposeWhole();
  EXPECT_EQ(At(target, 0, 0), kGreen);
  EXPECT_EQ(At(target, 11, 10), kGreen);

  // Transparency 255: the image is skipped, the sprites are still drawn (a colour-key
  // source fully), and the layer keeps the transparency of the pass.
  top->visible = 1;
  top->transmittance = 1000;
  ComposeWhole();
  EXPECT_EQ(top->transparency, 255);
  EXPECT_EQ(At(target, 0, 0), kGreen);
  EXPECT_EQ(At(target, 11, 10), kRed);
  EXPECT_EQ(At(target, 10, 11), kGreen);  // the key colour

  // An opaque sprite at transparency 255 leaves a faint trace; ignoring the layer's
  // transmittance draws it fully.
  Graphic white;
  FillPicture(white, 2, 2, kWhite);
  AddSprite(top, &white, 20, 20);
  ComposeWhole();
  EXPECT_EQ(At(target, 20, 20), 0x0001FF01u);  // weight 254 over green
  top->spritesIgnoreTransmittance = 1;
  ComposeWhole();
  EXPECT_EQ(At(target, 20, 20), kWhite);
}

TEST_F(ComposeTest, SnapshotStandsForTheLayersItCovers) {
  Layer* low = PictureLayer(10, 64, 48, kRed);
  PictureLayer(20, 4, 4, kGreen);
  m.CreateSnapshot(20, 64, 48);
  FillPicture(low->image, 64, 48, kBlue);
  ComposeWhole();
  EXPECT_EQ(At(target, 10, 10), kRed);  // the frozen picture
  EXPECT_EQ(At(target, 1, 1), kGreen);

  // Composing only higher layers does not paint the snapshot over the target.
  FillPicture(target, 64, 48, kBlack);
  PictureLayer(30, 2, 2, kWhite, 30, 30);
  m.Compose(target, kWhole, kHighestLayer, 30, 0);
  EXPECT_EQ(At(target, 10, 10), kBlack);
  EXPECT_EQ(At(target, 30, 30), kWhite);

  // Masks are built from the layers themselves.
  FillPicture(target, 64, 48, kWhite);
  ComposeWhole(kComposeMask);
  EXPECT_EQ(At(target, 10, 10), kBlack);

  m.DropSnapshot();
  EXPECT_EQ(m.snapshot, nullptr);
  ComposeWhole();
  EXPECT_EQ(At(target, 10, 10), kBlue);
}

TEST_F(ComposeTest, EffectLayersLeftOutUnderFlag2) {
  PictureLayer(5, 4, 4, kRed);
  PictureLayer(-1, 4, 4, kGreen, 10, 0);
  PictureLayer(6, 4, 4, kBlue, 20, 0);
  EffectSlots().layer[0] = 5;  // slots 1..9 are free (-1)
  ComposeWhole(kComposeSkipEffectLayers);
  EXPECT_EQ(At(target, 0, 0), kBlack);
  EXPECT_EQ(At(target, 10, 0), kBlack);  // -1 matches a free slot
  EXPECT_EQ(At(target, 20, 0), kBlue);
  ComposeWhole();
  EXPECT_EQ(At(target, 0, 0), kRed);
}

TEST_F(ComposeTest, SpritePositionsClipAndGlyphColours) {
  Layer* l = PictureLayer(1, 1, 1, kBlack);
  l->x = 10.6;
  l->contentOriginX = 2;
  Graphic pic;
  FillPicture(pic, 4, 4, kWhite);
  AddSprite(l, &pic, 3, 0);  // trunc(10.6 - 2 + 3) = 11
  m.Compose(target, Rect{0, 0, 13, 2}, kHighestLayer, kLowestLayer, 0);
  EXPECT_EQ(At(target, 10, 0), kBlack);
  EXPECT_EQ(At(target, 11, 0), kWhite);
  EXPECT_EQ(At(target, 12, 1), kWhite);
  EXPECT_EQ(At(target, 13, 0), kBlack);  // clipped
  EXPECT_EQ(At(target, 11, 2), kBlack);

  // Original-font glyphs: each sprite fills its cell with its own colour before drawing.
  FillPicture(OriginalFontImage, 4, 4, kBlack, 1);
  OriginalFontImage.SetSingleCell(0, 0, 4, 4, 0, 1, 0, 0);
  Layer* text = PictureLayer(2, 1, 1, kBlack, 0, 20);
  sys->GlobalFlag[7] = 0x00FF00;  // COLORREF green
  const uint32_t colours[] = {0x0000FF, 0xFF0000, 0x01000007, 0x01FFFFFF};
  for (int i = 0; i < 4; ++i) {
    auto s = std::make_unique<Sprite>();
    s->SetOriginalFontChar(0, 10 * i, 0, colours[i], 0, 0, 0);
    text->AddSprite(s);
  }
  ComposeWhole();
  EXPECT_EQ(At(target, 0, 20), kRed);
  EXPECT_EQ(At(target, 10, 20), kBlue);
  EXPECT_EQ(At(target, 20, 20), kGreen);
  EXPECT_EQ(At(target, 30, 20), kWhite);  // a flag index outside the table
  OriginalFontImage.Release();
  OriginalFontImage.SetCellTable(std::vector<GraphicCell>{});
}

TEST_F(ComposeTest, MaskModeAndEffectLayersThroughTheWorkPicture) {
  PictureLayer(1, 4, 4, kRed, 2, 2);
  FillPicture(target, 64, 48, kWhite);
  ComposeWhole(kComposeMask);
  EXPECT_EQ(At(target, 2, 2), kBlack);
  EXPECT_EQ(At(target, 6, 6), kWhite);

  // The effect layer's sprites show only where its work picture is white.
  FillPicture(target, 64, 48, kBlack);
  Layer* fx = PictureLayer(9, 1, 1, kBlack, 0, 0);
  fx->image.type = kFilterNone;
  fx->CreateWorkBuffer(64, 48);
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 64; ++x) fx->workPicture.ColourLine(y)[x] = x < 20 ? kWhite : kBlack;
  Graphic flake;
  FillPicture(flake, 30, 2, kGreen);
  AddSprite(fx, &flake, 0, 30);
  EffectSlots().layer[0] = 9;
  m.DrawEffectLayers(target, kWhole);
  EXPECT_EQ(At(target, 19, 30), kGreen);
  EXPECT_EQ(At(target, 20, 30), kBlack);
  EXPECT_EQ(fx->drawsThroughWorkPicture, 0);
}

// The bounding box of the pixels that differ from black.
Rect Drawn(const Graphic& g) {
  Rect r{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (int32_t y = 0; y < g.height; ++y)
    for (int32_t x = 0; x < g.width; ++x)
      if (At(g, x, y) != kBlack) {
        r.left = std::min(r.left, x);
        r.top = std::min(r.top, y);
        r.right = std::max(r.right, x + 1);
        r.bottom = std::max(r.bottom, y + 1);
      }
  return r;
}

TEST_F(ComposeTest, ScaledLayersAndTheirCache) {
  Layer* l = PictureLayer(1, 4, 4, kRed, 10, 10);
  l->scaled = 1;
  l->scaleX = l->scaleY = 2.0;
  ComposeWhole();
  Rect r = Drawn(target);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 10);
  EXPECT_EQ(r.right, 18);
  EXPECT_EQ(r.bottom, 18);

  // About the centre (2, 2) it grows around the picture's middle.
  l->scaleCentreX = l->scaleCentreY = 2;
  FillPicture(target, 64, 48, kBlack);
  ComposeWhole();
  r = Drawn(target);
  EXPECT_EQ(r.left, 8);
  EXPECT_EQ(r.bottom, 16);

  // Unchanged keys reuse the cache; a changed scale rebuilds it.
  l->scaledPicture.colour[0] = 0x00ABCDEF;
  ComposeWhole();
  EXPECT_EQ(l->scaledPicture.colour[0], 0x00ABCDEFu);
  l->scaleX = 3.0;
  ComposeWhole();
  EXPECT_EQ(l->scaledPicture.width, 12);
  EXPECT_EQ(l->scaledPicture.colour[0], kRed);
  // A changed angle rebuilds the scaled picture too.
  l->scaledPicture.colour[0] = 0x00ABCDEF;
  l->angle = 10;
  ComposeWhole();
  EXPECT_EQ(l->scaledPicture.colour[0], kRed);
  EXPECT_TRUE(l->rotatedPicture.HasColour());

  // Scales from scripts that give no usable size build no picture and draw nothing.
  l->angle = 0;
  for (double bad : {double(NAN), double(INFINITY), -2.0, 1e12, 0.0}) {
    SCOPED_TRACE(bad);
    l->scaleX = bad;
    FillPicture(target, 64, 48, kBlack);
    EXPECT_TRUE(ComposeWhole());
    EXPECT_FALSE(l->scaledPicture.HasColour());
    EXPECT_EQ(At(target, 10, 10), kBlack);
  }
  // An alpha picture scales its alpha plane too.
  FillPicture(l->image, 4, 4, kRed, 2, 0x00FFFFFF);
  l->scaleX = 2.0;
  FillPicture(target, 64, 48, kBlack);
  ComposeWhole();
  ASSERT_TRUE(l->scaledPicture.AlphaValid());
  EXPECT_EQ(l->scaledPicture.type, kGraphicAlpha);
  EXPECT_EQ(At(target, 9, 9), kBlack);
}

TEST_F(ComposeTest, ColourEffectsReachTheCachedPictures) {
  // A layer without a file: the effect recolours its present pixels, and the scaled and
  // rotated pictures built before must not go on showing the old colours.
  Layer* l = PictureLayer(1, 4, 4, kRed, 10, 10);
  l->scaled = 1;
  l->scaleX = l->scaleY = 2.0;
  ComposeWhole();
  EXPECT_EQ(At(target, 12, 12), kRed);
  l->SetNegaposi(1);
  ComposeWhole();
  EXPECT_EQ(At(target, 12, 12), 0x0000FFFFu);
  l->angle = 500;
  ComposeWhole();
  ASSERT_TRUE(l->rotatedPicture.HasColour());
  l->SetNegaposi(1);  // without a file the negative applies again: red once more
  FillPicture(target, 64, 48, kBlack);
  ComposeWhole();
  int drawn = 0;
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 64; ++x)
      if (At(target, x, y) != kBlack) {
        ++drawn;
        // Red (the rotated picture is drawn as an alpha picture, which may leave red at
        // 0xFE), not the cyan of the picture cached before.
        EXPECT_EQ(At(target, x, y) & 0x0000FFFFu, 0u) << x << "," << y;
      }
  EXPECT_GT(drawn, 0);
}

TEST_F(ComposeTest, RotatedLayerKeepsItsCentre) {
  FillPicture(target, 300, 300, kBlack);
  Layer* l = PictureLayer(1, 100, 50, kRed, 100, 100);
  l->angle = 500;
  l->rotationCentreX = 50;
  l->rotationCentreY = 25;
  m.ComposeAll(target, Rect{0, 0, 300, 300});
  EXPECT_EQ(l->rotatedPicture.width, 112);
  EXPECT_EQ(l->rotatedPicture.height, 112);
  const Rect r = Drawn(target);
  EXPECT_NEAR(r.right - r.left, 50, 1);
  EXPECT_NEAR(r.bottom - r.top, 100, 1);
  EXPECT_NEAR((r.left + r.right) / 2.0, 150, 1.5);
  EXPECT_NEAR((r.top + r.bottom) / 2.0, 125, 1.5);

  // A fast scroll builds at the snapped angle and keeps it as the key.
  l->rotatedKey.angle = 750;
  l->angle = 1260;
  l->rotationMode = 2;
  l->rotationSpeed = 5;
  m.ComposeAll(target, Rect{0, 0, 300, 300});
  EXPECT_EQ(l->rotatedKey.angle, 1000);
}

TEST_F(ComposeTest, RasterRowsOnlyAtHigherTransitionModes) {
  FillPicture(target, 64, 120, kBlack);
  Layer* l = PictureLayer(1, 4, 100, kRed, 20, 10);
  l->rasterOn = 1;
  l->rasterAmplitude = 10;
  l->rasterWaves = 2;
  m.ComposeAll(target, Rect{0, 0, 64, 120});
  for (int32_t y : {0, 13, 25, 60, 99}) {
    const int32_t off = int32_t(10 * std::sin(3.141592 * 0.02 * y));
    EXPECT_EQ(At(target, 20 + off, 10 + y), kRed) << y;
    EXPECT_EQ(At(target, 20 + off - 1, 10 + y), kBlack) << y;
  }
  // A waved layer far above the screen (its row past the 32-bit range) draws nothing, at
  // once: its first line inside the clip once wrapped to a huge negative count of lines.
  l->y = -1e305;
  FillPicture(target, 64, 120, kBlack);
  m.ComposeAll(target, Rect{0, 0, 64, 120});
  EXPECT_EQ(At(target, 20, 0), kBlack);
  l->y = 10;
  sys->TransitionMode = 0;
  FillPicture(target, 64, 120, kBlack);
  m.ComposeAll(target, Rect{0, 0, 64, 120});
  EXPECT_EQ(At(target, 20, 35), kRed);
  EXPECT_EQ(At(target, 29, 35), kBlack);
}

}  // namespace
}  // namespace quox
