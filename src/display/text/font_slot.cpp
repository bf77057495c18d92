/*
 * Turns strings into pictures whose colour plane holds the text colours and whose alpha plane
 * holds a dark-on-white mask of the shape. RenderText locks, resolves the style and picks a path:
 * effects 2 to 5 draw at four times the size and reduce by box averaging, the rest draw once and
 * copy. Both paths draw into the slot's work surface, so the lock must be held from sizing it to
 * the last read. Measuring shares the slots and the rasteriser but needs no surface.
 */
#include "display/text/font_slot.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/numeric.h"
#include "core/system_data.h"
#include "display/scene/compose.h"
#include "display/scene/layer.h"
#include "display/scene/render_lock.h"
#include "display/scene/sprite.h"
#include "platform/text.h"

namespace quox {

namespace {

constexpr uint32_t kWhite = 0x00FFFFFF;
constexpr uint32_t kBlack = 0x00000000;

TextRasteriser* g_rasteriser = nullptr;

// COLORREF 0x00BBGGRR to the pixel form 0x00RRGGBB.
uint32_t PixelOf(uint32_t colorref) {
  return ((colorref & 0xFF) << 16) | (colorref & 0xFF00) | ((colorref >> 16) & 0xFF);
}

// The top byte is ignored, and a grey edge pixel counts as dark just as a black one does.
bool Dark(uint32_t p) { return (p & 0x00FFFFFF) != kWhite; }

void FillWork(Graphic& work, uint32_t pixel) {
  std::fill_n(work.colour.begin(), size_t(work.width) * size_t(work.height), pixel);
}

// The result points into the surface's own pixels, so take it only after CreateWorkSurface has
// settled the size; making the surface anew leaves it dangling.
PixelBuffer BufferOf(Graphic& work) {
  return PixelBuffer{work.colour.data(), work.width, work.height, work.width};
}

// Reduces the work surface into the image's alpha plane through the plane exchange.
void ReduceIntoAlpha(Graphic& image, const Graphic& work) {
  // DownsampleBox4 writes to the colour plane only. Swapping puts the alpha plane in its place for
  // the reduction, and the second swap restores the order, leaving the text colours untouched.
  image.SwapPlanes();
  DownsampleBox4(image, work);
  image.SwapPlanes();
}

// A w x h picture of drawing type 1 with an opaque alpha plane and the colour plane in
// the text colour; null when it cannot be made.
std::unique_ptr<Graphic> NewTextPicture(int64_t w, int64_t h, uint32_t colorref) {
  // The sides are checked as 64-bit values, before the casts below could cut them.
  if (w <= 0 || h <= 0 || w > kMaxGraphicSide || h > kMaxGraphicSide) return nullptr;
  auto g = std::make_unique<Graphic>();
  if (!g->CreateBuffer(int32_t(w), int32_t(h), 32) || !g->CreateAlphaPlane()) return nullptr;
  g->Fill(colorref);
  return g;
}

std::unique_ptr<Graphic> RenderSmoothed(FontSlot& s, const LogFontA& lf, const TextStyle& st,
                                        std::string_view text, TextRasteriser& r) {
  // Two passes share one surface: a colour pass reduced into the colour plane, then a mask pass
  // reduced into the alpha plane. Effect 2 needs the mask alone, since the picture is already
  // filled with the text colour.
  s.factor = 4;
  const FontSpec spec = FontSpecFor(lf, 4);
  const TextExtent e = r.Measure(spec, text);
  const int64_t cx = std::max(e.cx, 0), cy = std::max(e.cy, 0);
  // Rounded up to whole 4 x 4 blocks, so that a measured width of 101 becomes 104 and its last
  // column still falls in a block.
  const int64_t cxR = (cx + 3) / 4 * 4, cyR = (cy + 3) / 4 * 4;
  const int64_t S = st.shadowThickness, B = st.borderThickness;
  int64_t w = 0, h = 0;
  // Sides in output pixels. With cx 101, B 2 and effect 5, w is 104 / 4 + 4 = 30 and the work
  // surface is 120 wide. That just holds the second mask copy, which starts at 16 and is 104 wide.
  switch (st.effect) {
    case 2:
      w = cx / 4, h = cy / 4;
      break;
    case 3:
      w = cx / 4 + S, h = cy / 4 + S;
      break;
    case 4:
      w = cxR / 4 + B, h = cyR / 4 + B;
      break;
    default:  // 5: the border thickness for both, so the work surface holds it all
      w = cxR / 4 + 2 * B, h = cyR / 4 + 2 * B;
      break;
  }
  if (w <= 0 || h <= 0 || w * 4 > kMaxGraphicSide || h * 4 > kMaxGraphicSide) return nullptr;
  Graphic& work = s.workSurface;
  // The size must match exactly, not merely suffice, because DownsampleBox4 refuses a source that
  // is not four times the picture.
  if (!work.ColourValid() || work.width != w * 4 || work.height != h * 4) {
    if (!s.CreateWorkSurface(int32_t(w * 4), int32_t(h * 4))) return nullptr;
  }
  std::unique_ptr<Graphic> image = NewTextPicture(w, h, st.colour);
  if (!image) return nullptr;
  const PixelBuffer wb = BufferOf(work);
  const uint32_t ink = PixelOf(st.colour);
  // Offsets in work pixels, four to an output pixel. The border mask extends 4B beyond the text,
  // so drawing the body at 2B centres it: with B 2 the mask gains 8 pixels and the body starts at
  // 4.
  const int32_t s4 = int32_t(4 * S), b2 = int32_t(2 * B), b4 = int32_t(4 * B);
  switch (st.effect) {
    case 2:
      FillWork(work, kWhite);
      r.Draw(spec, text, wb, 0, 0, kBlack, kWhite);
      ReduceIntoAlpha(*image, work);
      break;
    case 3: {
      const uint32_t shadow = PixelOf(st.shadowColour);
      FillWork(work, shadow);
      r.Draw(spec, text, wb, 0, 0, ink, shadow);
      // The colours must be reduced before the same surface is cleared for the mask.
      DownsampleBox4(*image, work);
      FillWork(work, kWhite);
      // The two copies overlap, so no background colour is given; a white background around the
      // second would wipe out parts of the first.
      r.Draw(spec, text, wb, s4, s4, kBlack, std::nullopt);
      r.Draw(spec, text, wb, 0, 0, kBlack, std::nullopt);
      ReduceIntoAlpha(*image, work);
      break;
    }
    default: {  // 4 and 5
      // The border colour fills everything around the body, and the mask alone decides how much of
      // it shows.
      const uint32_t border = PixelOf(st.borderColour);
      FillWork(work, border);
      r.Draw(spec, text, wb, b2, b2, ink, border);
      DownsampleBox4(*image, work);
      FillWork(work, kWhite);
      if (st.effect == 4) {
        // The mask text starts 4B from the left because WidenBorderMask spreads it leftward and
        // then downward, which brings it back to column 0.
        r.Draw(spec, text, wb, b4, 0, kBlack, kWhite);
        WidenBorderMask(work, int32_t(cxR), int32_t(cyR), b4, 0);
      } else {
        r.Draw(spec, text, wb, b4, 0, kBlack, std::nullopt);
        r.Draw(spec, text, wb, 2 * b4, b4, kBlack, std::nullopt);
        WidenBorderMask(work, int32_t(cxR), int32_t(cyR), b4, b4);
      }
      ReduceIntoAlpha(*image, work);
      break;
    }
  }
  image->type = kGraphicAlpha;
  return image;
}

// Plain text at its own size: black on white at (0, 0), the top-left cx x cy of the work
// surface copied into the alpha plane. The work surface only ever grows here.
std::unique_ptr<Graphic> RenderPlain(FontSlot& s, const LogFontA& lf, const TextStyle& st,
                                     std::string_view text, TextRasteriser& r) {
  s.factor = 1;
  const FontSpec spec = FontSpecFor(lf, 1);
  const TextExtent e = r.Measure(spec, text);
  if (e.cx <= 0 || e.cy <= 0) return nullptr;
  Graphic& work = s.workSurface;
  // A larger surface left by an earlier render will do, since only the top-left part is copied
  // out.
  if (!work.ColourValid() || work.width < e.cx || work.height < e.cy) {
    if (!s.CreateWorkSurface(e.cx, e.cy)) return nullptr;
  }
  std::unique_ptr<Graphic> image = NewTextPicture(e.cx, e.cy, st.colour);
  if (!image) return nullptr;
  FillWork(work, kWhite);
  r.Draw(spec, text, BufferOf(work), 0, 0, kBlack, kWhite);
  // Copied line by line because the surface may be wider than the picture. Nothing is reduced
  // here, so the mask goes straight into the alpha plane without a swap.
  for (int32_t y = 0; y < e.cy; ++y)
    std::memcpy(image->AlphaLine(y), work.ColourLine(y), size_t(e.cx) * 4);
  image->type = kGraphicAlpha;
  return image;
}

}  // namespace

// The old surface is released first, so a failure does not leave its pixels to fall back on.
bool FontSlot::CreateWorkSurface(int32_t width, int32_t height) {
  workSurface.Release();
  return workSurface.Create(width, height, 32);
}

// The 1 x 1 surface is a placeholder that the next render replaces when it needs more room.
void FontSlot::Refresh() {
  CreateWorkSurface(1, 1);
  ready = true;
}

std::array<FontSlot, kFontSlotCount>& FontSlots() {
  static std::array<FontSlot, kFontSlotCount> slots;
  return slots;
}

bool ValidFontSlot(int32_t slot) { return slot >= 0 && slot < kFontSlotCount; }

FontCells FontSlotCells(int32_t slot) {
  if (!ValidFontSlot(slot)) return {};
  // Held so that width and height come from the same state of the record.
  RenderLockGuard lock(RenderLock());
  const FontRecord& r = FontRecords()[size_t(slot)];
  return FontCells{r.cellWidth, r.cellHeight};
}

std::string CutFaceName(std::string_view face) {
  // One byte is kept for the closing zero. With 30 bytes taken, a double-byte character would make
  // 32, over the limit of 31, so the name ends at 30.
  const size_t limit = sizeof(LogFontA::faceName) - 1;
  size_t cut = 0;
  while (cut < face.size() && face[cut] != '\0') {
    const size_t n = CharLengthAt(face, cut);
    if (cut + n > limit) break;
    cut += n;
  }
  return std::string(face.substr(0, cut));
}

void SetFaceOfAllFontSlots(std::string_view face) {
  const std::string name = CutFaceName(face);
  RenderLockGuard lock(RenderLock());
  for (int i = 0; i < kFontSlotCount; ++i) {
    LogFontA& font = FontRecords()[size_t(i)].font;
    // Clearing the whole field removes the tail of a longer earlier name and supplies the closing
    // zero, which the copy below does not write.
    std::memset(font.faceName, 0, sizeof font.faceName);
    std::memcpy(font.faceName, name.data(), name.size());
    FontSlots()[size_t(i)].Refresh();
  }
}

TextRasteriser* SetTextRasteriser(TextRasteriser* rasteriser) {
  TextRasteriser* old = g_rasteriser;
  g_rasteriser = rasteriser;
  return old;
}

TextRasteriser& CurrentTextRasteriser() { return g_rasteriser ? *g_rasteriser : FontBackend(); }

FontSpec FontSpecFor(const LogFontA& font, int32_t factor) {
  FontSpec spec;
  spec.height = SaturateToInt32(int64_t(font.height) * factor);
  // Multiplied before halving, so an odd width loses less at the larger factor: width 7 gives 3 at
  // factor 1 and 14 at factor 4.
  spec.width = SaturateToInt32(int64_t(font.width) * factor / 2);
  spec.weight = font.weight;
  spec.italic = font.italic != 0;
  // The length is bounded by the array, so a name that fills it without a zero byte is still read
  // correctly.
  spec.face.assign(font.faceName, strnlen(font.faceName, sizeof font.faceName));
  return spec;
}

std::string TextWithoutMeasureEscapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    // For example, "a@m(12)b" becomes "ab". Stepping by whole characters matters because the
    // second byte of a CP932 character can have the value of "@".
    if (text[i] == '@' && i + 2 < text.size() && (text[i + 1] == 'm' || text[i + 1] == 'r') &&
        text[i + 2] == '(') {
      size_t j = i + 3;
      while (j < text.size()) {
        if (text[j] == ')') {
          ++j;
          break;
        }
        // The line break is not consumed, so it stays in the measured text.
        if (text[j] == '\r' || text[j] == '\n') break;
        j += CharLengthAt(text, j);
      }
      i = j;
      continue;
    }
    const size_t n = CharLengthAt(text, i);
    out.append(text.substr(i, n));
    i += n;
  }
  return out;
}

bool MeasureText(int32_t slot, std::string_view text, TextExtent& out) {
  if (!ValidFontSlot(slot) || text.empty()) return false;
  RenderLockGuard lock(RenderLock());
  FontSlot& s = FontSlots()[size_t(slot)];
  if (!s.ready) s.Refresh();
  const std::string copy = TextWithoutMeasureEscapes(text);
  const FontRecord& rec = FontRecords()[size_t(slot)];
  if (rec.cellWidth > 0) {
    out.cy = rec.cellHeight;
    // Each byte counts as half a cell, so a double-byte character fills a whole one: cell width 24
    // and 5 bytes give 60. A text made only of escapes has width 0 here and still returns true.
    out.cx = SaturateToInt32(int64_t(rec.cellWidth) * int64_t(copy.size()) / 2);
  } else {
    out = CurrentTextRasteriser().Measure(FontSpecFor(rec.font, 1), copy);
  }
  return true;
}

TextStyle ResolveTextStyle(const Sprite& sprite, const SystemData& sd) {
  TextStyle st;
  st.colour = ResolveColour(sprite.colour, sd.GlobalFlag.data(), kGlobalFlagCount);
  // Zero and negative effects on the sprite mean the default from the settings.
  st.effect = sprite.effect > 0 ? sprite.effect : sd.DefaultFontEffect;
  // The sprite's own colour wins, then the setting, and white when neither names one. The border
  // colour follows the same order.
  st.shadowColour =
      sprite.shadowColour == kNoColour ? uint32_t(sd.DefaultTextShadowColor) : sprite.shadowColour;
  if (st.shadowColour == kNoColour) st.shadowColour = kWhite;
  st.borderColour =
      sprite.borderColour == kNoColour ? uint32_t(sd.DefaultTextBorderColor) : sprite.borderColour;
  if (st.borderColour == kNoColour) st.borderColour = kWhite;
  // The limits also keep the offsets of a smoothed render small: 4 x 64 is 256 work pixels at
  // most.
  st.shadowThickness = std::clamp(sd.FontShadowThickSize, 0, kMaxTextThickness);
  st.borderThickness = std::clamp(sd.FontBorderThickSize, 0, kMaxTextThickness);
  return st;
}

std::unique_ptr<Graphic> RenderText(int32_t slot, const Sprite& sprite, std::string_view text,
                                    const SystemData& settings) {
  if (!ValidFontSlot(slot) || text.empty()) return nullptr;
  RenderLockGuard lock(RenderLock());
  FontSlot& s = FontSlots()[size_t(slot)];
  if (!s.ready) s.Refresh();
  const LogFontA lf = FontRecords()[size_t(slot)].font;
  const TextStyle st = ResolveTextStyle(sprite, settings);
  TextRasteriser& r = CurrentTextRasteriser();
  // Both ends matter: RenderSmoothed treats any effect other than 2 and 3 as a bordered one.
  if (st.effect >= 2 && st.effect <= 5) return RenderSmoothed(s, lf, st, text, r);
  return RenderPlain(s, lf, st, text, r);
}

bool DownsampleBox4(Graphic& dst, const Graphic& src) {
  if (!dst.ColourValid() || !src.ColourValid()) return false;
  if (int64_t(src.width) != int64_t(dst.width) * 4 ||
      int64_t(src.height) != int64_t(dst.height) * 4)
    return false;
  // Four 16-bit sums per destination pixel, two to a word: blue and red in one, green and
  // the fourth byte in the other (16 x 255 fits in 16 bits).
  const size_t dw = size_t(dst.width);
  // Reused for each destination row and cleared before its four source rows are added.
  std::vector<uint32_t> sums(dw * 2);
  for (int32_t y = 0; y < dst.height; ++y) {
    std::fill(sums.begin(), sums.end(), 0u);
    for (int32_t k = 0; k < 4; ++k) {
      const uint32_t* row = src.ColourLine(y * 4 + k);
      for (size_t x = 0; x < dw; ++x) {
        uint32_t even = 0, odd = 0;
        for (int i = 0; i < 4; ++i) {
          const uint32_t p = row[x * 4 + size_t(i)];
          even += p & 0x00FF00FFu;
          odd += (p >> 8) & 0x00FF00FFu;
        }
        sums[x * 2] += even;
        sums[x * 2 + 1] += odd;
      }
    }
    uint32_t* out = dst.ColourLine(y);
    for (size_t x = 0; x < dw; ++x) {
      const uint32_t even = sums[x * 2], odd = sums[x * 2 + 1];
      // Each sum is divided on its own before packing, so no remainder leaks into a neighbouring
      // byte. A block with 8 white and 8 black pixels sums to 2040 and gives 127, which is how
      // edges become smooth.
      out[x] = ((even & 0xFFFF) / 16) | (((odd & 0xFFFF) / 16) << 8) | (((even >> 16) / 16) << 16) |
               (((odd >> 16) / 16) << 24);
    }
  }
  return true;
}

void WidenBorderMask(Graphic& work, int32_t cxR, int32_t cyR, int32_t b4, int32_t bandTop) {
  if (b4 <= 0 || !work.ColourValid()) return;
  const int64_t w = work.width, h = work.height;
  // Far enough away to be out of reach of any pixel, yet small enough that the subtractions below
  // cannot overflow.
  constexpr int64_t kNone = INT64_MAX / 4;
  // Leftward: for x from 0 to cxR - 1 in turn, a dark pixel at x + 4B darkens x .. x + 4B - 1;
  // no read sees a pixel written before it. So a pixel ends dark when one of the 4B pixels
  // after it is such a source, which one pass from the right finds, reading each pixel
  // before it is written.
  const int64_t sourceEnd = std::min<int64_t>(int64_t(cxR) + b4, w);
  for (int32_t y = 0; y < h; ++y) {
    uint32_t* line = work.ColourLine(y);
    int64_t next = kNone;
    for (int64_t x = sourceEnd - 1; x >= 0; --x) {
      // Read before the write on the next line, so that a pixel darkened by this pass never
      // becomes a source. With b4 8, a dark pixel at 20 darkens 12 to 19.
      const bool source = x >= b4 && Dark(line[x]);
      if (next - x <= b4) line[x] = 0;
      if (source) next = x;
    }
  }
  // Downward: for the band's rows from the bottom one up, a dark pixel darkens the 4B
  // pixels below it; again no read sees a write. One pass down the picture that keeps,
  // per column, the last dark band row read before it is overwritten gives the same.
  const int64_t bandEnd = int64_t(bandTop) + cyR;
  std::vector<int64_t> lastDark(static_cast<size_t>(w), -kNone);
  // Runs b4 rows past the band, because its last row still darkens those below. With bandTop 8,
  // cyR 40 and b4 8, rows 8 to 47 are sources and rows up to 55 can be written.
  for (int64_t y = std::max<int64_t>(bandTop, 0); y < h && y < bandEnd + b4; ++y) {
    uint32_t* line = work.ColourLine(int32_t(y));
    const bool inBand = y < bandEnd;
    for (int64_t x = 0; x < w; ++x) {
      int64_t& last = lastDark[size_t(x)];
      const bool wasDark = inBand && Dark(line[x]);
      if (y - last <= b4) line[x] = 0;
      if (wasDark) last = y;
    }
  }
}

std::unique_ptr<Graphic> FontSlotRenderer::RenderText(int32_t slot, const Sprite& sprite,
                                                      std::string_view text) {
  // The qualifier is needed because the member's name hides the namespace function. The settings
  // are held by reference, so they must outlive the renderer, and a change to them shows in the
  // next render.
  return quox::RenderText(slot, sprite, text, settings_);
}

}  // namespace quox
