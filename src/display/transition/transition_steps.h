// What the transition patterns share: the two pacing rules of the step loop (their sleeps
// end on an exit, quit, load or restart request, so a huge time never blocks one), the
// stop rule, and the copies between the pictures (same position, shifted, or single
// lines) clipped to the transition rectangle. Used by the transition_*.cpp files only.
#pragma once
#include <cstdint>

#include "display/transition/transition.h"

namespace quox {

struct SystemData;

namespace transition {

// Whether ExitFlag or QuitFlag is set.
bool ExitRequested(const SystemData& sd);
// Milliseconds since `from` on the wrapping clock.
int64_t Since(uint32_t from);

// The step loop of one pattern. Per-step pacing (TransitionWaitType 0 or 1): each step's
// time counts from BeginStep, and the step sleeps the rest of its delay. Total-duration
// pacing (2 and above): the clock is read once, and a step due later than the time
// elapsed presents the rectangle and sleeps until it is due; a late step presents nothing.
class StepPacer {
 public:
  StepPacer(TransitionHost& host, const Rect& rect);
  bool PerStep() const { return perStep_; }
  int32_t Mode() const { return mode_; }
  SystemData& Settings() const { return sd_; }
  uint32_t StepStart() const { return stepStart_; }

  void BeginStep();
  // Per-step pacing: the rest of the delay.
  void SleepRest(int64_t delay);
  // Presents the area, then sleeps the rest of the delay (per-step pacing).
  void PresentAndSleep(const Rect& area, int64_t delay);
  // Total-duration pacing: present the rectangle and sleep when `due` lies ahead.
  void PresentIfDue(int64_t due);
  // Either rule, presenting the whole rectangle: the delay per step or the due time.
  void EndStep(int64_t delay, int64_t due);
  // The stop rule: ExitFlag, then the player's request to cut the transition short.
  bool ShouldStop();
  // The end of a pattern that ran to its last step: the whole back buffer.
  bool Finish();

 private:
  TransitionHost& host_;
  SystemData& sd_;
  Rect rect_;
  bool perStep_;
  int32_t mode_;
  uint32_t start_;
  uint32_t stepStart_;
};

// The rectangle as 64-bit edges, with its width and height.
struct Area {
  int64_t l, t, r, b;
  int64_t w() const { return r - l; }
  int64_t h() const { return b - t; }
  bool Empty() const { return l >= r || t >= b; }
};
Area AreaOf(const Rect& r);
// The intersection as a rectangle for Present (empty when they do not meet).
Rect Intersect(const Area& a, int64_t l, int64_t t, int64_t r, int64_t b);

// Copies src's pixels of [l, r) x [t, b), cut to the clip and both pictures, to the same
// place of dst.
void CopyArea(Graphic& dst, const Graphic& src, int64_t l, int64_t t, int64_t r, int64_t b,
              const Area& clip);
// Draws src's [l, r) x [t, b) at (l + dx, t + dy) of dst; only pixels that land inside
// the clip (and both pictures) are written.
void CopyShifted(Graphic& dst, const Graphic& src, int64_t l, int64_t t, int64_t r, int64_t b,
                 int64_t dx, int64_t dy, const Area& clip);
// Copies `count` columns x0, x0 + stride, ... over the clip's rows; those outside the
// clip are left out.
void CopyColumns(Graphic& dst, const Graphic& src, int64_t x0, int64_t stride, int64_t count,
                 const Area& clip);
// Copies `count` rows y0, y0 + stride, ... over the clip's columns.
void CopyRows(Graphic& dst, const Graphic& src, int64_t y0, int64_t stride, int64_t count,
              const Area& clip);
// CopyColumns when `columns` is set, CopyRows otherwise.
void CopyLines(Graphic& dst, const Graphic& src, bool columns, int64_t first, int64_t stride,
               int64_t count, const Area& clip);

// A private copy of a picture (the old picture). False when it cannot be made.
bool CopyPicture(Graphic& out, const Graphic& src);
// The first step of a pattern that draws from the old picture: a copy of the back buffer.
// When none can be made, the whole back buffer is presented at once and false returned.
bool TakeOldPicture(TransitionHost& host, Graphic& old);

}  // namespace transition
}  // namespace quox
