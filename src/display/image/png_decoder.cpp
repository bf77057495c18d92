// PNG files into bottom-up 32-bit pictures through libpng, reading from memory.
//
// libpng reports errors by longjmp back to the setjmp of the function that called it.
// The two functions that call libpng's reading (ReadPngHeader, ReadPngRows) therefore
// hold no object with a destructor; every buffer is owned by DecodePngImage, which calls
// them and never calls setjmp itself.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>

#include "display/image/image_decoders.h"

namespace quox {

namespace {

// The state behind libpng's read callback. It borrows the file bytes and must outlive the png
// struct that points to it. pos counts the bytes already handed out and stays at most size.
struct PngSource {
  const uint8_t* data;
  size_t size;
  size_t pos;
  uint8_t signature[8];  // the first eight bytes as libpng must see them
};

void ReadFromMemory(png_structp png, png_bytep out, size_t count) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  // Since pos is never above size, the subtraction cannot wrap, whereas pos + count could.
  // png_error does not come back here: QuietError jumps to the setjmp of the running reader.
  if (count > src->size - src->pos) png_error(png, "read past the end of the data");
  for (size_t i = 0; i < count; ++i) {
    size_t at = src->pos + i;
    // Bytes 0 to 7 come from the patched copy, so libpng sees a regular signature even when the
    // file spells it GNP; from byte 8 on, the file itself is read.
    out[i] = at < 8 ? src->signature[at] : src->data[at];
  }
  src->pos += count;
}

[[noreturn]] void QuietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void QuietWarning(png_structp, png_const_charp) {}

struct PngHeader {
  png_uint_32 width;
  png_uint_32 height;
  int bitDepth;     // as stored (before the 16-to-8 strip)
  int colourType;   // as stored
  size_t rowBytes;  // after the transformations
  int pixelDepth;   // bits per pixel after the transformations
  int paletteCount;
  uint32_t palette[256];  // 0x00RRGGBB
};

// Fills h with the stored format and with the row layout libpng will deliver. The transformations
// have to be requested between png_read_info, which learns the format, and png_read_update_info,
// which makes the row size, channels and depth describe the converted rows.
bool ReadPngHeader(png_structp png, png_infop info, PngHeader* h) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  int interlace = 0;
  png_get_IHDR(png, info, &h->width, &h->height, &h->bitDepth, &h->colourType, &interlace, nullptr,
               nullptr);
  if (h->bitDepth == 16) png_set_strip_16(png);
  // libpng delivers red first; swapped to blue, green, red, the bytes combine low byte first into
  // the 0x00RRGGBB words that DecodePngChecked builds.
  if (h->colourType == PNG_COLOR_TYPE_RGB || h->colourType == PNG_COLOR_TYPE_RGB_ALPHA)
    png_set_bgr(png);
  // Grey with alpha becomes four bytes per pixel, read like RGBA.
  if (h->colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  h->rowBytes = png_get_rowbytes(png, info);
  h->pixelDepth = png_get_channels(png, info) * png_get_bit_depth(png, info);
  h->paletteCount = 0;
  if (h->colourType == PNG_COLOR_TYPE_PALETTE) {
    png_colorp palette = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &palette, &count) == PNG_INFO_PLTE && palette) {
      if (count > 256) count = 256;
      for (int i = 0; i < count; ++i)
        h->palette[i] = uint32_t(palette[i].blue) | (uint32_t(palette[i].green) << 8) |
                        (uint32_t(palette[i].red) << 16);
      h->paletteCount = count;
    }
  }
  return true;
}

bool ReadPngRows(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  return true;
}

// Frees the libpng structs on every return from DecodePngChecked, including the one between the
// two creations, when info is still null.
struct PngStructs {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngStructs() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

bool DecodePngChecked(std::span<const uint8_t> file, bool allowSwappedSignature,
                      DecodedImage& out) {
  if (file.size() < 8) return false;
  PngSource source{file.data(), file.size(), 0, {}};
  std::memcpy(source.signature, file.data(), 8);
  if (allowSwappedSignature && LooksLikeSwappedPng(file))
    std::memcpy(source.signature + 1, "PNG", 3);
  if (png_sig_cmp(source.signature, 0, 8) != 0) return false;

  PngStructs s;
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietError, QuietWarning);
  if (!s.png) return false;
  s.info = png_create_info_struct(s.png);
  if (!s.info) return false;
  png_set_read_fn(s.png, &source, ReadFromMemory);
  // Limits each side while the header is read, so an oversized picture already fails in
  // ReadPngHeader; the area is checked separately below, before the pixel buffers are allocated.
  png_set_user_limits(s.png, png_uint_32(kMaxGraphicSide), png_uint_32(kMaxGraphicSide));

  PngHeader h;
  if (!ReadPngHeader(s.png, s.info, &h)) return false;
  if (!ImageSizeAcceptable(h.width, h.height)) return false;
  if (h.rowBytes == 0 || h.rowBytes > size_t(h.width) * 8) return false;

  // Rows padded to 4 bytes, image row y at buffer row height - 1 - y (bottom-up).
  const size_t stride = (h.rowBytes + 3) & ~size_t(3);
  std::vector<uint8_t> buffer(stride * h.height);
  std::vector<png_bytep> rows(h.height);
  for (png_uint_32 y = 0; y < h.height; ++y)
    rows[y] = buffer.data() + size_t(h.height - 1 - y) * stride;
  if (!ReadPngRows(s.png, rows.data())) return false;

  const int depth = h.pixelDepth;
  const bool indexed =
      h.colourType == PNG_COLOR_TYPE_PALETTE || h.colourType == PNG_COLOR_TYPE_GRAY;
  uint32_t table[256] = {};
  if (indexed) {
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8) return false;
    const int n = 1 << depth;
    if (h.colourType == PNG_COLOR_TYPE_PALETTE) {
      // Entries the palette does not supply stay 0, so a pixel index beyond them comes out black
      // instead of reading an unset palette entry.
      for (int i = 0; i < h.paletteCount && i < n; ++i) table[i] = h.palette[i];
    } else {
      for (int i = 0; i < n; ++i) {
        // Spreads the grey levels over 0 to 255: at depth 2, n is 4 and level 1 becomes 1 * 255 /
        // 3 = 85, or 0x555555.
        uint32_t g = uint32_t(i * 255 / (n - 1));
        table[i] = g | (g << 8) | (g << 16);
      }
    }
  } else if (depth != 24 && depth != 32) {
    return false;
  }

  DecodedImage image;
  image.width = int32_t(h.width);
  image.height = int32_t(h.height);
  image.pixels.resize(size_t(h.width) * h.height);
  image.hasAlphaChannel = depth == 32;
  const int perByte = indexed ? 8 / depth : 0;
  const uint32_t mask = indexed ? (1u << depth) - 1 : 0;
  for (size_t r = 0; r < h.height; ++r) {
    const uint8_t* row = buffer.data() + r * stride;
    uint32_t* o = image.pixels.data() + r * h.width;
    for (size_t x = 0; x < h.width; ++x) {
      if (indexed) {
        // The leftmost pixel sits in the highest bits. At depth 2, pixel 5 is in byte 1 with x %
        // perByte = 1, so shift is 8 - 2 * 2 = 4 and the mask 3 keeps bits 4 and 5.
        int shift = 8 - depth * int(x % perByte + 1);
        o[x] = table[(row[x / perByte] >> shift) & mask];
      } else if (depth == 24) {
        const uint8_t* p = row + 3 * x;
        o[x] = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
      } else {
        const uint8_t* p = row + 4 * x;
        o[x] = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
               (uint32_t(p[3]) << 24);
      }
    }
  }
  // out changes only here, so a file that fails at an earlier step leaves the caller's image as it
  // was.
  out = std::move(image);
  return true;
}

}  // namespace

bool DecodePngImage(std::span<const uint8_t> file, bool allowSwappedSignature, DecodedImage& out) {
  try {
    return DecodePngChecked(file, allowSwappedSignature, out);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace quox
