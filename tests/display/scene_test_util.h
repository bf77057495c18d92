// Small helpers shared by the scene tests: pictures built pixel by pixel, a settings
// object sized for a small screen, and a fake glyph renderer.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/system_data.h"
#include "display/image/graphic.h"
#include "display/scene/layer_manager.h"
#include "display/scene/sprite.h"
#include "display/text/glyph_renderer.h"
#include "support/fake_glyph_renderer.h"

namespace quox::test {

// A w x h picture of one colour (0x00RRGGBB) and the given drawing type; types 2, 4 and 5
// get an alpha plane of `alpha` in every pixel.
inline void FillPicture(Graphic& g, int32_t w, int32_t h, uint32_t colour, int32_t type = 1,
                        uint32_t alpha = 0) {
  g.Create(w, h, 32);
  for (auto& p : g.colour) p = colour;
  if (type == 2 || type == 4 || type == 5) {
    g.CreateAlphaPlane();
    for (auto& p : g.alpha) p = alpha;
  }
  g.type = type;
}

// Pixels given top-down, row by row.
inline void PictureFromRows(Graphic& g, int32_t w, int32_t h, const std::vector<uint32_t>& topDown,
                            int32_t type = 1) {
  g.Create(w, h, 32);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) g.ColourLine(y)[x] = topDown[size_t(y * w + x)];
  g.type = type;
}

inline uint32_t At(const Graphic& g, int32_t x, int32_t y) { return g.ColourLine(y)[x]; }

// One character of one still cell covering the picture (what a PNG gets).
inline void SingleCell(Graphic& g) { g.SetSingleCell(0, 0, g.width, g.height, 0, 1, 0, 0); }

// Settings for a screen of w x h with transition mode 2.
inline std::unique_ptr<SystemData> SmallScreen(int32_t w = 64, int32_t h = 48) {
  auto s = std::make_unique<SystemData>();
  s->WindowSize[0] = w;
  s->WindowSize[1] = h;
  s->TransitionMode = 2;
  return s;
}

// Empties the process-wide particle state.
inline void ResetParticles() {
  ParticleEffect& fx = Particles();
  fx.mode = 0;
  fx.spawnInterval = 0;
  for (auto& a : fx.area) a = 0;
  fx.spawnCountdown = 0;
  fx.wind = 0;
  fx.frameSkipCount = 0;
  fx.picture.Release();
  fx.picture.cells.clear();
  fx.picture.characterStarts.clear();
  fx.picture.characterLengths.clear();
  EffectSlots().Clear();
}

}  // namespace quox::test
