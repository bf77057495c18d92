/*
 * Turns click-area numbers from scripts into the items and sprites a wait uses, and keeps the mode
 * icons and script areas that outlive a single wait. ParseAreaRecord fills a record,
 * BuildSelectItem makes a selecter item from it, and the look sprites go onto the definition's
 * display layer, which then owns them. Callers hold raw sprite pointers together with a layer
 * number; before such a sprite is touched, the layer is looked up again and asked whether it still
 * holds it. Icon definitions and shown icons sit in function-local statics, so contexts share
 * them.
 */
#include "player/wait/click_areas.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "display/scene/compose.h"
#include "display/scene/layer.h"
#include "display/scene/layer_manager.h"
#include "display/scene/render_lock.h"
#include "display/scene/sprite.h"
#include "platform/widgets/msgbox.h"
#include "player/wait/selecter.h"

namespace quox {

namespace {

Layer* FindLayerOf(ScriptContext& ctx, int32_t number) {
  return ctx.layerList ? ctx.layerList->FindLayer(number) : nullptr;
}

// The look sprites of a definition on its display layer, set as the item's looks.
void MakeLooks(SelectItem& item, const AreaRecord& def, ScriptContext& ctx, Layer& display,
               LookSpriteList& list) {
  // A negative base layer number means the area has no looks at all; a negative pattern below
  // leaves out just that one look.
  if (def.baseGraphic < 0) return;
  Layer* base = FindLayerOf(ctx, def.baseGraphic);
  const int32_t patterns[3] = {def.normalPattern, def.focusPattern, def.thirdPattern};
  Sprite** looks[3] = {&item.normalLook, &item.focusedLook, &item.disabledLook};
  for (int i = 0; i < 3; ++i) {
    if (patterns[i] < 0) continue;
    auto sprite = std::make_unique<Sprite>();
    // Without a base layer (or the pattern) the sprite stays empty and draws nothing.
    if (base) sprite->SetGraphic(&base->image, patterns[i], def.x, def.y, 0, 0);
    sprite->drawable = 0;
    // Taken first, because the layer takes over the sprite when AddSprite succeeds.
    Sprite* raw = sprite.get();
    if (!display.AddSprite(sprite)) continue;  // a full layer refused it; it is freed here
    *looks[i] = raw;
    list.push_back(LookSprite{raw, display.number});
  }
}

std::array<ModeIconDef, kModeIconCount>& IconDefs() {
  static std::array<ModeIconDef, kModeIconCount> defs{};
  return defs;
}
struct ShownIcon {
  Sprite* sprite = nullptr;
  int32_t layer = 0;
};
std::array<ShownIcon, kModeIconCount>& ShownIcons() {
  static std::array<ShownIcon, kModeIconCount> shown{};
  return shown;
}

bool SlotValid(int32_t slot) { return slot >= 0 && slot < kModeIconCount; }

}  // namespace

// ---------------------------------------------------------------------------------------
// Parsing

bool ParseAreaRecord(AreaRecord& r, const char* commandName, int32_t count, const int32_t* v) {
  r = AreaRecord{};
  if (count >= 5) {
    r.enabled = 1;
    r.graphic = v[0];
    r.left = v[1];
    r.top = v[2];
    r.right = v[3];
    r.bottom = v[4];
  }
  switch (count) {
    case 0:
    case 5:
      return true;
    case 11:
    case 12:
    case 14:
    case 15:
    case 16:
      break;
    default: {
      char text[256];
      std::snprintf(text, sizeof text,
                    "Command parameter counts no support\n\nCommand         :%.100s()\nparameter "
                    "counts:%d",
                    commandName ? commandName : "", int(count));
      MessageBox(nullptr, text, "error", MB_OK | MB_ICONEXCLAMATION);
      return false;
    }
  }
  r.baseGraphic = v[5];
  r.x = v[6];
  r.y = v[7];
  r.normalPattern = v[8];
  r.focusPattern = v[9];
  r.thirdPattern = v[10];
  // Position after the eleven common values. With 14 values the sounds are v[11] to v[13]; with 15
  // or 16, v[11] is the extra value and the sounds are v[12] to v[14]; with 12 there is an extra
  // value and no sounds.
  int32_t next = 11;
  if (count == 12 || count == 15 || count == 16) r.extra = v[next++];
  if (count >= 14) {
    r.focusSound = v[next];
    r.decideSound = v[next + 1];
    r.refusedSound = v[next + 2];
  }
  return true;
}

bool ParseAreaRecord(AreaRecord& record, const char* commandName, int32_t count,
                     const ScriptArg* args) {
  // At most 16 arguments are copied, but the real count is passed on, so 20 arguments still end in
  // the error box instead of being read as 16.
  int32_t values[16] = {};
  const int32_t n = std::clamp(count, 0, 16);
  for (int32_t i = 0; i < n; ++i) values[i] = args[i].Int();
  return ParseAreaRecord(record, commandName, std::max(count, 0), values);
}

// ---------------------------------------------------------------------------------------
// Items

SelectItem* BuildSelectItem(const AreaRecord& def, int32_t id, int32_t noNavigation,
                            int32_t disabled, ScriptContext& ctx, classSelecter& selecter,
                            LookSpriteList& list, bool hover) {
  if (!def.enabled) return nullptr;
  Layer* display = FindLayerOf(ctx, def.graphic);
  if (!display || !display->visible) return nullptr;
  SelectItem* item = selecter.AddItem(id);
  const int32_t lx = TruncToInt(display->x), ly = TruncToInt(display->y);
  // Area coordinates are relative to the display layer: left 10 on a layer at x 100 gives 110. The
  // position is read once, so the rectangle does not follow a layer that moves during the wait.
  SelectItemSetArea(*item, def.left + lx, def.top + ly, def.right + lx, def.bottom + ly);
  item->noKeyboardNavigation = noNavigation;
  item->disabled = disabled;
  item->handCursor = 1;
  if (hover) item->kind = kItemHover;
  MakeLooks(*item, def, ctx, *display, list);
  item->focusSound = def.focusSound >= 0 ? def.focusSound : kNoSound;
  item->decideSound = def.decideSound >= 0 ? def.decideSound : kNoSound;
  item->refusedSound = def.refusedSound >= 0 ? def.refusedSound : kNoSound;
  return item;
}

SelectItem* RebuildSelectItemSprites(SelectItem* item, const AreaRecord& def, ScriptContext& ctx,
                                     LookSpriteList& list) {
  if (!item || !def.enabled) return nullptr;
  Layer* display = FindLayerOf(ctx, def.graphic);
  // Checked before anything is removed: a null return here leaves the item with its old looks.
  if (!display || !display->visible) return nullptr;
  RemoveSpriteFromList(ctx, item->normalLook, list);
  RemoveSpriteFromList(ctx, item->focusedLook, list);
  RemoveSpriteFromList(ctx, item->disabledLook, list);
  // The old sprites are gone, so the pointers must not survive if MakeLooks sets fewer than three.
  item->normalLook = item->focusedLook = item->disabledLook = nullptr;
  item->lookState = 0;
  MakeLooks(*item, def, ctx, *display, list);
  return item;
}

void RemoveSpriteFromList(ScriptContext& ctx, Sprite* sprite, LookSpriteList& list) {
  if (!sprite) return;
  auto it = std::find_if(list.begin(), list.end(),
                         [sprite](const LookSprite& l) { return l.sprite == sprite; });
  if (it == list.end()) return;
  // Copied before the erase makes the iterator invalid. The entry goes even when the layer no
  // longer exists, which is what lets RemoveAllSprites reach an empty list.
  const int32_t number = it->layer;
  list.erase(it);
  RenderLockGuard lock(RenderLock());
  Layer* layer = FindLayerOf(ctx, number);
  // Only pointer values are compared up to here; the sprite may already be freed with its layer.
  if (!layer || !layer->ContainsSprite(sprite)) return;
  sprite->drawable = 0;
  layer->RemoveSprite(sprite);
}

void RemoveAllSprites(ScriptContext& ctx, LookSpriteList& list) {
  while (!list.empty()) RemoveSpriteFromList(ctx, list.back().sprite, list);
}

// ---------------------------------------------------------------------------------------
// Mode icons

void SetModeIcon(int32_t slot, const ModeIconDef& def) {
  if (SlotValid(slot)) IconDefs()[size_t(slot)] = def;
}

const ModeIconDef& GetModeIcon(int32_t slot) {
  static const ModeIconDef none{};
  return SlotValid(slot) ? IconDefs()[size_t(slot)] : none;
}

bool IsModeIconShown(ScriptContext& ctx, int32_t slot) {
  // An emptied definition counts as not shown, even if its sprite is still on a layer.
  if (!SlotValid(slot) || IconDefs()[size_t(slot)].Empty()) return false;
  const ShownIcon& shown = ShownIcons()[size_t(slot)];
  if (!shown.sprite) return false;
  RenderLockGuard lock(RenderLock());
  Layer* layer = FindLayerOf(ctx, shown.layer);
  return layer && layer->ContainsSprite(shown.sprite);
}

void ShowModeIcon(ScriptContext& ctx, int32_t slot) {
  if (!SlotValid(slot)) return;
  const ModeIconDef& def = IconDefs()[size_t(slot)];
  if (def.Empty() || IsModeIconShown(ctx, slot)) return;
  RenderLockGuard lock(RenderLock());
  Layer* display = FindLayerOf(ctx, def.graphic);
  Layer* base = FindLayerOf(ctx, def.baseGraphic);
  if (!display || !base) return;
  auto sprite = std::make_unique<Sprite>();
  if (!sprite->SetGraphic(&base->image, def.pattern, def.x, def.y, 0, 1)) return;
  sprite->priority = 1;
  sprite->kind = kSpriteScript;
  Sprite* raw = sprite.get();
  if (!display->AddSprite(sprite)) return;
  // The layer number is remembered apart from the definition, which may change while the icon is
  // shown.
  ShownIcons()[size_t(slot)] = ShownIcon{raw, display->number};
}

void HideModeIcon(ScriptContext& ctx, int32_t slot) {
  if (!SlotValid(slot)) return;
  ShownIcon shown = ShownIcons()[size_t(slot)];
  // The slot is cleared before the checks, so a vanished layer leaves no stale pointer. The
  // definition is not consulted, so an icon can be hidden after its definition was changed.
  ShownIcons()[size_t(slot)] = ShownIcon{};
  if (!shown.sprite) return;
  RenderLockGuard lock(RenderLock());
  Layer* layer = FindLayerOf(ctx, shown.layer);
  if (!layer || !layer->ContainsSprite(shown.sprite)) return;
  shown.sprite->drawable = 0;
  layer->RemoveSprite(shown.sprite);
}

void ForgetModeIcons() { ShownIcons().fill(ShownIcon{}); }

void ResetModeIcons() {
  IconDefs().fill(ModeIconDef{});
  ForgetModeIcons();
}

// ---------------------------------------------------------------------------------------
// Script areas

ScriptArea* FindScriptArea(ScriptContext& ctx, int32_t id) {
  for (ScriptArea& a : ctx.scriptAreas)
    if (a.id == id) return &a;
  return nullptr;
}

ScriptArea& FindOrAddScriptArea(ScriptContext& ctx, int32_t id) {
  if (ScriptArea* a = FindScriptArea(ctx, id)) return *a;
  // Appended at the end, so existing areas keep their indexes, from which a key wait derives its
  // item ids.
  ScriptArea& a = ctx.scriptAreas.emplace_back();
  a.id = id;
  return a;
}

}  // namespace quox
