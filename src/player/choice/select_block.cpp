/*
 * Helpers that a choice's keywords share while its block is read. Numbered items draw their ids
 * from one running counter, so the order of calls decides each id, and a sprite enters the
 * choice's list only after a layer has accepted it, which keeps that list limited to sprites that
 * had a home.
 */
#include "player/choice/select_block.h"

#include <utility>

#include "core/font_records.h"
#include "display/scene/layer.h"
#include "display/scene/layer_manager.h"
#include "display/scene/sprite.h"
#include "script/already_read.h"

namespace quox {

void SortSelectTimers(std::vector<SelectTimer>& timers, size_t from) {
  for (size_t p = from; p < timers.size();) {
    const int32_t due = timers[p].due;
    size_t earlier = timers.size();
    for (size_t q = p + 1; q < timers.size(); ++q)
      if (timers[q].due < due) earlier = q;
    if (earlier == timers.size()) {
      ++p;
      continue;
    }
    // The position is not advanced after a swap: the new occupant is compared again, and its
    // strictly smaller due time guarantees the loop ends.
    std::swap(timers[p], timers[earlier]);
  }
}

int32_t SlotFontHeight(int32_t slot) {
  return slot >= 0 && slot < kFontSlotCount ? FontRecords()[size_t(slot)].font.height : 0;
}

Layer* SelectBlock::FindLayer(int32_t number) const {
  return ctx.layerList ? ctx.layerList->FindLayer(number) : nullptr;
}

SelectItem* SelectBlock::AddNumberedItem(int32_t target) {
  SelectItem* item = selecter.AddItem(counter++);
  item->target = target;
  return item;
}

bool SelectBlock::AlreadyTaken(int32_t target, int32_t number) const {
  // In automatic mode the number is ignored: the record's read mark at the branch target decides.
  if (Settings().SelectIDAutoSet)
    return rec.alreadyRead && target >= 0 && uint32_t(target) < rec.alreadyReadSize &&
           rec.alreadyRead[target] != 0;
  if (!rec.choiceIdSet) return false;
  AlreadyReadStore& store = ctx.alreadyRead ? *ctx.alreadyRead : GlobalAlreadyReadStore();
  return IsChoiceSelected(store, rec.choiceId, number);
}

Sprite* SelectBlock::Keep(Layer& layer, std::unique_ptr<Sprite> sprite) {
  Sprite* raw = sprite.get();
  if (!layer.AddSprite(sprite)) return nullptr;  // a full layer refused it; freed here
  sprites.push_back(LookSprite{raw, layer.number});
  return raw;
}

}  // namespace quox
