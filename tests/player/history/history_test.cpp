// The history ring: records made from a layer's text sprites field by field, what is not
// recorded, the ring's window over 999 pages, the take-back of a temporary record, the
// 28-byte items, and the history commands.
#include "player/history/history.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../story_test_util.h"
#include "core/system_data.h"
#include "display/scene/layer_manager.h"

namespace quox {
namespace {

using story_test::Args;
using story_test::Call;
using story_test::CallInt;

// Joins a script context, a layer manager and a ring, with layer 10 as the sole text window of the
// default group. Its text rectangle starts at (10, 5), and recorded positions are relative to that
// corner.
struct HistoryFixture : ::testing::Test {
  HistoryFixture() : layers(&sd) {
    sd.SetDefaults(nullptr);
    ctx = std::make_unique<ScriptContext>(&sd);
    ctx->layerList = &layers;
    ctx->history = &ring;
    ctx->host.ResetHistory = [](ScriptContext& c) { return ResetHistory(c); };
    window = layers.CreateLayer(10);
    window->textRect[0] = 10;
    window->textRect[1] = 5;
    sd.DefaultTextWindowGroupCount = 1;
    sd.DefaultTextWindowGroup[0] = 10;
  }
  // Destroying the context resets the ring it points to, so it goes first, while the ring and the
  // layers still exist.
  ~HistoryFixture() override { ctx.reset(); }

  // Adds a sprite with font slot 2 and a fixed colour; callers change other fields through the
  // returned pointer, which is usable until the layer's sprites are cleared.
  Sprite* AddSprite(Layer* layer, int32_t kind, int32_t x, int32_t y, const char* ch = "",
                    uint8_t drawable = 1) {
    auto s = std::make_unique<Sprite>();
    // Taken before the call below, which may move the sprite out of `s`.
    Sprite* raw = s.get();
    s->kind = kind;
    s->x = x;
    s->y = y;
    s->drawable = drawable;
    // Copies one or two bytes and stops at a zero, so an empty string leaves the character unset.
    for (int i = 0; i < 2 && ch[i]; ++i) s->character[i] = ch[i];
    s->fontSlot = 2;
    s->colour = 0x00112233;
    EXPECT_TRUE(layer->AddSprite(s));
    return raw;
  }
  // Records page n: one text sprite whose font value is n.
  void RecordPage(uint32_t n) {
    // The mark has to be cleared along with the sprites, or AddHistoryRecord would refuse the
    // layer as already recorded.
    window->ClearSprites();
    window->recordedInHistory = 0;
    AddSprite(window, kSpriteText, 10, 5, "a")->fontSlot = int32_t(n);
    const uint32_t group[] = {10};
    // A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_TRUE(AddHistoryRecord(*ctx, 1, group));
  }
  // Lists the page numbers from oldest to newest. HistorySlotIndex turns a place in that order
  // into a slot, which matters once the ring has wrapped, and at(0) throws if a shown slot holds
  // no items.
  std::vector<uint32_t> Pages() {
    std::vector<uint32_t> pages;
    for (int32_t i = 0; i < HistoryRecordCount(*ctx); ++i)
      pages.push_back(ring.slots[size_t(HistorySlotIndex(*ctx, i))].items.at(0).fontValue);
    return pages;
  }

  SystemData sd;
  LayerManager layers;
  HistoryRing ring;
  std::unique_ptr<ScriptContext> ctx;
  Layer* window = nullptr;
};

TEST_F(HistoryFixture, RecordTakesTextSpritesFieldByField) {
  Layer* name = layers.CreateLayer(12);
  AddSprite(window, kSpriteText, 34, 5, "\x82\xA0");  // あ
  AddSprite(window, kSpriteText, 58, 5, "b");
  AddSprite(window, kSpriteLineFeed, 82, 5, "", 0);  // line breaks count undrawn too
  AddSprite(window, kSpriteOriginalGlyph, 10, 35)->fontSlot = 4;
  AddSprite(window, kSpriteText, 90, 35, "c", 2);  // not exactly drawable
  AddSprite(window, kSpriteText, 90, 35, "");      // a string sprite
  AddSprite(window, kSpriteScript, 0, 0);
  AddSprite(name, kSpriteGraphicGlyph, 0, 0)->fontSlot = 9;
  ctx->pendingVoice = "v1.ogg\tv2.ogg";

  // The order of this list decides the order of the items, so layer 12 comes before layer 10.
  // Layer 99 does not exist and is passed over without failing the record.
  const uint32_t graphics[] = {12, 99, 10};
  ASSERT_TRUE(AddHistoryRecord(*ctx, 3, graphics));
  const HistorySlot& slot = ring.slots[0];
  // Positions lose the corner of the text rectangle: x 34 becomes 24 and y 35 becomes 30. The two
  // character bytes are read low byte first, so 82 A0 is 0xA082. A line feed keeps its place but
  // neither font nor colour.
  const std::vector<HistoryItem> expected = {
      {12, 5, 0, 0, 0, 0, 9, 0x112233},    {10, 3, 24, 0, 0xA082, 0, 2, 0x112233},
      {10, 3, 48, 0, 'b', 0, 2, 0x112233}, {10, 7, 72, 0, 0, 0, 0, 0},
      {10, 4, 0, 30, 0, 0, 4, 0x112233},
  };
  EXPECT_EQ(slot.items, expected);
  // The pending voice names move into the slot, so the next page cannot claim them again.
  EXPECT_EQ(slot.voice, "v1.ogg\tv2.ogg");
  EXPECT_TRUE(ctx->pendingVoice.empty());
  EXPECT_EQ(ctx->historyWritePosition, 1u);
  EXPECT_EQ(window->recordedInHistory, 1);
  EXPECT_EQ(name->recordedInHistory, 1);
  // Recorded layers are not recorded again until their text is cleared.
  EXPECT_FALSE(AddHistoryRecord(*ctx, 3, graphics));
  EXPECT_EQ(ctx->historyWritePosition, 1u);
}

// Line feeds and script sprites do not make a page by themselves. A refused record changes
// nothing: the write position stays, and the voice is kept for the next page that has text. An
// empty list of layers is refused as well.
TEST_F(HistoryFixture, PagesWithoutTextMakeNoRecord) {
  AddSprite(window, kSpriteLineFeed, 10, 5, "", 1);
  AddSprite(window, kSpriteScript, 0, 0);
  ctx->pendingVoice = "kept.ogg";
  const uint32_t graphics[] = {10};
  EXPECT_FALSE(AddHistoryRecord(*ctx, 1, graphics));
  EXPECT_EQ(ctx->historyWritePosition, 0u);
  EXPECT_TRUE(ring.slots[0].items.empty());
  EXPECT_EQ(ctx->pendingVoice, "kept.ogg");
  EXPECT_FALSE(AddHistoryRecord(*ctx, 0, graphics));
}

// The ring has 1000 slots, and after a wrap one is left out of the view. Page n goes to slot (n -
// 1) mod 1000: after 1500 pages the next write is at 500, the view starts at 501, and slot 501
// holds page 502, the oldest of the 999 shown.
TEST_F(HistoryFixture, RingShowsTheLast999Pages) {
  const struct {
    uint32_t records, start, write, shown, oldest;
  } cases[] = {{999, 0, 999, 999, 1}, {1000, 1, 0, 999, 2}, {1500, 501, 500, 999, 502}};
  for (const auto& c : cases) {
    // Puts the first page of each case back into slot 0, which the expected positions depend on.
    ResetHistory(*ctx);
    for (uint32_t n = 1; n <= c.records; ++n) RecordPage(n);
    EXPECT_EQ(ctx->historyStart, c.start) << c.records;
    EXPECT_EQ(ctx->historyWritePosition, c.write) << c.records;
    const std::vector<uint32_t> pages = Pages();
    ASSERT_EQ(pages.size(), c.shown) << c.records;
    EXPECT_EQ(pages.front(), c.oldest) << c.records;
    EXPECT_EQ(pages.back(), c.records) << c.records;
  }
  Call(*ctx, "HistoryReset");
  EXPECT_EQ(HistoryRecordCount(*ctx), 0);
  EXPECT_FALSE(ring.wrapped);
  for (const HistorySlot& slot : ring.slots) EXPECT_TRUE(slot.items.empty());
}

// 999 pages fill slots 0 to 998 and leave the write position at 999, the last place before a wrap.
// The temporary record goes there, so it changes the start, the wrap flag, the voice and the
// layer's mark at once, and the take-back has to restore them all.
TEST_F(HistoryFixture, TakeBackAfterAWrapRestoresTheRing) {
  for (uint32_t n = 1; n <= 999; ++n) RecordPage(n);
  ASSERT_FALSE(ring.wrapped);
  // The page is laid out by hand, since RecordPage would record it for good.
  window->ClearSprites();
  window->recordedInHistory = 0;
  AddSprite(window, kSpriteText, 10, 5, "z");
  ctx->pendingVoice = "now.ogg";
  // The temporary record wraps the ring.
  AddTemporaryHistoryRecord(*ctx);
  EXPECT_TRUE(ring.temporary.held);
  EXPECT_TRUE(ring.wrapped);
  EXPECT_EQ(ctx->historyStart, 1u);
  EXPECT_TRUE(ctx->pendingVoice.empty());
  TakeBackTemporaryHistoryRecord(*ctx);
  EXPECT_FALSE(ring.wrapped);
  EXPECT_EQ(ctx->historyStart, 0u);
  EXPECT_EQ(ctx->historyWritePosition, 999u);
  EXPECT_TRUE(ring.slots[999].items.empty());
  EXPECT_EQ(ctx->pendingVoice, "now.ogg");
  EXPECT_EQ(window->recordedInHistory, 0);
  EXPECT_EQ(Pages().size(), 999u);
  // The page is recorded for real afterwards.
  RecordPage(1000);
  // Recording page 1000 for real wraps the ring again, and page 1 drops out of the view.
  EXPECT_EQ(Pages().front(), 2u);

  // A page already recorded makes no temporary record, and its take-back frees nothing.
  AddTemporaryHistoryRecord(*ctx);
  // The window is still marked from RecordPage(1000), so nothing is held. The take-back must then
  // leave the mark and the newest page alone.
  EXPECT_FALSE(ring.temporary.held);
  TakeBackTemporaryHistoryRecord(*ctx);
  EXPECT_EQ(window->recordedInHistory, 1);
  EXPECT_EQ(Pages().back(), 1000u);
}

TEST(HistoryItemBytes, TwentyEightBytesLittleEndian) {
  const HistoryItem item{10, 3, -2, 30, 0xA082, 0, 2, 0x00112233};
  ByteWriter w;
  WriteHistoryItem(w, item);
  // Four fields of four bytes, then the character code and the field after it in four bytes
  // together, then font and colour: 28 in all. The -2 is written in two's complement as FE FF FF
  // FF.
  const std::vector<uint8_t> expected = {10,   0,    0,  0, 3,    0,    0,    0,    0xFE, 0xFF,
                                         0xFF, 0xFF, 30, 0, 0,    0,    0x82, 0xA0, 0,    0,
                                         2,    0,    0,  0, 0x33, 0x22, 0x11, 0};
  EXPECT_EQ(w.bytes(), expected);
  ByteReader r(w.bytes());
  HistoryItem back;
  ASSERT_TRUE(ReadHistoryItem(r, back));
  EXPECT_EQ(back, item);
  // One byte short: the read has to fail and leave its target as it was, without filling in the
  // fields that did fit.
  ByteReader shortReader(std::span<const uint8_t>(expected.data(), 27));
  HistoryItem untouched;
  EXPECT_FALSE(ReadHistoryItem(shortReader, untouched));
  EXPECT_EQ(untouched, HistoryItem{});
}

TEST_F(HistoryFixture, HistoryCommandsSetTheViewerSettings) {
  Layer* view = layers.CreateLayer(20);
  Call(*ctx, "HistoryWindowSet", Args().Int(20).Int(1).Int(2).Int(300).Int(400));
  EXPECT_EQ(ctx->historyWindowSet, 1);
  EXPECT_EQ(ctx->historyWindowLayerNumber, 20u);
  EXPECT_EQ(view->textRect[2], 300);
  EXPECT_EQ(view->textRect[3], 400);
  // The number is stored even though no layer 77 exists; there is just no text rectangle to
  // change. Without arguments the command turns the setting off.
  Call(*ctx, "HistoryWindowSet", Args().Int(77).Int(1).Int(2).Int(3).Int(4));  // no layer
  EXPECT_EQ(ctx->historyWindowLayerNumber, 77u);
  Call(*ctx, "HistoryWindowSet");
  EXPECT_EQ(ctx->historyWindowSet, 0);

  Call(*ctx, "HistoryTextColor", Args().Int(0x0000FF));
  EXPECT_EQ(ctx->historyTextColorSet, 1);
  EXPECT_EQ(ctx->historyTextColor, 0x0000FFu);
  // With one colour given, the second is 0.
  EXPECT_EQ(ctx->historyTextColor2, 0u);
  Call(*ctx, "HistoryTextColor", Args().Int(1).Int(2));
  EXPECT_EQ(ctx->historyTextColor2, 2u);

  // Two of the three icons are not enough to turn the setting on.
  Call(*ctx, "HistorySoundIconSet", Args().Int(5).Int(6));
  EXPECT_EQ(ctx->historySoundIconSet, 0);
  Call(*ctx, "HistorySoundIconSet", Args().Int(5).Int(6).Int(7));
  EXPECT_EQ(ctx->historySoundIconSet, 1);
  EXPECT_EQ(ctx->historySoundIcon3, 7u);

  Call(*ctx, "HistorySoundNumberSet", Args().Int(4));
  EXPECT_EQ(sd.HistorySoundOn, 1);
  EXPECT_EQ(sd.HistorySoundNumber, 4);
  Call(*ctx, "HistorySoundNumberSet");
  EXPECT_EQ(sd.HistorySoundOn, 0);

  EXPECT_EQ(CallInt(*ctx, "HistoryExitToNext"), 0);
  // An argument other than 0 is reported as 1, here for 9.
  EXPECT_EQ(CallInt(*ctx, "HistoryExitToNext", Args().Int(9)), 1);
  EXPECT_EQ(CallInt(*ctx, "HistoryToVoiceContinue", Args().Int(1)), 1);
  EXPECT_EQ(CallInt(*ctx, "HistoryToVoiceContinue", Args().Int(0)), 0);

  AddSprite(window, kSpriteText, 10, 5, "a");
  // Naming the window twice still records its one sprite once.
  Call(*ctx, "HistoryRecord", Args().Int(10).Int(10));
  EXPECT_EQ(HistoryRecordCount(*ctx), 1);
  EXPECT_EQ(ring.slots[0].items.size(), 1u);
}

TEST(HistoryLife, TheContextResetsItsRingWhenDestroyed) {
  SystemData sd;
  sd.SetDefaults(nullptr);
  HistoryRing ring;
  // The slot is filled directly, without moving the write position, so a reset that went by the
  // number of recorded pages would miss it.
  ring.slots[3].voice = "x.ogg";
  ring.slots[3].items.resize(2);
  ring.wrapped = true;
  {
    // The inner scope ends the context before the checks, while the ring outlives it. The reset
    // comes through the host's ResetHistory, which is why that hook is set here.
    ScriptContext ctx(&sd);
    ctx.history = &ring;
    ctx.host.ResetHistory = [](ScriptContext& c) { return ResetHistory(c); };
  }
  EXPECT_TRUE(ring.slots[3].items.empty());
  EXPECT_TRUE(ring.slots[3].voice.empty());
  EXPECT_FALSE(ring.wrapped);
}

}  // namespace
}  // namespace quox
