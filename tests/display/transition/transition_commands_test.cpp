// "Transition", "UserTransition", "Effect", "DrawStop" and "DrawStart" against a window
// that records what reaches its dispatcher, and the dispatcher's own start and end against
// a window that records what reaches the pattern.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "../command_scene.h"
#include "support/archive_writer.h"
#include "support/image_writers.h"

namespace quox {
namespace {

using test::CommandArgs;
using test::CommandScene;

// One recorded call. The two flag fields are snapshots taken while the call was being recorded, so
// they show the state a pattern runs under, not the state left afterwards. hasRect tells a null
// rectangle from one whose edges are all 0.
struct Call {
  std::string what;  // "T" transition, "U" rule image, "E" effect
  int32_t type = 0, time = 0, amplitude = 0;
  bool hasRect = false;
  Rect rect;
  bool ruleLoaded = false;
  uint8_t stopped = 0, suspended = 0;
};

// Turns a rectangle into a vector, which gtest can compare and print edge by edge.
std::vector<int32_t> Edges(const Rect& r) { return {r.left, r.top, r.right, r.bottom}; }

// The flags count too, so an expected call built with the defaults matches only if drawing was
// neither stopped nor suspended when it was recorded.
bool operator==(const Call& a, const Call& b) {
  return a.what == b.what && a.type == b.type && a.time == b.time && a.amplitude == b.amplitude &&
         a.hasRect == b.hasRect && Edges(a.rect) == Edges(b.rect) && a.ruleLoaded == b.ruleLoaded &&
         a.stopped == b.stopped && a.suspended == b.suspended;
}

// gtest finds this by argument lookup when an expectation fails. The flags are cast to int because
// a uint8_t would be streamed as a character.
void PrintTo(const Call& c, std::ostream* os) {
  *os << c.what << "(" << c.type << ", " << c.time << ", " << c.amplitude << ", rect " << c.hasRect
      << " " << ::testing::PrintToString(Edges(c.rect)) << ", rule " << c.ruleLoaded << ", stopped "
      << int(c.stopped) << ", suspended " << int(c.suspended) << ")";
}

Call MakeCall(const char* what, int32_t type, int32_t time, int32_t amplitude = 0) {
  Call c;
  c.what = what;
  c.type = type;
  c.time = time;
  c.amplitude = amplitude;
  return c;
}
// Dispatcher calls are recorded; with passThrough the real dispatcher runs and the
// patterns it reaches are recorded instead (and "run": true).
class RecordingWindow : public classWindow {
 public:
  // Without passThrough the call ends here, so the tests see the arguments exactly as the command
  // passed them: a time of -1 is still unresolved and a missing rectangle is still null.
  bool Transition(int32_t type, int32_t time, const Rect* rect) override {
    if (passThrough) return classWindow::Transition(type, time, rect);
    Record("T", type, time, 0, rect, nullptr);
    return true;
  }
  bool UserTransition(int32_t type, const Graphic* rule, int32_t time, const Rect* rect) override {
    if (passThrough) return classWindow::UserTransition(type, rule, time, rect);
    Record("U", type, time, 0, rect, rule);
    return true;
  }
  bool Effect(int32_t type, int32_t time, int32_t amplitude) override {
    if (passThrough) return classWindow::Effect(type, time, amplitude);
    Record("E", type, time, amplitude, nullptr, nullptr);
    return true;
  }
  bool RunTransitionPattern(int32_t type, int32_t time, const Rect& rect) override {
    Record("T", type, time, 0, &rect, nullptr);
    // Samples the composed frame at the rectangle's corner when the pattern starts, which lets a
    // test prove that the new scene was ready before the first step.
    newScene = test::At(frame, rect.left, rect.top);
    return true;
  }
  bool RunRulePattern(int32_t type, const Graphic& rule, int32_t time, const Rect& rect) override {
    Record("U", type, time, 0, &rect, &rule);
    return true;
  }
  bool RunEffectPattern(int32_t type, int32_t time, int32_t amplitude) override {
    Record("E", type, time, amplitude, nullptr, nullptr);
    return true;
  }

  // Both levels record through here. A null rule and a rule without valid colour data both give
  // ruleLoaded false, and the window's flags are read at this moment.
  void Record(const char* what, int32_t type, int32_t time, int32_t amplitude, const Rect* rect,
              const Graphic* rule) {
    Call c{what,
           type,
           time,
           amplitude,
           rect != nullptr,
           rect ? *rect : Rect{},
           rule && rule->ColourValid(),
           drawingStopped.load(),
           drawingSuspended.load()};
    calls.push_back(c);
  }

  bool passThrough = false;
  std::vector<Call> calls;
  uint32_t newScene = 0;
};

// A command scene whose window records. The constructor also writes rule.bmp under a relative
// name, so that script commands and LoadFile can find it.
struct Scene : CommandScene {
  Scene() : CommandScene(std::make_unique<RecordingWindow>()) {
    record = PushScriptRecord(*ctx);
    // rule.bmp: a 64 x 48 grey ramp.
    test::BmpFixture bmp;
    bmp.width = 64;
    bmp.height = 48;
    bmp.data = test::PackBmpRows(std::vector<uint32_t>(64 * 48, 0x808080), 64, 48, 24);
    EXPECT_TRUE(test::WriteBytes("rule.bmp", test::BuildBmp(bmp)));
  }
  // The cast holds because the constructor hands the base a RecordingWindow.
  RecordingWindow& w() { return static_cast<RecordingWindow&>(*window); }
  // Empties the list as it returns it, so each call yields only what was recorded since the one
  // before.
  std::vector<Call> Take() { return std::exchange(w().calls, {}); }
  ScriptRecord* record = nullptr;
};

Call T(int32_t type, int32_t time) { return MakeCall("T", type, time); }
// Expects an explicit rectangle; the shorter overload expects that none was passed.
Call T(int32_t type, int32_t time, Rect r) {
  Call c = MakeCall("T", type, time);
  c.hasRect = true;
  c.rect = r;
  return c;
}
Call E(int32_t type, int32_t time, int32_t amplitude) {
  return MakeCall("E", type, time, amplitude);
}

// One, two or six arguments run the transition, and other counts are ignored.
TEST(TransitionCommands, TransitionFormsAndTheSkippableByte) {
  Scene s;
  s.record->skipMode = 1;
  s.Run("Transition", {15});
  s.Run("Transition", {15, 500});
  s.Run("Transition", {15, 500, 1, 2, 3, 4});
  EXPECT_EQ(s.window->transitionSkippable.load(), 1);
  // Cleared before the ignored forms: if one of them copied skipMode to the window, the byte would
  // drop from 1 to 0 and the check after the loop would fail.
  s.record->skipMode = 0;
  for (const CommandArgs& other : {CommandArgs{}, CommandArgs{1, 2, 3}, CommandArgs{1, 2, 3, 4, 5},
                                   CommandArgs{1, 2, 3, 4, 5, 6, 7}})
    s.Run("Transition", other);
  EXPECT_EQ(s.window->transitionSkippable.load(), 1);  // untouched by the ignored forms
  s.Run("Transition", {2});
  EXPECT_EQ(s.window->transitionSkippable.load(), 0);
  EXPECT_EQ(s.Take(),
            (std::vector<Call>{T(15, -1), T(15, 500), T(15, 500, Rect{1, 2, 3, 4}), T(2, -1)}));
}

// The pending flag works once. The first command becomes type 1 with the default time, although it
// asked for 15 and 500, and the second runs as written. "DrawStart" uses up the flag in the same
// way, even while skipping.
TEST(TransitionCommands, AfterALoadTheDitherRunsWhateverTheArguments) {
  Scene s;
  s.ctx->pendingAfterLoadTransition = 1;
  s.Run("Transition", {15, 500});
  EXPECT_EQ(s.ctx->pendingAfterLoadTransition, 0);
  s.Run("Transition", {15, 500});
  s.ctx->pendingAfterLoadTransition = 1;
  s.ctx->host.IsSkipping = [](ScriptContext&) { return true; };  // the byte comes first
  s.Run("DrawStart");
  EXPECT_EQ(s.ctx->pendingAfterLoadTransition, 0);
  EXPECT_EQ(s.Take(), (std::vector<Call>{T(1, -1), T(15, 500), T(1, -1)}));
  EXPECT_EQ(s.frameWaits, 0);
}

// While skipping, both commands clear drawingStopped and run nothing. With SkipDrawSmooth 0 each
// waits one frame, making 1 and then 2; with 1 only the rule-image form waits, making 0 and then
// 1.
TEST(TransitionCommands, SkippingResumesDrawingWithoutAPattern) {
  Scene s;
  s.ctx->host.IsSkipping = [](ScriptContext&) { return true; };
  for (uint8_t smooth : {0, 1}) {
    s.sys->SkipDrawSmooth = smooth;
    s.frameWaits = 0;
    s.window->drawingStopped = 1;
    s.Run("Transition", {3, 100});
    EXPECT_EQ(s.window->drawingStopped.load(), 0);
    EXPECT_EQ(s.frameWaits, smooth ? 0 : 1);
    s.window->drawingStopped = 1;
    s.Run("UserTransition", CommandArgs{1}.Text("missing.bmp"));
    EXPECT_EQ(s.window->drawingStopped.load(), 0);
    EXPECT_EQ(s.frameWaits, smooth ? 1 : 2);  // the rule-image form always waits
  }
  EXPECT_TRUE(s.Take().empty());
  EXPECT_FALSE(std::ifstream("error.log").good());  // no rule file was looked for
  // "Effect" has no skip test.
  s.Run("Effect", {1});
  EXPECT_EQ(s.Take().size(), 1u);
}

// "UserTransition" runs with two, three or seven arguments and "Effect" with one to three, so six
// of these ten commands reach the window. The omitted time is filled in as 1000 for a rule image
// but passed on as -1 for an effect, whose amplitude defaults to 5.
TEST(TransitionCommands, UserTransitionAndEffectForms) {
  Scene s;
  s.Run("UserTransition", CommandArgs{1}.Text("rule.bmp"));
  s.Run("UserTransition", CommandArgs{2}.Text("rule.bmp").Int(300));
  s.Run("UserTransition", CommandArgs{2}.Text("rule.bmp").Int(300).Int(1).Int(2).Int(3).Int(4));
  s.Run("UserTransition", CommandArgs{2}.Text("rule.bmp").Int(300).Int(1).Int(2).Int(3));
  s.Run("UserTransition", {1});  // no rule file: nothing loaded, nothing run
  s.Run("Effect", {3});
  s.Run("Effect", {3, 400});
  s.Run("Effect", {3, 400, 9});
  s.Run("Effect");
  s.Run("Effect", {3, 400, 9, 1});
  std::vector<Call> calls = s.Take();
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[0].what, "U");
  EXPECT_EQ(calls[0].time, 1000);
  EXPECT_TRUE(calls[0].ruleLoaded);
  EXPECT_FALSE(calls[0].hasRect);
  EXPECT_EQ(calls[1].time, 300);
  EXPECT_EQ(calls[2].type, 2);
  EXPECT_EQ(Edges(calls[2].rect), (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(calls[3], E(3, -1, 5));
  EXPECT_EQ(calls[4], E(3, 400, 5));
  EXPECT_EQ(calls[5], E(3, 400, 9));
  EXPECT_EQ(s.boxes.Count(), 0u);
}

// ---- the dispatcher's start and end ----

TEST(TransitionDispatcher, DefaultTimesScalingAndTheRectangle) {
  struct Case {
    int32_t waitType, mode, type, time;
    int32_t expected;  // the time the pattern gets; -2: no pattern runs
  };
  // With time -1, type 2 takes 100 under wait type 0 and 1000 under the others, while type 29
  // takes 1000 under all three. Mode 0 then quarters the time and mode 1 halves it, with a minimum
  // of 1: 400 gives 100, 500 gives 250, and 3 in mode 0 gives 1. Modes 2 and 7 leave it alone,
  // even at 0. Types 0 and 40 and mode -1 run no pattern.
  const Case cases[] = {
      {0, 2, 2, -1, 100},  {1, 2, 2, -1, 1000},  {2, 2, 2, -1, 1000},  {1, 2, 1, -1, 50},
      {0, 2, 20, -1, 10},  {0, 2, 29, -1, 1000}, {1, 2, 29, -1, 1000}, {2, 2, 29, -1, 1000},
      {0, 0, 2, 3, 1},     {0, 0, 2, 400, 100},  {0, 1, 2, 500, 250},  {0, 1, 2, 1, 1},
      {0, 2, 2, 0, 0},     {0, 2, 40, 100, -2},  {0, 2, 0, 100, -2},   {0, -1, 2, 100, -2},
      {0, 7, 2, 300, 300},
  };
  for (const Case& c : cases) {
    Scene s;
    s.w().passThrough = true;
    s.sys->TransitionWaitType = c.waitType;
    s.sys->TransitionMode = c.mode;
    s.Picture(1, 64, 48, 0x00123456);
    // Reaches past the 64 x 48 screen on every side, so the pattern must receive it clamped.
    const Rect wide{-10, -10, 5000, 5000};
    const bool ran = s.window->Transition(c.type, c.time, &wide);
    const std::vector<Call> calls = s.Take();
    EXPECT_EQ(ran, c.expected != -2);
    if (c.expected == -2) {
      EXPECT_TRUE(calls.empty()) << c.type << " mode " << c.mode;
    } else {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].time, c.expected)
          << c.type << " wait " << c.waitType << " mode " << c.mode;
      EXPECT_EQ(Edges(calls[0].rect), (std::vector<int32_t>{0, 0, 64, 48}));
      // This form only stops drawing while its pattern runs; the rule-image form also suspends it.
      EXPECT_EQ(calls[0].stopped, 1);
      EXPECT_EQ(calls[0].suspended, 0);
      EXPECT_EQ(s.w().newScene, 0x00123456u);  // composed before the first step
    }
    // Every path resumes drawing and leaves the whole screen to the next frame.
    EXPECT_EQ(s.window->drawingStopped.load(), 0);
    EXPECT_EQ(Edges(s.layers().dirty), (std::vector<int32_t>{0, 0, 64, 48}));
    // The recording pattern draws nothing, so the old white is still there. The frame tick below
    // picks up the dirty rectangle and brings the new picture.
    EXPECT_EQ(s.Screen(5, 5), 0x00FFFFFFu);  // the dispatcher itself does not draw
    s.clock.Frame();
    EXPECT_EQ(s.Screen(5, 5), 0x00123456u);
  }
}

TEST(TransitionDispatcher, TheBytesEachShellSetsAreClearedOnEveryPath) {
  Scene s;
  s.w().passThrough = true;
  s.window->drawingStopped = 1;  // "DrawStop" was in force
  // A rule that never loaded. It must run no pattern, yet the flags still have to be cleared.
  const Graphic empty;
  Graphic rule;
  rule.LoadFile("rule.bmp");
  for (int32_t type : {1, 2, 3}) {
    s.window->UserTransition(type, &rule, 700, nullptr);
    s.window->UserTransition(type, &empty, 700, nullptr);
  }
  std::vector<Call> calls = s.Take();
  ASSERT_EQ(calls.size(), 2u);  // types 1 and 2, with a rule that was loaded
  EXPECT_EQ(calls[0].time, 700);
  EXPECT_EQ(calls[0].stopped, 1);
  EXPECT_EQ(calls[0].suspended, 1);
  EXPECT_EQ(s.window->drawingStopped.load(), 0);
  EXPECT_EQ(s.window->drawingSuspended.load(), 0);
  // The rule-image form redraws at once; its time is not scaled.
  s.Picture(1, 64, 48, 0x00FF0000);
  // Marks the screen dirty so that the redraw has something to do. The check below finds the red
  // picture without a frame tick in between.
  s.layers().InvalidateScreen();
  s.sys->TransitionMode = 0;
  s.window->UserTransition(1, &rule, 1000, nullptr);
  // Mode 0 would cut this to 250 in the plain form.
  EXPECT_EQ(s.Take().at(0).time, 1000);
  EXPECT_EQ(s.Screen(0, 0), 0x00FF0000u);
  // Transitions off: no pattern, the bytes cleared all the same.
  for (auto off : {0, 1}) {
    // Tests the two switches one at a time: first mode -1 with TransitionSkip 0, then mode 2 with
    // TransitionSkip 1.
    s.sys->TransitionMode = off ? 2 : -1;
    s.sys->TransitionSkip = off;
    s.window->drawingStopped = 1;
    EXPECT_FALSE(s.window->UserTransition(1, &rule, 100, nullptr));
    EXPECT_FALSE(s.window->Transition(1, 100, nullptr));
    EXPECT_EQ(s.window->drawingStopped.load(), 0);
    EXPECT_EQ(s.window->drawingSuspended.load(), 0);
  }
  // Effects: mode -1 still shakes, TransitionSkip does not; types 1 to 6 only.
  s.Take();
  s.sys->TransitionSkip = 0;
  s.sys->TransitionMode = -1;
  EXPECT_TRUE(s.window->Effect(6, -1, 5));
  EXPECT_FALSE(s.window->Effect(7, -1, 5));
  s.sys->TransitionSkip = 1;
  s.window->drawingStopped = 1;
  EXPECT_FALSE(s.window->Effect(1, -1, 5));
  EXPECT_EQ(s.window->drawingStopped.load(), 0);
  calls = s.Take();
  ASSERT_EQ(calls.size(), 1u);
  Call shake = E(6, -1, 5);
  // E() leaves the flag at 0, but the dispatcher stops drawing around the shake.
  shake.stopped = 1;
  EXPECT_EQ(calls[0], shake);
  // An inverted rectangle reaches the pattern as it is (the patterns draw nothing in it).
  s.sys->TransitionSkip = 0;
  s.sys->TransitionMode = 2;
  const Rect inverted{50, 40, 10, 5};
  EXPECT_TRUE(s.window->Transition(3, 10, &inverted));
  // Clamping changes nothing here because each edge already lies within the 64 x 48 screen, and
  // the edges are not swapped into order.
  EXPECT_EQ(Edges(s.Take().at(0).rect), (std::vector<int32_t>{50, 40, 10, 5}));
  // Without a layer list nothing runs and the bytes stay as they were.
  s.window->layerManager.reset();
  s.ctx->layerList = nullptr;
  s.sys->TransitionSkip = 0;
  s.sys->TransitionMode = 2;
  s.window->drawingStopped = 1;
  EXPECT_FALSE(s.window->Transition(1, 100, nullptr));
  EXPECT_FALSE(s.window->UserTransition(1, &rule, 100, nullptr));
  EXPECT_FALSE(s.window->Effect(1, 100, 5));
  EXPECT_EQ(s.window->drawingStopped.load(), 1);
  EXPECT_TRUE(s.Take().empty());
}

// ---- freezing and resuming ----

TEST(TransitionCommands, DrawStopWithParticlesInEachTransitionMode) {
  for (int32_t mode : {-1, 0, 1, 2}) {
    for (int32_t particles : {0, 2}) {
      Scene s;
      s.sys->TransitionMode = mode;
      s.Picture(40, 64, 48, 0x000000FF);                    // background
      s.Picture(50, 64, 48, 0x00FF0000)->visible = 1;       // an effect layer
      Layer* hiddenFx = s.Picture(51, 64, 48, 0x00FF0000);  // an effect layer, hidden
      hiddenFx->visible = 0;
      Layer* through = s.Picture(52, 4, 4, 0x00FF0000);  // already draws through its mask
      through->CreateWorkBuffer(64, 48);
      // A marker colour. Building a mask here would overwrite it with black or white, so finding
      // it intact later proves that the layer was skipped.
      std::fill(through->workPicture.colour.begin(), through->workPicture.colour.end(), 0x123456u);
      through->drawsThroughWorkPicture = 1;
      s.Picture(60, 8, 8, 0x0000FF00);  // above the effect layers
      Particles().mode = particles;
      EffectSlots().layer[0] = 50;
      EffectSlots().layer[1] = 51;
      EffectSlots().layer[2] = 52;
      // A slot may name a layer that does not exist, and "DrawStop" has to pass over it.
      EffectSlots().layer[3] = 77;  // no such layer
      s.layers().InvalidateScreen();
      s.Run("DrawStop");
      const std::string what =
          "mode " + std::to_string(mode) + " particles " + std::to_string(particles);
      EXPECT_EQ(s.window->drawingStopped.load(), 1) << what;
      EXPECT_EQ(s.redraws, 1) << what;
      // The present state is on screen (without the particle layers in mode -1).
      const uint32_t shown = (mode == -1 && particles) ? 0x000000FFu : 0x00FF0000u;
      // This point is covered by layers 40 and 50 but lies outside the small layers 52 and 60, so
      // it shows red with the effect layer and blue without it.
      EXPECT_EQ(s.Screen(20, 20), shown) << what;
      Layer* fx = s.layer(50);
      const bool masks = particles != 0 && (mode == 1 || mode == 2);
      EXPECT_EQ(fx->workPicture.ColourValid(), masks) << what;
      // "DrawStop" only prepares the mask; the layer is not yet switched to draw through it.
      EXPECT_EQ(fx->drawsThroughWorkPicture, 0) << what;
      if (masks) {
        // The mask is black where the 8 x 8 layer 60 covers the effect layer and white elsewhere.
        // A hidden layer's mask is white even at this covered point.
        EXPECT_EQ(test::At(fx->workPicture, 2, 2), 0u) << what;  // under layer 60
        EXPECT_EQ(test::At(fx->workPicture, 20, 20), 0x00FFFFFFu) << what;
        EXPECT_EQ(test::At(hiddenFx->workPicture, 2, 2), 0x00FFFFFFu) << what;  // white only
        EXPECT_EQ(test::At(through->workPicture, 2, 2), 0x00123456u) << what;   // skipped
        EXPECT_EQ(through->drawsThroughWorkPicture, 1) << what;
        // The scene without the effect layers, for the crossfade.
        EXPECT_EQ(test::At(s.window->effectFreeFrame, 20, 20), 0x000000FFu) << what;
        EXPECT_EQ(test::At(s.window->effectFreeFrame, 2, 2), 0x0000FF00u) << what;
      } else {
        // Without masks, even the work picture that the test gave layer 52 is gone, and the
        // effect-free frame is still white.
        EXPECT_FALSE(through->workPicture.ColourValid()) << what;
        EXPECT_EQ(test::At(s.window->effectFreeFrame, 20, 20), 0x00FFFFFFu) << what;
      }
      // Nothing changes on screen until drawing resumes, then everything at once.
      s.Run("GraphicHide", {50});
      // Layer 60 now covers 30 to 37 in both directions, so (31, 31) turns green once drawing
      // resumes. "DrawStart" must show that by itself, as no frame tick follows it.
      s.Run("GraphicMove", {60, 30, 30});
      s.clock.Frame();
      EXPECT_EQ(s.Screen(20, 20), shown) << what;
      s.Run("DrawStart");
      EXPECT_EQ(s.window->drawingStopped.load(), 0) << what;
      EXPECT_EQ(s.Screen(31, 31), 0x0000FF00u) << what;
      // The particle state is not a member of the scene, so it is reset here to keep it from
      // carrying over into the next combination.
      test::ResetParticles();
    }
  }
}

}  // namespace
}  // namespace quox
