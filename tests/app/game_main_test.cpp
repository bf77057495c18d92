#include "app/game_main.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "display/scene/layer_manager.h"
#include "display/scene/render_lock.h"
#include "display/window/display_host.h"
#include "display/window/game_window.h"
#include "support/script_harness.h"

namespace quox {
namespace {

using test::QxsBuilder;
using test::ScriptHarness;

// GlobalFlag[n] = GlobalFlag[n] + 1
void Count(QxsBuilder& b, int32_t n) {
  b.Expr(b.GlobalFlag(n), {b.GlobalFlag(n), b.Token("+"), b.IntConst(1)});
}

TEST(StartLoop, RestartNamingAScriptRunsItOnceThenStartAgain) {
  ScriptHarness h;
  QxsBuilder start;  // counts in GlobalFlag[1]; ends once other.qxs has run
  Count(start, 1);
  start.Command("If", {start.GlobalFlag(2)});
  uint32_t open = start.OpenBrace();
  start.Command("ScriptExit", {start.IntConst(1)});
  start.CloseBrace(open);
  start.Command("Restart", {start.IntConst(1), start.StrConst("other.qxs")});
  QxsBuilder other;  // counts in GlobalFlag[2]; returns to the title without a name
  Count(other, 2);
  other.Command("Restart", {other.IntConst(1)});
  h.AddScript("start.qxs", start);
  h.AddScript("other.qxs", other);

  classMainWindow window;
  RunStartLoop(h.ctx(), window);

  EXPECT_EQ(h.system().GlobalFlag[1], 2);
  EXPECT_EQ(h.system().GlobalFlag[2], 1);
  EXPECT_EQ(h.system().RestartFlag.load(), 0);
  EXPECT_TRUE(h.ctx().pendingRestartScript.empty());
  EXPECT_EQ(h.boxes().Count(), 0u);
  window.context = nullptr;
}

TEST(StartLoop, EachStartGetsAFreshLayerListWithTheTextWindow) {
  ScriptHarness h;
  classMainWindow window;
  {
    RenderLockGuard lock(RenderLock());
    window.layerManager->CreateLayer(5);
  }
  EffectSlots().Clear();
  EffectSlots().layer[3] = 11;  // a particle layer left over from the previous run
  Particles().mode = 1;
  h.system().DefaultTextWindowGroupCount = 1;
  h.system().DefaultTextWindowGroup[0] = 10;
  InstallGameScriptHost(h.ctx(), window);  // layer lookup in the window's list

  PrepareStart(h.ctx(), window);

  LayerManager* layers = window.layerManager.get();
  ASSERT_NE(layers, nullptr);
  EXPECT_EQ(h.ctx().layerList, layers);
  EXPECT_EQ(window.context.load(), &h.ctx());
  EXPECT_EQ(layers->FindLayer(5), nullptr);
  Layer* text = layers->FindLayer(10);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(h.ctx().TextWindowLayer(), text);
  EXPECT_EQ(text->x, 24);
  EXPECT_EQ(text->y, 382);
  EXPECT_EQ(text->visible, 1);
  EXPECT_EQ(text->textRect[0], 10);
  EXPECT_EQ(text->textRect[1], 5);
  EXPECT_EQ(text->textRect[2], 586);
  EXPECT_EQ(text->textRect[3], 78);
  // The particle effect ended; its slot's layer was taken out of the new list.
  EXPECT_EQ(Particles().mode, 0);
  EXPECT_EQ(EffectSlots().layer[3], -1);
  EXPECT_EQ(layers->FindLayer(11), nullptr);
  // Layer 10 joins the default text-window group once, however often the game starts.
  PrepareStart(h.ctx(), window);
  EXPECT_NE(window.layerManager->FindLayer(11), nullptr);
  EXPECT_EQ(h.system().DefaultTextWindowGroupCount, 1);
  window.context = nullptr;
}

TEST(StartLoop, TheLayerListIsReplacedOnlyUnderTheDrawingLock) {
  // The frame thread composes the old list while it holds the lock; a start waits for it.
  ScriptHarness h;
  classMainWindow window;
  const LayerManager* old = window.layerManager.get();
  std::atomic<bool> prepared{false};
  std::thread starter;
  {
    RenderLockGuard lock(RenderLock());
    starter = std::thread([&] {
      PrepareStart(h.ctx(), window);
      prepared = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(prepared.load());
    EXPECT_EQ(window.layerManager.get(), old);
  }
  starter.join();
  EXPECT_NE(window.layerManager.get(), old);
  EXPECT_EQ(h.ctx().layerList, window.layerManager.get());
  window.context = nullptr;
}

TEST(GameScriptHost, ALoadShowsItsSceneThroughTheGameWindowsDispatcher) {
  ScriptHarness h;
  classMainWindow window;
  InstallGameScriptHost(h.ctx(), window);
  EXPECT_EQ(GetDisplayHost().window, &window);
  // The run loop stops drawing for the load; the dither shell resumes it.
  h.ctx().host.SetDrawingStop(h.ctx(), true);
  EXPECT_EQ(window.drawingStopped.load(), 1);
  h.ctx().host.RunAfterLoadTransition(h.ctx());
  EXPECT_EQ(window.drawingStopped.load(), 0);
  ResetDisplayHost();
}

}  // namespace
}  // namespace quox
