// The engine's picture container: a colour image, an optional alpha image (each a whole
// BMP or PNG file) and an optional cell table, found through a 64-byte header.
#include <cstring>
#include <optional>

#include "display/image/graphic.h"
#include "display/image/image_decoders.h"
#include "platform/bytes.h"

namespace quox {

namespace {

constexpr size_t kHeaderBytes = 64;
constexpr uint16_t kKindColourKey = 2;

}  // namespace

bool Graphic::DecodeQxg(const uint8_t* bytes, size_t size) {
  if (!bytes) return false;
  std::span<const uint8_t> file(bytes, size);
  if (!LooksLikeQxg(file) || size < 12) return false;

  // Only min(stated header size, 64) bytes count; the rest of the header reads as zero.
  uint8_t header[kHeaderBytes] = {};
  size_t headerSize = LoadU32LE(bytes + 8);
  if (headerSize > kHeaderBytes) headerSize = kHeaderBytes;
  if (headerSize > size) headerSize = size;
  std::memcpy(header, bytes, headerSize);

  const uint16_t kind = LoadU16LE(header + 6);
  const uint32_t colourOffset = LoadU32LE(header + 40), colourSize = LoadU32LE(header + 44);
  const uint32_t alphaOffset = LoadU32LE(header + 48), alphaSize = LoadU32LE(header + 52);
  const uint32_t cellOffset = LoadU32LE(header + 56), cellSize = LoadU32LE(header + 60);
  auto member = [&](uint32_t offset, uint32_t length) -> std::optional<std::span<const uint8_t>> {
    if (!RangeInside(offset, length, size)) return std::nullopt;
    return file.subspan(offset, length);
  };

  if (colourSize != 0) {
    auto image = member(colourOffset, colourSize);
    if (!image) return false;
    if (LooksLikeBmp(*image)) {
      if (!DecodeBmp(image->data(), image->size())) return false;
    } else if (LooksLikePng(*image) || LooksLikeSwappedPng(*image)) {
      if (!DecodePngInto(*this, *image, true)) return false;
    }
    // Any other image is passed over.
  }

  if (alphaSize != 0) {
    auto image = member(alphaOffset, alphaSize);
    if (!image || !ColourValid()) return false;
    if (LooksLikeBmp(*image)) {
      if (!LoadAlphaFromBmp(image->data(), image->size())) return false;
    } else if (LooksLikePng(*image) || LooksLikeSwappedPng(*image)) {
      if (!LoadAlphaPngInto(*this, *image, true)) return false;
    }
  }

  if (cellSize != 0) {
    auto table = member(cellOffset, cellSize);
    if (!table) return false;
    SetCellTable(table->data(), table->size());
  }

  // A container that states no colour image is a picture without a colour plane: it
  // loads and draws nothing. One whose stated colour image gave no plane is broken.
  if (colourSize != 0 && !ColourValid()) return false;
  if (kind == kKindColourKey && ColourValid()) type = kGraphicColourKey;
  return true;
}

}  // namespace quox
