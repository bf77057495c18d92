// The pixel decoders behind Graphic's BMP, PNG and container loaders. Each takes the whole
// file image with its size, checks every offset and size against it, and produces a
// bottom-up 32-bit picture (0x..RRGGBB) of at most kMaxGraphicPixels pixels.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "display/image/graphic.h"

namespace quox {

struct DecodedImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;  // width x height words, bottom-up
  // PNG only: the pixels carry an alpha byte in their fourth byte (colour types 4 and 6).
  bool hasAlphaChannel = false;
};

// True when width x height is a picture the decoders accept (64-bit arithmetic).
bool ImageSizeAcceptable(int64_t width, int64_t height);

// Every form of device-independent bitmap file: 1, 4, 8, 16, 24 and 32 bits; uncompressed,
// RLE8, RLE4 and bit fields; the 12-byte core header and the 40-byte, V4 and V5 info
// headers; bottom-up, and top-down where uncompressed.
bool DecodeBmpImage(std::span<const uint8_t> file, DecodedImage& out);

// PNG through libpng. With allowSwappedSignature, "GNP" in bytes 1 to 3 of the
// signature is read as "PNG" (the container's form); the input is never written.
bool DecodePngImage(std::span<const uint8_t> file, bool allowSwappedSignature, DecodedImage& out);

// First-byte tests used by the format detection (false for buffers too short to tell).
bool LooksLikeBmp(std::span<const uint8_t> data);
bool LooksLikeQxg(std::span<const uint8_t> data);
bool LooksLikePng(std::span<const uint8_t> data);
bool LooksLikeSwappedPng(std::span<const uint8_t> data);  // "GNP" in bytes 1 to 3

// Graphic::DecodePng and Graphic::LoadAlphaFromPng with the container's signature form.
bool DecodePngInto(Graphic& graphic, std::span<const uint8_t> file, bool allowSwappedSignature);
bool LoadAlphaPngInto(Graphic& graphic, std::span<const uint8_t> file, bool allowSwappedSignature);

}  // namespace quox
