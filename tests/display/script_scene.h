// A scene for text scripts run through the script harness: a 64 x 48 game window whose
// pictures and layer list the script's context draws on, the display commands bound in the
// harness's table, and a display host whose frame waits sleep 16 ms on a frame clock that
// ticks the layers and redraws (the frame thread, on fake time).
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "command_scene.h"
#include "support/script_harness.h"

namespace quox::test {

class ScriptScene {
 public:
  // settings adjusts the harness's settings after the window size, before the layers.
  explicit ScriptScene(const std::function<void(SystemData&)>& settings = {})
      : clock(window), clockScope(&clock) {
    SystemData& sd = h.system();
    sd.WindowSize[0] = 64;
    sd.WindowSize[1] = 48;
    sd.TransitionMode = 2;
    if (settings) settings(sd);
    window.layerManager = std::make_unique<LayerManager>(&sd);
    for (Graphic* g : {&window.frame, &window.backBuffer, &window.effectFreeFrame}) {
      g->Create(64, 48, 32);
      g->Fill(0x00FFFFFF);
    }
    h.ctx().layerList = window.layerManager.get();
    CommandScene::BindDisplayCommands(h.table());
    DisplayHost host;
    host.window = &window;
    host.Redraw = [this] { return window.RedrawLocked(); };
    host.WaitFrame = [this] {
      clock.Sleep(16);
      return true;
    };
    hostScope = std::make_unique<ScopedDisplayHost>(std::move(host));
  }

  // Runs the text as "start.qxs"; it must end without a message box.
  void RunText(const std::string& text) {
    h.AddScript("start.qxs", std::vector<uint8_t>(text.begin(), text.end()));
    h.Run("start.qxs");
    EXPECT_EQ(h.boxes().Count(), 0u) << (h.boxes().Count() ? h.boxes().TextUtf8(0) : "");
  }

  ScriptHarness h;
  classWindow window;
  FrameClock clock;
  ScopedTimeSource clockScope;
  std::unique_ptr<ScopedDisplayHost> hostScope;
};

}  // namespace quox::test
