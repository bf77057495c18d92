// The picture record, its cell index, loading by name with its reporting, the BMP writer.
#include "display/image/graphic.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/archive.h"
#include "display/image/blitter.h"
#include "platform/bytes.h"
#include "platform/widgets/msgbox.h"
#include "support/archive_writer.h"
#include "support/image_writers.h"
#include "support/temp_dir.h"

namespace quox {
namespace {

// A 1 x 1 24-bit BMP of one grey level.
std::vector<uint8_t> GreyBmp(uint8_t v) {
  // The pixel takes three bytes; the fourth pads the row to a multiple of four, as BMP rows
  // require.
  test::BmpFixture f;
  f.width = 1;
  f.height = 1;
  f.data = {v, v, v, 0};
  return test::BuildBmp(f);
}

// Follows one record through Create, CreateBuffer, failed creates and Release, so the steps depend
// on what the earlier ones left. The single cell set near the top must survive to the last line.
TEST(Graphic, CreateReleaseAndPlaneKinds) {
  Graphic g;
  EXPECT_EQ(g.type, kGraphicEmpty);
  ASSERT_TRUE(g.Create(3, 2, 32));
  EXPECT_EQ(g.type, kGraphicOpaque);
  EXPECT_EQ(g.colour, std::vector<uint32_t>(6, 0));
  g.SetFileName("a.bmp");
  g.SetSingleCell(0, 0, 3, 2, 0, 1, 0, 0);
  ASSERT_TRUE(g.CreateAlphaPlane());
  EXPECT_EQ(g.alpha.size(), 6u);
  EXPECT_EQ(g.type, kGraphicOpaque);  // the type is not changed

  ASSERT_TRUE(g.CreateBuffer(3, 2, 32));  // releases: names and planes go, cells stay
  // A buffer line is longer than the picture: 10 words for a width of 3, and 8 for the width of 1
  // in the next test. Code that walks a buffer must step by the line length, not by the width.
  EXPECT_EQ(g.colour.size(), size_t(10 * 2));
  EXPECT_FALSE(g.HasAlpha());
  EXPECT_TRUE(g.colourFileName.empty());
  EXPECT_EQ(g.CellCount(), 1);
  ASSERT_TRUE(g.CreateAlphaPlane());
  EXPECT_EQ(g.alpha.size(), size_t(10 * 2));

  EXPECT_FALSE(g.Create(0, 5, 32));
  EXPECT_EQ(g.type, kGraphicEmpty);
  EXPECT_EQ(g.height, 5);  // sizes are recorded in every case
  // The failed Create left no colour plane, and an alpha plane cannot be made without one.
  EXPECT_FALSE(g.CreateAlphaPlane());
  // A depth of 24 is refused, and so is a side of 40000.
  EXPECT_FALSE(g.Create(4, 4, 24));
  EXPECT_FALSE(g.Create(40000, 1, 32));
  g.Release();
  EXPECT_EQ(g.width, 0);
  EXPECT_EQ(g.CellCount(), 1);
}

TEST(Graphic, FillResetAlphaAndSwap) {
  Graphic g;
  ASSERT_TRUE(g.Create(2, 1, 32));
  // A COLORREF holds red in its low byte while the plane holds red in bits 16 to 23, so Fill swaps
  // the two ends: 0x0000FF is stored as 0x00FF0000.
  ASSERT_TRUE(g.Fill(0x0000FF));  // COLORREF red
  EXPECT_EQ(g.colour, (std::vector<uint32_t>{0x00FF0000, 0x00FF0000}));

  ASSERT_TRUE(g.CreateAlphaPlane());
  g.ResetAlpha();  // type 1: untouched
  EXPECT_EQ(g.alpha, (std::vector<uint32_t>{0, 0}));
  // The type is set by hand because CreateAlphaPlane leaves it opaque, and ResetAlpha goes by the
  // type.
  g.type = kGraphicAlpha;
  g.ResetAlpha();
  EXPECT_EQ(g.alpha, (std::vector<uint32_t>{0x00FFFFFF, 0x00FFFFFF}));

  // The planes trade places whole, so a second swap restores the record.
  g.SwapPlanes();
  EXPECT_EQ(g.colour[0], 0x00FFFFFFu);
  EXPECT_EQ(g.alpha[0], 0x00FF0000u);
  g.SwapPlanes();
  EXPECT_EQ(g.colour[0], 0x00FF0000u);

  Graphic buffer;
  ASSERT_TRUE(buffer.CreateBuffer(1, 1, 32));
  ASSERT_TRUE(buffer.CreateAlphaPlane());
  buffer.type = kGraphicSubtractive;
  buffer.ResetAlpha();  // a heap buffer: every byte 255, spare pixels included
  EXPECT_EQ(buffer.alpha, std::vector<uint32_t>(8, 0xFFFFFFFF));
  Graphic empty;
  EXPECT_FALSE(empty.Fill(0));
}

// Gives a cell with non-zero fields, so it is not mistaken for the all-zero record that separates
// characters.
GraphicCell C(int32_t x) {
  GraphicCell c;
  c.x = x;
  c.width = 1;
  return c;
}

TEST(Graphic, CharacterIndex) {
  const GraphicCell Z;
  // A zero cell closes the current character, and the next one starts behind it. For {C(1), Z,
  // C(2), C(3)} the first character starts at 0 with length 1 and the second at 2 with length 2. A
  // zero cell at the very end opens no further character.
  struct Case {
    const char* name;
    std::vector<GraphicCell> cells;
    std::vector<int32_t> starts, lengths;
  };
  const Case cases[] = {
      {"one, zero, two", {C(1), Z, C(2), C(3)}, {0, 2}, {1, 2}},
      {"two without zero", {C(1), C(2)}, {0}, {2}},
      {"zero at the end adds nothing", {C(1), Z}, {0}, {1}},
      {"empty", {}, {}, {}},
      {"leading zero: an empty first character", {Z, C(1)}, {0, 1}, {0, 1}},
      {"two zeros: an empty character between", {C(1), Z, Z, C(2)}, {0, 2, 3}, {1, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graphic g;
    std::vector<uint8_t> bytes = test::CellBytes(c.cells);
    // With no cells at all these 31 bytes are the whole table, and the count must still be 0.
    bytes.resize(bytes.size() + 31, 0xEE);  // a partial record is ignored
    g.SetCellTable(bytes.data(), bytes.size());
    // Separators count as cells: the first case has 4 cells but 2 characters.
    EXPECT_EQ(g.CellCount(), int32_t(c.cells.size()));
    EXPECT_EQ(g.characterStarts, c.starts);
    EXPECT_EQ(g.characterLengths, c.lengths);
  }
}

TEST(Graphic, SaveAsBmpBytes) {
  Graphic g;
  ASSERT_TRUE(g.Create(2, 2, 32));
  g.ColourLine(0)[0] = 0xFF112233;  // the fourth byte is not written
  g.ColourLine(0)[1] = 0x00445566;
  g.ColourLine(1)[0] = 0x00778899;
  g.ColourLine(1)[1] = 0x00AABBCC;
  std::vector<uint8_t> out;
  ASSERT_TRUE(g.SaveAsBmp(out));
  // A line of two pixels is 6 bytes padded to 8, so the file is 54 + 2 * 8 = 70 bytes. Pixels are
  // written blue first, and the bottom line comes before the top one.
  const std::vector<uint8_t> expected = {
      'B',  'M',  70,   0,    0,    0,    0, 0, 0, 0, 54, 0, 0, 0,  // file header
      40,   0,    0,    0,    2,    0,    0, 0, 2, 0, 0,  0, 1, 0,
      24,   0,    0,    0,    0,    0,  // info header
      0,    0,    0,    0,    0,    0,    0, 0, 0, 0, 0,  0, 0, 0,
      0,    0,    0,    0,    0,    0,           //
      0x99, 0x88, 0x77, 0xCC, 0xBB, 0xAA, 0, 0,  // bottom line
      0x33, 0x22, 0x11, 0x66, 0x55, 0x44, 0, 0,  // top line
  };
  EXPECT_EQ(out, expected);

  // Widths on both sides of the padding rule: 80 pixels are 240 bytes and need no pad, 81 are 243
  // and grow to 244.
  for (auto [w, rowSize] : {std::pair{80, 240}, std::pair{81, 244}}) {
    ASSERT_TRUE(g.Create(w, 60, 32));
    ASSERT_TRUE(g.SaveAsBmp(out));
    EXPECT_EQ(out.size(), size_t(54 + rowSize * 60));
    EXPECT_EQ(LoadU32LE(out.data() + 2), out.size());
  }
  // Round trip of the 81 x 60 picture left by the loop. Fill stores 0x00563412, whose top byte is
  // 0, so nothing is lost by writing 24 bits.
  Graphic back;
  g.Fill(0x00123456);
  ASSERT_TRUE(g.SaveAsBmp(out));
  ASSERT_TRUE(back.LoadFromMemory(out.data(), out.size()));
  EXPECT_EQ(back.colour, g.colour);
  Graphic empty;
  EXPECT_FALSE(empty.SaveAsBmp(out));
}

// The format is chosen by the first bytes. The record held a picture after the first load and ends
// empty after the refused ones.
TEST(Graphic, FormatDetection) {
  std::vector<uint8_t> bmp = GreyBmp(1);
  Graphic g;
  EXPECT_TRUE(g.LoadFromMemory(bmp.data(), bmp.size()));
  EXPECT_FALSE(g.LoadFromMemory(nullptr, 10));
  const uint8_t tiny[] = {'B'};
  EXPECT_FALSE(g.LoadFromMemory(tiny, 1));
  const uint8_t other[] = {'G', 'I', 'F', '8', '9', 'a'};
  EXPECT_FALSE(g.LoadFromMemory(other, sizeof other));
  EXPECT_EQ(g.type, kGraphicEmpty);
}

// Binary mode keeps line ends as they are on disk, so the log is compared byte for byte. A file
// that cannot be opened gives an empty string.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<uint8_t> GoodBmp() { return GreyBmp(1); }

// The code is printed in hexadecimal: 3e9 is 1001. An alpha image reports 3ea, 1002.
constexpr const char* kDecodeBoxText =
    "filename:bad.png\nerrorcode:3e9\n\nerrorcomment: graphic format decode error(data broken or "
    "file read error)";

TEST(GraphicLoadFile, MissingFileWritesOneLogLine) {
  test::ScopedTempDir dir;
  ResetArchives();
  RecordingMessageBoxes boxes;
  Graphic g;
  EXPECT_FALSE(g.LoadFile("nofile.png"));
  EXPECT_EQ(g.type, kGraphicEmpty);
  ASSERT_EQ(boxes.Count(), 1u);  // the reader's own box, no decode box
  EXPECT_EQ(boxes.TitleUtf8(0), "ReadFile Access Error");
  EXPECT_EQ(ReadText("error.log"), "Graphic Access Error[nofile.png]\n");

  ASSERT_TRUE(test::WriteBytes("a.bmp", GoodBmp()));
  ASSERT_TRUE(g.LoadFile("a.bmp"));
  EXPECT_FALSE(g.LoadAlphaFile("nofile.bmp"));
  // An empty name fails as well but adds no log line; the expected text below has one line for the
  // colour file and one for the alpha file.
  EXPECT_FALSE(g.LoadAlphaFile(""));
  EXPECT_EQ(ReadText("error.log"),
            "Graphic Access Error[nofile.png]\nAlphaGraphic Access Error[nofile.bmp]\n");
  EXPECT_EQ(g.type, kGraphicOpaque);  // an alpha load leaves the record as it was
}

TEST(GraphicLoadFile, CorruptFileGetsOneSilentReloadThenTheBox) {
  test::ScopedTempDir dir;
  ResetArchives();
  // The first four bytes mark it as a PNG, so a decoder runs and fails. That differs from bytes of
  // no known format, where none is started.
  ASSERT_TRUE(test::WriteBytes("bad.png", {0x89, 'P', 'N', 'G', 0, 0}));
  RecordingMessageBoxes boxes;  // answers Ignore
  Graphic g;
  EXPECT_FALSE(g.LoadFile("bad.png"));
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.TextUtf8(0), kDecodeBoxText);
  EXPECT_EQ(boxes.TitleUtf8(0), "File Access Error");
  EXPECT_EQ(boxes.Boxes()[0].type, MB_ICONSTOP | MB_ABORTRETRYIGNORE);
  EXPECT_EQ(boxes.Boxes()[0].owner, nullptr);
  EXPECT_EQ(g.colourFileName, "bad.png");  // named whatever the result

  // The next failing load again gets its silent reload first; Retry reports its own failure.
  boxes.Clear();
  // One answer is queued: the first box gets Retry, and the later ones fall back to Ignore.
  boxes.QueueAnswer(IDRETRY);
  EXPECT_FALSE(g.LoadFile("bad.png"));
  EXPECT_EQ(boxes.Count(), 3u);  // Retry; the nested load's Ignore; this box again, Ignore
}

TEST(GraphicLoadFile, RetryAfterTheFileWasMended) {
  test::ScopedTempDir dir;
  ResetArchives();
  ASSERT_TRUE(test::WriteBytes("bad.png", {0x89, 'P', 'N', 'G'}));
  int count = 0;
  // The handler mends the file while the box is open, so the Retry that it returns finds a good
  // image. The new bytes are a BMP under a .png name, which loads because the content decides the
  // format.
  MessageBoxHandler previous = SetMessageBoxHandler([&](const MessageBoxRequest&) {
    ++count;
    test::WriteBytes("bad.png", GoodBmp());
    return IDRETRY;
  });
  Graphic g;
  EXPECT_TRUE(g.LoadFile("bad.png"));
  // The handler refers to the local count, so it must be taken out before the test returns.
  SetMessageBoxHandler(previous);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(g.type, kGraphicOpaque);
}

TEST(GraphicLoadFile, AlphaDecodeFailureUsesItsOwnCode) {
  test::ScopedTempDir dir;
  ResetArchives();
  ASSERT_TRUE(test::WriteBytes("c.bmp", GoodBmp()));
  ASSERT_TRUE(test::WriteBytes("bad.png", {'x', 'y', 'z'}));
  RecordingMessageBoxes boxes;
  Graphic g;
  // The colour image goes first because an alpha image needs a colour plane to lie on.
  ASSERT_TRUE(g.LoadFile("c.bmp"));
  EXPECT_FALSE(g.LoadAlphaFile("bad.png"));
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_NE(boxes.TextUtf8(0).find("errorcode:3ea\n"), std::string::npos);
  EXPECT_TRUE(g.alphaFileName.empty());  // unknown first bytes: no decoder ran
}

TEST(GraphicLoadFile, ArchivesBeforeDiskAndAlphaOnTop) {
  test::ScopedTempDir dir;
  // The archived picture is grey 9 and the one on disk grey 1, so the pixel shows which was read.
  // The name is asked for in capitals, so the lookup must ignore case.
  std::vector<uint8_t> archived = GreyBmp(9);
  ASSERT_TRUE(test::WriteArchive("data01.qxc", {{"pic.bmp", archived}}));
  ResetArchives();
  ASSERT_TRUE(test::WriteBytes("pic.bmp", GoodBmp()));
  test::PngFixture mask;
  mask.width = 1;
  mask.height = 1;
  mask.colourType = 0;
  mask.samples = {0x40};
  ASSERT_TRUE(test::WriteBytes("mask.png", test::BuildPng(mask)));
  RecordingMessageBoxes boxes;
  Graphic g;
  ASSERT_TRUE(g.LoadFile("PIC.BMP"));
  EXPECT_EQ(g.colour[0], 0x090909u);
  ASSERT_TRUE(g.LoadAlphaFile("mask.png"));
  EXPECT_EQ(g.type, kGraphicAlpha);
  EXPECT_EQ(g.alpha[0], 0x404040u);
  EXPECT_EQ(g.alphaFileName, "mask.png");
  EXPECT_EQ(g.colourFileName, "PIC.BMP");
  // Reloading from the record's own name.
  ASSERT_TRUE(g.LoadFile(g.colourFileName.c_str()));
  EXPECT_EQ(g.colourFileName, "PIC.BMP");
  EXPECT_EQ(boxes.Count(), 0u);
  // Run while the temporary directory still exists, so that the archive set up here is not carried
  // into a later test.
  ResetArchives();
}

// A container with no colour image loads as an empty picture, quietly: no box, no log
// line; an alpha image on top, a blit from it and the BMP writer all do nothing.
TEST(GraphicLoadFile, ContainerWithoutColourImageLoadsQuietly) {
  test::ScopedTempDir dir;
  ResetArchives();
  test::QxgFixture f;
  // Kind 2 would make a decoded picture colour-keyed; with no colour image the type has to stay
  // empty.
  f.kind = 2;
  ASSERT_TRUE(test::WriteBytes("none.qxg", test::BuildQxg(f)));
  ASSERT_TRUE(test::WriteBytes("mask.bmp", GoodBmp()));
  RecordingMessageBoxes boxes;
  Graphic g;
  ASSERT_TRUE(g.LoadFile("none.qxg"));
  EXPECT_EQ(g.type, kGraphicEmpty);
  EXPECT_FALSE(g.HasColour());
  EXPECT_EQ(g.colourFileName, "none.qxg");
  EXPECT_FALSE(g.LoadAlphaFile("mask.bmp"));
  EXPECT_FALSE(g.HasAlpha());
  // The name is recorded although the load failed, unlike the case of unknown first bytes above,
  // where it stays empty.
  EXPECT_EQ(g.alphaFileName, "mask.bmp");
  std::vector<uint8_t> bmp;
  EXPECT_FALSE(g.SaveAsBmp(bmp));
  Graphic target;
  target.Create(2, 2, 32);
  target.Fill(0x00123456);
  g.type = kGraphicColourKey;  // as a colour-keyed load would set it
  // The source has a colour-key type but no plane, so the blit must notice that before it reads
  // pixels. The four target pixels keep 0x00563412, the swapped form of the fill colour.
  BlitGraphic(target, 0, 0, g, 0, 0, 2, 2, 0);
  for (uint32_t p : target.colour) EXPECT_EQ(p, 0x00563412u);
  EXPECT_EQ(boxes.Count(), 0u);
  EXPECT_FALSE(std::ifstream("error.log").good());
}

}  // namespace
}  // namespace quox
