// The transitions that change the picture pixel by pixel or block by block: the ordered
// dither, the crossfade in its stepped and its timed form, the soft diagonal wipes with
// their 255-pixel blended edge, and the random blocks.
#include <algorithm>
#include <new>
#include <vector>

#include "core/abortable_sleep.h"
#include "core/system_data.h"
#include "display/scene/render_lock.h"
#include "display/transition/blend_arithmetic.h"
#include "display/transition/transition.h"
#include "display/transition/transition_steps.h"
#include "platform/clock.h"
#include "platform/random.h"

namespace quox {

using transition::Area;
using transition::AreaOf;
using transition::CopyArea;
using transition::StepPacer;

namespace {

// The cell position (column, row) inside every 4 x 4 cell that dither step k copies.
constexpr int8_t kDitherOrder[16][2] = {{0, 0}, {2, 2}, {0, 2}, {2, 0}, {1, 1}, {3, 3},
                                        {1, 3}, {3, 1}, {1, 0}, {1, 2}, {3, 0}, {3, 2},
                                        {0, 1}, {2, 3}, {2, 1}, {0, 3}};

// Every pixel of the rectangle becomes blend(old, new) with weight w and exponent n.
void BlendRectangle(Graphic& back, const Graphic& old, const Graphic& frame, const Area& a,
                    uint32_t w, int n) {
  if (a.Empty()) return;
  const auto blend = transition::ActiveBlendRows().Const;
  // Bottom line first: the lines are stored bottom-up, so this walks memory forwards.
  for (int64_t y = a.b - 1; y >= a.t; --y) {
    const int32_t line = int32_t(y);
    blend(back.ColourLine(line) + a.l, old.ColourLine(line) + a.l, frame.ColourLine(line) + a.l,
          a.w(), w, n);
  }
}

}  // namespace

bool TransitionDither(TransitionHost& host, int32_t time, const Rect& rect) {
  const Area a = AreaOf(rect);
  Graphic& back = host.BackBuffer();
  const Graphic& frame = host.ComposedFrame();
  StepPacer pacer(host, rect);
  for (int64_t k = 0; k < 16; ++k) {
    pacer.BeginStep();
    for (int64_t y = a.t + kDitherOrder[k][1]; y < a.b; y += 4) {
      uint32_t* d = back.ColourLine(int32_t(y));
      const uint32_t* s = frame.ColourLine(int32_t(y));
      for (int64_t x = a.l + kDitherOrder[k][0]; x < a.r; x += 4) d[x] = s[x];
    }
    pacer.EndStep(time, k * time / 16);
    if (pacer.ShouldStop()) return true;
  }
  return pacer.Finish();
}

StepSize CrossfadeStep(int32_t time, int32_t mode) {
  static constexpr uint32_t kThresholds[3][5] = {
      {4224, 2112, 1056, 528, 264}, {2048, 1024, 512, 256, 128}, {512, 256, 128, 64, 32}};
  uint32_t d = uint32_t(time);
  if (mode < 0 || mode > 2) return StepSize{3, d};
  const uint32_t* t = kThresholds[mode];
  if (d > t[0]) return StepSize{8, d / 32};
  if (d > t[1]) return StepSize{7, d / 16};
  if (d > t[2]) return StepSize{6, d / 8};
  if (d > t[3]) return StepSize{5, d / 4};
  if (d > t[4]) return StepSize{4, d / 2};
  // Lower quality draws fewer, longer steps for short times.
  const uint32_t three = mode == 0 ? 66 : (mode == 1 ? 32 : 0);
  const uint32_t two = mode == 0 ? 33 : 16;
  if (d >= three) return StepSize{3, d};
  if (d >= two) return StepSize{2, int64_t(d) * 2};
  return StepSize{1, int64_t(d) * 4};
}

bool TransitionCrossfade(TransitionHost& host, int32_t time, const Rect& rect) {
  SystemData& sd = host.Settings();
  if (sd.TransitionWaitType != 0) return TransitionCrossfadeTimed(host, time, rect);
  const Area a = AreaOf(rect);
  Graphic& back = host.BackBuffer();
  Graphic& frame = host.ComposedFrame();
  Graphic old;
  if (!transition::TakeOldPicture(host, old)) return true;
  StepPacer pacer(host, rect);
  const int32_t mode = pacer.Mode();
  const StepSize st = CrossfadeStep(time, mode);
  const int64_t steps = int64_t(1) << st.size;
  const Rect screen{0, 0, back.width, back.height};
  for (int64_t k = 1; k <= steps; ++k) {
    pacer.BeginStep();
    if (host.ParticlesRunning()) {
      // Keep the particles moving in both pictures.
      RenderLockGuard lock(RenderLock());
      host.ComposeNewPicture(screen);
      const Graphic& effectFree = host.EffectFreeFrame();
      if ((mode == 1 || mode == 2) && effectFree.type == kGraphicOpaque &&
          effectFree.ColourValid() && effectFree.width == old.width &&
          effectFree.height == old.height && host.AnyLayerDrawsToWorkBuffer()) {
        // Its width x height pixels: a heap buffer's padding would not fit the copy.
        std::copy_n(effectFree.colour.begin(), old.colour.size(), old.colour.begin());
        host.DrawEffectLayers(old, screen);
      }
    }
    BlendRectangle(back, old, frame, a, uint32_t(k), st.size);
    host.Present(&rect);
    const int64_t e = transition::Since(pacer.StepStart());
    if (e < st.delay) {
      pacer.SleepRest(st.delay);
    } else if (mode == 0) {
      k += std::max<int64_t>(1, st.delay > 0 ? e / st.delay : 1);  // as many as the delay allows
    } else if (mode == 1) {
      ++k;
    }
    if (pacer.ShouldStop()) return true;
  }
  return pacer.Finish();
}

bool TransitionCrossfadeTimed(TransitionHost& host, int32_t time, const Rect& rect) {
  const Area a = AreaOf(rect);
  Graphic& back = host.BackBuffer();
  const Graphic& frame = host.ComposedFrame();
  Graphic old;
  if (!transition::TakeOldPicture(host, old)) return true;
  StepPacer pacer(host, rect);
  const uint32_t start = TimeGetTime();
  for (int64_t k = 1; k <= 256; ++k) {
    if (k * time / 256 > transition::Since(start)) {
      BlendRectangle(back, old, frame, a, uint32_t(k), 8);
      host.Present(&rect);
      SleepForUnlessAborted(pacer.Settings(), 16);
    }
    // This form shows where it got to also when it is cut short.
    if (pacer.ShouldStop()) return pacer.Finish();
  }
  return pacer.Finish();
}

StepSize SoftDiagonalStep(int32_t time, int32_t mode, bool perStep) {
  StepSize st{8, time};
  if (!perStep) return st;
  if (mode == 0) {
    while (st.delay < 32 && st.size < 128) {
      st.delay *= 2;
      st.size *= 2;
    }
  } else if (mode == 2) {
    if (st.delay > 128) {
      st = {1, st.delay / 8};
    } else if (st.delay > 64) {
      st = {2, st.delay / 4};
    } else if (st.delay > 32) {
      st = {4, st.delay / 2};
    } else if (st.delay < 16) {
      st = {16, st.delay * 2};
    }
  }
  return st;
}

bool TransitionSoftDiagonal(TransitionHost& host, int32_t type, int32_t time, const Rect& rect) {
  const Area a = AreaOf(rect);
  Graphic& back = host.BackBuffer();
  const Graphic& frame = host.ComposedFrame();
  Graphic old;
  if (!transition::TakeOldPicture(host, old)) return true;
  StepPacer pacer(host, rect);
  const StepSize st = SoftDiagonalStep(time, pacer.Mode(), pacer.PerStep());
  const int64_t s = std::max<int64_t>(st.size, 1);
  const bool fromTop = type == 15 || type == 16;
  const bool rising = type == 15 || type == 17;  // u = x + r, the band moving right
  const int64_t L = a.l, R = a.r, T = a.t, B = a.b;
  const int64_t divisor = a.w() + B + (rising ? 255 : 256);
  for (int64_t k = 0;; ++k) {
    const int64_t p = rising ? L - 255 + k * s : R - k * s;
    if (rising ? p >= R + B : p < L - B - 256) break;
    pacer.BeginStep();
    const auto ramp = transition::ActiveBlendRows().Ramp;
    for (int64_t y = B - 1; y >= T && !a.Empty(); --y) {  // in memory order
      const int64_t r = fromTop ? y - T : B - 1 - y;
      uint32_t* d = back.ColourLine(int32_t(y));
      const uint32_t* o = old.ColourLine(int32_t(y));
      const uint32_t* n = frame.ColourLine(int32_t(y));
      if (rising) {
        // u in [p - s, p) turns new; u in [p, p + 255) blends with weight p + 255 - u.
        const int64_t ns = std::max(L, p - s - r), ne = std::min(R, p - r);
        for (int64_t x = ns; x < ne; ++x) d[x] = n[x];
        const int64_t bs = std::max(L, p - r), be = std::min(R, p + 255 - r);
        if (bs < be) ramp(d + bs, o + bs, n + bs, be - bs, int32_t(p + 255 - r - bs), -1);
      } else {
        // u in [p, p + 255) blends with weight 255 - (u - p) given to the old picture;
        // u in [p + 255, p + 255 + s) turns new, except in the rectangle's last column.
        const int64_t bs = std::max(L, p + r), be = std::min(R, p + 255 + r);
        if (bs < be) ramp(d + bs, n + bs, o + bs, be - bs, int32_t(255 - (bs - r - p)), -1);
        const int64_t ns = std::max(L, p + 255 + r), ne = std::min(R - 1, p + 255 + s + r);
        for (int64_t x = ns; x < ne; ++x) d[x] = n[x];
      }
    }
    pacer.EndStep(st.delay, divisor > 0 ? k * s * time / divisor : 0);
    if (pacer.ShouldStop()) return true;
  }
  return pacer.Finish();
}

bool TransitionRandomBlocks(TransitionHost& host, int32_t blockSize, int32_t time,
                            const Rect& rect) {
  const Area a = AreaOf(rect);
  const int64_t z = blockSize;
  const int64_t columns = a.Empty() ? 0 : (a.w() + z - 1) / z;
  const int64_t n = a.Empty() ? 0 : columns * ((a.h() + z - 1) / z);
  if (n <= 0) {
    host.Present(nullptr);
    return true;
  }
  std::vector<int32_t> order;
  try {
    order.resize(size_t(n));
  } catch (const std::bad_alloc&) {
    host.Present(nullptr);
    return true;
  }
  for (int64_t i = 0; i < n; ++i) order[size_t(i)] = int32_t(i);
  for (int64_t i = 0; i < n; ++i) std::swap(order[size_t(i)], order[size_t(Rand() % n)]);
  Graphic& back = host.BackBuffer();
  const Graphic& frame = host.ComposedFrame();
  StepPacer pacer(host, rect);
  for (int64_t i = 0; i < n; ++i) {
    pacer.BeginStep();
    const int64_t b = order[size_t(i)];
    const int64_t x = a.l + z * (b % columns), y = a.t + z * (b / columns);
    CopyArea(back, frame, x, y, x + z, y + z, a);
    pacer.EndStep(time, i * time / n);
    if (pacer.ShouldStop()) return true;
  }
  return pacer.Finish();
}

}  // namespace quox
