// A headless game for choice tests: text scripts run through the real loader, compiler and
// run loop (ScriptHarness: fake clock, recorded boxes), the start layers, a local game
// window behind the display host, and a player host whose waits play a scripted input:
// each input runs on the engine thread, from inside the waiter's wait, once the fake clock
// reaches its time. A wait that nothing ends gives up after an hour of fake time.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../player_test_util.h"
#include "app/command_binding.h"
#include "core/font_records.h"
#include "display/scene/layer.h"
#include "display/scene/layer_manager.h"
#include "display/window/display_host.h"
#include "display/window/game_window.h"
#include "platform/window/input.h"
#include "player/choice/select_core.h"
#include "player/player_host.h"
#include "player/wait/click_areas.h"
#include "player/wait/selecter.h"
#include "script/command_table.h"
#include "script/utility_commands.h"
#include "support/fake_glyph_renderer.h"
#include "support/script_harness.h"

namespace quox::test {

// A game window that records the transitions asked of it instead of running them.
class TransitionRecordingWindow : public classWindow {
 public:
  bool Transition(int32_t type, int32_t time, const Rect*) override {
    transitions.push_back({type, time});
    return true;
  }
  std::vector<std::pair<int32_t, int32_t>> transitions;
};

class ChoiceTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kGiveUpMs = 3600 * 1000;

  ChoiceTest() : display_(DisplayHost{&window_, [] { return true; }, [] { return true; }}) {}

  void SetUp() override {
    h_.table() = MakeCommandTable();
    BindAllCommands(h_.table());
    ctx().layerList = &layers_;
    ctx().host.FindLayer = [this](ScriptContext&, uint32_t n) {
      return layers_.FindLayer(int32_t(n));
    };
    player_ = MakeHeadlessPlayerHost();
    player_.WaitEvent = [this](Event& e, uint32_t ms) { return FakeWait(e, ms); };
    player_.RunHistoryMode = [this](ScriptContext&) { ++historyViews_; };
    player_.SaveSelectPoint = [this](ScriptContext&) { ++selectPointSaves_; };
    player_.SaveSnapshot = [this](ScriptContext&) { ++snapshots_; };
    ctx().player = &player_;
    Reset();
  }
  void TearDown() override {
    PopAllScriptRecords(ctx());
    ctx().layerList = nullptr;
    layers_.DeleteAllLayers();
    ResetModeIcons();
    ClearKeyStates();
  }

  // A fresh game on the same harness: settings, variables, layers, inputs and counters.
  virtual void Reset() {
    PopAllScriptRecords(ctx());
    sd().SetDefaults(nullptr);
    std::fill(ctx().Flag.begin(), ctx().Flag.end(), 0);
    ctx().subMenuScript.reset();
    ctx().scriptAreas.clear();
    ctx().nowScriptState = 0;
    layers_.DeleteAllLayers();
    CreateStartLayers(layers_);
    ctx().SetTextWindowLayer(10);
    ResetModeIcons();
    ResetFontRecords(FontRecords());
    SelectState() = SelectCommandState{};
    TteValue() = 0;
    h_.boxes().Clear();
    inputs_.clear();
    historyViews_ = selectPointSaves_ = snapshots_ = 0;
    start_ = h_.clock().Now();
  }

  ScriptContext& ctx() { return h_.ctx(); }
  SystemData& sd() { return h_.system(); }
  uint32_t Elapsed() { return h_.clock().Now() - start_; }

  // Inputs, each run once the fake clock is `at` ms past the start of the test.
  void At(uint32_t at, std::function<void()> input) { inputs_.push_back({at, std::move(input)}); }
  void Key(uint32_t at, int vk) {
    At(at, [this, vk] { window_.WindowProc(nullptr, WM_KEYDOWN, WPARAM(vk), 0); });
  }
  void Keys(uint32_t at, std::initializer_list<int> vks) {
    for (int vk : vks) Key(at, vk);
  }
  void Click(uint32_t at, int x, int y) {
    At(at, [this, x, y] {
      window_.WindowProc(nullptr, WM_LBUTTONDOWN, 0, MakeLParam(x, y));
      window_.WindowProc(nullptr, WM_LBUTTONUP, 0, MakeLParam(x, y));
    });
  }

  // Loads the text script as "start.qxs" and runs it to its end.
  bool RunText(const std::string& text) {
    AddText("start.qxs", text);
    return h_.Run();
  }
  void AddText(const std::string& name, const std::string& text) {
    h_.AddScript(name, std::vector<uint8_t>(text.begin(), text.end()));
  }

  // The waiter of the choice now waiting (inside an input), or null.
  classSelecter* Waiter() {
    for (classWindowMessageHook* hook : window_.hooks)
      if (auto* s = dynamic_cast<classSelecter*>(hook)) return s;
    return nullptr;
  }

  uint32_t FakeWait(Event& e, uint32_t ms) {
    uint32_t left = ms;
    for (;;) {
      if (e.Wait(0) == WAIT_OBJECT_0) return WAIT_OBJECT_0;
      if (!inputs_.empty() && Elapsed() >= inputs_.front().at) {
        // One input at a time: the one that ends this wait leaves the rest to the next.
        std::function<void()> input = std::move(inputs_.front().act);
        inputs_.pop_front();
        input();
        continue;
      }
      if (left == 0) return WAIT_TIMEOUT;
      if (Elapsed() > kGiveUpMs) {
        ADD_FAILURE() << "a wait that nothing ends";
        sd().ExitFlag = 1;
        window_.CancelHooks();
        continue;
      }
      uint32_t step = left;
      if (!inputs_.empty()) step = std::min(step, inputs_.front().at - Elapsed());
      h_.clock().Advance(step);
      left -= step;
    }
  }

  struct Input {
    uint32_t at;
    std::function<void()> act;
  };

  ScriptHarness h_;
  LayerManager layers_{&h_.system()};
  TransitionRecordingWindow window_;
  ScopedDisplayHost display_;
  FakeGlyphRenderer glyphs_;
  PlayerHost player_;
  std::deque<Input> inputs_;
  uint32_t start_ = 0;
  int historyViews_ = 0, selectPointSaves_ = 0, snapshots_ = 0;
};

}  // namespace quox::test
