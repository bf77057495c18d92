/*
 * Builds the pop-up and font menus, derives item states and slot texts, and keeps the save and
 * load submenus in step with the save files. A worker thread scans the slots through the menu
 * host, stores changed texts under a lock and posts a message. The UI thread then takes those
 * texts and applies them, so the worker itself stays away from the menus. Slot ids are a base plus
 * the slot number, which the command handler subtracts again.
 */
#include "display/window/game_menu.h"

#include <cmath>
#include <cstdio>

#include "core/numeric.h"
#include "platform/text.h"
#include "platform/window/ui.h"
#include "platform/window/window.h"

namespace quox {

namespace {

std::string Cp(std::string_view utf8) { return Cp932Literal(utf8); }

}  // namespace

GameMenus BuildGameMenus(const std::vector<std::string>& faces) {
  GameMenus m;
  m.root = std::make_unique<PopupMenu>();
  PopupMenu& root = *m.root;

  auto save = std::make_unique<PopupMenu>();
  auto load = std::make_unique<PopupMenu>();
  // Slots count from 1, so slot 1 gets the ids 48001 and 49001 and no slot uses a bare base id.
  for (int32_t n = 1; n <= kMenuSlotCount; ++n) {
    const std::string text = SlotMenuText(n, false, nullptr, {});
    save->AppendItem(kMenuSaveSlotBase + uint32_t(n), text);
    load->AppendItem(kMenuLoadSlotBase + uint32_t(n), text);
  }
  m.load = root.AppendSubmenu(Cp("ロード"), std::move(load));
  // The entry just appended gets its id by hand, before anything else is appended;
  // SetGameMenuStates needs it to grey the whole submenu.
  root.items.back().id = kMenuLoadSubmenu;
  m.save = root.AppendSubmenu(Cp("セーブ"), std::move(save));
  root.items.back().id = kMenuSaveSubmenu;

  auto screen = std::make_unique<PopupMenu>();
  screen->AppendItem(40005, Cp("フルスクリーンモード"));
  screen->AppendItem(40006, Cp("ウィンドウモード"));
  root.AppendSubmenu(Cp("画面"), std::move(screen));

  auto speed = std::make_unique<PopupMenu>();
  speed->AppendItem(kMenuTextSlow, Cp("低速"));
  speed->AppendItem(kMenuTextNormal, Cp("通常"));
  speed->AppendItem(kMenuTextFast, Cp("高速"));
  speed->AppendItem(kMenuTextNoWait, Cp("ノーウェイト"));
  root.AppendSubmenu(Cp("文字速度"), std::move(speed));

  auto effect = std::make_unique<PopupMenu>();
  effect->AppendItem(kMenuEffectSpeed, Cp("速度優先"));
  effect->AppendItem(kMenuEffectNormal, Cp("通常"));
  effect->AppendItem(kMenuEffectQuality, Cp("画質優先"));
  root.AppendSubmenu(Cp("画面効果"), std::move(effect));

  root.AppendItem(kMenuHideTextWindow, Cp("テキストウィンドウを消す"));
  root.AppendItem(kMenuSkip, Cp("選択肢まで読み飛ばす"));
  root.AppendItem(kMenuReadSkip, Cp("既読部分を読み飛ばす"));
  root.AppendItem(kMenuAuto, Cp("オートプレイ"));
  root.AppendItem(40023, Cp("タイトルへ戻る"));
  root.AppendItem(40010, Cp("終了"));

  m.font = std::make_unique<PopupMenu>();
  for (const std::string& face : faces) {
    if (m.fontCount >= kMaxFontMenuFaces) break;
    if (face.empty() || face[0] != '@')
      m.font->AppendItem(kMenuFontBase + uint32_t(m.fontCount), face);
    // Faces with "@" use up a number without getting an item: for A, @B, C the items are 47000 and
    // 47002 and fontCount ends at 3.
    ++m.fontCount;
  }
  return m;
}

// The text speed bands do not overlap, so one speed item is ticked: 30 ticks normal, 5 fast and 0
// no-wait. A transition mode outside 0 to 2 leaves the three effect items unticked.
void SetGameMenuStates(PopupMenu& root, const GameMenuState& s) {
  auto set = [&root](uint32_t id, bool ticked, bool greyed) {
    root.CheckItem(id, ticked);
    root.EnableItem(id, !greyed);
  };
  set(40005, s.fullScreen, s.movieHook);
  set(40006, !s.fullScreen, s.desktopBitsPerPixel <= 8 || s.movieHook);
  set(kMenuTextSlow, s.textSpeed >= 60, false);
  set(kMenuTextNormal, s.textSpeed >= 10 && s.textSpeed <= 59, false);
  set(kMenuTextFast, s.textSpeed >= 1 && s.textSpeed <= 9, false);
  set(kMenuTextNoWait, s.textSpeed <= 0, false);
  set(kMenuEffectQuality, s.transitionMode == 2, false);
  set(kMenuEffectNormal, s.transitionMode == 1, false);
  set(kMenuEffectSpeed, s.transitionMode == 0, false);
  set(kMenuSaveSubmenu, false, !s.saveEnabled);
  set(kMenuLoadSubmenu, false, !s.loadEnabled);
  set(kMenuSkip, s.skip, s.topSkipMode == 0);
  set(kMenuReadSkip, s.readSkip, s.topSkipMode == 0);
  set(kMenuAuto, s.autoMode, false);
}

std::string SlotMenuText(int32_t slot, bool exists, const CalendarTime* time,
                         std::string_view comment) {
  char head[64];
  if (!exists) {
    std::snprintf(head, sizeof head, "%2.2d: ---------------------------------------- ", slot);
    return head;
  }
  if (time) {
    std::snprintf(head, sizeof head, "%2.2d:[ %4.4d/%2.2d/%2.2d %2.2d:%2.2d ]    ", slot,
                  time->year, time->month, time->day, time->hour, time->minute);
  } else {
    std::snprintf(head, sizeof head, "%2.2d: ", slot);
  }
  std::string text = head;
  text.append(comment);
  // The limit covers head and comment together, so a long comment loses its end while the number
  // and date stay.
  return std::string(CutText(text, 255));
}

std::string CurrentSlotMenuText(int32_t slot, bool* exists) {
  MenuHost& host = GetMenuHost();
  const bool has = host.SaveDataExists(slot);
  if (exists) *exists = has;
  if (!has) return SlotMenuText(slot, false, nullptr, {});
  CalendarTime time;
  const bool haveTime = host.GetSaveDataTime(slot, time);
  std::string comment;
  if (!host.GetSaveDataComment(slot, comment)) comment.clear();
  return SlotMenuText(slot, true, haveTime ? &time : nullptr, comment);
}

// Side and bottom-corner drags take the height from the width: for a 2:1 game with a frame of 16
// by 40, a rectangle 616 wide has 600 inside, so its height becomes 300 + 40. Top and bottom drags
// take the width from the height. A game size of zero or less returns the rectangle unchanged,
// which also avoids a division by zero.
Rect KeepAspectRect(uint32_t edge, Rect r, int32_t gameWidth, int32_t gameHeight,
                    int32_t frameWidth, int32_t frameHeight) {
  if (gameWidth <= 0 || gameHeight <= 0) return r;
  const float ratio = float(gameWidth) / float(gameHeight);
  const int32_t w = r.right - r.left - frameWidth;
  const int32_t h = r.bottom - r.top - frameHeight;
  switch (edge) {
    case WMSZ_LEFT:
    case WMSZ_RIGHT:
    case WMSZ_BOTTOMLEFT:
    case WMSZ_BOTTOMRIGHT:
      r.bottom = r.top + frameHeight + TruncToInt(float(w) / ratio);
      break;
    case WMSZ_TOP:
    case WMSZ_BOTTOM:
      r.right = r.left + frameWidth + TruncToInt(float(h) * ratio);
      break;
    case WMSZ_TOPLEFT:
    case WMSZ_TOPRIGHT: {
      // Top corners hold the bottom edge, and the top stops at 0. The width is then worked out
      // again from the height that remains: without a frame, bottom 300 and width 800 at 2:1 ask
      // for a height of 400, get 300, and the width shrinks to 600.
      r.top = std::max(0, r.bottom - TruncToInt(float(w) / ratio) - frameHeight);
      const int32_t clientHeight = r.bottom - r.top - frameHeight;
      const int32_t clientWidth = TruncToInt(float(clientHeight) * ratio);
      if (edge == WMSZ_TOPLEFT)
        r.left = r.right - frameWidth - clientWidth;
      else
        r.right = r.left + frameWidth + clientWidth;
      break;
    }
    default:
      break;
  }
  return r;
}

// ---- the watcher ----

bool SaveMenuWatcher::Start(WindowHandle window, const std::string& diskFolder) {
  // Ends an earlier run first, because the thread uses folder_ and scanned_ without a lock.
  Stop();
  window_ = window;
  folder_ = diskFolder;
  scanned_ = false;
  // Routine reads owner as its first step, so it has to be set before the thread starts.
  worker_.owner = this;
  worker_.routine = &SaveMenuWatcher::Routine;
  return worker_.Start();
}

void SaveMenuWatcher::Stop() {
  if (!worker_.IsRunning()) return;
  // The flag goes up before the wake-up, so that the woken thread finds it; the other way round it
  // could go back to waiting.
  worker_.stop = 1;
  watch_.Wake();
  worker_.Stop(1000);
}

uint32_t SaveMenuWatcher::Routine(WorkerThread* worker) {
  SaveMenuWatcher& self = *static_cast<Worker*>(worker)->owner;
  // Without a watch the texts are written once and stay.
  const bool watching = self.watch_.Open(self.folder_);
  while (!worker->StopRequested()) {
    self.Scan();
    if (!watching) {
      while (!worker->StopRequested()) self.watch_.Wait(-1);
      break;
    }
    // A wake-up from Stop also ends this wait, and the loop condition then finishes the thread
    // before another scan.
    if (self.watch_.Wait(-1) == DirectoryWatch::Result::Failed) break;
  }
  self.watch_.Close();
  return 0;
}

void SaveMenuWatcher::Scan() {
  // After Start the first scan reports all slots as changed, because scanned_ is still false and
  // the cache is not consulted.
  bool any = false;
  std::array<SlotMenuEntry, kMenuSlotCount> found;
  for (int32_t n = 1; n <= kMenuSlotCount; ++n) {
    bool exists = false;
    std::string text = CurrentSlotMenuText(n, &exists);
    const size_t i = size_t(n - 1);
    // Whole texts are compared, so a new comment under an unchanged date shows too.
    if (scanned_ && text == cache_[i] && exists == cachedExists_[i]) continue;
    cache_[i] = text;
    cachedExists_[i] = exists;
    found[i] = SlotMenuEntry{std::move(text), exists, true};
    any = true;
  }
  scanned_ = true;
  if (!any) return;
  {
    // Unchanged slots are left alone, so a change the UI thread has not taken yet survives: slot 2
    // from one scan and slot 5 from the next are taken together.
    std::lock_guard<CriticalSection> g(lock_);
    for (size_t i = 0; i < found.size(); ++i)
      if (found[i].changed) pending_[i] = std::move(found[i]);
  }
  if (WindowHandle w = window_.load()) PostMessage(w, WM_APP_SAVEMENUTEXTS, 0, 0);
}

std::array<SlotMenuEntry, kMenuSlotCount> SaveMenuWatcher::TakeChanges() {
  std::array<SlotMenuEntry, kMenuSlotCount> out;
  std::lock_guard<CriticalSection> g(lock_);
  // The swap leaves entries marked unchanged behind, so a second message for the same changes
  // applies nothing.
  out.swap(pending_);
  return out;
}

void SaveMenuWatcher::Apply(const std::array<SlotMenuEntry, kMenuSlotCount>& entries,
                            PopupMenu* save, PopupMenu* load) {
  for (size_t i = 0; i < entries.size(); ++i) {
    const SlotMenuEntry& e = entries[i];
    if (!e.changed) continue;
    const uint32_t n = uint32_t(i + 1);
    if (save) save->SetItemText(kMenuSaveSlotBase + n, e.text);
    if (load) {
      load->SetItemText(kMenuLoadSlotBase + n, e.text);
      // An empty slot cannot be loaded but can be saved to, so just the load item is greyed.
      load->EnableItem(kMenuLoadSlotBase + n, e.exists);
    }
  }
}

// ---- the menu host ----

namespace {

MenuHost HeadlessMenuHost() {
  MenuHost h;
  h.GetSaveDataTime = [](int32_t, CalendarTime&) { return false; };
  h.SaveDataExists = [](int32_t) { return false; };
  h.GetSaveDataComment = [](int32_t, std::string&) { return false; };
  h.CopySaveData = [](int32_t, int32_t) { return false; };
  h.CopyFileToSaveData = [](const std::string&, int32_t) { return false; };
  h.SetSaveDataComment = [](int32_t, const std::string&) { return false; };
  h.SaveSlotWithComment = [](ScriptContext&, int32_t, const std::string&) { return false; };
  h.CheckSaveSlot = [](int32_t, std::string& reason) {
    reason = "no save files";
    return false;
  };
  h.ShowSaveWriteError = [](WindowHandle, int32_t) {};
  h.ShowSaveLoadError = [](WindowHandle, int32_t, const std::string&) {};
  h.ApplyAutoModeGraphicSwap = [](ScriptContext&, bool) {};
  h.HoldEngine = [](ScriptContext&) {};
  h.WaitEngineParked = [](ScriptContext&, uint32_t) { return true; };
  h.ReleaseEngine = [](ScriptContext&) {};
  return h;
}

}  // namespace

MenuHost& GetMenuHost() {
  static MenuHost host = HeadlessMenuHost();
  return host;
}

// Assigns into the same object, so references obtained from GetMenuHost stay valid.
void ResetMenuHost() { GetMenuHost() = HeadlessMenuHost(); }

}  // namespace quox
