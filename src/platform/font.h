// The font backend: measures and draws CP932 text into our 32-bit pictures, and lists the
// Japanese font faces of the machine. FreeType renders the glyphs; fontconfig finds the
// faces by name. Callers see only the plain values below, never a FreeType or fontconfig
// type.
//
// Metrics, the same for every face:
// - the em is |height| pixels (a height of 0 means kDefaultFontPixels);
// - the horizontal size is 2 x |width| pixels when width is not 0, else the em;
// - a text's extent is (the sum of its characters' advances, |height|): the height is the
//   cell, never the ink; advances are whole pixels, with no kerning;
// - the baseline lies at the face's ascender, scaled so that ascent + descent fill exactly
//   |height| pixels, counted from the top of the cell.
// So "あ" at height 96 measures 96 x 96 with IPA Gothic.
//
// Text is CP932, one character at a time (a lead byte 0x81-0x9F or 0xE0-0xFC takes the
// next byte with it). An invalid pair, a lone lead byte at the end of the text and control
// characters below 0x20 draw nothing and advance nothing; nothing is read past the text.
// A character the face lacks is taken from the default face, else drawn as the face's
// missing-glyph box.
//
// Faces: a face name that fontconfig knows is used as it is; Windows face names are mapped
// to a Mincho or Gothic substitute ("ＭＳ 明朝" → IPAMincho, "MS PGothic" → IPAPGothic);
// every other name, and the empty one, gives IPA Gothic. Every lookup asks for Japanese
// coverage, so a Latin face never wins. Faces, sizes and lookups are cached.
//
// Threads: any thread may call any function. One lock of the backend's own guards
// FreeType and its caches; it is taken last: while holding it the backend takes no other
// lock (but the developer log's, which takes none), so callers may hold theirs (the
// RenderLock, a widget lock).
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quox {

constexpr int32_t kDefaultFontPixels = 16;
// Weight from which a face is drawn bold (the classic "semibold").
constexpr int32_t kBoldWeight = 600;
// Longest face name handed to the font menu, in CP932 bytes.
constexpr size_t kMaxFaceNameBytes = 31;

// What a font is made of: the fields of a font description that matter for drawing.
struct FontSpec {
  int32_t height = 0;  // em in pixels; the sign is ignored; 0: kDefaultFontPixels
  int32_t width = 0;   // 0: the em; else the horizontal size is 2 x |width|
  int32_t weight = 0;  // kBoldWeight and above: bold (synthesised when the face has none)
  bool italic = false;
  std::string face;  // CP932; empty: the default face
};

struct TextExtent {
  int32_t cx = 0;
  int32_t cy = 0;
};

// A picture to draw into: 32-bit pixels 0x00RRGGBB (bytes in memory blue, green, red and
// a fourth byte), rows stored bottom-up (the first row in memory is the bottom line),
// `stride` words from one row to the next (0 means `width`). Coordinates given to Draw are
// top-based: y 0 is the top line.
struct PixelBuffer {
  uint32_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
};

// Measures and draws text. The display holds one of these (the backend below, or a fake in
// tests), so that the text renderer can be checked against glyphs of known size.
class TextRasteriser {
 public:
  virtual ~TextRasteriser() = default;
  // The extent of the text in the font (see the metrics above).
  virtual TextExtent Measure(const FontSpec& font, std::string_view text) = 0;
  // Draws the text with its cell's top left at (x, y), clipped to the picture. Each pixel
  // under ink becomes colour (0x00RRGGBB) blended over what it held by the grey coverage.
  // With a ground colour, the text's extent box is filled with it first (an opaque
  // ground); without, the picture shows through (a transparent ground). Every pixel
  // written has the fourth byte 0.
  virtual void Draw(const FontSpec& font, std::string_view text, const PixelBuffer& target,
                    int32_t x, int32_t y, uint32_t colour, std::optional<uint32_t> ground) = 0;
};

// The FreeType and fontconfig backend, one per process.
TextRasteriser& FontBackend();

// The family (UTF-8) a font's face name resolves to, for diagnostics and tests.
std::string ResolvedFontFamily(const FontSpec& font);

// The font faces offered to the player: every family with Japanese coverage, converted to
// CP932 (families that do not convert are left out), cut to kMaxFaceNameBytes on a
// character boundary, sorted, each once.
std::vector<std::string> EnumerateFontFaces();

// Reads the CP932 character at text[pos]: returns the bytes it takes (2 for a lead byte
// with a byte after it, else 1; 0 at the end) and sets code to its Unicode code point, or
// to 0 when it draws nothing (an invalid pair, a lone lead byte, an unmapped byte).
size_t DecodeCp932Char(std::string_view text, size_t pos, char32_t& code);

}  // namespace quox
