// The software blitter: every drawing of a picture onto a picture, plus fills, colour
// filters and the scaled copy. Positions and rectangles are in picture coordinates with
// y counted from the top; right and bottom are exclusive. Clipping is done in 64 bits, so
// no position from a script can wrap into a write outside a picture, and a plane that is
// absent or of the wrong size is never read (the call then draws nothing).
#pragma once
#include <cstdint>

#include "display/image/graphic.h"
#include "platform/geometry.h"

namespace quox {

// Whether the processor offers MMX: true on x86-64, from CPUID on 32-bit x86, false
// elsewhere. It picks the 16-bit-lane formula for type 2 (see BlitGraphic).
bool DetectProcessorMmx();
// The process-wide byte; set from DetectProcessorMmx at start-up (and before main runs).
bool ProcessorHasMmx();
void SetProcessorHasMmx(bool value);

// Draws the source rectangle of src at (x, y) of dst by src's drawing type, with the
// transparency t (0 shown .. 255):
//  1 opaque: t = 0 copies; else every channel blends with w = min(255, 255 * t >> 8).
//  2 alpha: per channel w = min(255, a + ((255 - a) * t >> 8)), a from the alpha plane;
//    the plain blend D = S + ((D - S) * w >> 8) with the whole-word shortcuts, or, when
//    the MMX byte is set, the 16-bit-lane formula D = S + ((D - S) * (w + 1) >> 8).
//  3 colour key: pixels whose colour equals the bottom-left stored pixel's are skipped.
//  4 additive and 5 subtractive through the alpha plane as a mask.
void BlitGraphic(Graphic& dst, int32_t x, int32_t y, const Graphic& src, int32_t left, int32_t top,
                 int32_t right, int32_t bottom, int32_t t);
void BlitGraphicClipped(Graphic& dst, int32_t x, int32_t y, const Graphic& src, int32_t left,
                        int32_t top, int32_t right, int32_t bottom, const Rect& clip, int32_t t);
// Types 1 to 3 as BlitGraphic (plain formula), each result then mixed with the pixel that
// was there by the weight picture's pixel at the same position (LerpColour). The weight
// picture must have dst's size; otherwise nothing is drawn.
void BlendBlit(Graphic& dst, int32_t x, int32_t y, const Graphic& src, int32_t left, int32_t top,
               int32_t right, int32_t bottom, int32_t t, const Graphic& weight);
// The mask blit: darkens dst by the opacity of src (the source's colour is never drawn).
void BlendBlitRect(Graphic& dst, int32_t x, int32_t y, const Graphic& src, int32_t left,
                   int32_t top, int32_t right, int32_t bottom, int32_t t);
void BlendBlitClipped(Graphic& dst, int32_t x, int32_t y, const Graphic& src, int32_t left,
                      int32_t top, int32_t right, int32_t bottom, const Rect& clip, int32_t t);

// Per-channel mix: weight 0x00FFFFFF gives b, 0 gives a, else a + ((b - a) * w >> 8).
uint32_t LerpColour(uint32_t a, uint32_t b, uint32_t weight);

// Scaled copy of an opaque (type 1) source's colour plane by area averaging; an exact
// copy at 1:1. False when srcX > srcWidth, srcY > srcHeight, the source is not type 1 or
// the rectangles are empty or the source rectangle is not inside the source.
bool StretchBlitGraphic(Graphic& dst, int32_t x, int32_t y, int32_t width, int32_t height,
                        const Graphic& src, int32_t srcX, int32_t srcY, int32_t srcWidth,
                        int32_t srcHeight);

// Fills the rectangle (cut to the picture) of the colour plane with a COLORREF
// (0x00BBGGRR) for types 1, 2, 4 and 5. Always true.
bool FillGraphicRect(Graphic& graphic, const Rect& rect, uint32_t colorref);

// Colour filters over a rectangle of the colour plane, cut to the picture.
void ApplySepia(Graphic& graphic, const Rect& rect);
void ApplyGrayscale(Graphic& graphic, const Rect& rect);
void ApplyNegative(Graphic& graphic, const Rect& rect);

// A scoped view of one plane of a picture for code that draws into it directly. It
// opens only on a present plane of the record's size; closing is the end of its scope.
class SurfaceDC {
 public:
  enum class Plane { Colour, Alpha };
  explicit SurfaceDC(Graphic& graphic, Plane plane = Plane::Colour);
  SurfaceDC(const SurfaceDC&) = delete;
  SurfaceDC& operator=(const SurfaceDC&) = delete;

  bool IsOpen() const { return pixels_ != nullptr; }
  uint32_t* pixels() const { return pixels_; }  // bottom-up rows of width() words
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  // Line y counted from the top.
  uint32_t* Line(int32_t y) const { return pixels_ + size_t(height_ - 1 - y) * size_t(width_); }

 private:
  uint32_t* pixels_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

// The per-pixel formulas, exposed for tests and for code that mixes single pixels.
namespace blit {
// w = min(255, a + ((255 - a) * t >> 8)) for one channel transparency a.
constexpr uint32_t Weight(uint32_t a, uint32_t t) {
  uint32_t w = a + (((255 - a) * t) >> 8);
  return w > 255 ? 255 : w;
}
// The weight word of an alpha pixel: three channel weights, the alpha's fourth byte on top.
constexpr uint32_t WeightWord(uint32_t alphaPixel, uint32_t t) {
  return Weight(alphaPixel & 0xFF, t) | (Weight((alphaPixel >> 8) & 0xFF, t) << 8) |
         (Weight((alphaPixel >> 16) & 0xFF, t) << 16) | (alphaPixel & 0xFF000000u);
}
// The plain blend of one pixel with a weight word, shortcuts included.
uint32_t BlendPlain(uint32_t d, uint32_t s, uint32_t weights);
// The 16-bit-lane blend: no shortcuts, (w + 1) as the factor, fourth byte 0.
uint32_t BlendLanes(uint32_t d, uint32_t s, uint32_t weights);
// Whether vector rows are in use (platform/simd.h); setting true selects the best form
// the processor has, false the plain one. The results are the same bit for bit.
bool VectorRowsEnabled();
void SetVectorRowsEnabled(bool value);
}  // namespace blit

}  // namespace quox
