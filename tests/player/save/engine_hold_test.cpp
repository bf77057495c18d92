#include <atomic>
#include <chrono>
#include <thread>

#include "platform/clock.h"
#include "player/save/save_file.h"
#include "player/wait/selecter.h"
#include "save_test_util.h"
#include "script/engine_hold.h"
#include "script/run_loop.h"
#include "support/fake_glyph_renderer.h"

namespace quox::test {
namespace {

class EngineHold : public SaveFixture {
 protected:
  void TearDown() override {
    sd().ExitFlag = 1;
    ReleaseEngine(ctx());
    // A waiter that began after a cancel waits again: cancel until the engine has ended.
    while (engine_.joinable() && !ended_.load()) {
      window_.CancelHooks();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (engine_.joinable()) engine_.join();
    sd().ExitFlag = 0;
    SaveFixture::TearDown();
  }
  // An endless script: Flag[1] counts up; at the top a command of the test's own.
  void Start(const char* first, std::initializer_list<int32_t> args = {}, int32_t passes = 3,
             const char* text = nullptr) {
    QxsBuilder b;
    b.Label("top");
    std::vector<uint32_t> words;
    for (int32_t a : args) words.push_back(b.IntConst(a));
    if (text) b.Command("StrOut", {b.StrConst(text)});
    if (first) b.Command(first, words);
    b.Expr(b.Flag(1), {b.Flag(1), b.Token("+"), b.IntConst(1)});
    b.Command("ScriptJump", {b.LabelRef("top")});
    h_.AddScript("start.qxs", b);
    h_.Load();
    engine_ = std::thread([this] {
      RunScripts(ctx());
      ended_ = true;
    });
    ASSERT_TRUE(WaitUntil([this, passes] { return FlagWhileHeld() >= passes; }));
  }
  // Flag[1] read while the engine is parked (the hold orders the accesses).
  int32_t FlagWhileHeld() {
    HoldEngine(ctx());
    int32_t v = -1;
    if (WaitEngineParked(ctx(), 2000)) v = ctx().Flag[1];
    ReleaseEngine(ctx());
    return v;
  }
  bool GoesOn(int32_t before) {
    return WaitUntil([&] {
      const int32_t v = FlagWhileHeld();
      return v >= 0 && v != before;
    });
  }
  // Holds, then takes two save images 100 ms apart.
  void ExpectStillWhileHeld(bool goesOnAlone = true) {
    HoldEngine(ctx());
    ASSERT_TRUE(WaitEngineParked(ctx(), 2000));
    const std::vector<uint8_t> a = Image();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::vector<uint8_t> b = Image();
    EXPECT_TRUE(a == b);
    const int32_t before = ctx().Flag[1];
    ReleaseEngine(ctx());
    if (goesOnAlone) {
      EXPECT_TRUE(GoesOn(before));
    }
  }
  static bool WaitUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  ScopedTimeSource realClock_{nullptr};
  std::thread engine_;
  std::atomic<bool> ended_{false};
};

TEST_F(EngineHold, AtAnInstructionBoundary) {
  Start(nullptr);
  ExpectStillWhileHeld();
}

// The engine looked at the hold flag just before the hold began and now meets the reset
// event: it must report itself parked while it waits there.
TEST_F(EngineHold, AHoldJustAfterTheBoundaryCheckStillGetsItsReport) {
  if (!ctx().PauseEvent) ctx().PauseEvent = std::make_unique<Event>(true, true);
  ctx().PauseEvent->Reset();  // what HoldEngine did after the engine's look at the flag
  ScriptRecord rec;
  std::atomic<bool> passed{false};
  std::thread boundary([&] {
    ParkAtBoundary(ctx(), rec);
    passed = true;
  });
  // Let the engine get past its look at the flag and into the wait first.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  HoldEngine(ctx());
  EXPECT_TRUE(WaitEngineParked(ctx(), 2000));
  EXPECT_FALSE(passed.load());
  ReleaseEngine(ctx());
  boundary.join();
  EXPECT_TRUE(passed.load());
}

TEST_F(EngineHold, InsideAWait) {
  Start("Wait", {5000}, 0);  // the first Wait has begun
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ExpectStillWhileHeld();
}

std::atomic<bool> gLongCommandRunning{false};
std::optional<ScriptValue> LongCommand(ScriptContext& c, int32_t, const ScriptArg*) {
  gLongCommandRunning = true;
  for (int i = 0; i < 150 && !c.system->ExitFlag.load(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return std::nullopt;
}

// A command that neither parks nor returns soon (a long scroll wait) refuses the hold, and
// the game goes on once the holder lets go.
TEST_F(EngineHold, ALongCommandRefusesTheHold) {
  h_.table().entries[size_t(FindCommandIndex(h_.table(), "GraphicScrollWait"))].handler =
      LongCommand;
  Start("GraphicScrollWait", {}, 1);
  gLongCommandRunning = false;  // a new run of the command, not one that is ending
  ASSERT_TRUE(WaitUntil([] { return gLongCommandRunning.load(); }));
  HoldEngine(ctx());
  EXPECT_FALSE(WaitEngineParked(ctx(), 100));
  ReleaseEngine(ctx());
  const int32_t before = FlagWhileHeld();
  EXPECT_TRUE(GoesOn(before));
}

TEST_F(EngineHold, AtAKeyWait) {
  Start("KeyWait", {}, 0);
  ASSERT_TRUE(WaitUntil([this] { return window_.HasHookOfKind(kHookSelecter); }));
  ExpectStillWhileHeld(false);  // the key wait goes on waiting for its click
}

// A line being typed is finished before the engine parks: no save holds half a line.
TEST_F(EngineHold, ALineBeingTypedEndsFirst) {
  FakeGlyphRenderer glyphs;
  UseLayers();
  Layer* text = layers_.CreateLayer(10);
  text->textRect[2] = 600;
  text->textRect[3] = 100;
  ctx().SetTextWindowLayer(10);
  sd().TextSpeed = 20;
  Start("KeyWait", {}, 0, "abcdefghijklmnop");
  // Hold while the line types; the engine parks only at the key wait behind it.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  HoldEngine(ctx());
  ASSERT_TRUE(WaitEngineParked(ctx(), 3000));
  int32_t characters = 0;
  for (int32_t i = 0; i < text->spriteCount; ++i)
    if (text->sprites[size_t(i)]->kind == kSpriteText) ++characters;
  EXPECT_EQ(characters, 16);
  ReleaseEngine(ctx());
}

}  // namespace
}  // namespace quox::test
