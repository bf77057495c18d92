/*
 * Builds BMP, PNG and QXG files in memory from fixture structs, so that tests can state each
 * header field themselves. BMP and QXG are written field by field with a ByteWriter; PNG goes
 * through libpng, with the samples packed into rows first. PackBmpRows and CellBytes make the data
 * blocks that a caller puts into a fixture. Field values are mostly written as given, without
 * checks, so a fixture can also describe a damaged file.
 */
#include "support/image_writers.h"

#include <png.h>

#include <csetjmp>
#include <stdexcept>

#include "platform/bytes.h"

namespace quox::test {

std::vector<uint8_t> BuildBmp(const BmpFixture& f) {
  const bool core = f.headerSize == 12;
  // A 40-byte header has no room for the colour masks, so with bit fields they follow it as 12
  // extra bytes; longer headers hold them inside.
  const bool trailingMasks = f.headerSize == 40 && f.compression == 3;
  const size_t entrySize = core ? 3 : 4;
  // With a 40-byte header, no masks and two palette entries the pixels begin at 14 + 40 + 8 = 62.
  const uint32_t offBits =
      uint32_t(14 + f.headerSize + (trailingMasks ? 12 : 0) + f.palette.size() * entrySize);
  ByteWriter w;
  w.Bytes("BM", 2);
  w.U32(uint32_t(offBits + f.data.size()));
  w.U32(0);
  w.U32(offBits);
  w.U32(f.headerSize);
  if (core) {
    w.U16(uint16_t(f.width));
    w.U16(uint16_t(f.height));
    w.U16(1);
    w.U16(f.bitCount);
  } else {
    w.I32(f.width);
    w.I32(f.height);
    w.U16(1);
    w.U16(f.bitCount);
    w.U32(f.compression);
    w.U32(uint32_t(f.data.size()));
    w.U32(2835);
    w.U32(2835);
    w.U32(f.clrUsed);
    w.U32(0);
    if (f.headerSize > 40) {
      w.U32(f.masks[0]);
      w.U32(f.masks[1]);
      w.U32(f.masks[2]);
      // 52 is the 40 common bytes plus three masks. A header longer than 40 must therefore have at
      // least 52, or this count would fall below zero.
      w.Zeros(f.headerSize - 52);
    } else if (trailingMasks) {
      w.U32(f.masks[0]);
      w.U32(f.masks[1]);
      w.U32(f.masks[2]);
    }
  }
  // Entries are 0xRRGGBB and are stored blue first; the old 12-byte header takes no fourth byte.
  for (uint32_t c : f.palette) {
    w.U8(uint8_t(c));
    w.U8(uint8_t(c >> 8));
    w.U8(uint8_t(c >> 16));
    if (!core) w.U8(0);
  }
  w.Bytes(f.data);
  return w.Take();
}

std::vector<uint8_t> PackBmpRows(const std::vector<uint32_t>& values, int32_t width, int32_t rows,
                                 int bitCount) {
  // Rows are padded to whole 4-byte units: three pixels of 24 bits are 72 bits, which gives 12
  // bytes. Rows keep the order of the values, so a bottom-up picture needs its last row first.
  const size_t stride = ((size_t(width) * bitCount + 31) / 32) * 4;
  std::vector<uint8_t> out(stride * rows, 0);
  for (int32_t r = 0; r < rows; ++r) {
    uint8_t* row = out.data() + r * stride;
    for (int32_t x = 0; x < width; ++x) {
      uint32_t v = values.at(size_t(r) * width + x);
      switch (bitCount) {
        case 1:
          // The leftmost pixel goes into the highest bit; pixel 0 is shifted by 7, pixel 7 by 0.
          row[x / 8] |= uint8_t((v & 1) << (7 - x % 8));
          break;
        case 4:
          row[x / 2] |= uint8_t((v & 15) << (x % 2 ? 0 : 4));
          break;
        case 8:
          row[x] = uint8_t(v);
          break;
        case 16:
          StoreU16LE(row + 2 * x, uint16_t(v));
          break;
        case 24:
          row[3 * x] = uint8_t(v);
          row[3 * x + 1] = uint8_t(v >> 8);
          row[3 * x + 2] = uint8_t(v >> 16);
          break;
        case 32:
          StoreU32LE(row + 4 * x, v);
          break;
      }
    }
  }
  return out;
}

namespace {

void WriteToVector(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
void FlushNothing(png_structp) {}

int Channels(int colourType) {
  switch (colourType) {
    case 0:
      return 1;
    case 2:
      return 3;
    case 3:
      return 1;
    case 4:
      return 2;
    default:
      return 4;
  }
}

// Only plain data and pointers live here: libpng may longjmp back to this frame.
bool WritePng(png_structp png, png_infop info, const PngFixture* f, png_colorp palette,
              int paletteCount, png_bytepp rows) {
  // On an error libpng jumps back here and setjmp returns nonzero, so the failure comes out as
  // false.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, f->width, f->height, f->bitDepth, f->colourType,
               f->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (f->colourType == 3) png_set_PLTE(png, info, palette, paletteCount);
  if (!f->paletteAlpha.empty())
    png_set_tRNS(png, info, f->paletteAlpha.data(), int(f->paletteAlpha.size()), nullptr);
  if (f->transparentGrey >= 0) {
    png_color_16 key = {};
    key.gray = png_uint_16(f->transparentGrey);
    png_set_tRNS(png, info, nullptr, 0, &key);
  }
  // Writes the chunks set so far, so the palette and transparency must be set before it.
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

std::vector<uint8_t> BuildPng(const PngFixture& f) {
  const int channels = Channels(f.colourType);
  const size_t bitsPerPixel = size_t(channels) * f.bitDepth;
  const size_t rowBytes = (f.width * bitsPerPixel + 7) / 8;
  std::vector<uint8_t> raw(rowBytes * f.height, 0);
  for (uint32_t y = 0; y < f.height; ++y) {
    uint8_t* row = raw.data() + y * rowBytes;
    for (uint32_t x = 0; x < f.width; ++x) {
      for (int c = 0; c < channels; ++c) {
        // Samples are interleaved by channel; at() throws when the fixture holds too few.
        uint32_t v = f.samples.at((size_t(y) * f.width + x) * channels + c);
        size_t bit = (size_t(x) * channels + c) * f.bitDepth;
        if (f.bitDepth == 16) {
          // PNG stores 16-bit samples high byte first.
          row[bit / 8] = uint8_t(v >> 8);
          row[bit / 8 + 1] = uint8_t(v);
        } else if (f.bitDepth == 8) {
          row[bit / 8] = uint8_t(v);
        } else {
          // Small samples fill a byte from the top: at 2 bits, pixel 1 starts at bit 2 and is
          // shifted by 4. The value is not masked, so it must fit the bit depth.
          row[bit / 8] |= uint8_t(v << (8 - f.bitDepth - bit % 8));
        }
      }
    }
  }
  std::vector<png_bytep> rows(f.height);
  for (uint32_t y = 0; y < f.height; ++y) rows[y] = raw.data() + y * rowBytes;
  std::vector<png_color> palette;
  for (uint32_t c : f.palette) palette.push_back({uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});

  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, WriteToVector, FlushNothing);
  bool ok = WritePng(png, info, &f, palette.data(), int(palette.size()), rows.data());
  // Freed before the throw, so both outcomes release the libpng structs.
  png_destroy_write_struct(&png, &info);
  if (!ok) throw std::runtime_error("png fixture could not be written");
  return out;
}

std::vector<uint8_t> BuildQxg(const QxgFixture& f) {
  ByteWriter w;
  w.Bytes("QXG", 3);
  w.Zeros(3);
  w.U16(f.kind);
  w.U32(f.headerSize);
  w.Zeros(28);
  // The data starts at 64 whatever headerSize the fixture claims. An empty member gets offset 0
  // and takes no room: with 10 colour bytes, no alpha and 32 cell bytes the offsets are 64, 0 and
  // 74.
  uint32_t offset = 64;
  for (const auto* member : {&f.colour, &f.alpha, &f.cells}) {
    w.U32(member->empty() ? 0 : offset);
    w.U32(uint32_t(member->size()));
    offset += uint32_t(member->size());
  }
  w.Zeros(64 - w.size());
  w.Bytes(f.colour);
  w.Bytes(f.alpha);
  w.Bytes(f.cells);
  return w.Take();
}

std::vector<uint8_t> CellBytes(const std::vector<GraphicCell>& cells) {
  ByteWriter w;
  for (const GraphicCell& c : cells) {
    // Eight 32-bit fields make 32 bytes a cell, and their order here is the order in the file.
    for (int32_t v : {c.x, c.y, c.width, c.height, c.duration, c.playMode, c.reserved, c.kind})
      w.I32(v);
  }
  return w.Take();
}

}  // namespace quox::test
