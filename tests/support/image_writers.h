// Small picture files built in tests: BMP in its stored forms, PNG through libpng's
// writer, and the engine's container.
#pragma once
#include <cstdint>
#include <vector>

#include "display/image/graphic.h"

namespace quox::test {

struct BmpFixture {
  int32_t width = 0;
  int32_t height = 0;  // negative: rows stored top-down
  uint16_t bitCount = 24;
  uint32_t compression = 0;       // 0 plain, 1 RLE8, 2 RLE4, 3 bit fields
  uint32_t headerSize = 40;       // 12, 40, 108 (V4) or 124 (V5)
  std::vector<uint32_t> palette;  // 0x00RRGGBB entries
  uint32_t clrUsed = 0;
  uint32_t masks[3] = {0, 0, 0};  // red, green, blue (bit fields)
  std::vector<uint8_t> data;      // the pixel data exactly as stored
};

std::vector<uint8_t> BuildBmp(const BmpFixture& f);

// Packs rows given in stored order, one value per pixel (palette index, 16-bit word,
// 0x00RRGGBB for 24 bits, the whole word for 32 bits), padding each row to 4 bytes.
std::vector<uint8_t> PackBmpRows(const std::vector<uint32_t>& values, int32_t width, int32_t rows,
                                 int bitCount);

struct PngFixture {
  uint32_t width = 0;
  uint32_t height = 0;
  int colourType = 2;  // 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
  int bitDepth = 8;
  bool interlaced = false;
  std::vector<uint32_t> palette;  // 0x00RRGGBB
  // A tRNS chunk: per-entry alpha of a palette, or for grey the one transparent level.
  std::vector<uint8_t> paletteAlpha;
  int transparentGrey = -1;
  // Samples top-down, pixel by pixel, channel by channel in file order (R, G, B, A).
  std::vector<uint16_t> samples;
};

std::vector<uint8_t> BuildPng(const PngFixture& f);

struct QxgFixture {
  uint16_t kind = 0;
  uint32_t headerSize = 64;
  std::vector<uint8_t> colour;
  std::vector<uint8_t> alpha;
  std::vector<uint8_t> cells;
};

// Header of 64 bytes, then the colour image, the alpha image and the cell table.
std::vector<uint8_t> BuildQxg(const QxgFixture& f);

std::vector<uint8_t> CellBytes(const std::vector<GraphicCell>& cells);

}  // namespace quox::test
