// Pop-up menus: items with ids, checks, greyed states, separators and nested submenus,
// and the tracker that runs one modally: keyboard (arrows, Enter, Esc) and mouse, the
// owner told WM_ENTERMENULOOP, WM_INITMENUPOPUP before each menu opens (so it can set the
// items' states), WM_EXITMENULOOP when the menu closes, and then the chosen id as
// WM_COMMAND, as a desktop pop-up menu does.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"
#include "platform/messages.h"
#include "platform/widgets/widget_draw.h"

namespace quox {

// Item flags.
constexpr uint32_t MF_STRING = 0x0000;
constexpr uint32_t MF_GRAYED = 0x0001;
constexpr uint32_t MF_CHECKED = 0x0008;
constexpr uint32_t MF_POPUP = 0x0010;
constexpr uint32_t MF_SEPARATOR = 0x0800;
// TrackPopupMenu flags: where the menu stands against the point, and whether the id is
// returned instead of sent.
constexpr uint32_t TPM_LEFTALIGN = 0x0000;
constexpr uint32_t TPM_CENTERALIGN = 0x0004;
constexpr uint32_t TPM_RIGHTALIGN = 0x0008;
constexpr uint32_t TPM_TOPALIGN = 0x0000;
constexpr uint32_t TPM_VCENTERALIGN = 0x0010;
constexpr uint32_t TPM_BOTTOMALIGN = 0x0020;
constexpr uint32_t TPM_NONOTIFY = 0x0080;
constexpr uint32_t TPM_RETURNCMD = 0x0100;

struct PopupMenu {
  struct Item {
    uint32_t flags = MF_STRING;
    uint32_t id = 0;
    std::string text;  // CP932; a tab parts the label from a right-aligned key name
    std::unique_ptr<PopupMenu> submenu;
  };
  std::vector<Item> items;

  void AppendItem(uint32_t id, std::string_view cp932, uint32_t flags = MF_STRING);
  void AppendSeparator();
  // The submenu is owned by this menu.
  PopupMenu* AppendSubmenu(std::string_view cp932, std::unique_ptr<PopupMenu> submenu,
                           uint32_t flags = MF_STRING);
  // The item of that id, searched through the submenus too; null when none.
  Item* FindItem(uint32_t id);
  // Set the flag on the item of that id (submenus included); false when there is none.
  bool CheckItem(uint32_t id, bool checked);
  bool EnableItem(uint32_t id, bool enabled);
  bool SetItemText(uint32_t id, std::string_view cp932);
};

// One run of a menu. notify receives the owner's messages (WM_INITMENUPOPUP has wParam =
// the PopupMenu*, lParam = the item's index in its parent, 0 for the first menu).
class MenuTracker {
 public:
  using Notify = std::function<void(uint32_t message, WPARAM wParam, LPARAM lParam)>;
  // Opens the menu at the point (in the picture the menu is drawn in, bounds its size).
  MenuTracker(PopupMenu& menu, Point at, uint32_t flags, Rect bounds, Notify notify);

  void KeyDown(int vk);
  void MouseMove(Point p);
  void MouseDown(Point p);
  // Scrolls the innermost menu by whole items (negative: up), when it is taller than the
  // bounds and shows only part of its items.
  void Scroll(int items);
  // Ends without a choice (the owner lost the focus, the window closed).
  void Cancel();

  bool Done() const { return done_; }
  uint32_t Chosen() const { return chosen_; }
  size_t OpenLevels() const { return levels_.size(); }
  // The highlighted item of the innermost menu (-1: none).
  int Highlighted() const { return levels_.empty() ? -1 : levels_.back().highlighted; }
  Rect LevelRect(size_t level) const { return levels_[level].rect; }
  Rect ItemRect(size_t level, size_t item) const;

  void Draw(WidgetPicture& picture) const;

 private:
  struct Level {
    PopupMenu* menu;
    Rect rect;
    int highlighted = -1;
    int first = 0;  // the first item shown; a menu taller than the bounds scrolls
  };
  bool ItemShown(size_t level, size_t item) const;
  void KeepHighlightShown(Level& l, size_t level);
  void OpenSubmenu(size_t level, int item, bool highlightFirst);
  void Finish(uint32_t id);
  int32_t ItemHeight(const PopupMenu::Item& item) const;
  Rect Layout(PopupMenu& menu, Point at, uint32_t flags, int32_t avoidLeft) const;
  void MoveHighlight(int step);
  bool HitItem(Point p, size_t& level, int& item) const;

  std::unique_ptr<WidgetFont> font_;
  Rect bounds_;
  Notify notify_;
  std::vector<Level> levels_;
  bool done_ = false;
  uint32_t chosen_ = 0;
};

}  // namespace quox
