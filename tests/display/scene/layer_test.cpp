#include "display/scene/layer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "../scene_test_util.h"
#include "display/scene/layer_manager.h"
#include "platform/widgets/msgbox.h"
#include "support/image_writers.h"
#include "support/temp_dir.h"

namespace quox {
namespace {

using test::FillPicture;

std::vector<int32_t> Numbers(const LayerManager& m) {
  std::vector<int32_t> out;
  for (Layer* l = m.first; l; l = l->next) out.push_back(l->number);
  return out;
}

// The backward links agree with the forward ones.
void ExpectLinksMended(const LayerManager& m) {
  Layer* prev = nullptr;
  for (Layer* l = m.first; l; l = l->next) {
    EXPECT_EQ(l->previous, prev);
    prev = l;
  }
  EXPECT_EQ(m.last, prev);
}

std::unique_ptr<Sprite> PlainSprite(Graphic* src, int32_t x, int32_t y, int32_t priority = 0) {
  auto s = std::make_unique<Sprite>();
  s->source = src;
  s->x = x;
  s->y = y;
  s->width = s->height = 4;
  s->sourceRect = Rect{0, 0, 4, 4};
  s->drawable = 1;
  s->priority = priority;
  return s;
}

TEST(LayerList, OrderDuplicatesAndMending) {
  auto sys = test::SmallScreen();
  LayerManager m(sys.get());
  Layer* a20 = m.CreateLayer(20);
  m.CreateLayer(10);
  m.CreateLayer(30);
  Layer* b20 = m.CreateLayer(20);
  m.CreateLayer(INT32_MIN);
  EXPECT_EQ(Numbers(m), (std::vector<int32_t>{INT32_MIN, 10, 20, 20, 30}));
  EXPECT_EQ(a20->next, b20);
  EXPECT_EQ(m.FindLayer(20), a20);
  EXPECT_EQ(m.FindLayer(21), nullptr);
  EXPECT_EQ(a20->manager, &m);
  ExpectLinksMended(m);

  EXPECT_TRUE(m.DeleteLayer(20));  // the first 20
  EXPECT_EQ(m.FindLayer(20), b20);
  EXPECT_TRUE(m.DeleteLayer(INT32_MIN));  // the first layer
  EXPECT_TRUE(m.DeleteLayer(30));         // the last layer
  EXPECT_TRUE(m.DeleteLayer(99));         // not there: nothing
  EXPECT_EQ(Numbers(m), (std::vector<int32_t>{10, 20}));
  ExpectLinksMended(m);
  m.DeleteAllLayers();
  EXPECT_EQ(m.first, nullptr);
  EXPECT_EQ(m.last, nullptr);
}

TEST(LayerList, DeletingALayerClearsSpritesThatShowIt) {
  auto sys = test::SmallScreen();
  LayerManager m(sys.get());
  Layer* shown = m.CreateLayer(5);
  FillPicture(shown->image, 4, 4, 0x00FF0000);
  Layer* viewer = m.CreateLayer(6);
  viewer->visible = 1;
  auto s = PlainSprite(&shown->image, 0, 0);
  Sprite* raw = s.get();
  ASSERT_TRUE(viewer->AddSprite(s));
  m.DeleteLayer(5);
  EXPECT_EQ(raw->source, nullptr);
  Graphic target;
  FillPicture(target, 8, 8, 0);
  EXPECT_TRUE(m.ComposeAll(target, Rect{0, 0, 8, 8}));
  EXPECT_EQ(test::At(target, 0, 0), 0u);
}

TEST(LayerSprites, LimitPriorityAndCompaction) {
  RecordingMessageBoxes boxes;
  auto sys = test::SmallScreen();
  LayerManager m(sys.get());
  Layer* l = m.CreateLayer(7);
  Graphic pic;
  FillPicture(pic, 4, 4, 1);

  auto icon = PlainSprite(&pic, 0, 0, 1);
  Sprite* iconRaw = icon.get();
  ASSERT_TRUE(l->AddSprite(icon));
  for (int i = 0; i < 998; ++i) {
    auto s = PlainSprite(&pic, i, 0);
    ASSERT_TRUE(l->AddSprite(s)) << i;
  }
  EXPECT_EQ(l->spriteCount, 999);
  EXPECT_EQ(l->sprites[998].get(), iconRaw);  // priority 1 stays above the later 0s
  EXPECT_EQ(l->sprites[0]->x, 0);
  EXPECT_EQ(boxes.Count(), 0u);

  auto refused = PlainSprite(&pic, 0, 0);
  EXPECT_FALSE(l->AddSprite(refused));
  ASSERT_NE(refused, nullptr);  // still the caller's
  EXPECT_EQ(refused->owner, l);
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.TitleUtf8(0), "Sprite Error");
  EXPECT_EQ(boxes.TextUtf8(0), "Sprite Out of Limit\n\nGraphicLayerNumber[7]");
  EXPECT_EQ(boxes.Boxes()[0].type, MB_OK | MB_ICONSTOP);
  // More refusals while the layer stays full: no more boxes.
  for (int i = 0; i < 5; ++i) {
    auto more = PlainSprite(&pic, 0, 0);
    EXPECT_FALSE(l->AddSprite(more));
  }
  EXPECT_EQ(boxes.Count(), 1u);

  // An emptied slot makes room again; the array is compacted first, order kept.
  l->sprites[10].reset();
  Sprite* again = refused.get();
  EXPECT_TRUE(l->AddSprite(refused));
  // Full again after it had room: the next refusal shows the box once more.
  auto over = PlainSprite(&pic, 0, 0);
  EXPECT_FALSE(l->AddSprite(over));
  EXPECT_FALSE(l->AddSprite(over));
  EXPECT_EQ(boxes.Count(), 2u);
  EXPECT_EQ(l->spriteCount, 999);
  EXPECT_EQ(l->sprites[10]->x, 11);
  EXPECT_EQ(l->sprites[997].get(), again);
  EXPECT_EQ(l->sprites[998].get(), iconRaw);
  EXPECT_TRUE(l->ContainsSprite(iconRaw));

  l->RemoveSprite(iconRaw);
  EXPECT_EQ(l->spriteCount, 998);
  EXPECT_FALSE(l->ContainsSprite(iconRaw));
  l->ClearSprites();
  EXPECT_EQ(l->spriteCount, 0);
}

// The sprites of the layer in slot order, holes skipped.
std::vector<Sprite*> Held(const Layer& l) {
  std::vector<Sprite*> out;
  for (int32_t i = 0; i < l.spriteCount; ++i)
    if (l.sprites[size_t(i)]) out.push_back(l.sprites[size_t(i)].get());
  return out;
}

std::vector<uint8_t> SaveBytes(Layer& l) {
  ByteWriter out;
  l.WriteSaveRecord(out);
  return out.bytes();
}

// Adds and removes in a random order against a plain list that inserts after the last
// sprite of the same or a lower priority: the order, the count, the slot indices and the
// save (which shows the packed array) stay those of the list.
TEST(LayerSprites, RandomAddAndRemoveKeepOrder) {
  RecordingMessageBoxes boxes;
  auto sys = test::SmallScreen();
  LayerManager m(sys.get());
  Layer* l = m.CreateLayer(3);
  Graphic pic;
  FillPicture(pic, 4, 4, 1);
  std::vector<Sprite*> model;
  uint32_t seed = 12345;
  auto rnd = [&](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  for (int step = 0; step < 6000; ++step) {
    const bool add = model.empty() || (model.size() < 999 && rnd(100) < (step < 3000 ? 60u : 45u));
    if (add) {
      auto s = PlainSprite(&pic, step, 0, int32_t(rnd(4)));
      Sprite* raw = s.get();
      auto at = std::find_if(model.rbegin(), model.rend(),
                             [&](Sprite* o) { return o->priority <= raw->priority; });
      model.insert(at.base(), raw);
      ASSERT_TRUE(l->AddSprite(s)) << step;
    } else {
      const size_t k = rnd(uint32_t(model.size()));
      l->RemoveSprite(model[k]);
      model.erase(model.begin() + ptrdiff_t(k));
    }
    ASSERT_EQ(l->SpritesHeld(), int32_t(model.size())) << step;
    if (step % 97 == 0) {
      ASSERT_EQ(Held(*l), model) << step;
    }
  }
  EXPECT_EQ(Held(*l), model);
  for (int32_t i = 0; i < l->spriteCount; ++i) {
    if (l->sprites[size_t(i)]) {
      EXPECT_EQ(l->sprites[size_t(i)]->slot, i);
    }
  }
  EXPECT_TRUE(model.empty() || l->ContainsSprite(model.back()));
  const std::vector<uint8_t> holey = SaveBytes(*l);
  l->Compact();
  EXPECT_EQ(SaveBytes(*l), holey);
  EXPECT_EQ(l->spriteCount, int32_t(model.size()));
  EXPECT_EQ(boxes.Count(), 0u);
}

TEST(LayerDirty, RectangleRules) {
  auto sys = test::SmallScreen(64, 48);
  LayerManager m(sys.get());
  // Union, and an empty rectangle leaves a non-empty one unchanged.
  m.InvalidateRect(10, 10, 20, 20);
  m.AddDirtyRect(Rect{5, 15, 12, 30});
  m.AddDirtyRect(Rect{40, 40, 40, 50});
  EXPECT_EQ(m.dirty.left, 5);
  EXPECT_EQ(m.dirty.top, 10);
  EXPECT_EQ(m.dirty.right, 20);
  EXPECT_EQ(m.dirty.bottom, 30);

  // A plain layer invalidates the whole screen.
  Layer* plain = m.CreateLayer(1);
  FillPicture(plain->image, 4, 4, 0);
  m.dirty = {};
  plain->SetPosition(3.7, 2);
  EXPECT_EQ(m.dirty.right, 64);
  EXPECT_EQ(m.dirty.bottom, 48);

  // A transformed layer adds the square of its diagonal and its sprites' rectangles.
  Layer* turned = m.CreateLayer(2);
  FillPicture(turned->image, 30, 40, 0);
  turned->x = 10.9;
  turned->y = -5.5;
  turned->angle = 100;
  Graphic pic;
  auto s = PlainSprite(&pic, 100, 3);
  turned->AddSprite(s);
  m.dirty = {};
  turned->Invalidate();
  EXPECT_EQ(m.dirty.left, 10);
  EXPECT_EQ(m.dirty.top, -5);
  EXPECT_EQ(m.dirty.right, 110 + 4);  // the sprite at trunc(10.9) + 100, 4 wide
  EXPECT_EQ(m.dirty.bottom, 45);      // trunc(-5.5 + sqrt(30² + 40²) + 1)

  // Adding a drawable sprite adds its rectangle at the truncated layer position.
  m.dirty = {};
  auto t = PlainSprite(&pic, 1, 2);
  plain->AddSprite(t);
  EXPECT_EQ(m.dirty.left, 4);
  EXPECT_EQ(m.dirty.top, 4);
  EXPECT_EQ(m.dirty.right, 8);
  EXPECT_EQ(m.dirty.bottom, 8);

  // Visibility changes invalidate; the text cursor resets to the rectangle's corner.
  m.dirty = {};
  EXPECT_EQ(plain->SetVisible(1), 1);
  EXPECT_EQ(m.dirty.right, 64);
  plain->textRect[0] = 10;
  plain->textRect[1] = 5;
  plain->textCursor[0] = 99;
  plain->ResetTextCursor();
  EXPECT_EQ(plain->textCursor[0], 10);
  EXPECT_EQ(plain->lastOutput[1], 5);
}

TEST(LayerSprites, DeleteSpritesFromLevel) {
  auto sys = test::SmallScreen();
  LayerManager m(sys.get());
  Layer* l = m.CreateLayer(1);
  Graphic pic;
  for (int level : {0, 1, 2, 0}) {
    auto s = PlainSprite(&pic, level, 0);
    s->selectionLevel = level;
    l->AddSprite(s);
  }
  m.DeleteSpritesFrom(1);
  EXPECT_EQ(l->spriteCount, 4);  // slots emptied, count unchanged
  EXPECT_EQ(l->SpritesHeld(), 2);
  EXPECT_NE(l->sprites[0], nullptr);
  EXPECT_EQ(l->sprites[1], nullptr);
  EXPECT_EQ(l->sprites[2], nullptr);
  EXPECT_NE(l->sprites[3], nullptr);
  // A save shows the emptied slots as empty records until the next add or remove.
  ByteWriter kept;
  l->WriteSaveRecord(kept);
  l->RemoveSprite(nullptr);
  auto extra = PlainSprite(&pic, 9, 0);
  Sprite* extraRaw = extra.get();
  l->AddSprite(extra);
  l->RemoveSprite(extraRaw);
  ByteWriter packed;
  l->WriteSaveRecord(packed);
  EXPECT_EQ(kept.size(), packed.size() + 2 * kSpriteSaveRecordSize);
}

// A 2 x 1 BMP with the given pixels, written to the current directory.
void WriteBmp(const char* name, uint32_t left, uint32_t right) {
  test::BmpFixture f;
  f.width = 2;
  f.height = 1;
  f.bitCount = 24;
  f.data = test::PackBmpRows({left, right}, 2, 1, 24);
  const std::vector<uint8_t> bytes = test::BuildBmp(f);
  std::ofstream(name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(LayerEffects, OrderAndReloadFromFile) {
  test::ScopedTempDir dir;
  RecordingMessageBoxes boxes;
  auto sys = test::SmallScreen();
  LayerManager m(sys.get());
  WriteBmp("white.bmp", 0x00FFFFFF, 0x00804020);
  Layer* l = m.CreateLayer(3);
  ASSERT_TRUE(l->LoadGraphic("white.bmp", nullptr));
  // COLORREF 0x000080 adds 0x80 to red; white stays white.
  l->SetAddColor(0x000080);
  EXPECT_EQ(test::At(l->image, 0, 0), 0x00FFFFFFu);
  EXPECT_EQ(test::At(l->image, 1, 0), 0x00FF4020u);
  // Back to none: the reload gives the unchanged picture (no accumulation).
  l->SetAddColor(0);
  EXPECT_EQ(test::At(l->image, 1, 0), 0x00804020u);
  l->SetSubColor(0x00202020);
  EXPECT_EQ(test::At(l->image, 1, 0), 0x00602000u);
  l->SetSubColor(kNoColour);

  // Sepia, then monochrome: grey of the sepia result.
  Graphic expected;
  FillPicture(expected, 2, 1, 0);
  expected.ColourLine(0)[0] = 0x00FFFFFF;
  expected.ColourLine(0)[1] = 0x00804020;
  ApplySepia(expected, Rect{0, 0, 2, 1});
  ApplyGrayscale(expected, Rect{0, 0, 2, 1});
  l->SetSepia(1);
  l->SetMonochrome(1);
  EXPECT_EQ(test::At(l->image, 0, 0), test::At(expected, 0, 0));
  EXPECT_EQ(test::At(l->image, 1, 0), test::At(expected, 1, 0));
  const uint32_t g = test::At(l->image, 1, 0);
  EXPECT_EQ(g & 0xFF, (g >> 8) & 0xFF);

  // Without a file name the effects work on the present pixels and add up.
  Layer* bare = m.CreateLayer(4);
  FillPicture(bare->image, 1, 1, 0x00101010);
  bare->SetAddColor(0x00010101);
  bare->Reload();
  EXPECT_EQ(test::At(bare->image, 0, 0), 0x00121212u);
  EXPECT_EQ(boxes.Count(), 0u);
}

TEST(LayerPictures, WorkBufferKeptAtItsSize) {
  auto sys = test::SmallScreen();
  LayerManager m(sys.get());
  Layer* l = m.CreateLayer(1);
  l->drawsThroughWorkPicture = 1;
  l->CreateWorkBuffer(8, 6);
  EXPECT_EQ(l->drawsThroughWorkPicture, 0);
  l->workPicture.colour[0] = 0x123;
  l->CreateWorkBuffer(8, 6);
  EXPECT_EQ(l->workPicture.colour[0], 0x123u);
  l->CreateWorkBuffer(9, 6);
  EXPECT_EQ(l->workPicture.width, 9);
  l->drawsThroughWorkPicture = 1;
  EXPECT_TRUE(m.AnyLayerDrawsToWorkBuffer());
  m.FreeWorkBuffers();
  EXPECT_FALSE(m.AnyLayerDrawsToWorkBuffer());
  EXPECT_FALSE(l->workPicture.HasColour());
}

TEST(LayerDefaults, NewLayer) {
  auto sys = test::SmallScreen();
  LayerManager m(sys.get());
  Layer* l = m.CreateLayer(10);
  EXPECT_EQ(l->visible, 0);
  EXPECT_EQ(l->transmittance, 0);
  EXPECT_EQ(l->image.type, kGraphicEmpty);
  EXPECT_EQ(l->textColour, 0x00FFFFFFu);
  EXPECT_EQ(l->textShadowColour, kNoColour);
  EXPECT_EQ(l->textBorderColour, kNoColour);
  EXPECT_EQ(l->addColour, kNoColour);
  EXPECT_EQ(l->subtractColour, kNoColour);
  EXPECT_EQ(l->scaled, 0);
  EXPECT_EQ(l->angle, 0);
  EXPECT_EQ(m.timeScale, 1.0);

  LayerManager start(sys.get());
  CreateStartLayers(start);
  Layer* text = start.FindLayer(10);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->x, 24);
  EXPECT_EQ(text->y, 382);
  EXPECT_EQ(text->textRect[2], 586);
  EXPECT_EQ(text->textCursor[0], 10);
  EXPECT_EQ(text->textCursor[1], 5);
  EXPECT_EQ(text->visible, 1);
  EXPECT_EQ(text->next, start.FindLayer(11));
  EXPECT_EQ(start.last->visible, 1);
}

}  // namespace
}  // namespace quox
