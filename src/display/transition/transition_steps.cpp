// The transitions' timing (default times, scaling by the effect quality), the choice of
// pattern by type number, and the step loop, stop rule and copies the patterns share.
#include "display/transition/transition.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "core/abortable_sleep.h"
#include "core/system_data.h"
#include "display/transition/transition_steps.h"
#include "platform/clock.h"

namespace quox {

namespace transition {

bool ExitRequested(const SystemData& sd) { return sd.ExitFlag.load() || sd.QuitFlag.load(); }

// The unsigned subtraction survives a wrap of the 32-bit clock: from 0xFFFFFFF0 to 0x10 gives 32.
// The result is never negative, so callers can compare it with a due time directly.
int64_t Since(uint32_t from) { return int64_t(uint32_t(TimeGetTime() - from)); }

// The wait type and mode are read once, so a setting changed during a pattern does not switch its
// pacing halfway. Due times count from this construction; a pattern that copies the old picture
// does so first, which keeps the copy out of its duration.
StepPacer::StepPacer(TransitionHost& host, const Rect& rect)
    : host_(host),
      sd_(host.Settings()),
      rect_(rect),
      perStep_(sd_.TransitionWaitType == 0 || sd_.TransitionWaitType == 1),
      mode_(sd_.TransitionMode.load()),
      start_(TimeGetTime()),
      stepStart_(start_) {}

void StepPacer::BeginStep() { stepStart_ = TimeGetTime(); }

// The delay counts from BeginStep, so the time spent on copying and presenting comes off the sleep
// instead of being added to it.
void StepPacer::SleepRest(int64_t delay) { SleepUnlessAborted(sd_, stepStart_, delay); }

void StepPacer::PresentAndSleep(const Rect& area, int64_t delay) {
  host_.Present(&area);
  SleepRest(delay);
}

void StepPacer::PresentIfDue(int64_t due) {
  // A step due exactly now also counts as late. Step 0, due at 0, is therefore never presented by
  // itself; its pixels stay in the back buffer for the next present.
  if (due <= Since(start_)) return;  // late: its pixels show with a later present
  host_.Present(&rect_);
  SleepUnlessAborted(sd_, start_, due);
}

// Patterns pass both values and only one is used, but both are computed before the call, so a
// division in the due time must be valid under per-step pacing too.
void StepPacer::EndStep(int64_t delay, int64_t due) {
  if (perStep_) {
    PresentAndSleep(rect_, delay);
  } else {
    PresentIfDue(due);
  }
}

bool StepPacer::ShouldStop() {
  // The exit flag comes first, so the host is not asked about the player's request once the
  // program is leaving.
  if (sd_.ExitFlag.load()) return true;
  return host_.TransitionShouldStop();
}

bool StepPacer::Finish() {
  // Under total-duration pacing the last steps may have been late and not presented; this present
  // brings their pixels to the screen.
  host_.Present(nullptr);
  return true;
}

Area AreaOf(const Rect& r) { return Area{r.left, r.top, r.right, r.bottom}; }

namespace {

// A rectangle of 64-bit edges cut to the clip and to a picture of w x h.
bool Cut(int64_t& l, int64_t& t, int64_t& r, int64_t& b, const Area& clip, int64_t w, int64_t h) {
  // The edges are changed in place, even when false is returned. Right and bottom are exclusive,
  // so equal edges mean nothing to copy.
  l = std::max({l, clip.l, int64_t(0)});
  t = std::max({t, clip.t, int64_t(0)});
  r = std::min({r, clip.r, w});
  b = std::min({b, clip.b, h});
  return l < r && t < b;
}

bool SameSize(const Graphic& a, const Graphic& b) {
  return a.ColourValid() && b.ColourValid() && a.width == b.width && a.height == b.height;
}

}  // namespace

Rect Intersect(const Area& a, int64_t l, int64_t t, int64_t r, int64_t b) {
  l = std::max(l, a.l);
  t = std::max(t, a.t);
  r = std::min(r, a.r);
  b = std::min(b, a.b);
  // An empty result is the zero rectangle, never an inverted one. Otherwise the edges lie inside
  // the area, so with an area made from a Rect they fit 32 bits again.
  if (l >= r || t >= b) return Rect{};
  return Rect{int32_t(l), int32_t(t), int32_t(r), int32_t(b)};
}

void CopyArea(Graphic& dst, const Graphic& src, int64_t l, int64_t t, int64_t r, int64_t b,
              const Area& clip) {
  // Pictures of different sizes are left untouched without any report. The edges are by-value
  // parameters, so cutting them does not reach the caller.
  if (!SameSize(dst, src) || !Cut(l, t, r, b, clip, dst.width, dst.height)) return;
  const size_t bytes = size_t(r - l) * sizeof(uint32_t);
  // Bottom line first: the lines are stored bottom-up, so this walks memory forwards.
  for (int64_t y = b - 1; y >= t; --y)
    std::memcpy(dst.ColourLine(int32_t(y)) + l, src.ColourLine(int32_t(y)) + l, bytes);
}

void CopyShifted(Graphic& dst, const Graphic& src, int64_t l, int64_t t, int64_t r, int64_t b,
                 int64_t dx, int64_t dy, const Area& clip) {
  if (!dst.ColourValid() || !src.ColourValid()) return;
  // The rectangle is cut to the source before the move and to the destination after it, because
  // either cut alone could leave pixels outside the other picture.
  l = std::max<int64_t>(l, 0);
  t = std::max<int64_t>(t, 0);
  r = std::min<int64_t>(r, src.width);
  b = std::min<int64_t>(b, src.height);
  if (l >= r || t >= b) return;
  int64_t dl = l + dx, dt = t + dy, dr = r + dx, db = b + dy;
  if (!Cut(dl, dt, dr, db, clip, dst.width, dst.height)) return;
  // The source column is recovered as dl - dx, so a cut on the left also skips source pixels. With
  // l = 0, r = 100 and dx = -30, the target -30..70 becomes 0..70 and reading starts at column 30.
  const size_t bytes = size_t(dr - dl) * sizeof(uint32_t);
  for (int64_t y = dt; y < db; ++y)
    std::memmove(dst.ColourLine(int32_t(y)) + dl, src.ColourLine(int32_t(y - dy)) + (dl - dx),
                 bytes);
}

void CopyColumns(Graphic& dst, const Graphic& src, int64_t x0, int64_t stride, int64_t count,
                 const Area& clip) {
  int64_t l = clip.l, t = clip.t, r = clip.r, b = clip.b;
  if (stride <= 0 || count <= 0 || !SameSize(dst, src) ||
      !Cut(l, t, r, b, clip, dst.width, dst.height))
    return;
  int64_t first = x0, n = count;
  if (first < l) {
    // Rounding up finds the first column at or after the clip's left edge without losing the
    // phase. With x0 = -255, stride 17 and l = 0, skip is 271 / 17 = 15, so first becomes 0 and
    // one of 16 columns is left.
    const int64_t skip = (l - first + stride - 1) / stride;
    first += skip * stride;
    n -= skip;
  }
  // The end is computed from the original x0 and count, so skipped columns do not lengthen the
  // run. The reduced n only tells whether any column is left.
  const int64_t end = std::min(r, x0 + count * stride);
  if (n <= 0 || first >= end) return;
  for (int64_t y = t; y < b; ++y) {
    uint32_t* d = dst.ColourLine(int32_t(y));
    const uint32_t* s = src.ColourLine(int32_t(y));
    for (int64_t x = first; x < end; x += stride) d[x] = s[x];
  }
}

void CopyRows(Graphic& dst, const Graphic& src, int64_t y0, int64_t stride, int64_t count,
              const Area& clip) {
  if (stride <= 0 || count <= 0) return;
  int64_t first = y0;
  if (first < clip.t) {
    const int64_t skip = (clip.t - first + stride - 1) / stride;
    first += skip * stride;
    count -= skip;
  }
  // The loop ends at the count or the clip's bottom, whichever comes first; CopyArea checks the
  // pictures and cuts to their edges.
  for (int64_t y = first; count > 0 && y < clip.b; y += stride, --count)
    CopyArea(dst, src, clip.l, y, clip.r, y + 1, clip);
}

void CopyLines(Graphic& dst, const Graphic& src, bool columns, int64_t first, int64_t stride,
               int64_t count, const Area& clip) {
  if (columns) {
    CopyColumns(dst, src, first, stride, count, clip);
  } else {
    CopyRows(dst, src, first, stride, count, clip);
  }
}

bool CopyPicture(Graphic& out, const Graphic& src) {
  // The output is emptied first, so a failure leaves an empty picture and not a stale one. Source
  // and output must therefore be different objects.
  out = Graphic{};
  if (!src.ColourValid()) return false;
  // The plane is built from the source's width x height pixels in one pass (a plane made
  // by Create would be zeroed first).
  const size_t pixels = size_t(src.width) * size_t(src.height);
  try {
    out.colour.assign(src.colour.begin(), src.colour.begin() + std::ptrdiff_t(pixels));
  } catch (const std::bad_alloc&) {
    out = Graphic{};
    return false;
  }
  out.width = src.width;
  out.height = src.height;
  out.bitsPerPixel = 32;
  out.sectionPlanes = true;
  out.type = kGraphicOpaque;
  return true;
}

bool TakeOldPicture(TransitionHost& host, Graphic& old) {
  // The patterns overwrite the back buffer at every step, so the old pixels must be kept
  // elsewhere. On false the caller has to leave without starting its loop.
  if (CopyPicture(old, host.BackBuffer())) return true;
  host.Present(nullptr);
  return false;
}

}  // namespace transition

// ---- the dispatcher ----

namespace {

// The short defaults of per-step pacing.
int32_t ShortDefaultTime(int32_t type) {
  // These are delays for one step, not whole durations: type 7 runs 16 steps, so its 100 ms make
  // 1.6 s before any scaling.
  if (type == 1) return 50;
  if (type == 2) return 100;
  if (type >= 3 && type <= 6) return 50;
  if (type >= 7 && type <= 10) return 100;
  if (type >= 11 && type <= 19) return 50;
  if (type == 20) return 10;
  if (type >= 21 && type <= 28) return 100;
  // The slide-outs, 29 to 32, end here because they treat the time as their whole duration under
  // every wait type.
  return 1000;
}

bool PicturesUsable(TransitionHost& host) {
  const Graphic& back = host.BackBuffer();
  const Graphic& frame = host.ComposedFrame();
  // The rectangle is clamped to the back buffer only, so equal sizes make the same edges valid for
  // the composed frame.
  return back.ColourValid() && frame.ColourValid() && back.width == frame.width &&
         back.height == frame.height;
}

}  // namespace

int32_t TransitionDefaultTime(int32_t type, int32_t time, int32_t waitType) {
  if (time >= 0) return time;
  if (waitType == 0 || (waitType == 1 && type != 2)) return ShortDefaultTime(type);
  return 1000;
}

int32_t ScaleTransitionTime(int32_t time, int32_t mode) {
  // A default of 50 becomes 12 in mode 0 and 25 in mode 1. A time of 0 becomes 1 in both, but
  // stays 0 in the other modes.
  if (mode == 0) return std::max(time / 4, 1);
  if (mode == 1) return std::max(time / 2, 1);
  return time;
}

Rect ClampTransitionRect(const Rect* rect, int32_t width, int32_t height) {
  // The opposite edge is not compared: at width 800, a rectangle from 900 to 1000 becomes 900 to
  // 800, which Area::Empty reports as empty.
  Rect r = rect ? *rect : Rect{0, 0, width, height};
  if (r.left < 0) r.left = 0;
  if (r.top < 0) r.top = 0;
  if (r.right > width) r.right = width;
  if (r.bottom > height) r.bottom = height;
  return r;
}

bool RunTransitionType(TransitionHost& host, int32_t type, int32_t time, const Rect& rect) {
  if (type < 1 || type > kTransitionTypeCount || !PicturesUsable(host)) return false;
  const Graphic& back = host.BackBuffer();
  const Rect r = ClampTransitionRect(&rect, back.width, back.height);
  switch (type) {
    case 1:
      return TransitionDither(host, time, r);
    case 2:
      return TransitionCrossfade(host, time, r);
    case 3:
    case 4:
    case 5:
    case 6:
      return TransitionWipe(host, type, time, r);
    case 7:
    case 8:
    case 9:
    case 10:
      return TransitionBlinds(host, type, time, r);
    case 11:
    case 12:
    case 13:
    case 14:
      return TransitionRaggedWipe(host, type, time, r);
    case 15:
    case 16:
    case 17:
    case 18:
      return TransitionSoftDiagonal(host, type, time, r);
    case 19:
      return TransitionRandomBlocks(host, 64, time, r);
    case 20:
      return TransitionRandomBlocks(host, 32, time, r);
    case 21:
    case 22:
      return TransitionQuarterSplit(host, type, time, r);
    case 23:
    case 24:
    case 25:
    case 26:
      return TransitionSplitWipe(host, type, time, r);
    case 27:
    case 28:
      return TransitionOpen(host, type, time, r);
    // Only 29 to 32 can arrive here, since the range check above has turned away everything else.
    default:
      return TransitionSlideOut(host, type, time, r);
  }
}

bool RunRuleTransition(TransitionHost& host, int32_t type, const Graphic& rule, int32_t time,
                       const Rect& rect) {
  if (type != kRuleTransitionHard && type != kRuleTransitionSoft) return false;
  // A rule picture that could not be loaded makes no transition.
  if (!rule.ColourValid() || !PicturesUsable(host)) return false;
  const Graphic& back = host.BackBuffer();
  const Rect r = ClampTransitionRect(&rect, back.width, back.height);
  if (type == kRuleTransitionHard) return UserTransitionRule(host, rule, time, r);
  return UserTransitionRuleSoft(host, rule, time, r);
}

bool RunEffectType(TransitionHost& host, int32_t type, int32_t time, int32_t amplitude) {
  if (type < 1 || type > kEffectTypeCount || !host.BackBuffer().ColourValid()) return false;
  return EffectShake(host, type, time, amplitude);
}

}  // namespace quox
