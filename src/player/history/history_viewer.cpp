/*
 * Shows the recorded pages in a loop that redraws, waits for input and acts on it until something
 * closes the view. Rows point into the history ring and get sprites only while they are needed:
 * BuildHistoryRow creates or moves them, and FreeHistoryRow removes them again. With a history
 * window the rows are stacked on one layer; otherwise a single page is shown on the text-window
 * layers it came from. Those layers' own sprites and text state are put aside before any row is
 * built and given back at closing, after the rows are freed. Input becomes an item id, which
 * either changes the top row, replays a voice or ends the loop.
 */
#include "player/history/history_viewer.h"

#include <algorithm>
#include <climits>
#include <memory>

#include "core/numeric.h"
#include "core/system_data.h"
#include "display/scene/layer.h"
#include "display/scene/layer_manager.h"
#include "display/scene/render_lock.h"
#include "display/scene/sprite.h"
#include "display/window/display_host.h"
#include "display/window/game_window.h"
#include "player/modes/window_erase.h"
#include "player/player_host.h"
#include "player/wait/selecter.h"
#include "script/interpreter.h"
#include "sound/engine/sound_manager.h"

namespace quox {

namespace {

constexpr int32_t kReplayFadeMs = 100;
// Ids 0 to 13 belong to the fixed controls made in BuildItems; the script's own areas are numbered
// from here.
constexpr int32_t kFirstIndicateId = 14;

// Gives null when there is no layer list. The functions here hold the render lock while they use
// the returned pointer.
Layer* FindLayerOf(ScriptContext& ctx, int32_t number) {
  return ctx.layerList ? ctx.layerList->FindLayer(number) : nullptr;
}

// Unlike IsTextKind this leaves out line breaks, which have no glyph to draw.
bool IsGlyphKind(uint32_t kind) {
  return kind == uint32_t(kSpriteText) || kind == uint32_t(kSpriteOriginalGlyph) ||
         kind == uint32_t(kSpriteGraphicGlyph);
}

bool IsTextKind(int32_t kind) {
  return kind == kSpriteText || kind == kSpriteOriginalGlyph || kind == kSpriteGraphicGlyph ||
         kind == kSpriteLineFeed;
}

// Positions come from save files too: their sums wrap rather than overflow.
int32_t Wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

// The clamp keeps loops over DefaultTextWindowGroup inside the array even when the configured
// count is negative or too large.
int32_t GroupCount(const SystemData& sd) {
  return std::clamp(sd.DefaultTextWindowGroupCount, 0, kTextWindowGroupCapacity);
}

// The layer of that number when it is an existing layer of the default text-window group.
Layer* GroupLayer(ScriptContext& ctx, int32_t number) {
  const SystemData& sd = *ctx.system;
  for (int32_t i = 0; i < GroupCount(sd); ++i)
    if (sd.DefaultTextWindowGroup[i] == number) return FindLayerOf(ctx, number);
  return nullptr;
}

// Adds a sprite of the view; a full layer refuses it, and says so once per view.
bool AddViewSprite(HistoryView& view, Layer& layer, std::unique_ptr<Sprite>& sprite) {
  // One slot is kept in reserve: the layer counts as full when one more sprite would reach the
  // capacity.
  if (layer.SpritesHeld() + 1 >= kLayerSpriteSlots) {
    // The first sprite over the limit still goes on to AddSprite; later ones stop here and remain
    // owned by the caller. The flag belongs to the view, so it covers all its layers together.
    if (view.limitShown) return false;
    view.limitShown = true;
  }
  return layer.AddSprite(sprite);
}

// Removes every listed sprite from its layer when that layer still holds it.
void RemoveListed(ScriptContext& ctx, LookSpriteList& list) {
  while (!list.empty()) {
    // The loop counts on RemoveSpriteFromList to shorten the list. Entries without a sprite are
    // normal, since a row keeps one entry per recorded item, and are simply popped.
    if (Sprite* s = list.back().sprite)
      RemoveSpriteFromList(ctx, s, list);
    else
      list.pop_back();
  }
}

void Grow(HistoryRow& row, int64_t l, int64_t t, int64_t r, int64_t b) {
  const int32_t box[4] = {Wrap(l), Wrap(t), Wrap(r), Wrap(b)};
  // The first box replaces the zeros instead of joining them, or the extent would wrongly reach to
  // 0,0. For example 10,20,30,40 followed by 5,25,50,35 gives 5,20,50,40.
  if (row.extentEmpty) {
    std::copy(box, box + 4, row.extent);
    row.extentEmpty = false;
    return;
  }
  row.extent[0] = std::min(row.extent[0], box[0]);
  row.extent[1] = std::min(row.extent[1], box[1]);
  row.extent[2] = std::max(row.extent[2], box[2]);
  row.extent[3] = std::max(row.extent[3], box[3]);
}

void MoveSprite(Sprite& s, int32_t x, int32_t y, uint8_t drawable) {
  // Invalidated once at the old place and once at the new, so that both parts of the screen are
  // repainted.
  s.Invalidate();
  s.x = x;
  s.y = y;
  s.drawable = drawable;
  s.Invalidate();
}

// A new sprite for a recorded item, or null for one that shows nothing.
std::unique_ptr<Sprite> MakeItemSprite(const HistoryItem& item, const HistoryRow& row,
                                       const HistoryView& view, const SystemData& sd) {
  // The view's colour wins over the recorded one; kNoColour in the view means that each glyph
  // keeps the colour it was recorded with.
  uint32_t colour = row.voice ? view.colourVoice : view.colour;
  if (colour == kNoColour) colour = item.colour;
  const int32_t glyph = int32_t(item.fontValue);
  auto s = std::make_unique<Sprite>();
  switch (item.kind) {
    case uint32_t(kSpriteText): {
      if ((item.character & 0xFF) == 0) return nullptr;
      // The low byte comes first. 0x0041 gives "A", ended by its zero high byte, while 0x4182
      // gives the two bytes 0x82 0x41.
      const char ch[3] = {char(item.character & 0xFF), char(item.character >> 8), 0};
      s->SetChar(ch, 0, 0, glyph, colour, sd.HistoryFontEffectSet, kNoColour, kNoColour);
      break;
    }
    case uint32_t(kSpriteOriginalGlyph):
      s->SetOriginalFontChar(glyph, 0, 0, colour, sd.HistoryFontEffectSet, kNoColour, kNoColour);
      break;
    // BuildHistoryRow passes glyph kinds only, so what arrives here is a GraphicFont glyph, which
    // takes neither colour nor effect.
    default:
      s->SetGraphicFontChar(glyph, 0, 0);
      break;
  }
  // Hidden until MoveSprite has given it its place; at this point it still sits at 0,0.
  s->drawable = 0;
  return s;
}

// The row's voice item and the icon sprites that become its looks (not yet on a layer).
void MakeVoiceItem(HistoryRow& row, HistoryView& view, int32_t id,
                   std::unique_ptr<Sprite> icons[2]) {
  ScriptContext& ctx = *view.ctx;
  row.voiceItemId = id;
  row.voiceItem = view.waiter->AddItem(id);
  // The area stays empty until BuildHistoryRow has measured the row. The item exists even when the
  // icon is missing, so a voiced row can be clicked without one.
  SelectItemSetArea(*row.voiceItem, 0, 0, 0, 0);
  row.voiceItem->handCursor = 1;
  if (!ctx.historySoundIconSet) return;
  Layer* graphic = FindLayerOf(ctx, int32_t(ctx.historySoundIcon));
  if (!graphic) return;
  const int32_t cells[2] = {int32_t(ctx.historySoundIcon2), int32_t(ctx.historySoundIcon3)};
  for (int i = 0; i < 2; ++i) {
    if (cells[i] < 0) continue;
    auto s = std::make_unique<Sprite>();
    // A cell that cannot be set leaves its entry null, and the row then has no look for that
    // state.
    if (s->SetGraphic(&graphic->image, cells[i], 0, 0, 0, 0)) icons[i] = std::move(s);
  }
}

// The normal look stands for the icon; the focused one is used only when there is no normal look.
Sprite* IconOf(const SelectItem& item) {
  return item.normalLook ? item.normalLook : item.focusedLook;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Rows

void CalcHistoryVoiceIconPosition(Sprite& icon, const SystemData& sd, const int32_t extent[4],
                                  int32_t height, int32_t firstLineRight, int32_t lastRight) {
  // All positions are relative to the row, whose height already includes the margin. With height
  // 60, margin 10, an extent top of 0 and an icon 20 high, centred is 25 - 10 = 15 and bottom is
  // 60 - 20 - 10 = 30.
  const int64_t w = icon.width, h = icon.height, margin = sd.HistoryRowsMargin;
  const int64_t centred = (int64_t(height) - margin - extent[1]) / 2 - h / 2;
  const int64_t bottom = int64_t(height) - h - margin;
  int64_t x = 0, y = 0;
  switch (sd.HistorySoundIconPositionType) {
    case 1:
      y = centred;
      break;
    case 2:
      y = bottom + 5;
      break;
    case 3:
      // The right edge of the extent. When HistoryVoiceAriaMaximum is set, BuildHistoryRow has
      // already widened it to the text rectangle, so the icon then lands at the rectangle's edge
      // and not beside the text.
      x = extent[2];
      break;
    case 4:
      x = extent[2];
      y = centred;
      break;
    case 5:
      x = extent[2];
      y = bottom;
      break;
    case 6:
      x = firstLineRight;
      break;
    case 7:
      x = lastRight;
      y = bottom;
      break;
    case 8:
      // Types 8 to 10 put the icon just left of the row, at a negative x.
      x = -w;
      break;
    case 9:
      x = -w;
      y = centred;
      break;
    case 10:
      x = -w;
      y = bottom;
      break;
    default:
      break;
  }
  icon.x = Wrap(x + sd.HistorySoundIconPositionSet[0]);
  icon.y = Wrap(y + sd.HistorySoundIconPositionSet[1]);
}

// The first call for a row creates its sprites; later calls only move them, so scrolling reuses
// what is still on screen. Both paths measure the row again. rowY is the row's distance from the
// top of the text rectangle.
void BuildHistoryRow(HistoryRow& row, int32_t rowY, HistoryView& view, int32_t voiceItemId,
                     uint8_t drawable) {
  ScriptContext& ctx = *view.ctx;
  const SystemData& sd = *ctx.system;
  RenderLockGuard lock(RenderLock());
  Layer* viewLayer = FindLayerOf(ctx, view.viewLayer);
  // Measuring starts over on each pass, because a former pass may have widened the extent to the
  // full voice area.
  row.extentEmpty = true;
  std::fill(row.extent, row.extent + 4, 0);
  row.firstLineRight = row.lastRight = 0;
  row.usedLayers.clear();
  // The layer whose text rectangle holds the voice area and the icons.
  Layer* areaLayer = viewLayer;
  const bool hasItems = row.items && row.itemCount > 0;

  if (hasItems) {
    const bool fresh = !row.built;
    std::unique_ptr<Sprite> icons[2];
    if (fresh) {
      row.built = 1;
      // One entry per item, so that index k fits both lists; line breaks and refused sprites leave
      // a null entry.
      row.sprites.assign(row.itemCount, LookSprite{});
      if (row.voice) MakeVoiceItem(row, view, voiceItemId, icons);
    }
    Layer* rowLayer = viewLayer;
    // Kept in 64 bits so that -1 differs from every unsigned layer number.
    int64_t previous = -1;
    int32_t xBase = 0, yOffset = 0;
    bool takeBase = false;
    for (uint32_t k = 0; k < row.itemCount; ++k) {
      const HistoryItem& item = row.items[k];
      if (item.kind == uint32_t(kSpriteLineFeed)) {
        takeBase = true;
        continue;
      }
      if (!IsGlyphKind(item.kind)) continue;
      if (previous < 0 || int64_t(item.graphic) != previous) {
        if (view.historyWindow) {
          // A new layer's text starts below what the row holds so far, at its left.
          if (previous >= 0) {
            // The extent's bottom already includes earlier offsets, so the blocks add up. With a
            // bottom of 52 and a line margin of 8 the next layer's text starts at 60.
            yOffset = Wrap(int64_t(row.extentEmpty ? 0 : row.extent[3]) + sd.HistoryLineMargin);
            takeBase = true;
          }
        } else {
          // A layer that is gone or has left the group gives null, and its glyphs are skipped
          // below. usedLayers later tells Draw which layers to show.
          rowLayer = GroupLayer(ctx, int32_t(item.graphic));
          if (rowLayer && std::find(row.usedLayers.begin(), row.usedLayers.end(),
                                    rowLayer->number) == row.usedLayers.end())
            row.usedLayers.push_back(rowLayer->number);
          if (rowLayer) areaLayer = rowLayer;
        }
        previous = int64_t(item.graphic);
      }
      if (takeBase) {
        // The first glyph after a break sets the new left edge: glyphs recorded at x 24 and 48 are
        // shown at 0 and 24. The row's first line has no break before it and keeps its recorded
        // indent.
        xBase = item.x;
        takeBase = false;
      }
      if (!rowLayer) continue;
      LookSprite& slot = row.sprites[k];
      if (fresh) {
        std::unique_ptr<Sprite> made = MakeItemSprite(item, row, view, sd);
        // The raw pointer is taken before ownership passes to the layer, and is stored only when
        // the layer accepted the sprite.
        Sprite* raw = made.get();
        if (made && AddViewSprite(view, *rowLayer, made)) slot = LookSprite{raw, rowLayer->number};
      }
      Sprite* s = slot.sprite;
      if (!s) continue;
      const int32_t x = Wrap(int64_t(rowLayer->textRect[0]) - xBase + item.x);
      const int32_t y = Wrap(int64_t(rowLayer->textRect[1]) + item.y + rowY + yOffset);
      MoveSprite(*s, x, y, drawable);
      // The extent leaves out rowY and the layer's origin, so the height does not depend on where
      // the row is placed.
      const int64_t top = int64_t(item.y) + yOffset;
      Grow(row, item.x, top, int64_t(item.x) + s->width, top + s->height);
      const int32_t right = Wrap(int64_t(x) - rowLayer->textRect[0] + s->width);
      // Only glyphs at y 0 of the row's first block count as the first line; lastRight simply
      // follows the last glyph placed.
      if (yOffset == 0 && item.y == 0) row.firstLineRight = std::max(row.firstLineRight, right);
      row.lastRight = right;
    }
    // The icons wait until the glyph loop is done, because without a history window areaLayer is
    // the last group layer found in it.
    if (fresh && row.voiceItem && areaLayer) {
      Sprite** looks[2] = {&row.voiceItem->normalLook, &row.voiceItem->focusedLook};
      for (int i = 0; i < 2; ++i) {
        if (!icons[i]) continue;
        Sprite* raw = icons[i].get();
        if (!AddViewSprite(view, *areaLayer, icons[i])) continue;
        *looks[i] = raw;
        row.icons.push_back(LookSprite{raw, areaLayer->number});
      }
    }
  }

  const int32_t margin = sd.HistoryRowsMargin;
  // A row without glyphs is just the margin high. A nonzero HistoryFixedRows replaces the measured
  // height altogether.
  row.height = Wrap(int64_t(row.extentEmpty ? 0 : row.extent[3]) + margin);
  if (sd.HistoryFixedRows != 0) row.height = sd.HistoryFixedRows;
  if (sd.HistoryVoiceAriaMaximum && !row.extentEmpty && areaLayer) {
    // The voice area is stretched over the full width of the rectangle and down to the row's end;
    // its top stays at the text.
    row.extent[0] = 0;
    row.extent[2] = Wrap(int64_t(areaLayer->textRect[2]) - areaLayer->textRect[0]);
    row.extent[3] = row.height;
  }

  // Rows without a voice need only their height from here on.
  if (!hasItems || !row.voiceItem || !areaLayer) return;
  // The icons, relative to the row, then on their layer.
  int64_t l = row.extent[0], t = row.extent[1], r = row.extent[2];
  int32_t iconWidth = 0;
  for (const LookSprite& icon : row.icons) {
    Sprite& s = *icon.sprite;
    // This writes row-relative coordinates, which the union below needs; MoveSprite then turns
    // them into layer coordinates. They must be computed afresh on each pass, since the last one
    // left layer coordinates behind.
    CalcHistoryVoiceIconPosition(s, sd, row.extent, row.height, row.firstLineRight, row.lastRight);
    l = std::min<int64_t>(l, s.x);
    t = std::min<int64_t>(t, s.y);
    r = std::max<int64_t>(r, int64_t(s.x) + s.width);
    if (!iconWidth) iconWidth = s.width;
    const Layer* on = FindLayerOf(ctx, icon.layer);
    const int32_t left = on ? on->textRect[0] : 0, top = on ? on->textRect[1] : 0;
    MoveSprite(s, Wrap(int64_t(s.x) + left), Wrap(int64_t(s.y) + top + rowY), s.drawable);
  }
  // The voice area in screen coordinates.
  const int64_t lx = TruncToInt(areaLayer->x), ly = TruncToInt(areaLayer->y);
  // The row's top left corner on the screen: the layer's position, plus the text rectangle's
  // corner, plus the row's offset.
  const int64_t ox = lx + areaLayer->textRect[0], oy = ly + areaLayer->textRect[1] + rowY;
  SelectItem& item = *row.voiceItem;
  // Icon type 2 sits five pixels lower, and so does the area's bottom. With height 60, margin 10
  // and an icon 20 high, the icon starts at 35 and ends at 55, which is 60 - 10 + 5, before any
  // configured offset.
  if (view.historyWindow && sd.HistorySoundIconPositionType == 2) {
    SelectItemSetArea(item, Wrap(ox + row.extent[0] - iconWidth), Wrap(oy + row.extent[1]),
                      Wrap(ox + iconWidth), Wrap(oy + int64_t(row.height) - margin + 5));
  } else if (view.historyWindow) {
    SelectItemSetArea(item, Wrap(ox + l), Wrap(oy + t), Wrap(ox + r),
                      Wrap(oy + int64_t(row.height) - margin));
  } else {
    // Without a history window the page owns the whole text rectangle, so rowY is taken out again
    // and the area reaches from the rectangle's top to its bottom, widened to the left by the
    // icon.
    SelectItemSetArea(item, Wrap(ox - iconWidth), Wrap(oy - rowY),
                      Wrap(lx + areaLayer->textRect[2]), Wrap(ly + areaLayer->textRect[3]));
  }
}

// Must follow BuildHistoryRow, which places the glyphs hidden in a history window; here those that
// fit are switched on.
void UpdateHistoryRowVisibility(HistoryRow& row, HistoryView& view) {
  if (!view.historyWindow || !row.built) return;
  ScriptContext& ctx = *view.ctx;
  RenderLockGuard lock(RenderLock());
  Layer* viewLayer = FindLayerOf(ctx, view.viewLayer);
  if (!viewLayer) return;
  const int64_t bottom = viewLayer->textRect[3];
  bool anyHidden = false;
  for (const LookSprite& ls : row.sprites) {
    if (!ls.sprite) continue;
    // Both sides are in layer coordinates. With a bottom of 400, a glyph at y 380 that is 24 high
    // ends at 404 and is hidden.
    const bool fits = int64_t(ls.sprite->y) + ls.sprite->height <= bottom;
    anyHidden |= !fits;
    MoveSprite(*ls.sprite, ls.sprite->x, ls.sprite->y, fits ? 1 : 0);
  }
  // This needs a second pass, since an overflow may show only at the row's last glyph, after
  // earlier ones were switched on.
  if (anyHidden && ctx.system->HistoryStringVisibleCompleteOnly) {
    for (const LookSprite& ls : row.sprites)
      if (ls.sprite) MoveSprite(*ls.sprite, ls.sprite->x, ls.sprite->y, 0);
  }
  if (row.voiceItem) {
    const Sprite* icon = IconOf(*row.voiceItem);
    // An icon running past the bottom disables the voice; a row without an icon stays clickable,
    // with its area cut at the rectangle's bottom.
    row.voiceItem->disabled = icon && int64_t(icon->y) + icon->height > bottom ? 1 : 0;
    const int32_t screenBottom = Wrap(TruncToInt(viewLayer->y) + bottom);
    row.voiceItem->rect.bottom = std::min(row.voiceItem->rect.bottom, screenBottom);
  }
}

void FreeHistoryRow(HistoryRow& row, HistoryView& view) {
  // The item goes first: it must not point at its looks once they are freed.
  if (row.voiceItem) view.waiter->RemoveItem(row.voiceItemId);
  row.voiceItem = nullptr;
  RemoveListed(*view.ctx, row.icons);
  RemoveListed(*view.ctx, row.sprites);
  // With the flag cleared, the next BuildHistoryRow creates the sprites and the voice item anew.
  row.built = 0;
  row.usedLayers.clear();
}

// ---------------------------------------------------------------------------------------
// The scroll bar

int32_t HistoryKnobCentre(int32_t centre, int32_t top, int32_t last, int32_t barTop,
                          int32_t barBottom, int32_t knobHeight) {
  // The knob's centre can travel from lo to hi, half a knob inside the bar. A bar from 100 to 300
  // with a knob of 20 gives lo 110, hi 290 and range 180.
  const int64_t half = knobHeight / 2;
  const int64_t lo = barTop + half, hi = barBottom - half;
  const int64_t range = int64_t(barBottom) - 2 * half - barTop;
  // A single row or a bar no longer than its knob has nothing to scroll; leaving here also avoids
  // dividing by zero below.
  if (last <= 0 || range <= 0) return Wrap(lo);
  const int64_t start = int64_t(top) * range / last + barTop;
  const int64_t end = (int64_t(top) + 1) * range / last + barTop;
  int64_t c = centre;
  // A centre that already lies in the top row's share of the bar is kept, so the knob does not
  // jump after a drag. In the bar above, with last 9 and top 3, the share is 160 to 180: 170
  // stays, and 120 moves to 160.
  if (c < start || c > end) c = top <= 0 ? lo : top >= last ? hi : start;
  return Wrap(std::clamp(c, lo, hi));
}

int32_t HistoryDragTop(int32_t y, int32_t top, int32_t last, int32_t barTop, int32_t barBottom,
                       int32_t knobHeight, int32_t& centre) {
  const int64_t half = knobHeight / 2;
  const int64_t lo = barTop + half, hi = barBottom - half;
  const int64_t range = int64_t(barBottom) - 2 * half - barTop;
  // Nothing to scroll: the top row stays and the knob rests at its upper end.
  if (last <= 0 || range <= 0) {
    centre = Wrap(lo);
    return top;
  }
  const int64_t held = std::clamp<int64_t>(y, lo, hi);
  centre = Wrap(held);
  // The reverse of HistoryKnobCentre's share. For a bar from 100 to 300, a knob of 20 and last 9,
  // y 200 gives 100 * 9 / 180 = 5. The clamp keeps the result a valid row index.
  return int32_t(std::clamp<int64_t>((held - barTop) * last / range, 0, last));
}

// ---------------------------------------------------------------------------------------
// The viewer

namespace {

// A group layer's sprites and text state, taken at opening and given back at exit.
struct TakenLayer {
  int32_t number = 0;
  uint8_t visible = 0;
  // Owns the originals, each in the slot it had on the layer, so that the saved counts still fit
  // when they go back.
  std::vector<std::unique_ptr<Sprite>> sprites;
  int32_t spriteCount = 0;
  int32_t spriteHoles = 0;
  uint8_t spritesPackedView = 0;
  int32_t textCursor[2] = {};
  int32_t lastOutput[2] = {};
  uint8_t pageFull = 0;
  uint8_t recorded = 0;
};

// Saving, and the pop-up menu when the settings say so, are off while the view runs and
// come back however it ends.
class SavingOff {
 public:
  explicit SavingOff(SystemData& sd) : sd_(sd), window_(GameWindow()) {
    // The exchange reads the old value and switches saving off in one step; the destructor writes
    // that value back.
    saveEnabled_ = sd.SaveEnableMode.exchange(0);
    if (window_ && sd.PopmenuDisableHistoryMode == 1) menu_ = window_->popupMenu.exchange(nullptr);
  }
  ~SavingOff() {
    // A null menu_ means that none was taken away, so the window's present menu is left alone.
    if (window_ && menu_) window_->popupMenu = menu_;
    sd_.SaveEnableMode = saveEnabled_;
  }
  SavingOff(const SavingOff&) = delete;
  SavingOff& operator=(const SavingOff&) = delete;

 private:
  SystemData& sd_;
  classWindow* window_;
  uint8_t saveEnabled_ = 0;
  void* menu_ = nullptr;
};

// Script areas with such a rectangle get no clickable item, only their keys.
bool AllZero(const AreaRecord& a) {
  return a.left == 0 && a.top == 0 && a.right == 0 && a.bottom == 0;
}

// Once MakeRows has run, last_ is the index of the newest row, and top_ has to be within 0 to
// last_ whenever Draw runs, as it indexes rows_ directly.
class HistoryViewer {
 public:
  explicit HistoryViewer(ScriptContext& ctx)
      : ctx_(ctx), sd_(*ctx.system), window_(GameWindow()), waiter_(window_, &ctx) {}

  void Run();

 private:
  void TakeGroupLayers();
  void RestoreGroupLayers();
  void MakeRows();
  int32_t OpeningTop();
  void BuildItems();
  bool ApplyMovement();
  void UpdateAreaStates();
  Sprite* Knob() const;
  void MoveKnob(int32_t centre);
  void PlaceKnob();
  void Draw();
  bool Act(int32_t id);
  void Drag();
  void Replay(int32_t index);
  void Close();
  void Redraw() {
    DisplayHost& display = GetDisplayHost();
    if (display.Redraw) display.Redraw();
  }

  ScriptContext& ctx_;
  SystemData& sd_;
  // Declared before waiter_ because the waiter is constructed from it, and members are initialised
  // in order of declaration.
  classWindow* window_;
  classSelecter waiter_;
  HistoryView view_;
  std::vector<TakenLayer> taken_;
  // Rows hold pointers into the ring's slots, so the ring must not change while the view is open.
  std::vector<HistoryRow> rows_;
  LookSpriteList looks_;
  int32_t top_ = 0;
  int32_t last_ = 0;
  // Rows to move on the next pass, negative towards older pages. Act only adds to it;
  // ApplyMovement checks the range and clears it.
  int64_t pending_ = 0;
  SelectItem *prev_ = nullptr, *next_ = nullptr, *pagePrev_ = nullptr, *pageNext_ = nullptr;
  SelectItem *head_ = nullptr, *lastArea_ = nullptr, *scrollV_ = nullptr;
  // Set while a replay's sound entry is to be cleaned up, by the next replay or by Close.
  bool replayHeld_ = false;
  int32_t replayNumber_ = 0;
};

// Moves each group layer's sprites out and leaves copies of the non-text ones behind. Taking a
// layer twice would save the already emptied state, and restoring that would lose the originals.
void HistoryViewer::TakeGroupLayers() {
  RenderLockGuard lock(RenderLock());
  for (int32_t i = 0; i < GroupCount(sd_); ++i) {
    Layer* layer = FindLayerOf(ctx_, sd_.DefaultTextWindowGroup[i]);
    if (!layer) continue;
    // A layer named twice is taken once.
    if (std::any_of(taken_.begin(), taken_.end(),
                    [layer](const TakenLayer& t) { return t.number == layer->number; }))
      continue;
    TakenLayer& t = taken_.emplace_back();
    t.number = layer->number;
    t.visible = layer->visible;
    t.sprites.resize(kLayerSpriteSlots);
    for (size_t s = 0; s < layer->sprites.size(); ++s) t.sprites[s] = std::move(layer->sprites[s]);
    t.spriteCount = layer->spriteCount;
    t.spriteHoles = layer->spriteHoles;
    t.spritesPackedView = layer->spritesPackedView;
    // The slots were just emptied by the moves, so the counts must agree before AddSprite fills
    // them again.
    layer->spriteCount = layer->spriteHoles = 0;
    std::copy(layer->textCursor, layer->textCursor + 2, t.textCursor);
    std::copy(layer->lastOutput, layer->lastOutput + 2, t.lastOutput);
    t.pageFull = layer->pageFull;
    t.recorded = layer->recordedInHistory;
    // The pictures of the window stay; its text goes.
    for (const std::unique_ptr<Sprite>& s : t.sprites) {
      if (!s || IsTextKind(s->kind)) continue;
      // A copy is used because the original has to stay in its saved slot.
      auto copy = std::make_unique<Sprite>();
      copy->CopyFrom(*s);
      layer->AddSprite(copy);
    }
    // Draw shows a layer again when the current page uses it.
    layer->SetVisible(0);
  }
}

void HistoryViewer::RestoreGroupLayers() {
  RenderLockGuard lock(RenderLock());
  for (TakenLayer& t : taken_) {
    Layer* layer = FindLayerOf(ctx_, t.number);
    if (!layer) continue;
    layer->SetVisible(t.visible);
    // Removes what the view left on the layer, such as the copied pictures, before the originals
    // return to their slots.
    layer->ClearSprites();
    for (size_t s = 0; s < layer->sprites.size(); ++s) layer->sprites[s] = std::move(t.sprites[s]);
    layer->spriteCount = t.spriteCount;
    layer->spriteHoles = t.spriteHoles;
    layer->spritesPackedView = t.spritesPackedView;
    layer->Invalidate();
    std::copy(t.textCursor, t.textCursor + 2, layer->textCursor);
    std::copy(t.lastOutput, t.lastOutput + 2, layer->lastOutput);
    layer->pageFull = t.pageFull;
    layer->recordedInHistory = t.recorded;
  }
  // Sprites of a layer that no longer exists are freed here with their record.
  taken_.clear();
}

void HistoryViewer::MakeRows() {
  const int32_t count = ctx_.history ? HistoryRecordCount(ctx_) : 0;
  // An empty history still gets one blank row, so last_ is never negative and rows_[top_] exists.
  rows_.assign(size_t(std::max(count, 1)), HistoryRow{});
  for (int32_t i = 0; i < count; ++i) {
    const HistorySlot& slot = ctx_.history->slots[size_t(HistorySlotIndex(ctx_, i))];
    HistoryRow& row = rows_[size_t(i)];
    row.items = slot.items.data();
    row.itemCount = slot.ItemCount();
    // Null is what the rest of the view tests for a row without a voice.
    row.voice = slot.voice.empty() ? nullptr : &slot.voice;
  }
  last_ = int32_t(rows_.size()) - 1;
}

// Finds the starting row by building rows hidden, just to learn their heights, and freeing them
// again before the first Draw.
int32_t HistoryViewer::OpeningTop() {
  if (!view_.historyWindow) return last_;
  int64_t available = 0;
  {
    RenderLockGuard lock(RenderLock());
    if (Layer* layer = FindLayerOf(ctx_, view_.viewLayer))
      available = int64_t(layer->textRect[3]) - layer->textRect[1];
  }
  // Measured from the newest back: the earliest row from which the rows add up to less
  // than the rectangle's height; the newest row shows even when it alone is taller.
  int32_t top = last_;
  BuildHistoryRow(rows_[size_t(last_)], 0, view_, kHistoryVoiceItemBase + last_, 0);
  int64_t sum = rows_[size_t(last_)].height;
  for (int32_t i = last_ - 1; i >= 0; --i) {
    BuildHistoryRow(rows_[size_t(i)], 0, view_, kHistoryVoiceItemBase + i, 0);
    const int64_t h = rows_[size_t(i)].height;
    // With 300 available and heights of 100, 120 and 90 from the newest back, the sums are 100,
    // 220 and 310, so the second newest row becomes the top. An exact fit stops as well.
    if (sum + h >= available) break;
    sum += h;
    top = i;
  }
  // Also frees the row that ended the loop, which was built but is not shown.
  for (HistoryRow& row : rows_)
    if (row.built) FreeHistoryRow(row, view_);
  return top;
}

// Several items may share an id, so that a key, an arrow key and a screen area lead to the same
// case in Act.
void HistoryViewer::BuildItems() {
  classSelecter& s = waiter_;
  const auto& areas = ctx_.clickAreas;
  auto area = [&](int32_t index, int32_t id) {
    return BuildSelectItem(areas[size_t(index)], id, 1, 0, ctx_, s, looks_, false);
  };
  auto heldKey = [&](int32_t id, int32_t vk) { SelectItemSetKeyHold(*s.AddItem(id), vk, 1); };

  // With no exit area enabled, a click that lands on the window itself closes the view.
  if (!areas[kAreaHistoryExit].enabled)
    SelectItemSetArea(*s.AddItem(0), 0, 0, sd_.WindowSize[0], sd_.WindowSize[1]);
  SelectItemSetKeySet(*s.AddItem(1), sd_.WindowErase.Get());
  heldKey(2, sd_.HistoryViewKeys[0]);
  heldKey(2, VK_UP);
  prev_ = area(kAreaHistoryPrev, 2);
  heldKey(3, sd_.HistoryViewKeys[1]);
  heldKey(3, VK_DOWN);
  next_ = area(kAreaHistoryNext, 3);
  // The wheel has ids of its own, 4 and 5, which Act treats like 2 and 3.
  SelectItemSetMouseButton(*s.AddItem(4), kMouseWheelAway);
  SelectItemSetMouseButton(*s.AddItem(5), kMouseWheelTowards);
  area(kAreaHistoryExit, 6);
  SelectItem* right = s.AddItem(7);
  SelectItemSetMouseButton(*right, kMouseRight);
  // The navigation keys come first: a key that is both (Left and Page Up by default)
  // moves rather than closes.
  KeySet closing = sd_.HistoryMode.Get();
  const int32_t navigation[6] = {sd_.HistoryViewKeys[0],
                                 sd_.HistoryViewKeys[1],
                                 sd_.HistoryViewKeys[2],
                                 sd_.HistoryViewKeys[3],
                                 VK_UP,
                                 VK_DOWN};
  // Works on a local copy, so the setting is untouched. Matching codes are zeroed in place and the
  // others keep their positions.
  for (int32_t& code : closing.codes)
    if (std::find(navigation, navigation + 6, code) != navigation + 6) code = 0;
  SelectItem* keys = s.AddItem(7);
  SelectItemSetKeySet(*keys, closing);
  const AreaRecord& mouseR = areas[kAreaHistoryMouseR];
  // The right button and the closing keys are two items under id 7, so both need the sound.
  if (mouseR.enabled && mouseR.decideSound >= 0)
    right->decideSound = keys->decideSound = mouseR.decideSound;
  heldKey(8, sd_.HistoryViewKeys[2]);
  pagePrev_ = area(kAreaHistoryPagePrev, 8);
  heldKey(9, sd_.HistoryViewKeys[3]);
  pageNext_ = area(kAreaHistoryPageNext, 9);
  head_ = area(kAreaHistoryHead, 10);
  lastArea_ = area(kAreaHistoryLast, 11);
  if (SelectItem* bar = area(kAreaHistoryScrollBarH, 12)) bar->held = 1;
  scrollV_ = area(kAreaHistoryScrollBarV, 13);
  if (scrollV_) scrollV_->held = 1;
  int32_t id = kFirstIndicateId;
  for (const ScriptArea& a : ctx_.scriptAreas) {
    // Only areas flagged for the history use up a number; a flagged one does so even when it has
    // neither rectangle nor keys.
    if (!(a.area.flags & kAreaHistoryView)) continue;
    if (!AllZero(a.area)) {
      // An area whose script is present but empty is built as an indicator.
      const bool indicator = a.script && a.script->empty();
      SelectItem* item = BuildSelectItem(a.area, id, 1, 0, ctx_, s, looks_, indicator);
      if (item && a.hover) item->decideOnHover = 1;
    }
    if (a.keys.count > 0) SelectItemSetKeySet(*s.AddItem(id), a.keys);
    ++id;
  }
}

// False when the view closes by scrolling past its newest row.
bool HistoryViewer::ApplyMovement() {
  // Added in 64 bits, so a large page size cannot overflow. With last_ 9, top_ 8 and a movement of
  // 5 the target is 13: the view closes if HistoryExitToNext is set, otherwise it stops at row 9.
  const int64_t target = int64_t(top_) + pending_;
  pending_ = 0;
  if (target > last_) {
    if (sd_.HistoryExitToNext) return false;
    top_ = last_;
  } else {
    top_ = int32_t(std::max<int64_t>(target, 0));
  }
  return true;
}

void HistoryViewer::UpdateAreaStates() {
  RenderLockGuard lock(RenderLock());
  for (SelectItem* item : {prev_, pagePrev_, head_})
    if (item) item->disabled = top_ == 0 ? 1 : 0;
  // Without a history window the forward areas stay disabled; the key and wheel items are separate
  // and are not touched here.
  for (SelectItem* item : {next_, pageNext_, lastArea_})
    if (item) item->disabled = !view_.historyWindow || top_ == last_ ? 1 : 0;
}

// Any look serves for measuring, as MoveKnob gives all of them the same y; the first one present
// is used.
Sprite* HistoryViewer::Knob() const {
  if (!scrollV_) return nullptr;
  if (scrollV_->normalLook) return scrollV_->normalLook;
  if (scrollV_->focusedLook) return scrollV_->focusedLook;
  return scrollV_->disabledLook;
}

void HistoryViewer::MoveKnob(int32_t centre) {
  Sprite* knob = Knob();
  if (!knob || !knob->owner) return;
  RenderLockGuard lock(RenderLock());
  // Turns a screen centre into the sprite's top on its layer: centre 200, knob height 20 and a
  // layer at y 50 give 140.
  const int64_t y = int64_t(centre) - knob->height / 2 - TruncToInt(knob->owner->y);
  for (Sprite* look : {scrollV_->normalLook, scrollV_->focusedLook, scrollV_->disabledLook})
    if (look) MoveSprite(*look, look->x, Wrap(y), look->drawable);
}

void HistoryViewer::PlaceKnob() {
  Sprite* knob = Knob();
  if (!knob || !knob->owner) return;
  int32_t centre = 0;
  {
    RenderLockGuard lock(RenderLock());
    // The current centre in screen coordinates, the reverse of MoveKnob. Passing it on lets
    // HistoryKnobCentre keep a knob where a drag left it.
    centre = Wrap(int64_t(knob->y) + TruncToInt(knob->owner->y) + knob->height / 2);
  }
  MoveKnob(HistoryKnobCentre(centre, top_, last_, scrollV_->rect.top, scrollV_->rect.bottom,
                             knob->height));
}

void HistoryViewer::Draw() {
  // Stays set while rows are rebuilt and is cleared under the lock once the layers' visibility is
  // settled.
  if (window_) window_->drawingStopped = 1;
  // Rows scrolled off the top go first, which frees their places on the layers before new rows are
  // built.
  for (int32_t i = 0; i < top_; ++i)
    if (rows_[size_t(i)].built) FreeHistoryRow(rows_[size_t(i)], view_);
  int32_t next = top_;
  if (view_.historyWindow) {
    int64_t available = 0;
    {
      RenderLockGuard lock(RenderLock());
      if (Layer* layer = FindLayerOf(ctx_, view_.viewLayer))
        available = int64_t(layer->textRect[3]) - layer->textRect[1];
    }
    // A row is added while the rows above it leave room; the last one may run past the
    // bottom and is clipped.
    int64_t y = 0;
    // With 300 available and heights of 100, 120 and 90 the rows start at 0, 100 and 220, so three
    // are built and the third is clipped.
    for (; next <= last_ && y < available; ++next) {
      HistoryRow& row = rows_[size_t(next)];
      BuildHistoryRow(row, Wrap(y), view_, kHistoryVoiceItemBase + next, 0);
      UpdateHistoryRowVisibility(row, view_);
      y += row.height;
    }
  } else {
    // Built visible at once, because UpdateHistoryRowVisibility does nothing without a history
    // window.
    BuildHistoryRow(rows_[size_t(top_)], 0, view_, kHistoryVoiceItemBase + top_, 1);
    ++next;
  }
  // Drops rows that an earlier pass showed below the present range.
  for (int32_t i = next; i <= last_; ++i)
    if (rows_[size_t(i)].built) FreeHistoryRow(rows_[size_t(i)], view_);
  {
    RenderLockGuard lock(RenderLock());
    if (!view_.historyWindow) {
      const std::vector<int32_t>& used = rows_[size_t(top_)].usedLayers;
      for (const TakenLayer& t : taken_) {
        Layer* layer = FindLayerOf(ctx_, t.number);
        const bool on = std::find(used.begin(), used.end(), t.number) != used.end();
        if (layer && (layer->visible != 0) != on) layer->SetVisible(on ? 1 : 0);
      }
      // Shown even when the page has no glyph on it, so this comes after the loop that may have
      // hidden it.
      if (Layer* text = FindLayerOf(ctx_, view_.viewLayer)) text->SetVisible(1);
    }
    if (window_) window_->drawingStopped = 0;
    if (ctx_.layerList) ctx_.layerList->InvalidateScreen();
  }
  Redraw();
}

void HistoryViewer::Drag() {
  Sprite* knob = Knob();
  const int32_t height = knob ? knob->height : 0;
  // The waiter's last position is the fallback when there is no window to ask for the cursor.
  Point p = waiter_.lastPointer;
  if (window_) window_->GetCursorGamePos(&p);
  int32_t centre = 0;
  // Sets the top row directly. The pending movement is untouched, so the next ApplyMovement leaves
  // the row where it is.
  top_ =
      HistoryDragTop(p.y, top_, last_, scrollV_->rect.top, scrollV_->rect.bottom, height, centre);
  MoveKnob(centre);
}

void HistoryViewer::Replay(int32_t index) {
  SoundManager* manager = ctx_.soundManager;
  if (!manager || index < 0 || index > last_) return;
  // The former replay is let go under its own number before replayNumber_ changes.
  if (replayHeld_) {
    if (SoundEntry* old = manager->Find(replayNumber_)) old->FadeOutAndDelete(kReplayFadeMs);
    replayHeld_ = false;
  }
  manager->FadeOutSkipSounds(kReplayFadeMs);
  replayNumber_ = sd_.HistorySoundOn ? sd_.HistorySoundNumber : -1;
  // The entry is made even for a row without a voice, and the flag then has Close delete it.
  manager->GetOrCreate(replayNumber_);
  replayHeld_ = true;
  const HistoryRow& row = rows_[size_t(index)];
  if (!row.voice) return;
  if (SoundEntry* entry = manager->Find(replayNumber_)) entry->Load(*row.voice);
  if (SoundEntry* entry = manager->Find(replayNumber_)) entry->Play();
}

// False ends the view. Movements are only noted here and take effect at the start of the next
// pass.
bool HistoryViewer::Act(int32_t id) {
  // Without a history window one page is one row, so page keys and arrow keys move alike.
  const int64_t page = view_.historyWindow ? int64_t(ctx_.historyPageSize) : 1;
  switch (id) {
    case 1: {
      bool shown = false;
      {
        // The lock is held only for this look at the layer and is released before WindowEraseMode
        // runs.
        RenderLockGuard lock(RenderLock());
        Layer* text = ctx_.TextWindowLayer();
        shown = text && text->visible;
      }
      if (!shown) return false;
      WindowEraseMode(ctx_);
      return true;
    }
    case 2:
    case 4:
      pending_ -= 1;
      return true;
    case 3:
    case 5:
      pending_ += 1;
      return true;
    case 8:
      pending_ -= page;
      return true;
    case 9:
      pending_ += page;
      return true;
    case 10:
      top_ = 0;
      return true;
    case 11:
      top_ = last_;
      return true;
    case 12:
      return true;
    case 13:
      if (scrollV_) Drag();
      return true;
    default:
      break;
  }
  if (id >= kHistoryVoiceItemBase) {
    // The id is the base plus the row's index, as given to BuildHistoryRow.
    Replay(id - kHistoryVoiceItemBase);
    return true;
  }
  // 0, 6, 7, the indicate areas, and no item at all.
  return false;
}

void HistoryViewer::Close() {
  ctx_.host.AcknowledgePress(ctx_, PressKind::Decide);
  ctx_.host.AcknowledgePress(ctx_, PressKind::LeftButton);
  if (replayHeld_ && ctx_.soundManager) {
    if (SoundEntry* entry = ctx_.soundManager->Find(replayNumber_)) entry->StopWait(kReplayFadeMs);
    ctx_.soundManager->Delete(replayNumber_);
    replayHeld_ = false;
  }
  RemoveAllSprites(ctx_, looks_);
  // Must come before the layers are restored: clearing them would free sprites that the rows still
  // point to.
  for (HistoryRow& row : rows_)
    if (row.built) FreeHistoryRow(row, view_);
  RestoreGroupLayers();
  if (view_.historyWindow) {
    RenderLockGuard lock(RenderLock());
    // Comes after the restoring, so the window's layer ends up hidden even when it is also a group
    // layer.
    if (Layer* layer = FindLayerOf(ctx_, view_.viewLayer)) layer->SetVisible(0);
  }
  Redraw();
}

void HistoryViewer::Run() {
  view_.ctx = &ctx_;
  view_.waiter = &waiter_;
  view_.historyWindow = ctx_.historyWindowSet != 0;
  if (ctx_.historyTextColorSet) {
    view_.colour = ctx_.historyTextColor;
    view_.colourVoice = ctx_.historyTextColor2;
  }
  {
    RenderLockGuard lock(RenderLock());
    Layer* viewLayer = view_.historyWindow
                           ? FindLayerOf(ctx_, int32_t(ctx_.historyWindowLayerNumber))
                           : ctx_.TextWindowLayer();
    // Nothing has been taken or built yet, so leaving here needs no Close.
    if (!viewLayer) return;
    // The number is kept, not the pointer, and looked up at each use, so a layer that vanishes
    // meanwhile is found to be missing.
    view_.viewLayer = viewLayer->number;
  }
  TakeGroupLayers();
  {
    RenderLockGuard lock(RenderLock());
    if (Layer* viewLayer = FindLayerOf(ctx_, view_.viewLayer)) {
      viewLayer->SetVisible(1);
      // If this layer belongs to the group, its own text was already put aside by TakeGroupLayers.
      viewLayer->ClearText();
    }
  }
  MakeRows();
  // Needs last_ from MakeRows. The voice items added for measuring are gone again before
  // BuildItems adds the controls.
  top_ = OpeningTop();
  BuildItems();

  int32_t previous = -1;
  while (!StopRequested(ctx_) && ApplyMovement()) {
    UpdateAreaStates();
    PlaceKnob();
    Draw();
    // While the left button is held after a bar action the wait has no delay, so the knob follows
    // the pointer pass by pass.
    const bool dragging =
        (previous == 12 || previous == 13) && window_ && window_->leftInput.held.load() != 0;
    // Draw may have removed the voice item that either of these points to.
    waiter_.focused = nullptr;
    waiter_.decided = nullptr;
    const int32_t id = waiter_.Wait(dragging ? 0 : kWaitForever);
    if (StopRequested(ctx_) || waiter_.cancelled) break;
    // A drag's pass that found the pointer off the bar decides nothing.
    if (waiter_.waitResult == kWaitTimedOut) {
      // Forgetting the bar makes the next wait unlimited; otherwise the loop would spin while the
      // button is held.
      previous = -1;
      continue;
    }
    previous = id;
    if (!Act(id)) break;
  }
  Close();
}

}  // namespace

void RunHistoryMode(ScriptContext& ctx) {
  // A history window opens even with no pages, showing a blank row; the page view needs at least
  // one.
  if (!ctx.historyWindowSet && (!ctx.history || HistoryRecordCount(ctx) == 0)) return;
  SavingOff saving(*ctx.system);
  HistoryViewer(ctx).Run();
}

}  // namespace quox
