// The waiter on which every wait of the engine thread for the player is built: a list of
// items (areas, mouse buttons, key sets, typed sequences, window messages, hover
// indicators and navigation shapes), a keyboard focus moved between them with their
// normal, focused and disabled looks and sounds, and a blocking wait that ends when the
// player decides an item, the time runs out or the wait is cancelled.
//
// Threads: the engine thread fills the selecter and calls Wait, which installs it as a
// message hook of its owner window and blocks on a manual-reset event. The UI thread runs
// OnWindowMessage from classWindow::CallHooks (inside the hook-slot lock): the item logic
// runs under the RenderLock, the sounds play after it is released, and the event is set
// last. The engine thread reads the results only after the hook is removed.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/system_data.h"
#include "display/window/game_window.h"
#include "platform/geometry.h"
#include "platform/sync.h"

namespace quox {

struct ScriptContext;
struct Sprite;

// Item kinds.
constexpr int32_t kItemArea = 0;
constexpr int32_t kItemMouse = 1;
constexpr int32_t kItemKeySet = 2;
constexpr int32_t kItemSequence = 3;
constexpr int32_t kItemMessage = 4;
constexpr int32_t kItemHover = 5;
constexpr int32_t kItemCompanion = 6;
constexpr int32_t kItemCombo = 7;
constexpr int32_t kItemCombo2 = 8;
constexpr int32_t kItemLinearHead = 9;
constexpr int32_t kItemSpatialHead = 10;

// Mouse codes of kind-1 items.
constexpr int32_t kMouseLeft = 1;
constexpr int32_t kMouseRight = 2;
constexpr int32_t kMouseMiddle = 3;
constexpr int32_t kMouseWheelAway = 4;     // turned away from the user (positive delta)
constexpr int32_t kMouseWheelTowards = 5;  // turned towards the user (negative delta)

// Look states.
constexpr int32_t kLookNormal = 1;
constexpr int32_t kLookFocused = 2;
constexpr int32_t kLookDisabled = 4;

// Navigation modes.
constexpr int32_t kNavigateSpatial = 0;
constexpr int32_t kNavigateLinear = 1;
constexpr int32_t kNavigateNeighbours = 2;

// Wait results.
constexpr int32_t kWaitWoken = 0;
constexpr int32_t kWaitTimedOut = 258;
constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

constexpr int32_t kNoSound = -1;
constexpr int kSequenceLength = 16;

struct SelectItem {
  SelectItem* previous = nullptr;
  SelectItem* next = nullptr;
  int32_t kind = kItemArea;
  int32_t id = 0;
  int32_t target = 0;     // a choice's instruction index
  int32_t mouseCode = 0;  // kind 1
  // Kind 3: the sequence, newest key first, zero-terminated. Kinds 7 and 8: the trigger
  // key, then the keys that must be held.
  int32_t keySequence[kSequenceLength] = {};
  KeySet keys;               // kind 2
  uint8_t held = 0;          // kind 2: repeats trigger; kind 1: the held button; kind 0: see Wait
  Rect rect;                 // inclusive on all sides; all -1: from the look sprite
  uint8_t rectFromLook = 0;  // set once the rectangle was seen all -1
  int32_t disabled = 0;
  int32_t noKeyboardNavigation = 0;
  uint32_t message = 0;  // kind 4
  int32_t lookState = 0;
  uint8_t handCursor = 0;
  uint8_t notDecidable = 0;
  uint8_t decideOnHover = 0;
  uint8_t loopingFocusSound = 0;
  uint8_t keyOverPrevious = 0;
  uint8_t keyOverNext = 0;
  int32_t relativeIndex = 0;  // kinds 7 and 8
  // Owned by the user; shown and hidden under the RenderLock.
  Sprite* normalLook = nullptr;
  Sprite* focusedLook = nullptr;
  Sprite* disabledLook = nullptr;
  // Sound numbers, resolved when they play; kNoSound: none.
  int32_t focusSound = kNoSound;
  int32_t decideSound = kNoSound;
  int32_t refusedSound = kNoSound;
  SelectItem* up = nullptr;
  SelectItem* down = nullptr;
  SelectItem* left = nullptr;
  SelectItem* right = nullptr;
};

void SelectItemSetArea(SelectItem& item, int32_t l, int32_t t, int32_t r, int32_t b);
void SelectItemSetMouseButton(SelectItem& item, int32_t code);
void SelectItemSetKey(SelectItem& item, int32_t vk);
void SelectItemSetKeyHold(SelectItem& item, int32_t vk, uint8_t held);
void SelectItemSetKeySet(SelectItem& item, const KeySet& set);
// Stores the 16 keys reversed and shifted past leading zeros: the last key typed first.
void SelectItemSetKeySequence(SelectItem& item, const int32_t keys[kSequenceLength]);
void SelectItemSetMessage(SelectItem& item, uint32_t message);

class classSelecter final : public classWindowMessageHook {
 public:
  // The owner receives the hook; the context (may be null) plays the item sounds and
  // gives the settings and the abort flags (the process's SystemData without one).
  explicit classSelecter(classWindow* owner, ScriptContext* context = nullptr);
  ~classSelecter();
  classSelecter(const classSelecter&) = delete;
  classSelecter& operator=(const classSelecter&) = delete;

  SelectItem* AddItem(int32_t id);
  SelectItem* FindItem(int32_t id);
  bool RemoveItem(int32_t id);
  // Closes the event and frees every item; the focused and decided pointers stay.
  void Clear();

  void SetPrevKeys(KeySet set) { prevKeys = set; }
  void SetNextKeys(KeySet set) { nextKeys = set; }
  void SetUpKeys(KeySet set) { upKeys = set; }
  void SetDownKeys(KeySet set) { downKeys = set; }
  void SetLeftKeys(KeySet set) { leftKeys = set; }
  void SetRightKeys(KeySet set) { rightKeys = set; }

  SelectItem* HitTest(int32_t x, int32_t y);
  SelectItem* FindMouseItem(uint32_t msg, int32_t x, int32_t y, WPARAM wParam);
  SelectItem* FindKeyItem(int32_t vk, LPARAM lParam);
  SelectItem* FindSequenceItem();
  SelectItem* FindComboItem(int32_t vk, LPARAM lParam);
  SelectItem* FindMessageItem(uint32_t msg);

  // These take the RenderLock, redraw, then play the sounds outside it.
  void ApplyFocusLooks();
  void UpdateHover(int32_t x, int32_t y);
  void RefreshFocus();

  bool OnWindowMessage(WindowHandle window, uint32_t msg, WPARAM wParam, LPARAM lParam) override;

  // Blocks the engine thread until a decision, a cancel or the time-out (kWaitForever:
  // none). The decided item's id, else the focused item's id, else -1.
  int32_t Wait(uint32_t timeoutMs);
  int32_t WaitInfinite() { return Wait(kWaitForever); }

  SelectItem* First() const { return first_; }
  SelectItem* Last() const { return last_; }
  int32_t ItemCount() const { return int32_t(owned_.size()); }

  SelectItem* focused = nullptr;
  SelectItem* decided = nullptr;
  int32_t navigationMode = kNavigateLinear;
  int32_t waitResult = kWaitWoken;
  std::atomic<uint8_t> cancelled{0};
  uint8_t loseFocusOffAreas = 0;
  uint8_t silentInitialFocus = 0;
  uint32_t decidingMessage[3] = {};  // msg, wParam, lParam
  uint8_t tabEnabled = 0;
  uint8_t stopDrawingOnKeyOver = 0;
  classWindow* owner = nullptr;
  ScriptContext* context = nullptr;
  uint8_t initialPhase = 0;
  std::array<int32_t, kSequenceLength> recentKeys{};
  Point lastPointer{0x7FFFFFFF, 0x7FFFFFFF};
  KeySet decideKeys;  // count 0: the settings' Decide set
  KeySet prevKeys, nextKeys;
  KeySet upKeys, downKeys, leftKeys, rightKeys;

 private:
  enum class SoundOp : uint8_t { TemporaryCopy, Play, Stop };
  struct PendingSound {
    SoundOp op;
    int32_t number;
  };

  SystemData& Settings() const;
  bool Finished() const { return closed_.load(); }
  void RefreshRect(SelectItem& item);
  void RefreshRects();
  // The parts that run under the RenderLock and queue their sounds.
  void LooksLocked();
  bool HoverLocked(int32_t x, int32_t y);
  void HandleLocked(uint32_t msg, WPARAM wParam, LPARAM lParam, bool& decide, bool& cancel);
  void HandleKeyLocked(int32_t vk, LPARAM lParam, bool& decide);
  bool TabLocked();
  bool NavigateLocked(int32_t vk, bool& keyOver);
  void Focus(SelectItem* item);  // focus and looks when it changed
  Point HoverPoint(bool fromMessage, Point messagePoint);
  void SetCursorFor(SelectItem* hit);
  void QueueDecideSound(SelectItem* item);
  void FlushSounds();
  void Cancel();
  int32_t ResultId() const;
  bool Eligible(const SelectItem* item) const;

  SelectItem* first_ = nullptr;
  SelectItem* last_ = nullptr;
  std::vector<std::unique_ptr<SelectItem>> owned_;
  std::unique_ptr<Event> event_;
  std::vector<PendingSound> sounds_;
  // Set by a decision or a cancel; the hook then does nothing until the next Wait.
  std::atomic<bool> closed_{false};
};

}  // namespace quox
