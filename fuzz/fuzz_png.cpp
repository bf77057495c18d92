// PNG decoding as a colour image and as an alpha image, then a blit of the result.
#include <cstddef>
#include <cstdint>

#include "display/image/blitter.h"
#include "display/image/graphic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quox::Graphic target;
  target.Create(16, 16, 32);
  quox::Graphic g;
  if (g.DecodePng(data, size)) quox::BlitGraphic(target, -2, 3, g, 0, 0, g.width, g.height, 40);
  quox::Graphic alpha;
  alpha.Create(4, 6, 32);
  if (alpha.LoadAlphaFromPng(data, size)) quox::BlitGraphic(target, 0, 0, alpha, 0, 0, 4, 6, 0);
  return 0;
}
