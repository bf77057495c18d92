// The text renderer on a fake rasteriser whose texts are boxes of known size: the effect
// sizes, the border widening against a reference dilation, the 4 x 4 reduction, colour
// resolution, the work surface and the measure.
#include "display/text/font_slot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "core/font_records.h"
#include "core/system_data.h"
#include "display/scene/layer.h"
#include "display/scene/sprite.h"
#include "platform/text.h"

namespace quox {
namespace {

// Every text is one box: (|height| x cxPer96 / 96) x |height|, inked inside an inset.
class BoxRasteriser : public TextRasteriser {
 public:
  BoxRasteriser() { previous_ = SetTextRasteriser(this); }
  ~BoxRasteriser() override { SetTextRasteriser(previous_); }

  TextExtent Measure(const FontSpec& f, std::string_view text) override {
    measured.push_back(f);
    return Extent(f, text);
  }
  void Draw(const FontSpec& f, std::string_view text, const PixelBuffer& t, int32_t x, int32_t y,
            uint32_t colour, std::optional<uint32_t> ground) override {
    draws.push_back(x);
    draws.push_back(y);
    const TextExtent e = Extent(f, text);
    if (ground) Box(t, x, y, e.cx, e.cy, *ground);
    Box(t, x + inset, y + inset, e.cx - 2 * inset, e.cy - 2 * inset, colour);
  }

  int32_t cxPer96 = 97;
  int32_t inset = 0;
  std::vector<FontSpec> measured;
  std::vector<int32_t> draws;  // x, y of every draw

 private:
  TextExtent Extent(const FontSpec& f, std::string_view text) const {
    const int32_t h = std::abs(f.height);
    return text.empty() ? TextExtent{0, h} : TextExtent{int32_t(int64_t(h) * cxPer96 / 96), h};
  }
  static void Box(const PixelBuffer& t, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t c) {
    const int32_t stride = t.stride ? t.stride : t.width;
    for (int32_t py = std::max(y, 0); py < std::min(y + h, t.height); ++py)
      for (int32_t px = std::max(x, 0); px < std::min(x + w, t.width); ++px)
        t.pixels[size_t(t.height - 1 - py) * size_t(stride) + size_t(px)] = c;
  }
  TextRasteriser* previous_ = nullptr;
};

class FontSlotTest : public ::testing::Test {
 protected:
  FontSlotTest() : sd(std::make_unique<SystemData>()) {
    sd->SetDefaults(nullptr);
    ResetFontRecords(FontRecords());
  }
  ~FontSlotTest() override {
    ResetFontRecords(FontRecords());
    for (FontSlot& s : FontSlots()) s = FontSlot();
  }
  std::unique_ptr<Graphic> Render(int32_t effect, std::string_view text = "a", int32_t slot = 0) {
    sprite.effect = effect;
    return RenderText(slot, sprite, text, *sd);
  }
  std::unique_ptr<SystemData> sd;
  BoxRasteriser box;
  Sprite sprite;
};

uint32_t ColourAt(const Graphic& g, int32_t x, int32_t y) { return g.ColourLine(y)[x]; }
uint32_t AlphaAt(const Graphic& g, int32_t x, int32_t y) { return g.AlphaLine(y)[x]; }

TEST_F(FontSlotTest, EffectSizesFromA97By96Extent) {
  struct Case {
    int32_t effect, w, h, factor;
  } cases[] = {{2, 24, 24, 4}, {3, 26, 26, 4}, {4, 27, 26, 4}, {5, 29, 28, 4},
               {1, 24, 24, 1}, {6, 24, 24, 1}, {0, 24, 24, 4}};  // 0: the default, 2
  for (const Case& c : cases) {
    box.measured.clear();
    auto g = Render(c.effect);
    ASSERT_TRUE(g) << c.effect;
    EXPECT_EQ(g->width, c.w) << c.effect;
    EXPECT_EQ(g->height, c.h) << c.effect;
    EXPECT_EQ(g->type, kGraphicAlpha);
    EXPECT_EQ(FontSlots()[0].factor, c.factor);
    ASSERT_FALSE(box.measured.empty());
    EXPECT_EQ(box.measured[0].height, 24 * c.factor);
    if (c.factor == 4) {
      EXPECT_EQ(FontSlots()[0].workSurface.width, c.w * 4);
      EXPECT_EQ(FontSlots()[0].workSurface.height, c.h * 4);
    }
  }
}

TEST_F(FontSlotTest, FontSpecScalesHeightAndHalvesWidth) {
  LogFontA lf;
  lf.height = 24;
  lf.width = -7;
  lf.weight = 700;
  lf.italic = 1;
  std::memcpy(lf.faceName, "MS Gothic", 9);
  const FontSpec s4 = FontSpecFor(lf, 4), s1 = FontSpecFor(lf, 1);
  EXPECT_EQ(s4.height, 96);
  EXPECT_EQ(s4.width, -14);
  EXPECT_EQ(s1.width, -3);  // toward zero
  EXPECT_EQ(s4.weight, 700);
  EXPECT_TRUE(s4.italic);
  EXPECT_EQ(s4.face, "MS Gothic");
  lf.height = INT32_MAX;
  EXPECT_EQ(FontSpecFor(lf, 4).height, INT32_MAX);
}

TEST_F(FontSlotTest, EffectFiveUsesTheBorderForBothThicknesses) {
  sd->FontShadowThickSize = 1;
  sd->FontBorderThickSize = 3;
  sprite.colour = 0x0000FF;        // red text
  sprite.borderColour = 0x00FF00;  // green border
  sprite.shadowColour = 0xFF0000;
  auto g = Render(5);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->width, 25 + 6);
  EXPECT_EQ(g->height, 24 + 6);
  // Drawn at (4B, 0) and at (8B, 4B) in work pixels; the colour text at (2B, 2B).
  EXPECT_EQ(box.draws, (std::vector<int32_t>{6, 6, 12, 0, 24, 12}));
  // Near the bottom-right corner lies the drop copy: opaque and in the border colour. The
  // last column holds one work column of it (the copy ends there), so it is 3/4 clear.
  EXPECT_EQ(AlphaAt(*g, g->width - 3, g->height - 3) & 0xFFFFFF, 0u);
  EXPECT_EQ(ColourAt(*g, g->width - 3, g->height - 3), 0x0000FF00u);
  EXPECT_EQ(AlphaAt(*g, g->width - 1, g->height - 1) & 0xFFFFFF, 0xBFBFBFu);
  // The middle is the text colour; the top-right corner is clear.
  EXPECT_EQ(ColourAt(*g, 15, 12), 0x00FF0000u);
  EXPECT_EQ(AlphaAt(*g, g->width - 1, 0) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(FontSlotTest, ThicknessesAreClampedAndZeroSidesMakeNoPicture) {
  sd->FontShadowThickSize = 100000;
  sd->FontBorderThickSize = -4;
  auto g = Render(3);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->width, 24 + kMaxTextThickness);
  g = Render(4);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->width, 25);
  box.cxPer96 = 3;  // a 3-pixel 4x extent: a quarter of it is nothing
  sd->FontShadowThickSize = 0;
  EXPECT_EQ(Render(2), nullptr);
  EXPECT_EQ(Render(3), nullptr);
  EXPECT_NE(Render(4), nullptr);  // rounded up to 4
  EXPECT_EQ(Render(2, ""), nullptr);
  EXPECT_EQ(Render(2, "a", 16), nullptr);
  EXPECT_EQ(Render(2, "a", -1), nullptr);
}

TEST_F(FontSlotTest, ColoursResolveFromSpriteSettingsAndFlags) {
  sd->GlobalFlag[5] = 0x00123456;
  sd->DefaultFontEffect = 4;
  sd->DefaultTextShadowColor = 0x000011;
  sd->DefaultTextBorderColor = -1;
  struct Case {
    uint32_t colour;
    int32_t effect;
    uint32_t shadow, border;
    uint32_t wantColour;
    int32_t wantEffect;
    uint32_t wantShadow, wantBorder;
  } cases[] = {
      {0x00ABCDEF, 3, 0x22, 0x33, 0x00ABCDEF, 3, 0x22, 0x33},
      {0xFF000005, 0, kNoColour, kNoColour, 0x00123456, 4, 0x11, 0xFFFFFF},
      {0x01000005, -2, 0, kNoColour, 0x00123456, 4, 0, 0xFFFFFF},
      {0xFFFFFFFF, 1, 0, 0, 0x00FFFFFF, 1, 0, 0},  // no such flag: white
      {0x01002710, 7, 0, 0, 0x00FFFFFF, 7, 0, 0},  // index 10000
  };
  for (const Case& c : cases) {
    sprite.colour = c.colour;
    sprite.effect = c.effect;
    sprite.shadowColour = c.shadow;
    sprite.borderColour = c.border;
    const TextStyle st = ResolveTextStyle(sprite, *sd);
    EXPECT_EQ(st.colour, c.wantColour) << std::hex << c.colour;
    EXPECT_EQ(st.effect, c.wantEffect);
    EXPECT_EQ(st.shadowColour, c.wantShadow);
    EXPECT_EQ(st.borderColour, c.wantBorder);
  }
  // The picture takes the flag's colour; the sprite keeps the value naming the flag.
  sprite.colour = 0x01000005;
  auto g = Render(2);
  ASSERT_TRUE(g);
  EXPECT_EQ(ColourAt(*g, 3, 3), 0x00563412u);
  EXPECT_EQ(sprite.colour, 0x01000005u);
}

TEST_F(FontSlotTest, ShadowAndAlphaPlanes) {
  box.inset = 8;  // ink 2 output pixels inside the box
  sprite.colour = 0x0000FF;
  sprite.shadowColour = 0xFF0000;
  auto g = Render(3);
  ASSERT_TRUE(g);
  // Text ink at output (2..21, 2..21), the shadow copy 2 further right and down.
  EXPECT_EQ(AlphaAt(*g, 5, 5) & 0xFFFFFF, 0u);
  EXPECT_EQ(ColourAt(*g, 5, 5), 0x00FF0000u);
  EXPECT_EQ(AlphaAt(*g, 23, 23) & 0xFFFFFF, 0u);
  EXPECT_EQ(ColourAt(*g, 23, 23), 0x000000FFu);
  EXPECT_EQ(AlphaAt(*g, 0, 0) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(AlphaAt(*g, 25, 0) & 0xFFFFFF, 0xFFFFFFu);
  // Effect 2: a flat colour plane and the text's mask.
  g = Render(2);
  ASSERT_TRUE(g);
  EXPECT_EQ(ColourAt(*g, 0, 0), 0x00FF0000u);
  EXPECT_EQ(AlphaAt(*g, 0, 0) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(AlphaAt(*g, 10, 10) & 0xFFFFFF, 0u);
  // Plain: the mask copied whole from the top of the work surface.
  g = Render(1);
  ASSERT_TRUE(g);
  EXPECT_EQ(AlphaAt(*g, 0, 0), 0x00FFFFFFu);
  EXPECT_EQ(AlphaAt(*g, 8, 8), 0u);
  EXPECT_EQ(AlphaAt(*g, 15, 15), 0u);
  EXPECT_EQ(AlphaAt(*g, 16, 16), 0x00FFFFFFu);
}

TEST_F(FontSlotTest, WorkSurfaceFollowsSmoothedRendersAndOnlyGrowsForPlainOnes) {
  Render(2);
  EXPECT_EQ(FontSlots()[0].workSurface.width, 96);
  box.cxPer96 = 48;
  Render(2);
  EXPECT_EQ(FontSlots()[0].workSurface.width, 48);
  box.cxPer96 = 400;
  Render(1);
  EXPECT_EQ(FontSlots()[0].workSurface.width, 100);
  EXPECT_EQ(FontSlots()[0].workSurface.height, 24);
  box.cxPer96 = 48;
  auto g = Render(1);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->width, 12);
  EXPECT_EQ(FontSlots()[0].workSurface.width, 100);
}

// The widening as the description states it, pixel by pixel on a copy.
void ReferenceWiden(std::vector<std::vector<bool>>& dark, int32_t cxR, int32_t cyR, int32_t b4,
                    int32_t bandTop) {
  const int32_t h = int32_t(dark.size()), w = int32_t(dark[0].size());
  auto before = dark;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < cxR; ++x)
      if (x + b4 < w && before[size_t(y)][size_t(x + b4)])
        for (int32_t k = x; k < x + b4; ++k) dark[size_t(y)][size_t(k)] = true;
  before = dark;
  for (int32_t y = bandTop; y < bandTop + cyR && y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (before[size_t(y)][size_t(x)])
        for (int32_t k = y + 1; k <= y + b4 && k < h; ++k) dark[size_t(k)][size_t(x)] = true;
}

TEST(BorderWidening, EqualsAReferenceDilation) {
  std::mt19937 rng(7);
  struct Case {
    int32_t b4, bandTop;
  } cases[] = {{8, 0}, {8, 8}, {4, 4}, {12, 0}};
  for (const Case& c : cases) {
    for (int round = 0; round < 5; ++round) {
      const int32_t cxR = 16 + 4 * int32_t(rng() % 4), cyR = 12 + 4 * int32_t(rng() % 3);
      const int32_t w = cxR + 2 * c.b4, h = cyR + 2 * c.b4;
      Graphic work;
      ASSERT_TRUE(work.Create(w, h, 32));
      std::vector<std::vector<bool>> dark(static_cast<size_t>(h),
                                          std::vector<bool>(static_cast<size_t>(w)));
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
          const uint32_t r = rng() % 20;
          // Mostly white; some black, some grey coverage (dark too).
          const uint32_t p = r < 17 ? 0x00FFFFFF : r < 19 ? 0 : 0x00FEFFFF;
          work.ColourLine(y)[x] = p;
          dark[size_t(y)][size_t(x)] = p != 0x00FFFFFF;
        }
      WidenBorderMask(work, cxR, cyR, c.b4, c.bandTop);
      ReferenceWiden(dark, cxR, cyR, c.b4, c.bandTop);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
          ASSERT_EQ(work.ColourLine(y)[x] != 0x00FFFFFF, dark[size_t(y)][size_t(x)])
              << "b4 " << c.b4 << " at " << x << "," << y;
    }
  }
}

TEST(Downsample, DropsTheRemainderAndKeepsTheTopOnTop) {
  Graphic src, dst;
  ASSERT_TRUE(src.Create(8, 8, 32));
  ASSERT_TRUE(dst.CreateBuffer(2, 2, 32));
  // Top-left block: one pixel of 0x10203040 and fifteen of 0x01010101.
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) src.ColourLine(y)[x] = 0x01010101;
  src.ColourLine(0)[0] = 0x10203040;
  // Bottom-right block: sixteen of 0xFF00FF00.
  for (int32_t y = 4; y < 8; ++y)
    for (int32_t x = 4; x < 8; ++x) src.ColourLine(y)[x] = 0xFF00FF00;
  ASSERT_TRUE(DownsampleBox4(dst, src));
  // (0x40 + 15) / 16 = 4, (0x30 + 15) / 16 = 3, ...
  EXPECT_EQ(dst.ColourLine(0)[0], 0x01020304u);
  EXPECT_EQ(dst.ColourLine(1)[1], 0xFF00FF00u);
  EXPECT_EQ(dst.ColourLine(0)[1], 0u);
  EXPECT_EQ(dst.ColourLine(1)[0], 0u);
  // The source must be exactly four times the destination.
  Graphic odd;
  ASSERT_TRUE(odd.Create(9, 8, 32));
  EXPECT_FALSE(DownsampleBox4(dst, odd));
}

TEST_F(FontSlotTest, MeasureTable) {
  const std::string a = Cp932Literal("あ");
  const std::string katakanaA = Cp932Literal("ァ");  // its trail byte is "@"
  ASSERT_EQ(katakanaA[1], '@');
  struct Case {
    std::string text;
    int32_t cx;
  } cases[] = {
      {katakanaA + "m(9)", 72},
      {"@m(3)ab", 24},
      {"ab", 24},
      {a, 24},
      {"@r(2," + Cp932Literal("るび") + ")" + Cp932Literal("漢字"), 48},
      {"@gf(1)", 72},
      {"@mab", 48},          // no "(": text
      {"@m(12", 0},          // an escape left open ends the text
      {"@r(1,x\r\nyz", 48},  // an escape ends before a line end
      {"x@m(4)" + a, 36},
      {std::string(2000, 'a'), 24000},  // no length cap
  };
  for (const Case& c : cases) {
    TextExtent e{-1, -1};
    ASSERT_TRUE(MeasureText(0, c.text, e)) << c.text;
    EXPECT_EQ(e.cx, c.cx) << c.text;
    EXPECT_EQ(e.cy, 24);
  }
  TextExtent e{7, 7};
  EXPECT_FALSE(MeasureText(0, "", e));
  EXPECT_FALSE(MeasureText(16, "ab", e));
  EXPECT_FALSE(MeasureText(-1, "ab", e));
  EXPECT_EQ(e.cx, 7);
  // Without a cell width the font measures the text, at its own height and half width.
  FontRecords()[3].cellWidth = 0;
  FontRecords()[3].font.width = 10;
  box.measured.clear();
  ASSERT_TRUE(MeasureText(3, "@m(2)ab", e));
  EXPECT_EQ(e.cx, 24 * 97 / 96);
  ASSERT_EQ(box.measured.size(), 1u);
  EXPECT_EQ(box.measured[0].height, 24);
  EXPECT_EQ(box.measured[0].width, 5);
  EXPECT_EQ(TextWithoutMeasureEscapes("@m(2)ab"), "ab");
}

}  // namespace
}  // namespace quox
