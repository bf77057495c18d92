// The layer records of save files: a 304-byte header, the image names, the sprites' texts
// and cells, and one 120-byte record per sprite slot. Offsets are absolute in the file.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/numeric.h"
#include "display/scene/layer.h"
#include "display/scene/layer_manager.h"
#include "display/scene/render_lock.h"
#include "script/script_save.h"

namespace quox {

namespace {

constexpr uint32_t kLayerRecordMinHeader = 12;  // size, end, layer number
constexpr uint32_t kSpriteRecordMinSize = 12;   // size, 0, kind

bool Fail(std::string* why, const char* text) {
  if (why) *why = text;
  return false;
}

// Field access over a fixed header held in memory.
struct HeaderBytes {
  // The view neither owns the bytes nor checks bounds: p must outlive it and cover the highest
  // offset used, up to 303 in a layer header and 119 in a sprite record.
  uint8_t* p;
  void U32(size_t at, uint32_t v) { StoreU32LE(p + at, v); }
  void I32(size_t at, int32_t v) { StoreU32LE(p + at, uint32_t(v)); }
  void U8(size_t at, uint8_t v) { p[at] = v; }
  void F64(size_t at, double v) {
    uint64_t bits;
    // The bits are copied, not converted, and stored low word first, so F64 reads back the
    // identical value: 1.0 (0x3FF0000000000000) is written as a zero word followed by 0x3FF00000.
    std::memcpy(&bits, &v, sizeof bits);
    StoreU32LE(p + at, uint32_t(bits));
    StoreU32LE(p + at + 4, uint32_t(bits >> 32));
  }
  uint32_t U32(size_t at) const { return LoadU32LE(p + at); }
  int32_t I32(size_t at) const { return LoadI32LE(p + at); }
  uint8_t U8(size_t at) const { return p[at]; }
  double F64(size_t at) const {
    const uint64_t bits = uint64_t(LoadU32LE(p + at)) | (uint64_t(LoadU32LE(p + at + 4)) << 32);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
};

int32_t Trunc(double v) { return TruncToInt(v); }

uint32_t WriteName(ByteWriter& out, const std::string& name, uint32_t& size) {
  // The writer's current length serves as the file offset, so the writer must hold the file from
  // its very first byte.
  const uint32_t offset = uint32_t(out.size());
  out.Bytes(name.data(), name.size());
  out.U8(0);
  // The stored size counts the terminating zero: the name "ab" gives 3.
  size = uint32_t(name.size() + 1);
  return offset;
}

// The number of the layer of the list whose image is the picture, or -1.
int32_t SourceLayerNumber(const LayerManager* manager, const Graphic* source) {
  if (!manager || !source) return -1;
  // The match is by address, not by file name. A picture held outside the layers' own image
  // members, such as one a sprite owns, therefore gives -1.
  for (const Layer* l = manager->first; l; l = l->next)
    if (&l->image == source) return l->number;
  return -1;
}

// The sprite records of a saved layer: count records from offset, each stepping by its own
// size. False when one lies outside the file or is shorter than its first fields.
bool SpriteRecordsInside(std::span<const uint8_t> file, uint64_t offset, int32_t count,
                         uint64_t limit) {
  // Kept in 64 bits so that adding 32-bit record sizes cannot wrap round and pass the range test.
  uint64_t at = offset;
  for (int32_t i = 0; i < count; ++i) {
    if (!RangeInside(at, 4, limit)) return false;
    const uint32_t size = LoadU32LE(file.data() + at);
    // The size may be read once its own 4 bytes are known to lie inside. The minimum of 12 also
    // makes sure that the walk moves forward, where a size of 0 would test the same record again
    // and again.
    if (size < kSpriteRecordMinSize || !RangeInside(at, size, limit)) return false;
    at += size;
  }
  return true;
}

}  // namespace

// Reserves room for the header, appends names, texts, cells and sprite records while noting their
// offsets in saveHeader, and at last patches the finished header over the reserved bytes. The lock
// is held throughout, so the counts and offsets describe one unchanging state of the layer.
void Layer::WriteSaveRecord(ByteWriter& out) {
  RenderLockGuard lock(RenderLock());
  const size_t start = out.size();
  // Clearing first gives 0 to fields that are skipped below, and to the gaps between fields such
  // as bytes 41 to 43 after the visible flag.
  std::memset(saveHeader, 0, sizeof saveHeader);
  HeaderBytes h{saveHeader};
  h.U32(0, kLayerSaveHeaderSize);
  // The room must be taken before the first name is written, because WriteName derives its offsets
  // from the length of the output.
  out.Zeros(kLayerSaveHeaderSize);

  h.I32(8, number);
  h.I32(12, image.type);
  for (int i = 0; i < 4; ++i) h.I32(16 + 4 * i, reserved[i]);
  // The position is kept in whole pixels: an x of 12.7 comes back as 12.
  h.I32(32, Trunc(x));
  h.I32(36, Trunc(y));
  h.U8(40, visible);
  h.I32(44, fontSlot);
  h.U32(48, textColour);
  h.I32(52, textCursor[0]);
  h.I32(56, textCursor[1]);
  for (int i = 0; i < 4; ++i) h.I32(60 + 4 * i, textRect[i]);
  for (int i = 0; i < 3; ++i) h.I32(76 + 4 * i, keyWaitIconPosition[i]);
  h.U8(88, restoreFlag);
  uint32_t size = 0;
  // A missing name leaves offset and size at 0, as the cleared header already has them.
  if (!image.colourFileName.empty()) {
    h.U32(92, WriteName(out, image.colourFileName, size));
    h.U32(96, size);
  }
  if (!image.alphaFileName.empty()) {
    h.U32(100, WriteName(out, image.alphaFileName, size));
    h.U32(104, size);
  }
  // The record has no field for a running fade, so the layer is saved as if the fade had finished:
  // one at 400 on its way to 0 is stored as 0.
  h.I32(116, Trunc(fadeSpeed != 0 ? fadeTarget : transmittance));
  h.U8(120, recordedInHistory);
  h.I32(124, textEffect);
  h.U32(128, textShadowColour);
  h.U32(132, textBorderColour);
  h.I32(136, motionMode);
  h.F64(144, motionSpeedX);
  h.F64(152, motionSpeedY);
  h.U8(160, scaled);
  h.F64(168, scaleX);
  h.F64(176, scaleY);
  h.I32(184, scaleCentreX);
  h.I32(188, scaleCentreY);
  h.U8(192, scaleScrollRunning);
  h.F64(200, scaleSpeedX);
  h.F64(208, scaleSpeedY);
  h.F64(216, scaleTargetX);
  h.F64(224, scaleTargetY);
  h.F64(232, angle);
  h.I32(240, rotationCentreX);
  h.I32(244, rotationCentreY);
  h.I32(248, rotationMode);
  h.F64(256, rotationSpeed);
  h.I32(264, rotationTarget);
  h.I32(268, contentOriginX);
  h.I32(272, contentOriginY);
  h.U8(276, textNoWait);
  h.U8(277, rasterOn);
  h.I32(280, rasterAmplitude);
  h.I32(284, rasterWaves);
  h.I32(288, rasterPeriod);
  h.U32(292, addColour);
  h.U32(296, subtractColour);
  h.U8(300, sepia);
  h.U8(301, monochrome);
  h.U8(302, negative);

  // The slots in draw order; once sprites were added or removed, without their holes, as
  // the packed array holds them.
  std::vector<const Sprite*> saved;
  saved.reserve(size_t(kLayerSpriteLimit));
  // With slots A, empty, B the packed view saves A and B as two records; otherwise three records
  // are saved and the middle one stands for the hole. Sprites beyond kLayerSpriteLimit are not
  // saved.
  for (int32_t i = 0; i < std::clamp(spriteCount, 0, kLayerSpriteSlots); ++i) {
    const Sprite* s = sprites[size_t(i)].get();
    if ((s || !spritesPackedView) && saved.size() < size_t(kLayerSpriteLimit)) saved.push_back(s);
  }
  const int32_t count = int32_t(saved.size());
  // Two entries per sprite, offset then byte size: sprite 3 uses entries 6 and 7. Zeros mean that
  // the sprite has no text or no cells.
  std::vector<uint32_t> textAt(size_t(count) * 2, 0), cellsAt(size_t(count) * 2, 0);
  // Texts and cells go out ahead of the records because the records must lie back to back: readers
  // find the next one by adding the size of the current one, which leaves no room for data in
  // between.
  for (int32_t i = 0; i < count; ++i) {
    const Sprite* s = saved[size_t(i)];
    if (!s || !s->text) continue;
    textAt[size_t(i) * 2] = WriteName(out, *s->text, textAt[size_t(i) * 2 + 1]);
  }
  for (int32_t i = 0; i < count; ++i) {
    const Sprite* s = saved[size_t(i)];
    if (!s || s->cells.empty()) continue;
    cellsAt[size_t(i) * 2] = uint32_t(out.size());
    cellsAt[size_t(i) * 2 + 1] = uint32_t(s->cells.size() * kGraphicCellBytes);
    // Eight 32-bit values per cell. Their order is part of the format and must stay the same as in
    // the loop of RestoreSaveRecord that reads them.
    for (const GraphicCell& c : s->cells)
      for (int32_t v : {c.x, c.y, c.width, c.height, c.duration, c.playMode, c.reserved, c.kind})
        out.I32(v);
  }
  // Taken after the last text and cell, so it is the offset of the first sprite record.
  h.U32(108, uint32_t(out.size()));
  h.I32(112, count);
  for (int32_t i = 0; i < count; ++i) {
    const Sprite* s = saved[size_t(i)];
    // An empty slot still writes a full record with just its size set, which keeps the number of
    // records equal to the count in the header.
    uint8_t rec[kSpriteSaveRecordSize] = {};
    HeaderBytes r{rec};
    r.U32(0, kSpriteSaveRecordSize);
    if (s) {
      r.I32(8, s->kind);
      r.U32(12, s->drawable);
      r.I32(16, s->x);
      r.I32(20, s->y);
      r.I32(24, s->width);
      r.I32(28, s->height);
      r.I32(32, s->sourceRect.left);
      r.I32(36, s->sourceRect.top);
      r.I32(40, s->sourceRect.right);
      r.I32(44, s->sourceRect.bottom);
      r.I32(48, s->timeLeft);
      // A pointer means nothing in a file, so the source picture is stored as the number of the
      // layer that holds it and looked up again on restoring.
      r.I32(52, SourceLayerNumber(manager, s->source));
      r.I32(56, s->playMode);
      r.U8(60, uint8_t(s->character[0]));
      r.U8(61, uint8_t(s->character[1]));
      r.I32(64, s->fontSlot);
      r.U32(68, s->colour);
      r.I32(72, s->characterNumber);
      r.I32(76, s->cellIndex);
      r.I32(80, s->selectionLevel);
      r.U32(84, textAt[size_t(i) * 2]);
      r.U32(88, textAt[size_t(i) * 2 + 1]);
      r.I32(92, s->scriptId);
      r.U32(96, s->scriptSprite);
      r.I32(100, s->effect);
      r.U32(104, s->shadowColour);
      r.U32(108, s->borderColour);
      r.U32(112, cellsAt[size_t(i) * 2]);
      r.U32(116, cellsAt[size_t(i) * 2 + 1]);
    }
    out.Bytes(rec, sizeof rec);
  }
  // The end can be known only now that everything has been appended. The header is patched after
  // this, or the file would keep the reserved zeros.
  h.U32(4, uint32_t(out.size()));
  out.PatchBytes(start, std::span<const uint8_t>(saveHeader, kLayerSaveHeaderSize));
}

// Checks a record without changing any layer. The sprite records are walked twice: first to prove
// that the chain of sizes stays inside the file, then to check the text and cell offsets within
// them. The caller receives the record's end and its layer number, and on failure the reason if it
// passed a string for it.
bool CheckLayerRecord(std::span<const uint8_t> file, uint64_t offset, uint64_t& end,
                      int32_t& number, std::string* why) {
  uint32_t headerBytes = 0;
  if (!ChainedRecordAt(file, offset, kLayerRecordMinHeader, kLayerSaveHeaderSize, headerBytes, end))
    return Fail(why, "layer record outside the file or chained backwards");
  uint8_t raw[kLayerSaveHeaderSize];
  CopySavedHeader(file, offset, headerBytes, raw, kLayerSaveHeaderSize);
  HeaderBytes h{raw};
  number = h.I32(8);
  if (!CheckSavedText(file, h.U32(92), h.U32(96)) || !CheckSavedText(file, h.U32(100), h.U32(104)))
    return Fail(why, "layer image name outside the file or unterminated");
  const int32_t count = h.I32(112);
  // The count is signed in the file, so negative values are refused as well as those above the
  // limit, before the walk relies on it.
  if (count < 0 || count > kLayerSpriteLimit) return Fail(why, "too many sprite records");
  if (!SpriteRecordsInside(file, h.U32(108), count, file.size()))
    return Fail(why, "sprite record outside the file or too short");
  uint64_t at = h.U32(108);
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t size = LoadU32LE(file.data() + at);
    uint8_t rec[kSpriteSaveRecordSize] = {};
    // At most 120 bytes are copied into a cleared buffer. A 12-byte record thus reads as having no
    // text or cells, and a 200-byte one is read by its first 120 bytes, though the walk still
    // steps by 200.
    std::memcpy(rec, file.data() + at, std::min<uint32_t>(size, kSpriteSaveRecordSize));
    HeaderBytes r{rec};
    // Offset 0 means no text, so the size is not looked at in that case.
    if (r.U32(84) != 0 && !SavedTextAt(file, r.U32(84), r.U32(88)))
      return Fail(why, "sprite text outside the file or unterminated");
    if (r.U32(112) != 0 && !RangeInside(r.U32(112), r.U32(116), file.size()))
      return Fail(why, "sprite cells outside the file");
    at += size;
  }
  return true;
}

// Puts the layer's fields back first, then reloads the picture, then rebuilds the sprites. If the
// header is not acceptable it returns before anything is changed.
void Layer::RestoreSaveRecord(std::span<const uint8_t> file, uint64_t offset) {
  uint32_t headerBytes = 0;
  uint64_t end = 0;
  if (!ChainedRecordAt(file, offset, kLayerRecordMinHeader, kLayerSaveHeaderSize, headerBytes, end))
    return;
  RenderLockGuard lock(RenderLock());
  CopySavedHeader(file, offset, headerBytes, saveHeader, kLayerSaveHeaderSize);
  const HeaderBytes h{saveHeader};

  const auto name = SavedTextAt(file, h.U32(92), h.U32(96));
  const auto alphaName = SavedTextAt(file, h.U32(100), h.U32(104));
  const int32_t recordedType = h.I32(12);
  if (name) {
    image.SetFileName(name->c_str());
    image.SetAlphaFileName(alphaName ? alphaName->c_str() : "");
  } else {
    // Nothing names the picture: the layer comes back without one (a filter keeps its type).
    image.Release();
    image.type = recordedType >= kFilterSepia ? recordedType : kGraphicEmpty;
  }
  // A load held back for the previous picture is dropped, or the next Tick could still call
  // LoadHeldBack on its account.
  loadDeferred = 0;
  deferredType = 0;

  for (int i = 0; i < 4; ++i) reserved[i] = h.I32(16 + 4 * i);
  x = h.I32(32);
  y = h.I32(36);
  visible = h.U8(40);
  fontSlot = h.I32(44);
  textColour = h.U32(48);
  textCursor[0] = h.I32(52);
  textCursor[1] = h.I32(56);
  for (int i = 0; i < 4; ++i) textRect[i] = h.I32(60 + 4 * i);
  for (int i = 0; i < 3; ++i) keyWaitIconPosition[i] = h.I32(76 + 4 * i);
  restoreFlag = h.U8(88);
  transmittance = h.I32(116);
  // The stored transmittance is already the end of any fade that was running, so no fade is
  // resumed.
  fadeSpeed = 0;
  fadeTarget = 0;
  recordedInHistory = h.U8(120);
  textEffect = h.I32(124);
  textShadowColour = h.U32(128);
  textBorderColour = h.U32(132);
  motionMode = h.I32(136);
  motionSpeedX = h.F64(144);
  motionSpeedY = h.F64(152);
  scaled = h.U8(160);
  scaleX = h.F64(168);
  scaleY = h.F64(176);
  scaleCentreX = h.I32(184);
  scaleCentreY = h.I32(188);
  scaleScrollRunning = h.U8(192);
  scaleSpeedX = h.F64(200);
  scaleSpeedY = h.F64(208);
  scaleTargetX = h.F64(216);
  scaleTargetY = h.F64(224);
  angle = h.F64(232);
  rotationCentreX = h.I32(240);
  rotationCentreY = h.I32(244);
  rotationMode = h.I32(248);
  rotationSpeed = h.F64(256);
  rotationTarget = h.I32(264);
  contentOriginX = h.I32(268);
  contentOriginY = h.I32(272);
  textNoWait = h.U8(276);
  rasterOn = h.U8(277);
  rasterAmplitude = h.I32(280);
  rasterWaves = h.I32(284);
  rasterPeriod = h.I32(288);
  // The phase and the fade of the wave are not in the record; the wave starts over from phase 0.
  rasterPhase = 0;
  rasterFadeLeft = 0;
  rasterAmplitudeRate = 0;
  addColour = h.U32(292);
  subtractColour = h.U32(296);
  sepia = h.U8(300);
  monochrome = h.U8(301);
  negative = h.U8(302);
  // Called after the names and fields are set, so that whatever it reads is the restored state.
  Reload();

  // The old sprites go before the new records are checked: with a bad sprite table the layer keeps
  // its restored fields and has no sprites.
  ClearSprites();
  const int32_t count = h.I32(112);
  if (count < 0 || count > kLayerSpriteLimit ||
      !SpriteRecordsInside(file, h.U32(108), count, file.size()))
    return;
  uint64_t at = h.U32(108);
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t size = LoadU32LE(file.data() + at);
    uint8_t rec[kSpriteSaveRecordSize] = {};
    std::memcpy(rec, file.data() + at, std::min<uint32_t>(size, kSpriteSaveRecordSize));
    // Stepped here, before the test of the kind, because a plain record leaves the loop body early
    // and the next record must still be found.
    at += size;
    const HeaderBytes r{rec};
    const int32_t kind = r.I32(8);
    if (kind == kSpritePlain) continue;
    auto s = std::make_unique<Sprite>();
    const char character[3] = {char(r.U8(60)), char(r.U8(61)), 0};
    const int32_t px = r.I32(16), py = r.I32(20);
    const uint32_t colour = r.U32(68);
    const int32_t effect = r.I32(100);
    const uint32_t shadow = r.U32(104), border = r.U32(108);
    if (kind == kSpriteScript) {
      const int32_t sourceNumber = r.I32(52);
      if (sourceNumber != -1 && manager) {
        Layer* src = manager->FindLayer(sourceNumber);
        // The source layer may not have been restored yet. Creating it now gives the sprite an
        // image to point at; that pointer is good only as long as the layer exists.
        if (!src) src = manager->CreateLayer(sourceNumber);
        if (src) s->source = &src->image;
      }
    } else if (kind == kSpriteText) {
      // A sprite with no readable text is rebuilt from its one character, which may take two
      // bytes.
      if (auto text = SavedTextAt(file, r.U32(84), r.U32(88)))
        s->SetText(text->c_str(), px, py, r.I32(64), colour, effect, shadow, border);
      else
        s->SetChar(character, px, py, r.I32(64), colour, effect, shadow, border);
    } else if (kind == kSpriteOriginalGlyph) {
      // For both glyph kinds offset 64 holds the glyph number, since their setters store it in
      // fontSlot.
      s->SetOriginalFontChar(r.I32(64), px, py, colour, effect, shadow, border);
    } else if (kind == kSpriteGraphicGlyph) {
      s->SetGraphicFontChar(r.I32(64), px, py);
    }
    // These assignments must follow the setters above, which choose their own size, drawable flag,
    // cell index and time left. Copying the saved values afterwards brings the sprite back in the
    // middle of its animation.
    s->kind = kind;
    s->drawable = uint8_t(r.U32(12));
    s->x = px;
    s->y = py;
    s->width = r.I32(24);
    s->height = r.I32(28);
    s->sourceRect = Rect{r.I32(32), r.I32(36), r.I32(40), r.I32(44)};
    s->timeLeft = r.I32(48);
    s->playMode = r.I32(56);
    s->character[0] = character[0];
    s->character[1] = character[1];
    s->character[2] = 0;
    s->fontSlot = r.I32(64);
    s->colour = colour;
    s->effect = effect;
    s->shadowColour = shadow;
    s->borderColour = border;
    s->characterNumber = r.I32(72);
    s->cellIndex = r.I32(76);
    s->selectionLevel = r.I32(80);
    s->scriptId = r.I32(92);
    s->scriptSprite = uint8_t(r.U32(96));
    const uint32_t cellsOffset = r.U32(112), cellsSize = r.U32(116);
    // Saved cells replace those that a glyph setter copied from its picture. For a script sprite
    // they are the sole source of cells, as SetGraphic is not called for it.
    if (cellsOffset != 0 && cellsSize > 0 && s->source &&
        RangeInside(cellsOffset, cellsSize, file.size())) {
      // The division drops an incomplete cell at the end.
      const size_t n = cellsSize / kGraphicCellBytes;
      s->cells.resize(n);
      ByteReader cr(file);
      cr.Seek(cellsOffset);
      for (GraphicCell& c : s->cells) {
        c.x = cr.I32();
        c.y = cr.I32();
        c.width = cr.I32();
        c.height = cr.I32();
        c.duration = cr.I32();
        c.playMode = cr.I32();
        c.reserved = cr.I32();
        c.kind = cr.I32();
      }
    }
    AddSprite(s);
  }
  Invalidate();
}

}  // namespace quox
