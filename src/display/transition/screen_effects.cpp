// The screen shakes: the picture on screen drawn displaced on black for 4 or 12 frames and
// then put back. Nothing in the scene changes, and no press cuts a shake short.
#include <algorithm>

#include "core/abortable_sleep.h"
#include "core/system_data.h"
#include "display/transition/transition.h"
#include "display/transition/transition_steps.h"
#include "platform/clock.h"

namespace quox {

namespace {

// The offsets of the irregular shakes in terms of a and h = a / 2.
struct ShakeStep {
  int8_t x, y;  // 2: a, 1: h, 0: 0, negative: minus
};
constexpr ShakeStep kIrregular[12] = {{-2, -2}, {2, -2},  {-2, 2}, {2, 2},  {-1, -1}, {2, 2},
                                      {2, -2},  {-2, -2}, {-2, 1}, {0, -2}, {-1, 2},  {2, -2}};

int64_t Scaled(int8_t unit, int64_t a) {
  const int64_t h = a / 2;
  const int64_t v = (unit == 2 || unit == -2) ? a : (unit == 0 ? 0 : h);
  return unit < 0 ? -v : v;
}

}  // namespace

int32_t ShakeFrameCount(int32_t type) { return type <= 4 ? 4 : 12; }

int64_t ShakePeriod(int32_t type, int32_t time, int32_t waitType) {
  if (waitType == 1) {
    // The time is the whole shake.
    return int64_t(uint32_t(std::max(time, 1)) / uint32_t(ShakeFrameCount(type)));
  }
  if (time < 0) return type <= 4 ? 100 : 50;
  return time;
}

void ShakeOffset(int32_t type, int32_t amplitude, int32_t frame, int64_t& dx, int64_t& dy) {
  const int64_t a = type == 5 ? amplitude / 2 : amplitude;
  if (type >= 5) {
    const ShakeStep& s = kIrregular[frame % 12];
    dx = Scaled(s.x, a);
    dy = Scaled(s.y, a);
    return;
  }
  const int64_t sign = frame % 2 == 0 ? 1 : -1;
  switch (type) {
    case 1:
      dx = 0, dy = a;
      break;
    case 2:
      dx = a, dy = 0;
      break;
    case 3:
      dx = a, dy = -a;
      break;
    default:
      dx = -a, dy = -a;
      break;
  }
  dx *= sign;
  dy *= sign;
}

bool EffectShake(TransitionHost& host, int32_t type, int32_t time, int32_t amplitude) {
  Graphic& back = host.BackBuffer();
  Graphic picture;
  if (!transition::CopyPicture(picture, back)) return true;
  const SystemData& sd = host.Settings();
  const int64_t period = ShakePeriod(type, time, sd.TransitionWaitType);
  const transition::Area screen{0, 0, back.width, back.height};
  for (int32_t f = 0; f < ShakeFrameCount(type); ++f) {
    const uint32_t frameStart = TimeGetTime();
    int64_t dx = 0, dy = 0;
    ShakeOffset(type, amplitude, f, dx, dy);
    std::fill(back.colour.begin(), back.colour.end(), 0u);
    transition::CopyShifted(back, picture, 0, 0, back.width, back.height, dx, dy, screen);
    host.Present(nullptr);
    SleepUnlessAborted(sd, frameStart, period);
  }
  transition::CopyArea(back, picture, 0, 0, back.width, back.height, screen);
  host.Present(nullptr);
  return true;
}

}  // namespace quox
