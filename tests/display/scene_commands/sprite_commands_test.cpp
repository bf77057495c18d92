// Script sprites against the real scene: made from another layer's picture, replaced by
// id, made from a source whose load no-draw skip held back, steered, and waited for.
#include <gtest/gtest.h>

#include "../command_scene.h"
#include "support/archive_writer.h"
#include "support/image_writers.h"

namespace quox {
namespace {

using test::CommandArgs;
using test::CommandScene;

// A source layer whose picture has one character of three 30 ms cells, 4 x 4 each.
Layer* Strip(CommandScene& s, int32_t n) {
  Layer* l = s.Picture(n, 12, 4, 0x00FF00);
  std::vector<GraphicCell> cells(3);
  for (int i = 0; i < 3; ++i) cells[size_t(i)] = GraphicCell{4 * i, 0, 4, 4, 30, 0, 0, 0};
  l->image.SetCellTable(cells);
  l->visible = 0;  // only its picture is shown, through the sprites
  return l;
}

int32_t ScriptSprites(Layer& l, int32_t id) {
  int32_t n = 0;
  for (int32_t i = 0; i < l.spriteCount; ++i) {
    const Sprite* s = l.sprites[size_t(i)].get();
    n += s && s->scriptSprite == 1 && s->scriptId == id;
  }
  return n;
}

TEST(SpriteCommands, CreateReplacesTheSpriteOfThatId) {
  CommandScene s;
  Layer* source = Strip(s, 1);
  Layer* target = s.Picture(2, 64, 48, 0x000000);
  s.Run("SpriteCreate", {2, 7, 3, 4, 1, 0});
  ASSERT_EQ(s.RunInt("SpriteIs", {2, 7}), 1);
  Sprite* sprite = target->sprites[0].get();
  EXPECT_EQ(sprite->source, &source->image);
  EXPECT_EQ(sprite->kind, kSpriteScript);
  EXPECT_EQ(sprite->playMode, 2);
  EXPECT_EQ(sprite->drawable, 1);
  EXPECT_EQ(sprite->x, 3);
  // Shown at the target layer's place, in the source's colours.
  s.window->layerManager->InvalidateScreen();
  s.window->RedrawLocked();
  EXPECT_EQ(s.Screen(3, 4), 0x00FF00u);

  s.Run("SpriteCreate", {2, 7, 20, 10, 1, 0});
  EXPECT_EQ(ScriptSprites(*target, 7), 1);
  s.Run("SpriteCreate", {2, 8, 0, 0, 1, 0});
  EXPECT_EQ(ScriptSprites(*target, 8), 1);
  // A character the picture lacks, or a missing source: the old sprite goes, none comes.
  s.Run("SpriteCreate", {2, 7, 0, 0, 1, 5});
  EXPECT_EQ(ScriptSprites(*target, 7), 0);
  s.Run("SpriteCreate", {2, 8, 0, 0, 9, 0});
  EXPECT_EQ(ScriptSprites(*target, 8), 0);
  EXPECT_EQ(s.boxes.Count(), 0u);
  // The hidden form: not drawn and still.
  s.Run("SpriteCreateHide", {2, 9, 1, 1, 1, 0});
  ASSERT_EQ(ScriptSprites(*target, 9), 1);
  Sprite* hidden = nullptr;
  for (int32_t i = 0; i < target->spriteCount; ++i)
    if (target->sprites[size_t(i)]) hidden = target->sprites[size_t(i)].get();
  EXPECT_EQ(hidden->drawable, 0);
  EXPECT_EQ(hidden->playMode, 0);
  s.Run("SpriteShow", {2, 9});
  EXPECT_EQ(hidden->drawable, 1);
  s.Run("SpriteMove", {2, 9, 30, 31});
  EXPECT_EQ(hidden->x, 30);
  EXPECT_EQ(hidden->y, 31);
  s.Run("SpriteHide", {2, 9});
  EXPECT_EQ(hidden->drawable, 0);
  s.Run("SpriteDelete", {2, 9});
  EXPECT_EQ(s.RunInt("SpriteIs", {2, 9}), 0);
  // No target layer: nothing, whatever the source.
  s.Run("SpriteCreate", {5, 1, 0, 0, 1, 0});
  EXPECT_EQ(s.layer(5), nullptr);
}

TEST(SpriteCommands, CreateLoadsAHeldBackSourceWithItsType) {
  CommandScene s;
  test::PngFixture png;
  png.width = png.height = 2;
  png.colourType = 6;
  png.samples = std::vector<uint16_t>(16, 200);
  ASSERT_TRUE(test::WriteBytes("face.png", test::BuildPng(png)));
  s.Picture(2, 64, 48, 0);
  s.sys->SkipNoDraw = 1;
  s.Run("GraphicLoadHide", CommandArgs{1}.Text("face.png").Text(""));
  ASSERT_FALSE(s.layer(1)->image.ColourValid());
  s.Run("SpriteCreate", {2, 1, 0, 0, 1, 0});
  EXPECT_TRUE(s.layer(1)->image.ColourValid());
  EXPECT_EQ(s.layer(1)->image.type, kGraphicColourKey);  // the "" of the held-back load
  EXPECT_EQ(s.layer(1)->loadDeferred, 0);
  EXPECT_EQ(s.RunInt("SpriteIs", {2, 1}), 1);
  // The hidden form does not load it.
  s.Run("GraphicLoad", CommandArgs{3}.Text("face.png"));
  s.Run("SpriteCreateHide", {2, 2, 0, 0, 3, 0});
  EXPECT_FALSE(s.layer(3)->image.ColourValid());
  EXPECT_EQ(s.RunInt("SpriteIs", {2, 2}), 0);  // no cells to bind to yet
}

TEST(SpriteCommands, MotionWaitEndsAtTheEndCellOrWhenTheSpriteIsGone) {
  struct Case {
    int32_t mode;
    int32_t endCell;
    bool waits;
  };
  for (const Case& c : {Case{4, 2, true}, Case{104, 2, true}, Case{5, 0, true}, Case{105, 0, true},
                        Case{2, -1, false}}) {
    CommandScene s;
    Strip(s, 1);
    Layer* target = s.Picture(2, 64, 48, 0);
    s.Run("SpriteCreate", {2, 7, 0, 0, 1, 0});
    Sprite* sprite = target->sprites[0].get();
    sprite->playMode = c.mode;
    sprite->RestartAnimation();
    const uint32_t start = s.clock.Now();
    s.Run("SpriteMotionWait", {2, 7});
    const uint32_t waited = s.clock.Now() - start;
    if (c.waits) {
      EXPECT_EQ(sprite->cellIndex, c.endCell) << c.mode;
      EXPECT_GE(waited, 50u) << c.mode;
      EXPECT_LE(waited, 100u) << c.mode;
    } else {
      EXPECT_EQ(waited, 0u) << c.mode;
    }
  }
  // Gone, missing, or a request to stop: the wait ends at once.
  CommandScene s;
  Strip(s, 1);
  Layer* target = s.Picture(2, 64, 48, 0);
  s.Run("SpriteCreate", {2, 7, 0, 0, 1, 0});
  target->sprites[0]->playMode = 4;
  target->sprites[0]->animationPaused = 1;  // it would never reach its end
  const uint32_t start = s.clock.Now();
  s.Run("SpriteMotionWait", {2, 8});
  s.Run("SpriteMotionWait", {3, 7});
  s.sys->LoadRequestFlag = 1;
  s.Run("SpriteMotionWait", {2, 7});
  EXPECT_EQ(s.clock.Now() - start, 0u);
  s.sys->LoadRequestFlag = 0;
  // Deleted by another hand while waited for: the wait looks afresh and ends.
  s.clock.onFrame = [&](int frame) {
    if (frame == 3) s.Run("SpriteDelete", {2, 7});
  };
  s.Run("SpriteMotionWait", {2, 7});
  EXPECT_EQ(s.RunInt("SpriteIs", {2, 7}), 0);
  EXPECT_LE(s.clock.Now() - start, 60u);
}

}  // namespace
}  // namespace quox
