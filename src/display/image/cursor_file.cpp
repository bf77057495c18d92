/*
 * Decodes icon, cursor and animated cursor files into top-down ARGB images and makes a cursor
 * handle from them. LoadCursorFromArchive reads the bytes, and DecodeAnyCursor picks by the first
 * four bytes between a RIFF animation and a single file. An animation passes each of its icon
 * chunks through DecodeCursorFile, which ranks the images in a file and takes the first that
 * decodes, as PNG or as DIB. A still image becomes one frame with one step, so both kinds reach
 * the UI thread the same way. The decoders fill local objects and hand them over only on success.
 */
#include "display/image/cursor_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/archive.h"
#include "display/image/image_decoders.h"
#include "platform/bytes.h"
#include "platform/dev_log.h"
#include "platform/window/ui.h"
#include "platform/window/window.h"

namespace quox {

namespace {

// The codes are written as LoadU32LE returns them, first letter in the lowest byte: the R of RIFF
// is the 0x52 at the end.
constexpr uint32_t kFourCcRiff = 0x46464952;  // "RIFF"
constexpr uint32_t kFourCcAcon = 0x4E4F4341;  // "ACON"
constexpr uint32_t kFourCcAnih = 0x68696E61;  // "anih"
constexpr uint32_t kFourCcRate = 0x65746172;  // "rate"
constexpr uint32_t kFourCcSeq = 0x20716573;   // "seq "
constexpr uint32_t kFourCcList = 0x5453494C;  // "LIST"
constexpr uint32_t kFourCcFram = 0x6D617266;  // "fram"
constexpr uint32_t kFourCcIcon = 0x6E6F6369;  // "icon"
// A jiffy of the display rates is 1/60 s.
constexpr uint32_t kJiffyDivisor = 60;
// Frames shown for no time at all would spin the animation timer.
constexpr uint32_t kMinFrameMs = 10;

// Only one group is filled per file type: cursors set the hotspot and leave bitCount at 0, icons
// set bitCount and leave the hotspot at 0.
struct DirEntry {
  int32_t width = 0, height = 0;
  uint32_t bitCount = 0;
  int32_t hotX = 0, hotY = 0;
  uint32_t size = 0, offset = 0;
};

// The image of a directory entry stored as a DIB (BITMAPINFOHEADER, colour rows, then
// the 1-bit AND mask; the height counts both).
bool DecodeDibEntry(std::span<const uint8_t> data, CursorImage& out) {
  ByteReader r(data);
  const uint32_t headerSize = r.U32();
  const int32_t width = r.I32();
  const int32_t doubledHeight = r.I32();
  const uint16_t planes = r.U16();
  const uint16_t bitCount = r.U16();
  const uint32_t compression = r.U32();
  r.Skip(12);
  uint32_t coloursUsed = r.U32();
  // headerSize is also the offset of the palette or the pixels, so it has to lie inside the data.
  if (!r.ok() || headerSize < 40 || headerSize > data.size() || planes > 1 || compression != 0)
    return false;
  // The height must be even to split into two halves, colour and mask. A negative one, which would
  // mean top-down rows, is refused.
  if (width <= 0 || width > kMaxCursorSide || doubledHeight <= 0 || doubledHeight % 2 != 0 ||
      doubledHeight / 2 > kMaxCursorSide)
    return false;
  const int32_t height = doubledHeight / 2;
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32)
    return false;
  // Zero-filled at full size, so a pixel index beyond the stored colours gives black and cannot
  // read outside the table.
  uint32_t palette[256] = {};
  size_t pos = headerSize;
  if (bitCount <= 8) {
    const uint32_t maxColours = 1u << bitCount;
    if (coloursUsed == 0 || coloursUsed > maxColours) coloursUsed = maxColours;
    auto table = ByteReader(data).At(pos, uint64_t(coloursUsed) * 4);
    if (!table) return false;
    for (uint32_t i = 0; i < coloursUsed; ++i) palette[i] = LoadU32LE(table->data() + 4 * i);
    pos += size_t(coloursUsed) * 4;
  }
  // Both kinds of row are padded to 4 bytes. A 32-pixel row at 4 bits takes 16 bytes of colour and
  // 4 bytes of mask.
  const size_t colourStride = ((size_t(width) * bitCount + 31) / 32) * 4;
  const size_t maskStride = ((size_t(width) + 31) / 32) * 4;
  auto colours = ByteReader(data).At(pos, uint64_t(colourStride) * height);
  if (!colours) return false;
  // Some files leave the mask out of 32-bit images; their alpha then decides alone.
  auto mask = ByteReader(data).At(pos + colourStride * height, uint64_t(maskStride) * height);
  if (!mask && bitCount != 32) return false;

  out.width = width;
  out.height = height;
  out.argb.assign(size_t(width) * height, 0);
  bool anyAlpha = false;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = colours->data() + size_t(height - 1 - y) * colourStride;
    uint32_t* o = out.argb.data() + size_t(y) * width;
    for (int32_t x = 0; x < width; ++x) {
      uint32_t c = 0;
      switch (bitCount) {
        case 1:
          c = palette[(row[x / 8] >> (7 - x % 8)) & 1];
          break;
        case 4:
          c = palette[(row[x / 2] >> (x % 2 ? 0 : 4)) & 15];
          break;
        case 8:
          c = palette[row[x]];
          break;
        case 24:
          c = uint32_t(row[3 * x]) | (uint32_t(row[3 * x + 1]) << 8) |
              (uint32_t(row[3 * x + 2]) << 16);
          break;
        default:
          c = LoadU32LE(row + 4 * x);
          // A single non-zero fourth byte makes the whole image count as having alpha. If all are
          // 0, the byte is taken as unused and the mask decides, as at lower depths.
          if (c >> 24) anyAlpha = true;
          break;
      }
      // The fourth byte of a palette entry is not alpha and is dropped; only 32-bit pixels keep
      // theirs, for the second pass.
      o[x] = c & 0x00FFFFFF;
      if (bitCount == 32) o[x] = c;
    }
  }
  // This needs its own pass, because anyAlpha is known only after the last pixel has been read.
  for (int32_t y = 0; y < height; ++y) {
    uint32_t* o = out.argb.data() + size_t(y) * width;
    const uint8_t* m = mask ? mask->data() + size_t(height - 1 - y) * maskStride : nullptr;
    for (int32_t x = 0; x < width; ++x) {
      const bool transparent = m && ((m[x / 8] >> (7 - x % 8)) & 1);
      if (bitCount == 32 && anyAlpha) {
        // With real alpha the mask only removes colour from pixels that are already clear:
        // 0x00FFFFFF under a set mask bit becomes 0, while 0x80FF0000 stays as it is.
        if (transparent && (o[x] >> 24) == 0) o[x] = 0;
      } else {
        // Masked pixels are clear; a masked pixel with colour inverts the screen, which
        // a colour cursor cannot do, so it is left clear too.
        o[x] = transparent ? 0 : (o[x] | 0xFF000000u);
      }
    }
  }
  return true;
}

// The decoded picture is bottom-up, so its rows are turned over on the way out. Without an alpha
// channel every pixel is made opaque.
bool DecodePngEntry(std::span<const uint8_t> data, CursorImage& out) {
  DecodedImage image;
  if (!DecodePngImage(data, false, image)) return false;
  if (image.width <= 0 || image.width > kMaxCursorSide || image.height <= 0 ||
      image.height > kMaxCursorSide)
    return false;
  out.width = image.width;
  out.height = image.height;
  out.argb.assign(size_t(image.width) * image.height, 0);
  for (int32_t y = 0; y < image.height; ++y) {
    const uint32_t* src = image.pixels.data() + size_t(image.height - 1 - y) * image.width;
    uint32_t* o = out.argb.data() + size_t(y) * image.width;
    for (int32_t x = 0; x < image.width; ++x)
      o[x] = image.hasAlphaChannel ? src[x] : (src[x] | 0xFF000000u);
  }
  return true;
}

// How far an entry is from the preferred cursor size: smaller is better.
int64_t Distance(const DirEntry& e) {
  // Sizes of 16x16 and 48x48 both give 32 and so tie; DecodeCursorFile then decides by depth.
  return std::abs(int64_t(e.width) - 32) + std::abs(int64_t(e.height) - 32);
}

}  // namespace

// Accepts icons (type 1) as well as cursors (type 2), which lets animation frames be either.
bool DecodeCursorFile(std::span<const uint8_t> file, CursorImage& out) {
  ByteReader r(file);
  const uint16_t reserved = r.U16();
  const uint16_t type = r.U16();
  const uint16_t count = r.U16();
  if (!r.ok() || reserved != 0 || (type != 1 && type != 2) || count == 0) return false;
  // Each directory entry has 16 bytes. Checking the whole directory once lets the loop below read
  // without further tests.
  if (!r.Has(size_t(count) * 16)) return false;
  std::vector<DirEntry> entries;
  for (uint16_t i = 0; i < count; ++i) {
    DirEntry e;
    e.width = r.U8();
    e.height = r.U8();
    // The size is stored in one byte, where 0 stands for 256.
    if (e.width == 0) e.width = 256;
    if (e.height == 0) e.height = 256;
    r.U8();  // colour count
    r.U8();
    const uint16_t a = r.U16(), b = r.U16();
    // Cursors keep the hotspot here; icons keep planes and depth, and point at the centre.
    if (type == 2) {
      e.hotX = a;
      e.hotY = b;
    } else {
      e.bitCount = b;
    }
    e.size = r.U32();
    e.offset = r.U32();
    // An entry that is empty or points outside the file is dropped without refusing the others. If
    // none is left, the loop at the end has nothing to try and the result is false.
    if (RangeInside(e.offset, e.size, file.size()) && e.size > 0) entries.push_back(e);
  }
  // Best entries first; an entry that does not decode gives way to the next.
  std::vector<size_t> order(entries.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Ties in size go to the deeper image. Cursor entries all have depth 0, so for them the stable
  // sort leaves the file's order to decide.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (Distance(entries[a]) != Distance(entries[b]))
      return Distance(entries[a]) < Distance(entries[b]);
    return entries[a].bitCount > entries[b].bitCount;
  });
  for (size_t i : order) {
    const DirEntry& e = entries[i];
    auto data = file.subspan(e.offset, e.size);
    CursorImage image;
    // The format is told from the data itself, as the directory does not state it.
    const bool ok = LooksLikePng(data) ? DecodePngEntry(data, image) : DecodeDibEntry(data, image);
    if (!ok) continue;
    if (type == 2) {
      // Limited by the decoded size, not the directory's, which may differ: a hotspot of 40 in an
      // image 32 wide becomes 31.
      image.hotX = std::min(e.hotX, image.width - 1);
      image.hotY = std::min(e.hotY, image.height - 1);
    } else {
      image.hotX = image.width / 2;
      image.hotY = image.height / 2;
    }
    out = std::move(image);
    return true;
  }
  return false;
}

// Gathers all chunks first and builds the steps afterwards, so the rate, sequence and frame chunks
// may come in any order. Unknown chunks are skipped.
bool DecodeAnimatedCursor(std::span<const uint8_t> file, CursorAnimation& out) {
  ByteReader r(file);
  if (r.U32() != kFourCcRiff) return false;
  const uint32_t riffSize = r.U32();
  if (r.U32() != kFourCcAcon || !r.ok()) return false;
  // A RIFF size past the end is cut to what is there.
  const size_t end = std::min<uint64_t>(uint64_t(riffSize) + 8, file.size());

  uint32_t frameCount = 0, stepCount = 0, defaultRate = 0, flags = 0;
  bool haveHeader = false;
  std::vector<uint32_t> rates, sequence;
  std::vector<CursorImage> frames;
  bool brokenFrame = false;

  // A repeated chunk replaces the earlier list. Bytes left over after the last whole 32-bit value
  // are ignored, and the length is capped at kMaxCursorFrames.
  auto readList = [](std::span<const uint8_t> chunk, std::vector<uint32_t>& list) {
    list.clear();
    const size_t n = std::min<size_t>(chunk.size() / 4, kMaxCursorFrames);
    for (size_t i = 0; i < n; ++i) list.push_back(LoadU32LE(chunk.data() + 4 * i));
  };

  // Chunks begin after the RIFF code, the size and the ACON code, 4 bytes each.
  size_t pos = 12;
  while (pos + 8 <= end) {
    const uint32_t id = LoadU32LE(file.data() + pos);
    const uint32_t size = LoadU32LE(file.data() + pos + 4);
    const size_t body = pos + 8;
    // Compared by subtraction, which cannot wrap because the loop condition keeps body at or below
    // end. A chunk that runs past the end stops the walk, and what was gathered so far is still
    // used.
    if (size > end - body) break;
    auto chunk = file.subspan(body, size);
    // The last field used, the flags, starts at byte 32, hence the minimum of 36.
    if (id == kFourCcAnih && size >= 36) {
      frameCount = LoadU32LE(chunk.data() + 4);
      stepCount = LoadU32LE(chunk.data() + 8);
      defaultRate = LoadU32LE(chunk.data() + 28);
      flags = LoadU32LE(chunk.data() + 32);
      haveHeader = true;
    } else if (id == kFourCcRate) {
      readList(chunk, rates);
    } else if (id == kFourCcSeq) {
      readList(chunk, sequence);
    } else if (id == kFourCcList && size >= 4 && LoadU32LE(chunk.data()) == kFourCcFram) {
      // The first 4 bytes of the list are its type, already compared above.
      size_t p = 4;
      while (p + 8 <= chunk.size() && frames.size() < kMaxCursorFrames) {
        const uint32_t fid = LoadU32LE(chunk.data() + p);
        const uint32_t fsize = LoadU32LE(chunk.data() + p + 4);
        if (fsize > chunk.size() - (p + 8)) break;
        if (fid == kFourCcIcon) {
          // A frame that fails to decode refuses the whole animation. Leaving it out would shift
          // the numbers of later frames, which the sequence refers to.
          CursorImage image;
          if (DecodeCursorFile(chunk.subspan(p + 8, fsize), image))
            frames.push_back(std::move(image));
          else
            brokenFrame = true;
        }
        // Chunks are padded to an even length that the size field does not count: a body of 5
        // bytes takes 8 + 5 + 1 = 14.
        p += 8 + size_t(fsize) + (fsize & 1);
      }
    }
    pos = body + size_t(size) + (size & 1);
  }
  // Frames must be cursor or icon files (flag 1); raw frame bitmaps are not offered.
  if (!haveHeader || !(flags & 1) || frames.empty() || brokenFrame) return false;
  // The header may ask for fewer frames than were found, and the rest are dropped. A count of 0 or
  // one that is too high falls back to the number found.
  if (frameCount == 0 || frameCount > frames.size()) frameCount = uint32_t(frames.size());
  frames.resize(frameCount);
  if (stepCount == 0 || stepCount > kMaxCursorFrames) stepCount = frameCount;
  // Flag 2 announces a sequence. One with too few entries for the steps is ignored, and the frames
  // play in order.
  const bool useSequence = (flags & 2) && sequence.size() >= stepCount;

  CursorAnimation anim;
  for (uint32_t i = 0; i < stepCount; ++i) {
    CursorAnimationStep s;
    // Without a sequence the frames repeat in order: 3 frames over 5 steps give 0, 1, 2, 0, 1.
    s.frame = useSequence ? sequence[i] : i % frameCount;
    // Sequence values come straight from the file, so one may name a frame that does not exist.
    if (s.frame >= frameCount) return false;
    // Rates belong to steps, not frames, so a frame shown twice can have two durations. Steps
    // beyond the list use the header's rate.
    const uint32_t jiffies = i < rates.size() ? rates[i] : defaultRate;
    // 6 jiffies give 6 * 1000 / 60 = 100 ms, and 0 is raised to 10 ms. The product is taken in 64
    // bits and cut to one hour before it is narrowed.
    s.durationMs = std::max<uint32_t>(
        kMinFrameMs,
        uint32_t(std::min<uint64_t>(uint64_t(jiffies) * 1000 / kJiffyDivisor, 60u * 60u * 1000u)));
    anim.steps.push_back(s);
  }
  anim.frames = std::move(frames);
  out = std::move(anim);
  return true;
}

// The first four bytes settle the matter: a RIFF file that fails as an animation is not tried as a
// still cursor.
bool DecodeAnyCursor(std::span<const uint8_t> file, CursorAnimation& out) {
  if (file.size() >= 4 && LoadU32LE(file.data()) == kFourCcRiff)
    return DecodeAnimatedCursor(file, out);
  CursorImage image;
  if (!DecodeCursorFile(file, image)) return false;
  out.frames.clear();
  out.steps.clear();
  out.frames.push_back(std::move(image));
  // The single step has duration 0; the kMinFrameMs floor applies only to steps of animated files.
  out.steps.push_back(CursorAnimationStep{0, 0});
  return true;
}

CursorHandle LoadCursorFromArchive(const char* fileName) {
  // A missing or empty name returns without a log entry, unlike the failures below.
  if (!fileName || !*fileName) return nullptr;
  std::vector<uint8_t> bytes;
  if (!ReadGameFile(fileName, bytes)) {
    LogRefusedFile("cursor", fileName, "not found");
    return nullptr;
  }
  CursorAnimation anim;
  if (!DecodeAnyCursor(bytes, anim)) {
    LogRefusedFile("cursor", fileName, "not a cursor file");
    return nullptr;
  }
  CursorHandle handle = nullptr;
  // The lambda works on anim and handle by reference, so it has to finish before this function
  // goes on to test handle.
  CallOnUiThread([&] {
    // Each CursorFrame is given the address of pixels owned by anim, so anim must stay unchanged
    // until CreateAnimatedCursor returns.
    std::vector<CursorFrame> frames;
    for (const CursorImage& f : anim.frames)
      frames.push_back(CursorFrame{f.argb.data(), f.width, f.height, f.hotX, f.hotY});
    std::vector<CursorStep> steps;
    for (const CursorAnimationStep& s : anim.steps)
      steps.push_back(CursorStep{s.frame, s.durationMs});
    handle = CreateAnimatedCursor(frames, steps);
  });
  if (!handle) LogRefusedFile("cursor", fileName, "the cursor could not be made");
  return handle;
}

}  // namespace quox
