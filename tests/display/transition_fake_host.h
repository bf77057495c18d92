// A headless stand-in for the game window that the transition patterns draw through: an
// old picture in the back buffer, a new scene that "composing" copies into the frame, a
// record of every present with the clock at that moment, and a virtual clock whose Sleep
// (Sleep(0) included) moves time on.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "core/system_data.h"
#include "display/transition/transition.h"
#include "platform/clock.h"

namespace quox::test {

// Sleep(ms) advances the clock by ms, and by 1 for Sleep(0), so yielding loops end.
class TickingClock : public FakeTimeSource {
 public:
  void Sleep(uint32_t ms) override {
    sleeps.push_back(ms);
    Advance(ms == 0 ? 1 : ms);
    if (onSleep) onSleep();
  }
  uint32_t LongestSleep() const {
    uint32_t m = 0;
    for (uint32_t s : sleeps) m = s > m ? s : m;
    return m;
  }
  std::vector<uint32_t> sleeps;
  std::function<void()> onSleep;
};

// The colours of the old and the new picture at (x, y): distinct in every pixel.
inline uint32_t OldColour(int32_t x, int32_t y) {
  return 0x00100000u | uint32_t((x * 7) & 0xFF) << 8 | uint32_t(y & 0xFF);
}
inline uint32_t NewColour(int32_t x, int32_t y) {
  return 0x00E00000u | uint32_t((y * 5) & 0xFF) << 8 | uint32_t((x * 3) & 0xFF);
}

class FakeTransitionHost : public TransitionHost {
 public:
  struct Presented {
    Rect rect;  // the whole picture for a present without a rectangle
    bool whole;
    uint32_t time;
  };

  FakeTransitionHost(int32_t w, int32_t h) {
    back.Create(w, h, 32);
    frame.Create(w, h, 32);
    effectFree.Create(w, h, 32);
    scene.Create(w, h, 32);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        back.ColourLine(y)[x] = OldColour(x, y);
        scene.ColourLine(y)[x] = NewColour(x, y);
      }
    oldPicture.Create(w, h, 32);
    oldPicture.colour = back.colour;
  }

  Graphic& BackBuffer() override { return back; }
  Graphic& ComposedFrame() override { return frame; }
  Graphic& EffectFreeFrame() override { return effectFree; }
  void Present(const Rect* rect) override {
    if (rect && RectEmpty(*rect)) return;
    Presented p{rect ? *rect : Rect{0, 0, back.width, back.height}, rect == nullptr, TimeGetTime()};
    presents.push_back(p);
    if (onPresent) onPresent(p);
  }
  void ComposeNewPicture(const Rect& clip) override {
    ++composes;
    for (int32_t y = clip.top < 0 ? 0 : clip.top; y < clip.bottom && y < frame.height; ++y)
      for (int32_t x = clip.left < 0 ? 0 : clip.left; x < clip.right && x < frame.width; ++x)
        frame.ColourLine(y)[x] = scene.ColourLine(y)[x];
  }
  bool ParticlesRunning() override { return particles; }
  void DrawEffectLayers(Graphic&, const Rect&) override { ++effectLayerDraws; }
  bool AnyLayerDrawsToWorkBuffer() override { return drawsThroughWork; }
  bool TransitionShouldStop() override {
    ++stopChecks;
    return shouldStop ? shouldStop() : false;
  }
  SystemData& Settings() override { return GetSystemData(); }

  uint32_t Back(int32_t x, int32_t y) const { return back.ColourLine(y)[x]; }
  // Steps presented before the final whole-picture present.
  size_t StepPresents() const {
    size_t n = 0;
    for (auto& p : presents) n += !p.whole;
    return n;
  }
  bool EndedWithWholePresent() const { return !presents.empty() && presents.back().whole; }

  Graphic back, frame, effectFree, scene, oldPicture;
  std::vector<Presented> presents;
  std::function<void(const Presented&)> onPresent;
  std::function<bool()> shouldStop;
  bool particles = false;
  bool drawsThroughWork = false;
  int composes = 0;
  int effectLayerDraws = 0;
  int stopChecks = 0;
};

// The transition settings for one test, put back to the defaults afterwards.
class ScopedTransitionSettings {
 public:
  ScopedTransitionSettings(int32_t mode, int32_t waitType) {
    SystemData& sd = GetSystemData();
    sd.SetDefaults(nullptr);
    sd.TransitionMode = mode;
    sd.TransitionWaitType = waitType;
  }
  ~ScopedTransitionSettings() { GetSystemData().SetDefaults(nullptr); }
};

}  // namespace quox::test
