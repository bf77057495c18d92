// The text cursor of a layer: advance, wrap, page full and line feeds on the default text
// window's rectangle (10, 5)-(586, 78) with 24-pixel cells, glyphs, string sprites and
// the clearing of the text.
#include <gtest/gtest.h>

#include <thread>

#include "../scene_test_util.h"
#include "core/font_records.h"
#include "display/scene/layer.h"
#include "display/scene/layer_manager.h"
#include "display/scene/render_lock.h"
#include "platform/text.h"

namespace quox {
namespace {

class LayerTextTest : public ::testing::Test {
 protected:
  LayerTextTest() : sys(test::SmallScreen(640, 480)), m(sys.get()) {
    ResetFontRecords(FontRecords());
    layer = m.CreateLayer(10);
    layer->textRect[0] = 10;
    layer->textRect[1] = 5;
    layer->textRect[2] = 586;
    layer->textRect[3] = 78;
    layer->ResetTextCursor();
  }
  ~LayerTextTest() override {
    ResetFontRecords(FontRecords());
    GraphicFontImage = Graphic();
  }
  int32_t CursorX() const { return layer->textCursor[0]; }
  int32_t CursorY() const { return layer->textCursor[1]; }
  int32_t CountKind(int32_t kind) const {
    int32_t n = 0;
    for (int32_t i = 0; i < layer->spriteCount; ++i) n += layer->sprites[size_t(i)]->kind == kind;
    return n;
  }
  void Full(int n) {
    for (int i = 0; i < n; ++i) layer->AddCharWithCurrentStyle(kFull.c_str());
  }

  const std::string kFull = Cp932Literal("あ");
  std::unique_ptr<SystemData> sys;
  LayerManager m;
  Layer* layer = nullptr;
  test::FakeGlyphRenderer renderer;
};

TEST_F(LayerTextTest, AdvanceByCellAndHalfCell) {
  layer->AddCharWithCurrentStyle(kFull.c_str());
  EXPECT_EQ(CursorX(), 34);
  layer->AddCharWithCurrentStyle("a");
  EXPECT_EQ(CursorX(), 46);
  // A lead byte before the terminating zero is one single-byte character.
  layer->AddCharWithCurrentStyle("\x82");
  EXPECT_EQ(CursorX(), 58);
  EXPECT_EQ(renderer.texts.back(), "\x82");
  EXPECT_EQ(layer->lastOutput[0], 58);
  EXPECT_EQ(CountKind(kSpriteText), 3);
  Sprite* s = layer->sprites[0].get();
  EXPECT_EQ(s->x, 10);
  EXPECT_EQ(s->y, 5);
  EXPECT_EQ(s->drawable, 1);
}

TEST_F(LayerTextTest, TwentyThreeFullOrFortySixHalfWidthCharactersALine) {
  Full(22);
  EXPECT_EQ(CursorY(), 5);
  Full(1);
  EXPECT_EQ(CursorX(), 10);
  EXPECT_EQ(CursorY(), 29);
  // The last output position keeps the place before the wrap.
  EXPECT_EQ(layer->lastOutput[0], 10 + 23 * 24);
  EXPECT_EQ(layer->lastOutput[1], 5);
  layer->ClearText();
  for (int i = 0; i < 45; ++i) layer->AddCharWithCurrentStyle("a");
  EXPECT_EQ(CursorY(), 5);
  layer->AddCharWithCurrentStyle("a");
  EXPECT_EQ(CursorY(), 29);
  EXPECT_EQ(CursorX(), 10);
}

TEST_F(LayerTextTest, PageFullAtTheThirdWrap) {
  Full(46);
  EXPECT_EQ(CursorY(), 53);
  EXPECT_EQ(layer->pageFull, 0);  // 53 + 24 = 77 is inside 78
  Full(23);
  EXPECT_EQ(CursorY(), 77);
  EXPECT_EQ(layer->pageFull, 1);
  layer->ClearText();
  EXPECT_EQ(layer->pageFull, 0);
  EXPECT_EQ(CursorX(), 10);
  EXPECT_EQ(CursorY(), 5);
}

TEST_F(LayerTextTest, LineFeeds) {
  // Right after a wrap a line feed only records the position.
  Full(23);
  layer->NewLine();
  EXPECT_EQ(CursorY(), 29);
  EXPECT_EQ(CountKind(kSpriteLineFeed), 0);
  // After text it starts the next line with a line-feed sprite there.
  Full(2);
  layer->NewLine();
  EXPECT_EQ(CursorX(), 10);
  EXPECT_EQ(CursorY(), 53);
  EXPECT_EQ(CountKind(kSpriteLineFeed), 1);
  // Two at the top of a page move down two lines.
  layer->ClearText();
  layer->NewLine();
  layer->NewLine();
  EXPECT_EQ(CursorY(), 53);
  EXPECT_EQ(CountKind(kSpriteLineFeed), 2);
  Sprite* feed = layer->sprites[1].get();
  EXPECT_EQ(feed->y, 53);
  EXPECT_EQ(feed->width, 0);
  EXPECT_EQ(feed->drawable, 0);
  layer->NewLine();
  EXPECT_EQ(layer->pageFull, 1);
}

TEST_F(LayerTextTest, NoRectangleNeverWrapsButALineFeedFillsThePage) {
  for (int& edge : layer->textRect) edge = 0;
  layer->ResetTextCursor();
  Full(100);
  EXPECT_EQ(CursorX(), 2400);
  EXPECT_EQ(CursorY(), 0);
  EXPECT_EQ(layer->pageFull, 0);
  layer->NewLine();
  EXPECT_EQ(layer->pageFull, 1);
  EXPECT_EQ(CursorX(), 0);
}

TEST_F(LayerTextTest, CellWidthZeroAdvancesByTheRenderedWidth) {
  FontRecords()[0].cellWidth = 0;
  layer->textRect[2] = 20;
  Full(1);  // the fake renders 2 bytes 4 pixels wide
  EXPECT_EQ(CursorX(), 14);
  Full(1);
  EXPECT_EQ(CursorX(), 18);
  Full(1);  // 22 + 0 reaches 20: wrap
  EXPECT_EQ(CursorX(), 10);
  EXPECT_EQ(CursorY(), 29);
  // A huge cell never overflows the cursor.
  FontRecords()[0].cellWidth = INT32_MAX;
  FontRecords()[0].cellHeight = INT32_MAX;
  Full(3);
  EXPECT_EQ(CursorY(), INT32_MAX);
  EXPECT_EQ(layer->pageFull, 1);
}

TEST_F(LayerTextTest, GlyphsAdvanceByTheLargerOfCellAndGlyph) {
  test::FillPicture(GraphicFontImage, 64, 64, 0x00FF0000);
  GraphicCell cell;
  cell.width = 30;
  cell.height = 40;
  GraphicFontImage.SetCellTable(std::vector<GraphicCell>{cell});
  layer->AddGraphicFontChar(0);
  EXPECT_EQ(CountKind(kSpriteGraphicGlyph), 1);
  EXPECT_EQ(CursorX(), 40);
  // A glyph the sheet lacks adds nothing and advances by the cell width.
  layer->AddGraphicFontChar(5);
  layer->AddGraphicFontChar(-1);
  layer->AddOriginalFontCharWithCurrentStyle(0);  // the other sheet is empty
  EXPECT_EQ(CountKind(kSpriteGraphicGlyph), 1);
  EXPECT_EQ(layer->spriteCount, 1);
  EXPECT_EQ(CursorX(), 40 + 3 * 24);
  // The wrap test uses the glyph's advance and the wrap its height.
  layer->textCursor[0] = 550;
  layer->AddGraphicFontChar(0);
  EXPECT_EQ(CursorX(), 10);
  EXPECT_EQ(CursorY(), 45);
  EXPECT_EQ(layer->pageFull, 1);  // 45 + 40 passes 78
}

TEST_F(LayerTextTest, StringSpritesTakeTheLayersStyleAndLeaveTheCursor) {
  layer->textEffect = 4;
  layer->textShadowColour = 0x123;
  layer->textBorderColour = 0x456;
  Sprite* s = layer->AddStringSprite(nullptr, 2, 0x789, 100, 50, -1, kNoColour, 0x1);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->drawable, 0);
  EXPECT_EQ(*s->text, " ");
  EXPECT_EQ(s->effect, 4);
  EXPECT_EQ(s->shadowColour, 0x123u);
  EXPECT_EQ(s->borderColour, 0x1u);
  EXPECT_EQ(s->fontSlot, 2);
  EXPECT_EQ(renderer.slots.back(), 2);
  EXPECT_EQ(CursorX(), 10);
}

TEST_F(LayerTextTest, ClearTextKeepsScriptAndPlainSprites) {
  Graphic picture;
  test::FillPicture(picture, 4, 4, 0);
  auto script = std::make_unique<Sprite>();
  script->kind = kSpriteScript;
  script->source = &picture;
  Sprite* scriptRaw = script.get();
  layer->AddSprite(script);
  Full(3);
  layer->NewLine();
  auto plain = std::make_unique<Sprite>();
  Sprite* plainRaw = plain.get();
  layer->AddSprite(plain);
  layer->AddStringSprite("name", 0, 0, 0, 0, 0, 0, 0);
  layer->recordedInHistory = 1;
  layer->pageFull = 1;
  EXPECT_EQ(layer->spriteCount, 7);
  layer->ClearText();
  ASSERT_EQ(layer->spriteCount, 2);
  EXPECT_EQ(layer->sprites[0].get(), scriptRaw);
  EXPECT_EQ(layer->sprites[1].get(), plainRaw);
  EXPECT_EQ(layer->recordedInHistory, 0);
  EXPECT_EQ(layer->pageFull, 0);
  EXPECT_EQ(CursorX(), 10);
  EXPECT_EQ(layer->lastOutput[1], 5);
}

// Records whether another thread could take the drawing lock during each render.
class LockProbeRenderer : public GlyphRenderer {
 public:
  LockProbeRenderer() { previous_ = SetGlyphRenderer(this); }
  ~LockProbeRenderer() override { SetGlyphRenderer(previous_); }
  std::unique_ptr<Graphic> RenderText(int32_t, const Sprite&, std::string_view) override {
    std::thread([this] {
      if (RenderLock().TryEnter()) {
        ++freeDuringRender;
        RenderLock().Leave();
      }
    }).join();
    auto g = std::make_unique<Graphic>();
    test::FillPicture(*g, 2, 2, 0, 2, 0);
    return g;
  }
  int freeDuringRender = 0;

 private:
  GlyphRenderer* previous_ = nullptr;
};

TEST_F(LayerTextTest, TextRendersAndSwapsUnderTheDrawingLock) {
  LockProbeRenderer probe;
  layer->AddCharWithCurrentStyle("a");
  Sprite* s = layer->sprites[0].get();
  s->RerenderText();
  layer->AddStringSprite("ab", 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(probe.freeDuringRender, 0);
  EXPECT_EQ(s->width, 2);
}

}  // namespace
}  // namespace quox
