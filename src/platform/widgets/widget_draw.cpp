/*
 * Paints rectangles and text straight into a picture's pixel array, clipping at the point of
 * writing so that callers may pass coordinates outside it. The text methods of WidgetFont cut a
 * string into characters with CharLengthAt and leave widths and drawing to the virtual CharWidth
 * and DrawChar, so that measuring, caret placement and drawing agree on the advances.
 * MakeWidgetFont picks the font for a request; the factory it asks first is shared between threads
 * and kept under one lock.
 */
#include "platform/widgets/widget_draw.h"

#include <algorithm>
#include <functional>
#include <mutex>

#include "platform/font.h"
#include "platform/text.h"

namespace quox {

namespace {

std::mutex g_fontFactoryLock;
WidgetFontFactory g_fontFactory;

}  // namespace

void WidgetPicture::Create(int32_t w, int32_t h, uint32_t argb) {
  // Negative sizes become 0, so the product below cannot wrap into a huge allocation; such a
  // picture simply holds no pixels.
  width = std::max(w, 0);
  height = std::max(h, 0);
  pixels.assign(size_t(width) * size_t(height), argb);
}

uint32_t WidgetPicture::At(int32_t x, int32_t y) const {
  // A read outside gives 0, the same value as a fully clear pixel.
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  return pixels[size_t(y) * size_t(width) + size_t(x)];
}

void WidgetPicture::FillRect(const Rect& r, uint32_t argb) {
  const int32_t l = std::max(r.left, 0), t = std::max(r.top, 0);
  const int32_t rr = std::min(r.right, width), b = std::min(r.bottom, height);
  // A rectangle beside the picture (a menu opened past the edge of a small window) fills
  // nothing; without this its row would run from beyond its end.
  if (l >= rr) return;
  for (int32_t y = t; y < b; ++y)
    std::fill(pixels.begin() + size_t(y) * width + l, pixels.begin() + size_t(y) * width + rr,
              argb);
}

// Right and bottom are exclusive, so the edges lie inside the rectangle: for {10, 10, 20, 15} the
// last row is y = 14 and the last column x = 19.
void WidgetPicture::FrameRect(const Rect& r, uint32_t argb) {
  FillRect({r.left, r.top, r.right, r.top + 1}, argb);
  FillRect({r.left, r.bottom - 1, r.right, r.bottom}, argb);
  FillRect({r.left, r.top, r.left + 1, r.bottom}, argb);
  FillRect({r.right - 1, r.top, r.right, r.bottom}, argb);
}

int32_t WidgetFont::TextWidth(std::string_view text) const {
  int32_t w = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t n = CharLengthAt(text, i);
    w += CharWidth(text.substr(i, n));
    i += n;
  }
  return w;
}

size_t WidgetFont::CaretIndex(std::string_view text, int32_t left, int32_t x) const {
  int32_t at = left;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t n = CharLengthAt(text, pos);
    const int32_t w = CharWidth(text.substr(pos, n));
    // The boundary flips at the middle of a character. With left = 10 and 8-pixel characters, x =
    // 13 gives index 0 and x = 14 the index after the first character; beyond the last middle the
    // result is text.size().
    if (x < at + w / 2) break;
    at += w;
    pos += n;
  }
  return pos;
}

int32_t WidgetFont::DrawText(WidgetPicture& picture, int32_t x, int32_t y, std::string_view text,
                             uint32_t argb) const {
  for (size_t i = 0; i < text.size();) {
    const size_t n = CharLengthAt(text, i);
    DrawChar(picture, x, y, text.substr(i, n), argb);
    x += CharWidth(text.substr(i, n));
    i += n;
  }
  return x;
}

int32_t FixedCellFont::CharWidth(std::string_view ch) const {
  if (ch.empty()) return 0;
  // A lead byte that comes without its second byte takes a single cell.
  return ch.size() >= 2 && IsDBCSLeadByte(ch[0]) ? 2 * cellW_ : cellW_;
}

void FixedCellFont::DrawChar(WidgetPicture& picture, int32_t x, int32_t y, std::string_view ch,
                             uint32_t argb) const {
  if (ch.empty() || ch[0] == ' ') return;
  // A block one pixel inside its cell, so neighbouring characters stay apart.
  const int32_t w = CharWidth(ch);
  picture.FillRect({x + 1, y + 1, x + w - 1, y + cellH_ - 1}, argb);
}

void SetWidgetFontFactory(WidgetFontFactory factory) {
  std::lock_guard<std::mutex> g(g_fontFactoryLock);
  g_fontFactory = std::move(factory);
}

BackendWidgetFont::BackendWidgetFont(int32_t height, std::string_view face)
    : height_(std::max(1, height)), face_(face) {}

int32_t BackendWidgetFont::CharWidth(std::string_view ch) const {
  FontSpec spec;
  spec.height = height_;
  spec.face = face_;
  return FontBackend().Measure(spec, ch).cx;
}

void BackendWidgetFont::DrawChar(WidgetPicture& pic, int32_t x, int32_t y, std::string_view ch,
                                 uint32_t argb) const {
  FontSpec spec;
  spec.height = height_;
  spec.face = face_;
  const int32_t w = FontBackend().Measure(spec, ch).cx;
  // A negative width would turn into a huge size in the allocation below.
  if (w <= 0) return;
  // White on black gives the coverage, which then blends the colour over the picture.
  std::vector<uint32_t> cell(size_t(w) * size_t(height_), 0);
  PixelBuffer buffer{cell.data(), w, height_, w};
  FontBackend().Draw(spec, ch, buffer, 0, 0, 0x00FFFFFF, 0);
  // Only the colour is taken from argb; its alpha plays no part in the blend.
  const uint32_t cr = (argb >> 16) & 0xFF, cg = (argb >> 8) & 0xFF, cb = argb & 0xFF;
  for (int32_t yy = 0; yy < height_; ++yy) {
    const int32_t py = y + yy;
    if (py < 0 || py >= pic.height) continue;
    // The backend's rows are read bottom-up while the picture is top-down: at height 16, yy = 0
    // reads row 15.
    const uint32_t* row = cell.data() + size_t(height_ - 1 - yy) * size_t(w);
    for (int32_t xx = 0; xx < w; ++xx) {
      const int32_t px = x + xx;
      const uint32_t c = row[xx] & 0xFF;
      if (c == 0 || px < 0 || px >= pic.width) continue;
      uint32_t& d = pic.pixels[size_t(py) * size_t(pic.width) + size_t(px)];
      // Straight-alpha "over": the text's coverage over what the pixel holds.
      const uint32_t da = d >> 24;
      // On a clear pixel da is 0, so oa is c and mix returns the text's colour unchanged. On an
      // opaque one with c = 128, oa is 128 + 255 * 127 / 255 = 255, and white over black mixes to
      // 255 * 128 / 255 = 128.
      const uint32_t oa = c + da * (255 - c) / 255;
      auto mix = [&](uint32_t text, uint32_t dst) {
        return oa ? (text * c + dst * da * (255 - c) / 255) / oa : 0;
      };
      d = (oa << 24) | (mix(cr, (d >> 16) & 0xFF) << 16) | (mix(cg, (d >> 8) & 0xFF) << 8) |
          mix(cb, d & 0xFF);
    }
  }
}

std::unique_ptr<WidgetFont> MakeWidgetFont(int32_t height, std::string_view face) {
  if (height < 1) height = 1;
  WidgetFontFactory f;
  {
    std::lock_guard<std::mutex> g(g_fontFactoryLock);
    // Copied under the lock but called after it is released, so a factory that itself calls into
    // these functions does not deadlock.
    f = g_fontFactory;
  }
  if (f) {
    // A factory that returns null falls through to the backend font. The face is not passed to the
    // factory.
    if (auto font = f(height)) return font;
  }
  return std::make_unique<BackendWidgetFont>(height, face);
}

}  // namespace quox
