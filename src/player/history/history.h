// The history: a ring of 1000 pages of text already shown, each with the voices played
// while it was shown, filled from the text sprites of the text-window layers when a page
// is fed ("PF") or recorded ("HistoryRecord"). The viewer and the save files read it.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/bytes.h"

namespace quox {

struct ScriptContext;
struct Layer;

constexpr int32_t kHistorySlotCount = 1000;
constexpr size_t kHistoryItemSize = 28;

// One sprite of a recorded page. Save files store these 28 bytes field by field.
struct HistoryItem {
  uint32_t graphic = 0;  // the layer the sprite belonged to
  uint32_t kind = 0;  // 3 text character, 4 OriginalFont glyph, 5 GraphicFont glyph, 7 line break
  int32_t x = 0;      // relative to the layer's text rectangle
  int32_t y = 0;
  uint16_t character = 0;  // kind 3: first byte low, second byte (0 for one byte) high
  uint16_t filler = 0;
  uint32_t fontValue = 0;  // kind 3: the font slot; kinds 4 and 5: the glyph number
  uint32_t colour = 0;

  bool operator==(const HistoryItem&) const = default;
};

void WriteHistoryItem(ByteWriter& out, const HistoryItem& item);
// False (item untouched) when fewer than 28 bytes remain.
bool ReadHistoryItem(ByteReader& in, HistoryItem& item);

struct HistorySlot {
  std::vector<HistoryItem> items;  // empty when the slot holds no page
  std::string voice;               // voice file names, TAB-joined; empty when none

  uint32_t ItemCount() const { return uint32_t(items.size()); }
  void Clear() {
    items.clear();
    items.shrink_to_fit();
    voice.clear();
  }
};

// The current page put into the history while the viewer shows it, and taken back
// afterwards: what the take-back restores.
struct HistoryTemporaryRecord {
  bool held = false;  // a temporary record is in the ring
  uint32_t writePosition = 0;
  uint32_t start = 0;
  bool wrapped = false;
  std::vector<uint32_t> layers;  // the group's layers that the record marked as recorded
};

// The slots; the start and write indexes are the context's historyStart and
// historyWritePosition.
struct HistoryRing {
  std::array<HistorySlot, kHistorySlotCount> slots;
  // The write index has passed the last slot once: from then on the start follows it.
  bool wrapped = false;
  HistoryTemporaryRecord temporary;
};

// The process's ring (built by ConstructGlobalObjects before the script context, so that
// it outlives the context's own reset).
HistoryRing& GameHistoryRing();

// Frees every slot, start and write 0, not wrapped; empties the pending voice and clears
// the voice-since-wait byte. Without a ring only the context's fields are reset. True.
bool ResetHistory(ScriptContext& ctx);

// Records the text sprites of the named layers that exist and are not yet recorded as one
// page at the write index (see history.cpp). True when a record was made.
bool AddHistoryRecord(ScriptContext& ctx, int32_t count, const uint32_t* graphics);

// The number of pages the ring shows, and the slot index of the i-th oldest of them.
int32_t HistoryRecordCount(const ScriptContext& ctx);
int32_t HistorySlotIndex(const ScriptContext& ctx, int32_t i);

// Records the layers of the default text-window group that are not yet recorded, and
// keeps what the take-back needs in the ring. Nothing without a ring.
void AddTemporaryHistoryRecord(ScriptContext& ctx);
// Marks those layers as not recorded again; when a record was made, gives the slot's
// voices back to the pending voice, frees the slot and puts the write index, the start
// and the wrapped state back.
void TakeBackTemporaryHistoryRecord(ScriptContext& ctx);

}  // namespace quox
