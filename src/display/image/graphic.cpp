// The picture record, loading by name with its error reporting, and the BMP writer.
#include "display/image/graphic.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/archive.h"
#include "core/file_reader.h"
#include "display/image/image_decoders.h"
#include "display/scene/render_lock.h"
#include "platform/bytes.h"
#include "platform/dev_log.h"
#include "platform/files.h"
#include "platform/widgets/msgbox.h"

namespace quox {

Graphic GraphicFontImage;
Graphic OriginalFontImage;

namespace {

// Set while the one silent reload of a failed decode runs (colour and alpha images).
std::atomic<uint8_t> g_colourRetry{0};
std::atomic<uint8_t> g_alphaRetry{0};

bool AllocatePlane(std::vector<uint32_t>& plane, size_t words) {
  try {
    plane.assign(words, 0);
    return true;
  } catch (const std::bad_alloc&) {
    plane.clear();
    plane.shrink_to_fit();
    return false;
  }
}

// The archives first, then the disk through the file reader with its Retry/Cancel box.
bool ReadImageFile(const char* name, std::vector<uint8_t>& out) {
  if (ReadArchiveFileToVector(name, out)) return true;
  FileReader reader;
  if (!reader.OpenLimited(name, true)) return false;
  int64_t size = reader.GetSize();
  if (size < 0) size = 0;
  out.assign(size_t(size), 0);
  out.resize(reader.Read(out.data(), out.size()));
  return true;
}

// One line in error.log in the current directory; nothing when it cannot be opened.
void AppendErrorLog(const char* prefix, const std::string& name) {
  std::string path = DiskPathForCreate("error.log");
  std::FILE* f = std::fopen(path.c_str(), "a+");
  if (!f) return;
  std::string line = prefix + name + "]\n";
  std::fwrite(line.data(), 1, line.size(), f);
  std::fclose(f);
}

// After a failed decode: one silent reload, then the Abort/Retry/Ignore box, whose Retry
// runs the whole load again (which reports its own failure the same way).
template <class Reload>
bool HandleDecodeFailure(std::atomic<uint8_t>& flag, uint32_t code, const std::string& name,
                         Reload reload) {
  if (flag.load() == 0) {
    flag.store(1);
    bool result = reload();
    flag.store(0);
    return result;
  }
  char codeText[16];
  std::snprintf(codeText, sizeof codeText, "%x", code);
  std::string text =
      "filename:" + name + "\nerrorcode:" + codeText +
      "\n\nerrorcomment: graphic format decode error(data broken or file read error)";
  for (;;) {
    int answer = MessageBox(nullptr, text, "File Access Error", MB_ICONSTOP | MB_ABORTRETRYIGNORE);
    if (answer == IDABORT) std::abort();
    if (answer != IDRETRY) return false;
    if (reload()) return true;
  }
}

void AdoptColour(Graphic& g, DecodedImage&& image) {
  g.Release();
  g.width = image.width;
  g.height = image.height;
  g.bitsPerPixel = 32;
  g.sectionPlanes = true;
  g.colour = std::move(image.pixels);
  g.type = kGraphicOpaque;
}

// Draws a decoded picture into a fresh alpha plane at the top-left corner, clipped.
bool AdoptAlphaTopLeft(Graphic& g, const DecodedImage& image) {
  if (!g.CreateAlphaPlane()) return false;
  const int32_t rows = std::min(image.height, g.height);
  const size_t cols = size_t(std::min(image.width, g.width));
  for (int32_t y = 0; y < rows; ++y) {
    const uint32_t* src = image.pixels.data() + size_t(image.height - 1 - y) * size_t(image.width);
    std::memcpy(g.AlphaLine(y), src, cols * 4);
  }
  g.type = kGraphicAlpha;
  return true;
}

}  // namespace

Graphic::~Graphic() { Release(); }

size_t Graphic::PlaneWords() const {
  if (width <= 0 || height <= 0) return 0;
  return size_t(sectionPlanes ? width : width + 7) * size_t(height);
}

bool Graphic::ColourValid() const {
  return width > 0 && height > 0 && colour.size() >= size_t(width) * size_t(height);
}

bool Graphic::AlphaValid() const {
  return width > 0 && height > 0 && alpha.size() >= size_t(width) * size_t(height);
}

bool Graphic::Release() {
  colour = {};
  alpha = {};
  colourFileName = {};
  alphaFileName = {};
  sectionPlanes = false;
  type = kGraphicEmpty;
  bitsPerPixel = 0;
  height = 0;
  width = 0;
  return true;
}

namespace {

// Create and CreateBuffer: sizes recorded in every case, type 1 once the plane is there.
bool CreateColourPlane(Graphic& g, int32_t w, int32_t h, int32_t bpp, bool section) {
  g.Release();
  g.width = w;
  g.height = h;
  g.bitsPerPixel = bpp;
  if (bpp != 32 || !ImageSizeAcceptable(w, h)) return false;
  g.sectionPlanes = section;
  if (!AllocatePlane(g.colour, g.PlaneWords())) return false;
  g.type = kGraphicOpaque;
  return true;
}

}  // namespace

bool Graphic::Create(int32_t w, int32_t h, int32_t bpp) {
  return CreateColourPlane(*this, w, h, bpp, true);
}

bool Graphic::CreateBuffer(int32_t w, int32_t h, int32_t bpp) {
  return CreateColourPlane(*this, w, h, bpp, false);
}

bool Graphic::CreateAlphaPlane() {
  alpha = {};
  if (!ColourValid()) return false;
  return AllocatePlane(alpha, PlaneWords());
}

bool Graphic::ResetAlpha() {
  if (type == kGraphicAlpha || type == kGraphicAdditive || type == kGraphicSubtractive) {
    // A section plane is painted white; a heap buffer is filled byte by byte.
    std::fill(alpha.begin(), alpha.end(), sectionPlanes ? 0x00FFFFFFu : 0xFFFFFFFFu);
  }
  return true;
}

bool Graphic::SwapPlanes() {
  colour.swap(alpha);
  return true;
}

bool Graphic::Fill(uint32_t colorref) {
  if (!ColourValid()) return false;
  uint32_t pixel = ((colorref & 0xFF) << 16) | (colorref & 0xFF00) | ((colorref >> 16) & 0xFF);
  std::fill_n(colour.begin(), size_t(width) * size_t(height), pixel);
  return true;
}

bool Graphic::SetFileName(const char* name) {
  colourFileName = name ? name : "";
  return true;
}

bool Graphic::SetAlphaFileName(const char* name) {
  alphaFileName = name ? name : "";
  return true;
}

bool Graphic::SetCellTable(const uint8_t* bytes, size_t byteSize) {
  std::vector<GraphicCell> table(bytes ? byteSize / kGraphicCellBytes : 0);
  for (size_t i = 0; i < table.size(); ++i) {
    const uint8_t* p = bytes + i * kGraphicCellBytes;
    GraphicCell& c = table[i];
    c.x = LoadI32LE(p);
    c.y = LoadI32LE(p + 4);
    c.width = LoadI32LE(p + 8);
    c.height = LoadI32LE(p + 12);
    c.duration = LoadI32LE(p + 16);
    c.playMode = LoadI32LE(p + 20);
    c.reserved = LoadI32LE(p + 24);
    c.kind = LoadI32LE(p + 28);
  }
  return SetCellTable(table);
}

bool Graphic::SetCellTable(const std::vector<GraphicCell>& table) {
  cells = table;
  characterStarts.clear();
  characterLengths.clear();
  // Every all-zero record ends a character; the cells after the last one form a further
  // character when there are any. Adjacent or leading zero records give empty characters
  // (length 0) so that the numbering of the later characters stays as written.
  size_t runStart = 0;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (!cells[i].IsZero()) continue;
    characterStarts.push_back(int32_t(runStart));
    characterLengths.push_back(int32_t(i - runStart));
    runStart = i + 1;
  }
  if (runStart < cells.size()) {
    characterStarts.push_back(int32_t(runStart));
    characterLengths.push_back(int32_t(cells.size() - runStart));
  }
  return true;
}

bool Graphic::SetSingleCell(int32_t x, int32_t y, int32_t w, int32_t h, int32_t duration,
                            int32_t playMode, int32_t reserved, int32_t kind) {
  GraphicCell c;
  c.x = x;
  c.y = y;
  c.width = w;
  c.height = h;
  c.duration = duration;
  c.playMode = playMode;
  c.reserved = reserved;
  c.kind = kind;
  return SetCellTable(std::vector<GraphicCell>{c});
}

bool Graphic::DecodeBmp(const uint8_t* bytes, size_t size) {
  if (!bytes) return false;
  DecodedImage image;
  if (!DecodeBmpImage({bytes, size}, image)) return false;
  AdoptColour(*this, std::move(image));
  return true;
}

bool Graphic::LoadAlphaFromBmp(const uint8_t* bytes, size_t size) {
  if (!bytes || !ColourValid()) return false;
  DecodedImage image;
  if (!DecodeBmpImage({bytes, size}, image)) return false;
  return AdoptAlphaTopLeft(*this, image);
}

bool DecodePngInto(Graphic& g, std::span<const uint8_t> file, bool allowSwappedSignature) {
  DecodedImage image;
  if (!DecodePngImage(file, allowSwappedSignature, image)) return false;
  const bool withAlpha = image.hasAlphaChannel;
  std::vector<uint32_t> alphaPlane;
  if (withAlpha) {
    // Transparency 255 - alpha in the colour bytes; the alpha byte stays on top.
    if (!AllocatePlane(alphaPlane, image.pixels.size())) return false;
    for (size_t i = 0; i < image.pixels.size(); ++i) {
      uint32_t a = image.pixels[i] >> 24;
      uint32_t t = 255 - a;
      alphaPlane[i] = t | (t << 8) | (t << 16) | (a << 24);
    }
  }
  const int32_t w = image.width, h = image.height;
  AdoptColour(g, std::move(image));
  if (withAlpha) {
    g.alpha = std::move(alphaPlane);
    g.type = kGraphicAlpha;
  }
  g.SetSingleCell(0, 0, w, h, 0, 1, 0, 0);
  return true;
}

bool LoadAlphaPngInto(Graphic& g, std::span<const uint8_t> file, bool allowSwappedSignature) {
  if (!g.ColourValid()) return false;
  DecodedImage image;
  if (!DecodePngImage(file, allowSwappedSignature, image)) return false;
  return AdoptAlphaTopLeft(g, image);
}

bool Graphic::DecodePng(const uint8_t* bytes, size_t size) {
  return bytes && DecodePngInto(*this, {bytes, size}, false);
}

bool Graphic::LoadAlphaFromPng(const uint8_t* bytes, size_t size) {
  return bytes && LoadAlphaPngInto(*this, {bytes, size}, false);
}

bool Graphic::LoadFromMemory(const uint8_t* bytes, size_t size) {
  Release();
  if (!bytes) return false;
  std::span<const uint8_t> data(bytes, size);
  if (LooksLikeBmp(data)) return DecodeBmp(bytes, size);
  if (LooksLikeQxg(data)) return DecodeQxg(bytes, size);
  if (LooksLikePng(data)) return DecodePng(bytes, size);
  return false;
}

bool Graphic::LoadFile(const char* nameIn) {
  // The name may be this record's own file name, which Release frees.
  std::string name = nameIn ? nameIn : "";
  Release();
  if (!nameIn) return false;
  std::vector<uint8_t> bytes;
  if (!ReadImageFile(name.c_str(), bytes)) {
    AppendErrorLog("Graphic Access Error[", name);
    LogRefusedFile("picture", name, "not found");
    return false;
  }
  bool ok = LoadFromMemory(bytes.data(), bytes.size());
  SetFileName(name.c_str());
  if (ok) return true;
  LogRefusedFile("picture", name, "not a readable BMP, PNG or picture container");
  bytes = {};
  return HandleDecodeFailure(g_colourRetry, kGraphicDecodeError, name,
                             [&] { return LoadFile(name.c_str()); });
}

bool Graphic::LoadAlphaFile(const char* nameIn) {
  if (!nameIn || !*nameIn) return false;
  std::string name = nameIn;
  std::vector<uint8_t> bytes;
  if (!ReadImageFile(name.c_str(), bytes)) {
    AppendErrorLog("AlphaGraphic Access Error[", name);
    LogRefusedFile("alpha picture", name, "not found");
    return false;
  }
  std::span<const uint8_t> data(bytes);
  // A picture without a colour plane (a container with no colour image) cannot carry an
  // alpha image: the name is kept for reloads, and a good file is not reported as broken.
  if (!ColourValid() && (LooksLikeBmp(data) || LooksLikePng(data))) {
    SetAlphaFileName(name.c_str());
    return false;
  }
  bool ran = true;
  bool ok = false;
  if (LooksLikeBmp(data)) {
    ok = LoadAlphaFromBmp(bytes.data(), bytes.size());
  } else if (LooksLikeQxg(data)) {
    ok = DecodeQxg(bytes.data(), bytes.size());
  } else if (LooksLikePng(data)) {
    ok = LoadAlphaFromPng(bytes.data(), bytes.size());
  } else {
    ran = false;
  }
  if (ran) SetAlphaFileName(name.c_str());
  if (ok) return true;
  LogRefusedFile("alpha picture", name, "not a readable BMP, PNG or picture container");
  bytes = {};
  return HandleDecodeFailure(g_alphaRetry, kAlphaGraphicDecodeError, name,
                             [&] { return LoadAlphaFile(name.c_str()); });
}

bool Graphic::SaveAsBmp(std::vector<uint8_t>& out) const {
  out.clear();
  if (!ColourValid()) return false;
  const size_t rowSize = (size_t(width) * 3 + 3) & ~size_t(3);
  const size_t total = 54 + rowSize * size_t(height);
  out.assign(total, 0);
  uint8_t* p = out.data();
  p[0] = 'B';
  p[1] = 'M';
  StoreU32LE(p + 2, uint32_t(total));
  StoreU32LE(p + 10, 54);
  StoreU32LE(p + 14, 40);
  StoreU32LE(p + 18, uint32_t(width));
  StoreU32LE(p + 22, uint32_t(height));
  StoreU16LE(p + 26, 1);
  StoreU16LE(p + 28, 24);
  for (int32_t r = 0; r < height; ++r) {
    const uint32_t* src = colour.data() + size_t(r) * size_t(width);
    uint8_t* row = p + 54 + size_t(r) * rowSize;
    for (int32_t x = 0; x < width; ++x) {
      row[3 * x] = uint8_t(src[x]);
      row[3 * x + 1] = uint8_t(src[x] >> 8);
      row[3 * x + 2] = uint8_t(src[x] >> 16);
    }
  }
  return true;
}

namespace {

// Loads the sheet aside and puts it in place under the RenderLock: the frame thread draws
// glyphs from the sheets and never sees one half loaded.
void ReplaceGlyphSheet(Graphic& sheet, const char* name) {
  Graphic loaded;
  loaded.LoadFile(name);
  RenderLockGuard lock(RenderLock());
  sheet = std::move(loaded);
}

}  // namespace

bool LoadGraphicFont(const char* name) {
  ReplaceGlyphSheet(GraphicFontImage, name);
  return true;
}

bool LoadOriginalFont(const char* name) {
  ReplaceGlyphSheet(OriginalFontImage, name);
  return true;
}

}  // namespace quox
