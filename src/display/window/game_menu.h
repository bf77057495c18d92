// The game window's pop-up menu: its items and submenus (save, load, font), the states
// they show, the texts of the save slots, the aspect-keeping resize arithmetic, and the
// save-menu watcher that keeps the slot texts current while save files change.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "display/window/menu_host.h"
#include "platform/dir_watch.h"
#include "platform/geometry.h"
#include "platform/thread.h"
#include "platform/widgets/popup_menu.h"

namespace quox {

struct SystemData;

// Menu ids.
constexpr uint32_t kMenuLoadSubmenu = 40047;
constexpr uint32_t kMenuSaveSubmenu = 40046;
constexpr uint32_t kMenuTextSlow = 40012;
constexpr uint32_t kMenuTextNormal = 40013;
constexpr uint32_t kMenuTextFast = 40014;
constexpr uint32_t kMenuTextNoWait = 40015;
constexpr uint32_t kMenuSkip = 40016;
constexpr uint32_t kMenuEffectQuality = 40019;
constexpr uint32_t kMenuEffectNormal = 40020;
constexpr uint32_t kMenuEffectSpeed = 40021;
constexpr uint32_t kMenuReadSkip = 40024;
constexpr uint32_t kMenuAuto = 40044;
constexpr uint32_t kMenuHideTextWindow = 40050;
constexpr uint32_t kMenuSaveSlotBase = 48000;
constexpr uint32_t kMenuLoadSlotBase = 49000;
constexpr uint32_t kMenuFontBase = 47000;
constexpr int32_t kMenuSlotCount = 10;
constexpr int32_t kMaxFontMenuFaces = 1000;

// The menus the game window owns: the pop-up menu (holding the save and load submenus)
// and the font menu, shown only by "FontPopMenu".
struct GameMenus {
  std::unique_ptr<PopupMenu> root;
  std::unique_ptr<PopupMenu> font;
  PopupMenu* save = nullptr;
  PopupMenu* load = nullptr;
  int32_t fontCount = 0;
};
// Builds them with every slot empty; faces are CP932 names, those starting with "@"
// counted but not listed, at most 1000 counted.
GameMenus BuildGameMenus(const std::vector<std::string>& faces);

// What the item states depend on.
struct GameMenuState {
  bool fullScreen = false;
  bool movieHook = false;
  int32_t desktopBitsPerPixel = 0;
  int32_t textSpeed = 0;
  int32_t transitionMode = 0;
  bool saveEnabled = false;
  bool loadEnabled = false;
  bool skip = false, readSkip = false, autoMode = false;
  uint32_t topSkipMode = 0;
};
// Sets every item's state whole (ticked, greyed or plain).
void SetGameMenuStates(PopupMenu& root, const GameMenuState& state);

// A slot's text in both submenus: the empty-slot text without a file, else its date (or
// none when the time is unknown) and comment; at most 255 bytes, cut on a character
// boundary.
std::string SlotMenuText(int32_t slot, bool exists, const CalendarTime* time,
                         std::string_view comment);
// The text of a slot as the menu host reports it now, and whether it has a file.
std::string CurrentSlotMenuText(int32_t slot, bool* exists);

// The window rectangle of WM_SIZING kept at the game's aspect ratio for the dragged edge
// (WMSZ_...), with the frame sizes of the window around its client area.
Rect KeepAspectRect(uint32_t edge, Rect r, int32_t gameWidth, int32_t gameHeight,
                    int32_t frameWidth, int32_t frameHeight);

// Posted to the game window by the watcher when slot texts changed; the UI thread takes
// them with SaveMenuWatcher::TakeChanges and sets the items.
constexpr uint32_t WM_APP_SAVEMENUTEXTS = 0x8020;

struct SlotMenuEntry {
  std::string text;
  bool exists = false;
  bool changed = false;
};

// The watcher thread: rewrites the slot texts whenever the save folder changes. It never
// touches a menu; it keeps the texts it found and posts WM_APP_SAVEMENUTEXTS.
class SaveMenuWatcher {
 public:
  SaveMenuWatcher() = default;
  ~SaveMenuWatcher() { Stop(); }
  // Starts watching the folder (a disk path; empty: the current folder) for the window.
  bool Start(WindowHandle window, const std::string& diskFolder);
  // Wakes the thread and waits at most 1000 ms for it.
  void Stop();
  // The entries changed since the last call (UI thread).
  std::array<SlotMenuEntry, kMenuSlotCount> TakeChanges();
  // Applies changed entries to the two submenus (UI thread).
  static void Apply(const std::array<SlotMenuEntry, kMenuSlotCount>& entries, PopupMenu* save,
                    PopupMenu* load);

 private:
  static uint32_t Routine(WorkerThread* worker);
  void Scan();

  struct Worker : WorkerThread {
    SaveMenuWatcher* owner = nullptr;
  } worker_;
  DirectoryWatch watch_;
  std::string folder_;
  std::atomic<WindowHandle> window_{nullptr};
  std::array<std::string, kMenuSlotCount> cache_;  // the watcher thread's own
  std::array<bool, kMenuSlotCount> cachedExists_{};
  bool scanned_ = false;
  CriticalSection lock_;  // guards pending_
  std::array<SlotMenuEntry, kMenuSlotCount> pending_;
};

}  // namespace quox
