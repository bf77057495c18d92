// The geometric transitions, which move the boundary between the old and the new picture
// as whole lines or rectangles: wipes, blinds, ragged wipes, quarter splits, split wipes,
// openings from the centre and slide-outs.
#include <algorithm>
#include <climits>

#include "core/abortable_sleep.h"
#include "core/system_data.h"
#include "display/transition/transition.h"
#include "display/transition/transition_steps.h"
#include "platform/clock.h"

namespace quox {

using transition::Area;
using transition::AreaOf;
using transition::CopyArea;
using transition::CopyLines;
using transition::CopyShifted;
using transition::Intersect;
using transition::StepPacer;

namespace {

// How far the quality refinement of the split types and quarter splits may bring the
// step delay down, by TransitionMode (0 for a mode without refinement).
int64_t RefinementLimit(int32_t mode) {
  if (mode == 0) return 66;
  if (mode == 1) return 33;
  if (mode == 2) return 16;
  return 0;
}

}  // namespace

// Eight pixels per delay is the base speed. Per-step mode 2 takes the thinnest strip whose delay
// stays at 16 ms or more, at about the same speed: 100 ms gives 12 for one pixel, too short, so it
// uses 2 pixels every 25 ms. Below 32 ms the strip stays at 8.
StepSize WipeStep(int32_t time, int32_t mode, bool perStep) {
  StepSize st{8, time};
  if (perStep && mode == 2) {
    if ((time >> 3) >= 16) {
      st = {1, time >> 3};
    } else if ((time >> 2) >= 16) {
      st = {2, time >> 2};
    } else if ((time >> 1) >= 16) {
      st = {4, time >> 1};
    }
  }
  return st;
}

bool TransitionWipe(TransitionHost& host, int32_t type, int32_t time, const Rect& rect) {
  const Area a = AreaOf(rect);
  StepPacer pacer(host, rect);
  const StepSize st = WipeStep(time, pacer.Mode(), pacer.PerStep());
  const bool across = type == 3 || type == 4;
  const int64_t extent = across ? a.w() : a.h();
  // An empty or inverted rectangle ends here, before the extent is used as a divisor for the due
  // times.
  if (extent <= 0 || a.Empty()) return pacer.Finish();
  Graphic& back = host.BackBuffer();
  const Graphic& frame = host.ComposedFrame();
  const int64_t s = st.size;
  // Rounded up so that the remainder gets a step of its own: 100 pixels in strips of 8 make 13
  // steps, and Intersect cuts the last strip to 4 pixels.
  const int64_t steps = (extent + s - 1) / s;
  for (int64_t i = 0; i < steps; ++i) {
    pacer.BeginStep();
    Rect strip;
    switch (type) {
      case 3:
        strip = Intersect(a, a.l + i * s, a.t, a.l + (i + 1) * s, a.b);
        break;
      case 4:
        strip = Intersect(a, a.r - (i + 1) * s, a.t, a.r - i * s, a.b);
        break;
      case 5:
        strip = Intersect(a, a.l, a.t + i * s, a.r, a.t + (i + 1) * s);
        break;
      default:
        strip = Intersect(a, a.l, a.b - (i + 1) * s, a.r, a.b - i * s);
        break;
    }
    CopyArea(back, frame, strip.left, strip.top, strip.right, strip.bottom, a);
    // With per-step pacing every strip is presented, so the strip alone is enough. With a total
    // duration, late steps leave strips unpresented, so the whole rectangle must go to the screen.
    if (pacer.PerStep()) {
      pacer.PresentAndSleep(strip, st.delay);
    } else {
      // The due time is the share of the extent covered before this strip: with 800 pixels, strips
      // of 8 and 1000 ms, step 50 is due at 500 ms.
      pacer.PresentIfDue(i * s * time / extent);
    }
    // A stopped pattern returns without a last present and leaves the back buffer partly changed.
    if (pacer.ShouldStop()) return true;
  }
  return pacer.Finish();
}

bool TransitionBlinds(TransitionHost& host, int32_t type, int32_t time, const Rect& rect) {
  const Area a = AreaOf(rect);
  Graphic& back = host.BackBuffer();
  const Graphic& frame = host.ComposedFrame();
  StepPacer pacer(host, rect);
  // Sixteen steps take each line offset within a 16-line cell exactly once, so after the last step
  // the whole rectangle is new.
  for (int64_t i = 0; i < 16; ++i) {
    pacer.BeginStep();
    // Types 8 and 10 take the first line of each 16-line cell first, then the others
    // from the far end back.
    const int64_t line = (type == 7 || type == 9) ? i : (16 - i) % 16;
    const bool columns = type == 7 || type == 8;
    // The extra line covers an incomplete last cell. A width of 100 gives 7 columns: offset 0 uses
    // the one at 96, while offset 5 would reach 101, which the clip drops.
    CopyLines(back, frame, columns, (columns ? a.l : a.t) + line, 16,
              (columns ? a.w() : a.h()) / 16 + 1, a);
    pacer.EndStep(time, i * time / 16);
    if (pacer.ShouldStop()) return true;
  }
  return pacer.Finish();
}

bool TransitionRaggedWipe(TransitionHost& host, int32_t type, int32_t time, const Rect& rect) {
  const Area a = AreaOf(rect);
  Graphic& back = host.BackBuffer();
  const Graphic& frame = host.ComposedFrame();
  StepPacer pacer(host, rect);
  const bool across = type == 11 || type == 12;
  const bool forward = type == 11 || type == 13;
  const int64_t start = across ? (forward ? a.l : a.r - 1) : (forward ? a.t : a.b - 1);
  // The last trailing line lies 17 * 15 = 255 behind the leading one, so the leading line must run
  // that far past the far edge before every line has been copied.
  const int64_t limit =
      across ? (forward ? a.r + 256 : a.l - 256) : (forward ? a.b + 256 : a.t - 256);
  const int64_t divisor = (across ? a.w() : a.h()) + (forward ? 256 : 255);
  // No due times can be computed: show the whole back buffer and let the redraw finish.
  if (!pacer.PerStep() && divisor == 0) return pacer.Finish();
  for (int64_t i = 0;; ++i) {
    // The leading line, then 15 more 17 apart behind it.
    const int64_t c = forward ? start + 16 * i : start - 16 * i;
    if (forward ? c >= limit : c < limit) break;
    pacer.BeginStep();
    // CopyLines counts upwards, so a forward wipe starts from its rearmost line, while a backward
    // one starts from its leading line.
    const int64_t first = forward ? c - 17 * 15 : c;
    CopyLines(back, frame, across, first, 17, 16, a);
    // The divisor is the distance the leading line travels: 800 + 256 = 1056 for a forward wipe of
    // 800, so step 33 of a 1000 ms wipe is due at 500 ms. The test also guards per-step pacing,
    // where the due time is computed but not used.
    pacer.EndStep(time, divisor > 0 ? 16 * i * time / divisor : 0);
    if (pacer.ShouldStop()) return true;
  }
  return pacer.Finish();
}

QuarterStep QuarterSplitStep(int32_t time, int32_t mode, bool perStep, int32_t halfWidth,
                             int32_t halfHeight) {
  QuarterStep q;
  const int64_t w2 = halfWidth, h2 = halfHeight;
  if (!perStep) {
    // About 10 ms of movement per step, and at least one pixel. A half-width of 400 over 1000 ms
    // gives 4000 / 1001 + 1 = 4, hence 100 steps. Adding 1 to the time keeps a time of 0 from
    // dividing by zero.
    q.dx = w2 * 10 / (int64_t(time) + 1) + 1;
    q.dy = h2 * 10 / (int64_t(time) + 1) + 1;
    q.delay = time;
    return q;
  }
  // Balance the two directions so that one needs at most 1.75 times the steps of the
  // other; a half-size under one 32-pixel tile leaves the steps square.
  const int64_t tilesX = w2 / 32, tilesY = h2 / 32;
  // Both tile counts serve as divisors below, so neither may be 0. For halves of 160 x 480 the
  // tiles are 5 and 15: the ratio 1500 / 5 = 300 doubles dy to 64, then 750 / 5 = 150 ends the
  // loop.
  if (tilesX > 0 && tilesY > 0) {
    if (tilesX <= tilesY) {
      while ((h2 * 100 / q.dy) / tilesX >= 175) q.dy *= 2;
    } else {
      while ((w2 * 100 / q.dx) / tilesY >= 175) q.dx *= 2;
    }
  }
  int64_t d = time;
  const int64_t limit = RefinementLimit(mode);
  // Steps and delay are halved together, which keeps the speed while the movement gets finer. In
  // mode 2, 50 ms goes to 25 and then 12, and 32 pixels to 16 and then 8. Both steps must be at
  // least 2, so neither can reach 0.
  while (limit && d > limit && q.dx >= 2 && q.dy >= 2) {
    q.dx /= 2;
    q.dy /= 2;
    d /= 2;
  }
  q.delay = d;
  return q;
}

bool TransitionQuarterSplit(TransitionHost& host, int32_t type, int32_t time, const Rect& rect) {
  const Area a = AreaOf(rect);
  Graphic& back = host.BackBuffer();
  const Graphic& frame = host.ComposedFrame();
  Graphic old;
  // Each step draws the quarters from this copy at their full distance from the start, so moved
  // pixels are never read back from the back buffer.
  if (!transition::TakeOldPicture(host, old)) return true;
  StepPacer pacer(host, rect);
  const int64_t w2 = a.w() / 2, h2 = a.h() / 2;
  const QuarterStep q =
      QuarterSplitStep(time, pacer.Mode(), pacer.PerStep(), int32_t(w2), int32_t(h2));
  // The direction that needs more steps sets the count; the other one's copies become empty or are
  // cut by the clip. With no steps the loop is skipped, and with it the division by steps.
  const int64_t steps = std::max(w2 / q.dx, h2 / q.dy);
  const int64_t L = a.l, T = a.t, dx = q.dx, dy = q.dy;
  for (int64_t i = 0; i < steps; ++i) {
    pacer.BeginStep();
    // The offset is the distance already moved, so step 0 draws the old quarters in place and
    // opens only the first strips of the new picture.
    const int64_t ox = i * dx, oy = i * dy;
    if (type == 21) {
      // Top-left up, top-right right, bottom-left left, bottom-right down.
      CopyShifted(back, old, L, T + oy, L + w2, T + h2, 0, -oy, a);
      CopyShifted(back, old, L + w2, T, L + 2 * w2 - ox, T + h2, ox, 0, a);
      CopyShifted(back, old, L + ox, T + h2, L + w2, T + 2 * h2, -ox, 0, a);
      CopyShifted(back, old, L + w2, T + h2, L + 2 * w2, T + 2 * h2 - oy, 0, oy, a);
      CopyArea(back, frame, L, T + h2 - oy - dy, L + w2, T + h2 - oy, a);
      CopyArea(back, frame, L + w2, T, L + w2 + ox + dx, T + h2, a);
      CopyArea(back, frame, L + w2 - ox, T + h2, L + w2, T + 2 * h2, a);
      CopyArea(back, frame, L + w2, T + h2, L + 2 * w2, T + h2 + oy + dy, a);
    } else {
      // Top-left left, top-right up, bottom-left down, bottom-right right.
      CopyShifted(back, old, L + ox, T, L + w2, T + h2, -ox, 0, a);
      CopyShifted(back, old, L + w2, T + oy, L + 2 * w2, T + h2, 0, -oy, a);
      CopyShifted(back, old, L, T + h2, L + w2, T + 2 * h2 - oy, 0, oy, a);
      CopyShifted(back, old, L + w2, T + h2, L + 2 * w2 - ox, T + 2 * h2, ox, 0, a);
      CopyArea(back, frame, L + w2 - ox - dx, T, L + w2 - ox, T + h2, a);
      CopyArea(back, frame, L + w2, T + h2 - oy - dy, L + 2 * w2, T + h2, a);
      CopyArea(back, frame, L, T + h2, L + w2, T + h2 + oy + dy, a);
      CopyArea(back, frame, L + w2, T + h2, L + w2 + ox, T + 2 * h2, a);
    }
    pacer.EndStep(q.delay, i * time / steps);
    if (pacer.ShouldStop()) return true;
  }
  return pacer.Finish();
}

StepSize SplitWipeStep(int32_t time, int32_t mode, bool perStep, int32_t w) {
  // The same 10 ms rule as for the quarter splits, taken from the width for every type: 800 pixels
  // in 1000 ms give strips of 7 + 1 = 8.
  if (!perStep) return StepSize{int32_t(int64_t(w) * 10 / (int64_t(time) + 1) + 1), time};
  StepSize st{64, time};
  const int64_t limit = RefinementLimit(mode);
  // In mode 2 a step of 64 pixels in 100 ms is halved three times, to 8 pixels in 12 ms. A limit
  // of 0 leaves the strip at 64.
  while (limit && st.delay > limit && st.size >= 2) {
    st.size /= 2;
    st.delay /= 2;
  }
  return st;
}

namespace {

// The two strips of step i of a split wipe or an opening.
void SplitStrips(int32_t type, const Area& a, int64_t o, int64_t s, Rect& first, Rect& second) {
  // The middle is counted from the rectangle's own corner. Types 23 to 26 send their two halves in
  // opposite directions; 27 and 28 start both strips at the middle and move them outwards. With an
  // 800-pixel width and strips of 8, type 27 begins with 392..400 and 400..408.
  const int64_t midY = a.t + a.h() / 2, midX = a.l + a.w() / 2;
  switch (type) {
    case 23:
      first = Intersect(a, a.l + o, a.t, a.l + o + s, midY);
      second = Intersect(a, a.r - o - s, midY, a.r - o, a.b);
      break;
    case 24:
      first = Intersect(a, a.r - o - s, a.t, a.r - o, midY);
      second = Intersect(a, a.l + o, midY, a.l + o + s, a.b);
      break;
    case 25:
      first = Intersect(a, a.l, a.t + o, midX, a.t + o + s);
      second = Intersect(a, midX, a.b - o - s, a.r, a.b - o);
      break;
    case 26:
      first = Intersect(a, a.l, a.b - o - s, midX, a.b - o);
      second = Intersect(a, midX, a.t + o, a.r, a.t + o + s);
      break;
    case 27:
      first = Intersect(a, midX - o - s, a.t, midX - o, a.b);
      second = Intersect(a, midX + o, a.t, midX + o + s, a.b);
      break;
    default:
      first = Intersect(a, a.l, midY - o - s, a.r, midY - o);
      second = Intersect(a, a.l, midY + o, a.r, midY + o + s);
      break;
  }
}

bool RunSplit(TransitionHost& host, int32_t type, int32_t time, const Rect& rect) {
  const Area a = AreaOf(rect);
  StepPacer pacer(host, rect);
  if (a.Empty()) return pacer.Finish();
  const StepSize st = SplitWipeStep(time, pacer.Mode(), pacer.PerStep(), int32_t(a.w()));
  const bool vertical = type == 25 || type == 26 || type == 28;
  const int64_t s = st.size;
  const int64_t steps = s > 0 ? (vertical ? a.h() : a.w()) / s : 0;
  // At least one step must exist, as the due times below divide by the count.
  if (steps < 1) return pacer.Finish();
  Graphic& back = host.BackBuffer();
  const Graphic& frame = host.ComposedFrame();
  for (int64_t i = 0; i < steps; ++i) {
    pacer.BeginStep();
    Rect first, second;
    SplitStrips(type, a, i * s, s, first, second);
    CopyArea(back, frame, first.left, first.top, first.right, first.bottom, a);
    CopyArea(back, frame, second.left, second.top, second.right, second.bottom, a);
    if (pacer.PerStep()) {
      // The two strips form one step, so only the second present is followed by the sleep; a delay
      // after each would double the duration.
      host.Present(&first);
      pacer.PresentAndSleep(second, st.delay);
    } else {
      pacer.PresentIfDue(i * time / steps);
    }
    if (pacer.ShouldStop()) return true;
  }
  return pacer.Finish();
}

}  // namespace

bool TransitionSplitWipe(TransitionHost& host, int32_t type, int32_t time, const Rect& rect) {
  return RunSplit(host, type, time, rect);
}

bool TransitionOpen(TransitionHost& host, int32_t type, int32_t time, const Rect& rect) {
  return RunSplit(host, type, time, rect);
}

bool TransitionSlideOut(TransitionHost& host, int32_t type, int32_t time, const Rect& rect) {
  const Area a = AreaOf(rect);
  // The time and the width are divisors or factors of the speed below, so both must be above 0.
  // This return presents nothing.
  if (time <= 0 || a.Empty()) return true;
  Graphic& back = host.BackBuffer();
  const Graphic& frame = host.ComposedFrame();
  Graphic old;
  if (!transition::TakeOldPicture(host, old)) return true;
  StepPacer pacer(host, rect);
  const SystemData& sd = pacer.Settings();
  const Rect screen{0, 0, back.width, back.height};
  const uint64_t extent = uint64_t(a.w()), duration = uint64_t(time);
  // The pixels moved in 33 and 16 ms; a time above 33 x E still moves one pixel a frame.
  const uint64_t m33 = std::max<uint64_t>(extent * 33 / duration, 1);
  const uint64_t m16 = extent * 16 / duration;
  const uint32_t start = TimeGetTime();
  // The elapsed time is below 2^32 and the width below 2^31, so the product fits 64 bits without
  // overflow.
  const auto position = [&] { return uint64_t(transition::Since(start)) * extent / duration; };
  // Starting at 1 makes the first frame already differ from the picture on screen.
  uint64_t o = 1;
  for (;;) {
    // Moving particles change the new picture during the slide, so it is composed again for every
    // frame; without them the frame composed beforehand is reused.
    if (host.ParticlesRunning()) host.ComposeNewPicture(screen);
    // The cap keeps the shift within 32 bits, so the edge sums below cannot overflow their 64-bit
    // type.
    const int64_t shift = int64_t(std::min<uint64_t>(o, uint64_t(INT32_MAX)));
    const int64_t dx = type == 29 ? -shift : (type == 30 ? shift : 0);
    const int64_t dy = type == 31 ? -shift : (type == 32 ? shift : 0);
    // The new picture where the moved old one no longer lies, then the old one.
    CopyArea(back, frame, dx < 0 ? a.r + dx : a.l, dy < 0 ? a.b + dy : a.t, dx > 0 ? a.l + dx : a.r,
             dy > 0 ? a.t + dy : a.b, a);
    // The two copies share the rectangle without overlap: with dx = -100 and a width of 800, the
    // new picture fills 700 to 800 and old columns 100 to 800 land on 0 to 700.
    CopyShifted(back, old, a.l, a.t, a.r, a.b, dx, dy, a);
    host.Present(&rect);
    Sleep(0);
    uint64_t target = position();
    // Waiting for the next whole pixel avoids presenting the same position again. A long time can
    // hold one pixel for many milliseconds, so the abort request is tested inside the wait.
    while (target == o && !WaitAbortRequested(sd)) {
      Sleep(0);
      target = position();
    }
    // Tested before the general abort request, so that an exit or quit leaves at once without
    // another copy or present.
    if (transition::ExitRequested(sd)) return true;
    if (WaitAbortRequested(sd)) {
      // A load or restart request: the slide ends at its last picture, the new one.
      CopyArea(back, frame, a.l, a.t, a.r, a.b, a);
      return pacer.Finish();
    }
    if (pacer.Mode() == 0) {
      // Mode 0 jumps to where the clock says the slide should be, so slow frames make larger jumps
      // but do not lengthen it.
      o = target;
    } else {
      // Mode 1 first moves up to m33 towards the target, then the rule below may add another m33.
      // With the 26 and 12 pixels from above, o = 100 and a target of 200 lead to 126 and then
      // 152; mode 2 goes only to 126.
      if (pacer.Mode() == 1) o = std::min(o + m33, target);
      // At most 33 ms worth of movement a frame when 16 ms worth or more behind.
      o = target < o + m16 ? target : o + m33;
    }
    if (pacer.ShouldStop()) return true;
    if (o > extent) return pacer.Finish();
  }
}

}  // namespace quox
