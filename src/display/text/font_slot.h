// The 16 font slots and the text renderer. A slot's font description and cell size live
// in core's FontRecords() (System.cn reads and writes that table); the slot adds the work
// surface that a render draws into at four times the size, and its supersampling factor.
// The renderer turns a text sprite's character or string into a picture of drawing type 2
// with one of five effects: 2 smoothed, 3 with a drop shadow, 4 with a border, 5 with a
// border and a drop copy of the bordered shape; every other value renders plain text at
// its own size without smoothing.
//
// Every render and measure takes the RenderLock, and so does every change of a slot
// (commands, the font menu on the UI thread): renders share the slot's work surface.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/font_records.h"
#include "display/image/graphic.h"
#include "display/text/glyph_renderer.h"
#include "platform/font.h"

namespace quox {

struct Sprite;
struct SystemData;

// The largest shadow and border thickness used, in output pixels.
constexpr int32_t kMaxTextThickness = 64;

struct FontSlot {
  Graphic workSurface;  // 32-bit, bottom-up; black-on-white masks and colour passes
  int32_t factor = 2;   // 4 during a smoothed render, 1 during a plain one
  bool ready = false;   // Refresh has run

  // A fresh work surface of that size (zeroed); false when it cannot be made.
  bool CreateWorkSurface(int32_t width, int32_t height);
  // Makes the work surface anew; before the first use and after the description changed.
  void Refresh();
};

// The 16 slots (index = the slot number used by layers and sprites).
std::array<FontSlot, kFontSlotCount>& FontSlots();
bool ValidFontSlot(int32_t slot);

// The cell size of a slot from FontRecords(); 0 x 0 for a number outside 0..15.
struct FontCells {
  int32_t width = 0;
  int32_t height = 0;
};
FontCells FontSlotCells(int32_t slot);

// A face name as a font description holds it: at most 31 bytes, cut before a double-byte
// character that would not fit, and at a zero byte.
std::string CutFaceName(std::string_view face);
// The font menu's choice: under the RenderLock, the face of all 16 slots, each refreshed.
void SetFaceOfAllFontSlots(std::string_view face);

// What draws the glyphs: the platform's font backend unless a test installs its own.
// Returns the previous one; null puts the backend back.
TextRasteriser* SetTextRasteriser(TextRasteriser* rasteriser);
TextRasteriser& CurrentTextRasteriser();

// The font a render or a measure uses: height x factor, width (width x factor) / 2
// rounded toward zero, the weight, italic and face of the description.
FontSpec FontSpecFor(const LogFontA& font, int32_t factor);

// The text a measure sees: "@m(...)" and "@r(...)" escapes left out (an escape ends at
// its ")", which it includes, just before a CR or LF, or at the end of the text; "@m" or
// "@r" without "(" is ordinary text); double-byte characters are stepped over as pairs.
std::string TextWithoutMeasureEscapes(std::string_view text);

// The size of the text in the slot: with a cell width above 0, (cell width x bytes / 2,
// cell height); else the extent in the slot's font. False for an empty text and for a
// slot outside 0..15, and then out is unchanged.
bool MeasureText(int32_t slot, std::string_view text, TextExtent& out);

// The colours and effect a render uses, resolved from the sprite and the settings.
struct TextStyle {
  uint32_t colour = 0;  // COLORREF
  int32_t effect = 0;
  uint32_t shadowColour = 0;  // COLORREF
  uint32_t borderColour = 0;  // COLORREF
  int32_t shadowThickness = 0;
  int32_t borderThickness = 0;
};
TextStyle ResolveTextStyle(const Sprite& sprite, const SystemData& settings);

// The sprite's text rendered with the slot: a new picture of drawing type 2, or null for
// an empty text, a slot outside 0..15, a picture with a zero side or one too large to
// make.
std::unique_ptr<Graphic> RenderText(int32_t slot, const Sprite& sprite, std::string_view text,
                                    const SystemData& settings);

// The 4 x 4 box reduction: every byte of each destination pixel is the sum of that byte
// over its 4 x 4 source block divided by 16, the remainder dropped. False, nothing
// written, unless the source's colour plane is exactly four times the destination's.
bool DownsampleBox4(Graphic& destination, const Graphic& source);

// The border mask's widening on a black-on-white work surface: every dark (not exactly
// white) pixel darkens the 4B pixels to its left (sources x from 4B to cxR + 4B - 1), then
// every dark pixel of the rows bandTop to bandTop + cyR - 1 darkens the 4B pixels below it.
// Each pass dilates the mask as it stood before the pass.
void WidenBorderMask(Graphic& work, int32_t cxR, int32_t cyR, int32_t b4, int32_t bandTop);

// The renderer that text sprites render through; src/app installs it with
// SetGlyphRenderer before the engine thread starts.
class FontSlotRenderer : public GlyphRenderer {
 public:
  explicit FontSlotRenderer(const SystemData& settings) : settings_(settings) {}
  std::unique_ptr<Graphic> RenderText(int32_t slot, const Sprite& sprite,
                                      std::string_view text) override;

 private:
  const SystemData& settings_;
};

}  // namespace quox
