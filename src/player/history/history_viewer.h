// The history viewer: the modal backlog screen. It shows the records of the history ring
// as rows of text sprites, either in a history window layer that holds as many rows as fit
// (scrolled by row and by page, with a scroll bar) or, without one, in the text-window
// layers themselves, one record at a time. A row with a voice gets a voice area (and an
// optional icon) that replays it. On exit the text windows are exactly as they were.
//
// Threads: engine thread only. Sprites are made, moved and removed under the RenderLock;
// sound calls take the SoundLock themselves and are never made under the RenderLock.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "player/history/history.h"
#include "player/wait/click_areas.h"
#include "script/script_context.h"

namespace quox {

class classSelecter;
struct SelectItem;
struct Sprite;

// The waiter id of row i's voice area is kHistoryVoiceItemBase + i.
constexpr int32_t kHistoryVoiceItemBase = 10000;

// What the rows of one view are built on.
struct HistoryView {
  ScriptContext* ctx = nullptr;
  classSelecter* waiter = nullptr;
  int32_t viewLayer = 0;              // the layer's number
  bool historyWindow = false;         // rows go to a history window layer, many at once
  uint32_t colour = 0xFFFFFFFF;       // rows without a voice; all ones: the item's own colour
  uint32_t colourVoice = 0xFFFFFFFF;  // rows with a voice
  bool limitShown = false;            // the full-layer box was shown once in this view
};

// One ring record while the viewer runs. Items and voice are borrowed from the ring slot
// (the viewer never changes the ring); the sprites belong to the layers that hold them.
struct HistoryRow {
  uint8_t built = 0;
  LookSpriteList sprites;  // one per item; a null sprite where the item made none
  LookSpriteList icons;    // the voice item's normal and focus looks
  const HistoryItem* items = nullptr;
  uint32_t itemCount = 0;
  // Union of the sprites relative to the row's origin: left, top, right, bottom.
  int32_t extent[4] = {};
  bool extentEmpty = true;
  int32_t height = 0;
  const std::string* voice = nullptr;  // null without a voice
  SelectItem* voiceItem = nullptr;
  int32_t voiceItemId = 0;
  // Right edges relative to the text origin: the widest of the first line, the last sprite.
  int32_t firstLineRight = 0;
  int32_t lastRight = 0;
  std::vector<int32_t> usedLayers;  // without a history window: the group layers used
};

// "HistoryMode" and the key wait's history item.
void RunHistoryMode(ScriptContext& ctx);

// Builds the row at rowY (its sprites' drawable byte set to drawable), or moves it there
// when built; then its height, its voice area and its icons.
void BuildHistoryRow(HistoryRow& row, int32_t rowY, HistoryView& view, int32_t voiceItemId,
                     uint8_t drawable);
// History window only: hides what lies below the text rectangle's bottom.
void UpdateHistoryRowVisibility(HistoryRow& row, HistoryView& view);
// Places a voice icon relative to the row's origin by the icon position type and offsets.
void CalcHistoryVoiceIconPosition(Sprite& icon, const SystemData& sd, const int32_t extent[4],
                                  int32_t height, int32_t firstLineRight, int32_t lastRight);
// Removes the voice item from the waiter, then the icons and sprites from their layers.
void FreeHistoryRow(HistoryRow& row, HistoryView& view);

// The vertical scroll bar between barTop and barBottom with a knob of knobHeight: the
// knob centre for the top row, starting from centre.
int32_t HistoryKnobCentre(int32_t centre, int32_t top, int32_t last, int32_t barTop,
                          int32_t barBottom, int32_t knobHeight);
// A drag to pointer y: the new top row (top when the bar cannot scroll) and, in centre,
// where the knob goes.
int32_t HistoryDragTop(int32_t y, int32_t top, int32_t last, int32_t barTop, int32_t barBottom,
                       int32_t knobHeight, int32_t& centre);

}  // namespace quox
