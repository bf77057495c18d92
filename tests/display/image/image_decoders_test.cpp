// BMP, PNG and container decoding, checked pixel by pixel, and hostile files.
#include <gtest/gtest.h>
#include <zlib.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>

#include "display/image/graphic.h"
#include "display/image/image_decoders.h"
#include "platform/bytes.h"
#include "support/image_writers.h"

namespace quox {
namespace {

using test::BmpFixture;
using test::PngFixture;
using test::QxgFixture;

// The picture's lines from the top, as words.
std::vector<std::vector<uint32_t>> Lines(const Graphic& g) {
  // Goes through ColourLine and copies exactly width words, so spare words at the end of a longer
  // line would not enter the comparison.
  std::vector<std::vector<uint32_t>> out;
  for (int32_t y = 0; y < g.height; ++y)
    out.emplace_back(g.ColourLine(y), g.ColourLine(y) + g.width);
  return out;
}
// The record must have an alpha plane; callers load or decode one first.
std::vector<std::vector<uint32_t>> AlphaLines(const Graphic& g) {
  std::vector<std::vector<uint32_t>> out;
  for (int32_t y = 0; y < g.height; ++y) out.emplace_back(g.AlphaLine(y), g.AlphaLine(y) + g.width);
  return out;
}

// Colours in the order of the plane, 0x00RRGGBB. K is 0 and so also matches pixels that a decoder
// left untouched.
constexpr uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF, W = 0xFFFFFF, K = 0;

// Rows are given in file order: bottom row first for a positive height, top row first for a
// negative one. The expected lines in the cases run from the top, so for bottom-up files the two
// lists look reversed.
BmpFixture Bmp(int32_t w, int32_t h, uint16_t bits, std::vector<uint32_t> storedRows,
               std::vector<uint32_t> palette = {}) {
  BmpFixture f;
  f.width = w;
  f.height = h;
  f.bitCount = bits;
  f.palette = std::move(palette);
  // A negative height marks a top-down file, but the packer needs the number of rows: -2 packs 2.
  f.data = test::PackBmpRows(storedRows, w, h < 0 ? -h : h, bits);
  return f;
}

struct BmpCase {
  const char* name;
  BmpFixture fixture;
  std::vector<std::vector<uint32_t>> lines;  // expected, from the top
};

// Here one fixture stands for a storage form, with small pictures whose expected pixels can be
// worked out by hand. Rows are mostly three pixels wide, so that packed bits and row padding come
// into play.
std::vector<BmpCase> BmpCases() {
  std::vector<BmpCase> cases;
  cases.push_back({"1-bit", Bmp(3, 2, 1, {0, 1, 1, 1, 0, 1}, {K, W}), {{W, K, W}, {K, W, W}}});
  {
    std::vector<uint32_t> grey16;
    // Grey steps with both hex digits equal: index 7 gives 0x777777 and index 15 gives white.
    for (uint32_t i = 0; i < 16; ++i) grey16.push_back(i * 0x111111);
    cases.push_back({"4-bit",
                     Bmp(3, 2, 4, {0, 15, 7, 1, 2, 3}, grey16),
                     {{0x111111, 0x222222, 0x333333}, {0, W, 0x777777}}});
  }
  {
    BmpFixture f = Bmp(3, 2, 8, {0, 1, 2, 2, 5, 0}, {R, G, B});
    f.clrUsed = 3;  // index 5 lies past the palette: black
    cases.push_back({"8-bit short palette", f, {{B, K, R}, {R, G, B}}});
  }
  // Five bits widen to eight by repeating the top bits below. In 0x4210 the three fields are 16,
  // and 16 becomes 128 + 4 = 0x84. That way 31 reaches exactly 255.
  cases.push_back({"16-bit 555",
                   Bmp(3, 2, 16, {0x7FFF, 0, 0x4210, 0x7C00, 0x03E0, 0x001F}),
                   {{R, G, B}, {W, K, 0x848484}}});
  {
    // Green has six bits here. In 0x0841 red is 1, green 2 and blue 1; 1 * 8 and 2 * 4 both give
    // 8, hence 0x080808.
    BmpFixture f = Bmp(3, 1, 16, {0xF800, 0x07E0, 0x0841});
    f.compression = 3;
    f.masks[0] = 0xF800, f.masks[1] = 0x07E0, f.masks[2] = 0x001F;
    cases.push_back({"16-bit 565 bit fields", f, {{R, G, 0x080808}}});
  }
  cases.push_back({"24-bit bottom-up",
                   Bmp(3, 2, 24, {W, K, 0x123456, R, G, B}),
                   {{R, G, B}, {W, K, 0x123456}}});
  // The same picture as the case before with its rows stored the other way round, so both must
  // give equal lines.
  cases.push_back({"24-bit top-down",
                   Bmp(3, -2, 24, {R, G, B, W, K, 0x123456}),
                   {{R, G, B}, {W, K, 0x123456}}});
  cases.push_back({"32-bit keeps the fourth byte",
                   Bmp(2, 1, 32, {0xAB112233, 0x00445566}),
                   {{0xAB112233, 0x00445566}}});
  {
    // The masks cover the low three bytes, so the top byte 7F is no colour and is carried through.
    BmpFixture f = Bmp(2, 1, 32, {0x7F010203, 0x00FFFFFF});
    f.compression = 3;
    f.headerSize = 124;
    f.masks[0] = 0xFF0000, f.masks[1] = 0xFF00, f.masks[2] = 0xFF;
    cases.push_back({"32-bit V5 bit fields", f, {{0x7F010203, W}}});
  }
  {
    BmpFixture f = Bmp(1, -1, 32, {0x00332211});
    f.compression = 3;
    f.headerSize = 108;
    // Red sits in the low byte here: 0x00332211 has red 11, green 22 and blue 33, and comes out as
    // 0x112233.
    f.masks[0] = 0xFF, f.masks[1] = 0xFF00, f.masks[2] = 0xFF0000;
    cases.push_back({"32-bit V4 RGB-order fields, top-down", f, {{0x112233}}});
  }
  {
    // 10-bit fields fill the top byte with red: it is colour, so the fourth byte is 0.
    BmpFixture f = Bmp(2, 1, 32, {0x3FFFFFFF, 0xC0401004});
    f.compression = 3;
    f.masks[0] = 0x3FF00000, f.masks[1] = 0x000FFC00, f.masks[2] = 0x000003FF;
    cases.push_back({"32-bit 10-bit fields", f, {{W, 0x010101}}});
  }
  {
    BmpFixture f = Bmp(2, 2, 8, {1, 0, 0, 1}, {R, G});
    // Size 12 selects the old core header, with 16-bit sides and palette entries of three bytes,
    // so the palette is walked with another step than in the cases above.
    f.headerSize = 12;
    cases.push_back({"core header 8-bit", f, {{R, G}, {G, R}}});
  }
  {
    BmpFixture f = Bmp(2, 1, 24, {0x010203, 0x040506});
    f.headerSize = 12;
    cases.push_back({"core header 24-bit", f, {{0x010203, 0x040506}}});
  }
  {
    BmpFixture f;
    f.width = 4, f.height = 3, f.bitCount = 8, f.compression = 1;
    // Entry 0 is blue on purpose: a skipped pixel stays 0, and a decoder that filled the gaps with
    // palette entry 0 would give blue and fail.
    f.palette = {B, R, G};
    // Row 0: a run, then a line end. Row 1: an absolute run of 3 (padded), a line end.
    // Row 2: a delta of one pixel, a run of one, the end. Skipped pixels stay 0.
    f.data = {3, 1, 1, 2, 0, 0, 0, 3, 2, 1, 0, 0, 0, 0, 0, 2, 1, 0, 1, 2, 0, 1};
    cases.push_back({"RLE8", f, {{K, G, K, K}, {G, R, B, K}, {R, R, R, G}}});
  }
  {
    BmpFixture f;
    f.width = 5, f.height = 2, f.bitCount = 4, f.compression = 2;
    f.palette = {K, R, G, B};
    // A run repeats its two nibbles in turn, so {5, 0x12} is 1, 2, 1, 2, 1. The absolute run of 3
    // takes the nibbles 1, 2, 3 from two bytes; two is already even, so no pad byte follows.
    f.data = {5, 0x12, 0, 0, 0, 3, 0x12, 0x30, 0, 1};
    cases.push_back({"RLE4", f, {{R, G, B, K, K}, {R, G, R, G, R}}});
  }
  return cases;
}

TEST(BmpDecoder, DecodesEveryStoredForm) {
  for (const BmpCase& c : BmpCases()) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file = test::BuildBmp(c.fixture);
    Graphic g;
    ASSERT_TRUE(g.LoadFromMemory(file.data(), file.size()));
    EXPECT_EQ(g.type, kGraphicOpaque);
    EXPECT_EQ(g.bitsPerPixel, 32);
    EXPECT_EQ(Lines(g), c.lines);
    EXPECT_EQ(g.CharacterCount(), 0);  // a BMP brings no cell table
    EXPECT_FALSE(g.HasAlpha());
  }
}

// Three pixels take 9 bytes, padded to 12 a row, so the file is 54 + 24 = 78 bytes. The refusal
// cases patch this file at fixed offsets.
std::vector<uint8_t> SmallBmp() { return test::BuildBmp(Bmp(3, 2, 24, {W, K, 1, R, G, B})); }

TEST(BmpDecoder, RefusesBrokenFiles) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
  };
  std::vector<Case> cases;
  const std::vector<uint8_t> good = SmallBmp();
  // Writes four little-endian bytes into a copy of the good file. The offsets used are 10 for the
  // pixel data offset, 14 for the header size, 18 for the width and 22 for the height.
  auto with = [&](size_t at, uint32_t v) {
    std::vector<uint8_t> f = good;
    StoreU32LE(f.data() + at, v);
    return f;
  };
  cases.push_back({"two bytes", {'B', 'M'}});
  cases.push_back({"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 30)});
  // The missing byte is padding at the end of the last stored row, so no pixel is lost, and the
  // file is refused all the same.
  cases.push_back({"pixels cut", std::vector<uint8_t>(good.begin(), good.end() - 1)});
  cases.push_back({"unknown header size", with(14, 64)});
  // 124 is a known header size, but 14 + 124 = 138 is more than the 78 bytes there are.
  cases.push_back({"header size past the end", with(14, 124)});
  cases.push_back({"width 0", with(18, 0)});
  cases.push_back({"height 0", with(22, 0)});
  cases.push_back({"width negative", with(18, uint32_t(-3))});
  // INT_MIN cannot be negated in 32 bits, so turning a negative height into a row count has to
  // rule it out first.
  cases.push_back({"height INT_MIN", with(22, uint32_t(INT_MIN))});
  cases.push_back({"side too long", with(18, 40000)});
  {
    // The product is 2^30 pixels. At four bytes a pixel that is 2^32 bytes, which is 0 in 32-bit
    // arithmetic.
    std::vector<uint8_t> f = with(18, 32768);
    StoreU32LE(f.data() + 22, 32768);
    cases.push_back({"too many pixels", f});
  }
  cases.push_back({"pixel offset past the end", with(10, 0xFFFFFFF0)});
  {
    std::vector<uint8_t> f = good;
    // The depth is a 16-bit field; the four-byte helper would also write over the start of the
    // compression field behind it.
    StoreU16LE(f.data() + 28, 7);
    cases.push_back({"7 bits per pixel", f});
  }
  {
    // 256 entries stated, the pixel offset inside the headers: the palette would run
    // past the end of the file.
    BmpFixture p = Bmp(2, 2, 8, {0, 0, 0, 0}, {R});
    std::vector<uint8_t> f = test::BuildBmp(p);
    // With the pixel offset at 14 the room for the palette cannot be taken from the offset. 256
    // entries of four bytes need 1024 bytes after the headers, far more than this small file
    // holds.
    StoreU32LE(f.data() + 10, 14);
    cases.push_back({"palette past the end", f});
  }
  {
    BmpFixture p;
    // Run-length data is defined for bottom-up files, so the negative height makes this one
    // invalid.
    p.width = 2, p.height = -2, p.bitCount = 8, p.compression = 1, p.palette = {R};
    p.data = {2, 0, 0, 1};
    cases.push_back({"top-down RLE", test::BuildBmp(p)});
  }
  {
    BmpFixture p;
    p.width = 2, p.height = 2, p.bitCount = 4, p.compression = 1, p.palette = {R};
    p.data = {2, 0, 0, 1};
    cases.push_back({"RLE8 at 4 bits", test::BuildBmp(p)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graphic g;
    EXPECT_FALSE(g.LoadFromMemory(c.file.data(), c.file.size()));
    // A refused file must not leave a partly decoded plane behind.
    EXPECT_FALSE(g.HasColour());
  }
}

TEST(BmpDecoder, RunLengthDataThatEndsEarlyOrRunsPastTheEdgeStaysInside) {
  BmpFixture f;
  f.width = 2, f.height = 2, f.bitCount = 8, f.compression = 1, f.palette = {R, G};
  // A run of 255 on a 2-pixel row, a delta far past the right edge, a line end, and an
  // absolute run of 9 of which one byte is there.
  f.data = {255, 1, 0, 2, 200, 0, 0, 0, 0, 9, 1};
  std::vector<uint8_t> file = test::BuildBmp(f);
  Graphic g;
  // Compressed data that ends early still loads, unlike the plain BMP that is one byte short;
  // pixels not reached stay 0.
  ASSERT_TRUE(g.LoadFromMemory(file.data(), file.size()));
  EXPECT_EQ(Lines(g), (std::vector<std::vector<uint32_t>>{{G, K}, {G, G}}));
}

// --- PNG ---

struct PngCase {
  const char* name;
  PngFixture fixture;
  std::vector<std::vector<uint32_t>> lines;
  int32_t type = kGraphicOpaque;
};

// Samples are unpacked values in channel order, top row first, 16 bits wide so that the deepest
// files fit. For palette images they are indices.
PngFixture Png(uint32_t w, uint32_t h, int colourType, int depth, std::vector<uint16_t> samples,
               std::vector<uint32_t> palette = {}) {
  PngFixture f;
  f.width = w, f.height = h, f.colourType = colourType, f.bitDepth = depth;
  f.samples = std::move(samples);
  f.palette = std::move(palette);
  return f;
}

std::vector<PngCase> PngCases() {
  std::vector<PngCase> cases;
  cases.push_back({"grey 1-bit", Png(4, 1, 0, 1, {0, 1, 1, 0}), {{K, W, W, K}}});
  // Low depths are stretched to the full range: two bits multiply by 85, so 1 gives 0x55 and 3
  // gives white.
  cases.push_back({"grey 2-bit", Png(4, 1, 0, 2, {0, 1, 2, 3}), {{K, 0x555555, 0xAAAAAA, W}}});
  {
    std::vector<uint16_t> s;
    std::vector<uint32_t> line;
    // Four bits multiply by 17, so 15 reaches exactly 255; the factor 0x010101 copies the level
    // into the three colour bytes.
    for (uint16_t i = 0; i < 16; ++i) s.push_back(i), line.push_back(i * 17 * 0x010101u);
    cases.push_back({"grey 4-bit: 16 even steps", Png(16, 1, 0, 4, s), {line}});
  }
  cases.push_back({"grey 8-bit", Png(2, 1, 0, 8, {0x12, 0xFE}), {{0x121212, 0xFEFEFE}}});
  // Sixteen bits keep the high byte and do not round: 0x12FF gives 0x12, where rounding would give
  // 0x13.
  cases.push_back({"grey 16-bit", Png(2, 1, 0, 16, {0x12FF, 0xFFFF}), {{0x121212, W}}});
  cases.push_back({"palette 8-bit",
                   Png(3, 2, 3, 8, {0, 1, 2, 2, 1, 0}, {R, G, 0x123456}),
                   {{R, G, 0x123456}, {0x123456, G, R}}});
  cases.push_back({"palette 1-bit", Png(3, 1, 3, 1, {1, 0, 1}, {B, G}), {{G, B, G}}});
  cases.push_back({"palette 2-bit", Png(4, 1, 3, 2, {3, 2, 1, 0}, {R, G, B, W}), {{W, B, G, R}}});
  // Index 9 needs the high bit of its nibble, so a decoder that read fewer bits would miss the
  // blue entry.
  cases.push_back(
      {"palette 4-bit", Png(3, 1, 3, 4, {9, 0, 1}, {R, G, 0, 0, 0, 0, 0, 0, 0, B}), {{B, R, G}}});
  cases.push_back({"RGB 8-bit",
                   Png(2, 2, 2, 8, {255, 0, 0, 0, 255, 0, 1, 2, 3, 255, 255, 255}),
                   {{R, G}, {0x010203, W}}});
  cases.push_back({"RGB 16-bit", Png(1, 1, 2, 16, {0x1200, 0x34FF, 0x5601}), {{0x123456}}});
  // RGBA: the alpha byte rides in the fourth byte of the colour plane.
  cases.push_back({"RGBA 8-bit",
                   Png(2, 1, 6, 8, {1, 2, 3, 255, 4, 5, 6, 0}),
                   {{0xFF010203, 0x00040506}},
                   kGraphicAlpha});
  cases.push_back({"RGBA 16-bit",
                   Png(1, 1, 6, 16, {0x0100, 0x0200, 0x0300, 0x8000}),
                   {{0x80010203}},
                   kGraphicAlpha});
  {
    // tRNS gives no alpha plane: the palette's colours and the grey levels show as stored.
    PngFixture f = Png(2, 1, 3, 8, {0, 1}, {R, G});
    f.paletteAlpha = {0, 128};
    cases.push_back({"palette with tRNS", f, {{R, G}}});
    f = Png(2, 1, 0, 8, {0x12, 0x34});
    f.transparentGrey = 0x12;
    cases.push_back({"grey with tRNS", f, {{0x121212, 0x343434}}});
  }
  // The grey level fills the three colour bytes and the alpha goes on top: 0x80 with alpha 0x10 is
  // 0x10808080.
  cases.push_back({"grey with alpha",
                   Png(2, 1, 4, 8, {0x40, 255, 0x80, 0x10}),
                   {{0xFF404040, 0x10808080}},
                   kGraphicAlpha});
  return cases;
}

TEST(PngDecoder, DecodesEveryColourTypeAndDepth) {
  for (const PngCase& c : PngCases()) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file = test::BuildPng(c.fixture);
    Graphic g;
    ASSERT_TRUE(g.LoadFromMemory(file.data(), file.size()));
    EXPECT_EQ(g.type, c.type);
    EXPECT_EQ(Lines(g), c.lines);
    // The alpha plane exists exactly when the type says so; the cases with tRNS check that it is
    // absent.
    EXPECT_EQ(g.HasAlpha(), c.type == kGraphicAlpha);
    // One character of one still cell over the whole picture.
    ASSERT_EQ(g.CellCount(), 1);
    const GraphicCell& cell = g.cells[0];
    EXPECT_EQ(cell.width, int32_t(c.fixture.width));
    EXPECT_EQ(cell.height, int32_t(c.fixture.height));
    EXPECT_EQ(cell.playMode, 1);
    EXPECT_EQ(g.CharacterCount(), 1);
  }
}

TEST(PngDecoder, AlphaPlaneHoldsTransparencyWithTheAlphaOnTop) {
  // The low three bytes hold 255 minus the alpha and the top byte the alpha itself: 0x40 gives
  // 0xBF, so 0x40BFBFBF. Full alpha gives 0xFF000000 and none gives 0x00FFFFFF.
  std::vector<uint8_t> file =
      test::BuildPng(Png(3, 1, 6, 8, {1, 2, 3, 255, 4, 5, 6, 0, 7, 8, 9, 0x40}));
  Graphic g;
  ASSERT_TRUE(g.DecodePng(file.data(), file.size()));
  EXPECT_EQ(AlphaLines(g),
            (std::vector<std::vector<uint32_t>>{{0xFF000000, 0x00FFFFFF, 0x40BFBFBF}}));
}

TEST(PngDecoder, InterlacedDecodesLikePlain) {
  // The fixed seed gives the same noise in every run, so a failure can be repeated.
  std::mt19937 rng(7);
  // Neither 13 nor 11 is a multiple of 8, so the interlace passes end in incomplete blocks at the
  // right and bottom edges.
  PngFixture f = Png(13, 11, 6, 8, {});
  for (size_t i = 0; i < 13 * 11 * 4; ++i) f.samples.push_back(uint16_t(rng() & 0xFF));
  std::vector<uint8_t> plain = test::BuildPng(f);
  f.interlaced = true;
  std::vector<uint8_t> interlaced = test::BuildPng(f);
  // Makes sure that the writer really interlaced the second file; otherwise the comparison would
  // prove nothing.
  ASSERT_NE(plain, interlaced);
  Graphic a, b;
  ASSERT_TRUE(a.LoadFromMemory(plain.data(), plain.size()));
  ASSERT_TRUE(b.LoadFromMemory(interlaced.data(), interlaced.size()));
  EXPECT_EQ(a.colour, b.colour);
  EXPECT_EQ(a.alpha, b.alpha);
}

// A PNG made of chunks written here, for headers libpng's writer refuses to produce.
std::vector<uint8_t> PngWithHeader(uint32_t width, uint32_t height) {
  ByteWriter w;
  w.Bytes("\x89PNG\r\n\x1a\n", 8);
  // Four bytes of chunk type and 13 of header data. The bytes not set below stay 0: compression,
  // filter and interlace method.
  uint8_t chunk[17] = {'I', 'H', 'D', 'R'};
  // PNG numbers are big-endian while the writer and StoreU32LE are little-endian, so values are
  // swapped before they are stored.
  StoreU32LE(chunk + 4, __builtin_bswap32(width));
  StoreU32LE(chunk + 8, __builtin_bswap32(height));
  // Eight bits a channel, colour type 2 (RGB).
  chunk[12] = 8, chunk[13] = 2;
  w.U32(__builtin_bswap32(13));
  w.Bytes(chunk, 17);
  // The length field counts the 13 data bytes alone, but the check sum covers the type as well,
  // hence 17. A wrong sum would get the file refused for that and not for its size.
  w.U32(__builtin_bswap32(uint32_t(crc32(0, chunk, 17))));
  return w.Take();
}

TEST(PngDecoder, RefusesBrokenFiles) {
  const std::vector<uint8_t> good = test::BuildPng(Png(2, 2, 2, 8, std::vector<uint16_t>(12, 9)));
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
  };
  std::vector<Case> cases;
  cases.push_back({"signature cut", std::vector<uint8_t>(good.begin(), good.begin() + 6)});
  cases.push_back({"signature only", std::vector<uint8_t>(good.begin(), good.begin() + 8)});
  // Twenty bytes hold the signature, the chunk's length and type, and the width, but not the
  // height.
  cases.push_back({"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + 20)});
  // The closing IEND chunk takes 12 bytes, so cutting 20 also removes the end of the image data.
  cases.push_back({"cut in the data", std::vector<uint8_t>(good.begin(), good.end() - 20)});
  {
    std::vector<uint8_t> f = good;
    // Offset 19 is the low byte of the width, after 8 bytes of signature and 8 of chunk length and
    // type. The width 2 becomes 3, still a sensible size, so the check sum is what gives it away.
    f[8 + 8 + 3] ^= 1;  // width byte: the header's check sum no longer matches
    cases.push_back({"bad header check sum", f});
  }
  cases.push_back({"side too long", PngWithHeader(100000, 1)});
  // 900 million pixels would need 3.6 GB at four bytes a pixel.
  cases.push_back({"too many pixels", PngWithHeader(30000, 30000)});
  cases.push_back({"header without data", PngWithHeader(4, 4)});
  {
    std::vector<uint8_t> f = good;
    std::memcpy(f.data() + 1, "GNP", 3);  // only inside a container
    cases.push_back({"swapped signature alone", f});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graphic g;
    EXPECT_FALSE(g.LoadFromMemory(c.file.data(), c.file.size()));
    EXPECT_FALSE(g.HasColour());
  }
}

TEST(AlphaLoaders, NeedAColourPlaneAndKeepItsSize) {
  // Both images differ in size from the 2 x 2 record: this one is 3 x 1, the PNG 1 x 2. One is cut
  // and the other leaves a gap, and the record keeps its size.
  const std::vector<uint8_t> bmp = test::BuildBmp(Bmp(3, 1, 24, {0x808080, W, K}));
  const std::vector<uint8_t> png = test::BuildPng(Png(1, 2, 0, 8, {0x40, 0x80}));
  Graphic g;
  EXPECT_FALSE(g.LoadAlphaFromBmp(bmp.data(), bmp.size()));
  EXPECT_FALSE(g.LoadAlphaFromPng(png.data(), png.size()));
  EXPECT_FALSE(g.HasAlpha());
  // Before this call the two loaders fail, because there is no colour plane to fit the alpha to.
  ASSERT_TRUE(g.Create(2, 2, 32));
  ASSERT_TRUE(g.LoadAlphaFromBmp(bmp.data(), bmp.size()));  // wider: cut at the right
  EXPECT_EQ(g.type, kGraphicAlpha);
  // In the alpha plane 0 means opaque, so the row which the BMP does not reach stays fully
  // visible.
  EXPECT_EQ(AlphaLines(g), (std::vector<std::vector<uint32_t>>{{0x808080, W}, {0, 0}}));
  ASSERT_TRUE(g.LoadAlphaFromPng(png.data(), png.size()));  // narrower: the rest opaque
  // The second load starts from a fresh plane: the white that the BMP put at the top right is 0
  // again.
  EXPECT_EQ(AlphaLines(g), (std::vector<std::vector<uint32_t>>{{0x404040, 0}, {0x808080, 0}}));
  EXPECT_EQ(g.CellCount(), 0);  // the alpha loader sets no cell table
}

// --- container ---

std::vector<uint8_t> Cells(std::vector<GraphicCell> cells) { return test::CellBytes(cells); }

// Width, height and duration are non-zero, so even Cell(0, 1) differs from the all-zero separator.
GraphicCell Cell(int32_t x, int32_t w) {
  GraphicCell c;
  c.x = x, c.width = w, c.height = 1, c.duration = 100;
  return c;
}

TEST(QxgDecoder, ColourAlphaAndCells) {
  QxgFixture f;
  f.colour = test::BuildBmp(Bmp(2, 2, 24, {W, K, R, G}));
  f.alpha = test::BuildBmp(Bmp(1, 1, 24, {0x808080}));  // smaller: drawn at the top-left
  // The zero cell splits the table into a character of one cell at 0 and one of two cells at 2.
  // The separator is counted among the 4 cells.
  f.cells = Cells({Cell(0, 1), GraphicCell{}, Cell(1, 1), Cell(0, 2)});
  std::vector<uint8_t> file = test::BuildQxg(f);
  Graphic g;
  ASSERT_TRUE(g.LoadFromMemory(file.data(), file.size()));
  EXPECT_EQ(g.type, kGraphicAlpha);
  EXPECT_EQ(Lines(g), (std::vector<std::vector<uint32_t>>{{R, G}, {W, K}}));
  EXPECT_EQ(AlphaLines(g), (std::vector<std::vector<uint32_t>>{{0x808080, 0}, {0, 0}}));
  EXPECT_EQ(g.CellCount(), 4);
  EXPECT_EQ(g.characterStarts, (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(g.characterLengths, (std::vector<int32_t>{1, 2}));
}

TEST(QxgDecoder, SwappedPngSignatureKindTwoAndCellTableOverPng) {
  std::vector<uint8_t> png = test::BuildPng(Png(2, 1, 2, 8, {255, 0, 255, 1, 2, 3}));
  // Containers store the PNG signature with its letters swapped. The decoder has to accept this
  // form here, while the same bytes on their own are refused.
  std::memcpy(png.data() + 1, "GNP", 3);
  QxgFixture f;
  f.kind = 2;
  f.colour = png;
  f.cells = Cells({Cell(0, 1), Cell(1, 1)});
  const std::vector<uint8_t> file = test::BuildQxg(f);
  // Kept for comparison after the decode: the swapped signature must be handled without mending it
  // in the caller's buffer.
  const std::vector<uint8_t> copy = file;
  Graphic g;
  ASSERT_TRUE(g.DecodeQxg(file.data(), file.size()));
  EXPECT_EQ(file, copy);  // the input is never written
  EXPECT_EQ(g.type, kGraphicColourKey);
  EXPECT_EQ(Lines(g), (std::vector<std::vector<uint32_t>>{{0xFF00FF, 0x010203}}));
  EXPECT_EQ(g.CellCount(), 2);  // replaces the PNG's one-cell table
  // No separator lies between the two cells, so they form one character of length 2.
  EXPECT_EQ(g.characterLengths, (std::vector<int32_t>{2}));
}

TEST(QxgDecoder, PngAlphaImageInside) {
  QxgFixture f;
  f.colour = test::BuildBmp(Bmp(2, 1, 24, {R, G}));
  // Grey levels go into the alpha plane as they are, not inverted: 0 stays 0 and 255 becomes
  // white. The colour image is a BMP, so the two formats may be mixed in one container.
  f.alpha = test::BuildPng(Png(2, 1, 0, 8, {0, 255}));
  std::memcpy(f.alpha.data() + 1, "GNP", 3);
  std::vector<uint8_t> file = test::BuildQxg(f);
  Graphic g;
  ASSERT_TRUE(g.LoadFromMemory(file.data(), file.size()));
  EXPECT_EQ(g.type, kGraphicAlpha);
  EXPECT_EQ(AlphaLines(g), (std::vector<std::vector<uint32_t>>{{0, W}}));
}

TEST(QxgDecoder, RefusesBrokenOrEmptyContainers) {
  const std::vector<uint8_t> bmp = test::BuildBmp(Bmp(1, 1, 24, {R}));
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
  };
  std::vector<Case> cases;
  auto build = [](QxgFixture f) { return test::BuildQxg(f); };
  QxgFixture base;
  base.colour = bmp;
  const std::vector<uint8_t> good = build(base);
  // Patches the good container by offset. The colour image's offset field is at 40 and its size at
  // 44; the alpha offset is at 48, and the image data starts at 64.
  auto with = [&](size_t at, uint32_t v) {
    std::vector<uint8_t> f = good;
    StoreU32LE(f.data() + at, v);
    return f;
  };
  cases.push_back({"magic only", {'Q', 'X', 'G'}});
  cases.push_back({"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 11)});
  cases.push_back({"colour offset past the end", with(40, 0x10000)});
  // The BMP is 58 bytes, and 0xFFFFFFF0 + 58 wraps to 42 in 32 bits, which looks as if it lay
  // inside the file.
  cases.push_back({"colour offset + size wraps", with(40, 0xFFFFFFF0)});
  // A size equal to the whole file passes a test against the file length alone, but counted from
  // offset 64 it ends 64 bytes too far.
  cases.push_back({"colour size past the end", with(44, uint32_t(good.size()))});
  // The container's own fields are sound here; the failure comes from the BMP decoder and has to
  // be passed on.
  cases.push_back({"colour image broken", with(64 + 18, 0)});  // the BMP's width
  {
    QxgFixture f = base;
    f.alpha = bmp;
    std::vector<uint8_t> file = build(f);
    StoreU32LE(file.data() + 48, 0xFFFFFFFF);
    cases.push_back({"alpha offset past the end", file});
  }
  {
    QxgFixture f = base;
    f.cells = Cells({Cell(0, 1)});
    std::vector<uint8_t> file = build(f);
    StoreU32LE(file.data() + 60, 0x7FFFFFFF);
    cases.push_back({"cell table past the end", file});
  }
  {
    QxgFixture f;
    f.kind = 2;
    // A colour image is stated but cannot be decoded, so the load fails. A container that states
    // none loads as an empty picture, as the next test shows.
    f.colour = {'J', 'F', 'I', 'F', 0, 0};  // passed over: no colour plane
    cases.push_back({"kind 2 without a decodable colour image", build(f)});
  }
  {
    QxgFixture f;
    // The colour size is 0 as in the quiet case below, but an alpha image without a plane to lie
    // on makes it an error.
    f.alpha = bmp;
    cases.push_back({"alpha without colour", build(f)});
  }
  {
    QxgFixture f;
    f.colour = {'B', 'M', 0};
    cases.push_back({"colour image of three bytes", build(f)});
  }
  {
    QxgFixture f;
    // Three bytes are too few for the swapped signature, so the comparison must look at the length
    // first.
    f.colour = {0, 'G', 'N'};
    cases.push_back({"swapped signature cut", build(f)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graphic g;
    EXPECT_FALSE(g.LoadFromMemory(c.file.data(), c.file.size()));
    // The colour-key type may be set once the load has worked, not before; the kind 2 case above
    // would show the difference.
    EXPECT_NE(g.type, kGraphicColourKey);
  }
}

// A container that states no colour image is a picture without a colour plane: it loads,
// keeps its cell table and draws nothing (no colour key on an empty record).
TEST(QxgDecoder, NoColourImageLoadsAsAnEmptyPicture) {
  struct Case {
    const char* name;
    QxgFixture f;
  };
  QxgFixture sizeZero;
  sizeZero.cells = Cells({Cell(0, 1)});
  QxgFixture shortHeader;
  shortHeader.colour = test::BuildBmp(Bmp(1, 1, 24, {R}));
  shortHeader.alpha = shortHeader.colour;
  // The images are in the file, but their offset and size fields begin at byte 40, just outside
  // the stated header.
  shortHeader.headerSize = 40;  // the member fields read as zero
  QxgFixture keyed;
  keyed.kind = 2;
  const Case cases[] = {
      {"colour size 0", sizeZero}, {"header of 40 bytes", shortHeader}, {"kind 2", keyed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = test::BuildQxg(c.f);
    Graphic g;
    ASSERT_TRUE(g.LoadFromMemory(file.data(), file.size()));
    EXPECT_EQ(g.type, kGraphicEmpty);
    EXPECT_FALSE(g.HasColour());
    EXPECT_FALSE(g.HasAlpha());
    EXPECT_EQ(g.width, 0);
    // The cell table is kept without a picture: the first case has 1 cell, the other two have 0.
    EXPECT_EQ(g.CellCount(), c.f.cells.empty() ? 0 : 1);
  }
}

TEST(QxgDecoder, HeaderSizeBeyondTheFileIsCutToTheFile) {
  QxgFixture f;
  f.colour = test::BuildBmp(Bmp(1, 1, 24, {G}));
  // The stated size is far larger than the file, yet the fields lie inside the bytes that exist,
  // so the picture still loads.
  f.headerSize = 0xFFFFFFFF;
  std::vector<uint8_t> file = test::BuildQxg(f);
  Graphic g;
  ASSERT_TRUE(g.LoadFromMemory(file.data(), file.size()));
  EXPECT_EQ(g.ColourLine(0)[0], G);
  // The same header alone (63 bytes): whatever it says, nothing outside is read.
  std::vector<uint8_t> cut(file.begin(), file.begin() + 63);
  EXPECT_FALSE(g.LoadFromMemory(cut.data(), cut.size()));
}

}  // namespace
}  // namespace quox
