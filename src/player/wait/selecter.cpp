/*
 * Lets the user choose one item from a list by pointer, mouse button, key, key sequence or window
 * message. Wait picks a starting focus, decides at once if a held button or hover item allows it,
 * and otherwise hooks the owner window and sleeps on an event. Meanwhile OnWindowMessage moves the
 * focus, switches sprites and, on a decision or cancel, sets closed_ and then the event, which
 * wakes Wait to unhook and return an id. Focus and the methods ending in Locked need the render
 * lock held by their caller; sounds are queued under it and played by FlushSounds after its
 * release.
 */
#include "player/wait/selecter.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/abortable_sleep.h"
#include "core/linked_list.h"
#include "display/scene/compose.h"
#include "display/scene/layer.h"
#include "display/scene/render_lock.h"
#include "display/scene/sprite.h"
#include "platform/window/input.h"
#include "platform/window/window.h"
#include "player/player_host.h"
#include "script/engine_hold.h"
#include "script/script_context.h"

namespace quox {

namespace {

// In a key-down message, bit 30 of lParam is the previous key state. It is set when the key was
// already down, which marks an auto-repeat.
constexpr LPARAM kRepeatBit = LPARAM(1) << 30;
// Counted afresh in each LooksLocked pass and only for one-shot focus sounds; looping ones are not
// counted.
constexpr size_t kMaxQueuedFocusSounds = 10;
// The blocking wait looks at the owner between slices, so that a window destroyed under
// it (which drops its hooks without a message) cancels the wait.
constexpr uint32_t kWaitSliceMs = 100;

// All -1 marks an area that takes its rectangle from its look sprite, see RefreshRect.
bool AllMinusOne(const Rect& r) {
  return r.left == -1 && r.top == -1 && r.right == -1 && r.bottom == -1;
}
// For a mouse button item an all-zero rectangle means the button counts anywhere, see
// FindMouseItem.
bool AllZero(const Rect& r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }
// All four edges count as inside: with left 10 and right 20, both x = 10 and x = 20 hit. Areas
// that share an edge therefore both match on it, and the search order of the caller settles which
// one wins.
bool Inside(const Rect& r, int32_t x, int32_t y) {
  return r.left <= x && x <= r.right && r.top <= y && y <= r.bottom;
}
// The centre as left + (right - left) / 2, the division rounding toward zero.
int32_t Mid(int32_t a, int32_t b) { return int32_t(int64_t(a) + (int64_t(b) - a) / 2); }

// Shows or hides a look sprite; a sprite shown after being hidden restarts its animation
// at the first cell when restart is set. True when it changed.
bool SetLook(Sprite* sprite, bool show, bool restart) {
  // An item may lack any of its looks; a missing sprite counts as unchanged.
  if (!sprite) return false;
  // Leaving early keeps a sprite that is already shown from restarting its animation on every
  // pass.
  if ((sprite->drawable != 0) == show) return false;
  if (show && restart) {
    sprite->cellIndex = 0;
    sprite->RestartAnimation();
  }
  sprite->drawable = show ? 1 : 0;
  sprite->Invalidate();
  return true;
}

// A head opens a group that runs up to the next head or the end of the list, and its kind selects
// how arrow keys move inside it.
bool IsHead(const SelectItem* item) {
  return item->kind == kItemLinearHead || item->kind == kItemSpatialHead;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Item setters

void SelectItemSetArea(SelectItem& item, int32_t l, int32_t t, int32_t r, int32_t b) {
  item.kind = kItemArea;
  item.rect = Rect{l, t, r, b};
}

// The rectangle is left as it is, so the caller can limit the button to an area by setting it
// separately.
void SelectItemSetMouseButton(SelectItem& item, int32_t code) {
  item.kind = kItemMouse;
  item.mouseCode = code;
}

void SelectItemSetKey(SelectItem& item, int32_t vk) { SelectItemSetKeyHold(item, vk, 0); }

// A non-zero held lets auto-repeated key-downs trigger the item as well; with 0 only the first
// press does, see FindKeyItem.
void SelectItemSetKeyHold(SelectItem& item, int32_t vk, uint8_t held) {
  item.kind = kItemKeySet;
  KeySetSetSingle(item.keys, vk);
  item.held = held;
}

void SelectItemSetKeySet(SelectItem& item, const KeySet& set) {
  item.kind = kItemKeySet;
  item.keys = set;
  item.held = 0;
}

// The keys come in typing order but are stored newest first, to line up with recentKeys, whose
// index 0 is the latest key. The zeros that pad a short sequence land in front after the reversal
// and are dropped: A, B, C, 0 becomes 0, C, B, A and is stored as C, B, A, 0.
void SelectItemSetKeySequence(SelectItem& item, const int32_t keys[kSequenceLength]) {
  item.kind = kItemSequence;
  int32_t reversed[kSequenceLength];
  for (int i = 0; i < kSequenceLength; ++i) reversed[i] = keys[kSequenceLength - 1 - i];
  int lead = 0;
  while (lead < kSequenceLength && reversed[lead] == 0) ++lead;
  // The rest is filled with zeros, because the first zero ends the comparison in FindSequenceItem.
  for (int i = 0; i < kSequenceLength; ++i)
    item.keySequence[i] = i + lead < kSequenceLength ? reversed[i + lead] : 0;
}

void SelectItemSetMessage(SelectItem& item, uint32_t message) {
  item.kind = kItemMessage;
  item.message = message;
}

// ---------------------------------------------------------------------------------------
// The list

classSelecter::classSelecter(classWindow* ownerWindow, ScriptContext* ctx)
    : classWindowMessageHook(kHookSelecter), owner(ownerWindow), context(ctx) {
  // The previous and next sets serve linear navigation, the four direction sets spatial
  // navigation. Neighbour navigation compares fixed key codes instead, so changing these sets has
  // no effect there.
  AssignKeySet(prevKeys, {VK_UP, VK_LEFT, VK_NUMPAD8, VK_NUMPAD4});
  AssignKeySet(nextKeys, {VK_DOWN, VK_RIGHT, VK_NUMPAD2, VK_NUMPAD6});
  AssignKeySet(upKeys, {VK_UP, VK_NUMPAD8});
  AssignKeySet(downKeys, {VK_DOWN, VK_NUMPAD2});
  AssignKeySet(leftKeys, {VK_LEFT, VK_NUMPAD4});
  AssignKeySet(rightKeys, {VK_RIGHT, VK_NUMPAD6});
}

classSelecter::~classSelecter() { Clear(); }

// Falls back to the global settings when there is no context or the context has no system data.
SystemData& classSelecter::Settings() const {
  return context && context->system ? *context->system : GetSystemData();
}

// owned_ holds the item's lifetime while the list links raw pointers. The returned pointer stays
// valid as more items are added, until RemoveItem or Clear.
SelectItem* classSelecter::AddItem(int32_t id) {
  auto owned = std::make_unique<SelectItem>();
  SelectItem* item = owned.get();
  // The id has to be set before linking, since the list is ordered by it and the searches, Tab and
  // linear navigation follow that order.
  item->id = id;
  owned_.push_back(std::move(owned));
  LinkInKeyOrder(first_, last_, item, [](const SelectItem& i) { return i.id; });
  return item;
}

// With duplicate ids the first one in list order is returned.
SelectItem* classSelecter::FindItem(int32_t id) {
  for (SelectItem* it = first_; it; it = it->next)
    if (it->id == id) return it;
  return nullptr;
}

bool classSelecter::RemoveItem(int32_t id) {
  SelectItem* item = FindItem(id);
  // An id that is not in the list counts as already removed.
  if (!item) return true;
  Unlink(first_, last_, item);
  // No other item keeps pointing at it.
  for (auto& o : owned_) {
    if (o->up == item) o->up = nullptr;
    if (o->down == item) o->down = nullptr;
    if (o->left == item) o->left = nullptr;
    if (o->right == item) o->right = nullptr;
  }
  if (focused == item) focused = nullptr;
  if (decided == item) decided = nullptr;
  // This frees the item, so it comes last, after the links, neighbour pointers, focus and decision
  // have let go of it.
  owned_.erase(
      std::find_if(owned_.begin(), owned_.end(),
                   [item](const std::unique_ptr<SelectItem>& p) { return p.get() == item; }));
  return true;
}

// Must not run while Wait is sleeping, because it destroys the event that Wait sleeps on as well
// as the items.
void classSelecter::Clear() {
  event_.reset();
  first_ = last_ = nullptr;
  owned_.clear();
  // The pointers stay as the user last saw them, but never dangle.
  focused = nullptr;
  decided = nullptr;
}

// ---------------------------------------------------------------------------------------
// Searches

void classSelecter::RefreshRect(SelectItem& item) {
  if (item.kind != kItemArea) return;
  // The item follows its sprite from the first time it is seen with all -1.
  if (AllMinusOne(item.rect)) item.rectFromLook = 1;
  if (!item.rectFromLook) return;
  // The normal look gives the rectangle; the focused look stands in only when there is no normal
  // one.
  const Sprite* look = item.normalLook ? item.normalLook : item.focusedLook;
  // Without a sprite on an owner there is no position to take, so the previous rectangle stays.
  if (!look || !look->owner) return;
  // Sprite coordinates are relative to the owner, whose position is cut to whole pixels first. A
  // 50 wide look at x = 10 on an owner at 100.7 gives left 110 and right 160.
  const int32_t left = look->x + TruncToInt(look->owner->x);
  const int32_t top = look->y + TruncToInt(look->owner->y);
  item.rect = Rect{left, top, left + look->width, top + look->height};
}

void classSelecter::RefreshRects() {
  for (SelectItem* it = first_; it; it = it->next) RefreshRect(*it);
}

// Where areas overlap, the last one in list order wins, except that the first matching
// decideOnHover item ends the search at once. Rectangles are refreshed on the way, so areas whose
// sprites have moved are hit where they are now.
SelectItem* classSelecter::HitTest(int32_t x, int32_t y) {
  SelectItem* hit = nullptr;
  for (SelectItem* it = first_; it; it = it->next) {
    if (it->kind != kItemArea) continue;
    RefreshRect(*it);
    if (it->disabled || !Inside(it->rect, x, y)) continue;
    if (it->decideOnHover) return it;
    hit = it;
  }
  return hit;
}

// Returns the first enabled item that matches. An item with held set also matches while its button
// is down, whatever the message is; Wait relies on this by passing message 0. The wheel has no
// held state and is told apart by the sign of its delta.
SelectItem* classSelecter::FindMouseItem(uint32_t msg, int32_t x, int32_t y, WPARAM wParam) {
  for (SelectItem* it = first_; it; it = it->next) {
    if (it->kind != kItemMouse || it->disabled) continue;
    if (!AllZero(it->rect) && !Inside(it->rect, x, y)) continue;
    bool match = false;
    switch (it->mouseCode) {
      case kMouseLeft:
        match = msg == WM_LBUTTONDOWN || (it->held && owner && owner->leftInput.held.load());
        break;
      case kMouseRight:
        match = msg == WM_RBUTTONDOWN || (it->held && owner && owner->rightInput.held.load());
        break;
      case kMouseMiddle:
        match = msg == WM_MBUTTONDOWN || (it->held && owner && owner->middleInput.held.load());
        break;
      case kMouseWheelAway:
        match = msg == WM_MOUSEWHEEL && GetWheelDeltaWParam(wParam) >= 1;
        break;
      case kMouseWheelTowards:
        match = msg == WM_MOUSEWHEEL && GetWheelDeltaWParam(wParam) < 0;
        break;
      default:
        break;
    }
    if (match) return it;
  }
  return nullptr;
}

SelectItem* classSelecter::FindKeyItem(int32_t vk, LPARAM lParam) {
  const bool repeat = (lParam & kRepeatBit) != 0;
  for (SelectItem* it = first_; it; it = it->next) {
    if (it->kind != kItemKeySet || it->disabled || !KeySetContains(it->keys, vk)) continue;
    // An auto-repeat skips this item but the search goes on, so a later item with the same key and
    // held set can still take it.
    if (repeat && !it->held) continue;
    return it;
  }
  return nullptr;
}

// Only as many recent keys as the sequence has are compared, so earlier typing does not matter: a
// stored C, B, A matches after X, A, B, C.
SelectItem* classSelecter::FindSequenceItem() {
  for (SelectItem* it = first_; it; it = it->next) {
    if (it->kind != kItemSequence || it->disabled) continue;
    bool match = true;
    for (int i = 0; i < kSequenceLength && it->keySequence[i] != 0; ++i) {
      if (it->keySequence[i] != recentKeys[size_t(i)]) {
        match = false;
        break;
      }
    }
    if (match) return it;
  }
  return nullptr;
}

// The item fires only while the item relativeIndex steps away from it has the focus. With
// relativeIndex -1 and the keys S and Ctrl, it fires when S is pressed with Ctrl held and the item
// just before it is focused. The first key is the one pressed now; the others, up to the first
// zero, must be down.
SelectItem* classSelecter::FindComboItem(int32_t vk, LPARAM) {
  for (SelectItem* it = first_; it; it = it->next) {
    if ((it->kind != kItemCombo && it->kind != kItemCombo2) || it->disabled) continue;
    SelectItem* reached = it;
    for (int32_t n = it->relativeIndex; reached && n > 0; --n) reached = reached->next;
    for (int32_t n = it->relativeIndex; reached && n < 0; ++n) reached = reached->previous;
    // Running off the list's end reaches no item.
    if (!reached || reached != focused) continue;
    if (it->keySequence[0] != vk) continue;
    bool allHeld = true;
    for (int i = 1; i < kSequenceLength && it->keySequence[i] != 0; ++i) {
      if (!(GetKeyState(it->keySequence[i]) & 0x8000)) {
        allHeld = false;
        break;
      }
    }
    if (allHeld) return it;
  }
  return nullptr;
}

// The last match in list order wins, whereas the key and mouse button searches stop at the first.
SelectItem* classSelecter::FindMessageItem(uint32_t msg) {
  SelectItem* found = nullptr;
  for (SelectItem* it = first_; it; it = it->next)
    if (it->kind == kItemMessage && it->message == msg) found = it;
  return found;
}

// This governs keyboard moves only; HitTest ignores noKeyboardNavigation, so the pointer still
// reaches such an item.
bool classSelecter::Eligible(const SelectItem* item) const {
  return item->kind == kItemArea && !item->disabled && !item->noKeyboardNavigation;
}

// ---------------------------------------------------------------------------------------
// Looks and sounds

void classSelecter::LooksLocked() {
  // Wait raises initialPhase while it picks the starting focus, so that silentInitialFocus can
  // mute the focus sound for that step alone.
  const bool silenced = silentInitialFocus && initialPhase;
  size_t queuedFocus = 0;
  for (SelectItem* it = first_; it; it = it->next) {
    // Hover items follow the pointer rather than the focus; HoverLocked sets their looks.
    if (it->kind == kItemHover) continue;
    // A companion directly after the focused item in the list shares its focused look.
    const bool showFocus =
        focused && (it == focused || (it->kind == kItemCompanion && it->previous == focused));
    if (showFocus) {
      SetLook(it->normalLook, false, false);
      SetLook(it->focusedLook, true, true);
      SetLook(it->disabledLook, false, false);
      it->lookState = kLookFocused;
      if (!it->loopingFocusSound && !silenced && it->focusSound != kNoSound &&
          queuedFocus < kMaxQueuedFocusSounds) {
        sounds_.push_back({SoundOp::TemporaryCopy, it->focusSound});
        ++queuedFocus;
      }
      continue;
    }
    if (it->disabled) {
      SetLook(it->normalLook, false, false);
      SetLook(it->focusedLook, false, false);
      SetLook(it->disabledLook, true, true);
      it->lookState = kLookDisabled;
    } else {
      SetLook(it->focusedLook, false, false);
      SetLook(it->disabledLook, false, false);
      SetLook(it->normalLook, true, true);
      it->lookState = kLookNormal;
    }
    if (it->loopingFocusSound && it->focusSound != kNoSound)
      sounds_.push_back({SoundOp::Stop, it->focusSound});
  }
  // Queued after the loop so that it follows all the stops. If the old and new focus share one
  // looping sound, the stop comes first and the sound goes on playing.
  if (focused && focused->loopingFocusSound && !silenced && focused->focusSound != kNoSound)
    sounds_.push_back({SoundOp::Play, focused->focusSound});
  if (owner) owner->RedrawLocked();
}

// Each hover item keeps its last state in lookState, so its sound is queued on entering the area
// and not on every move inside it. Returns whether any sprite changed, and redraws only then.
bool classSelecter::HoverLocked(int32_t x, int32_t y) {
  bool changed = false;
  for (SelectItem* it = first_; it; it = it->next) {
    if (it->kind != kItemHover) continue;
    if (Inside(it->rect, x, y)) {
      if (it->lookState == kLookFocused) continue;
      changed |= SetLook(it->normalLook, false, false);
      changed |= SetLook(it->focusedLook, true, true);
      changed |= SetLook(it->disabledLook, false, false);
      if (it->focusSound != kNoSound) sounds_.push_back({SoundOp::Play, it->focusSound});
      it->lookState = kLookFocused;
    } else {
      if (it->lookState == kLookNormal) continue;
      changed |= SetLook(it->normalLook, true, true);
      changed |= SetLook(it->focusedLook, false, false);
      changed |= SetLook(it->disabledLook, true, false);
      it->lookState = kLookNormal;
    }
  }
  if (changed && owner) owner->RedrawLocked();
  return changed;
}

void classSelecter::FlushSounds() {
  if (sounds_.empty()) return;
  std::vector<PendingSound> pending;
  // The queue is emptied before the host is called, so anything queued meanwhile goes into a fresh
  // list and not the one being walked.
  pending.swap(sounds_);
  // Without a context there is no host to play on, and the queued sounds are dropped.
  if (!context) return;
  PlayerHost& host = PlayerHostOf(*context);
  for (const PendingSound& s : pending) {
    switch (s.op) {
      case SoundOp::TemporaryCopy:
        host.PlayTemporaryCopy(*context, s.number);
        break;
      case SoundOp::Play:
        host.Play(*context, s.number);
        break;
      case SoundOp::Stop:
        host.Stop(*context, s.number);
        break;
    }
  }
}

void classSelecter::ApplyFocusLooks() {
  {
    RenderLockGuard lock(RenderLock());
    LooksLocked();
  }
  FlushSounds();
}

void classSelecter::UpdateHover(int32_t x, int32_t y) {
  {
    RenderLockGuard lock(RenderLock());
    HoverLocked(x, y);
  }
  FlushSounds();
}

// Brings the focused look back without restarting its animation or queueing the focus sound again.
// With centre indication on, hover items react as if the pointer were at the centre of the focused
// item.
void classSelecter::RefreshFocus() {
  {
    RenderLockGuard lock(RenderLock());
    if (focused) {
      SetLook(focused->focusedLook, true, false);
      if (Settings().SelectIsCenterIndicateOn && focused->id >= 0)
        HoverLocked(Mid(focused->rect.left, focused->rect.right),
                    Mid(focused->rect.top, focused->rect.bottom));
    }
  }
  FlushSounds();
}

void classSelecter::Focus(SelectItem* item) {
  // Needed because LooksLocked queues the focus sound whenever it runs; a repeated call for the
  // same item would sound it again.
  if (item == focused) return;
  focused = item;
  LooksLocked();
}

void classSelecter::QueueDecideSound(SelectItem* item) {
  if (item && item->decideSound != kNoSound)
    sounds_.push_back({SoundOp::TemporaryCopy, item->decideSound});
}

// The live cursor position is preferred over the message's own point or the last pointer. With
// centre indication on, a pointer outside the focused item is replaced by that item's centre: for
// a focus spanning 100 to 200 by 40 to 60 and a pointer at 0, 0 the result is 150, 50.
Point classSelecter::HoverPoint(bool fromMessage, Point messagePoint) {
  Point p = fromMessage ? messagePoint : lastPointer;
  Point cursor;
  if (owner && owner->GetCursorGamePos(&cursor)) p = cursor;
  if (Settings().SelectIsCenterIndicateOn && focused && focused->id >= 0 &&
      !Inside(focused->rect, p.x, p.y))
    p = Point{Mid(focused->rect.left, focused->rect.right),
              Mid(focused->rect.top, focused->rect.bottom)};
  return p;
}

void classSelecter::SetCursorFor(SelectItem* hit) {
  SystemData& sd = Settings();
  // With no select cursor configured the window's cursor is left alone, even when a decision asks
  // for the normal one.
  if (!owner || !sd.SelectCursor) return;
  CursorHandle c = hit && hit->handCursor ? sd.SelectCursor : sd.NormalCursor;
  if (c == SystemArrowCursor()) c = nullptr;
  owner->cursor = c;
  SetCursor(c);
}

// ---------------------------------------------------------------------------------------
// The hook

void classSelecter::Cancel() {
  // With both decided and focused cleared, ResultId returns -1. Wait also calls this itself when
  // the hook cannot be added, and the event may not exist in other uses.
  cancelled = 1;
  decided = nullptr;
  focused = nullptr;
  closed_ = true;
  if (event_) event_->Set();
}

// Moves to the next group, where an eligible item with keyOverPrevious marks a group's start and
// the focus lands on the first eligible item after it without that flag. With A and C as such
// marks in the list A, B, C, D, Tab goes from B to D, and from D wraps round to B. Returning false
// leaves the key to NavigateLocked.
bool classSelecter::TabLocked() {
  auto from = [this](SelectItem* start) -> SelectItem* {
    for (SelectItem* it = start; it; it = it->next)
      if (Eligible(it) && it->keyOverPrevious) return it;
    return nullptr;
  };
  SelectItem* head = from(focused ? focused->next : first_);
  if (!head) head = from(first_);
  if (!head) return false;
  SelectItem* target = head;
  while (target && !(Eligible(target) && !target->keyOverPrevious)) target = target->next;
  if (!target) return false;
  if (!target->keyOverNext) Focus(target);
  return true;
}

bool classSelecter::NavigateLocked(int32_t vk, bool& keyOver) {
  SelectItem* head = nullptr;
  // The nearest head at or before the focus decides the mode; without a focus or a head,
  // navigationMode applies.
  for (SelectItem* it = focused; it; it = it->previous) {
    if (IsHead(it)) {
      head = it;
      break;
    }
  }
  int32_t mode = navigationMode;
  if (head) mode = head->kind == kItemLinearHead ? kNavigateLinear : kNavigateSpatial;

  if (mode == kNavigateNeighbours) {
    SelectItem* start = focused;
    if (!start)
      for (SelectItem* it = first_; it && !start; it = it->next)
        if (Eligible(it)) start = it;
    if (!start) return false;
    // A pointer to the link member lets one loop serve all four directions.
    SelectItem* SelectItem::*link = nullptr;
    if (vk == VK_UP || vk == VK_NUMPAD8) link = &SelectItem::up;
    if (vk == VK_DOWN || vk == VK_NUMPAD2) link = &SelectItem::down;
    if (vk == VK_LEFT || vk == VK_NUMPAD4) link = &SelectItem::left;
    if (vk == VK_RIGHT || vk == VK_NUMPAD6) link = &SelectItem::right;
    if (!link) {
      if (!focused) Focus(start);
      return true;
    }
    // A chain that loops is followed at most once around.
    SelectItem* n = start->*link;
    for (int steps = 0; n && !Eligible(n) && steps <= ItemCount(); ++steps) n = n->*link;
    // If the chain ends without an eligible item the focus stays, yet the key still counts as
    // handled.
    if (n && Eligible(n)) Focus(n);
    return true;
  }

  if (mode == kNavigateSpatial) {
    int direction = 0;
    if (KeySetContains(upKeys, vk)) direction = 1;
    if (KeySetContains(downKeys, vk)) direction = 2;
    if (KeySetContains(leftKeys, vk)) direction = 3;
    if (KeySetContains(rightKeys, vk)) direction = 4;
    // Spatial moves are measured from the focused item, so without a focus the key is not handled.
    if (!direction || !focused) return false;
    const float cx = float(Mid(focused->rect.left, focused->rect.right));
    const float cy = float(Mid(focused->rect.top, focused->rect.bottom));
    SelectItem* best = nullptr;
    float bestScore = 0;
    // The search stays in the focused item's group, or before the first head when there is none.
    for (SelectItem* it = head ? head->next : first_; it && !IsHead(it); it = it->next) {
      if (it == focused || !Eligible(it)) continue;
      const float x = float(Mid(it->rect.left, it->rect.right));
      const float y = float(Mid(it->rect.top, it->rect.bottom));
      bool qualifies = false;
      float along = 0, across = 0;
      switch (direction) {
        case 1:
          qualifies = y < cy;
          break;
        case 2:
          qualifies = y > cy;
          break;
        case 3:
          qualifies = x < cx;
          break;
        default:
          qualifies = x > cx;
          break;
      }
      if (!qualifies) continue;
      if (direction <= 2) {
        along = y - cy;
        across = x - cx;
      } else {
        along = x - cx;
        across = y - cy;
      }
      // Distance along the pressed direction weighs half as much as distance across it, which
      // favours items in line. Going right from 0, 0, an item at 100, 0 scores 5000 and one at 60,
      // 60 scores 1800 + 3600 = 5400, so the farther but aligned item wins. Equal scores keep the
      // earlier item in the list.
      const float score = 0.5f * along * along + across * across;
      if (score == 0) continue;
      if (!best || score < bestScore) {
        best = it;
        bestScore = score;
      }
    }
    if (best) Focus(best);
    return best != nullptr;
  }

  // Linear.
  const bool forwards = KeySetContains(nextKeys, vk);
  // A key that is in both sets counts as next.
  const bool backwards = !forwards && KeySetContains(prevKeys, vk);
  if (!forwards && !backwards) return false;
  // Without a focus, next starts at the first item and previous at the last. There is no
  // wrap-around: running off either end leaves the focus where it is.
  SelectItem* it =
      forwards ? (focused ? focused->next : first_) : (focused ? focused->previous : last_);
  while (it && !Eligible(it)) it = forwards ? it->next : it->previous;
  if (!it) return false;
  if ((backwards && it->keyOverPrevious) || (forwards && it->keyOverNext)) {
    // The focus is set directly, without Focus, so no looks change and no focus sound is queued.
    // keyOver then makes HandleKeyLocked decide on the item in the same step.
    focused = it;
    keyOver = true;
    if (stopDrawingOnKeyOver && owner) owner->drawingStopped = 1;
  } else {
    Focus(it);
  }
  return true;
}

void classSelecter::HandleKeyLocked(int32_t vk, LPARAM lParam, bool& decide) {
  const bool repeat = (lParam & kRepeatBit) != 0;
  // Auto-repeats are not recorded, so holding a key does not push the earlier keys of a sequence
  // out of recentKeys.
  if (!repeat) {
    for (size_t i = kSequenceLength - 1; i > 0; --i) recentKeys[i] = recentKeys[i - 1];
    recentKeys[0] = vk;
  }
  // Sequences come before single keys, so a sequence can end in a key that another item also uses.
  SelectItem* trigger = FindSequenceItem();
  if (!trigger) trigger = FindKeyItem(vk, lParam);
  if (!trigger) trigger = FindComboItem(vk, lParam);
  bool keyOver = false;
  if (trigger) {
    if (!trigger->notDecidable) {
      focused = trigger;
      decide = true;
      return;
    }
  } else {
    bool tabbed = false;
    if (tabEnabled && vk == VK_TAB) tabbed = TabLocked();
    if (!tabbed) NavigateLocked(vk, keyOver);
  }
  // The selection's own decide keys, if it has any, replace those from the settings rather than
  // adding to them.
  const KeySet keys = decideKeys.count != 0 ? decideKeys : Settings().Decide.Get();
  // A held decide key does not decide through its repeats, but a step onto a key-over item does,
  // even on a repeat.
  if (((KeySetContains(keys, vk) && !repeat) || keyOver) && focused && !focused->notDecidable)
    decide = true;
}

// Only reports decide and cancel; OnWindowMessage acts on them, with the final wake-up after the
// lock is released.
void classSelecter::HandleLocked(uint32_t msg, WPARAM wParam, LPARAM lParam, bool& decide,
                                 bool& cancel) {
  SystemData& sd = Settings();
  if (WaitAbortRequested(sd)) {
    cancel = true;
    return;
  }
  // Checked before any translation or built-in handling, so an item bound to a message takes
  // precedence over what that message normally does.
  if (SelectItem* item = FindMessageItem(msg); item && !item->notDecidable) {
    focused = item;
    LooksLocked();
    decide = true;
    return;
  }
  int32_t vk = int32_t(wParam);
  // Windows sends F10 as a system key; here it is treated like an ordinary one. Other system keys
  // get no key handling.
  if (msg == WM_SYSKEYDOWN && vk == VK_F10) msg = WM_KEYDOWN;
  // Translated before any key search, so with this setting on an item bound to VK_NUMPAD8 no
  // longer sees that key, while one bound to VK_UP reacts to it.
  if (sd.NumberToCorsolArrow && msg == WM_KEYDOWN) {
    switch (vk) {
      case VK_NUMPAD2:
        vk = VK_DOWN;
        break;
      case VK_NUMPAD4:
        vk = VK_LEFT;
        break;
      case VK_NUMPAD6:
        vk = VK_RIGHT;
        break;
      case VK_NUMPAD8:
        vk = VK_UP;
        break;
      default:
        break;
    }
  }
  // Keyboard moves compare rectangles without refreshing them, so those that follow sprites have
  // to be current first.
  RefreshRects();

  // Only meaningful for mouse messages; for key-downs HoverPoint is told to ignore it.
  Point point{GetXLParam(lParam), GetYLParam(lParam)};
  bool hover = false;
  switch (msg) {
    case WM_DESTROY:
      cancel = true;
      return;
    case WM_KEYDOWN:
      HandleKeyLocked(vk, lParam, decide);
      hover = true;
      break;
    case WM_MOUSEMOVE: {
      if (owner) owner->ClientToGame(point);
      hover = true;
      // A move message without actual movement must not take the focus back from an item chosen by
      // keyboard.
      if (point.x == lastPointer.x && point.y == lastPointer.y) break;
      SelectItem* hit = HitTest(point.x, point.y);
      if (hit) {
        if (hit != focused) {
          Focus(hit);
          if (focused->decideOnHover) decide = true;
        }
      } else if (loseFocusOffAreas && focused) {
        focused = nullptr;
        LooksLocked();
      }
      lastPointer = point;
      SetCursorFor(hit);
      break;
    }
    case WM_LBUTTONDOWN: {
      if (owner) owner->ClientToGame(point);
      hover = true;
      if (SelectItem* m = FindMouseItem(msg, point.x, point.y, wParam); m && !m->notDecidable) {
        focused = m;
        decide = true;
      }
      // Tested after the button items, so a decidable area under the pointer wins over a matching
      // left button item.
      if (SelectItem* hit = HitTest(point.x, point.y); hit && !hit->notDecidable) {
        Focus(hit);
        decide = true;
      }
      break;
    }
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      if (owner) owner->ClientToGame(point);
      if (SelectItem* m = FindMouseItem(msg, point.x, point.y, wParam)) {
        focused = m;
        decide = true;
      }
      break;
    case WM_MOUSEWHEEL:
      // Wheel messages carry screen coordinates, unlike the other mouse messages, which use client
      // coordinates.
      if (owner) owner->ScreenToGame(point);
      if (SelectItem* m = FindMouseItem(msg, point.x, point.y, wParam)) {
        focused = m;
        decide = true;
      }
      break;
    default:
      break;
  }
  if (hover) {
    const Point p = HoverPoint(msg != WM_KEYDOWN, point);
    HoverLocked(p.x, p.y);
  }
}

bool classSelecter::OnWindowMessage(WindowHandle, uint32_t msg, WPARAM wParam, LPARAM lParam) {
  // Once the selection is finished, messages that arrive before Wait removes the hook change
  // nothing.
  if (Finished()) return true;
  bool decide = false, cancel = false;
  {
    RenderLockGuard lock(RenderLock());
    HandleLocked(msg, wParam, lParam, decide, cancel);
    // A decision needs an item, so a decide key without a focus does nothing.
    if (decide && !focused) decide = false;
    if (decide && !cancel) {
      SetCursorFor(nullptr);
      QueueDecideSound(focused);
      decided = focused;
      decidingMessage[0] = msg;
      decidingMessage[1] = uint32_t(wParam);
      decidingMessage[2] = uint32_t(lParam);
    }
  }
  // Played outside the render lock, and before the event is set, so the decide sound is requested
  // before this decision wakes Wait.
  FlushSounds();
  if (cancel) {
    Cancel();
  } else if (decide) {
    // Has to precede the event: if Wait woke with closed_ still false, it would take the hook for
    // dropped and discard the decision.
    closed_ = true;
    if (event_) event_->Set();
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// The wait

int32_t classSelecter::ResultId() const {
  // A decision goes before the mere focus, and -1 means neither.
  if (decided) return decided->id;
  if (focused) return focused->id;
  return -1;
}

int32_t classSelecter::Wait(uint32_t timeoutMs) {
  cancelled = 0;
  waitResult = kWaitWoken;
  closed_ = false;
  // With no items nothing could be decided, so it returns without blocking.
  if (!first_) return ResultId();

  initialPhase = 1;
  if (!event_) event_ = std::make_unique<Event>(true, false);

  // The initial focus from the pointer.
  Point p = lastPointer;
  const bool havePointer = owner && owner->GetCursorGamePos(&p);
  SelectItem* early = nullptr;
  {
    RenderLockGuard lock(RenderLock());
    // A focus set before the wait is kept; the pointer chooses only when there is none.
    if (!focused) {
      if (havePointer) {
        SelectItem* hit = HitTest(p.x, p.y);
        if (hit && !hit->disabled) focused = hit;
        HoverLocked(p.x, p.y);
      }
      LooksLocked();
      if (focused && focused->decideOnHover) early = focused;
    }
  }
  initialPhase = 0;
  if (!early) {
    // Held buttons decide at once.
    if (owner) owner->GetCursorGamePos(&p);
    // Message 0 equals no button or wheel message, so only a held item whose button is down can
    // match.
    if (SelectItem* m = FindMouseItem(0, p.x, p.y, 0); m && m->held) {
      early = m;
    } else if (owner && owner->leftInput.held.load()) {
      // A button already down also decides an area, provided the area has held set.
      SelectItem* hit = HitTest(p.x, p.y);
      if (hit && hit->held && !hit->notDecidable) early = hit;
    }
    // Remembered so that a first move message at this same spot does not shift the focus.
    lastPointer = p;
  }
  if (early) {
    {
      RenderLockGuard lock(RenderLock());
      focused = early;
      decided = early;
      QueueDecideSound(early);
    }
    FlushSounds();
    return ResultId();
  }

  // A disabled focus inside a spatial group moves to the nearest decidable item there.
  if (focused && focused->disabled) {
    SelectItem* head = nullptr;
    for (SelectItem* it = focused->previous; it; it = it->previous) {
      if (it->kind == kItemLinearHead) break;
      if (it->kind == kItemSpatialHead) {
        head = it;
        break;
      }
    }
    if (head) {
      const float cx = float(Mid(focused->rect.left, focused->rect.right));
      const float cy = float(Mid(focused->rect.top, focused->rect.bottom));
      SelectItem* best = nullptr;
      float bestDistance = 0;
      for (SelectItem* it = head->next; it && !IsHead(it); it = it->next) {
        if (it == focused || !Eligible(it) || it->notDecidable) continue;
        const float dx = float(Mid(it->rect.left, it->rect.right)) - cx;
        const float dy = float(Mid(it->rect.top, it->rect.bottom)) - cy;
        // Plain squared distance between centres, without the weighting that arrow keys use: 60
        // across and 80 down gives 10000.
        const float d = dx * dx + dy * dy;
        if (d == 0) continue;
        if (!best || d < bestDistance) {
          best = it;
          bestDistance = d;
        }
      }
      // If the group offers no other decidable item this is null, and the wait starts without a
      // focus.
      focused = best;
    }
  }
  if (focused) {
    RenderLockGuard lock(RenderLock());
    SetLook(focused->focusedLook, true, true);
  }

  waitResult = kWaitWoken;
  // The event may still be set from an earlier wait. Clearing it after the hook is added could
  // wipe out a decision that has just arrived.
  event_->Reset();
  if (!owner || !owner->AddMessageHook(this)) {
    // No hook, no one to decide: the wait is cancelled rather than blocking for ever.
    Cancel();
    return ResultId();
  }
  uint32_t waited = 0;
  // Held in an optional so that the scope can be ended by hand before the hook is removed, not at
  // the end of the method.
  std::optional<EngineParkedScope> parked(std::in_place, context);
  for (;;) {
    // A request to exit, quit, load or restart cancels the wait, also without a message.
    if (WaitAbortRequested(Settings())) {
      waitResult = kWaitWoken;
      break;
    }
    uint32_t slice = kWaitSliceMs;
    // The last slice is cut to what is left: 250 ms runs as 100, 100 and 50. waited stays below
    // timeoutMs here, so the subtraction does not wrap, and a timeout of 0 polls once.
    if (timeoutMs != kWaitForever) slice = std::min(slice, timeoutMs - waited);
    const uint32_t r =
        context ? PlayerHostOf(*context).WaitEvent(*event_, slice) : event_->Wait(slice);
    if (r == WAIT_OBJECT_0) {
      waitResult = kWaitWoken;
      break;
    }
    if (timeoutMs != kWaitForever) {
      // Adds up the slices asked for rather than measured time, so the real wait can run somewhat
      // longer.
      waited += slice;
      if (waited >= timeoutMs) {
        waitResult = kWaitTimedOut;
        break;
      }
    }
    if (owner->destroyed.load()) {
      waitResult = kWaitWoken;
      break;
    }
  }
  // A held engine goes on only once released.
  parked.reset();
  // Messages can still arrive up to here, even after a timeout, so the result is read only
  // afterwards.
  owner->RemoveMessageHook(this);
  // An abort request noticed in the loop also ends here unless a message has closed the wait
  // first. A timeout does not, and keeps the focus for ResultId.
  if (waitResult == kWaitWoken && !closed_.load()) {
    // Woken without a decision: the window dropped the hook.
    cancelled = 1;
    decided = nullptr;
    focused = nullptr;
  }
  return ResultId();
}

}  // namespace quox
