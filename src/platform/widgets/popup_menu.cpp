/*
 * Holds menus as trees of items and tracks an open one without a window of its own: the caller
 * feeds in keys and pointer positions and has the result drawn into a picture. MenuTracker keeps a
 * stack of open levels, the root first and each submenu after its parent, and keys act on the last
 * one. Layout fixes a level's rectangle when it opens; ItemRect derives each item's place from it
 * and from the first item scrolled into view, and both drawing and hit testing use that. Choosing
 * or cancelling ends in Finish, which empties the stack and reports the result.
 */
#include "platform/widgets/popup_menu.h"

#include <algorithm>
#include <cctype>

#include "platform/text.h"
#include "platform/winapi.h"

namespace quox {

namespace {

constexpr int32_t kFontHeight = 16;
// The columns left and right of the label. Layout adds them to the width and Draw places the text
// by them, so the two must agree.
constexpr int32_t kCheckArea = 20;
constexpr int32_t kArrowArea = 18;
constexpr int32_t kSeparatorHeight = 7;

bool Inside(const Rect& r, Point p) {
  // Right and bottom edges are outside, so a point on the border between two items belongs to just
  // one.
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

bool Selectable(const PopupMenu::Item& item) { return !(item.flags & MF_SEPARATOR); }

// A label as shown: "&" marks the next character as the item's key and is not drawn;
// "&&" is one "&". Double-byte characters are stepped over whole.
std::string ShownLabel(std::string_view text, char* mnemonic) {
  std::string out;
  if (mnemonic) *mnemonic = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (IsDBCSLeadByte(c) && i + 1 < text.size()) {
      out.append(text.substr(i, 2));
      ++i;
      continue;
    }
    // "&Open" is shown as "Open" with the key O, and "A && B" as "A & B" with no key. Only the
    // first marked character sets the key, and a "&" at the very end is drawn as it is.
    if (c == '&' && i + 1 < text.size()) {
      ++i;
      if (text[i] != '&' && mnemonic && !*mnemonic && !IsDBCSLeadByte(text[i]))
        *mnemonic = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
      if (IsDBCSLeadByte(text[i]) && i + 1 < text.size()) {
        out.append(text.substr(i, 2));
        ++i;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

template <typename F>
bool ForItem(PopupMenu& menu, uint32_t id, F&& f) {
  // Goes through the whole tree without stopping at the first match, so items sharing an id are
  // all changed together. The result is false when no item has the id.
  bool any = false;
  for (auto& item : menu.items) {
    // A submenu's own item matches by its id too (0: it has none).
    if (!(item.flags & MF_SEPARATOR) && item.id == id && (!item.submenu || id != 0)) {
      f(item);
      any = true;
    }
    if (item.submenu) any |= ForItem(*item.submenu, id, f);
  }
  return any;
}

}  // namespace

void PopupMenu::AppendItem(uint32_t id, std::string_view cp932, uint32_t flags) {
  // The two masked flags describe the item's structure; removing them keeps a plain item from
  // passing for a separator or a submenu.
  items.push_back(Item{flags & ~(MF_POPUP | MF_SEPARATOR), id, std::string(cp932), nullptr});
}

void PopupMenu::AppendSeparator() { items.push_back(Item{MF_SEPARATOR, 0, {}, nullptr}); }

PopupMenu* PopupMenu::AppendSubmenu(std::string_view cp932, std::unique_ptr<PopupMenu> submenu,
                                    uint32_t flags) {
  // A null submenu becomes an empty one, so the returned pointer can always be filled. The item
  // owns the menu; the pointer stays good when items grows, because only the unique_ptr moves.
  if (!submenu) submenu = std::make_unique<PopupMenu>();
  PopupMenu* raw = submenu.get();
  items.push_back(
      Item{(flags & ~MF_SEPARATOR) | MF_POPUP, 0, std::string(cp932), std::move(submenu)});
  return raw;
}

PopupMenu::Item* PopupMenu::FindItem(uint32_t id) {
  // With duplicate ids the first in tree order wins, a parent before its submenu's items. The
  // pointer leads into an items vector, so appending to that menu may invalidate it.
  Item* found = nullptr;
  ForItem(*this, id, [&](Item& i) {
    if (!found) found = &i;
  });
  return found;
}

bool PopupMenu::CheckItem(uint32_t id, bool checked) {
  return ForItem(*this, id, [&](Item& i) {
    i.flags = checked ? (i.flags | MF_CHECKED) : (i.flags & ~MF_CHECKED);
  });
}

bool PopupMenu::EnableItem(uint32_t id, bool enabled) {
  return ForItem(*this, id, [&](Item& i) {
    i.flags = enabled ? (i.flags & ~MF_GRAYED) : (i.flags | MF_GRAYED);
  });
}

bool PopupMenu::SetItemText(uint32_t id, std::string_view cp932) {
  return ForItem(*this, id, [&](Item& i) { i.text.assign(cp932); });
}

// ---------------------------------------------------------------------------------------

MenuTracker::MenuTracker(PopupMenu& menu, Point at, uint32_t flags, Rect bounds, Notify notify)
    : font_(MakeWidgetFont(kFontHeight)), bounds_(bounds), notify_(std::move(notify)) {
  if (notify_) notify_(WM_ENTERMENULOOP, 0, 0);
  // Sent before Layout so that the receiver can still check, grey or rename items and the menu is
  // measured with the result. The levels hold bare pointers, so the menu must outlive the
  // tracking.
  if (notify_) notify_(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(&menu), 0);
  levels_.push_back(Level{&menu, Layout(menu, at, flags, -1), -1});
}

int32_t MenuTracker::ItemHeight(const PopupMenu::Item& item) const {
  return (item.flags & MF_SEPARATOR) ? kSeparatorHeight : font_->Height() + 6;
}

Rect MenuTracker::Layout(PopupMenu& menu, Point at, uint32_t flags, int32_t avoidLeft) const {
  // The 4 is a margin of 2 above and below the items, which ItemRect counts on. With a font height
  // of 16, two items and a separator need 4 + 22 + 22 + 7 = 55.
  int32_t w = 0, h = 4;
  for (const auto& item : menu.items) {
    const std::string shown = ShownLabel(item.text, nullptr);
    std::string_view t(shown);
    // A tab splits the label from the shortcut text shown at the right; without one, substr takes
    // the whole label.
    const size_t tab = t.find('\t');
    int32_t tw = font_->TextWidth(t.substr(0, tab));
    if (tab != std::string_view::npos) tw += 24 + font_->TextWidth(t.substr(tab + 1));
    w = std::max(w, tw);
    h += ItemHeight(item);
  }
  w += kCheckArea + kArrowArea + 4;
  // With bounds 0 to 640 and width 100, a root menu at 600 moves to 540. A submenu whose parent
  // starts at 500 gets avoidLeft 502 and opens at 402, overlapping the parent by 2.
  int32_t x = at.x, y = at.y;
  if (flags & TPM_RIGHTALIGN)
    x -= w;
  else if (flags & TPM_CENTERALIGN)
    x -= w / 2;
  if (flags & TPM_BOTTOMALIGN)
    y -= h;
  else if (flags & TPM_VCENTERALIGN)
    y -= h / 2;
  // Kept inside the bounds; a submenu that would leave them on the right opens to the left
  // of its parent instead.
  if (x + w > bounds_.right) x = avoidLeft >= 0 ? avoidLeft - w : bounds_.right - w;
  // A menu taller than the bounds fills their height and scrolls.
  h = std::min(h, bounds_.bottom - bounds_.top);
  if (y + h > bounds_.bottom) y = bounds_.bottom - h;
  // Left and top are applied last, so they win when the menu is wider than the bounds.
  x = std::max(x, bounds_.left);
  y = std::max(y, bounds_.top);
  return Rect{x, y, x + w, y + h};
}

Rect MenuTracker::ItemRect(size_t level, size_t item) const {
  const Level& l = levels_[level];
  int32_t y = l.rect.top + 2;
  // Items scrolled off the top get places above the menu. With rect.top 100, heights of 22 and
  // first = 2, item 2 starts at 102 and item 1 at 80, which ItemShown then rejects.
  const size_t first = size_t(l.first);
  if (item >= first) {
    for (size_t i = first; i < item && i < l.menu->items.size(); ++i)
      y += ItemHeight(l.menu->items[i]);
  } else {
    for (size_t i = item; i < first; ++i) y -= ItemHeight(l.menu->items[i]);
  }
  return Rect{l.rect.left + 2, y, l.rect.right - 2, y + ItemHeight(l.menu->items[item])};
}

bool MenuTracker::ItemShown(size_t level, size_t item) const {
  const Rect r = ItemRect(level, item);
  // An item counts as shown only when it fits completely; one cut by the edge is neither drawn nor
  // hit.
  return r.top >= levels_[level].rect.top + 2 && r.bottom <= levels_[level].rect.bottom - 2;
}

void MenuTracker::KeepHighlightShown(Level& l, size_t level) {
  if (l.highlighted < 0) return;
  // A highlight above the view becomes the first item. One below moves the view down item by item,
  // stopping at the latest when the highlight itself is first.
  if (l.highlighted < l.first) l.first = l.highlighted;
  while (l.first < l.highlighted && !ItemShown(level, size_t(l.highlighted))) ++l.first;
}

void MenuTracker::Scroll(int items) {
  if (done_ || levels_.empty()) return;
  const size_t level = levels_.size() - 1;
  Level& l = levels_.back();
  const int n = int(l.menu->items.size());
  if (n == 0) return;
  // Negative counts scroll up to the first item. Scrolling down ends as soon as the last item is
  // fully shown, so the menu does not run into empty space.
  for (; items < 0 && l.first > 0; ++items) --l.first;
  for (; items > 0 && !ItemShown(level, size_t(n - 1)); --items) ++l.first;
}

void MenuTracker::OpenSubmenu(size_t level, int item, bool highlightFirst) {
  // Closes everything deeper first, even when the item then turns out to have no submenu or to be
  // greyed.
  levels_.resize(level + 1);
  PopupMenu::Item& it = levels_[level].menu->items[size_t(item)];
  if (!it.submenu || (it.flags & MF_GRAYED)) return;
  if (notify_) notify_(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(it.submenu.get()), item);
  // The submenu starts 2 above its item, which its own top margin makes up for: an item at 102
  // gives a menu at 100 whose first item is again at 102, unless the bounds shift it.
  const Rect r = ItemRect(level, size_t(item));
  Level sub{it.submenu.get(),
            Layout(*it.submenu, Point{levels_[level].rect.right - 2, r.top - 2}, TPM_LEFTALIGN,
                   levels_[level].rect.left + 2),
            -1};
  levels_.push_back(sub);
  if (highlightFirst) MoveHighlight(1);
}

void MenuTracker::Finish(uint32_t id) {
  if (done_) return;
  // The state is settled before the notifications, so a receiver that calls back into the tracker
  // finds it done and no second result is sent. The end of the loop is reported before the
  // command, and id 0 sends no command. References to levels are dead after the clear, so callers
  // return at once.
  done_ = true;
  chosen_ = id;
  levels_.clear();
  if (notify_) {
    notify_(WM_EXITMENULOOP, 0, 0);
    if (id) notify_(WM_COMMAND, MakeWParam(int(id), 0), 0);
  }
}

void MenuTracker::Cancel() { Finish(0); }

void MenuTracker::MoveHighlight(int step) {
  Level& l = levels_.back();
  const int n = int(l.menu->items.size());
  if (n == 0) return;
  int i = l.highlighted;
  for (int tries = 0; tries < n; ++tries) {
    // With 5 items, Down from 4 gives (4 + 1 + 5) % 5 = 0 and Up from 0 gives 4; with no highlight
    // they start at the first and the last. Separators are passed over, greyed items are not, and
    // the count of tries ends the search in a menu of separators only.
    i = i < 0 ? (step > 0 ? 0 : n - 1) : (i + step + n) % n;
    if (Selectable(l.menu->items[size_t(i)])) {
      l.highlighted = i;
      KeepHighlightShown(l, levels_.size() - 1);
      return;
    }
  }
}

void MenuTracker::KeyDown(int vk) {
  if (done_ || levels_.empty()) return;
  Level& l = levels_.back();
  switch (vk) {
    case VK_UP:
      MoveHighlight(-1);
      return;
    case VK_DOWN:
      MoveHighlight(1);
      return;
    case VK_RIGHT:
      if (l.highlighted >= 0 && l.menu->items[size_t(l.highlighted)].submenu)
        OpenSubmenu(levels_.size() - 1, l.highlighted, true);
      return;
    case VK_LEFT:
      // The parent's highlight was left on the submenu's item, so the keys carry on from there.
      if (levels_.size() > 1) levels_.pop_back();
      return;
    case VK_ESCAPE:
      if (levels_.size() > 1)
        levels_.pop_back();
      else
        Finish(0);
      return;
    case VK_MENU:
    case VK_F10:
      Finish(0);
      return;
    case VK_RETURN:
    case VK_SPACE: {
      if (l.highlighted < 0) return;
      const PopupMenu::Item& item = l.menu->items[size_t(l.highlighted)];
      // A greyed item can be highlighted, but Enter and Space leave the menu open and do nothing.
      if (item.flags & MF_GRAYED) return;
      if (item.submenu)
        OpenSubmenu(levels_.size() - 1, l.highlighted, true);
      else
        Finish(item.id);
      return;
    }
    default:
      break;
  }
  // A letter or digit chooses the item it marks with "&" (a submenu opens).
  if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) {
    for (size_t i = 0; i < l.menu->items.size(); ++i) {
      const PopupMenu::Item& item = l.menu->items[i];
      char key = 0;
      ShownLabel(item.text, &key);
      // The key was upper-cased by ShownLabel, which matches the codes of the letter keys. A
      // greyed item is skipped, so a later item with the same key can still be chosen.
      if (key != vk || !Selectable(item) || (item.flags & MF_GRAYED)) continue;
      l.highlighted = int(i);
      if (item.submenu)
        OpenSubmenu(levels_.size() - 1, int(i), true);
      else
        Finish(item.id);
      return;
    }
  }
}

bool MenuTracker::HitItem(Point p, size_t& level, int& item) const {
  // The deepest level is asked first because submenus overlap their parents and are drawn over
  // them.
  for (size_t li = levels_.size(); li-- > 0;) {
    if (!Inside(levels_[li].rect, p)) continue;
    level = li;
    // On the margin or an item not fully shown, the result is true with item -1, so a click there
    // does not count as outside and leaves the menu open.
    item = -1;
    for (size_t i = 0; i < levels_[li].menu->items.size(); ++i)
      if (ItemShown(li, i) && Inside(ItemRect(li, i), p)) item = int(i);
    return true;
  }
  return false;
}

void MenuTracker::MouseMove(Point p) {
  if (done_) return;
  size_t level = 0;
  int item = -1;
  if (!HitItem(p, level, item) || item < 0) return;
  Level& l = levels_[level];
  const PopupMenu::Item& it = l.menu->items[size_t(item)];
  if (!Selectable(it)) return;
  // When the pointer comes back to the item whose submenu is open, that submenu stays; only deeper
  // levels close and its highlight is cleared. Otherwise each small move over the item would open
  // it anew and send WM_INITMENUPOPUP again.
  const bool ownsNext = level + 1 < levels_.size() && l.highlighted == item;
  l.highlighted = item;
  if (ownsNext) {
    levels_.resize(level + 2);
    levels_.back().highlighted = -1;
    return;
  }
  levels_.resize(level + 1);
  if (it.submenu) OpenSubmenu(level, item, false);
}

void MenuTracker::MouseDown(Point p) {
  if (done_) return;
  size_t level = 0;
  int item = -1;
  if (!HitItem(p, level, item)) {
    Finish(0);  // a click outside every menu closes it
    return;
  }
  if (item < 0) return;
  const PopupMenu::Item& it = levels_[level].menu->items[size_t(item)];
  if (!Selectable(it) || (it.flags & MF_GRAYED)) return;
  if (it.submenu) {
    levels_[level].highlighted = item;
    // A submenu already opened by the pointer's move stays as it is; the click opens one only when
    // no deeper level is open.
    if (levels_.size() <= level + 1) OpenSubmenu(level, item, false);
    return;
  }
  Finish(it.id);
}

void MenuTracker::Draw(WidgetPicture& pic) const {
  const WidgetFont& font = *font_;
  for (size_t li = 0; li < levels_.size(); ++li) {
    const Level& l = levels_[li];
    pic.FillRect(l.rect, kWidgetFace);
    pic.FrameRect(l.rect, kWidgetFrame);
    for (size_t i = 0; i < l.menu->items.size(); ++i) {
      const PopupMenu::Item& item = l.menu->items[i];
      if (!ItemShown(li, i)) continue;
      const Rect r = ItemRect(li, i);
      if (item.flags & MF_SEPARATOR) {
        const int32_t y = (r.top + r.bottom) / 2;
        pic.FillRect({r.left + 4, y, r.right - 4, y + 1}, kWidgetFrame);
        continue;
      }
      const bool lit = int(i) == l.highlighted;
      if (lit) pic.FillRect(r, kWidgetHighlight);
      // Grey wins over the highlight's text colour, so a greyed item stays recognisable under the
      // bar.
      const uint32_t colour =
          (item.flags & MF_GRAYED) ? kWidgetGreyText : (lit ? kWidgetHighlightText : kWidgetText);
      const int32_t ty = r.top + (r.bottom - r.top - font.Height()) / 2;
      if (item.flags & MF_CHECKED) {
        // A tick: a short and a long stroke.
        const int32_t cx = r.left + 6, cy = r.top + (r.bottom - r.top) / 2;
        // Three steps go down to the right, then six go up from where they end; both strokes share
        // the same lowest rows.
        for (int d = 0; d < 3; ++d)
          pic.FillRect({cx + d, cy + d - 1, cx + d + 2, cy + d + 1}, colour);
        for (int d = 0; d < 6; ++d)
          pic.FillRect({cx + 3 + d, cy + 1 - d, cx + 5 + d, cy + 3 - d}, colour);
      }
      const std::string shown = ShownLabel(item.text, nullptr);
      std::string_view t(shown);
      const size_t tab = t.find('\t');
      font.DrawText(pic, r.left + kCheckArea, ty, t.substr(0, tab), colour);
      if (tab != std::string_view::npos) {
        const std::string_view key = t.substr(tab + 1);
        // Shortcut texts end at the arrow column, so they line up on their right edges whatever
        // their widths.
        font.DrawText(pic, r.right - kArrowArea - font.TextWidth(key), ty, key, colour);
      }
      if (item.submenu) {
        const int32_t ax = r.right - 10, ay = r.top + (r.bottom - r.top) / 2;
        // Four columns of heights 7, 5, 3 and 1 form a triangle pointing right.
        for (int d = 0; d < 4; ++d)
          pic.FillRect({ax + d, ay - 3 + d, ax + d + 1, ay + 4 - d}, colour);
      }
    }
  }
}

}  // namespace quox
