// Device-independent bitmap files into bottom-up 32-bit pictures.
#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "display/image/image_decoders.h"
#include "platform/bytes.h"

namespace quox {

namespace {

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;

// One colour field of a bit-fields pixel: its position and width. Values narrower than
// 8 bits are widened by repeating their high bits, so a full field gives 255.
struct Field {
  // A mask of 0 leaves bits at 0, and Extract then gives 0 for that channel.
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;

  // The width runs from the lowest to the highest set bit. For 0x7C00 there are 10 zeros below and
  // 17 above, so shift is 10 and bits is 32 - 17 - 10 = 5.
  explicit Field(uint32_t m = 0) : mask(m) {
    if (m) {
      shift = std::countr_zero(m);
      bits = 32 - std::countl_zero(m) - shift;
    }
  }
  // Wide fields keep their top 8 bits, so a 10-bit value loses its lowest 2. Narrow ones are moved
  // up to bit 7 and then filled below.
  uint32_t Extract(uint32_t v) const {
    if (!bits) return 0;
    uint32_t value = (v & mask) >> shift;
    if (bits >= 8) return (value >> (bits - 8)) & 0xFF;
    uint32_t r = value << (8 - bits);
    // The filled part doubles at each pass. The 5-bit value 0x10 becomes 0x80, then 0x80 | 0x04 =
    // 0x84; a 1-bit 1 goes 0x80, 0xC0, 0xF0, 0xFF.
    for (int s = bits; s < 8; s *= 2) r |= r >> s;
    return r & 0xFF;
  }
};

// Filled by ReadHeaders and only read afterwards. The colour fields are set for bit-fields
// pictures and plain 16-bit ones; other depths leave them empty.
struct BmpInfo {
  int64_t width = 0;
  int64_t height = 0;  // rows, always positive here
  bool topDown = false;
  uint32_t bitCount = 0;
  uint32_t compression = kBiRgb;
  std::vector<uint32_t> palette;  // 0x00RRGGBB; indices past it are black
  Field red, green, blue;
};

uint32_t PaletteColour(const std::vector<uint32_t>& palette, uint32_t index) {
  return index < palette.size() ? palette[index] : 0;
}

// Reads the headers and the palette; checks them against the file.
bool ReadHeaders(std::span<const uint8_t> file, BmpInfo& info) {
  ByteReader r(file);
  // The 14 bytes skipped are the file header. Its pixel offset, at byte 10, is loaded separately
  // where it is needed.
  r.Seek(14);
  uint32_t headerSize = r.U32();
  if (!r.ok()) return false;
  uint32_t clrUsed = 0;
  size_t entrySize = 4;
  uint64_t paletteStart = 14 + uint64_t(headerSize);
  // This short header has unsigned 16-bit sizes and no compression field, so compression keeps its
  // default and the rows count as bottom-up. Its palette entries have 3 bytes instead of 4.
  if (headerSize == 12) {
    info.width = r.U16();
    info.height = r.U16();
    r.U16();  // planes
    info.bitCount = r.U16();
    entrySize = 3;
  } else if (headerSize == 40 || headerSize == 108 || headerSize == 124) {
    if (!RangeInside(14, headerSize, file.size())) return false;
    info.width = r.I32();
    // Held in 64 bits so that negating the smallest 32-bit value below cannot overflow.
    int64_t height = r.I32();
    r.U16();  // planes
    info.bitCount = r.U16();
    info.compression = r.U32();
    r.Skip(12);  // image size, resolution
    clrUsed = r.U32();
    r.U32();  // important colours
    if (height < 0) {
      info.topDown = true;
      height = -height;
    }
    info.height = height;
    // Exactly 40 header bytes have been read at this point, which puts the reader on the red mask
    // for all three header sizes.
    if (info.compression == kBiBitfields) {
      // The masks follow the 40-byte header and sit at the same place inside V4 and V5.
      if (headerSize == 40) paletteStart += 12;
      info.red = Field(r.U32());
      info.green = Field(r.U32());
      info.blue = Field(r.U32());
    }
  } else {
    return false;
  }
  if (!r.ok()) return false;
  if (info.width <= 0 || info.height <= 0) return false;
  // Has to come before any pixel memory is requested: DecodeBmpChecked allocates width * height
  // words from these values.
  if (!ImageSizeAcceptable(info.width, info.height)) return false;

  // Depth and compression must agree, because ConvertRow chooses its format by depth while
  // DecodeRle chooses nibbles or bytes by compression.
  switch (info.bitCount) {
    case 1:
      if (info.compression != kBiRgb) return false;
      break;
    case 4:
      if (info.compression != kBiRgb && info.compression != kBiRle4) return false;
      break;
    case 8:
      if (info.compression != kBiRgb && info.compression != kBiRle8) return false;
      break;
    case 16:
    case 32:
      if (info.compression != kBiRgb && info.compression != kBiBitfields) return false;
      break;
    case 24:
      if (info.compression != kBiRgb) return false;
      break;
    default:
      return false;
  }
  bool rle = info.compression == kBiRle4 || info.compression == kBiRle8;
  // DecodeRle fills rows from the bottom and does not look at topDown.
  if (rle && info.topDown) return false;

  if (info.bitCount <= 8) {
    // A colour count of 0 means the full table, 256 entries at 8 bits. A count above the full
    // table is ignored, since no pixel could index the rest.
    uint64_t entries = uint64_t(1) << info.bitCount;
    if (clrUsed != 0 && clrUsed < entries) entries = clrUsed;
    // A palette shorter than its stated size ends where the pixel data begins.
    const uint32_t offBits = LoadU32LE(file.data() + 10);
    // With a 40-byte header the palette starts at 54; a pixel offset of 118 leaves room for (118 -
    // 54) / 4 = 16 entries, even if the header states 256. An offset at or before the palette
    // start does not shorten the count.
    if (offBits > paletteStart)
      entries = std::min<uint64_t>(entries, (offBits - paletteStart) / entrySize);
    auto bytes = r.At(paletteStart, entries * entrySize);
    if (!bytes) return false;
    info.palette.resize(entries);
    for (size_t i = 0; i < entries; ++i) {
      const uint8_t* p = bytes->data() + i * entrySize;
      // The file stores blue, green, red. A fourth byte, where entries have one, is not read, so
      // the same line serves both entry sizes.
      info.palette[i] = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
    }
  }
  // Without masks, 16-bit pixels are 5-5-5 with the top bit ignored. Setting the fields here lets
  // ConvertRow treat them like bit-fields pixels.
  if (info.compression == kBiRgb && info.bitCount == 16) {
    info.red = Field(0x7C00);
    info.green = Field(0x03E0);
    info.blue = Field(0x001F);
  }
  return true;
}

// Turns one file row into width words. There are no bounds checks here: DecodeUncompressed has
// already made sure that every row is complete.
void ConvertRow(const BmpInfo& info, const uint8_t* row, uint32_t* out) {
  const int64_t w = info.width;
  switch (info.bitCount) {
    case 1:
      // The leftmost pixel is the highest bit: x = 9 reads byte 1 shifted right by 6.
      for (int64_t x = 0; x < w; ++x)
        out[x] = PaletteColour(info.palette, (row[x >> 3] >> (7 - (x & 7))) & 1);
      break;
    case 4:
      for (int64_t x = 0; x < w; ++x)
        out[x] = PaletteColour(info.palette, (x & 1) ? (row[x >> 1] & 15) : (row[x >> 1] >> 4));
      break;
    case 8:
      for (int64_t x = 0; x < w; ++x) out[x] = PaletteColour(info.palette, row[x]);
      break;
    case 16:
      for (int64_t x = 0; x < w; ++x) {
        uint32_t v = LoadU16LE(row + 2 * x);
        out[x] = info.blue.Extract(v) | (info.green.Extract(v) << 8) | (info.red.Extract(v) << 16);
      }
      break;
    case 24:
      for (int64_t x = 0; x < w; ++x) {
        const uint8_t* p = row + 3 * x;
        out[x] = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
      }
      break;
    case 32:
      if (info.compression == kBiRgb) {
        // The whole word is copied, so the file's fourth byte goes into the picture unchanged.
        for (int64_t x = 0; x < w; ++x) out[x] = LoadU32LE(row + 4 * x);
      } else {
        // The fourth byte of the file pixel is kept unless a colour field reaches into it
        // (10-bit fields, for one), where it is colour and the picture's fourth byte is 0.
        const uint32_t fields = info.red.mask | info.green.mask | info.blue.mask;
        const uint32_t fourth = (fields & 0xFF000000u) ? 0 : 0xFF000000u;
        for (int64_t x = 0; x < w; ++x) {
          uint32_t v = LoadU32LE(row + 4 * x);
          out[x] = info.blue.Extract(v) | (info.green.Extract(v) << 8) |
                   (info.red.Extract(v) << 16) | (v & fourth);
        }
      }
      break;
  }
}

bool DecodeUncompressed(std::span<const uint8_t> data, const BmpInfo& info, DecodedImage& out) {
  // Rows are padded to a multiple of 4 bytes. Width 5 at 24 bits is 120 bits, and (120 + 31) / 32
  // = 4 words, or 16 bytes.
  uint64_t stride = ((uint64_t(info.width) * info.bitCount + 31) / 32) * 4;
  // All rows must be present, otherwise the file is refused; run-length data, by contrast, may
  // stop early.
  if (stride * uint64_t(info.height) > data.size()) return false;
  for (int64_t r = 0; r < info.height; ++r) {
    // The picture is bottom-up in memory, so the first row of a top-down file lands in row height
    // - 1.
    int64_t memoryRow = info.topDown ? info.height - 1 - r : r;
    ConvertRow(info, data.data() + r * stride, out.pixels.data() + memoryRow * info.width);
  }
  return true;
}

// Run-length data: rows bottom-up; pixels that the data skips stay 0; runs past the right
// edge are cut; decoding ends at the end-of-bitmap code, the top row or the data's end.
void DecodeRle(std::span<const uint8_t> data, const BmpInfo& info, DecodedImage& out) {
  const bool four = info.compression == kBiRle4;
  const size_t end = data.size();
  size_t pos = 0;
  int64_t x = 0, y = 0;
  // x advances even when nothing is written. A run past the right edge therefore stays cut instead
  // of spilling into the next row, which starts only at an end-of-line code.
  auto put = [&](uint32_t index) {
    if (x < info.width && y < info.height)
      out.pixels[size_t(y * info.width + x)] = PaletteColour(info.palette, index);
    ++x;
  };
  while (pos + 2 <= end && y < info.height) {
    uint32_t count = data[pos];
    uint32_t value = data[pos + 1];
    pos += 2;
    // A run repeats its value; with 4-bit data the two nibbles alternate, so count 5 and value
    // 0x3A give 3, A, 3, A, 3.
    if (count > 0) {
      for (uint32_t i = 0; i < count; ++i)
        put(four ? ((i & 1) ? (value & 15) : (value >> 4)) : value);
      continue;
    }
    // A count of 0 makes the second byte a code: 0 ends the line, 1 ends the bitmap, 2 moves the
    // position, and 3 or more announces that many literal pixels.
    if (value == 0) {
      x = 0;
      ++y;
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      if (pos + 2 > end) break;
      // The offsets are unsigned, so the position moves only right and up. The loop condition
      // stops decoding if y leaves the picture.
      x += data[pos];
      y += data[pos + 1];
      pos += 2;
    } else {
      // Five 4-bit pixels take 3 bytes and are padded to 4.
      size_t bytes = four ? (value + 1) / 2 : value;
      bytes += bytes & 1;  // runs end on a 16-bit boundary
      // A literal run cut off by the end of the data draws the pixels it has. Advancing by
      // available keeps pos at or below end, so end - pos cannot wrap.
      size_t available = std::min(bytes, end - pos);
      for (uint32_t i = 0; i < value; ++i) {
        size_t at = four ? i / 2 : i;
        if (at >= available) break;
        uint8_t b = data[pos + at];
        put(four ? ((i & 1) ? (b & 15) : (b >> 4)) : b);
      }
      pos += available;
    }
  }
}

// Declared ahead because DecodeBmpImage calls it before its body appears in the second unnamed
// namespace block.
bool DecodeBmpChecked(std::span<const uint8_t> file, DecodedImage& out);

}  // namespace

// The sides are tested before the product, so the multiplication only sees values already within
// the side limit.
bool ImageSizeAcceptable(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kMaxGraphicSide && height <= kMaxGraphicSide &&
         width * height <= kMaxGraphicPixels;
}

bool LooksLikeBmp(std::span<const uint8_t> d) {
  return d.size() >= 2 && d[0] == 'B' && d[1] == 'M';
}
bool LooksLikeQxg(std::span<const uint8_t> d) {
  return d.size() >= 3 && d[0] == 'Q' && d[1] == 'X' && d[2] == 'G';
}
// Only the three letters are compared; the byte before them is not checked.
bool LooksLikePng(std::span<const uint8_t> d) {
  return d.size() >= 4 && d[1] == 'P' && d[2] == 'N' && d[3] == 'G';
}
bool LooksLikeSwappedPng(std::span<const uint8_t> d) {
  return d.size() >= 4 && d[1] == 'G' && d[2] == 'N' && d[3] == 'P';
}

// Running out of memory for the palette or the pixels counts as a failed decode, and out then
// keeps its earlier contents.
bool DecodeBmpImage(std::span<const uint8_t> file, DecodedImage& out) {
  try {
    return DecodeBmpChecked(file, out);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

namespace {

bool DecodeBmpChecked(std::span<const uint8_t> file, DecodedImage& out) {
  // 18 bytes cover the 14-byte file header and the header size field. The direct loads at byte 10,
  // here and in ReadHeaders, depend on this check.
  if (!LooksLikeBmp(file) || file.size() < 18) return false;
  BmpInfo info;
  if (!ReadHeaders(file, info)) return false;
  uint32_t offBits = LoadU32LE(file.data() + 10);
  if (offBits >= file.size()) return false;
  std::span<const uint8_t> data = file.subspan(offBits);

  DecodedImage image;
  image.width = int32_t(info.width);
  image.height = int32_t(info.height);
  // The zero fill matters for run-length files, whose skipped pixels are never written.
  image.pixels.assign(size_t(info.width * info.height), 0);
  if (info.compression == kBiRle4 || info.compression == kBiRle8) {
    DecodeRle(data, info, image);
  } else if (!DecodeUncompressed(data, info, image)) {
    return false;
  }
  out = std::move(image);
  return true;
}

}  // namespace

}  // namespace quox
