// A headless game for the save tests: the script harness (temporary current directory,
// fake clock, recorded boxes), a layer list, a history ring, a local game window behind
// the display host and the process-wide particle state reset around each test.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "display/scene/layer.h"
#include "display/scene/layer_manager.h"
#include "display/window/display_host.h"
#include "display/window/game_window.h"
#include "player/history/history.h"
#include "player/player_commands.h"
#include "player/save/save_file.h"
#include "player/wait/click_areas.h"
#include "script/utility_commands.h"
#include "support/save_file_builder.h"
#include "support/script_harness.h"

namespace quox::test {

class SaveFixture : public ::testing::Test {
 protected:
  SaveFixture()
      : layers_(&h_.system()),
        display_(DisplayHost{&window_, [] { return true; }, [] { return true; }}) {}

  void SetUp() override {
    ResetModeIcons();
    ResetParticles();
    TteValue() = 0;
    SystemData& sd = h_.system();
    sd.WindowTitle.clear();
    ring_ = std::make_unique<HistoryRing>();
    ctx().history = ring_.get();
    // The context reaches the history and the layers through these hooks, so they have to be set
    // before a test runs a load.
    ctx().host.ResetHistory = [](ScriptContext& c) { return ResetHistory(c); };
    // Gives null while no layer list is attached, that is, in tests that do not call UseLayers.
    ctx().host.FindLayer = [](ScriptContext& c, uint32_t n) -> Layer* {
      return c.layerList ? c.layerList->FindLayer(int32_t(n)) : nullptr;
    };
    BindPlayerCommands(h_.table());
  }
  void TearDown() override {
    // The context belongs to h_, which is destroyed last, so its pointers to the ring, the sounds
    // and the layers are cleared while those members still exist.
    PopAllScriptRecords(ctx());
    ctx().history = nullptr;
    ctx().soundManager = nullptr;
    ctx().layerList = nullptr;
    layers_.DeleteAllLayers();
    ResetParticles();
    ResetModeIcons();
    TteValue() = 0;
  }
  static void ResetParticles() {
    Particles().mode = 0;
    Particles().spawnInterval = 0;
    Particles().spawnCountdown = 0;
    for (int32_t& a : Particles().area) a = 0;
    Particles().picture.Release();
    EffectSlots().Clear();
  }

  ScriptContext& ctx() { return h_.ctx(); }
  SystemData& sd() { return h_.system(); }
  void UseLayers() { ctx().layerList = &layers_; }
  // Builds the bytes in memory and writes no file. A null comment is stored as an empty one.
  std::vector<uint8_t> Image(const char* comment = nullptr, const Graphic* frame = nullptr) {
    return BuildSaveImage(ctx(), comment, frame, {}, false);
  }
  // Returns void because ASSERT_TRUE needs it; a failure leaves this helper but does not stop the
  // calling test.
  void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(AtomicWriteFile(name, bytes));
  }

  // The order matters: layers_ is built from the system data in h_, and display_ holds the address
  // of window_, so each is declared after what it uses and destroyed before it.
  ScriptHarness h_;
  LayerManager layers_;
  classWindow window_;
  ScopedDisplayHost display_;
  std::unique_ptr<HistoryRing> ring_;
};

}  // namespace quox::test
