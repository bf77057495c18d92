// The blitter's per-pixel arithmetic by drawing type, clipping, the mask and weight
// blits, the stretch, fills and filters, and the vector rows against the plain ones.
#include "display/image/blitter.h"

#include "platform/simd.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>

namespace quox {
namespace {

// Sets the processor byte for a test and restores it.
class ScopedMmx {
 public:
  // The old value is read in the initialiser, before the body changes the flag. The flag is shared
  // by the whole process, so without the destructor one test's choice of formula would carry over
  // into the next.
  explicit ScopedMmx(bool on) : old_(ProcessorHasMmx()) { SetProcessorHasMmx(on); }
  ~ScopedMmx() { SetProcessorHasMmx(old_); }

 private:
  bool old_;
};

// A picture from lines given top-down.
void Make(Graphic& g, int32_t type, int32_t w, int32_t h, const std::vector<uint32_t>& lines,
          const std::vector<uint32_t>& alphaLines = {}) {
  // A failed ASSERT leaves only this helper; the calling test runs on with the picture as it is.
  ASSERT_TRUE(g.Create(w, h, 32));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) g.ColourLine(y)[x] = lines.at(size_t(y * w + x));
  // With no alpha lines the picture gets no alpha plane at all, which the tests for missing planes
  // depend on.
  if (!alphaLines.empty()) {
    ASSERT_TRUE(g.CreateAlphaPlane());
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) g.AlphaLine(y)[x] = alphaLines.at(size_t(y * w + x));
  }
  g.type = type;
}

std::vector<uint32_t> Top(const Graphic& g) {
  std::vector<uint32_t> out;
  // Rows are stored bottom line first, so lines are gathered through ColourLine to match the
  // top-down lists in the tests. Tests that read the colour array directly do so on one-line
  // pictures, where both orders agree.
  for (int32_t y = 0; y < g.height; ++y)
    out.insert(out.end(), g.ColourLine(y), g.ColourLine(y) + g.width);
  return out;
}

// One source pixel over one target pixel.
uint32_t One(int32_t type, uint32_t d, uint32_t s, uint32_t a, int32_t t) {
  // The alpha word is stored for every drawing type, even for those that do not read it, so one
  // helper serves all the tables.
  Graphic dst, src;
  Make(dst, kGraphicOpaque, 1, 1, {d});
  Make(src, type, 1, 1, {s}, {a});
  BlitGraphic(dst, 0, 0, src, 0, 0, 1, 1, t);
  return dst.colour[0];
}

// d is the target pixel, s the source pixel, a the source's alpha or mask word, and t the
// transparency passed to the blit.
struct PixelCase {
  const char* name;
  uint32_t d, s, a;
  int32_t t;
  uint32_t expected;
};

void RunCases(int32_t type, const std::vector<PixelCase>& cases) {
  for (const PixelCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The second call runs only when the comparison fails, to print the result in hexadecimal. The
    // formula used depends on the processor flag that the calling test has set.
    EXPECT_EQ(One(type, c.d, c.s, c.a, c.t), c.expected)
        << std::hex << One(type, c.d, c.s, c.a, c.t);
  }
}

TEST(Blitter, OpaqueWithTransparency) {
  // From 1 up, t gives the target a weight of t - 1 out of 255. At t 128 the source keeps 128
  // parts, so 255 over 0 gives 128, or 0x80; at t 255 it keeps one part, which gives 1. A blended
  // pixel loses its fourth byte, while a copied word keeps it.
  RunCases(kGraphicOpaque,
           {
               {"t 0 copies the whole word", 0x123456, 0xAB010203, 0, 0, 0xAB010203},
               {"t 1 gives weight 0: whole word", 0x123456, 0xAB010203, 0, 1, 0xAB010203},
               {"t 128: weight 127", 0x000000, 0xAAFFFFFF, 0, 128, 0x00808080},
               {"t 255: weight 254 leaves a trace", 0x000000, 0xFFFFFF, 0, 255, 0x010101},
               {"t out of range counts as 255", 0x000000, 0xFFFFFF, 0, 9999, 0x010101},
           });
}

TEST(Blitter, AlphaPlainFormula) {
  ScopedMmx plain(false);
  // The alpha word holds the weight of the target, so 0 is opaque and 0xFF is clear, separately
  // for each channel. For 200 over 100 at 128 the exact value is (100 * 128 + 200 * 127) / 255 =
  // 149.8, expected as 150, or 0x96. The shortcuts compare the whole alpha word, which is why a
  // set fourth byte prevents the plain copy.
  RunCases(kGraphicAlpha,
           {
               {"alpha 0, t 0: the whole word", 0x646464, 0x7F112233, 0, 0, 0x7F112233},
               {"clear alpha leaves the target", 0x55123456, 0xFFFFFF, 0x00FFFFFF, 0, 0x55123456},
               {"clear alpha with t", 0x55123456, 0xFFFFFF, 0x00FFFFFF, 200, 0x55123456},
               {"opaque PNG alpha: the fourth byte stops the copy", 0x646464, 0xFF112233,
                0xFF000000, 0, 0x00112233},
               {"200 over 100 at 128", 0x646464, 0xC8C8C8, 0x00808080, 0, 0x969696},
               {"each channel its own weight", 0x646464, 0xC8C8C8, 0x00800000, 0, 0x96C8C8},
               {"t raises the weight", 0x646464, 0xC8C8C8, 0, 128, 0x969696},
               {"opaque over darker", 0x646464, 0xC8C8C8, 0, 0, 0xC8C8C8},
           });
}

TEST(Blitter, AlphaLaneFormula) {
  ScopedMmx lanes(true);
  // The expected values fit d + ((s - d) * (255 - a) >> 8) with a flooring shift. Opaque 200 over
  // 100 is 100 + (25500 >> 8) = 199, one level short, but 100 over 200 is 200 + (-25500 >> 8) =
  // 100, exact. No pixel takes a shortcut here, so the fourth byte always ends as 0.
  RunCases(
      kGraphicAlpha,
      {
          {"200 over 100 at 128: one level below", 0x646464, 0xC8C8C8, 0x00808080, 0, 0x959595},
          {"opaque over darker: one level lower", 0x646464, 0xC8C8C8, 0, 0, 0xC7C7C7},
          {"opaque over lighter: exact", 0xC8C8C8, 0x646464, 0, 0, 0x646464},
          {"no shortcuts: clear alpha clears the fourth byte", 0x55123456, 0xFFFFFF, 0x00FFFFFF, 0,
           0x00123456},
          {"no whole-word copy", 0x112233, 0x7F112233, 0, 0, 0x00112233},
          {"opaque over black", 0x000000, 0x00112233, 0, 0, 0x00102132},
      });
}

TEST(Blitter, ColourKeyFromTheBottomLeftStoredPixel) {
  constexpr uint32_t M = 0xFF00FF, D = 0x111111;
  Graphic dst, src;
  Make(dst, kGraphicOpaque, 3, 2, std::vector<uint32_t>(6, D));
  // Bottom-left (the first stored pixel) is magenta; so is a pixel inside, and one whose
  // fourth byte differs; the rest are drawn as whole words.
  Make(src, kGraphicColourKey, 3, 2, {0x7F000001, M, 0x12FF00FF, M, 0x00FF00, 0x0000FF});
  // The transparency of 200 must have no effect, since a key picture either copies a pixel whole
  // or leaves the target alone.
  BlitGraphic(dst, 0, 0, src, 0, 0, 3, 2, 200);
  EXPECT_EQ(Top(dst), (std::vector<uint32_t>{0x7F000001, D, D, D, 0x00FF00, 0x0000FF}));
}

TEST(Blitter, AdditiveAndSubtractiveMasks) {
  // The mask is a switch and not a weight: 0 copies, white leaves the target, and any other word,
  // even one with only its fourth byte set, adds the source in full. 0xF0 + 0x20 goes past 0xFF
  // and stays there.
  RunCases(kGraphicAdditive,
           {
               {"mask 0 copies", 0x101010, 0x7F202020, 0, 0, 0x7F202020},
               {"mask white leaves", 0x101010, 0x202020, 0x00FFFFFF, 0, 0x101010},
               {"grey mask adds and saturates", 0xF01010, 0x20F010, 0x808080, 0, 0xFFFF20},
               {"fourth byte alone is a mask", 0x101010, 0x202020, 0x01000000, 0, 0x303030},
               {"t is not used", 0x101010, 0x202020, 0x808080, 255, 0x303030},
           });
  // With a grey mask the target loses 255 minus the source, stopping at 0: 0x80 - (0xFF - 0xC0) =
  // 128 - 63 = 65, or 0x41. Unlike the additive mask, this one ignores its fourth byte, so
  // 0xFF000000 counts as 0 and copies.
  RunCases(kGraphicSubtractive,
           {
               {"grey mask, white source leaves", 0x123456, 0xFFFFFF, 0x808080, 0, 0x123456},
               {"grey mask, black source blackens", 0x123456, 0x000000, 0x808080, 0, 0x000000},
               {"partial", 0x808080, 0xC0C0C0, 0x808080, 0, 0x414141},
               {"mask 0 copies", 0x123456, 0x7F654321, 0, 0, 0x7F654321},
               {"only the mask's colour counts", 0x123456, 0x654321, 0xFF000000, 0, 0x654321},
               {"white mask with fourth byte leaves", 0x123456, 0x654321, 0xFFFFFFFF, 0, 0x123456},
           });
}

TEST(Blitter, PlanesMissingOrWrongSizeDrawNothing) {
  // The first three types need the alpha plane; the last two values name no type that can be
  // drawn.
  for (int32_t type : {kGraphicAlpha, kGraphicAdditive, kGraphicSubtractive, kGraphicEmpty, 6}) {
    SCOPED_TRACE(type);
    Graphic dst, src;
    Make(dst, kGraphicOpaque, 2, 2, {1, 2, 3, 4});
    Make(src, type, 2, 2, {9, 9, 9, 9});  // no alpha plane
    BlitGraphic(dst, 0, 0, src, 0, 0, 2, 2, 0);
    EXPECT_EQ(Top(dst), (std::vector<uint32_t>{1, 2, 3, 4}));
    // One entry for four pixels: a blit that only asked whether the plane is empty would read past
    // its end.
    src.alpha.assign(1, 0);  // present but too small
    BlitGraphic(dst, 0, 0, src, 0, 0, 2, 2, 0);
    BlendBlitRect(dst, 0, 0, src, 0, 0, 2, 2, 0);
    EXPECT_EQ(Top(dst), (std::vector<uint32_t>{1, 2, 3, 4}));
  }
  Graphic dst, src, weight;
  Make(dst, kGraphicOpaque, 2, 1, {1, 2});
  Make(src, kGraphicOpaque, 2, 1, {9, 9});
  Make(weight, kGraphicOpaque, 1, 1, {0x00FFFFFF});  // smaller than the target
  // The weight picture has to cover the target. Here it is one pixel short, and even the pixel
  // that it does cover is left alone.
  BlendBlit(dst, 0, 0, src, 0, 0, 2, 1, 0, weight);
  EXPECT_EQ(Top(dst), (std::vector<uint32_t>{1, 2}));
  Graphic empty;
  // There is no result to compare; a target without pixels just has to be survived.
  BlitGraphic(empty, 0, 0, src, 0, 0, 2, 1, 0);
}

TEST(Blitter, Clipping) {
  ScopedMmx plain(false);  // the lane formula would draw these opaque pixels one level lower
  // Source 3 x 2 with distinct pixels onto a 4 x 3 target of zeros.
  const std::vector<uint32_t> pixels = {1, 2, 3, 4, 5, 6};
  struct Case {
    const char* name;
    int32_t x, y, left, top, right, bottom;
    std::vector<uint32_t> expected;
  };
  // The source rectangle is given by edges, right and bottom excluded. A corner cut off on one
  // side shifts the other: at (-1, -1) source pixel 5 lands at the origin, while a source corner
  // of (-1, -1) puts pixel 1 at (1, 1). The INT_MIN and INT_MAX rows fail if a position and a size
  // are added in 32 bits and wrap round into the target.
  const Case cases[] = {
      {"inside", 1, 1, 0, 0, 3, 2, {0, 0, 0, 0, 0, 1, 2, 3, 0, 4, 5, 6}},
      {"left of and above the target", -1, -1, 0, 0, 3, 2, {5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"negative source corner", 0, 0, -1, -1, 3, 2, {0, 0, 0, 0, 0, 1, 2, 3, 0, 4, 5, 6}},
      {"past the right and bottom", 2, 2, 0, 0, 3, 2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2}},
      {"rectangle wider than the source", 0, 0, 1, 0, 99, 99, {2, 3, 0, 0, 5, 6, 0, 0, 0, 0, 0, 0}},
      {"entirely outside", 4, 0, 0, 0, 3, 2, std::vector<uint32_t>(12, 0)},
      {"empty rectangle", 0, 0, 2, 0, 1, 2, std::vector<uint32_t>(12, 0)},
      {"huge positions", INT_MAX, INT_MAX, 0, 0, 3, 2, std::vector<uint32_t>(12, 0)},
      {"huge negative positions", INT_MIN, INT_MIN, 0, 0, INT_MAX, INT_MAX,
       std::vector<uint32_t>(12, 0)},
      {"huge source corner", 0, 0, INT_MIN, INT_MIN, INT_MIN + 2, INT_MIN + 1,
       std::vector<uint32_t>(12, 0)},
      {"huge right edge", 3, 0, 0, 0, INT_MAX, INT_MAX, {0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With alpha 0 and t 0 the alpha type draws opaque pixels, so both types share one expected
    // picture.
    for (int32_t type : {kGraphicOpaque, kGraphicAlpha}) {
      Graphic dst, src;
      Make(dst, kGraphicOpaque, 4, 3, std::vector<uint32_t>(12, 0));
      Make(src, type, 3, 2, pixels, std::vector<uint32_t>(6, 0));
      BlitGraphic(dst, c.x, c.y, src, c.left, c.top, c.right, c.bottom, 0);
      EXPECT_EQ(Top(dst), c.expected) << "type " << type;
    }
  }
}

TEST(Blitter, ClippedForms) {
  const std::vector<uint32_t> pixels = {1, 2, 3, 4, 5, 6};
  struct Case {
    const char* name;
    int32_t x, y;
    Rect clip;
    std::vector<uint32_t> expected;
  };
  // The clip's right and bottom edges are excluded too: {1, 1, 2, 2} lets through the single
  // target pixel (1, 1), which receives source pixel 5.
  const Case cases[] = {
      {"cut on every side", 0, 0, {1, 1, 2, 2}, {0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0}},
      {"clip larger than the target",
       1,
       1,
       {-99, -99, 99, 99},
       {0, 0, 0, 0, 0, 1, 2, 3, 0, 4, 5, 6}},
      {"no overlap", 0, 0, {3, 0, 4, 3}, std::vector<uint32_t>(12, 0)},
      {"huge clip",
       INT_MIN,
       INT_MIN,
       {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
       std::vector<uint32_t>(12, 0)},
      {"past the target", 5, 0, {0, 0, 4, 3}, std::vector<uint32_t>(12, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graphic dst, src;
    Make(dst, kGraphicOpaque, 4, 3, std::vector<uint32_t>(12, 0));
    Make(src, kGraphicOpaque, 3, 2, pixels);
    BlitGraphicClipped(dst, c.x, c.y, src, 0, 0, 3, 2, c.clip, 0);
    EXPECT_EQ(Top(dst), c.expected);
    // The mask form on white: black where drawn.
    Graphic mask;
    Make(mask, kGraphicOpaque, 4, 3, std::vector<uint32_t>(12, 0x00FFFFFF));
    BlendBlitClipped(mask, c.x, c.y, src, 0, 0, 3, 2, c.clip, 0);
    // Every source pixel is nonzero, so a 0 in the expected list can only mean a pixel that was
    // not drawn, and there the mask must still be white.
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(Top(mask)[i], c.expected[i] ? 0u : 0x00FFFFFFu) << i;
  }
}

TEST(Blitter, LerpColour) {
  // Weights of exactly 0x00FFFFFF and 0 return one of the colours whole, with its fourth byte.
  EXPECT_EQ(LerpColour(0x7F102030, 0x6F405060, 0x00FFFFFF), 0x6F405060u);
  EXPECT_EQ(LerpColour(0x7F102030, 0x6F405060, 0), 0x7F102030u);
  // 255 * 128 >> 8 = 127. In the opposite direction below, -32640 >> 8 is floored to -128, and 255
  // - 128 is 127 again.
  EXPECT_EQ(LerpColour(0x00000000, 0x00FFFFFF, 0x00808080), 0x007F7F7Fu);
  EXPECT_EQ(LerpColour(0x00FFFFFF, 0x00000000, 0x00808080), 0x007F7F7Fu);  // flooring shift
  // Full weight in a single channel is no shortcut, so red stops one short: 16 + (239 * 255 >> 8)
  // = 254, or 0xFE.
  EXPECT_EQ(LerpColour(0x00102030, 0x00FFFFFF, 0x00FF0000), 0x00FE2030u);  // per channel
  EXPECT_EQ(LerpColour(0x00102030, 0x00FFFFFF, 0xFFFFFFFF), 0x00FEFEFEu);  // not the shortcut
}

TEST(Blitter, BlendBlitThroughTheWeightPicture) {
  struct Case {
    const char* name;
    int32_t type;
    uint32_t d, s, a;
    int32_t t;
    uint32_t w, expected;
  };
  // The source is first blended with the target by its own type and t, and the result is then
  // mixed in by the weight picture. White at t 128 over black gives 128, and a weight of 0x80
  // turns that into 128 * 128 >> 8 = 64, or 0x40. The alpha row expects 0x96, the plain formula's
  // value, although the lane flag is set.
  const Case cases[] = {
      {"opaque, weight white: the source", kGraphicOpaque, 0x102030, 0x7F405060, 0, 0, 0x00FFFFFF,
       0x7F405060},
      {"opaque, weight 0: left", kGraphicOpaque, 0x102030, 0x405060, 0, 0, 0, 0x102030},
      {"opaque, weight half", kGraphicOpaque, 0x000000, 0xFFFFFF, 0, 0, 0x808080, 0x7F7F7F},
      {"opaque with t, then half", kGraphicOpaque, 0x000000, 0xFFFFFF, 0, 128, 0x808080, 0x404040},
      {"alpha clear: left", kGraphicAlpha, 0x102030, 0x405060, 0x00FFFFFF, 0, 0x00FFFFFF, 0x102030},
      {"alpha half, weight white", kGraphicAlpha, 0x646464, 0xC8C8C8, 0x808080, 0, 0x00FFFFFF,
       0x969696},
      {"key colour: left", kGraphicColourKey, 0x102030, 0xFF00FF, 0, 0, 0x00FFFFFF, 0x102030},
      {"additive draws nothing", kGraphicAdditive, 0x102030, 0x405060, 0, 0, 0x00FFFFFF, 0x102030},
      {"subtractive draws nothing", kGraphicSubtractive, 0x102030, 0x405060, 0, 0, 0x00FFFFFF,
       0x102030},
  };
  ScopedMmx lanes(true);  // BlendBlit has no lane path
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graphic dst, src, weight;
    Make(dst, kGraphicOpaque, 2, 1, {c.d, 0x010101});
    // The second source pixel is the key colour (bottom-left is the first stored pixel).
    Make(src, c.type, 2, 1, {c.s, 0xFF00FF}, {c.a, c.a});
    Make(weight, kGraphicOpaque, 2, 1, {c.w, c.w});
    if (c.type == kGraphicColourKey) src.ColourLine(0)[0] = 0xFF00FF;
    BlendBlit(dst, 0, 0, src, 0, 0, 1, 1, c.t, weight);
    EXPECT_EQ(dst.colour[0], c.expected) << std::hex << dst.colour[0];
    // Only one pixel was asked for, so the second must keep its value even though source and
    // weight both cover it.
    EXPECT_EQ(dst.colour[1], 0x010101u);
  }
}

TEST(Blitter, MaskBlit) {
  struct Case {
    const char* name;
    int32_t type;
    uint32_t s, a;
    int32_t t;
    uint32_t expected;
  };
  // The source's colour matters only for the key test; otherwise the target is darkened by its
  // weight. On white, alpha 0x80 gives 255 * 128 >> 8 = 127 and t 128, with weight 127, gives 126.
  // A red weight of 0xFF still loses one level, while a fully clear alpha word leaves the pixel as
  // it was.
  const Case cases[] = {
      {"opaque: black silhouette", kGraphicOpaque, 0x123456, 0, 0, 0},
      {"opaque with t 128", kGraphicOpaque, 0x123456, 0, 128, 0x7E7E7E},
      {"alpha half", kGraphicAlpha, 0x123456, 0x808080, 0, 0x7F7F7F},
      {"alpha clear leaves", kGraphicAlpha, 0x123456, 0x00FFFFFF, 0, 0x00FFFFFF},
      {"alpha red channel only", kGraphicAlpha, 0x123456, 0x00FF0000, 0, 0x00FE0000},
      {"key colour leaves", kGraphicColourKey, 0xFF00FF, 0, 0, 0x00FFFFFF},
      {"additive: nothing", kGraphicAdditive, 0x123456, 0, 0, 0x00FFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graphic dst, src;
    Make(dst, kGraphicOpaque, 1, 1, {0x00FFFFFF});
    Make(src, c.type, 1, 1, {c.s}, {c.a});
    BlendBlitRect(dst, 0, 0, src, 0, 0, 1, 1, c.t);
    EXPECT_EQ(dst.colour[0], c.expected) << std::hex << dst.colour[0];
  }
  // A key picture blackens where its colour differs from the key.
  Graphic dst, src;
  Make(dst, kGraphicOpaque, 2, 1, {0x00FFFFFF, 0x00FFFFFF});
  // The first pixel is also the bottom-left one, so it sets the key and is itself skipped.
  Make(src, kGraphicColourKey, 2, 1, {0xFF00FF, 0x123456});
  BlendBlitRect(dst, 0, 0, src, 0, 0, 2, 1, 0);
  EXPECT_EQ(Top(dst), (std::vector<uint32_t>{0x00FFFFFF, 0}));
}

TEST(Blitter, StretchAreaAverages) {
  std::mt19937 rng(3);
  Graphic src, dst;
  std::vector<uint32_t> random(35);
  for (uint32_t& p : random) p = rng();
  Make(src, kGraphicOpaque, 7, 5, random);
  ASSERT_TRUE(dst.Create(7, 5, 32));
  // The numbers after each position are a width and a height, not edges as in BlitGraphic.
  ASSERT_TRUE(StretchBlitGraphic(dst, 0, 0, 7, 5, src, 0, 0, 7, 5));
  EXPECT_EQ(dst.colour, src.colour);  // 1:1 is an exact copy, fourth byte included

  // Each target pixel averages a block of 2 x 2 source pixels. The blue values 0, 2, 1 and 1 make
  // exactly 1; on the right 0, 0, 0 and 1 make 0.25, which becomes 0.
  Make(src, kGraphicOpaque, 4, 2,
       {0x000000, 0x020202, 0x10FF0000, 0x10FF0000,  //
        0x010101, 0x010101, 0x10FF0000, 0x10FF0001});
  ASSERT_TRUE(dst.Create(2, 1, 32));
  ASSERT_TRUE(StretchBlitGraphic(dst, 0, 0, 2, 1, src, 0, 0, 4, 2));
  EXPECT_EQ(Top(dst), (std::vector<uint32_t>{0x010101, 0x10FF0000}));  // 1.0 and 0.25 rounded

  Make(src, kGraphicOpaque, 2, 1, {0x000000, 0xFFFFFF});
  ASSERT_TRUE(dst.Create(4, 1, 32));
  ASSERT_TRUE(StretchBlitGraphic(dst, 0, 0, 4, 1, src, 0, 0, 2, 1));
  EXPECT_EQ(Top(dst), (std::vector<uint32_t>{0, 0, 0xFFFFFF, 0xFFFFFF}));
  ASSERT_TRUE(dst.Create(3, 1, 32));
  ASSERT_TRUE(StretchBlitGraphic(dst, 0, 0, 3, 1, src, 0, 0, 2, 1));
  // The middle pixel covers equal parts of both source pixels, and 127.5 is rounded up to 0x80.
  EXPECT_EQ(Top(dst), (std::vector<uint32_t>{0, 0x808080, 0xFFFFFF}));

  // Partly outside the target: only the visible pixels are written.
  ASSERT_TRUE(dst.Create(2, 1, 32));
  ASSERT_TRUE(StretchBlitGraphic(dst, -1, 0, 2, 1, src, 0, 0, 2, 1));
  EXPECT_EQ(Top(dst), (std::vector<uint32_t>{0xFFFFFF, 0}));
  // Only the return value counts here: extreme sizes must neither overflow nor be refused.
  ASSERT_TRUE(StretchBlitGraphic(dst, INT_MIN, INT_MIN, INT_MAX, INT_MAX, src, 0, 0, 2, 1));

  EXPECT_FALSE(StretchBlitGraphic(dst, 0, 0, 2, 1, src, 3, 0, 2, 1));  // srcX > srcWidth
  EXPECT_FALSE(StretchBlitGraphic(dst, 0, 0, 2, 1, src, 0, 0, 3, 1));  // outside the source
  EXPECT_FALSE(StretchBlitGraphic(dst, 0, 0, 0, 1, src, 0, 0, 2, 1));
  // The stretch refuses an alpha picture even when all sizes fit.
  src.type = kGraphicAlpha;
  EXPECT_FALSE(StretchBlitGraphic(dst, 0, 0, 2, 1, src, 0, 0, 2, 1));
}

TEST(Blitter, FillRect) {
  for (int32_t type : {kGraphicOpaque, kGraphicAlpha, kGraphicAdditive, kGraphicSubtractive,
                       kGraphicColourKey, kGraphicEmpty}) {
    SCOPED_TRACE(type);
    Graphic g;
    Make(g, type, 3, 2, std::vector<uint32_t>(6, 7));
    // The fill colour has red in its low byte, while pixels have it in bits 16 to 23, so 0x0000FF
    // is stored as 0xFF0000. The rectangle is cut to the picture, which leaves two pixels of the
    // top line.
    EXPECT_TRUE(FillGraphicRect(g, {1, 0, 99, 1}, 0x0000FF));
    // For the other two types the call still reports success but changes nothing.
    const bool fills = type != kGraphicColourKey && type != kGraphicEmpty;
    const uint32_t f = fills ? 0xFF0000 : 7;
    EXPECT_EQ(Top(g), (std::vector<uint32_t>{7, f, f, 7, 7, 7}));
    EXPECT_TRUE(FillGraphicRect(g, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 0));
    // A rectangle wholly outside the picture is no error either.
    EXPECT_TRUE(FillGraphicRect(g, {5, 5, 9, 9}, 0));
  }
}

TEST(Blitter, ColourFilters) {
  Graphic g;
  Make(g, kGraphicOpaque, 3, 1, {0xFF0000, 0xFFFFFF, 0x7F000000});
  ApplyGrayscale(g, {0, 0, 1, 1});
  EXPECT_EQ(Top(g)[0], 0x4C4C4Cu);  // 76
  EXPECT_EQ(Top(g)[1], 0xFFFFFFu);  // outside the rectangle

  ApplySepia(g, {1, -5, 99, 99});
  EXPECT_EQ(Top(g)[1], 0xFFFCD5u);    // white: 255, 252, 213
  EXPECT_EQ(Top(g)[2], 0x7F140000u);  // black: 20, 0, 0; the fourth byte stays

  std::mt19937 rng(5);
  std::vector<uint32_t> random(64);
  for (uint32_t& p : random) p = rng();
  Make(g, kGraphicOpaque, 8, 8, random);
  ApplyNegative(g, {0, 0, 8, 8});
  // Only the three colour bytes are inverted. The fourth stays as it was, so a second pass
  // restores the picture exactly.
  EXPECT_EQ((Top(g)[0] ^ random[0]), 0x00FFFFFFu);
  ApplyNegative(g, {0, 0, 8, 8});
  EXPECT_EQ(Top(g), random);
}

TEST(Blitter, ProcessorByte) {
#if defined(__x86_64__)
  // Every 64-bit x86 processor has MMX and other architectures have none. On 32-bit x86 the answer
  // depends on the machine, so nothing is checked there.
  EXPECT_TRUE(DetectProcessorMmx());
#elif !defined(__i386__)
  EXPECT_FALSE(DetectProcessorMmx());
#endif
}

// Sets the vector form for one scope; the forms the processor lacks are skipped.
class ScopedSimd {
 public:
  explicit ScopedSimd(SimdForm form) : old_(ActiveSimdForm()), set_(SetSimdForm(form)) {}
  ~ScopedSimd() { SetSimdForm(old_); }
  // SetSimdForm returns the form now in use, which differs from the wanted one when the processor
  // lacks it.
  bool Active(SimdForm wanted) const { return set_ == wanted; }

 private:
  // Members are initialised in the order declared here, so old_ must stay before set_; otherwise
  // it would record the form that was just set and the destructor would restore nothing.
  SimdForm old_, set_;
};

constexpr SimdForm kVectorForms[] = {SimdForm::kSse2, SimdForm::kAvx2};

// Every vector form of the rows against the plain rows on random pictures, both formulas,
// every row length from 1 to 19 (so the vector steps and the tails are all covered).
TEST(Blitter, VectorRowsMatchPlainRows) {
  std::mt19937 rng(11);
  // Clear, opaque and fourth-byte-only words decide the shortcuts, yet purely random words would
  // almost never hit them. A third of the alpha pixels is therefore taken from this list.
  const uint32_t specials[] = {0, 0x00FFFFFF, 0xFF000000, 0xFFFFFFFF, 0x00808080, 0x80FFFFFF};
  auto pixel = [&](bool alpha) {
    if (alpha && rng() % 3 == 0) return specials[rng() % 6];
    return uint32_t(rng());
  };
  for (bool mmx : {false, true}) {
    ScopedMmx m(mmx);
    // 95 rounds visit each of the 19 lengths five times. As 19 and 4 share no factor, every length
    // meets the forced t of 0 at least once and a random t at least three times.
    for (int round = 0; round < 95; ++round) {
      const int32_t w = 1 + round % 19, h = 3;
      std::vector<uint32_t> d(size_t(w * h)), s(d.size()), a(d.size());
      for (size_t i = 0; i < d.size(); ++i)
        d[i] = pixel(false), s[i] = pixel(false), a[i] = pixel(true);
      const int32_t t = round % 4 == 0 ? 0 : int32_t(rng() % 256);
      for (int32_t type : {kGraphicOpaque, kGraphicAlpha}) {
        Graphic src, plain;
        Make(src, type, w, h, s, a);
        Make(plain, kGraphicOpaque, w, h, d);
        {
          // The reference is drawn in its own scope, so the plain form is gone again before the
          // vector forms are set.
          ScopedSimd simd(SimdForm::kPlain);
          BlitGraphic(plain, 0, 0, src, 0, 0, w, h, t);
        }
        for (SimdForm form : kVectorForms) {
          ScopedSimd simd(form);
          Graphic fast;
          Make(fast, kGraphicOpaque, w, h, d);
          BlitGraphic(fast, 0, 0, src, 0, 0, w, h, t);
          ASSERT_EQ(fast.colour, plain.colour)
              << SimdFormName(form) << " mmx " << mmx << " type " << type << " t " << t;
        }
      }
    }
  }
}

// Every vector form of the filters against the plain one on every colour with a varying
// fourth byte, in rows whose length leaves a tail after the vector steps, and on cut
// rectangles.
TEST(Blitter, VectorFiltersMatchPlainFilters) {
  using Filter = void (*)(Graphic&, const Rect&);
  const Filter filters[] = {ApplySepia, ApplyGrayscale, ApplyNegative};
  // 4099 is 4096 + 3, so steps of 4 or 8 pixels leave a tail of three.
  constexpr int32_t kW = 4099, kH = 64;
  std::vector<uint32_t> pixels(size_t(kW) * kH);
  // Each pass covers 4099 * 64 = 262336 colours, and 64 passes cover all 2^24. The last one runs
  // 12288 past the end, and the mask below wraps those back to the first colours.
  for (uint32_t first = 0; first < (1u << 24); first += uint32_t(pixels.size())) {
    for (size_t i = 0; i < pixels.size(); ++i) {
      const uint32_t c = (first + uint32_t(i)) & 0x00FFFFFF;
      // The multiplication spreads the fourth byte over many values, yet keeps it fixed for each
      // colour, so a failure repeats on the next run.
      pixels[i] = c | ((c * 2654435761u) & 0xFF000000u);
    }
    for (Filter f : filters) {
      Graphic plain;
      Make(plain, kGraphicOpaque, kW, kH, pixels);
      {
        ScopedSimd simd(SimdForm::kPlain);
        f(plain, {0, 0, kW, kH});
      }
      for (SimdForm form : kVectorForms) {
        ScopedSimd simd(form);
        // Without the form, the run would only repeat a comparison made elsewhere, at the cost of
        // a full pass over the pixels.
        if (!simd.Active(form)) continue;
        Graphic fast;
        Make(fast, kGraphicOpaque, kW, kH, pixels);
        f(fast, {0, 0, kW, kH});
        ASSERT_EQ(fast.colour, plain.colour) << SimdFormName(form) << " colours from " << first;
      }
    }
  }
  std::mt19937 rng(3);
  for (int round = 0; round < 40; ++round) {
    std::vector<uint32_t> random(19 * 5);
    for (uint32_t& p : random) p = rng();
    // Left runs from -1 to 19 and right from 0 to 20 on a picture 19 wide, and the rows likewise
    // from -1 to 5 and 0 to 6 on a height of 5. Some rectangles therefore stick out, are empty or
    // have their edges reversed, and every form has to treat them alike.
    const Rect cut{int32_t(rng() % 21) - 1, int32_t(rng() % 7) - 1, int32_t(rng() % 21),
                   int32_t(rng() % 7)};
    for (Filter f : filters) {
      Graphic plain;
      Make(plain, kGraphicOpaque, 19, 5, random);
      {
        ScopedSimd simd(SimdForm::kPlain);
        f(plain, cut);
      }
      for (SimdForm form : kVectorForms) {
        ScopedSimd simd(form);
        Graphic fast;
        Make(fast, kGraphicOpaque, 19, 5, random);
        f(fast, cut);
        ASSERT_EQ(fast.colour, plain.colour) << SimdFormName(form) << " round " << round;
      }
    }
  }
}

}  // namespace
}  // namespace quox
