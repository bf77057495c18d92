// Transitions and screen effects: the patterns that replace the picture on screen with the
// newly composed scene (32 numbered types and two rule-picture types) and the six shakes.
//
// Every pattern works on three game-size pictures that a TransitionHost lends it: the back
// buffer (the picture on screen, which holds the old picture on entry and receives every
// step), the composed frame (the new picture) and the effect-free frame. It presents
// through the host, reads the millisecond clock and sleeps through platform/clock.h, so a
// test runs every pattern headless on a fake host with a virtual clock.
//
// Threads: the engine thread runs a pattern while the window's drawing is stopped and its
// paint leaves the screen to the last presented step, so no other thread reads the back
// buffer: pixel work needs no lock; composing and the particle layers take the RenderLock.
#pragma once
#include <cstdint>

#include "display/image/blitter.h"
#include "display/image/graphic.h"

namespace quox {

struct SystemData;

// What a pattern needs of the game window.
class TransitionHost {
 public:
  virtual Graphic& BackBuffer() = 0;
  virtual Graphic& ComposedFrame() = 0;
  virtual Graphic& EffectFreeFrame() = 0;
  // Copies the rectangle (null: all) of the back buffer to the screen.
  virtual void Present(const Rect* rect) = 0;
  // Composes every layer into the composed frame within the clip (takes the RenderLock).
  virtual void ComposeNewPicture(const Rect& clip) = 0;
  // Whether a particle effect runs (its layers then move during the pattern).
  virtual bool ParticlesRunning() = 0;
  // Draws the particle-effect layers onto the picture (RenderLock held by the caller).
  virtual void DrawEffectLayers(Graphic& target, const Rect& clip) = 0;
  virtual bool AnyLayerDrawsToWorkBuffer() = 0;
  // The player asked to cut the transition short (the press is left pending).
  virtual bool TransitionShouldStop() = 0;
  // TransitionMode, TransitionWaitType and the exit and quit flags.
  virtual SystemData& Settings() = 0;

 protected:
  ~TransitionHost() = default;
};

constexpr int32_t kTransitionTypeCount = 32;
constexpr int32_t kRuleTransitionHard = 1;
constexpr int32_t kRuleTransitionSoft = 2;
constexpr int32_t kEffectTypeCount = 6;

// A negative time becomes the type's default: 1000 ms, or under TransitionWaitType 0 (and
// 1, except for the crossfade) the type's own short default.
int32_t TransitionDefaultTime(int32_t type, int32_t time, int32_t waitType);
// The effect quality's scaling: mode 0 quarters the time, mode 1 halves it (never to 0).
int32_t ScaleTransitionTime(int32_t time, int32_t mode);
// Left and top raised to 0, right and bottom cut to the picture of w x h; an inverted
// rectangle stays inverted (the patterns treat it as empty).
Rect ClampTransitionRect(const Rect* rect, int32_t width, int32_t height);

// The pattern of a numbered transition (1..32) for a time already defaulted and scaled,
// with the new picture composed within the rectangle. False when no type ran (a type
// outside 1..32, or pictures of different sizes).
bool RunTransitionType(TransitionHost& host, int32_t type, int32_t time, const Rect& rect);
// The rule-picture transitions (type 1 hard, 2 soft); the time is the whole duration. False
// for other types and for an empty rule picture.
bool RunRuleTransition(TransitionHost& host, int32_t type, const Graphic& rule, int32_t time,
                       const Rect& rect);
// The shakes 1..6 on the picture in the back buffer; false for other types.
bool RunEffectType(TransitionHost& host, int32_t type, int32_t time, int32_t amplitude);

// The single patterns, called with the scaled time and a clamped rectangle; each returns
// true. The new picture must be composed already.
bool TransitionDither(TransitionHost& host, int32_t time, const Rect& rect);
bool TransitionCrossfade(TransitionHost& host, int32_t time, const Rect& rect);
bool TransitionCrossfadeTimed(TransitionHost& host, int32_t time, const Rect& rect);
bool TransitionWipe(TransitionHost& host, int32_t type, int32_t time, const Rect& rect);
bool TransitionBlinds(TransitionHost& host, int32_t type, int32_t time, const Rect& rect);
bool TransitionRaggedWipe(TransitionHost& host, int32_t type, int32_t time, const Rect& rect);
bool TransitionSoftDiagonal(TransitionHost& host, int32_t type, int32_t time, const Rect& rect);
bool TransitionRandomBlocks(TransitionHost& host, int32_t blockSize, int32_t time,
                            const Rect& rect);
bool TransitionQuarterSplit(TransitionHost& host, int32_t type, int32_t time, const Rect& rect);
bool TransitionSplitWipe(TransitionHost& host, int32_t type, int32_t time, const Rect& rect);
bool TransitionOpen(TransitionHost& host, int32_t type, int32_t time, const Rect& rect);
bool TransitionSlideOut(TransitionHost& host, int32_t type, int32_t time, const Rect& rect);
bool UserTransitionRule(TransitionHost& host, const Graphic& rule, int32_t time, const Rect& rect);
bool UserTransitionRuleSoft(TransitionHost& host, const Graphic& rule, int32_t time,
                            const Rect& rect);
bool EffectShake(TransitionHost& host, int32_t type, int32_t time, int32_t amplitude);

// The step sizes the patterns derive from the time, exposed for tests and the benchmark.
struct StepSize {
  int32_t size = 0;   // strip width, step exponent or block edge, per pattern
  int64_t delay = 0;  // per-step delay in ms
};
// Wipes: strip width s and delay.
StepSize WipeStep(int32_t time, int32_t mode, bool perStep);
// Stepped crossfade: the exponent n (2^n steps) and the step delay D.
StepSize CrossfadeStep(int32_t time, int32_t mode);
// Soft diagonals: band step s and delay.
StepSize SoftDiagonalStep(int32_t time, int32_t mode, bool perStep);
// Split wipes and openings: strip width s and delay (w: the rectangle's width).
StepSize SplitWipeStep(int32_t time, int32_t mode, bool perStep, int32_t w);
// Quarter splits: dx, dy and the delay.
struct QuarterStep {
  int64_t dx = 32, dy = 32, delay = 0;
};
QuarterStep QuarterSplitStep(int32_t time, int32_t mode, bool perStep, int32_t halfWidth,
                             int32_t halfHeight);
// The shakes' frame period and the offset of frame i (0-based) for amplitude a.
int64_t ShakePeriod(int32_t type, int32_t time, int32_t waitType);
void ShakeOffset(int32_t type, int32_t amplitude, int32_t frame, int64_t& dx, int64_t& dy);
int32_t ShakeFrameCount(int32_t type);

}  // namespace quox
