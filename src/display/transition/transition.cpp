// The transition dispatcher of the game window: the start and end that every numbered
// transition, rule-image transition and shake effect shares (the rectangle, the default
// and scaled times, drawing stopped for the run, the new scene composed before the first
// step, the whole screen invalidated at the end), around the one place where a pattern
// runs (RunTransitionPattern and its two siblings).
#include <cstdint>

#include "core/system_data.h"
#include "display/scene/layer_manager.h"
#include "display/scene/render_lock.h"
#include "display/transition/transition.h"
#include "display/window/game_window.h"

namespace quox {

namespace {

// Stops drawing (and, for rule images, suspends the frame thread's tick) under the
// RenderLock, so that a redraw or paint in progress ends before the first step, and marks
// the pattern as running so that no paint reads the back buffer while the steps write it;
// the end of the scope, whatever path leaves it, resumes drawing and invalidates the whole
// screen.
class StoppedDrawing {
 public:
  StoppedDrawing(classWindow& window, LayerManager& layers, bool suspend)
      : window_(window), layers_(layers), suspend_(suspend) {
    RenderLockGuard lock(RenderLock());
    window_.drawingStopped = 1;
    window_.patternRunning = 1;
    if (suspend_) window_.drawingSuspended = 1;
  }
  ~StoppedDrawing() {
    RenderLockGuard lock(RenderLock());
    window_.drawingStopped = 0;
    window_.patternRunning = 0;
    if (suspend_) window_.drawingSuspended = 0;
    layers_.InvalidateScreen();
  }
  StoppedDrawing(const StoppedDrawing&) = delete;
  StoppedDrawing& operator=(const StoppedDrawing&) = delete;

 private:
  classWindow& window_;
  LayerManager& layers_;
  bool suspend_;
};

bool TransitionsOff(const SystemData& sd) {
  return sd.TransitionSkip.load() != 0 || sd.TransitionMode.load() == -1;
}

}  // namespace

bool classWindow::Transition(int32_t type, int32_t time, const Rect* rect) {
  LayerManager* layers = layerManager.get();
  if (!layers) return false;
  const SystemData& sd = layers->Settings();
  const Rect r = ClampTransitionRect(rect, backBuffer.width, backBuffer.height);
  time = TransitionDefaultTime(type, time, sd.TransitionWaitType);
  StoppedDrawing stopped(*this, *layers, false);
  if (TransitionsOff(sd)) return false;
  time = ScaleTransitionTime(time, sd.TransitionMode.load());
  layers->ComposeAllLocked(frame, r);
  if (type < 1 || type > 32) return false;
  return RunTransitionPattern(type, time, r);
}

bool classWindow::UserTransition(int32_t type, const Graphic* rule, int32_t time,
                                 const Rect* rect) {
  LayerManager* layers = layerManager.get();
  if (!layers) return false;
  const SystemData& sd = layers->Settings();
  const Rect r = ClampTransitionRect(rect, backBuffer.width, backBuffer.height);
  bool ran = false;
  {
    StoppedDrawing stopped(*this, *layers, true);
    if (!TransitionsOff(sd)) {
      layers->ComposeAllLocked(frame, r);
      // A rule picture that could not be loaded has nothing to threshold: no pattern.
      if ((type == 1 || type == 2) && rule && rule->ColourValid())
        ran = RunRulePattern(type, *rule, time, r);
    }
  }
  RedrawLocked();
  return ran;
}

bool classWindow::Effect(int32_t type, int32_t time, int32_t amplitude) {
  LayerManager* layers = layerManager.get();
  if (!layers) return false;
  StoppedDrawing stopped(*this, *layers, false);
  if (layers->Settings().TransitionSkip.load() != 0) return false;
  if (type < 1 || type > 6) return false;
  return RunEffectPattern(type, time, amplitude);
}

// ---- the patterns, drawn through the window as their host ----

bool classWindow::RunTransitionPattern(int32_t type, int32_t time, const Rect& rect) {
  return RunTransitionType(*this, type, time, rect);
}

bool classWindow::RunRulePattern(int32_t type, const Graphic& rule, int32_t time,
                                 const Rect& rect) {
  return RunRuleTransition(*this, type, rule, time, rect);
}

bool classWindow::RunEffectPattern(int32_t type, int32_t time, int32_t amplitude) {
  return RunEffectType(*this, type, time, amplitude);
}

}  // namespace quox
