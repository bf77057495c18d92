// Rule-picture transitions and screen shakes on a fake host: the order a rule picture
// gives, its bounds, the soft fade, and the shakes' offsets and periods.
#include <gtest/gtest.h>

#include "../transition_fake_host.h"
#include "display/transition/blend_arithmetic.h"
#include "display/transition/transition.h"

namespace quox {
namespace {

using test::FakeTransitionHost;
using test::NewColour;
using test::OldColour;
using test::ScopedTransitionSettings;
using test::TickingClock;

// A rule picture of w x h; `white(x, y)` picks white pixels, the rest is black.
template <typename Pick>
void MakeRule(Graphic& rule, int32_t w, int32_t h, Pick white) {
  // ColourLine takes picture lines counted from the top, so white(x, y) sees picture coordinates
  // whatever the order of the rows in memory.
  rule.Create(w, h, 32);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) rule.ColourLine(y)[x] = white(x, y) ? 0x00FFFFFF : 0;
}

// At which drawn step (1-based) each probed pixel first showed the new picture.
struct SwitchSteps {
  // Screen positions as (x, y). The step list runs parallel to this one, and 0 there means the new
  // colour was not seen at any drawn step.
  std::vector<std::pair<int32_t, int32_t>> probes;
  std::vector<int> step;
};

// Clears the results and installs an onPresent hook that compares each probe with its new colour.
// The hook holds references to host and s, so both must outlive the run, and it takes the place of
// a hook set earlier.
void Watch(FakeTransitionHost& host, SwitchSteps& s) {
  s.step.assign(s.probes.size(), 0);
  host.onPresent = [&host, &s, drawn = 0](const FakeTransitionHost::Presented& p) mutable {
    // The closing whole present is not a step: a pixel that changes only there keeps 0 rather than
    // getting a late number.
    if (p.whole) return;
    ++drawn;
    for (size_t i = 0; i < s.probes.size(); ++i) {
      auto [x, y] = s.probes[i];
      if (!s.step[i] && host.Back(x, y) == NewColour(x, y)) s.step[i] = drawn;
    }
  };
}

TEST(RuleTransitions, BrightPartsSwitchFirst) {
  ScopedTransitionSettings settings(0, 0);  // neither the mode nor the pacing applies
  TickingClock clock;
  ScopedTimeSource time(&clock);
  FakeTransitionHost host(8, 2);
  Graphic rule;
  MakeRule(rule, 8, 2, [](int32_t x, int32_t) { return x < 4; });
  host.ComposeNewPicture(Rect{0, 0, 8, 2});
  // Two probes in the white half (x < 4) and two in the black half, on both rows.
  SwitchSteps s{{{0, 0}, {3, 1}, {4, 0}, {7, 1}}, {}};
  Watch(host, s);
  const uint32_t start = clock.Now();
  ASSERT_TRUE(RunRuleTransition(host, kRuleTransitionHard, rule, 2560, Rect{0, 0, 8, 2}));
  // White switches at step 1 and black at step 255, so the last of the 256 steps changes nothing
  // here. Over 2560 ms each step gets 10 ms.
  EXPECT_EQ(s.step, (std::vector<int>{1, 1, 255, 255}));
  EXPECT_EQ(host.StepPresents(), 256u);
  EXPECT_EQ(clock.Now() - start, 2560u);
  EXPECT_TRUE(host.EndedWithWholePresent());
}

TEST(RuleTransitions, ARulePictureIsReadWithinItsBounds) {
  ScopedTransitionSettings settings(2, 0);
  TickingClock clock;
  ScopedTimeSource time(&clock);
  FakeTransitionHost host(8, 4);
  // 4 x 2, white on its top line only: picture line 0 is its last memory row. Pixels
  // beyond it count as black.
  Graphic rule;
  MakeRule(rule, 4, 2, [](int32_t, int32_t y) { return y == 0; });
  host.ComposeNewPicture(Rect{0, 0, 8, 4});
  // In order: on the white line, on the black line, right of the 4-pixel-wide rule, and below its
  // two lines. Only the first may switch early.
  SwitchSteps s{{{0, 0}, {0, 1}, {5, 0}, {1, 3}}, {}};
  Watch(host, s);
  ASSERT_TRUE(RunRuleTransition(host, kRuleTransitionHard, rule, 256, Rect{0, 0, 8, 4}));
  EXPECT_EQ(s.step, (std::vector<int>{1, 255, 255, 255}));
}

TEST(RuleTransitions, EmptyRuleOrZeroTime) {
  ScopedTransitionSettings settings(2, 0);
  TickingClock clock;
  ScopedTimeSource time(&clock);
  FakeTransitionHost host(8, 4);
  Graphic empty;
  EXPECT_FALSE(RunRuleTransition(host, kRuleTransitionSoft, empty, 1000, Rect{0, 0, 8, 4}));
  EXPECT_TRUE(host.presents.empty());
  Graphic rule;
  MakeRule(rule, 8, 4, [](int32_t, int32_t) { return true; });
  // A kind that is neither hard nor soft is refused even with a usable rule. The single present
  // counted further down shows that this call presented nothing.
  EXPECT_FALSE(RunRuleTransition(host, 3, rule, 1000, Rect{0, 0, 8, 4}));
  // Time 0: every step is late; only the final present.
  ASSERT_TRUE(RunRuleTransition(host, kRuleTransitionHard, rule, 0, Rect{0, 0, 8, 4}));
  ASSERT_EQ(host.presents.size(), 1u);
  EXPECT_TRUE(host.presents[0].whole);
}

TEST(RuleTransitions, SoftWhiteRuleFadesEveryPixelTogether) {
  ScopedTransitionSettings settings(2, 2);
  TickingClock clock;
  ScopedTimeSource time(&clock);
  FakeTransitionHost host(8, 2);
  Graphic rule;
  MakeRule(rule, 8, 2, [](int32_t, int32_t) { return true; });
  host.ComposeNewPicture(Rect{0, 0, 8, 2});
  std::vector<std::vector<uint32_t>> frames;
  // Copies the back buffer at each step, so frames[k] is the picture after step k + 1.
  host.onPresent = [&](const FakeTransitionHost::Presented& p) {
    if (!p.whole) frames.push_back(host.back.colour);
  };
  ASSERT_TRUE(RunRuleTransition(host, kRuleTransitionSoft, rule, 2560, Rect{0, 0, 8, 2}));
  ASSERT_EQ(frames.size(), 256u);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      const size_t i = size_t((1 - y) * 8 + x);  // memory rows are bottom-up
      const uint32_t o = OldColour(x, y), n = NewColour(x, y);
      // For white the blend weight is twice the step number: step 1 gives 2, step 64 gives 128,
      // and step 128 reaches the full 256, where the pixel equals the new colour. Steps 129 to 256
      // must leave it there.
      EXPECT_EQ(frames[0][i], transition::BlendReference(o, n, 2, 8));
      EXPECT_EQ(frames[63][i], transition::BlendReference(o, n, 128, 8));
      EXPECT_NE(frames[126][i], n);
      EXPECT_EQ(frames[127][i], n) << "new at step 128";
      EXPECT_EQ(frames[255][i], n);
    }
  // A black rule starts at step 128 and is new at 256.
  FakeTransitionHost dark(2, 1);
  Graphic black;
  MakeRule(black, 2, 1, [](int32_t, int32_t) { return false; });
  dark.ComposeNewPicture(Rect{0, 0, 2, 1});
  SwitchSteps s{{{0, 0}}, {}};
  Watch(dark, s);
  ASSERT_TRUE(RunRuleTransition(dark, kRuleTransitionSoft, black, 256, Rect{0, 0, 2, 1}));
  // 256 means the last step itself completed the fade. Had only the closing whole present done it,
  // the value would be 0.
  EXPECT_EQ(s.step[0], 256);
}

// Positive offsets move right and down, and a negative amplitude mirrors the movement. Types 5 and
// 6 share one pattern of twelve offsets at different strengths: type 5 with amplitude 9 uses 4 and
// 2 (a half and a quarter, rounded toward zero), type 6 with amplitude 5 uses 5 and 2.
TEST(Shakes, OffsetsByType) {
  struct Case {
    int32_t type, amplitude;
    std::vector<std::pair<int64_t, int64_t>> offsets;
  };
  const Case cases[] = {
      {1, 5, {{0, 5}, {0, -5}, {0, 5}, {0, -5}}},
      {2, 5, {{5, 0}, {-5, 0}, {5, 0}, {-5, 0}}},
      {3, 5, {{5, -5}, {-5, 5}, {5, -5}, {-5, 5}}},
      {4, 5, {{-5, -5}, {5, 5}, {-5, -5}, {5, 5}}},
      {1, -3, {{0, -3}, {0, 3}, {0, -3}, {0, 3}}},
      {5,
       9,
       {{-4, -4},
        {4, -4},
        {-4, 4},
        {4, 4},
        {-2, -2},
        {4, 4},
        {4, -4},
        {-4, -4},
        {-4, 2},
        {0, -4},
        {-2, 4},
        {4, -4}}},
      {6,
       5,
       {{-5, -5},
        {5, -5},
        {-5, 5},
        {5, 5},
        {-2, -2},
        {5, 5},
        {5, -5},
        {-5, -5},
        {-5, 2},
        {0, -5},
        {-2, 5},
        {5, -5}}},
  };
  for (const Case& c : cases) {
    // Must be an ASSERT, because the frame count bounds the index into the expected offsets below.
    ASSERT_EQ(size_t(ShakeFrameCount(c.type)), c.offsets.size());
    for (int32_t f = 0; f < ShakeFrameCount(c.type); ++f) {
      int64_t dx = 0, dy = 0;
      ShakeOffset(c.type, c.amplitude, f, dx, dy);
      EXPECT_EQ(std::make_pair(dx, dy), c.offsets[size_t(f)])
          << "type " << c.type << " frame " << f + 1;
    }
  }
  int64_t dx = 0, dy = 0;
  ShakeOffset(6, INT32_MIN, 0, dx, dy);  // no overflow at the range's end
  // The first offset is the negated amplitude, 2147483648, which does not fit in 32 bits. The
  // negation therefore has to happen in 64 bits.
  EXPECT_EQ(dx, -int64_t(INT32_MIN));
}

TEST(Shakes, Periods) {
  struct Case {
    int32_t type, time, waitType;
    int64_t period;
  };
  // Under wait type 1 the time covers the whole shake and is divided by its frame count: 600 / 12
  // = 50 and 400 / 4 = 100, while 11 / 12 and -1 / 4 give 0. Under the other wait types shown it
  // is the period itself, and -1 selects a default of 100 or 50.
  const Case cases[] = {{1, -1, 0, 100},  {5, -1, 2, 50}, {3, 30, 0, 30}, {6, 600, 1, 50},
                        {1, 400, 1, 100}, {1, -1, 1, 0},  {5, 11, 1, 0},  {4, 0, 1, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(ShakePeriod(c.type, c.time, c.waitType), c.period)
        << "type " << c.type << " time " << c.time << " wait type " << c.waitType;
}

TEST(Shakes, ThePictureMovesOnBlackAndComesBack) {
  ScopedTransitionSettings settings(-1, 0);  // the effect quality does not apply
  TickingClock clock;
  ScopedTimeSource time(&clock);
  FakeTransitionHost host(8, 12);
  std::vector<std::pair<uint32_t, uint32_t>> topBottom;
  host.onPresent = [&](const FakeTransitionHost::Presented& p) {
    EXPECT_TRUE(p.whole);
    topBottom.push_back({host.Back(0, 0), host.Back(0, 11)});
  };
  const uint32_t start = clock.Now();
  ASSERT_TRUE(RunEffectType(host, 1, -1, 5));
  // Four frames of the default 100 ms. The fifth present, which restores the picture, adds no
  // time.
  EXPECT_EQ(clock.Now() - start, 400u);
  ASSERT_EQ(topBottom.size(), 5u);
  // Down by 5: black at the top; up by 5: black at the bottom; then the picture again.
  EXPECT_EQ(topBottom[0], std::make_pair(0u, OldColour(0, 6)));
  EXPECT_EQ(topBottom[1], std::make_pair(OldColour(0, 5), 0u));
  EXPECT_EQ(topBottom[4], std::make_pair(OldColour(0, 0), OldColour(0, 11)));
  EXPECT_EQ(host.back.colour, host.oldPicture.colour);
  EXPECT_FALSE(RunEffectType(host, 7, -1, 5));
}

}  // namespace
}  // namespace quox
