// Container decoding through the format detection, then every drawing of the result.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "display/image/blitter.h"
#include "display/image/graphic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quox::Graphic g;
  if (!g.LoadFromMemory(data, size)) return 0;
  quox::Graphic target, weight;
  target.Create(16, 16, 32);
  weight.Create(16, 16, 32);
  quox::BlitGraphic(target, -1, -1, g, 0, 0, g.width, g.height, 0);
  quox::BlendBlit(target, 2, 2, g, 0, 0, g.width, g.height, 9, weight);
  quox::BlendBlitRect(target, 0, 0, g, 0, 0, g.width, g.height, 0);
  // The cells' rectangles come from the file: draw each as a sprite would, clipped.
  auto edge = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  for (const quox::GraphicCell& c : g.cells) {
    quox::BlitGraphic(target, 0, 0, g, c.x, c.y, edge(int64_t(c.x) + c.width),
                      edge(int64_t(c.y) + c.height), 0);
  }
  for (int32_t i = 0; i < g.CharacterCount(); ++i) {
    if (g.characterStarts[i] < 0 || g.characterStarts[i] + g.characterLengths[i] > g.CellCount())
      __builtin_trap();
  }
  return 0;
}
