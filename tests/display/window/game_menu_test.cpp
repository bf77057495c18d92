/*
 * Exercises the game's popup menu as built data, as save-slot entries that follow a folder, and as
 * commands sent to a window. BuildGameMenus makes the item tree, SetGameMenuStates ticks and greys
 * it, and SaveMenuWatcher collects file changes that Apply writes into the save and load submenus.
 * The command tests send messages straight to the window procedure and compare a log of host
 * callbacks, so the order of calls counts as much as their presence. The menu host and the system
 * settings are shared by the whole process, so the helpers that replace them put them back when a
 * test ends.
 */
#include "display/window/game_menu.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <thread>

#include "core/font_records.h"
#include "core/system_data.h"
#include "display/scene/render_lock.h"
#include "display/text/font_slot.h"
#include "display/window/game_window.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/widgets/msgbox.h"
#include "script/script_context.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quox {
namespace {

// Menu texts are held in code page 932, while the literals here are UTF-8, so expected texts with
// Japanese characters must be converted before they are compared.
std::string Cp(const char* utf8) { return Cp932Literal(utf8); }

// Writes just the bytes of text, without a terminating zero. The result is false if the file could
// not be written.
bool WriteNative(const std::string& path, std::string_view text) {
  return AtomicWriteNativeFile(
      path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// The result of FindItem is used directly, so id must belong to an item of the menu or of one of
// its submenus.
bool Ticked(PopupMenu& m, uint32_t id) { return (m.FindItem(id)->flags & MF_CHECKED) != 0; }
bool Greyed(PopupMenu& m, uint32_t id) { return (m.FindItem(id)->flags & MF_GRAYED) != 0; }

TEST(GameMenuTest, TheMenuHoldsItsItemsInOrderAndTheSubmenusByTheirIds) {
  GameMenus m = BuildGameMenus({"A"});
  PopupMenu& root = *m.root;
  // Stops the test on a wrong count, because the checks below index up to item 10.
  ASSERT_EQ(root.items.size(), 11u);
  EXPECT_EQ(root.items[0].id, kMenuLoadSubmenu);
  // The root item owns the submenu; m.load is a plain pointer to the same object and is valid only
  // as long as the root menu lives.
  EXPECT_EQ(root.items[0].submenu.get(), m.load);
  EXPECT_EQ(root.items[1].id, kMenuSaveSubmenu);
  EXPECT_EQ(root.items[1].text, Cp("セーブ"));
  EXPECT_EQ(root.items[5].id, kMenuHideTextWindow);
  EXPECT_EQ(root.items[10].id, 40010u);
  ASSERT_EQ(m.save->items.size(), 10u);
  // Slots 1 to 10 map to ids 48001 to 48010 for saving and 49001 to 49010 for loading, so id 48003
  // stands for saving to slot 3.
  EXPECT_EQ(m.save->items[0].id, 48001u);
  EXPECT_EQ(m.load->items[9].id, 49010u);
  // A submenu item's id is found like any other, so its state can be set.
  EXPECT_EQ(root.FindItem(kMenuSaveSubmenu), &root.items[1]);
  EXPECT_TRUE(root.EnableItem(kMenuLoadSubmenu, false));
  EXPECT_TRUE(Greyed(root, kMenuLoadSubmenu));
}

TEST(GameMenuTest, StatesFollowTheSettings) {
  GameMenus m = BuildGameMenus({});
  PopupMenu& root = *m.root;
  struct Speed {
    int32_t speed;
    uint32_t ticked;
  };
  // The values sit on both sides of each limit: 59 and 10 still tick 40013, 9 and 1 tick 40014,
  // and 0 or a negative speed ticks 40015.
  for (Speed c : {Speed{60, 40012},
                  {59, 40013},
                  {10, 40013},
                  {9, 40014},
                  {1, 40014},
                  {0, 40015},
                  {-5, 40015}}) {
    GameMenuState s;
    s.textSpeed = c.speed;
    SetGameMenuStates(root, s);
    // Checks all four items and not only the ticked one. The same menu is used for every case, so
    // the tick of the case before must have been cleared.
    for (uint32_t id = 40012; id <= 40015; ++id)
      EXPECT_EQ(Ticked(root, id), id == c.ticked) << c.speed << " " << id;
  }
  struct Mode {
    int32_t mode;
    uint32_t ticked;  // 0: none
  };
  // A mode outside 0 to 2 leaves all three items without a tick.
  for (Mode c : {Mode{2, 40019}, {1, 40020}, {0, 40021}, {-1, 0}}) {
    GameMenuState s;
    s.transitionMode = c.mode;
    SetGameMenuStates(root, s);
    for (uint32_t id = 40019; id <= 40021; ++id)
      EXPECT_EQ(Ticked(root, id), id == c.ticked) << c.mode << " " << id;
  }
  GameMenuState s;
  s.desktopBitsPerPixel = 32;
  s.saveEnabled = true;
  s.loadEnabled = false;
  s.topSkipMode = 1;
  s.skip = true;
  SetGameMenuStates(root, s);
  EXPECT_FALSE(Greyed(root, kMenuSaveSubmenu));
  EXPECT_TRUE(Greyed(root, kMenuLoadSubmenu));
  EXPECT_TRUE(Ticked(root, kMenuSkip));
  EXPECT_FALSE(Greyed(root, kMenuSkip));
  EXPECT_FALSE(Greyed(root, 40005));
  EXPECT_TRUE(Ticked(root, 40006));
  // Changes the state already applied: movieHook is set, topSkipMode and saveEnabled are cleared,
  // and skip stays true. Items enabled by the first call must now turn grey.
  s.movieHook = true;
  s.topSkipMode = 0;
  s.saveEnabled = false;
  SetGameMenuStates(root, s);
  EXPECT_TRUE(Greyed(root, 40005));
  EXPECT_TRUE(Greyed(root, 40006));
  EXPECT_TRUE(Greyed(root, kMenuSkip));
  EXPECT_TRUE(Greyed(root, kMenuReadSkip));
  EXPECT_TRUE(Greyed(root, kMenuSaveSubmenu));
  EXPECT_TRUE(Ticked(root, kMenuSkip));  // set whole: ticked and greyed
}

TEST(GameMenuTest, SlotTexts) {
  EXPECT_EQ(SlotMenuText(1, false, nullptr, {}), "01: " + std::string(40, '-') + " ");
  // The number, colon and space take 4 bytes, the dashes 40 and the closing space 1.
  EXPECT_EQ(SlotMenuText(1, false, nullptr, {}).size(), 45u);
  CalendarTime t{2024, 5, 1, 12, 34, 0, 0};
  EXPECT_EQ(SlotMenuText(3, true, &t, Cp("セーブ")), Cp("03:[ 2024/05/01 12:34 ]    セーブ"));
  EXPECT_EQ(SlotMenuText(3, true, nullptr, "abc"), "03: abc");
  // 27 bytes of dated head, "a" and 127 double-byte characters: cut to whole ones within
  // 255 bytes.
  std::string comment = "a";
  for (int i = 0; i < 127; ++i) comment += Cp("あ");
  const std::string text = SlotMenuText(3, true, &t, comment);
  // The dated head and the "a" take 28 bytes, leaving 227. That is room for 113 whole characters
  // of two bytes, so the text ends at 28 + 226 = 254 and not in the middle of a character.
  EXPECT_EQ(text.size(), 254u);
  EXPECT_EQ(text.substr(text.size() - 2), Cp("あ"));
  // Without a date the head is 4 bytes, and 4 + 1 + 125 x 2 fills the 255 bytes exactly.
  EXPECT_EQ(SlotMenuText(3, true, nullptr, comment).size(), 255u);
}

TEST(GameMenuTest, TheFontMenuCountsAtSignFacesAndStopsAtAThousand) {
  std::vector<std::string> faces = {"@A"};
  for (int i = 0; i < 1001; ++i) faces.push_back("F" + std::to_string(i));
  GameMenus m = BuildGameMenus(faces);
  // The list holds 1002 faces, "@A" and F0 to F1000. Counting stops at 1000 with "@A" included,
  // but that face gets no item, so 999 items remain, F0 to F998.
  EXPECT_EQ(m.fontCount, 1000);
  ASSERT_EQ(m.font->items.size(), 999u);
  EXPECT_EQ(m.font->items.front().id, 47001u);
  EXPECT_EQ(m.font->items.front().text, "F0");
  EXPECT_EQ(m.font->items.back().id, 47999u);
}

TEST(GameMenuTest, AspectKeeping) {
  struct Case {
    uint32_t edge;
    Rect in, out;
  };
  // The dragged edge decides which side is kept: a width of 900 gives a height of 900 x 480 / 640
  // = 675. In the third case the top is first brought from -100 to 0, so a height of 380 gives a
  // width of 506, and left becomes 650 - 506 = 144 while the right edge stays. The fourth keeps
  // the left edge instead, and right becomes 10 + 506 = 516.
  const Case cases[] = {
      {WMSZ_RIGHT, {0, 0, 900, 500}, {0, 0, 900, 675}},
      {WMSZ_BOTTOM, {0, 0, 700, 600}, {0, 0, 800, 600}},
      {WMSZ_TOPLEFT, {10, -100, 650, 380}, {144, 0, 650, 380}},
      {WMSZ_TOPRIGHT, {10, -100, 650, 380}, {10, 0, 516, 380}},
      {WMSZ_BOTTOMRIGHT, {0, 0, 900, 500}, {0, 0, 900, 675}},
  };
  for (const Case& c : cases) {
    const Rect r = KeepAspectRect(c.edge, c.in, 640, 480, 0, 0);
    EXPECT_EQ(r.left, c.out.left) << c.edge;
    EXPECT_EQ(r.top, c.out.top) << c.edge;
    EXPECT_EQ(r.right, c.out.right) << c.edge;
    EXPECT_EQ(r.bottom, c.out.bottom) << c.edge;
  }
  // Frames are kept out of the client size.
  const Rect framed = KeepAspectRect(WMSZ_RIGHT, Rect{0, 0, 908, 530}, 640, 480, 8, 30);
  // The client width is 908 - 8 = 900, which needs 675 rows. The 30 rows of frame are added back
  // afterwards.
  EXPECT_EQ(framed.bottom, 30 + 675);
}

// A menu host over plain files of a folder: "savedata.00N" holds the comment, its last
// write is the slot's date.
struct FolderMenuHost {
  // The callbacks capture this and are stored in the shared menu host, so the object must stay
  // where it is until its destructor resets that host.
  explicit FolderMenuHost(std::string folder) : folder_(std::move(folder)) {
    MenuHost& h = GetMenuHost();
    h.SaveDataExists = [this](int32_t slot) {
      struct stat st;
      return stat(Path(slot).c_str(), &st) == 0;
    };
    h.GetSaveDataTime = [this](int32_t slot, CalendarTime& t) {
      struct stat st;
      if (stat(Path(slot).c_str(), &st) != 0) return false;
      std::tm tm{};
      const time_t when = st.st_mtime;
      gmtime_r(&when, &tm);
      // tm_year counts from 1900 and tm_mon from 0. The seconds are left at 0, as the slot texts
      // show only hours and minutes.
      t = CalendarTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, 0, 0};
      return true;
    };
    h.GetSaveDataComment = [this](int32_t slot, std::string& comment) {
      std::ifstream in(Path(slot), std::ios::binary);
      if (!in) return false;
      // Reads the raw bytes to the end of the file, so spaces and line breaks in a comment are
      // kept.
      comment.assign(std::istreambuf_iterator<char>(in), {});
      return true;
    };
  }
  ~FolderMenuHost() { ResetMenuHost(); }
  std::string Path(int32_t slot) const {
    char name[32];
    // Slot 3 becomes "/savedata.003". The leading slash joins it to the folder, which is expected
    // without one at its end.
    std::snprintf(name, sizeof name, "/savedata.%03d", slot);
    return folder_ + name;
  }
  std::string folder_;
};

// Polls the watcher until slot 3's entry meets the test (5 s at most).
template <typename F>
bool WaitForSlot3(SaveMenuWatcher& watcher, PopupMenu* save, PopupMenu* load, F done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until) {
    // The menus are changed only here, on the calling thread: the watcher hands over what it has
    // collected and is never given the menus themselves.
    SaveMenuWatcher::Apply(watcher.TakeChanges(), save, load);
    // Tested after every pass, since one file operation may reach the menu through more than one
    // batch of changes.
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(GameMenuTest, TheWatcherFollowsSaveFilesOfItsFolder) {
  test::ScopedTempDir dir;
  test::ScopedEnv tz("TZ", "UTC");
  tzset();
  // Declared before the watcher and after the folder. Locals are destroyed in reverse order, so
  // even when an ASSERT leaves early the watcher goes first, while the callbacks and the folder
  // still exist.
  FolderMenuHost host(dir.path());
  GameMenus m = BuildGameMenus({});
  SaveMenuWatcher watcher;
  ASSERT_TRUE(watcher.Start(nullptr, dir.path()));
  auto text = [&](uint32_t id) { return m.root->FindItem(id)->text; };

  // Written atomically (a temporary file renamed over the slot): both items follow.
  ASSERT_TRUE(WriteNative(host.Path(3), "first"));
  // Waits for both submenus, because the save item's text and the load item's state are separate
  // changes to the menu.
  EXPECT_TRUE(WaitForSlot3(watcher, m.save, m.load, [&] {
    return text(48003).find("first") != std::string::npos && !Greyed(*m.root, 49003);
  }));
  EXPECT_EQ(text(48003), text(49003));
  EXPECT_EQ(text(48003).substr(0, 5), "03:[ ");

  // A new comment under the same date shows too.
  struct stat st;
  ASSERT_EQ(stat(host.Path(3).c_str(), &st), 0);
  ASSERT_TRUE(WriteNative(host.Path(3), "second"));
  // Puts back the times read before the second write, so in the end only the contents differ. The
  // new comment has to show although the slot's date is the same as before.
  utimbuf keep{st.st_atime, st.st_mtime};
  utime(host.Path(3).c_str(), &keep);
  EXPECT_TRUE(WaitForSlot3(watcher, m.save, m.load,
                           [&] { return text(49003).find("second") != std::string::npos; }));

  // Deleted: the dashes, and the load item greyed.
  std::remove(host.Path(3).c_str());
  EXPECT_TRUE(WaitForSlot3(watcher, m.save, m.load, [&] {
    return text(48003) == SlotMenuText(3, false, nullptr, {}) && Greyed(*m.root, 49003);
  }));

  // Limits how long Stop may block its caller: closing the game must not hang on the watcher.
  const auto before = std::chrono::steady_clock::now();
  watcher.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));
}

// ---- the game window's commands ----

class GameMenuCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sd().SetDefaults(nullptr);
    // Resets before replacing callbacks, so the ones not replaced below start from the same state
    // in each test.
    ResetMenuHost();
    MenuHost& h = GetMenuHost();
    h.HoldEngine = [this](ScriptContext&) { calls.push_back("hold"); };
    // The answer comes from parked at the moment of the call, so a test can play an engine that
    // does not stop within the time. No real waiting takes place.
    h.WaitEngineParked = [this](ScriptContext&, uint32_t ms) {
      calls.push_back("wait " + std::to_string(ms));
      return parked;
    };
    h.ReleaseEngine = [this](ScriptContext&) { calls.push_back("release"); };
    h.CopySaveData = [this](int32_t from, int32_t to) {
      calls.push_back("copy " + std::to_string(from) + " " + std::to_string(to));
      return sourceExists;
    };
    h.CopyFileToSaveData = [this](const std::string& file, int32_t to) {
      calls.push_back("copyfile " + file + " " + std::to_string(to));
      return sourceExists;
    };
    h.SetSaveDataComment = [this](int32_t slot, const std::string& comment) {
      calls.push_back("comment " + std::to_string(slot) + " " + comment);
      return true;
    };
    h.SaveSlotWithComment = [this](ScriptContext&, int32_t slot, const std::string& comment) {
      calls.push_back("save " + std::to_string(slot) + " " + comment);
      return true;
    };
    h.ShowSaveWriteError = [this](WindowHandle, int32_t slot) {
      calls.push_back("write error " + std::to_string(slot));
    };
    h.CheckSaveSlot = [this](int32_t slot, std::string& reason) {
      calls.push_back("check " + std::to_string(slot));
      // The reason is filled in even when the slot loads; it should show up only in the load error
      // entry.
      reason = "broken";
      return slotLoads;
    };
    h.ShowSaveLoadError = [this](WindowHandle, int32_t slot, const std::string& reason) {
      calls.push_back("load error " + std::to_string(slot) + " " + reason);
    };
    h.ApplyAutoModeGraphicSwap = [this](ScriptContext&, bool on) {
      calls.push_back(on ? "swap on" : "swap off");
    };
    window.context = &ctx;
  }
  void TearDown() override {
    // ctx is declared after window and therefore destroyed before it, so the window must let go of
    // the pointer first. The callbacks capture the fixture and are dropped here for the same
    // reason.
    window.context = nullptr;
    ResetMenuHost();
    sd().SetDefaults(nullptr);
  }
  static SystemData& sd() { return GetSystemData(); }
  // Calls the window procedure directly, without a message queue, so the effects can be checked as
  // soon as it returns.
  LRESULT Send(uint32_t m, WPARAM wp = 0, LPARAM lp = 0) {
    return window.WindowProc(nullptr, m, wp, lp);
  }

  classMainWindow window;
  ScriptContext ctx;
  std::vector<std::string> calls;
  bool parked = true, sourceExists = true, slotLoads = true;
};

class CountingHook : public classWindowMessageHook {
 public:
  CountingHook() : classWindowMessageHook(kHookSelecter) {}
  bool OnWindowMessage(WindowHandle, uint32_t message, WPARAM wParam, LPARAM lParam) override {
    // A cancel reaches the hooks as WM_DESTROY with both parameters 0. Other messages are accepted
    // but not counted.
    if (message == WM_DESTROY && wParam == 0 && lParam == 0) ++cancels;
    return true;
  }
  int cancels = 0;
};

TEST_F(GameMenuCommandTest, SettingsAndModes) {
  CountingHook hook;
  window.AddMessageHook(&hook);
  struct Case {
    uint32_t id;
    int32_t textSpeed, transitionMode;
  };
  for (Case c : {Case{40012, 60, -9},
                 {40013, 30, -9},
                 {40014, 1, -9},
                 {40015, 0, -9},
                 {40019, -9, 2},
                 {40020, -9, 1},
                 {40021, -9, 0}}) {
    // -9 is a value none of these commands sets, so each row also shows that the other setting was
    // left alone.
    sd().TextSpeed = -9;
    sd().TransitionMode = -9;
    EXPECT_EQ(Send(WM_COMMAND, c.id), 0);
    EXPECT_EQ(sd().TextSpeed.load(), c.textSpeed) << c.id;
    EXPECT_EQ(sd().TransitionMode.load(), c.transitionMode) << c.id;
  }
  EXPECT_EQ(hook.cancels, 0);
  Send(WM_COMMAND, kMenuSkip);
  Send(WM_COMMAND, kMenuReadSkip);
  Send(WM_COMMAND, kMenuAuto);
  EXPECT_EQ(sd().SkipFlag.load(), 1);
  EXPECT_EQ(sd().ReadSkipFlag.load(), 1);
  EXPECT_EQ(sd().AutoFlag.load(), 1);
  // The seven setting commands sent no cancel; switching skip, read-skip and auto on sent one
  // each.
  EXPECT_EQ(hook.cancels, 3);
  Send(WM_COMMAND, kMenuAuto);
  EXPECT_EQ(sd().AutoFlag.load(), 0);
  // The window lives longer than this local hook, so the hook must be taken out before the test
  // returns.
  window.RemoveMessageHook(&hook);
}

TEST_F(GameMenuCommandTest, SaveFromTheMenu) {
  RecordingMessageBoxes boxes;
  ctx.top = nullptr;
  // Saving disabled: nothing at all.
  sd().SaveEnableMode = 0;
  Send(WM_COMMAND, 48003);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(boxes.Count(), 0u);

  sd().SaveEnableMode = 1;
  struct Case {
    uint32_t selectionKind;
    uint8_t inSubMenu;
    int answer;
    bool parked, sourceExists;
    std::vector<std::string> calls;
  };
  const std::string title = "";  // the window has no title here
  // The engine is held before the question is shown, so even a cancelled save logs hold and
  // release. After IDOK comes a wait of up to 2000 ms, and only a parked engine lets the save go
  // on. Kind 0 saves directly, kinds 1 and 2 copy slot 0 and then set the comment, and a submenu
  // copies a file instead. Each path ends with release, including the failed copy and the refused
  // save; without it the engine would stay held.
  const Case cases[] = {
      {0, 0, IDOK, true, true, {"hold", "wait 2000", "save 3 ", "release"}},
      {1, 0, IDOK, true, true, {"hold", "wait 2000", "copy 0 3", "comment 3 ", "release"}},
      {2, 0, IDOK, true, true, {"hold", "wait 2000", "copy 0 3", "comment 3 ", "release"}},
      {0,
       1,
       IDOK,
       true,
       true,
       {"hold", "wait 2000", "copyfile savedata.--- 3", "comment 3 ", "release"}},
      // No source: the write box, nothing re-commented.
      {1, 0, IDOK, true, false, {"hold", "wait 2000", "copy 0 3", "write error 3", "release"}},
      {0, 0, IDCANCEL, true, true, {"hold", "release"}},
      // The engine would not stop: refused with its box.
      {0, 0, IDOK, false, true, {"hold", "wait 2000", "release"}},
  };
  for (const Case& c : cases) {
    calls.clear();
    boxes.Clear();
    ctx.selectionKind = c.selectionKind;
    ctx.published.topInSubMenu = c.inSubMenu;
    parked = c.parked;
    sourceExists = c.sourceExists;
    // Queued before the command is sent, because the box asks for its answer while Send is still
    // running.
    boxes.QueueAnswer(c.answer);
    Send(WM_COMMAND, 48003);
    EXPECT_EQ(calls, c.calls) << c.selectionKind << " " << int(c.inSubMenu);
    ASSERT_GE(boxes.Count(), 1u);
    EXPECT_EQ(boxes.TextUtf8(0), "セーブします。よろしいですか？");
    EXPECT_EQ(boxes.TitleUtf8(0), "確認");
    if (!c.parked) {
      ASSERT_EQ(boxes.Count(), 2u);
      EXPECT_EQ(boxes.TextUtf8(1), "今はセーブできません。");
    }
  }
}

TEST_F(GameMenuCommandTest, LoadFromTheMenuChecksTheSlotFirst) {
  RecordingMessageBoxes boxes;
  CountingHook hook;
  window.AddMessageHook(&hook);
  boxes.QueueAnswer(IDCANCEL);
  Send(WM_COMMAND, 49003);
  // After a cancelled question the slot is not even checked.
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(boxes.TextUtf8(0), "ロードします。よろしいですか？");

  slotLoads = false;
  boxes.QueueAnswer(IDOK);
  Send(WM_COMMAND, 49003);
  EXPECT_EQ(calls, (std::vector<std::string>{"check 3", "load error 3 broken"}));
  // A slot that fails its check leaves the game as it was: the error is shown, but no load is
  // requested and no cancel is sent.
  EXPECT_EQ(sd().LoadRequestFlag.load(), 0);
  EXPECT_EQ(hook.cancels, 0);

  calls.clear();
  slotLoads = true;
  boxes.QueueAnswer(IDOK);
  Send(WM_COMMAND, 49003);
  // Unlike saving, loading neither holds the engine nor waits for it. The command leaves a flag
  // and a slot number in the settings and sends one cancel through the hooks.
  EXPECT_EQ(calls, (std::vector<std::string>{"check 3"}));
  EXPECT_EQ(sd().LoadRequestFlag.load(), 1);
  EXPECT_EQ(sd().LoadRequestSlot.load(), 3);
  EXPECT_EQ(hook.cancels, 1);
  window.RemoveMessageHook(&hook);
}

TEST_F(GameMenuCommandTest, TheFontMenuSetsEveryFontSlot) {
  Send(WM_CREATE);
  auto* font = static_cast<PopupMenu*>(window.fontMenu);
  ASSERT_NE(font, nullptr);
  // The menu is built from the faces installed on the machine, so the number of items cannot be
  // relied on.
  if (font->items.size() < 2) GTEST_SKIP() << "fewer than two Japanese faces installed";
  const PopupMenu::Item& second = font->items[1];
  Send(WM_COMMAND, second.id);
  // One command changes all 16 slots. The names are compared with the cut form of the item's text,
  // since that is what a font record holds.
  for (int32_t slot = 0; slot < 16; ++slot)
    EXPECT_EQ(std::string(FontRecords()[size_t(slot)].font.faceName), CutFaceName(second.text))
        << slot;
  Send(WM_DESTROY);
  // WM_DESTROY above concerns the process-wide exit flag too; clearing it keeps this test from
  // affecting later ones.
  sd().ExitFlag = 0;
}

TEST_F(GameMenuCommandTest, AnAutoModeClickInsideTheExecuteAreaEndsAutoUncounted) {
  {
    // Layers and buffers are changed under the render lock. The inner block releases it before any
    // message is sent.
    RenderLockGuard lock(RenderLock());
    ASSERT_TRUE(window.backBuffer.Create(640, 480, 32));
    Layer* text = window.layerManager->CreateLayer(10);
    text->SetPosition(24, 382);
    text->SetVisible(1);
  }
  // The client area has the size of the back buffer, so mouse positions and picture positions are
  // the same here.
  window.clientWidth = 640;
  window.clientHeight = 480;
  ctx.published.textWindowLayer = 10;
  ctx.published.autoExecuteEnabled = 1;
  // The area is relative to the text window's layer at (24, 382), and its right and bottom edges
  // are part of it: a click at x = 24 + 560 is inside, one at 24 + 561 is not.
  ctx.published.autoExecuteLeft = 500;
  ctx.published.autoExecuteTop = 10;
  ctx.published.autoExecuteRight = 560;
  ctx.published.autoExecuteBottom = 40;
  sd().AutoFlag = 1;

  // Outside (one pixel right of the inclusive edge): counted, auto goes on.
  Send(WM_LBUTTONDOWN, 0, MakeLParam(24 + 561, 382 + 20));
  Send(WM_LBUTTONUP, 0, MakeLParam(24 + 561, 382 + 20));
  EXPECT_EQ(window.leftInput.count.load(), 1);
  EXPECT_EQ(sd().AutoFlag.load(), 1);
  EXPECT_TRUE(calls.empty());
  // On the edge, inside.
  Send(WM_LBUTTONDOWN, 0, MakeLParam(24 + 560, 382 + 40));
  // The click that ends auto mode is used up by doing so, and the count stays at 1 so the game
  // does not take it as a normal click as well.
  EXPECT_EQ(window.leftInput.count.load(), 1);
  EXPECT_EQ(sd().AutoFlag.load(), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"swap off"}));
  // Out of auto mode the same click counts.
  Send(WM_LBUTTONDOWN, 0, MakeLParam(24 + 560, 382 + 40));
  EXPECT_EQ(window.leftInput.count.load(), 2);
}

TEST_F(GameMenuCommandTest, AClosingMenuForgetsAButtonItAteTheReleaseOf) {
  Send(WM_RBUTTONDOWN, 0, MakeLParam(5, 5));  // no menu yet: only counted
  EXPECT_EQ(window.rightInput.held.load(), 1);
  // An open popup menu takes the mouse messages, so the window may never see this button's
  // release. Without the reset when the menu closes, the button would go on reading as held.
  Send(WM_EXITMENULOOP);
  EXPECT_EQ(window.rightInput.held.load(), 0);
}

}  // namespace
}  // namespace quox
