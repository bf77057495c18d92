// The geometric transitions on a fake host: strip sequences and their refinement, the
// blind order, ragged wipes copying every line once, quarter-split step sizes and
// movement, split wipes and openings, and slide-outs on a virtual clock.
#include <gtest/gtest.h>

#include <map>

#include "../transition_fake_host.h"
#include "display/transition/transition.h"

namespace quox {
namespace {

using test::FakeTransitionHost;
using test::NewColour;
using test::OldColour;
using test::ScopedTransitionSettings;
using test::TickingClock;

bool Same(const Rect& a, const Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Leaves out presents made without a rectangle, so the whole-picture present that closes a
// transition does not count as an extra strip. The rest stay in the order they were made.
std::vector<Rect> StepRects(const FakeTransitionHost& host) {
  std::vector<Rect> out;
  for (auto& p : host.presents)
    if (!p.whole) out.push_back(p.rect);
  return out;
}

TEST(Wipes, StripWidthAndDelay) {
  struct Case {
    int32_t time, mode;
    bool perStep;
    int32_t s;
    int64_t delay;
  };
  // In the per-step rows of mode 2 the delay is time x size / 8: 100 ms at size 2 gives 25, 64 ms
  // at size 2 gives 16, 20 ms stays at size 8 with 20. The mode 1 row and the row without perStep
  // keep size 8 and the full time.
  const Case cases[] = {{200, 2, true, 1, 25},  {100, 2, true, 2, 25}, {20, 2, true, 8, 20},
                        {64, 2, true, 2, 16},   {32, 2, true, 4, 16},  {200, 1, true, 8, 200},
                        {200, 2, false, 8, 200}};
  for (const Case& c : cases) {
    StepSize st = WipeStep(c.time, c.mode, c.perStep);
    EXPECT_EQ(st.size, c.s) << c.time << " mode " << c.mode;
    EXPECT_EQ(st.delay, c.delay) << c.time << " mode " << c.mode;
  }
}

TEST(Wipes, EachDirectionPresentsItsStripsInOrder) {
  ScopedTransitionSettings settings(2, 0);
  TickingClock clock;
  ScopedTimeSource time(&clock);
  const Rect r{4, 2, 36, 22};
  // The 32 columns split evenly into four strips of 8. The 20 rows split into 8, 8 and a rest of 4
  // that comes last, so it lies at the bottom for type 5 and at the top for type 6, which runs
  // upwards.
  const std::map<int32_t, std::vector<Rect>> expected = {
      {3, {{4, 2, 12, 22}, {12, 2, 20, 22}, {20, 2, 28, 22}, {28, 2, 36, 22}}},
      {4, {{28, 2, 36, 22}, {20, 2, 28, 22}, {12, 2, 20, 22}, {4, 2, 12, 22}}},
      {5, {{4, 2, 36, 10}, {4, 10, 36, 18}, {4, 18, 36, 22}}},
      {6, {{4, 14, 36, 22}, {4, 6, 36, 14}, {4, 2, 36, 6}}},
  };
  for (auto& [type, strips] : expected) {
    FakeTransitionHost host(40, 24);
    // Puts the new picture into the composed frame inside r only, so the colour checks below can
    // tell copied pixels from untouched ones.
    host.ComposeNewPicture(r);
    ASSERT_TRUE(TransitionWipe(host, type, 10, r));
    std::vector<Rect> got = StepRects(host);
    ASSERT_EQ(got.size(), strips.size()) << "type " << type;
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_TRUE(Same(got[i], strips[i])) << type << " " << i;
    EXPECT_TRUE(host.EndedWithWholePresent());
    // The first two pixels are the inclusive corners of r; the next two lie one column outside it
    // on either side. Right and bottom are exclusive, so column 36 must keep the old picture.
    EXPECT_EQ(host.Back(4, 2), NewColour(4, 2));
    EXPECT_EQ(host.Back(35, 21), NewColour(35, 21));
    EXPECT_EQ(host.Back(3, 2), OldColour(3, 2));
    EXPECT_EQ(host.Back(36, 21), OldColour(36, 21));
  }
}

TEST(Wipes, TotalDurationNeverWaitsPastTheTime) {
  ScopedTransitionSettings settings(2, 2);
  TickingClock clock;
  ScopedTimeSource time(&clock);
  FakeTransitionHost host(640, 4);
  host.ComposeNewPicture(Rect{0, 0, 640, 4});
  const uint32_t start = clock.Now();
  // The rectangle is 440 wide, 55 strips of 8, and starts away from the host's left edge, so due
  // times have to be counted from the rectangle and not from the screen.
  ASSERT_TRUE(TransitionWipe(host, 4, 1000, Rect{100, 0, 540, 4}));
  // 55 strips; the first, at the right edge, is due at 0, the last at 1000 x 432 / 440.
  EXPECT_EQ(host.StepPresents(), 54u);
  // 1000 x 432 / 440 is 981 in whole numbers: the closing present comes when the last strip, 432
  // pixels in, is due, and not after the full 1000 ms.
  EXPECT_EQ(host.presents.back().time - start, 1000u * 432u / 440u);
  EXPECT_EQ(host.Back(539, 0), NewColour(539, 0));
}

TEST(Wipes, AnEmptyExtentPresentsAtOnce) {
  ScopedTransitionSettings settings(2, 0);
  TickingClock clock;
  ScopedTimeSource time(&clock);
  // The rectangle has no width but is 8 rows high. Type 5 moves along the height, so its own
  // direction is not empty, and it too must give a single present without waiting out the 1000 ms.
  for (int32_t type : {3, 5, 23, 27}) {
    FakeTransitionHost host(16, 16);
    ASSERT_TRUE(RunTransitionType(host, type, 1000, Rect{8, 4, 8, 12}));
    EXPECT_EQ(host.presents.size(), 1u) << type;
    EXPECT_TRUE(clock.sleeps.empty()) << type;
  }
}

// Records at which step each line turned new, turning it old again so that a second
// copy of the same line is seen too.
struct LineSteps {
  std::map<int32_t, std::vector<int32_t>> steps;  // line -> steps that copied it
  // Number of rectangle presents seen so far, which is the index of the step being presented.
  // After the run it is the total number of steps.
  int32_t step = 0;
};

// Tests one pixel per line, at row 0 for columns and at column 0 for rows. That is enough to tell
// the pictures apart, because the top colour byte is 0x10 in the old one and 0xE0 in the new. The
// callback keeps references to host and seen, so both must outlive the transition.
void WatchLines(FakeTransitionHost& host, LineSteps& seen, bool columns) {
  host.onPresent = [&host, &seen, columns](const FakeTransitionHost::Presented& p) {
    // Returns before the counter at the end moves on, so the closing whole-picture present is not
    // taken for a step.
    if (p.whole) return;
    const int32_t lines = columns ? host.back.width : host.back.height;
    for (int32_t i = 0; i < lines; ++i) {
      const int32_t x = columns ? i : 0, y = columns ? 0 : i;
      if (host.Back(x, y) == NewColour(x, y)) {
        seen.steps[i].push_back(seen.step);
        if (columns) {
          // Restores the full line and not just the tested pixel, with the same colours the host
          // was built with. Without this a line copied at step 0 would be recorded again at every
          // later step.
          for (int32_t yy = 0; yy < host.back.height; ++yy)
            host.back.ColourLine(yy)[i] = OldColour(i, yy);
        } else {
          for (int32_t xx = 0; xx < host.back.width; ++xx)
            host.back.ColourLine(i)[xx] = OldColour(xx, i);
        }
      }
    }
    ++seen.step;
  };
}

TEST(Blinds, LinesComeInTheirOrder) {
  ScopedTransitionSettings settings(2, 0);
  TickingClock clock;
  ScopedTimeSource time(&clock);
  for (int32_t type : {7, 8, 9, 10}) {
    const bool columns = type <= 8;
    FakeTransitionHost host(columns ? 35 : 2, columns ? 2 : 35);
    // Starts at 3 along the tested axis, leaving 32 lines or two cells of 16. The offset shows
    // whether cells are counted from the rectangle or from the edge of the picture.
    const Rect r{columns ? 3 : 0, columns ? 0 : 3, columns ? 35 : 2, columns ? 2 : 35};
    host.ComposeNewPicture(Rect{0, 0, 35, 35});
    LineSteps seen;
    WatchLines(host, seen, columns);
    ASSERT_TRUE(TransitionBlinds(host, type, 0, r));
    // One line of each 16-line cell is copied per step, so the number of steps is the cell size
    // and does not grow with the extent.
    EXPECT_EQ(seen.step, 16);
    for (int32_t line = 0; line < 35; ++line) {
      if (line < 3) {
        EXPECT_EQ(seen.steps.count(line), 0u) << "outside the rectangle";
        continue;
      }
      const int32_t m = (line - 3) % 16;
      // Types 8 and 10: the first line of each cell first, then from the far end back.
      const int32_t step = (type == 7 || type == 9) ? m : (16 - m) % 16;
      // Comparing with a list of one element catches both errors at once: a line never copied has
      // an empty list, and one copied twice has two entries.
      EXPECT_EQ(seen.steps[line], std::vector<int32_t>{step})
          << "type " << type << " line " << line;
    }
  }
}

TEST(RaggedWipes, EveryLineIsCopiedOnceAtItsStep) {
  ScopedTransitionSettings settings(2, 0);
  TickingClock clock;
  ScopedTimeSource time(&clock);
  for (int32_t type : {11, 12, 13, 14}) {
    const bool columns = type <= 12;
    const int32_t extent = columns ? 640 : 300;
    FakeTransitionHost host(columns ? extent : 2, columns ? 2 : extent);
    const Rect r{0, 0, host.back.width, host.back.height};
    host.ComposeNewPicture(r);
    LineSteps seen;
    WatchLines(host, seen, columns);
    ASSERT_TRUE(TransitionRaggedWipe(host, type, 0, r));
    // This is (extent + 256) / 16 rounded up: 56 steps for 640 columns and 35 for 300 rows. With
    // 640 the last step, 55, belongs to m = 625, as (625 + 255) / 16 = 55.
    EXPECT_EQ(seen.step, (extent + 256 + 15) / 16) << type;
    for (int32_t line = 0; line < extent; ++line) {
      const bool forward = type == 11 || type == 13;
      // Distance from the edge the wipe starts at. Types 12 and 14 start at the far end, so
      // mirroring the line lets one formula serve both directions.
      const int32_t m = forward ? line : extent - 1 - line;
      // The remainder of a negative number is negative or zero in C++, hence the + 16 and the
      // second % 16. For m = 15 this gives k = 1, and (15 + 17) / 16 = 2. The sum m + 17 * k is a
      // multiple of 16 for any m, so the division below loses nothing.
      const int32_t k = ((-m) % 16 + 16) % 16;
      EXPECT_EQ(seen.steps[line], std::vector<int32_t>{(m + 17 * k) / 16})
          << "type " << type << " line " << line;
    }
  }
  // Steps 0 and 1 copy one column each, step 2 two.
  FakeTransitionHost host(640, 1);
  LineSteps seen;
  host.ComposeNewPicture(Rect{0, 0, 640, 1});
  WatchLines(host, seen, true);
  ASSERT_TRUE(TransitionRaggedWipe(host, 11, 0, Rect{0, 0, 640, 1}));
  EXPECT_EQ(seen.steps[0], std::vector<int32_t>{0});
  EXPECT_EQ(seen.steps[16], std::vector<int32_t>{1});
  // Column 32 has k = 0 and comes at 32 / 16 = 2; column 15 has k = 1 and comes at (15 + 17) / 16
  // = 2. These are the two columns of step 2.
  EXPECT_EQ(seen.steps[32], std::vector<int32_t>{2});
  EXPECT_EQ(seen.steps[15], std::vector<int32_t>{2});
}

TEST(RaggedWipes, AZeroDivisorPresentsAtOnce) {
  ScopedTransitionSettings settings(2, 2);
  TickingClock clock;
  ScopedTimeSource time(&clock);
  FakeTransitionHost host(320, 4);
  // w = -255: the due times of type 12 would divide by w + 255.
  ASSERT_TRUE(TransitionRaggedWipe(host, 12, 1000, Rect{300, 0, 45, 4}));
  // The rectangle is inverted, 45 - 300 = -255. In spite of the 1000 ms asked for, the result is
  // one whole-picture present and no sleep.
  ASSERT_EQ(host.presents.size(), 1u);
  EXPECT_TRUE(host.presents[0].whole);
  EXPECT_TRUE(clock.sleeps.empty());
}

TEST(QuarterSplits, StepSizes) {
  struct Case {
    int32_t time, mode;
    bool perStep;
    int32_t w2, h2;
    int64_t dx, dy, delay;
  };
  // w2 and h2 are half the rectangle's size, and 320 x 240 belongs to a 640 x 480 picture. Each
  // halving of the delay (100, 50, 25, 12) halves the step too, from 32 down to 4. In the third
  // row dx goes from 32 to 256 in three doublings. In the last row 320 / 4 and 240 / 3 are both
  // 80, so the two directions finish together.
  const Case cases[] = {
      {100, 2, true, 320, 240, 4, 4, 12},    // balanced, then refined three times
      {0, 2, true, 64, 64, 32, 32, 0},       // nothing to refine
      {0, 2, true, 320, 60, 256, 32, 0},     // one 32-pixel tile high: dx doubles
      {0, 2, true, 60, 320, 32, 256, 0},     // and the other way round
      {100, 2, true, 20, 240, 4, 4, 12},     // under one tile wide: no balance, no division
      {100, 0, true, 320, 240, 16, 16, 50},  // mode 0 stops at 66 ms
      {1000, 2, false, 320, 240, 4, 3, 1000},
  };
  for (const Case& c : cases) {
    QuarterStep q = QuarterSplitStep(c.time, c.mode, c.perStep, c.w2, c.h2);
    EXPECT_EQ(q.dx, c.dx) << c.w2 << "x" << c.h2 << " time " << c.time;
    EXPECT_EQ(q.dy, c.dy) << c.w2 << "x" << c.h2 << " time " << c.time;
    EXPECT_EQ(q.delay, c.delay) << c.w2 << "x" << c.h2 << " time " << c.time;
  }
}

TEST(QuarterSplits, QuartersMoveApartOverTheNewPicture) {
  ScopedTransitionSettings settings(2, 0);
  TickingClock clock;
  ScopedTimeSource time(&clock);
  // 128 x 128 with time 0: dx = dy = 32, two steps; after the second the quarters have
  // moved by 32 and the moving edges show the new picture.
  struct Probe {
    // Where the pixel is looked up after the run. oldX and oldY name the pixel of the old picture
    // expected there, and are read only when isNew is false: (110, 100) shows old column 78 after
    // a move of 32 to the right.
    int32_t x, y;
    bool isNew;
    int32_t oldX, oldY;
  };
  const std::map<int32_t, std::vector<Probe>> probes = {
      {21,
       {{5, 5, true, 0, 0},
        {100, 10, true, 0, 0},
        {100, 100, true, 0, 0},
        {0, 70, false, 32, 70}}},  // bottom-left moved left
      {22,
       {{5, 5, true, 0, 0},
        {100, 10, true, 0, 0},
        {5, 100, true, 0, 0},
        {110, 100, false, 78, 100}}},  // bottom-right moved right
  };
  for (auto& [type, list] : probes) {
    FakeTransitionHost host(128, 128);
    host.ComposeNewPicture(Rect{0, 0, 128, 128});
    ASSERT_TRUE(TransitionQuarterSplit(host, type, 0, Rect{0, 0, 128, 128}));
    // The fake's Present only records, so after the call the back buffer still holds the last
    // step, and the probes below can read the quarters at their final offset.
    EXPECT_EQ(host.StepPresents(), 2u);
    for (const Probe& p : list) {
      EXPECT_EQ(host.Back(p.x, p.y), p.isNew ? NewColour(p.x, p.y) : OldColour(p.oldX, p.oldY))
          << "type " << type << " at " << p.x << "," << p.y;
    }
  }
  // Over 640 x 480 with 100 ms: 80 steps of 12 ms.
  FakeTransitionHost host(640, 480);
  const uint32_t start = clock.Now();
  ASSERT_TRUE(TransitionQuarterSplit(host, 21, 100, Rect{0, 0, 640, 480}));
  // Half the width, 320, in steps of 4 makes 80 steps. The 100 ms is a time per unrefined step
  // here: refined to 12 ms each, the run takes 960 ms.
  EXPECT_EQ(host.StepPresents(), 80u);
  EXPECT_EQ(clock.Now() - start, 80u * 12u);
}

TEST(SplitWipes, StripWidthsAndTheUndrawnRest) {
  struct Case {
    int32_t time, mode;
    bool perStep;
    int32_t w, s;
    int64_t delay;
  };
  // The unrefined strip is 64 wide, as in the last row. At 100 ms, strip and delay are halved
  // together to 32 and 50, 16 and 25, then 8 and 12; a higher mode goes further down this list.
  const Case cases[] = {{1000, 2, false, 640, 7, 1000},
                        {100, 2, true, 640, 8, 12},
                        {100, 1, true, 640, 16, 25},
                        {100, 0, true, 640, 32, 50},
                        {10, 2, true, 640, 64, 10}};
  for (const Case& c : cases) {
    StepSize st = SplitWipeStep(c.time, c.mode, c.perStep, c.w);
    EXPECT_EQ(st.size, c.s) << c.time << " mode " << c.mode;
    EXPECT_EQ(st.delay, c.delay) << c.time << " mode " << c.mode;
  }
  ScopedTransitionSettings settings(2, 2);
  TickingClock clock;
  ScopedTimeSource time(&clock);
  FakeTransitionHost host(640, 8);
  host.ComposeNewPicture(Rect{0, 0, 640, 8});
  ASSERT_TRUE(TransitionSplitWipe(host, 23, 1000, Rect{0, 0, 640, 8}));
  // 91 strips of 7: the last 3 columns of each half are left to the final redraw.
  EXPECT_EQ(host.Back(636, 1), NewColour(636, 1));
  // 91 x 7 = 637. Row 1 fills from the left and stops after column 636, while row 6 fills from the
  // right and stops at column 3.
  EXPECT_EQ(host.Back(637, 1), OldColour(637, 1));
  EXPECT_EQ(host.Back(3, 6), NewColour(3, 6));
  EXPECT_EQ(host.Back(2, 6), OldColour(2, 6));
}

TEST(SplitWipes, PerStepPresentsBothStripsInTurn) {
  ScopedTransitionSettings settings(2, 0);
  TickingClock clock;
  ScopedTimeSource time(&clock);
  FakeTransitionHost host(16, 32);
  // The 32 rows make four steps of 8. In each step the left half presents its strip going down,
  // then the right half its strip going up, which gives the eight rectangles below.
  ASSERT_TRUE(TransitionSplitWipe(host, 25, 100, Rect{0, 0, 16, 32}));
  const std::vector<Rect> expected = {{0, 0, 8, 8},    {8, 24, 16, 32}, {0, 8, 8, 16},
                                      {8, 16, 16, 24}, {0, 16, 8, 24},  {8, 8, 16, 16},
                                      {0, 24, 8, 32},  {8, 0, 16, 8}};
  std::vector<Rect> got = StepRects(host);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(Same(got[i], expected[i])) << i;
}

TEST(Openings, TheOpeningIsCompleteHalfWayAndTheRestOnlyWaits) {
  ScopedTransitionSettings settings(2, 0);
  TickingClock clock;
  ScopedTimeSource time(&clock);
  FakeTransitionHost host(640, 2);
  host.ComposeNewPicture(Rect{0, 0, 640, 2});
  int presentsWhenOpen = -1;
  host.onPresent = [&](const FakeTransitionHost::Presented&) {
    // The test for a negative value keeps the first match only. The host stores a present before
    // it calls back, so the count includes the one in progress.
    if (presentsWhenOpen < 0 && host.Back(0, 0) == NewColour(0, 0) &&
        host.Back(639, 1) == NewColour(639, 1))
      presentsWhenOpen = int(host.presents.size());
  };
  const uint32_t start = clock.Now();
  ASSERT_TRUE(TransitionOpen(host, 27, 100, Rect{0, 0, 640, 2}));
  EXPECT_EQ(presentsWhenOpen, 79) << "both edges drawn by the 40th step, before its two presents";
  // 40 drawing steps with two presents each; the first present of the 40th step is number 79.
  EXPECT_EQ(host.StepPresents(), 80u);
  // The time covers 80 waits of 12 ms, twice the number of drawing steps, so the second half of
  // the run passes without a step being presented.
  EXPECT_EQ(clock.Now() - start, 80u * 12u);
}

TEST(SlideOuts, ZeroTimeDoesNothing) {
  ScopedTransitionSettings settings(2, 2);
  TickingClock clock;
  ScopedTimeSource time(&clock);
  FakeTransitionHost host(16, 16);
  // The blinds and ragged wipes above still run through their steps with a time of 0. A slide-out
  // returns true without a single present, not even the closing one.
  ASSERT_TRUE(TransitionSlideOut(host, 29, 0, Rect{0, 0, 16, 16}));
  EXPECT_TRUE(host.presents.empty());
}

TEST(SlideOuts, QualityZeroFollowsTheClockExactly) {
  ScopedTransitionSettings settings(0, 0);
  TickingClock clock;
  ScopedTimeSource time(&clock);
  FakeTransitionHost host(640, 2);
  host.ComposeNewPicture(Rect{0, 0, 640, 2});
  const uint32_t start = clock.Now();
  bool first = true;
  host.onPresent = [&](const FakeTransitionHost::Presented& p) {
    if (p.whole) return;
    // The first step is shown one pixel on, although no time has passed. After that the offset
    // follows the elapsed time, for example 320 columns at 500 ms.
    const int64_t o = first ? 1 : int64_t(p.time - start) * 640 / 1000;
    first = false;
    // Column 0 shows the old picture's column o, or the new picture once it has gone.
    EXPECT_EQ(host.Back(0, 1), o < 640 ? OldColour(int32_t(o), 1) : NewColour(0, 1))
        << "at " << p.time - start;
  };
  ASSERT_TRUE(TransitionSlideOut(host, 29, 1000, Rect{0, 0, 640, 2}));
  EXPECT_GE(clock.Now() - start, 1000u);
  // The virtual clock moves at least 1 ms per sleep, so a run may end slightly late; 5 ms are
  // allowed for that.
  EXPECT_LE(clock.Now() - start, 1005u);
  EXPECT_TRUE(host.EndedWithWholePresent());
}

TEST(SlideOuts, ALongTimeStillEndsOnTime) {
  // 100 s over 64 pixels: 33 ms worth of movement rounds to 0 pixels.
  for (int32_t mode : {1, 2}) {
    ScopedTransitionSettings settings(mode, 2);
    TickingClock clock;
    ScopedTimeSource time(&clock);
    FakeTransitionHost host(64, 1);
    const uint32_t start = clock.Now();
    ASSERT_TRUE(TransitionSlideOut(host, 30, 100000, Rect{0, 0, 64, 1}));
    // One pixel is due about every 1562 ms (100000 / 64). The run may not end early, and the 3000
    // ms allowed beyond the time are just under two pixels of movement.
    EXPECT_GE(clock.Now() - start, 100000u) << mode;
    EXPECT_LE(clock.Now() - start, 103000u) << mode;
  }
}

TEST(SlideOuts, UpwardsLeavesTheRectangleAfterThreeQuarters) {
  ScopedTransitionSettings settings(0, 0);
  TickingClock clock;
  ScopedTimeSource time(&clock);
  FakeTransitionHost host(64, 48);
  host.ComposeNewPicture(Rect{0, 0, 64, 48});
  const uint32_t start = clock.Now();
  uint32_t goneAt = 0;
  host.onPresent = [&](const FakeTransitionHost::Presented& p) {
    // Row 0 shows one old row after another while the picture moves up, and turns new once all 48
    // have passed. A goneAt of 0 means not seen yet, so only the first such step is kept.
    if (!goneAt && !p.whole && host.Back(5, 0) == NewColour(5, 0)) goneAt = p.time - start;
  };
  ASSERT_TRUE(TransitionSlideOut(host, 31, 1000, Rect{0, 0, 64, 48}));
  // 48 rows gone after 750 ms is a pace of 64 pixels in 1000 ms: the movement is scaled by the
  // width of 64 and not by the height.
  EXPECT_GE(goneAt, 750u);
  EXPECT_LE(goneAt, 770u);
}

}  // namespace
}  // namespace quox
