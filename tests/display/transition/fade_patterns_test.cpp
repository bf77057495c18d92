// The pixel-by-pixel transitions on a fake host: the blend rows against the per-channel
// formula, the dither order, the crossfade's step table and late-step skipping, the timed
// crossfade, the soft diagonals and the random blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <utility>

#include "../transition_fake_host.h"
#include "display/image/blitter.h"
#include "display/transition/blend_arithmetic.h"
#include "display/transition/transition.h"
#include "platform/random.h"

namespace quox {
namespace {

using test::FakeTransitionHost;
using test::NewColour;
using test::OldColour;
using test::ScopedTransitionSettings;
using test::TickingClock;
using transition::BlendReference;

TEST(TransitionBlend, EveryFormGivesThePerChannelResult) {
  // A fixed seed makes a failing pixel pair come up again on the next run.
  std::mt19937 rng(12345);
  auto pixel = [&] { return uint32_t(rng()); };
  for (int i = 0; i < 200000; ++i) {
    const int n = 1 + int(rng() % 8);
    // The weight runs from 0 to 2^n with both ends included; for n = 3 that is 0 to 8, where 8 of
    // 8 is wholly one picture.
    const uint32_t w = rng() % ((1u << n) + 1);
    const uint32_t a = pixel(), b = pixel();
    const uint32_t ref = BlendReference(a, b, w, n);
    ASSERT_EQ(transition::BlendPacked(a, b, w, n), ref) << std::hex << a << " " << b << " " << w;
    // Each colour channel of the blend must lie between its two inputs. A carry or borrow leaking
    // from a neighbouring channel in the packed arithmetic would show up here.
    for (int shift = 0; shift < 24; shift += 8) {
      const uint32_t lo = std::min((a >> shift) & 0xFF, (b >> shift) & 0xFF);
      const uint32_t hi = std::max((a >> shift) & 0xFF, (b >> shift) & 0xFF);
      ASSERT_GE((ref >> shift) & 0xFF, lo);
      ASSERT_LE((ref >> shift) & 0xFF, hi);
    }
  }
  // The rows of every form over lengths that leave a tail, against the reference.
  for (int round = 0; round < 400; ++round) {
    // Lengths run from 0 to 39, so the empty row is covered too. The extra element in each vector
    // keeps the pointers valid when the count is 0.
    const int64_t count = int64_t(rng() % 40);
    std::vector<uint32_t> a(size_t(count) + 1), b(a.size()), d(a.size());
    std::vector<uint16_t> weights(a.size());
    for (size_t i = 0; i < a.size(); ++i) {
      a[i] = pixel();
      b[i] = pixel();
      weights[i] = uint16_t(rng() % 257);
    }
    const int n = 1 + int(rng() % 8);
    const uint32_t w = rng() % ((1u << n) + 1);
    const int32_t step = rng() % 2 ? -1 : 1;
    // Picks a start that keeps the whole ramp within 0 to 256. With 39 pixels a falling ramp
    // starts between 39 and 256 and ends at 1 or above; a rising one starts between 0 and 217 and
    // ends at 255 or below.
    const int32_t w0 =
        step < 0 ? int32_t(count + rng() % (257 - count)) : int32_t(rng() % (257 - count));
    std::vector<uint8_t> values(a.size());
    for (auto& v : values) v = uint8_t(rng());
    // From -2 to 257, so some thresholds lie below every byte value, which takes the second
    // picture throughout, and some above every one, which takes the first.
    const int32_t threshold = int32_t(rng() % 260) - 2;
    // Offsets that leave every weight inside, some at the ends, or all of them beyond.
    const int32_t offset = int32_t(rng() % 600) - 300;
    for (SimdForm form : {SimdForm::kPlain, SimdForm::kSse2, SimdForm::kAvx2}) {
      const transition::BlendRows& rows = transition::BlendRowsFor(form);
      SCOPED_TRACE(SimdFormName(form));
      rows.Const(d.data(), a.data(), b.data(), count, w, n);
      for (int64_t i = 0; i < count; ++i) ASSERT_EQ(d[i], BlendReference(a[i], b[i], w, n));
      rows.Ramp(d.data(), a.data(), b.data(), count, w0, step);
      for (int64_t i = 0; i < count; ++i)
        ASSERT_EQ(d[i], BlendReference(a[i], b[i], uint32_t(w0 + step * i), 8)) << i;
      rows.Weights(d.data(), a.data(), b.data(), weights.data(), count);
      for (int64_t i = 0; i < count; ++i)
        ASSERT_EQ(d[i], BlendReference(a[i], b[i], weights[i], 8)) << i;
      // The weight is the rule value plus the offset, held within 0 to 256. A value of 200 with
      // offset 100 gives 300 and so counts as 256.
      rows.RuleSoft(d.data(), a.data(), b.data(), values.data(), count, offset);
      for (int64_t i = 0; i < count; ++i)
        ASSERT_EQ(d[i],
                  BlendReference(a[i], b[i],
                                 uint32_t(std::clamp(int32_t(values[i]) + offset, 0, 256)), 8))
            << i;
      rows.Select(d.data(), a.data(), b.data(), values.data(), count, threshold);
      for (int64_t i = 0; i < count; ++i)
        ASSERT_EQ(d[i], int32_t(values[i]) >= threshold ? b[i] : a[i]) << i;
    }
    // In place over the first picture.
    std::vector<uint32_t> inPlace = a;
    // Source and destination are the same row here, so a form must read each pixel before it
    // writes over it. `a` stays untouched for the reference.
    transition::ActiveBlendRows().Const(inPlace.data(), inPlace.data(), b.data(), count, w, n);
    for (int64_t i = 0; i < count; ++i) ASSERT_EQ(inPlace[i], BlendReference(a[i], b[i], w, n));
  }
  // Every exponent and weight of the constant blend, the ends included, on one row whose
  // length leaves a tail; and every ramp of weights that starts or ends at a limit.
  std::vector<uint32_t> a(67), b(67), d(67);
  // 67 pixels are 64 and a tail of 3, whether a form takes four or eight at a time.
  for (size_t i = 0; i < a.size(); ++i) {
    a[i] = pixel();
    b[i] = pixel();
  }
  const int64_t count = int64_t(a.size());
  for (SimdForm form : {SimdForm::kPlain, SimdForm::kSse2, SimdForm::kAvx2}) {
    const transition::BlendRows& rows = transition::BlendRowsFor(form);
    SCOPED_TRACE(SimdFormName(form));
    for (int n = 1; n <= 8; ++n) {
      for (uint32_t w = 0; w <= (1u << n); ++w) {
        rows.Const(d.data(), a.data(), b.data(), count, w, n);
        for (int64_t i = 0; i < count; ++i)
          ASSERT_EQ(d[i], BlendReference(a[i], b[i], w, n)) << n << " " << w << " " << i;
      }
    }
    // Over 67 pixels the ramp from 190 ends at 256, the one from 66 falls to 0 and the one from 67
    // stops at 1. The steps of 3 run from 255 down to 57 and from 2 up to 200.
    for (const auto& [w0, step] :
         {std::pair{0, 1}, std::pair{1, 1}, std::pair{190, 1}, std::pair{66, -1}, std::pair{67, -1},
          std::pair{256, -1}, std::pair{255, -3}, std::pair{2, 3}}) {
      rows.Ramp(d.data(), a.data(), b.data(), count, w0, step);
      for (int64_t i = 0; i < count; ++i)
        ASSERT_EQ(d[i], BlendReference(a[i], b[i], uint32_t(w0 + step * i), 8)) << w0 << " " << i;
    }
  }
}

TEST(Dither, SixteenStepsInTheCellOrder) {
  ScopedTransitionSettings settings(2, 0);
  TickingClock clock;
  ScopedTimeSource time(&clock);
  // The host is one pixel larger than the rectangle on each side, so a write outside it would be
  // found by the scan, which covers the whole back buffer.
  FakeTransitionHost host(10, 10);
  const Rect r{1, 1, 9, 9};
  host.ComposeNewPicture(r);
  std::map<std::pair<int, int>, int> stepOf;
  int step = 0;
  // Notes the first step at which each pixel shows the new picture. The closing whole present is
  // left out, since it is not one of the sixteen steps.
  host.onPresent = [&](const FakeTransitionHost::Presented& p) {
    if (p.whole) return;
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x)
        if (host.Back(x, y) == NewColour(x, y) && !stepOf.count({x, y})) stepOf[{x, y}] = step;
    ++step;
  };
  const uint32_t start = clock.Now();
  ASSERT_TRUE(TransitionDither(host, 50, r));
  EXPECT_EQ(clock.Now() - start, 16u * 50u);
  const int order[16][2] = {{0, 0}, {2, 2}, {0, 2}, {2, 0}, {1, 1}, {3, 3}, {1, 3}, {3, 1},
                            {1, 0}, {1, 2}, {3, 0}, {3, 2}, {0, 1}, {2, 3}, {2, 1}, {0, 3}};
  EXPECT_EQ(stepOf.size(), 64u) << "every pixel of the rectangle, none outside";
  for (int k = 0; k < 16; ++k)
    for (int cy = 0; cy < 2; ++cy)
      for (int cx = 0; cx < 2; ++cx) {
        // The order counts from the rectangle's corner and not from the screen's. Entry 1 is (2,
        // 2), so with the corner at (1, 1) step 1 sets (3, 3), (7, 3), (3, 7) and (7, 7).
        const int x = 1 + order[k][0] + 4 * cx, y = 1 + order[k][1] + 4 * cy;
        EXPECT_EQ(stepOf[std::make_pair(x, y)], k) << x << "," << y;
      }
}

TEST(Crossfade, StepCountAndDelayByQuality) {
  struct Case {
    int32_t mode, time, n;
    int64_t delay;
  };
  // A crossfade has 2^n steps and lasts about eight times the given time, so the delay is 8 * time
  // / 2^n, rounded down. Mode 2 with 33 ms gives n = 4 and 264 / 16 = 16. The pairs 32 and 33, 65
  // and 66, 264 and 265 stand on either side of a change of n. The unlisted mode 7 falls back to
  // eight steps of the time itself.
  const Case cases[] = {{2, 100, 5, 25},  {1, 50, 3, 50},  {0, 25, 1, 100},  {2, 32, 3, 32},
                        {2, 33, 4, 16},   {2, 600, 8, 18}, {0, 264, 3, 264}, {0, 265, 4, 132},
                        {0, 65, 2, 130},  {0, 66, 3, 66},  {1, 31, 2, 62},   {1, 15, 1, 60},
                        {1, 2049, 8, 64}, {2, 0, 3, 0},    {7, 900, 3, 900}};
  for (const Case& c : cases) {
    StepSize st = CrossfadeStep(c.time, c.mode);
    EXPECT_EQ(st.size, c.n) << "mode " << c.mode << " time " << c.time;
    EXPECT_EQ(st.delay, c.delay) << "mode " << c.mode << " time " << c.time;
  }
}

// The weights the crossfade presented, read back from one pixel of the back buffer.
std::vector<int> PresentedWeights(const std::vector<uint32_t>& seen, int n) {
  std::vector<int> weights;
  for (uint32_t v : seen) {
    // Stays -1 when no weight gives the colour, which fails the comparison. If two weights gave
    // the same colour the higher would win, so the pixel's two colours must lie far enough apart.
    int found = -1;
    for (int k = 0; k <= (1 << n); ++k)
      if (BlendReference(OldColour(0, 0), NewColour(0, 0), uint32_t(k), n) == v) found = k;
    weights.push_back(found);
  }
  return weights;
}

TEST(Crossfade, ALateStepSkipsByQuality) {
  struct Case {
    int32_t mode;
    int n;
    std::vector<int> weights;
  };
  // 100 ms: modes 0 and 1 give 8 steps of 100 ms, mode 2 32 steps of 25 ms. The first
  // step takes 250 ms.
  std::vector<int> all32;
  for (int k = 1; k <= 32; ++k) all32.push_back(k);
  // After the 250 ms stall, mode 0 leaves out weights 2 and 3, mode 1 only weight 2, and mode 2
  // draws all 32 however late it runs.
  const Case cases[] = {{0, 3, {1, 4, 5, 6, 7, 8}}, {1, 3, {1, 3, 4, 5, 6, 7, 8}}, {2, 5, all32}};
  for (const Case& c : cases) {
    ScopedTransitionSettings settings(c.mode, 0);
    TickingClock clock;
    ScopedTimeSource time(&clock);
    FakeTransitionHost host(4, 1);
    // Pixel (0, 0) differs in red by 208 between the pictures: every weight shows.
    host.ComposeNewPicture(Rect{0, 0, 4, 1});
    std::vector<uint32_t> seen;
    host.onPresent = [&](const FakeTransitionHost::Presented& p) {
      if (p.whole) return;
      // `seen` is empty only at the first step, so the clock is pushed forward once.
      if (seen.empty()) clock.Advance(250);
      seen.push_back(host.Back(0, 0));
    };
    ASSERT_TRUE(TransitionCrossfade(host, 100, Rect{0, 0, 4, 1}));
    EXPECT_EQ(PresentedWeights(seen, c.n), c.weights) << "mode " << c.mode;
    EXPECT_TRUE(host.EndedWithWholePresent());
  }
}

TEST(Crossfade, ParticlesKeepMovingInBothPictures) {
  ScopedTransitionSettings settings(2, 0);
  TickingClock clock;
  ScopedTimeSource time(&clock);
  FakeTransitionHost host(8, 8);
  host.particles = true;
  host.drawsThroughWork = true;
  ASSERT_TRUE(TransitionCrossfade(host, 20, Rect{0, 0, 8, 8}));  // 8 steps
  // With particles on, each of the eight steps composes the new picture again and draws the effect
  // layers again for the old one.
  EXPECT_EQ(host.composes, 8);
  EXPECT_EQ(host.effectLayerDraws, 8);
  host.effectFree.type = kGraphicEmpty;  // no effect-free frame kept: the old picture stays
  // Both runs use the same host, so its counters have to go back to zero in between.
  host.composes = host.effectLayerDraws = 0;
  ASSERT_TRUE(TransitionCrossfade(host, 20, Rect{0, 0, 8, 8}));
  EXPECT_EQ(host.composes, 8);
  EXPECT_EQ(host.effectLayerDraws, 0);
}

TEST(Crossfade, TimedFormDrawsOnlyStepsStillAhead) {
  // The second setting of 1 sends TransitionCrossfade to the timed form; with 0 the same call
  // takes the stepped one.
  ScopedTransitionSettings settings(2, 1);
  TickingClock clock;
  ScopedTimeSource time(&clock);
  FakeTransitionHost host(4, 1);
  host.ComposeNewPicture(Rect{0, 0, 4, 1});
  std::vector<uint32_t> seen;
  host.onPresent = [&](const FakeTransitionHost::Presented& p) {
    if (!p.whole) seen.push_back(p.time);
  };
  const uint32_t start = clock.Now();
  ASSERT_TRUE(TransitionCrossfade(host, 1000, Rect{0, 0, 4, 1}));
  // One step drawn every 16 ms: 63 of the 256 within the second.
  EXPECT_EQ(seen.size(), 63u);
  // Presents fall at 0, 16, 32 and so on up to 992 ms; the next would come at 1008, past the end.
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i] - start, 16u * i);
  EXPECT_TRUE(host.EndedWithWholePresent());
  // Above 4096 ms all 256 steps are drawn and it ends early.
  FakeTransitionHost slow(4, 1);
  const uint32_t slowStart = clock.Now();
  ASSERT_TRUE(TransitionCrossfadeTimed(slow, 10000, Rect{0, 0, 4, 1}));
  EXPECT_EQ(slow.StepPresents(), 256u);
  // 256 steps of 16 ms make 4096 ms, well short of the 10000 asked for. The clock has run on from
  // the first part, so the start is read again.
  EXPECT_EQ(clock.Now() - slowStart, 4096u);
}

TEST(Crossfade, TimedFormPresentsWhereItGotToWhenStopped) {
  ScopedTransitionSettings settings(2, 1);
  TickingClock clock;
  ScopedTimeSource time(&clock);
  FakeTransitionHost host(4, 1);
  int checks = 0;
  // True on the third check alone, so the transition has to act on that one answer; a later check
  // would say go on.
  host.shouldStop = [&] { return ++checks == 3; };
  ASSERT_TRUE(TransitionCrossfadeTimed(host, 1000, Rect{0, 0, 4, 1}));
  EXPECT_TRUE(host.EndedWithWholePresent());
  // The stepped form and the others end unshown.
  FakeTransitionHost stepped(4, 1);
  // Both stop checks count in the same variable, so it starts again from zero for the second host.
  checks = 0;
  stepped.shouldStop = [&] { return ++checks == 3; };
  ASSERT_TRUE(TransitionDither(stepped, 0, Rect{0, 0, 4, 1}));
  EXPECT_FALSE(stepped.EndedWithWholePresent());
}

TEST(SoftDiagonals, BandStepAndDelay) {
  struct Case {
    int32_t time, mode;
    bool perStep;
    int32_t s;
    int64_t delay;
  };
  // The delay is time * size / 8, so a coarser step waits longer and the band keeps its speed: 200
  // ms at size 1, 100 at 2 and 50 at 4 all give 25. Without the per-step choice the size stays 8
  // and the delay is the time itself.
  const Case cases[] = {{200, 2, true, 1, 25}, {100, 2, true, 2, 25}, {50, 2, true, 4, 25},
                        {20, 2, true, 8, 20},  {10, 2, true, 16, 20}, {5, 0, true, 64, 40},
                        {50, 0, true, 8, 50},  {3, 1, true, 8, 3},    {200, 2, false, 8, 200}};
  for (const Case& c : cases) {
    StepSize st = SoftDiagonalStep(c.time, c.mode, c.perStep);
    EXPECT_EQ(st.size, c.s) << c.time << " mode " << c.mode;
    EXPECT_EQ(st.delay, c.delay) << c.time << " mode " << c.mode;
  }
}

TEST(SoftDiagonals, TheBlendedEdgeCrossesFromItsCorner) {
  ScopedTransitionSettings settings(1, 0);  // s = 8
  TickingClock clock;
  ScopedTimeSource time(&clock);
  const Rect r{0, 0, 64, 48};
  struct Case {
    int32_t type;
    size_t steps;
    int32_t x, y;  // the corner the new picture spreads from
  };
  // The two types that start from the right take 47 steps, one more than the two from the left.
  const Case cases[] = {{15, 46, 0, 0}, {16, 47, 63, 0}, {17, 46, 0, 47}, {18, 47, 63, 47}};
  for (const Case& c : cases) {
    FakeTransitionHost host(64, 48);
    host.ComposeNewPicture(r);
    std::vector<uint32_t> corner;
    host.onPresent = [&](const FakeTransitionHost::Presented& p) {
      if (!p.whole) corner.push_back(host.Back(c.x, c.y));
    };
    ASSERT_TRUE(TransitionSoftDiagonal(host, c.type, 0, r));
    ASSERT_EQ(corner.size(), c.steps) << c.type;
    const uint32_t o = OldColour(c.x, c.y), n = NewColour(c.x, c.y);
    // The band has not reached even its own corner at the first present, so that one still shows
    // the old picture.
    EXPECT_EQ(corner[0], o) << c.type;
    // Types 15 and 17 weight the new picture, 16 and 18 the old one with the pictures swapped. A
    // weight of 255 - 7 = 248 for the old leaves 8 of 256 for the new, the same share as from the
    // left.
    if (c.type == 15 || c.type == 17) {
      // The corner is reached at step 1 with weight 8, and is new 32 steps later.
      EXPECT_EQ(corner[1], BlendReference(o, n, 8, 8)) << c.type;
      // At 8 per step the weight is 248 at step 31, still short of 256, and reaches it at step 32.
      EXPECT_NE(corner[31], n) << c.type;
      EXPECT_EQ(corner[32], n) << c.type;
    } else {
      // From the right the band's weight goes to the old picture.
      EXPECT_EQ(corner[1], BlendReference(n, o, 255 - 7, 8)) << c.type;
    }
  }
  // Types 16 and 18 leave the last column to the final redraw, blended only.
  FakeTransitionHost host(64, 48);
  host.ComposeNewPicture(r);
  ASSERT_TRUE(TransitionSoftDiagonal(host, 16, 0, r));
  // Column 62 is wholly new while column 63 still holds 8 parts in 256 of the old picture. Only
  // the redraw that follows the steps completes it.
  EXPECT_EQ(host.Back(62, 0), NewColour(62, 0));
  EXPECT_EQ(host.Back(63, 0), BlendReference(NewColour(63, 0), OldColour(63, 0), 8, 8));
}

TEST(RandomBlocks, EveryBlockOnceInShuffledOrder) {
  ScopedTransitionSettings settings(2, 2);
  TickingClock clock;
  ScopedTimeSource time(&clock);
  // The blocks are shuffled with the program's shared random numbers, so seeding them fixes the
  // order for this test.
  SRand(7);
  FakeTransitionHost host(800, 480);
  // 640 by 480 in blocks of 64 makes 10 columns and 8 rows. The last row starts at 448 and is cut
  // to 32 lines.
  const Rect r{100, 0, 740, 480};
  host.ComposeNewPicture(r);
  std::set<std::pair<int, int>> done;
  std::vector<std::pair<int, int>> order;
  // Watch the top-left pixel of every block after each step through the stop check.
  host.shouldStop = [&] {
    for (int y = 0; y < 480; y += 64)
      for (int x = 100; x < 740; x += 64)
        if (host.Back(x, y) == NewColour(x, y) && done.insert({x, y}).second)
          order.push_back({x, y});
    return false;
  };
  const uint32_t start = clock.Now();
  ASSERT_TRUE(TransitionRandomBlocks(host, 64, 1000, r));
  EXPECT_EQ(host.stopChecks, 80);
  EXPECT_EQ(order.size(), 80u);
  // The last block starts at 100 + 9 * 64 = 676 and 7 * 64 = 448. The checks after it take its far
  // corner and the pixels just outside the left and right edges, which must stay old.
  EXPECT_TRUE(done.count({676, 448}));
  EXPECT_EQ(host.Back(739, 479), NewColour(739, 479));
  EXPECT_EQ(host.Back(99, 10), OldColour(99, 10));
  EXPECT_EQ(host.Back(740, 10), OldColour(740, 10));
  // There is no wait after the last block, so 79 of the 80 shares of the second pass: 79000 / 80 =
  // 987 ms.
  EXPECT_EQ(clock.Now() - start, 79u * 1000u / 80u);
  bool shuffled = false;
  for (size_t i = 1; i < order.size(); ++i) shuffled |= order[i] < order[i - 1];
  EXPECT_TRUE(shuffled);
}

TEST(RandomBlocks, ThreeHundredSmallBlocksAtTenMilliseconds) {
  ScopedTransitionSettings settings(2, 0);
  TickingClock clock;
  ScopedTimeSource time(&clock);
  FakeTransitionHost host(640, 480);
  const uint32_t start = clock.Now();
  ASSERT_TRUE(RunTransitionType(host, 20, 10, Rect{0, 0, 640, 480}));
  // Blocks of 32 fill 640 by 480 as 20 by 15 = 300. Each is presented as its own step, and here
  // the last one is waited for too, giving 300 * 10 = 3000 ms.
  EXPECT_EQ(host.StepPresents(), 300u);
  EXPECT_EQ(clock.Now() - start, 3000u);
  // An empty rectangle has no blocks: presented at once.
  FakeTransitionHost empty(16, 16);
  // The right and bottom edges lie before the left and top, which counts as empty. The transition
  // still succeeds, with one present of the whole picture and no step.
  ASSERT_TRUE(TransitionRandomBlocks(empty, 32, 10, Rect{8, 8, 4, 4}));
  ASSERT_EQ(empty.presents.size(), 1u);
  EXPECT_TRUE(empty.presents[0].whole);
}

}  // namespace
}  // namespace quox
