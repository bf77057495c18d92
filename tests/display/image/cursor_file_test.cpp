// Cursor files decoded from memory: .cur entries (DIB with its mask, PNG), the choice of
// entry, .ani frames with rates and sequence, and broken files refused without reading
// past their bytes.
#include "display/image/cursor_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "support/image_writers.h"

namespace quox {
namespace {

// One entry of a cursor directory: an image and where the hotspot is.
struct CurEntry {
  int width = 0, height = 0;
  uint16_t hotX = 0, hotY = 0;
  std::vector<uint8_t> image;
};

// Lays out a 6-byte header, 16 bytes of directory for an entry, then the images back to back in
// entry order. The type is 2 for cursors. RefusesBrokenFiles patches this layout by byte offset,
// so a change of field order here breaks its cases.
std::vector<uint8_t> BuildCur(const std::vector<CurEntry>& entries, uint16_t type = 2) {
  ByteWriter w;
  w.U16(0);
  w.U16(type);
  w.U16(uint16_t(entries.size()));
  // Offsets count from the start of the file, so the first image begins right after the directory:
  // at 22 with one entry, at 38 with two.
  uint32_t offset = 6 + 16 * uint32_t(entries.size());
  for (const CurEntry& e : entries) {
    // The directory stores a side in one byte, so a fixture of 256 or more would wrap: 256 is
    // written as 0.
    w.U8(uint8_t(e.width));
    w.U8(uint8_t(e.height));
    w.U8(0);
    w.U8(0);
    w.U16(e.hotX);
    w.U16(e.hotY);
    w.U32(uint32_t(e.image.size()));
    w.U32(offset);
    offset += uint32_t(e.image.size());
  }
  std::vector<uint8_t> out = w.Take();
  for (const CurEntry& e : entries) out.insert(out.end(), e.image.begin(), e.image.end());
  return out;
}

// A DIB image: info header (height doubled), palette, colour rows bottom-up, AND mask.
// colours: top-down palette indices or 0xAARRGGBB values; mask: top-down, 1 = clear.
std::vector<uint8_t> BuildDib(int width, int height, int bitCount,
                              const std::vector<uint32_t>& colours,
                              const std::vector<uint8_t>& mask,
                              const std::vector<uint32_t>& palette = {}) {
  ByteWriter w;
  w.U32(40);
  w.I32(width);
  w.I32(height * 2);
  w.U16(1);
  w.U16(uint16_t(bitCount));
  w.U32(0);
  // Image size and the two resolution fields, left at zero. With the palette count and the last
  // zero below they complete the 40 bytes stated at the top.
  for (int i = 0; i < 3; ++i) w.U32(0);
  w.U32(uint32_t(palette.size()));
  w.U32(0);
  for (uint32_t c : palette) w.U32(c);
  std::vector<uint8_t> out = w.Take();
  // The arguments are top-down but a DIB stores its bottom row first, so the rows are turned over
  // before packing: a 2 x 2 picture {a, b, c, d} is packed as {c, d, a, b}. The mask below needs
  // the same turn, or it would clear the wrong pixels.
  std::vector<uint32_t> bottomUp;
  for (int y = height - 1; y >= 0; --y)
    for (int x = 0; x < width; ++x) bottomUp.push_back(colours[size_t(y) * width + x]);
  auto rows = test::PackBmpRows(bottomUp, width, height, bitCount);
  out.insert(out.end(), rows.begin(), rows.end());
  std::vector<uint32_t> maskBottomUp;
  for (int y = height - 1; y >= 0; --y)
    for (int x = 0; x < width; ++x) maskBottomUp.push_back(mask[size_t(y) * width + x]);
  auto maskRows = test::PackBmpRows(maskBottomUp, width, height, 1);
  out.insert(out.end(), maskRows.begin(), maskRows.end());
  return out;
}

// Writes a RIFF chunk: four id characters, the little-endian size, the body, and a zero byte after
// an odd body. The stated size leaves the pad out, so a 3-byte body takes 4 bytes but says 3. The
// id must have at least four characters.
void AppendChunk(std::vector<uint8_t>& out, const char* id, const std::vector<uint8_t>& body) {
  out.insert(out.end(), id, id + 4);
  uint8_t size[4];
  StoreU32LE(size, uint32_t(body.size()));
  out.insert(out.end(), size, size + 4);
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() & 1) out.push_back(0);
}

std::vector<uint8_t> Words(const std::vector<uint32_t>& values) {
  std::vector<uint8_t> out(values.size() * 4);
  for (size_t i = 0; i < values.size(); ++i) StoreU32LE(out.data() + 4 * i, values[i]);
  return out;
}

// Nests the chunks from the inside out, because a chunk's size is known once its body is complete.
// In the result "ACON" lies at offset 8, the "anih" id at 12 and its size at 16; the broken cases
// patch these places. Flag 1 says the frames are icon files, flag 2 that a sequence is present.
std::vector<uint8_t> BuildAni(const std::vector<std::vector<uint8_t>>& frames, uint32_t steps,
                              uint32_t defaultRate, uint32_t flags,
                              const std::vector<uint32_t>& rates,
                              const std::vector<uint32_t>& sequence) {
  std::vector<uint8_t> body = {'A', 'C', 'O', 'N'};
  // Nine words make the 36 bytes which the first of them states.
  AppendChunk(body, "anih",
              Words({36, uint32_t(frames.size()), steps, 0, 0, 0, 0, defaultRate, flags}));
  // An empty list leaves its chunk out altogether, which differs from a chunk of size zero.
  if (!rates.empty()) AppendChunk(body, "rate", Words(rates));
  if (!sequence.empty()) AppendChunk(body, "seq ", Words(sequence));
  std::vector<uint8_t> list = {'f', 'r', 'a', 'm'};
  for (const auto& f : frames) AppendChunk(list, "icon", f);
  AppendChunk(body, "LIST", list);
  std::vector<uint8_t> out;
  AppendChunk(out, "RIFF", body);
  return out;
}

// A 2 x 2 cursor with one colour per frame, the top-left pixel masked.
std::vector<uint8_t> SmallCur(uint32_t colour, uint16_t hotX = 1, uint16_t hotY = 0) {
  // The image is 64 bytes: a 40-byte header, two colour rows of 6 bytes padded to 8, and two mask
  // rows of 4. The whole file is 86 bytes.
  return BuildCur(
      {{2, 2, hotX, hotY, BuildDib(2, 2, 24, {0, colour, colour, colour}, {1, 0, 0, 0})}});
}

TEST(CursorFile, DecodesDibEntriesWithTheirMaskTopDown) {
  // 8-bit palette: top row red, green; bottom row blue, red; top-left masked clear.
  auto file = BuildCur(
      {{2, 2, 1, 1,
        BuildDib(2, 2, 8, {0, 1, 2, 0}, {1, 0, 0, 0}, {0x00FF0000, 0x0000FF00, 0x000000FF})}});
  CursorImage image;
  ASSERT_TRUE(DecodeCursorFile(file, image));
  EXPECT_EQ(image.width, 2);
  EXPECT_EQ(image.height, 2);
  EXPECT_EQ(image.hotX, 1);
  EXPECT_EQ(image.hotY, 1);
  // Palette entries carry no alpha, so unmasked pixels gain FF in the top byte. The masked pixel
  // becomes plain 0 and loses its red.
  EXPECT_EQ(image.argb, (std::vector<uint32_t>{0x00000000, 0xFF00FF00, 0xFF0000FF, 0xFFFF0000}));

  // 32 bits with alpha: the alpha byte decides; the mask only clears fully clear pixels.
  auto alpha = BuildCur({{2, 1, 0, 0, BuildDib(2, 1, 32, {0x80112233, 0x00445566}, {0, 1})}});
  // The same image object is used again, so a decode has to replace the earlier size and pixels.
  ASSERT_TRUE(DecodeCursorFile(alpha, image));
  EXPECT_EQ(image.argb, (std::vector<uint32_t>{0x80112233, 0x00000000}));
}

TEST(CursorFile, TakesPngEntriesAndPrefersTheEntryNearestTheCursorSize) {
  test::PngFixture png;
  png.width = 32;
  png.height = 32;
  png.colourType = 6;
  for (int i = 0; i < 32 * 32; ++i) png.samples.insert(png.samples.end(), {10, 20, 30, 200});
  std::vector<uint32_t> colours(16 * 16, 0x00FFFFFF);
  std::vector<uint8_t> mask(16 * 16, 0);
  // The larger entry stands second, so a decoder that took the first one would give width 16 and
  // fail here.
  auto file = BuildCur(
      {{16, 16, 3, 4, BuildDib(16, 16, 24, colours, mask)}, {32, 32, 40, 5, test::BuildPng(png)}});
  CursorImage image;
  ASSERT_TRUE(DecodeCursorFile(file, image));
  EXPECT_EQ(image.width, 32);
  // The samples 10, 20, 30, 200 are R, G, B, A: C8 on top, then 0A, 14, 1E.
  EXPECT_EQ(image.argb[0], 0xC80A141Eu);
  // A hotspot outside the image is kept inside it.
  EXPECT_EQ(image.hotX, 31);
  EXPECT_EQ(image.hotY, 5);
}

TEST(CursorFile, DecodesAnimatedCursorsWithRatesAndSequence) {
  auto a = SmallCur(0x00FF0000), b = SmallCur(0x0000FF00);
  // Three steps over two frames: b, a, b; 6 jiffies (100 ms) unless the rate says else.
  CursorAnimation anim;
  // A jiffy is 1/60 s, so the rates 6, 12 and 3 give 100, 200 and 50 ms. Flags 3 means icon frames
  // plus a sequence.
  ASSERT_TRUE(DecodeAnimatedCursor(BuildAni({a, b}, 3, 6, 3, {6, 12, 3}, {1, 0, 1}), anim));
  ASSERT_EQ(anim.frames.size(), 2u);
  // Pixel 1 is looked at because pixel 0 is masked in both frames.
  EXPECT_EQ(anim.frames[1].argb[1], 0xFF00FF00u);
  ASSERT_EQ(anim.steps.size(), 3u);
  EXPECT_EQ(anim.steps[0].frame, 1u);
  EXPECT_EQ(anim.steps[0].durationMs, 100u);
  EXPECT_EQ(anim.steps[1].frame, 0u);
  EXPECT_EQ(anim.steps[1].durationMs, 200u);
  EXPECT_EQ(anim.steps[2].durationMs, 50u);

  // Without a sequence flag the frames play in order at the default rate.
  ASSERT_TRUE(DecodeAnimatedCursor(BuildAni({a, b}, 0, 6, 1, {}, {}), anim));
  ASSERT_EQ(anim.steps.size(), 2u);
  EXPECT_EQ(anim.steps[1].frame, 1u);
  EXPECT_EQ(anim.steps[1].durationMs, 100u);

  // DecodeAnyCursor tells the two forms apart.
  ASSERT_TRUE(DecodeAnyCursor(a, anim));
  EXPECT_EQ(anim.frames.size(), 1u);
  EXPECT_EQ(anim.steps.size(), 1u);
}

TEST(CursorFile, RefusesBrokenFiles) {
  const std::vector<uint8_t> good = SmallCur(0x00FF0000);
  // Overwrites bytes in a copy and keeps its length; offset plus byte count must stay inside the
  // 86 bytes, since memcpy does not check.
  auto with = [&](size_t at, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> f = good;
    std::memcpy(f.data() + at, bytes.data(), bytes.size());
    return f;
  };
  // The DIB header starts at 22. From there the width is at +4, the doubled height at +8, the
  // depth at +14 and the compression at +16.
  const uint32_t imageAt = 6 + 16;
  // In the directory entry the image size is at 6 + 8 and the offset at 6 + 12. A size of
  // 0xFFFFFFFF added to offset 22 gives 21 in 32 bits, so a check on a wrapped sum would let it
  // through. "image cut" drops the 8 mask bytes.
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  } cases[] = {
      {"empty", {}},
      {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 5)},
      {"not a cursor", with(2, {3, 0})},
      {"no entries", with(4, {0, 0})},
      {"more entries than bytes", with(4, {0xFF, 0xFF})},
      {"image past the end", with(6 + 12, {0xF0, 0xFF, 0xFF, 0xFF})},
      {"size overflowing the offset", with(6 + 8, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"image cut", std::vector<uint8_t>(good.begin(), good.end() - 8)},
      {"odd doubled height", with(imageAt + 8, {3, 0, 0, 0})},
      {"negative width", with(imageAt + 4, {0xFE, 0xFF, 0xFF, 0xFF})},
      {"huge width", with(imageAt + 4, {0x00, 0x00, 0x01, 0x00})},
      {"bad depth", with(imageAt + 14, {7, 0})},
      {"compressed", with(imageAt + 16, {1, 0, 0, 0})},
      {"header size past the image", with(imageAt, {0xFF, 0xFF, 0, 0})},
  };
  // Both entry points get the same files, so DecodeAnyCursor must not accept what the plain
  // decoder refuses.
  for (const Case& c : cases) {
    CursorImage image;
    EXPECT_FALSE(DecodeCursorFile(c.file, image)) << c.what;
    CursorAnimation anim;
    EXPECT_FALSE(DecodeAnyCursor(c.file, anim)) << c.what;
  }

  auto frame = SmallCur(0x00FF0000);
  std::vector<uint8_t> ani = BuildAni({frame}, 1, 6, 1, {}, {});
  auto aniWith = [&](size_t at, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> f = ani;
    std::memcpy(f.data() + at, bytes.data(), bytes.size());
    return f;
  };
  // The sequence {0, 5} is good in its first step and bad in its second, so the check has to reach
  // past the first entry. The size 0x7FFFFFFF stays positive as a signed number and still runs far
  // past the end.
  Case aniCases[] = {
      {"riff only", {'R', 'I', 'F', 'F'}},
      {"not ACON", aniWith(8, {'W', 'A', 'V', 'E'})},
      {"raw frames", BuildAni({frame}, 1, 6, 0, {}, {})},
      {"no frames", BuildAni({}, 1, 6, 1, {}, {})},
      {"sequence past the frames", BuildAni({frame}, 2, 6, 3, {}, {0, 5})},
      {"broken frame", BuildAni({{1, 2, 3}}, 1, 6, 1, {}, {})},
      {"anih size past the end", aniWith(16, {0xFF, 0xFF, 0xFF, 0x7F})},
  };
  for (const Case& c : aniCases) {
    CursorAnimation anim;
    EXPECT_FALSE(DecodeAnimatedCursor(c.file, anim)) << c.what;
  }
}

}  // namespace
}  // namespace quox
