/*
 * Keeps past text pages in a ring of slots. AddHistoryRecord copies the visible text of the named
 * layers into the slot at the write position; HistoryRecordCount and HistorySlotIndex turn the
 * positions back into an ordered list. The write position, the start and the wrapped flag belong
 * together and must change together. A mark on each recorded layer keeps its text from being taken
 * twice. A temporary record is an ordinary one whose earlier positions are noted first, so that it
 * can be taken back.
 */
#include "player/history/history.h"

#include <algorithm>

#include "core/system_data.h"
#include "display/scene/layer.h"
#include "display/scene/layer_manager.h"
#include "display/scene/render_lock.h"
#include "script/script_context.h"

namespace quox {

// Field order and widths are the stored format: 28 bytes, read back in the same order by
// ReadHistoryItem.
void WriteHistoryItem(ByteWriter& out, const HistoryItem& item) {
  out.U32(item.graphic);
  out.U32(item.kind);
  out.I32(item.x);
  out.I32(item.y);
  out.U16(item.character);
  out.U16(item.filler);
  out.U32(item.fontValue);
  out.U32(item.colour);
}

bool ReadHistoryItem(ByteReader& in, HistoryItem& item) {
  // One check up front for the whole item, so short input leaves item unchanged.
  if (!in.Has(kHistoryItemSize)) return false;
  item.graphic = in.U32();
  item.kind = in.U32();
  item.x = in.I32();
  item.y = in.I32();
  item.character = in.U16();
  item.filler = in.U16();
  item.fontValue = in.U32();
  item.colour = in.U32();
  return true;
}

// Built on the first call and kept until the program ends; callers share this one ring.
HistoryRing& GameHistoryRing() {
  static HistoryRing ring;
  return ring;
}

// Works without a ring too. The layers' recorded marks are left alone, so text on screen that was
// already recorded is not recorded again.
bool ResetHistory(ScriptContext& ctx) {
  if (ctx.history) {
    for (HistorySlot& slot : ctx.history->slots) slot.Clear();
    ctx.history->wrapped = false;
    ctx.history->temporary = HistoryTemporaryRecord{};
  }
  ctx.historyStart = 0;
  ctx.historyWritePosition = 0;
  ctx.pendingVoice.clear();
  ctx.voiceSinceWait = 0;
  return true;
}

namespace {

bool IsHistoryKind(int32_t kind) {
  return kind == kSpriteText || kind == kSpriteOriginalGlyph || kind == kSpriteGraphicGlyph ||
         kind == kSpriteLineFeed;
}

// The layers named that exist and are not recorded yet, in argument order.
std::vector<Layer*> Candidates(ScriptContext& ctx, int32_t count, const uint32_t* graphics) {
  std::vector<Layer*> layers;
  if (!ctx.layerList || !graphics) return layers;
  for (int32_t i = 0; i < count; ++i) {
    Layer* layer = ctx.layerList->FindLayer(int32_t(graphics[i]));
    if (!layer || layer->recordedInHistory == 1) continue;
    // A layer named twice is recorded once.
    if (std::find(layers.begin(), layers.end(), layer) != layers.end()) continue;
    layers.push_back(layer);
  }
  return layers;
}

}  // namespace

bool AddHistoryRecord(ScriptContext& ctx, int32_t count, const uint32_t* graphics) {
  RenderLockGuard lock(RenderLock());
  const std::vector<Layer*> layers = Candidates(ctx, count, graphics);
  std::vector<HistoryItem> items;
  bool hasText = false;
  for (Layer* layer : layers) {
    // The clamp keeps a bad count from running past the sprite array.
    const int32_t n = std::clamp(layer->spriteCount, 0, kLayerSpriteSlots);
    for (int32_t i = 0; i < n; ++i) {
      const Sprite* s = layer->sprites[size_t(i)].get();
      if (!s || !IsHistoryKind(s->kind)) continue;
      HistoryItem item;
      item.graphic = uint32_t(layer->number);
      item.kind = uint32_t(s->kind);
      // Stored relative to the text rectangle's corner: x 120 with a left edge of 100 becomes 20.
      // Unsigned arithmetic wraps instead of overflowing.
      item.x = int32_t(uint32_t(s->x) - uint32_t(layer->textRect[0]));
      item.y = int32_t(uint32_t(s->y) - uint32_t(layer->textRect[1]));
      // Line feeds are kept even when not drawable, but do not count as text.
      if (s->kind == kSpriteLineFeed) {
        items.push_back(item);
        continue;
      }
      if (s->drawable != 1) continue;
      if (s->kind == kSpriteText) {
        if (s->character[0] == 0) continue;
        // First byte low, second high: 0x82, 0xA0 gives 0xA082. The uint8_t casts prevent sign
        // extension.
        item.character =
            uint16_t(uint8_t(s->character[0]) | (uint16_t(uint8_t(s->character[1])) << 8));
      }
      item.fontValue = uint32_t(s->fontSlot);
      item.colour = s->colour;
      items.push_back(item);
      hasText = true;
    }
    // Marked even if it held no text.
    layer->recordedInHistory = 1;
  }
  // A page without text uses no slot, and its pending voice waits for the next record.
  if (!hasText || !ctx.history) return false;

  uint32_t write = ctx.historyWritePosition;
  if (write >= uint32_t(kHistorySlotCount)) write = 0;
  HistorySlot& slot = ctx.history->slots[write];
  slot.Clear();
  slot.items = std::move(items);
  if (!ctx.pendingVoice.empty()) slot.voice = ctx.pendingVoice;
  ctx.pendingVoice.clear();

  ++write;
  if (write >= uint32_t(kHistorySlotCount)) {
    write = 0;
    ctx.history->wrapped = true;
  }
  ctx.historyWritePosition = write;
  // Once wrapped, the start stays one ahead of the write position, so equal positions can only
  // mean empty. With 4 slots, the fourth record gives write 0 and start 1: three records count.
  if (ctx.history->wrapped) ctx.historyStart = (write + 1) % uint32_t(kHistorySlotCount);
  return true;
}

int32_t HistoryRecordCount(const ScriptContext& ctx) {
  const int32_t write = int32_t(ctx.historyWritePosition % uint32_t(kHistorySlotCount));
  const int32_t start = int32_t(ctx.historyStart % uint32_t(kHistorySlotCount));
  // Adding the slot count keeps the difference from going negative: write 2, start 5 and 10 slots
  // give 7.
  return (write - start + kHistorySlotCount) % kHistorySlotCount;
}

int32_t HistorySlotIndex(const ScriptContext& ctx, int32_t i) {
  return int32_t((ctx.historyStart + uint32_t(i)) % uint32_t(kHistorySlotCount));
}

void AddTemporaryHistoryRecord(ScriptContext& ctx) {
  if (!ctx.history) return;
  HistoryTemporaryRecord& record = ctx.history->temporary;
  record = HistoryTemporaryRecord{};
  // Noted before AddHistoryRecord moves them.
  record.writePosition = ctx.historyWritePosition;
  record.start = ctx.historyStart;
  record.wrapped = ctx.history->wrapped;
  const SystemData& sd = *ctx.system;
  const int32_t n = std::clamp(sd.DefaultTextWindowGroupCount, 0, kTextWindowGroupCapacity);
  std::vector<uint32_t> group;
  for (int32_t i = 0; i < n; ++i) group.push_back(uint32_t(sd.DefaultTextWindowGroup[i]));
  {
    RenderLockGuard lock(RenderLock());
    // Must run before AddHistoryRecord, which marks these layers. Layers recorded earlier are left
    // out, so taking back does not clear their marks.
    for (Layer* layer : Candidates(ctx, int32_t(group.size()), group.data()))
      record.layers.push_back(uint32_t(layer->number));
  }
  record.held = AddHistoryRecord(ctx, int32_t(group.size()), group.data());
}

void TakeBackTemporaryHistoryRecord(ScriptContext& ctx) {
  if (!ctx.history) return;
  // Moved out and emptied first, so a second call finds nothing to undo.
  HistoryTemporaryRecord record = std::move(ctx.history->temporary);
  ctx.history->temporary = HistoryTemporaryRecord{};
  if (ctx.layerList) {
    RenderLockGuard lock(RenderLock());
    // Done even when no record was held, because layers without text were marked as well.
    for (uint32_t number : record.layers)
      if (Layer* layer = ctx.layerList->FindLayer(int32_t(number))) layer->recordedInHistory = 0;
  }
  // Without a record the slot at the noted index belongs to an older page: leave it.
  if (!record.held) return;
  HistorySlot& slot = ctx.history->slots[record.writePosition % uint32_t(kHistorySlotCount)];
  // The voice becomes pending again, so the page's next record picks it up.
  if (!slot.voice.empty()) ctx.pendingVoice = slot.voice;
  slot.Clear();
  ctx.historyWritePosition = record.writePosition;
  ctx.historyStart = record.start;
  ctx.history->wrapped = record.wrapped;
}

}  // namespace quox
