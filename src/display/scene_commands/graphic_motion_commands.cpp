// The script commands that start layer animations carried out by the frame tick: fades,
// bounded and wrapping motion, scaling, rotation and the raster wave, and the waits for
// motion and fades to end. Every field the tick reads is stored under the RenderLock.
#include "display/scene_commands/graphic_motion_commands.h"

#include <cmath>

#include "core/abortable_sleep.h"
#include "display/command_support.h"
#include "display/scene/compose.h"
#include "display/scene/render_lock.h"
#include "display/scene_commands/layer_move.h"
#include "platform/clock.h"

namespace quox {

// Sets motionBox (left, top, right, bottom) to span the way from the present position to the
// target, whichever direction it runs. From x = 100 to 300 the box holds 100 and 300; from 300
// back to 100 it holds 100 and 301, as the starting side is moved one past the position. An axis
// without movement takes the second path and gets a span of one pixel.
void BoxTowards(Layer& l, double x, double y) {
  const int32_t px = TruncToInt(l.x), py = TruncToInt(l.y);
  const int32_t tx = TruncToInt(x), ty = TruncToInt(y);
  // One past the position, kept inside the int range at its top end.
  auto past = [](int32_t v) { return v == INT32_MAX ? v : v + 1; };
  if (px >= x) {
    l.motionBox[0] = tx;
    l.motionBox[2] = past(px);
  } else {
    l.motionBox[0] = px;
    l.motionBox[2] = tx;
  }
  if (py >= y) {
    l.motionBox[1] = ty;
    l.motionBox[3] = past(py);
  } else {
    l.motionBox[1] = py;
    l.motionBox[3] = ty;
  }
}

// The caller must hold the RenderLock, because the tick reads the fields stored here. Speeds are
// in pixels per millisecond: 200 pixels in 1000 ms give 0.2.
void StartLayerMove(Layer& l, int32_t ms, double x, double y) {
  const double dx = x - l.x, dy = y - l.y;
  // A layer already at the target returns before anything is stored, so its motion fields and mode
  // stay as they were.
  if (dx == 0 && dy == 0) return;
  const double time = TimeDivisor(ms);
  l.motionSpeedX = dx / time;
  l.motionSpeedY = dy / time;
  BoxTowards(l, x, y);
  l.motionMode = 1;
}

namespace {

// Runs change(layer) under the RenderLock when the first argument names a layer and at
// least `least` arguments are given.
template <class F>
void WithLayer(ScriptContext& ctx, int32_t argc, const ScriptArg* args, int32_t least, F change) {
  // The second test protects args[0] even if `least` is 0. The change runs with the lock held, so
  // it must not wait for a frame; commands that wait do so after this returns.
  if (argc < least || argc < 1) return;
  RenderLockGuard lock(RenderLock());
  if (Layer* l = CommandLayer(ctx, args[0].Int())) change(*l);
}

// ---- transmittance ----

std::optional<ScriptValue> CmdGraphicTransmittance(ScriptContext& ctx, int32_t argc,
                                                   const ScriptArg* args) {
  // This check keeps a missing layer from costing a frame wait. WithLayer looks the layer up
  // again, this time under the lock.
  if (argc < 2 || !CommandLayer(ctx, args[0].Int())) return std::nullopt;
  WithLayer(ctx, argc, args, 2, [&](Layer& l) {
    l.transmittance = args[1].Int();
    l.Invalidate();
  });
  WaitForFrame();
  return std::nullopt;
}

std::optional<ScriptValue> CmdGraphicTransmittanceScroll(ScriptContext& ctx, int32_t argc,
                                                         const ScriptArg* args) {
  WithLayer(ctx, argc, args, 3, [&](Layer& l) {
    const double target = args[1].Int();
    l.fadeTarget = target;
    // The speed is the change per millisecond and is negative for a falling value: from 0 to 255
    // in 500 ms it is 0.51. A target equal to the present value gives 0, which
    // GraphicTransmittanceScrollWait takes as no fade running.
    l.fadeSpeed = (target - l.transmittance) / TimeDivisor(args[2].Int());
  });
  return std::nullopt;
}

// ---- motion ----

void SetBox(Layer& l, const ScriptArg* box) {
  // The script gives the four values in the order of motionBox: left, top, right, bottom.
  for (int i = 0; i < 4; ++i) l.motionBox[i] = box[i].Int();
}

// The 7- and 8-argument forms, shared by the bounded and the wrapping motion.
bool BoxedMotion(Layer& l, int32_t argc, const ScriptArg* args, int32_t mode) {
  if (argc == 7) {
    // Speeds given in pixels per second.
    l.motionSpeedX = args[1].Int() / 1000.0;
    l.motionSpeedY = args[2].Int() / 1000.0;
    SetBox(l, args + 3);
  } else if (argc == 8) {
    // Here the arguments are a time and the distance covered in it: 100 pixels in 500 ms give 0.2
    // pixels per millisecond.
    const double time = TimeDivisor(args[1].Int());
    l.motionSpeedX = args[2].Int() / time;
    l.motionSpeedY = args[3].Int() / time;
    SetBox(l, args + 4);
  } else {
    return false;
  }
  // Reached only after one of the two forms has stored speeds and box; any other count leaves the
  // layer unchanged.
  l.motionMode = mode;
  return true;
}

std::optional<ScriptValue> CmdGraphicScroll(ScriptContext& ctx, int32_t argc,
                                            const ScriptArg* args) {
  WithLayer(ctx, argc, args, 1, [&](Layer& l) {
    if (argc == 1) {
      // A lone layer number turns wrapping motion into bounded motion with the same speed and box.
      // GraphicScrollWait then counts the layer as moving.
      if (l.motionMode == 2) l.motionMode = 1;
    } else if (argc == 4) {
      StartLayerMove(l, args[1].Int(), args[2].Int(), args[3].Int());
    } else if (argc == 5) {
      // The five arguments are layer, time, distance, x and y: the layer heads for (x, y),
      // covering that distance in each such time. From (0, 0) to (30, 40) with distance 10 and
      // time 100, the length is 50 and the speeds are 0.06 and 0.08, so the way takes 500 ms.
      const double time = TimeDivisor(args[1].Int());
      const double x = args[3].Int(), y = args[4].Int();
      const double dx = x - l.x, dy = y - l.y;
      // Also keeps the length below from being zero, by which the speeds are divided.
      if (dx == 0 && dy == 0) return;
      // The sign is dropped, so a negative distance still moves towards the target. Converting to
      // double first lets even the smallest int be negated.
      const double distance = std::fabs(double(args[2].Int()));
      const double length = std::sqrt(dx * dx + dy * dy);
      l.motionSpeedX = dx * distance / length / time;
      l.motionSpeedY = dy * distance / length / time;
      BoxTowards(l, x, y);
      l.motionMode = 1;
    } else {
      BoxedMotion(l, argc, args, 1);
    }
  });
  return std::nullopt;
}

std::optional<ScriptValue> CmdGraphicScrollLoop(ScriptContext& ctx, int32_t argc,
                                                const ScriptArg* args) {
  // Shares the forms of GraphicScroll that give a box, but stores mode 2, which the scroll wait
  // does not wait for.
  WithLayer(ctx, argc, args, 7, [&](Layer& l) { BoxedMotion(l, argc, args, 2); });
  return std::nullopt;
}

// ---- waits ----

// Waits while some listed layer exists and `busy` holds for it, polling every 100 ms.
template <class Busy>
void WaitWhileAny(ScriptContext& ctx, int32_t argc, const ScriptArg* args, Busy busy) {
  for (;;) {
    bool any = false;
    {
      // The lock is held only for the check and released before the sleep, so that the tick can
      // carry the motion on. Layers are looked up by number in each round, so one deleted
      // meanwhile no longer holds up the script.
      RenderLockGuard lock(RenderLock());
      for (int32_t i = 0; i < argc && !any; ++i) {
        Layer* l = CommandLayer(ctx, args[i].Int());
        any = l && busy(*l);
      }
    }
    if (!any || PollingWaitEnds(ctx)) break;
    SleepForUnlessAborted(CommandSettings(ctx), 100);
  }
  // Runs however the loop ended, even when nothing was busy at the first check.
  ConsumePressesAfterWait(ctx);
}

std::optional<ScriptValue> CmdGraphicScrollWait(ScriptContext& ctx, int32_t argc,
                                                const ScriptArg* args) {
  // Only bounded motion counts; waiting for wrapping motion (mode 2) could go on without end.
  WaitWhileAny(ctx, argc, args, [](const Layer& l) { return l.motionMode == 1; });
  return std::nullopt;
}

std::optional<ScriptValue> CmdGraphicTransmittanceScrollWait(ScriptContext& ctx, int32_t argc,
                                                             const ScriptArg* args) {
  WaitWhileAny(ctx, argc, args, [](const Layer& l) { return l.fadeSpeed != 0; });
  return std::nullopt;
}

// ---- scale ----

std::optional<ScriptValue> CmdGraphicScale(ScriptContext& ctx, int32_t argc,
                                           const ScriptArg* args) {
  WithLayer(ctx, argc, args, 3, [&](Layer& l) {
    // Invalidated before and after the change, because the old and the new extent can differ and
    // both need redrawing.
    l.Invalidate();
    l.scaleX = args[1].Int() / 1000.0;
    l.scaleY = args[2].Int() / 1000.0;
    // Scales come in thousandths, and 1000 / 1000.0 is exactly 1.0, so the comparison is reliable.
    // At full size on both axes the layer counts as unscaled.
    l.scaled = (l.scaleX == 1.0 && l.scaleY == 1.0) ? 0 : 1;
    l.Invalidate();
  });
  return std::nullopt;
}

std::optional<ScriptValue> CmdGraphicScaleCenter(ScriptContext& ctx, int32_t argc,
                                                 const ScriptArg* args) {
  WithLayer(ctx, argc, args, 3, [&](Layer& l) {
    // The centre has no effect on an unscaled layer, so it is then stored without marking
    // anything.
    if (l.scaled) l.Invalidate();
    l.scaleCentreX = args[1].Int();
    l.scaleCentreY = args[2].Int();
    if (l.scaled) l.Invalidate();
  });
  return std::nullopt;
}

std::optional<ScriptValue> CmdGraphicScaleScroll(ScriptContext& ctx, int32_t argc,
                                                 const ScriptArg* args) {
  WithLayer(ctx, argc, args, 4, [&](Layer& l) {
    // An unscaled layer may still hold old factors, so the change has to start from 1.0. Going
    // from there to 2000 thousandths in 500 ms gives a speed of 0.002 per millisecond.
    if (!l.scaled) l.scaleX = l.scaleY = 1.0;
    const double time = TimeDivisor(args[3].Int());
    l.scaleTargetX = args[1].Int() / 1000.0;
    l.scaleTargetY = args[2].Int() / 1000.0;
    l.scaleSpeedX = (l.scaleTargetX - l.scaleX) / time;
    l.scaleSpeedY = (l.scaleTargetY - l.scaleY) / time;
    l.scaleScrollRunning = 1;
  });
  return std::nullopt;
}

// ---- rotation ----

std::optional<ScriptValue> CmdGraphicRotate(ScriptContext& ctx, int32_t argc,
                                            const ScriptArg* args) {
  WithLayer(ctx, argc, args, 2, [&](Layer& l) {
    l.Invalidate();
    // Setting an angle directly also ends any rotation in progress, which would otherwise carry
    // the angle on from the new value.
    l.rotationMode = 0;
    l.rotationSpeed = 0;
    l.rotationTarget = 0;
    l.angle = args[1].Int();
    l.Invalidate();
  });
  return std::nullopt;
}

std::optional<ScriptValue> CmdGraphicRotateCenter(ScriptContext& ctx, int32_t argc,
                                                  const ScriptArg* args) {
  WithLayer(ctx, argc, args, 3, [&](Layer& l) {
    l.Invalidate();
    l.rotationCentreX = args[1].Int();
    l.rotationCentreY = args[2].Int();
    l.Invalidate();
  });
  return std::nullopt;
}

// Must run under the RenderLock, as it does inside WithLayer. The speed is the angle still to go
// per millisecond, so its sign gives the direction; going from 300 to 100 in 1000 ms gives -0.2.
void RotateTowards(Layer& l, const ScriptArg* args, int32_t mode) {
  const int32_t target = args[1].Int();
  l.rotationTarget = target;
  l.rotationSpeed = (target - l.angle) / TimeDivisor(args[2].Int());
  l.rotationMode = mode;
}

std::optional<ScriptValue> CmdGraphicRotateScroll(ScriptContext& ctx, int32_t argc,
                                                  const ScriptArg* args) {
  WithLayer(ctx, argc, args, 3, [&](Layer& l) { RotateTowards(l, args, 1); });
  return std::nullopt;
}

std::optional<ScriptValue> CmdGraphicRotateScrollLoop(ScriptContext& ctx, int32_t argc,
                                                      const ScriptArg* args) {
  WithLayer(ctx, argc, args, 1, [&](Layer& l) {
    // A lone layer number stops the rotation and keeps the angle reached. Two arguments match
    // neither branch and change nothing.
    if (argc == 1) {
      l.rotationMode = 0;
      l.rotationTarget = 0;
      l.rotationSpeed = 0;
      l.Invalidate();
    } else if (argc >= 3) {
      RotateTowards(l, args, 2);
    }
  });
  return std::nullopt;
}

// ---- raster wave ----

std::optional<ScriptValue> CmdGraphicRasterScroll(ScriptContext& ctx, int32_t argc,
                                                  const ScriptArg* args) {
  WithLayer(ctx, argc, args, 1, [&](Layer& l) {
    if (argc == 1) {
      l.Invalidate();
      l.rasterOn = 0;
      l.Invalidate();
      return;
    }
    // Two or three arguments are not a complete form and leave the wave as it is.
    if (argc < 4) return;
    const int32_t amplitude = args[1].Int();
    const int32_t fade = argc >= 5 ? args[4].Int() : 0;
    // Waves, period and phase are stored only when the wave starts, so a call on a running wave
    // does not make it jump back to phase 0.
    if (!l.rasterOn) {
      l.rasterAmplitude = amplitude;
      l.rasterWaves = args[2].Int();
      l.rasterPeriod = args[3].Int();
      l.rasterOn = 1;
      l.rasterPhase = 0;
      l.rasterFadeLeft = fade;
      l.rasterAmplitudeRate = amplitude / TimeDivisor(fade);
    } else {
      l.rasterAmplitudeRate = (double(amplitude) - l.rasterAmplitude) / TimeDivisor(fade);
      l.rasterFadeLeft = fade;
      l.rasterAmplitude = amplitude;
    }
    l.Invalidate();
  });
  return std::nullopt;
}

// The strings are the names scripts call; a command without an entry here cannot be reached by
// them.
const CommandBinding kGraphicMotionCommands[] = {
    {"GraphicTransmittance", CmdGraphicTransmittance},
    {"GraphicTransmittanceScroll", CmdGraphicTransmittanceScroll},
    {"GraphicTransmittanceScrollWait", CmdGraphicTransmittanceScrollWait},
    {"GraphicScroll", CmdGraphicScroll},
    {"GraphicScrollLoop", CmdGraphicScrollLoop},
    {"GraphicScrollWait", CmdGraphicScrollWait},
    {"GraphicScale", CmdGraphicScale},
    {"GraphicScaleCenter", CmdGraphicScaleCenter},
    {"GraphicScaleScroll", CmdGraphicScaleScroll},
    {"GraphicRotate", CmdGraphicRotate},
    {"GraphicRotateCenter", CmdGraphicRotateCenter},
    {"GraphicRotateScroll", CmdGraphicRotateScroll},
    {"GraphicRotateScrollLoop", CmdGraphicRotateScrollLoop},
    {"GraphicRasterScroll", CmdGraphicRasterScroll},
};

}  // namespace

void BindGraphicMotionCommands(CommandTable& table) {
  BindCommandList(table, kGraphicMotionCommands);
}

}  // namespace quox
