// The transition dispatcher's timing on a fake host with a virtual clock: default times
// and their scaling, the rectangle clamp, both pacing rules, the stop rule against a real
// window's input counters, and sleeps that end when the program is asked to exit.
#include "display/transition/transition.h"

#include <gtest/gtest.h>

#include "../transition_fake_host.h"
#include "display/transition/transition_steps.h"
#include "display/window/game_window.h"

namespace quox {
namespace {

using test::FakeTransitionHost;
using test::ScopedTransitionSettings;
using test::TickingClock;

TEST(TransitionTiming, DefaultTimesAndScaling) {
  struct Case {
    int32_t type, time, waitType, expected;
  };
  const Case defaults[] = {
      {2, -1, 0, 100},   {2, -1, 1, 1000}, {2, -1, 2, 1000}, {29, -1, 0, 1000}, {29, -1, 1, 1000},
      {29, -1, 2, 1000}, {1, -1, 1, 50},   {20, -5, 0, 10},  {19, -1, 0, 50},   {40, -1, 0, 1000},
      {3, -1, 2, 1000},  {7, 0, 0, 0},     {7, 250, 2, 250},
  };
  for (const Case& c : defaults)
    EXPECT_EQ(TransitionDefaultTime(c.type, c.time, c.waitType), c.expected)
        << "type " << c.type << " time " << c.time << " wait type " << c.waitType;

  struct Scale {
    int32_t time, mode, expected;
  };
  const Scale scales[] = {{3, 0, 1}, {0, 0, 1}, {100, 0, 25}, {3, 1, 1},   {100, 1, 50},
                          {0, 2, 0}, {7, 2, 7}, {9, 5, 9},    {50, -1, 50}};
  for (const Scale& s : scales)
    EXPECT_EQ(ScaleTransitionTime(s.time, s.mode), s.expected) << s.time << " mode " << s.mode;
}

TEST(TransitionTiming, RectangleClampKeepsInvertedRectanglesEmpty) {
  Rect big{-10, -10, 5000, 5000};
  Rect r = ClampTransitionRect(&big, 640, 480);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, 640);
  EXPECT_EQ(r.bottom, 480);
  r = ClampTransitionRect(nullptr, 64, 48);
  EXPECT_EQ(r.right, 64);
  EXPECT_EQ(r.bottom, 48);
  Rect inverted{5000, 10, 20, 5};
  EXPECT_TRUE(RectEmpty(ClampTransitionRect(&inverted, 64, 48)));
}

TEST(TransitionTiming, UnknownTypeRunsNothing) {
  ScopedTransitionSettings settings(2, 0);
  TickingClock clock;
  ScopedTimeSource time(&clock);
  FakeTransitionHost host(16, 16);
  EXPECT_FALSE(RunTransitionType(host, 40, 1000, Rect{0, 0, 16, 16}));
  EXPECT_FALSE(RunTransitionType(host, 0, 1000, Rect{0, 0, 16, 16}));
  EXPECT_FALSE(RunEffectType(host, 7, 1000, 5));
  EXPECT_TRUE(host.presents.empty());
  EXPECT_TRUE(clock.sleeps.empty());
}

// The old picture holds the source's lines; a heap buffer's padding words are not copied
// past the end of the copy, and an old copy's planes are replaced.
TEST(TransitionOldPicture, CopyHoldsTheLinesOfSectionsAndBuffers) {
  for (bool buffer : {false, true}) {
    Graphic src;
    ASSERT_TRUE(buffer ? src.CreateBuffer(5, 3, 32) : src.Create(5, 3, 32));
    for (size_t i = 0; i < src.colour.size(); ++i) src.colour[i] = uint32_t(i * 2654435761u);
    Graphic old;
    ASSERT_TRUE(old.Create(9, 9, 32));
    ASSERT_TRUE(old.CreateAlphaPlane());
    ASSERT_TRUE(transition::CopyPicture(old, src));
    EXPECT_EQ(old.width, 5);
    EXPECT_EQ(old.height, 3);
    EXPECT_EQ(old.type, kGraphicOpaque);
    EXPECT_TRUE(old.ColourValid());
    EXPECT_FALSE(old.HasAlpha());
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(old.ColourLine(y)[x], src.ColourLine(y)[x]);
  }
  Graphic empty, old;
  EXPECT_FALSE(transition::CopyPicture(old, empty));
}

TEST(TransitionPacing, TotalDurationSkipsLateStepsWhenTheClockJumps) {
  // Type 3 over 64 columns in 8-column strips, 1000 ms: step i is due at 125 i.
  ScopedTransitionSettings settings(2, 2);
  TickingClock clock;
  ScopedTimeSource time(&clock);
  FakeTransitionHost host(64, 8);
  host.ComposeNewPicture(Rect{0, 0, 64, 8});
  const uint32_t start = clock.Now();
  int drawn = 0;
  host.onPresent = [&](const FakeTransitionHost::Presented& p) {
    if (p.whole) return;
    // The step due at 250 took 400 ms to draw: steps 3 and 4 (due 375, 500) fall behind.
    if (++drawn == 2) clock.Advance(400);
  };
  ASSERT_TRUE(TransitionWipe(host, 3, 1000, Rect{0, 0, 64, 8}));
  std::vector<uint32_t> at;
  for (auto& p : host.presents) at.push_back(p.time - start);
  // Step 0 (due 0) is never presented alone; steps 1 and 2 are, then the clock is at 525;
  // steps 3 and 4 are late; 5, 6 and 7 are presented again, then the whole picture.
  EXPECT_EQ(at, (std::vector<uint32_t>{0, 125, 525, 625, 750, 875}))
      << "presents at " << ::testing::PrintToString(at);
  EXPECT_EQ(host.StepPresents(), 5u);
  for (auto& p : host.presents) {
    if (p.whole) continue;
    EXPECT_EQ(p.rect.right, 64) << "total-duration pacing presents the rectangle";
  }
  EXPECT_TRUE(host.EndedWithWholePresent());
  EXPECT_EQ(host.Back(3, 3), test::NewColour(3, 3));
}

TEST(TransitionPacing, PerStepSleepsTheRestOfEachDelay) {
  // Type 9 (16 steps); every present costs 7 ms of drawing, each step 20 ms in all.
  ScopedTransitionSettings settings(2, 1);
  TickingClock clock;
  ScopedTimeSource time(&clock);
  FakeTransitionHost host(16, 32);
  host.onPresent = [&](const FakeTransitionHost::Presented& p) {
    if (!p.whole) clock.Advance(7);
  };
  const uint32_t start = clock.Now();
  ASSERT_TRUE(TransitionBlinds(host, 9, 20, Rect{0, 0, 16, 32}));
  EXPECT_EQ(clock.Now() - start, 16u * 20u);
  EXPECT_EQ(host.StepPresents(), 16u);
  // A step slower than its delay is followed at once by the next.
  clock.sleeps.clear();
  FakeTransitionHost slow(16, 32);
  slow.onPresent = [&](const FakeTransitionHost::Presented& p) {
    if (!p.whole) clock.Advance(30);
  };
  ASSERT_TRUE(TransitionBlinds(slow, 9, 20, Rect{0, 0, 16, 32}));
  EXPECT_TRUE(clock.sleeps.empty());
}

TEST(TransitionPacing, HugeTimesSleepInSlicesThatEndOnEveryRequest) {
  for (int flag = 0; flag < 4; ++flag) {
    // Per-step blinds and the time-driven slide-out.
    for (int32_t type : {7, 29}) {
      ScopedTransitionSettings settings(2, 0);
      TickingClock clock;
      ScopedTimeSource time(&clock);
      FakeTransitionHost host(16, 16);
      host.ComposeNewPicture(Rect{0, 0, 16, 16});
      SystemData& sd = GetSystemData();
      std::atomic<uint8_t>* flags[] = {&sd.ExitFlag, &sd.QuitFlag, &sd.LoadRequestFlag,
                                       &sd.RestartFlag};
      const uint32_t start = clock.Now();
      clock.onSleep = [&] {
        if (clock.Now() - start > 100) *flags[flag] = 1;
      };
      ASSERT_TRUE(RunTransitionType(host, type, 0x7FFFFFFF, Rect{0, 0, 16, 16}));
      SCOPED_TRACE(testing::Message() << "flag " << flag << " type " << type);
      EXPECT_LE(clock.LongestSleep(), 16u);
      EXPECT_LT(clock.Now() - start, 200u);
      // Exit ends the transition at once (the slide also on quit); the other requests let
      // it finish with the new picture, without sleeping.
      const bool atOnce = flag == 0 || (flag == 1 && type == 29);
      EXPECT_EQ(host.EndedWithWholePresent(), !atOnce);
      if (!atOnce) {
        EXPECT_EQ(host.Back(3, 3), test::NewColour(3, 3));
      }
    }
  }
}

// The stop rule on a real window: a pending click ends a skippable transition after the
// current step and stays pending for the wait that follows.
class WindowStopHost : public FakeTransitionHost {
 public:
  WindowStopHost(classWindow& w) : FakeTransitionHost(32, 32), window(w) {}
  bool TransitionShouldStop() override { return window.TransitionShouldStop(); }
  classWindow& window;
};

TEST(TransitionStop, AClickEndsOnlyASkippableTransitionAndStaysPending) {
  for (uint8_t skippable : {0, 1}) {
    ScopedTransitionSettings settings(2, 0);
    TickingClock clock;
    ScopedTimeSource time(&clock);
    classWindow window;
    window.transitionSkippable = skippable;
    window.leftInput.Press(false);
    WindowStopHost host(window);
    ASSERT_TRUE(TransitionBlinds(host, 7, 10, Rect{0, 0, 32, 32}));
    EXPECT_EQ(host.StepPresents(), skippable ? 1u : 16u);
    EXPECT_EQ(host.EndedWithWholePresent(), skippable == 0) << "a stopped transition ends unshown";
    EXPECT_TRUE(window.leftInput.Pending());
  }
}

TEST(TransitionStop, ExitEndsEveryPatternButNotTheShakes) {
  ScopedTransitionSettings settings(2, 0);
  TickingClock clock;
  ScopedTimeSource time(&clock);
  GetSystemData().ExitFlag = 1;
  for (int32_t type = 1; type <= kTransitionTypeCount; ++type) {
    FakeTransitionHost host(64, 48);
    host.ComposeNewPicture(Rect{0, 0, 64, 48});
    ASSERT_TRUE(RunTransitionType(host, type, 40, Rect{0, 0, 64, 48})) << type;
    EXPECT_LE(host.presents.size(), 3u) << "type " << type;
    EXPECT_EQ(host.stopChecks, 0) << "exit is checked before the player's request";
  }
  FakeTransitionHost shaken(16, 16);
  ASSERT_TRUE(RunEffectType(shaken, 1, -1, 5));
  EXPECT_EQ(shaken.presents.size(), 5u);
}

}  // namespace
}  // namespace quox
