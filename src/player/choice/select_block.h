// The state of one choice while its block is read and offered: the waiter and its items,
// the sprites made for it, the timers of its block and what the keywords share (the item
// counter, the text position, the already flag).
//
// Threads: engine thread only; sprites are added to layers under the RenderLock.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "player/wait/click_areas.h"
#include "player/wait/selecter.h"
#include "script/script_context.h"

namespace quox {

struct Layer;
struct Sprite;

// Timer kinds.
constexpr int32_t kSelectTimerEnd = 1;       // ends the choice without a result
constexpr int32_t kSelectTimerOnce = 2;      // runs its branch once
constexpr int32_t kSelectTimerInterval = 3;  // runs its branch every interval

// A choice makes no more timers or sprites past these; numbers are still taken.
constexpr size_t kMaxSelectTimers = 256;
constexpr size_t kMaxSelectSprites = 512;

// The choice display settings, SystemData::SelectDisplay.
enum SelectDisplayIndex : int32_t {
  kSelectNormalColour = 0,  // -1: the text window's colour
  kSelectFocusColour = 1,
  kSelectAlreadyNormalColour = 2,  // -1: no change
  kSelectAlreadyFocusColour = 3,
  kSelectDisplayMode = 4,  // 0 coloured texts, 1 no looks, 2 text and a cursor sprite
  kSelectCursorGraphic = 5,
  kSelectCursorPattern = 6,
  kSelectChoiceGraphic = 7,
  kSelectOffsetX = 8,
  kSelectOffsetY = 9,
  kSelectStepX = 10,
  kSelectStepY = 11,
};

struct SelectTimer {
  int32_t kind = kSelectTimerEnd;
  int32_t due = 0;  // ms since the choice appeared
  int32_t interval = 0;
  int32_t branchStart = 0;  // instruction index of the branch's "{"
  int32_t branchEnd = 0;    // of its "}"; the branch runs from start up to it
};

// Sorts the timers from position `from` on by due time: at each position the last later
// timer due earlier is swapped in, until none is. Timers due at the same time thus end in
// a fixed order (5, 3, 3 become the third, the second, the first).
void SortSelectTimers(std::vector<SelectTimer>& timers, size_t from);

// The height of the font description of a font slot (0 outside 0..15): the line step of
// the choices.
int32_t SlotFontHeight(int32_t slot);

struct SelectBlock {
  SelectBlock(ScriptContext& context, ScriptRecord& record, classSelecter& waiter)
      : ctx(context), rec(record), selecter(waiter) {}

  ScriptContext& ctx;
  ScriptRecord& rec;  // the record of the choice command
  classSelecter& selecter;
  LookSpriteList sprites;  // every sprite of the choice, with its layer's number
  std::vector<SelectTimer> timers;
  int32_t counter = 0;  // the number of the next numbered keyword
  int32_t lastTextX = 0, lastTextY = 0;
  bool already = false;  // the item just built was taken before
  bool selectDisable = false;
  // The text window's font slot, colour and cursor; slot 0, white and (0, 0) without one.
  int32_t textSlot = 0;
  uint32_t textColour = 0x00FFFFFF;
  int32_t cursorX = 0, cursorY = 0;
  int32_t choiceLayer = 0;

  SystemData& Settings() const { return *ctx.system; }
  Layer* FindLayer(int32_t number) const;
  // A numbered item: the next number as its id, its branch at target.
  SelectItem* AddNumberedItem(int32_t target);
  // Whether the item of that number (its branch at target) was taken before.
  bool AlreadyTaken(int32_t target, int32_t number) const;
  bool SpriteRoom() const { return sprites.size() < kMaxSelectSprites; }
  // Adds the sprite to the layer and to the choice's list; null when the layer refused it.
  Sprite* Keep(Layer& layer, std::unique_ptr<Sprite> sprite);
  void AddTimer(const SelectTimer& timer) {
    if (timers.size() < kMaxSelectTimers) timers.push_back(timer);
  }
};

}  // namespace quox
