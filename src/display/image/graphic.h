// The picture record: a 32-bit colour plane, an optional alpha plane, a drawing type that
// tells the blitter how to put it onto another picture, the names of the files it was
// loaded from, and a table of animation cells grouped into characters.
//
// Pixel layout of both planes: one 32-bit word per pixel, 0x..RRGGBB (bytes in memory:
// blue, green, red, then a fourth byte that is not colour). Rows are width words apart
// and stored bottom-up: the first row in memory is the bottom line of the picture.
// The alpha plane holds transparency: each colour byte is 255 minus the opacity of that
// channel (0 opaque, 255 clear), so an alpha picture is black where solid.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quox {

// Drawing types.
constexpr int32_t kGraphicEmpty = 0;
constexpr int32_t kGraphicOpaque = 1;
constexpr int32_t kGraphicAlpha = 2;
constexpr int32_t kGraphicColourKey = 3;
constexpr int32_t kGraphicAdditive = 4;
constexpr int32_t kGraphicSubtractive = 5;

// Cell kinds.
constexpr int32_t kCellShow = 0;
constexpr int32_t kCellJump = 1;             // go on at cell `x` of the same character
constexpr int32_t kCellSwitchCharacter = 2;  // go on with the first cell of character `x`

// One animation cell; 32 bytes, eight little-endian i32 in files.
struct GraphicCell {
  int32_t x = 0;  // left of the source rectangle (kinds 1 and 2: the target index)
  int32_t y = 0;  // top of the source rectangle, from the top of the picture
  int32_t width = 0;
  int32_t height = 0;
  int32_t duration = 0;  // milliseconds
  int32_t playMode = 0;  // 0 keeps the sprite's play mode
  int32_t reserved = 0;
  int32_t kind = 0;  // kCellShow, kCellJump, kCellSwitchCharacter

  bool IsZero() const {
    return !x && !y && !width && !height && !duration && !playMode && !reserved && !kind;
  }
};
static_assert(sizeof(GraphicCell) == 32);

constexpr size_t kGraphicCellBytes = 32;

// The largest picture the decoders and Create accept: each side at most kMaxGraphicSide
// pixels and at most kMaxGraphicPixels pixels in all.
constexpr int64_t kMaxGraphicSide = 32768;
constexpr int64_t kMaxGraphicPixels = int64_t(1) << 25;

// Error codes shown by the decode-failure box (printed in hexadecimal: 3e9, 3ea).
constexpr uint32_t kGraphicDecodeError = 1001;
constexpr uint32_t kAlphaGraphicDecodeError = 1002;

struct Graphic {
  Graphic() = default;
  ~Graphic();
  Graphic(const Graphic&) = delete;
  Graphic& operator=(const Graphic&) = delete;
  Graphic(Graphic&&) = default;
  Graphic& operator=(Graphic&&) = default;

  int32_t type = kGraphicEmpty;
  // True when the planes are "sections" of exactly width x height pixels (Create and
  // the decoders); false when they are heap buffers of (width + 7) x height pixels
  // (CreateBuffer). The alpha plane is always of the same kind as the colour plane.
  bool sectionPlanes = false;
  std::vector<uint32_t> colour;  // empty when absent
  std::vector<uint32_t> alpha;   // empty when absent
  int32_t bitsPerPixel = 0;
  int32_t height = 0;
  int32_t width = 0;
  std::string colourFileName;  // empty when none
  std::string alphaFileName;   // empty when none
  std::vector<GraphicCell> cells;
  std::vector<int32_t> characterStarts;   // per character: index of its first cell
  std::vector<int32_t> characterLengths;  // per character: number of its cells

  // --- planes ---
  bool HasColour() const { return !colour.empty(); }
  bool HasAlpha() const { return !alpha.empty(); }
  uint32_t* ColourPixels() { return colour.empty() ? nullptr : colour.data(); }
  const uint32_t* ColourPixels() const { return colour.empty() ? nullptr : colour.data(); }
  uint32_t* AlphaPixels() { return alpha.empty() ? nullptr : alpha.data(); }
  const uint32_t* AlphaPixels() const { return alpha.empty() ? nullptr : alpha.data(); }
  // The number of words a plane of this record must hold.
  size_t PlaneWords() const;
  // True when the colour plane is present and holds width x height pixels (width > 0).
  bool ColourValid() const;
  // True when the alpha plane is present and of the colour plane's size.
  bool AlphaValid() const;
  // Line y counted from the top (0 <= y < height) of a present plane.
  uint32_t* ColourLine(int32_t y) { return colour.data() + size_t(height - 1 - y) * size_t(width); }
  const uint32_t* ColourLine(int32_t y) const {
    return colour.data() + size_t(height - 1 - y) * size_t(width);
  }
  uint32_t* AlphaLine(int32_t y) { return alpha.data() + size_t(height - 1 - y) * size_t(width); }
  const uint32_t* AlphaLine(int32_t y) const {
    return alpha.data() + size_t(height - 1 - y) * size_t(width);
  }

  // Frees both planes and both names; type, bits per pixel, width and height 0. The cell
  // table stays. Always true.
  bool Release();
  // A new zeroed section plane; sizes are recorded in every case. Type 1 on success;
  // false with type 0 for sizes outside 1..kMaxGraphicSide or bitsPerPixel other than 32.
  bool Create(int32_t width, int32_t height, int32_t bitsPerPixel);
  // A new zeroed heap buffer of (width + 7) x height pixels. Type 1 on success.
  bool CreateBuffer(int32_t width, int32_t height, int32_t bitsPerPixel);
  // A new zeroed (fully opaque) alpha plane of the record's size and plane kind; the
  // type is not changed. False without a valid colour plane.
  bool CreateAlphaPlane();
  // Types 2, 4 and 5 only: makes the alpha plane fully transparent (section planes get
  // 0x00FFFFFF, heap buffers every byte 255). Always true.
  bool ResetAlpha();
  // Exchanges the colour and alpha planes; a second call swaps back. Always true.
  bool SwapPlanes();
  // Every colour pixel becomes the COLORREF colour (0x00BBGGRR) as 0x00RRGGBB. False
  // without a colour plane.
  bool Fill(uint32_t colorref);

  bool SetFileName(const char* name);
  bool SetAlphaFileName(const char* name);

  // Replaces the cell table with byteSize / 32 records read little-endian from bytes and
  // rebuilds the character index. Always true.
  bool SetCellTable(const uint8_t* bytes, size_t byteSize);
  bool SetCellTable(const std::vector<GraphicCell>& table);
  bool SetSingleCell(int32_t x, int32_t y, int32_t width, int32_t height, int32_t duration,
                     int32_t playMode, int32_t reserved, int32_t kind);
  int32_t CellCount() const { return int32_t(cells.size()); }
  int32_t CharacterCount() const { return int32_t(characterStarts.size()); }

  // --- decoders: every one checks its data against size; a broken file gives false ---
  bool DecodeBmp(const uint8_t* bytes, size_t size);
  bool DecodePng(const uint8_t* bytes, size_t size);
  bool DecodeQxg(const uint8_t* bytes, size_t size);
  // Decode an alpha image into a fresh alpha plane of the colour plane's size (the
  // image at the top-left corner, clipped); type 2. False without a colour plane.
  bool LoadAlphaFromBmp(const uint8_t* bytes, size_t size);
  bool LoadAlphaFromPng(const uint8_t* bytes, size_t size);
  // Release, then decode by the first bytes: "BM", "QXG", or "PNG" at bytes 1 to 3.
  bool LoadFromMemory(const uint8_t* bytes, size_t size);

  // Find the file in the archives, else on disk; decode; report failures (error.log,
  // the silent reload, the decode-failure box).
  bool LoadFile(const char* name);
  bool LoadAlphaFile(const char* name);

  // A 24-bit BMP file image of the colour plane (rows bottom-up, padded to 4 bytes).
  // False without a colour plane.
  bool SaveAsBmp(std::vector<uint8_t>& out) const;
};

// The two glyph sheets for picture characters in text.
extern Graphic GraphicFontImage;
extern Graphic OriginalFontImage;

// LoadFile on the glyph sheets; the load's result is not passed on.
bool LoadGraphicFont(const char* name);
bool LoadOriginalFont(const char* name);

}  // namespace quox
