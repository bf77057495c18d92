// The rule-picture transitions: the new picture replaces the old one in the order of a
// greyscale rule picture, bright parts first, with a hard edge (type 1) or fading over
// about 128 of the 256 steps (type 2).
#include <algorithm>
#include <vector>

#include "core/abortable_sleep.h"
#include "display/transition/blend_arithmetic.h"
#include "display/transition/transition.h"
#include "display/transition/transition_steps.h"
#include "platform/clock.h"

namespace quox {

using transition::Area;
using transition::AreaOf;
using transition::StepPacer;

namespace {

// The rule value (blue + green + red) / 3 of every pixel of the rectangle, row by row.
// Picture line y is the rule's memory row (height - 1 - y); pixels outside the rule
// picture count as black.
std::vector<uint8_t> RuleValues(const Graphic& rule, const Area& a) {
  std::vector<uint8_t> values(size_t(a.w() * a.h()), 0);
  for (int64_t y = a.t; y < a.b; ++y) {
    if (y >= rule.height) break;
    const uint32_t* line = rule.ColourLine(int32_t(y));
    uint8_t* out = values.data() + size_t((y - a.t) * a.w());
    for (int64_t x = a.l; x < a.r && x < rule.width; ++x) {
      const uint32_t p = line[x];
      out[x - a.l] = uint8_t(((p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF)) / 3);
    }
  }
  return values;
}

// Runs the 256 steps, each due at k x d / 256 after the start; a step whose due time has
// passed draws nothing.
template <typename DrawStep>
bool RunRuleSteps(TransitionHost& host, int32_t time, const Rect& rect, DrawStep draw) {
  StepPacer pacer(host, rect);
  const uint32_t start = TimeGetTime();
  for (int64_t k = 1; k <= 256; ++k) {
    const int64_t due = (k * int64_t(time)) >> 8;
    if (due > transition::Since(start)) {
      draw(k);
      host.Present(&rect);
      SleepUnlessAborted(pacer.Settings(), start, due);
    }
    if (pacer.ShouldStop()) return true;
  }
  return pacer.Finish();
}

}  // namespace

bool UserTransitionRule(TransitionHost& host, const Graphic& rule, int32_t time, const Rect& rect) {
  const Area a = AreaOf(rect);
  Graphic& back = host.BackBuffer();
  const Graphic& frame = host.ComposedFrame();
  Graphic old;
  if (!transition::TakeOldPicture(host, old)) return true;
  const std::vector<uint8_t> values = a.Empty() ? std::vector<uint8_t>() : RuleValues(rule, a);
  return RunRuleSteps(host, time, rect, [&](int64_t k) {
    const auto select = transition::ActiveBlendRows().Select;
    for (int64_t y = a.b - 1; y >= a.t && !a.Empty(); --y) {  // in memory order
      uint32_t* d = back.ColourLine(int32_t(y));
      const uint32_t* o = old.ColourLine(int32_t(y));
      const uint32_t* n = frame.ColourLine(int32_t(y));
      const uint8_t* v = values.data() + size_t((y - a.t) * a.w());
      // New where v + k >= 255.
      select(d + a.l, o + a.l, n + a.l, v, a.w(), int32_t(255 - k));
    }
  });
}

bool UserTransitionRuleSoft(TransitionHost& host, const Graphic& rule, int32_t time,
                            const Rect& rect) {
  const Area a = AreaOf(rect);
  Graphic& back = host.BackBuffer();
  const Graphic& frame = host.ComposedFrame();
  Graphic old;
  if (!transition::TakeOldPicture(host, old)) return true;
  const std::vector<uint8_t> values = a.Empty() ? std::vector<uint8_t>() : RuleValues(rule, a);
  return RunRuleSteps(host, time, rect, [&](int64_t j) {
    // w = v + 2j - 255: old below 1, new from 256, a blend with weight w between.
    const int32_t q = int32_t(2 * j) - 255;
    const auto blend = transition::ActiveBlendRows().RuleSoft;
    for (int64_t y = a.b - 1; y >= a.t && !a.Empty(); --y) {  // in memory order
      const uint8_t* v = values.data() + size_t((y - a.t) * a.w());
      const int32_t line = int32_t(y);
      blend(back.ColourLine(line) + a.l, old.ColourLine(line) + a.l, frame.ColourLine(line) + a.l,
            v, a.w(), q);
    }
  });
}

}  // namespace quox
