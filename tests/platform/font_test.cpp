// The font backend on the machine's real IPA fonts: metrics, CP932 decoding, the pixels
// it writes, face substitution and the face list.
#include "platform/font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "platform/text.h"

namespace quox {
namespace {

// Sets the size alone, so face, weight and slant keep their FontSpec defaults.
FontSpec Gothic(int32_t height, int32_t width = 0) {
  FontSpec f;
  f.height = height;
  f.width = width;
  return f;
}

// Owns the pixels and a buffer that points into them. A copy's buffer would still point at the
// first picture's pixels, so hand on the buffer or a reference.
struct Picture {
  Picture(int32_t w, int32_t h, uint32_t fill) : pixels(size_t(w) * size_t(h), fill) {
    buffer.pixels = pixels.data();
    buffer.width = w;
    buffer.height = h;
  }
  // Takes y from the top, while rows are stored bottom-up: in a picture 40 high, y = 0 reads
  // stored row 39.
  uint32_t At(int32_t x, int32_t y) const {
    return pixels[size_t(buffer.height - 1 - y) * size_t(buffer.width) + size_t(x)];
  }
  std::vector<uint32_t> pixels;
  PixelBuffer buffer;
};

TEST(FontBackend, AAt96PixelsIsOneEmSquare) {
  const std::string a = Cp932Literal("あ");
  EXPECT_EQ(FontBackend().Measure(Gothic(96), a).cx, 96);
  EXPECT_EQ(FontBackend().Measure(Gothic(96), a).cy, 96);
  // A negative height is the same em; the cell height is never the ink.
  EXPECT_EQ(FontBackend().Measure(Gothic(-96), a).cy, 96);
  EXPECT_EQ(FontBackend().Measure(Gothic(96), "ab").cy, 96);
  // A width sets the horizontal size to twice itself.
  EXPECT_EQ(FontBackend().Measure(Gothic(96, 24), a).cx, 48);
  // Two full-width characters of 96 and a half-width letter of 48 give 240.
  EXPECT_EQ(FontBackend().Measure(Gothic(96), a + a + "A").cx, 96 + 96 + 48);
}

TEST(FontBackend, AnyNumberOfSizes) {
  // More sizes than the backend keeps: the early ones are made again when asked for.
  const std::string a = Cp932Literal("あ");
  for (int round = 0; round < 2; ++round)
    for (int32_t h = 1; h <= 300; ++h) ASSERT_EQ(FontBackend().Measure(Gothic(h), a).cx, h);
}

TEST(FontBackend, InkStaysInsideTheCell) {
  // The baseline is placed so that ascent and descent fill the cell: tall kanji and
  // descenders both stay inside the 96 rows below y.
  for (const std::string& text : {Cp932Literal("あ"), Cp932Literal("闘"), std::string("gjy|")}) {
    Picture pic(400, 160, 0x00FFFFFF);
    FontBackend().Draw(Gothic(96), text, pic.buffer, 0, 30, 0, std::nullopt);
    // Both limits start beyond the opposite edge, so the first inked pixel sets them. A blank
    // picture leaves 160 and -1, which would pass the first two checks below; the height check is
    // what rejects it.
    int32_t top = 160, bottom = -1;
    for (int32_t y = 0; y < 160; ++y)
      for (int32_t x = 0; x < 400; ++x)
        if (pic.At(x, y) != 0x00FFFFFF) {
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
    EXPECT_GE(top, 30) << text;
    EXPECT_LT(bottom, 30 + 96) << text;
    EXPECT_GT(bottom - top, 60) << text;
  }
}

TEST(FontBackend, DecodesCp932CharacterByCharacter) {
  struct Case {
    std::string bytes;
    size_t length;
    char32_t code;
  } cases[] = {
      {"\x5C", 1, 0x5C},       {"\x7E", 1, 0x7E},       {"\xB1", 1, 0xFF71},
      {"\x87\x40", 2, 0x2460}, {"\x82\xA0", 2, 0x3042},  // あ
      {"\x81\x20", 2, 0},                                // a trail byte that is none
      {"\x82", 1, 0},                                    // a lone lead byte
  };
  for (const Case& c : cases) {
    // The preset is not one of the expected codes, so a decoder that leaves the output untouched
    // on bad bytes fails the check.
    char32_t code = 0xFFFF;
    // The length tells a caller how far to step. A bad pair is skipped as two bytes, while a lead
    // byte with nothing after it counts as one.
    EXPECT_EQ(DecodeCp932Char(c.bytes, 0, code), c.length) << c.bytes;
    EXPECT_EQ(code, c.code) << c.bytes;
  }
  // The byte after a lead byte at the end of the text is never read.
  const char buffer[] = "\x82\xA0";
  char32_t code = 1;
  // The view holds one byte although 0xA0 follows it in memory. Reading on would return length 2
  // and code 0x3042.
  EXPECT_EQ(DecodeCp932Char(std::string_view(buffer, 1), 0, code), 1u);
  EXPECT_EQ(code, 0u);
  // At the end of the text the length is 0, so a loop stepping by it must test for the end itself.
  EXPECT_EQ(DecodeCp932Char(std::string_view(buffer, 1), 1, code), 0u);
}

TEST(FontBackend, SpecialCharactersDrawAndBadOnesDrawNothing) {
  struct Case {
    std::string text;
    int32_t advance;
    bool ink;
  } cases[] = {
      {"\x5C", 48, true},     {"\x7E", 48, true},     {"\xB1", 48, true},
      {"\x87\x40", 96, true}, {"\x81\x20", 0, false}, {"\x82", 0, false},
  };
  for (const Case& c : cases) {
    // Bad bytes must measure 0 as well as draw nothing, or the text after them would be shifted.
    EXPECT_EQ(FontBackend().Measure(Gothic(96), c.text).cx, c.advance) << c.text;
    Picture pic(120, 100, 0x00FFFFFF);
    FontBackend().Draw(Gothic(96), c.text, pic.buffer, 2, 2, 0, std::nullopt);
    bool ink = false;
    for (uint32_t p : pic.pixels) ink |= p != 0x00FFFFFF;
    EXPECT_EQ(ink, c.ink) << c.text;
  }
}

TEST(FontBackend, WrittenPixelsHaveFourthByteZero) {
  const std::string text = Cp932Literal("漢字かなAb");
  // The fill has a nonzero top byte, so a written pixel, whose top byte must be 0, can't be
  // mistaken for an untouched one.
  const uint32_t fill = 0xAB123456;
  for (bool opaque : {false, true}) {
    Picture pic(200, 40, fill);
    FontBackend().Draw(Gothic(24), text, pic.buffer, 3, 4, 0x00FF8040,
                       opaque ? std::optional<uint32_t>(0x00102030) : std::nullopt);
    int changed = 0, full = 0;
    for (uint32_t p : pic.pixels) {
      if (p == fill) continue;
      ++changed;
      EXPECT_EQ(p >> 24, 0u);
      // Counts pixels that carry the exact text colour; blended edge pixels differ from it and add
      // 0.
      full += p == 0x00FF8040;
    }
    EXPECT_GT(full, 0);
    const int32_t cx = FontBackend().Measure(Gothic(24), text).cx;
    if (opaque) {
      // The ground covers the whole extent box and nothing outside it.
      EXPECT_EQ(pic.At(3, 4) >> 24, 0u);
      // The box starts at (3, 4) and is cx wide and 24 high, so its last row is 4 + 23 = 27 and
      // row 28 is the first one below it.
      EXPECT_EQ(pic.At(3 + cx - 1, 4 + 23) >> 24, 0u);
      EXPECT_EQ(pic.At(3 + cx, 4), fill);
      EXPECT_EQ(pic.At(2, 4), fill);
      EXPECT_EQ(pic.At(3, 28), fill);
    }
    EXPECT_GT(changed, 0);
  }
}

TEST(FontBackend, ClipsToThePictureAndAStride) {
  // Rows 10 words apart, only 8 of them the picture: the two words beyond stay.
  std::vector<uint32_t> words(10 * 20, 0x00FFFFFF);
  // Width 8, height 20 and a stride of 10 words.
  PixelBuffer b{words.data(), 8, 20, 10};
  const std::string text = Cp932Literal("あいう");
  // The text is 96 wide and 32 high. From y = -10 it would cover rows -10 to 21, so it is cut at
  // the top and bottom; it overruns the right edge at each x, and the left edge too at the
  // negative ones. The opaque ground makes a missed clip show even where there is no ink.
  for (int32_t x : {-30, -5, 0, 4}) FontBackend().Draw(Gothic(32), text, b, x, -10, 0, 0x00808080);
  for (int32_t row = 0; row < 20; ++row) {
    EXPECT_EQ(words[size_t(row) * 10 + 8], 0x00FFFFFFu);
    EXPECT_EQ(words[size_t(row) * 10 + 9], 0x00FFFFFFu);
  }
}

TEST(FontBackend, BoldAndItalicChangeTheInk) {
  const std::string text = Cp932Literal("線");
  // Returns the total darkness with the pixels: a white pixel adds 0 and a black one 255, so
  // heavier strokes give a larger sum.
  auto inkOf = [&](const FontSpec& f) {
    Picture pic(60, 50, 0x00FFFFFF);
    FontBackend().Draw(f, text, pic.buffer, 4, 4, 0, std::nullopt);
    int64_t sum = 0;
    for (uint32_t p : pic.pixels) sum += 255 - int64_t(p & 0xFF);
    return std::make_pair(sum, pic.pixels);
  };
  FontSpec bold = Gothic(40), italic = Gothic(40);
  bold.weight = 700;
  italic.italic = true;
  const auto plain = inkOf(Gothic(40));
  // Bold must add more than a tenth: a plain sum of 10000 needs a bold one above 11000.
  EXPECT_GT(inkOf(bold).first, plain.first * 11 / 10);
  // Slanting moves ink without necessarily adding any, so the pixels are compared instead of the
  // sums.
  EXPECT_NE(inkOf(italic).second, plain.second);
  EXPECT_GE(FontBackend().Measure(bold, text).cx, FontBackend().Measure(Gothic(40), text).cx);
}

TEST(FontBackend, FaceNamesResolveToJapaneseFaces) {
  struct Case {
    const char* face;
    const char* family;
  } cases[] = {
      {"", "IPAGothic"},
      {"ＭＳ ゴシック", "IPAGothic"},
      {"ＭＳ Ｐゴシック", "IPAPGothic"},
      {"MS PGothic", "IPAPGothic"},
      {"ＭＳ 明朝", "IPAMincho"},
      {"MS Mincho", "IPAMincho"},
      {"IPAPMincho", "IPAPMincho"},
      {"IPA明朝", "IPAMincho"},
      {"No Such Face", "IPAGothic"},
      {"DejaVu Sans", "IPAGothic"},  // a Latin face never wins
  };
  for (const Case& c : cases) {
    FontSpec f;
    // The table is UTF-8 source text, but a FontSpec takes its face name in CP932.
    f.face = Cp932Literal(c.face);
    EXPECT_EQ(ResolvedFontFamily(f), c.family) << c.face;
  }
}

TEST(FontBackend, EnumeratesJapaneseFacesInCp932) {
  const std::vector<std::string> faces = EnumerateFontFaces();
  auto has = [&](const std::string& name) {
    for (const auto& f : faces)
      if (f == name) return true;
    return false;
  };
  EXPECT_TRUE(has("IPAGothic"));
  // The same family must be listed under its Japanese name as well as its Latin one.
  EXPECT_TRUE(has(Cp932Literal("IPAゴシック")));
  EXPECT_TRUE(has("IPAMincho"));
  for (const auto& f : faces) {
    EXPECT_LE(f.size(), kMaxFaceNameBytes);
    EXPECT_TRUE(IsValidCp932(f)) << f;
  }
}

TEST(FontBackend, TwoThreadsDrawAtOnce) {
  const std::string text = Cp932Literal("同時に描く");
  Picture reference(200, 40, 0x00FFFFFF);
  // Drawn before the threads start, so it shows the result without any competition.
  FontBackend().Draw(Gothic(30), text, reference.buffer, 0, 0, 0, std::nullopt);
  auto work = [&](std::vector<uint32_t>* result) {
    for (int i = 0; i < 20; ++i) {
      Picture pic(200, 40, 0x00FFFFFF);
      // Heights alternate between 30 and 31, which makes the threads ask for different sizes while
      // both are drawing.
      FontBackend().Draw(Gothic(30 + (i & 1)), text, pic.buffer, 0, 0, 0, std::nullopt);
      // Pass 18 is even, so its height is 30 like the reference; an odd pass would give a picture
      // of height 31 that can't match.
      if (i == 18) *result = pic.pixels;
    }
  };
  std::vector<uint32_t> a, b;
  std::thread t1(work, &a), t2(work, &b);
  // Each thread fills its own vector, and both must be joined before those are read.
  t1.join();
  t2.join();
  EXPECT_EQ(a, reference.pixels);
  EXPECT_EQ(b, reference.pixels);
}

}  // namespace
}  // namespace quox
