// A text script prints more than a page through the program's own start loop and host:
// the page-full key wait ends on a click handed to the game window from another thread,
// the page feeds, and the page is found in the history ring.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/command_binding.h"
#include "app/game_main.h"
#include "display/scene/layer_manager.h"
#include "display/window/display_host.h"
#include "display/window/game_window.h"
#include "platform/text.h"
#include "player/history/history.h"
#include "support/fake_glyph_renderer.h"
#include "support/script_harness.h"

namespace quox {
namespace {

bool WaitFor(const std::function<bool()>& condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

TEST(StoryTextEndToEnd, APageWaitsForAClickFeedsAndGoesIntoTheHistory) {
  test::ScriptHarness h;
  test::FakeGlyphRenderer renderer;
  CommandTable table = MakeCommandTable();
  BindAllCommands(table);
  ScriptContext& ctx = h.ctx();
  ctx.commands = &table;
  h.system().TextSpeed = 0;

  // Three lines of 23 full-width characters fill the window; the 70th waits for a click.
  std::string page;
  for (int i = 0; i < 70; ++i) page += "あ";
  const std::string script = Cp932Literal("StrOut(\"" + page + "い\")\n");
  h.AddScript("start.qxs", std::vector<uint8_t>(script.begin(), script.end()));

  classMainWindow window;
  InstallGameScriptHost(ctx, window);
  ResetHistory(ctx);
  std::atomic<bool> done{false};
  std::thread engine([&] {
    RunStartLoop(ctx, window);
    done = true;
  });
  ASSERT_TRUE(WaitFor([&] { return window.HasHookOfKind(kHookSelecter) || done.load(); }));
  EXPECT_FALSE(done.load());
  window.WindowProc(nullptr, WM_LBUTTONDOWN, 0, 0);
  window.WindowProc(nullptr, WM_LBUTTONUP, 0, 0);
  EXPECT_TRUE(WaitFor([&] { return done.load(); }));
  if (!done.load()) window.CancelHooks();
  engine.join();

  ASSERT_EQ(HistoryRecordCount(ctx), 1);
  const HistorySlot& slot = ctx.history->slots[size_t(HistorySlotIndex(ctx, 0))];
  ASSERT_EQ(slot.items.size(), 69u);
  EXPECT_EQ(slot.items[0].graphic, 10u);
  EXPECT_EQ(slot.items[0].character, 0xA082);  // あ
  EXPECT_EQ(slot.items[68].x, 22 * 24);
  EXPECT_EQ(slot.items[68].y, 2 * 24);
  // The new page holds the rest.
  Layer* text = ctx.TextWindowLayer();
  ASSERT_NE(text, nullptr);
  ASSERT_EQ(text->spriteCount, 2);
  EXPECT_EQ(text->sprites[0]->x, 10);

  window.context = nullptr;
  ctx.layerList = nullptr;
  ResetDisplayHost();
}

}  // namespace
}  // namespace quox
