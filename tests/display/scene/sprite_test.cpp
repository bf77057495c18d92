/*
 * Binds sprites to pictures, text or font glyphs and checks what they show, how they animate and
 * who owns the picture. The animation tests lay out a cell table on a Graphic, bind a Sprite with
 * SetGraphic, then feed time through TickSprite, which stands in for the layer and hands over to
 * AdvanceAnimation when a cell's time is used up. The binding and text tests call the setters
 * directly and read the sprite's fields, the recorded message boxes or the fake glyph renderer.
 * The glyph sheet GraphicFontImage is global, so the test that fills it also empties it.
 */
#include "display/scene/sprite.h"

#include <gtest/gtest.h>

#include "../scene_test_util.h"
#include "platform/widgets/msgbox.h"

namespace quox {
namespace {

using test::FakeGlyphRenderer;
using test::FillPicture;

// Each cell is a 4 x 4 rectangle starting at x, so sourceRect.left tells which cell is showing. A
// newMode of 0 keeps the sprite's current play mode.
GraphicCell Show(int32_t duration, int32_t x = 0, int32_t newMode = 0) {
  return GraphicCell{x, 0, 4, 4, duration, newMode, 0, kCellShow};
}
// Control cells carry their operand in the first field, where a shown cell has its left edge: a
// cell index here, a character number in Switch.
GraphicCell Jump(int32_t target) { return GraphicCell{target, 0, 0, 0, 0, 0, 0, kCellJump}; }
GraphicCell Switch(int32_t character) {
  return GraphicCell{character, 0, 0, 0, 0, 0, 0, kCellSwitchCharacter};
}

// What the layer tick does to one animated sprite.
void TickSprite(Sprite& s, int32_t dt) {
  // Modes 0 and 1 return before timeLeft is touched, so a still sprite keeps 100 after a tick of
  // 500. An unknown mode such as 9 does count down, to -400, yet stays on cell 0.
  if (s.playMode == 0 || s.playMode == 1) return;
  s.timeLeft -= dt;
  // One call per tick, so AdvanceAnimation itself must pass every cell the time covers. In mode
  // 102 with three cells of 100, a tick of 1000 leaves -900; ten steps of 100 bring it to 100, on
  // cell 1.
  if (s.timeLeft <= 0) s.AdvanceAnimation();
}

// index and timeLeft are the state expected after the ticks are applied in order. With no ticks
// the row checks what SetGraphic alone sets up, such as mode 5 starting on cell 2.
struct AnimationCase {
  const char* name;
  std::vector<GraphicCell> cells;  // character 0; character 1 is two cells at x 50 and 60
  int32_t playMode;
  std::vector<int32_t> ticks;
  int32_t index;
  int32_t timeLeft;
  int32_t left = -1;  // expected source left, when not -1
};

// Mode 2 restarts the next cell at its full time, while 102 adds the overshoot: after 250, cell 1
// has 100 left in the first case and cell 2 has 50 in the second. Rows with zero-duration cells or
// a jump to itself also prove that a step ends instead of circling forever.
TEST(SpriteAnimation, Table) {
  const std::vector<AnimationCase> cases = {
      {"loop drops the overshoot", {Show(100), Show(100), Show(100)}, 2, {250}, 1, 100},
      {"loop carries the overshoot", {Show(100), Show(100), Show(100)}, 102, {250}, 2, 50},
      {"loop wraps to cell 0", {Show(100), Show(100), Show(100)}, 6, {100, 100, 100}, 0, 100},
      {"backward loop wraps to the last cell", {Show(100), Show(100), Show(100)}, 3, {100}, 2, 100},
      {"once passes a zero cell", {Show(100), Show(0, 7), Show(100, 9)}, 4, {100}, 2, 100, 9},
      {"once holds the last cell", {Show(100), Show(0), Show(100)}, 4, {100, 100}, 2, kSpriteHold},
      {"once backward starts on the last cell", {Show(100), Show(100), Show(100)}, 5, {}, 2, 100},
      {"once backward holds cell 0",
       {Show(100), Show(100), Show(100)},
       5,
       {100, 100, 100},
       0,
       kSpriteHold},
      {"once carried", {Show(100), Show(100), Show(100)}, 104, {250}, 2, 50},
      {"once carried holds", {Show(100), Show(100), Show(100)}, 104, {350}, 2, kSpriteHold},
      {"still mode never advances", {Show(100), Show(100)}, 0, {500}, 0, 100},
      {"unknown mode shows without advancing", {Show(100), Show(100)}, 9, {500}, 0, -400},
      {"one cell holds", {Show(100)}, 2, {500}, 0, kSpriteHold - 500},
      {"zero-duration loop ends the step", {Show(0), Show(0), Show(0)}, 2, {16, 16}, 0, 0},
      {"a long stall passes every cell it covers in one tick",
       {Show(100), Show(100), Show(100)},
       102,
       {1000},
       1,
       100},
      {"a cycle shorter than a tick keeps real time", {Show(1), Show(1), Show(1)}, 102, {16}, 1, 1},
      {"a carried loop of zero-duration cells ends the step",
       {Show(0), Show(0), Show(0)},
       102,
       {16},
       0,
       -16},
      {"a cell's new play mode turns a loop into a once",
       {Show(100), Show(100, 0, 4), Show(100)},
       2,
       {100, 100, 100, 100},
       2,
       kSpriteHold - 100},
      {"jump cell goes on at its target",
       {Show(100, 3), Show(100), Jump(0)},
       2,
       {100, 100},
       0,
       100,
       3},
      {"jump to itself comes to rest", {Show(100, 3), Jump(1)}, 2, {100}, 0, 100, 3},
      {"jump outside the cells is passed over",
       {Show(100, 3), Show(100, 4), Jump(7)},
       2,
       {100, 100},
       0,
       100,
       3},
      {"switch character shows its first cell", {Show(100), Switch(1)}, 2, {100}, 0, 100, 50},
      {"switch to a missing character is passed over",
       {Show(100, 3), Switch(9)},
       2,
       {100},
       0,
       100,
       3},
  };
  for (const AnimationCase& c : cases) {
    SCOPED_TRACE(c.name);
    Graphic pic;
    FillPicture(pic, 80, 8, 0x00102030);
    std::vector<GraphicCell> table = c.cells;
    // The empty cell ends character 0 and starts character 1, whose left edge of 50 shows that a
    // Switch(1) cell took effect.
    table.push_back(GraphicCell{});
    table.push_back(Show(100, 50));
    table.push_back(Show(100, 60));
    pic.SetCellTable(table);
    ASSERT_EQ(pic.CharacterCount(), 2);
    Sprite s;
    ASSERT_TRUE(s.SetGraphic(&pic, 0, 0, 0, c.playMode, 1));
    for (int32_t dt : c.ticks) TickSprite(s, dt);
    EXPECT_EQ(s.cellIndex, c.index);
    // A held cell goes on counting down from kSpriteHold. In the row whose second cell sets mode
    // 4, the third tick begins the hold and the fourth leaves kSpriteHold - 100.
    EXPECT_EQ(s.timeLeft, c.timeLeft);
    if (c.left != -1) {
      EXPECT_EQ(s.sourceRect.left, c.left);
    }
  }
}

TEST(SpriteAnimation, CellModeChangeAndShownRectangle) {
  Graphic pic;
  FillPicture(pic, 80, 8, 0);
  // Cell fields are left, top, width and height, while sourceRect holds edges: the second cell's
  // right is 20 + 7 = 27 and its bottom 1 + 3 = 4. Its mode 4 replaces mode 2 once it is shown.
  pic.SetCellTable(
      {GraphicCell{10, 2, 5, 6, 100, 0, 0, 0}, GraphicCell{20, 1, 7, 3, 100, 4, 0, 0}});
  Sprite s;
  ASSERT_TRUE(s.SetGraphic(&pic, 0, 3, 4, 2, 1));
  EXPECT_EQ(s.width, 5);
  EXPECT_EQ(s.height, 6);
  EXPECT_EQ(s.sourceRect.left, 10);
  EXPECT_EQ(s.sourceRect.bottom, 8);
  TickSprite(s, 100);
  EXPECT_EQ(s.playMode, 4);
  EXPECT_EQ(s.sourceRect.left, 20);
  EXPECT_EQ(s.sourceRect.right, 27);
  EXPECT_EQ(s.sourceRect.bottom, 4);
}

TEST(SpriteBinding, SingleCellPictureAndRefusals) {
  Graphic png;
  FillPicture(png, 30, 20, 0x00FF0000);
  test::SingleCell(png);
  Sprite s;
  EXPECT_FALSE(s.SetGraphic(nullptr, 0, 1, 1, 0, 1));
  ASSERT_TRUE(s.SetGraphic(&png, 0, 5, 6, 0, 1));
  EXPECT_EQ(s.timeLeft, kSpriteHold);
  EXPECT_EQ(s.width, 30);
  EXPECT_EQ(s.sourceRect.bottom, 20);
  // This picture has just character 0, so 1 and -1 are both refused, and a refusal must leave the
  // earlier binding and position intact.
  EXPECT_FALSE(s.SetGraphic(&png, 1, 9, 9, 0, 1));
  EXPECT_FALSE(s.SetGraphic(&png, -1, 9, 9, 0, 1));
  EXPECT_EQ(s.x, 5);  // unchanged
  EXPECT_EQ(s.CellCount(), 1);

  Graphic bmp;  // no cell table: no characters
  FillPicture(bmp, 4, 4, 0);
  EXPECT_FALSE(s.SetGraphic(&bmp, 0, 0, 0, 0, 1));
}

TEST(SpriteBinding, SetCharacterReportsMissingCharacter) {
  RecordingMessageBoxes boxes;
  Graphic pic;
  FillPicture(pic, 8, 8, 0);
  pic.SetCellTable({Show(100), Show(100)});
  pic.SetFileName("chara.qxg");
  Sprite s;
  ASSERT_TRUE(s.SetGraphic(&pic, 0, 0, 0, 2, 1));
  // Unlike SetGraphic, SetCharacter returns true for a missing character; the failure shows in the
  // message box and in CellCount dropping to 0. The picture stays bound, so a later valid
  // character restores the cells.
  EXPECT_TRUE(s.SetCharacter(3));
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.TitleUtf8(0), "Sprite CharacterNomber Error");
  EXPECT_EQ(boxes.TextUtf8(0), "SurfaceFileName:chara.qxg\n SpriteCharacterNomber :3\n");
  EXPECT_EQ(s.CellCount(), 0);
  TickSprite(s, 500);  // no cells: nothing advances, nothing breaks
  EXPECT_EQ(s.cellIndex, 0);
  EXPECT_TRUE(s.SetCharacter(0));
  EXPECT_EQ(s.CellCount(), 2);
  EXPECT_EQ(boxes.Count(), 1u);
}

TEST(SpriteText, CharactersStringsAndOwnership) {
  FakeGlyphRenderer renderer;
  Sprite c;
  EXPECT_FALSE(c.SetChar(nullptr, 0, 0, 0, 0, 0, 0, 0));
  // SetChar keeps the first character only: two bytes for a double-byte one, one byte for "AB".
  ASSERT_TRUE(c.SetChar("\x82\xA0\x82\xA2", 1, 2, 3, 0xFF, 2, 0, 0));  // two double-byte chars
  EXPECT_EQ(std::string(c.character), "\x82\xA0");
  EXPECT_EQ(c.kind, kSpriteText);
  EXPECT_EQ(renderer.texts.back(), "\x82\xA0");
  EXPECT_EQ(renderer.slots.back(), 3);
  EXPECT_EQ(c.width, 4);
  ASSERT_TRUE(c.SetChar("AB", 0, 0, 0, 0, 0, 0, 0));
  EXPECT_EQ(std::string(c.character), "A");

  Sprite t;
  // A null string becomes a single space here, whereas SetChar refuses null.
  ASSERT_TRUE(t.SetText(nullptr, 0, 0, 1, 0, 0, 0, 0));
  EXPECT_EQ(*t.text, " ");
  EXPECT_EQ(renderer.texts.back(), " ");
  t.SetText("abc", 0, 0, 1, 0, 0, 0, 0);
  EXPECT_EQ(t.width, 6);
  EXPECT_EQ(t.sourceRect.right, 6);
  t.RerenderText();
  EXPECT_EQ(renderer.texts.back(), "abc");

  // A copy shows the same picture without owning it.
  Graphic* picture = t.source;
  Sprite copy;
  copy.CopyFrom(t);
  EXPECT_EQ(copy.source, picture);
  // The copy is released while t still holds the picture, so the check on t's colour data shows
  // that the copy did not free it.
  copy.Release();
  EXPECT_EQ(copy.source, nullptr);
  EXPECT_TRUE(t.source->HasColour());
  t.Release();
  EXPECT_EQ(t.source, nullptr);
  EXPECT_FALSE(t.text.has_value());
}

TEST(SpriteText, GlyphSpritesLeaveTheSheetsAlone) {
  FillPicture(GraphicFontImage, 16, 8, 0x00112233, 1);
  GraphicFontImage.SetCellTable(
      {GraphicCell{0, 0, 8, 8, 0, 0, 0, 0}, GraphicCell{}, GraphicCell{8, 0, 8, 8, 0, 0, 0, 0}});
  Sprite g;
  // Glyph 1 is the second character of the sheet, after the empty cell, hence the source left of
  // 8.
  ASSERT_TRUE(g.SetGraphicFontChar(1, 2, 3));
  EXPECT_EQ(g.kind, kSpriteGraphicGlyph);
  EXPECT_EQ(g.fontSlot, 1);
  EXPECT_EQ(g.sourceRect.left, 8);
  EXPECT_EQ(g.drawable, 1);
  g.Release();
  EXPECT_TRUE(GraphicFontImage.HasColour());
  Sprite missing;  // a glyph the sheet lacks: a sprite without a picture
  EXPECT_TRUE(missing.SetGraphicFontChar(5, 0, 0));
  EXPECT_EQ(missing.source, nullptr);
  // The sheet outlives the test, so its picture and cells are cleared for whatever runs next in
  // the process.
  GraphicFontImage.Release();
  GraphicFontImage.SetCellTable(std::vector<GraphicCell>{});
}

}  // namespace
}  // namespace quox
