/*
 * Sends the application window procedure its create, destroy, save and shutdown messages directly,
 * and checks the reply and the effect of each.
 */
#include "app/application_window.h"

#include <gtest/gtest.h>

#include "core/system_data.h"
#include "display/window/game_window.h"
#include "platform/files.h"
#include "script/already_read.h"
#include "support/temp_dir.h"

namespace quox {
namespace {

struct CountingWindow : classWindow {
  bool Create() override {
    ++created;
    return true;
  }
  bool Destroy() override {
    ++destroyed;
    return true;
  }
  int created = 0, destroyed = 0;
};

TEST(ApplicationWindow, DoesTheEngineThreadsWindowWorkAndFileWrites) {
  test::ScopedTempDir dir;
  ApplicationWindowProcedure proc;
  CountingWindow w;
  // Cast to the base first, so the integer holds the address of the classWindow part.
  const LPARAM lp = reinterpret_cast<LPARAM>(static_cast<classWindow*>(&w));
  EXPECT_EQ(proc.HandleMessage(nullptr, WM_APP_CREATEWINDOW, 0, lp), 0);
  EXPECT_EQ(proc.HandleMessage(nullptr, WM_APP_DESTROYWINDOW, 0, lp), 0);
  EXPECT_EQ(w.created, 1);
  EXPECT_EQ(w.destroyed, 1);

  AlreadyReadStore& store = GlobalAlreadyReadStore();
  store.directory.clear();
  GetAlreadyReadArray(store, "start.qxs", 4)[1] = 1;
  EXPECT_EQ(proc.HandleMessage(nullptr, WM_APP_SAVEALREADYREAD, 0, 0), 1);
  EXPECT_EQ(GetDiskEntryKind("Already.dat"), DiskEntryKind::File);
  // The store is global; freeing its list keeps the mark made here from later tests.
  FreeAlreadyReadList(store);

  // The end of the game main: shutdown begins, the files are left to it.
  SystemData& sd = GetSystemData();
  // Cleared first, so the 1 read below can only come from handling WM_DESTROY.
  sd.QuitFlag = 0;
  EXPECT_EQ(proc.HandleMessage(nullptr, WM_DESTROY, 0, 0), 0);
  EXPECT_EQ(sd.QuitFlag.load(), 1);
  EXPECT_NE(GetDiskEntryKind("System.cn"), DiskEntryKind::File);
  // The flag is global too; left at 1, it would show later tests in this process a shutdown.
  sd.QuitFlag = 0;
}

}  // namespace
}  // namespace quox
