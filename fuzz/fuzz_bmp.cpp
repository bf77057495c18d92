// BMP decoding as a colour image and as an alpha image, then a blit of the result.
#include <cstddef>
#include <cstdint>

#include "display/image/blitter.h"
#include "display/image/graphic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quox::Graphic target;
  target.Create(16, 16, 32);
  quox::Graphic g;
  if (g.DecodeBmp(data, size)) {
    quox::BlitGraphic(target, -3, -3, g, 0, 0, g.width, g.height, 0);
    g.type = quox::kGraphicColourKey;
    quox::BlitGraphic(target, 5, 5, g, 1, 1, g.width, g.height, 0);
  }
  quox::Graphic alpha;
  alpha.Create(5, 3, 32);
  if (alpha.LoadAlphaFromBmp(data, size)) quox::BlitGraphic(target, 0, 0, alpha, 0, 0, 5, 3, 17);
  return 0;
}
