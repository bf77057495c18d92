// Shared pieces of the player tests: a headless game (settings, a script context with a
// layer list, a local game window behind the display host, a player host that counts what
// the waits ask for), argument lists for handlers, and an engine thread that runs a wait
// while the test hands the window its messages.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/system_data.h"
#include "display/scene/layer_manager.h"
#include "display/window/display_host.h"
#include "display/window/game_window.h"
#include "platform/clock.h"
#include "platform/window/input.h"
#include "player/player_commands.h"
#include "player/player_host.h"
#include "player/wait/click_areas.h"
#include "script/command_table.h"
#include "script/script_context.h"

namespace quox::test {

// Integer and string arguments for a handler; the storage lives with the object.
class Args {
 public:
  Args() = default;
  // The braces hold values, not a count: Args{41} is one integer argument of 41.
  Args(std::initializer_list<int32_t> ints) {
    for (int32_t v : ints) Int(v);
  }
  Args& Int(int32_t v) {
    // Each value gets its own heap cell, so the address kept in the argument stays good when the
    // vector grows. The Args object must outlive the handler call.
    ints_.push_back(std::make_unique<int32_t>(v));
    ScriptArg a;
    a.kind = ArgKind::Integer;
    a.cell = IntCell::AtWord(ints_.back().get());
    args_.push_back(a);
    return *this;
  }
  Args& Str(const std::string& s) {
    strings_.push_back(std::make_unique<std::string>(s));
    ScriptArg a;
    a.kind = ArgKind::String;
    a.string = strings_.back().get();
    args_.push_back(a);
    return *this;
  }
  // Adds an argument without a value. It still counts, so the arguments after it keep their
  // positions.
  Args& None() {
    args_.push_back(ScriptArg{});
    return *this;
  }
  int32_t count() const { return int32_t(args_.size()); }
  const ScriptArg* data() const { return args_.data(); }

 private:
  std::vector<std::unique_ptr<int32_t>> ints_;
  std::vector<std::unique_ptr<std::string>> strings_;
  std::vector<ScriptArg> args_;
};

// Polls about once a millisecond. The condition is tested before the deadline, so one that already
// holds succeeds even with a timeout of 0. A timeout only returns false; the caller has to assert
// it.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class PlayerFixture : public ::testing::Test {
 protected:
  // The display callbacks count their calls and report success, since the incremented counter is
  // above 0. They use window_ and the counters, which are therefore declared before display_.
  PlayerFixture()
      : table_(MakeCommandTable()),
        display_(DisplayHost{&window_, [this] { return ++redraws_ > 0; },
                             [this] { return ++frameWaits_ > 0; }}) {}

  void SetUp() override {
    // The settings are global to the process, so they are reset here and again in TearDown to keep
    // one test from affecting the next.
    sd().SetDefaults(nullptr);
    ClearKeyStates();
    ResetModeIcons();
    BindPlayerCommands(table_);
    ctx_ = std::make_unique<ScriptContext>();
    ctx_->commands = &table_;
    ctx_->layerList = &layers_;
    ctx_->host.FindLayer = [this](ScriptContext&, uint32_t n) {
      return layers_.FindLayer(int32_t(n));
    };
    player_ = MakeHeadlessPlayerHost();
    player_.FadeOutSkipSounds = [this](ScriptContext&, uint32_t) { ++fades_; };
    player_.RunHistoryMode = [this](ScriptContext&) { ++historyViews_; };
    player_.PlayTemporaryCopy = [this](ScriptContext&, int32_t n) { played_.push_back(n); };
    ctx_->player = &player_;
    record_ = PushScriptRecord(*ctx_);
    record_->skipMode = 1;
  }
  void TearDown() override {
    // The engine thread may still use the context and the layers, so it is joined before they go.
    // A test must therefore end its own wait, or this join blocks forever.
    Join();
    ctx_.reset();
    layers_.DeleteAllLayers();
    ResetModeIcons();
    ClearKeyStates();
    sd().SetDefaults(nullptr);
  }

  static SystemData& sd() { return GetSystemData(); }
  ScriptContext& ctx() { return *ctx_; }

  Layer* AddLayer(int32_t number, bool visible = true, double x = 0, double y = 0) {
    Layer* l = layers_.CreateLayer(number);
    l->SetPosition(x, y);
    l->SetVisible(visible ? 1 : 0);
    return l;
  }

  // Calls the handler directly on the calling thread, without the script loop. An empty result
  // means either that the command gave no value or that it has no handler, and the latter also
  // fails the test.
  std::optional<ScriptValue> Run(const char* name, const Args& args = {}) {
    const int32_t row = FindCommandIndex(table_, name);
    EXPECT_LT(row, kCommandCount) << name;
    ScriptCommandHandler h = table_.entries[size_t(row)].handler;
    EXPECT_NE(h, nullptr) << name;
    if (!h) return std::nullopt;
    return h(*ctx_, args.count(), args.data());
  }

  // Runs fn on an engine thread.
  void RunAsync(std::function<void()> fn) {
    // Cleared before the thread starts; a true left from before would let WaitHooked return at
    // once.
    done_ = false;
    // Join the previous run first: assigning to a std::thread that is still joinable terminates
    // the program.
    engine_ = std::thread([this, fn] {
      fn();
      done_ = true;
    });
  }
  void Join() {
    if (engine_.joinable()) engine_.join();
  }
  bool Hooked() { return window_.HasHookOfKind(kHookSelecter); }
  // Also true when the function ended without ever waiting, so such a test does not sit out the
  // timeout. Use Hooked to tell the two apart.
  bool WaitHooked() {
    return WaitUntil([this] { return Hooked() || done_.load(); });
  }
  // Enters the window procedure directly on the calling thread, so the message has been handled
  // when this returns.
  LRESULT Send(uint32_t m, WPARAM wp = 0, LPARAM lp = 0) {
    return window_.WindowProc(nullptr, m, wp, lp);
  }
  void Click(int x, int y) {
    Send(WM_LBUTTONDOWN, 0, MakeLParam(x, y));
    Send(WM_LBUTTONUP, 0, MakeLParam(x, y));
  }
  void Key(int vk, bool repeat = false) {
    // Bit 30 of a WM_KEYDOWN lParam says that the key was already down, which marks an
    // auto-repeat.
    Send(WM_KEYDOWN, WPARAM(vk), repeat ? (LPARAM(1) << 30) : 0);
  }

  CommandTable table_;
  LayerManager layers_;
  classWindow window_;
  // Atomic because the engine thread can count while the test thread reads.
  std::atomic<int> redraws_{0}, frameWaits_{0};
  ScopedDisplayHost display_;
  std::unique_ptr<ScriptContext> ctx_;
  PlayerHost player_;
  ScriptRecord* record_ = nullptr;
  std::atomic<int> fades_{0}, historyViews_{0};
  std::vector<int32_t> played_;
  std::thread engine_;
  std::atomic<bool> done_{true};
};

}  // namespace quox::test
