/*
 * Pins down the byte layout of a save image: the tests put a game into a known state, build the
 * image in memory and read 32-bit words back at fixed positions. The header's words lead to the
 * sections, and the one at +32 leads to the script state, whose own words lead to the Flag block,
 * the String table and the records. Offsets stored in the image count from its start, not from the
 * section that holds them. The last two tests also restore an image, one after moving the clock
 * and one to save again and compare the bytes.
 */
#include <cstring>

#include "display/image/graphic.h"
#include "player/save/save_file.h"
#include "save_test_util.h"
#include "sound/engine/sound_manager.h"
#include "sound/sound_test_util.h"
#include "support/fake_glyph_renderer.h"

namespace quox::test {
namespace {

using SaveFileLayout = SaveFixture;

// With no strings, layers, scripts or sounds the size follows from fixed parts: 72 header bytes,
// one terminator each for comment and title, a 14454-byte picture and 786782 bytes of script
// state, which make 801310.
TEST_F(SaveFileLayout, EmptyGameGivesTheExactSections) {
  const std::vector<uint8_t> f = Image();
  ASSERT_EQ(f.size(), 801310u);
  EXPECT_EQ(std::memcmp(f.data(), "Quox  \0\0", 8), 0);
  // Each pair is a byte offset in the header and the word expected there. The picture takes 54
  // bytes of BMP headers plus 80 * 60 * 3 = 14400 of pixels, so the state follows at 74 + 14454 =
  // 14528.
  const std::pair<uint32_t, uint32_t> want[] = {
      {8, 72}, {16, 72}, {20, 1},     {24, 0}, {28, 0}, {32, 14528}, {36, 786782}, {40, 801310},
      {44, 0}, {48, 74}, {52, 14454}, {56, 0}, {60, 0}, {64, 73},    {68, 1},
  };
  for (auto [at, v] : want) EXPECT_EQ(ReadU32(f, at), v) << "header +" << at;
  EXPECT_EQ(f[72], 0);
  EXPECT_EQ(f[73], 0);
  EXPECT_EQ(f[74], 'B');
  EXPECT_EQ(f[75], 'M');

  const uint32_t s = 14528;
  // A 348-byte header comes first, then 65536 four-byte Flags from 14528 + 348 = 14876, then 65536
  // eight-byte String entries from 277020, then two one-byte empty texts at 801308 and 801309.
  const std::pair<uint32_t, uint32_t> state[] = {
      {0, 348},      {20, 14876},     {24, 262144},    {28, 0},           {32, 0},
      {36, 0},       {40, 0},         {44, 0},         {48, 0},           {188, 30},
      {272, 277020}, {276, 524288},   {316, 801308},   {320, 1},          {324, 801309},
      {328, 1},      {152, 0x030303}, {156, 0xFFFFFF}, {304, 0xFFFFFFFF}, {308, 0xFFFFFFFF},
  };
  for (auto [at, v] : state) EXPECT_EQ(ReadU32(f, s + at), v) << "state +" << at;
}

// A table entry is an offset and a size that counts the terminator. Size 1 therefore means an
// empty String and size 0 with offset 0 a null one, which lets a load tell the two apart.
TEST_F(SaveFileLayout, AnEmptyStringHasAOneByteBodyAndANullOneNone) {
  ctx().String[5] = std::make_unique<std::string>();
  ctx().String[6] = std::make_unique<std::string>("ab");
  ctx().indexText = "idx";
  sd().WindowTitle = "T";
  const std::vector<uint8_t> f = Image("c");
  // Comment, index, title each one byte longer: 3 + 4 + 2 - 2 bytes later than empty.
  EXPECT_EQ(ReadU32(f, 24), 74u);
  EXPECT_EQ(ReadU32(f, 28), 4u);
  const uint32_t s = ReadU32(f, 32);
  // The bodies lie between the Flag block and the table: one byte for String[5] and three for
  // String[6], which puts the table 4 bytes further on.
  const uint32_t bodies = s + 348 + 262144;
  EXPECT_EQ(f[bodies], 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[bodies + 1])), "ab");
  const uint32_t table = ReadU32(f, s + 272);
  EXPECT_EQ(table, bodies + 4);
  EXPECT_EQ(ReadU32(f, table + 5 * 8), bodies);
  EXPECT_EQ(ReadU32(f, table + 5 * 8 + 4), 1u);
  EXPECT_EQ(ReadU32(f, table + 6 * 8 + 4), 3u);
  EXPECT_EQ(ReadU32(f, table + 7 * 8), 0u);
  EXPECT_EQ(ReadU32(f, table + 7 * 8 + 4), 0u);
}

// Four coloured quarters make each corner tell where it came from, so a flip in either direction
// would show as a wrong colour.
TEST_F(SaveFileLayout, ThumbnailIsTheFrameStretchedWithTheBottomRowFirst) {
  Graphic frame;
  ASSERT_TRUE(frame.Create(640, 480, 32));
  for (int32_t y = 0; y < 480; ++y)
    for (int32_t x = 0; x < 640; ++x)
      frame.ColourLine(y)[x] =
          y < 240 ? (x < 320 ? 0xFF0000 : 0x00FF00) : (x < 320 ? 0x0000FF : 0xFFFFFF);
  const std::vector<uint8_t> f = Image(nullptr, &frame);
  const uint32_t at = ReadU32(f, 48), size = ReadU32(f, 52);
  ASSERT_EQ(size, 14454u);
  // The first pixel of the file is the bottom-left one: blue, stored B, G, R.
  EXPECT_EQ(f[at + 54], 0xFF);
  EXPECT_EQ(f[at + 55], 0x00);
  EXPECT_EQ(f[at + 56], 0x00);
  Graphic thumb;
  ASSERT_TRUE(thumb.DecodeBmp(f.data() + at, size));
  ASSERT_EQ(thumb.width, 80);
  ASSERT_EQ(thumb.height, 60);
  EXPECT_EQ(thumb.ColourLine(0)[0] & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(thumb.ColourLine(0)[79] & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(thumb.ColourLine(59)[0] & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(thumb.ColourLine(59)[79] & 0xFFFFFF, 0xFFFFFFu);
}

// The record is 304 fixed bytes, 10 bytes of name, two cells of 32 bytes and a 120-byte sprite
// entry. Hence the name is at r + 304, the cells at r + 314, the sprite table at r + 378 and the
// next record at r + 498.
TEST_F(SaveFileLayout, LayerRecordPlacesNameCellsAndSpriteTable) {
  UseLayers();
  Layer* l = layers_.CreateLayer(5);
  l->image.SetFileName("chara.png");
  // The words at +32 and +36 hold whole numbers cut toward zero: 12.9 gives 12 and -3.7 gives -3,
  // where rounding down would give -4.
  l->SetPosition(12.9, -3.7);
  l->fadeSpeed = 1;
  l->fadeTarget = 1000;
  l->scaleX = 1.5;
  auto sprite = std::make_unique<Sprite>();
  sprite->kind = kSpriteScript;
  // A pointer means nothing in a file, so the source is stored as the number of the layer that
  // owns the image: 5, at +52 of the sprite entry.
  sprite->source = &l->image;
  sprite->cells.resize(2);
  sprite->cells[1].duration = 40;
  ASSERT_TRUE(l->AddSprite(sprite));
  const std::vector<uint8_t> f = Image();
  const uint32_t s = ReadU32(f, 32);
  ASSERT_EQ(ReadU32(f, s + 40), 1u);
  const uint32_t r = ReadU32(f, s + 36);
  const std::pair<uint32_t, uint32_t> want[] = {
      {0, 304}, {4, r + 498}, {8, 5},   {32, 12},       {36, uint32_t(-3)}, {92, r + 304},
      {96, 10}, {100, 0},     {104, 0}, {108, r + 378}, {112, 1},           {116, 1000},
  };
  for (auto [at, v] : want) EXPECT_EQ(ReadU32(f, r + at), v) << "layer +" << at;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[r + 304])), "chara.png");
  double scale;
  // The double is stored low word first. Its bits are joined as an integer and copied over, since
  // a cast would convert the value instead.
  uint64_t bits = uint64_t(ReadU32(f, r + 168)) | (uint64_t(ReadU32(f, r + 172)) << 32);
  std::memcpy(&scale, &bits, 8);
  EXPECT_EQ(scale, 1.5);
  const uint32_t sp = r + 378;
  const std::pair<uint32_t, uint32_t> sprite_[] = {
      {0, 120}, {8, 1}, {52, 5}, {84, 0}, {112, r + 314}, {116, 64},
  };
  for (auto [at, v] : sprite_) EXPECT_EQ(ReadU32(f, sp + at), v) << "sprite +" << at;
  EXPECT_EQ(ReadU32(f, r + 314 + 32 + 16), 40u);  // the second cell's duration
}

// A sound record is 32 fixed bytes followed by the name. "bgm.ogg" takes 8 with its terminator, so
// the next record would begin at r + 40.
TEST_F(SaveFileLayout, LoopingSoundRecord) {
  ScopedPullDevice device;
  WriteFile("bgm.ogg", ConstantWav(1, 44100 * 4));
  SoundManager sounds;
  ctx().soundManager = &sounds;
  SoundEntry* e = sounds.GetOrCreate(1);
  e->Load("bgm.ogg");
  e->loop = 1;
  e->volume = 600;
  ASSERT_TRUE(e->Play());
  const std::vector<uint8_t> f = Image();
  // The manager is local and is destroyed before TearDown runs, so the context has to let go of it
  // here.
  ctx().soundManager = nullptr;
  const uint32_t s = ReadU32(f, 32);
  ASSERT_EQ(ReadU32(f, s + 32), 1u);
  const uint32_t r = ReadU32(f, s + 28);
  EXPECT_EQ(r, s + 348 + 262144 + 524288);
  EXPECT_EQ(ReadU32(f, r), 32u);
  EXPECT_EQ(ReadU32(f, r + 4), r + 40);
  EXPECT_EQ(ReadU32(f, r + 8), 1u);
  EXPECT_EQ((std::vector<uint8_t>{f[r + 12], f[r + 13], f[r + 14], f[r + 15]}),
            (std::vector<uint8_t>{1, 1, 0, 0}));
  EXPECT_EQ(ReadU32(f, r + 16), r + 32);
  EXPECT_EQ(ReadU32(f, r + 20), 8u);
  EXPECT_EQ(ReadU32(f, r + 24), 600u);
  EXPECT_EQ(ReadU32(f, r + 28), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[r + 32])), "bgm.ogg");
}

// The file holds start minus now, the elapsed time made negative. A timer started this very moment
// would give 0, the mark of an unstarted one, so it is stored as -1 and comes back 1 ms old.
TEST_F(SaveFileLayout, TimersKeepTheirElapsedTimeAndZeroStaysUnstarted) {
  const uint32_t now = TimeGetTime();
  sd().Timers[0] = 0;
  sd().Timers[1] = int32_t(now);         // started this very moment
  sd().Timers[2] = int32_t(now - 5000);  // five seconds ago
  const std::vector<uint8_t> f = Image();
  const uint32_t s = ReadU32(f, 32);
  EXPECT_EQ(ReadU32(f, s + 200), 0u);
  EXPECT_EQ(ReadU32(f, s + 204), 0xFFFFFFFFu);
  EXPECT_EQ(int32_t(ReadU32(f, s + 208)), -5000);
  // The hour between save and load must not count as elapsed time: the start times are worked out
  // again from the clock at the load.
  h_.clock().Advance(3600 * 1000);
  ASSERT_TRUE(CheckSaveImage(f, nullptr));
  RestoreSaveImage(ctx(), f);
  const uint32_t later = TimeGetTime();
  EXPECT_EQ(sd().Timers[0], 0);
  EXPECT_EQ(later - uint32_t(sd().Timers[1]), 1u);
  EXPECT_EQ(later - uint32_t(sd().Timers[2]), 5000u);
}

// A rich game saved, loaded and saved again gives the same bytes.
TEST_F(SaveFileLayout, RoundTripOfARichGameIsByteIdentical) {
  FakeGlyphRenderer glyphs;
  ScopedPullDevice device;
  UseLayers();
  WriteFile("loop.wav", ConstantWav(2, 44100));
  SoundManager sounds;
  ctx().soundManager = &sounds;
  for (int32_t n : {3, 1}) {
    SoundEntry* e = sounds.GetOrCreate(n);
    e->Load("loop.wav");
    e->loop = 1;
    e->volume = 100 * n;
    e->Play();
  }
  sounds.GetOrCreate(9)->Load("loop.wav");  // loaded, silent
  ctx().Flag[0] = 1;
  ctx().Flag[65535] = -7;
  // String[0] is empty while String[1] stays null; both are checked after the load.
  ctx().String[0] = std::make_unique<std::string>();
  ctx().String[70] = std::make_unique<std::string>("seventy");
  // Each record gets its own choiceId, so the one on top after the load, which must have 2, shows
  // whether the stacking order was kept.
  for (int i = 0; i < 3; ++i) {
    QxsBuilder b;
    b.Command("LF", {b.Slot(0), b.Slot(1)});
    b.Command("LF", {});
    h_.AddScript("s" + std::to_string(i) + ".qxs", b);
    ScriptRecord* rec = h_.Load("s" + std::to_string(i) + ".qxs");
    ASSERT_EQ(rec->SlotCount(), 2);
    rec->slots[0].kind = VALUE_INTEGER;
    rec->slots[0].number = 40 + i;
    rec->slots[1].kind = VALUE_STRING;
    rec->slots[1].string = "slot";
    rec->pc = 4;
    rec->next = 4;
    rec->choiceId = i;
    rec->choiceIdSet = 1;
  }
  ctx().top->targetArmed = 1;
  ctx().top->targetOperand = 2;
  for (int32_t n : {2, 20, 40}) {
    Layer* l = layers_.CreateLayer(n);
    l->SetPosition(n, -n);
    l->scaled = 1;
    l->scaleX = 0.25 * n;
    l->angle = 333;
    l->rotationSpeed = 0.125;
    l->textRect[2] = 300;
    l->textRect[3] = 100;
    l->AddTextChar("a", 0, 0xFFFFFF, 1, kNoColour, kNoColour);
    l->AddStringSprite("name", 1, 0x00FF00, 3, 4, 2, kNoColour, kNoColour)->drawable = 1;
  }
  // 1,500 pages in a 1,000-slot ring: 999 are kept.
  for (int i = 0; i < 1500; ++i) {
    HistorySlot& slot = ring_->slots[ctx().historyWritePosition];
    slot.items.assign(size_t(i % 3 + 1), HistoryItem{10, 3, i, 0, 'x', 0, 0, 0});
    slot.voice = i % 2 ? "v" + std::to_string(i) + ".ogg" : "";
    // After 1500 pages the write position is 500 and the start is 501. The slot at the write
    // position is not counted, which leaves 999 pages.
    ctx().historyWritePosition = (ctx().historyWritePosition + 1) % 1000;
    if (ctx().historyWritePosition == 0) ring_->wrapped = true;
    if (ring_->wrapped) ctx().historyStart = (ctx().historyWritePosition + 1) % 1000;
  }
  ASSERT_EQ(HistoryRecordCount(ctx()), 999);

  const std::vector<uint8_t> first = Image("comment");
  std::string why;
  ASSERT_TRUE(CheckSaveImage(first, &why)) << why;
  // Everything the load rebuilds goes first, so that nothing survives from before.
  layers_.DeleteAllLayers();
  // Layer 99 is not in the image, so the load has to remove it.
  layers_.CreateLayer(99);
  sounds.ClearAll();
  PopAllScriptRecords(ctx());
  std::fill(ctx().Flag.begin(), ctx().Flag.end(), 5);
  for (auto& str : ctx().String) str = std::make_unique<std::string>("old");
  ResetHistory(ctx());
  RestoreSaveImage(ctx(), first);
  EXPECT_EQ(layers_.FindLayer(99), nullptr);
  EXPECT_EQ(ctx().top->choiceId, 2);
  EXPECT_EQ(HistoryRecordCount(ctx()), 999);
  // The null test keeps a failure from dereferencing a null pointer and shows it as "null".
  EXPECT_EQ(ctx().String[0] ? *ctx().String[0] : "null", "");
  EXPECT_EQ(ctx().String[1], nullptr);
  const std::vector<uint8_t> second = Image("comment");
  ctx().soundManager = nullptr;
  ASSERT_EQ(first.size(), second.size());
  // A search by hand lets a failure name one offset rather than print two vectors of this size.
  // The full size stands for no difference.
  size_t differ = first.size();
  for (size_t i = 0; i < first.size(); ++i)
    if (first[i] != second[i]) {
      differ = i;
      break;
    }
  EXPECT_EQ(differ, first.size()) << "first difference at byte " << differ;
}

}  // namespace
}  // namespace quox::test
