/*
 * Keeps a layer's sprites in draw order, reports the screen areas its changes touch, and loads its
 * picture with the colour effects baked in. The sprites sit in a slot array with holes, and adding
 * and removing work from spriteCount, spriteHoles and each sprite's slot index. Changed areas go
 * through Invalidate to the manager's dirty rectangle. Methods call one another with the
 * RenderLock held, so the same thread has to be able to take it again.
 */
#include "display/scene/layer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "display/image/blitter.h"
#include "display/scene/compose.h"
#include "display/scene/layer_manager.h"
#include "display/scene/render_lock.h"
#include "platform/widgets/msgbox.h"
#include "platform/winapi.h"

namespace quox {

Layer::Layer() = default;

Layer::~Layer() {
  ClearSprites();
  rotatedPicture.Release();
  scaledPicture.Release();
  workPicture.Release();
  image.Release();
}

bool Layer::IsScaledOrRotated() const {
  return (scaled == 1 && (scaleX != 1.0 || scaleY != 1.0)) || angle != 0;
}

// Finds holes by the pointers, not by spriteHoles. With A, hole, B, hole, C and spriteCount 5, B
// moves to slot 1, C to slot 2, and spriteCount becomes 3.
void Layer::Compact() {
  int32_t used = 0;
  const int32_t n = std::clamp(spriteCount, 0, kLayerSpriteSlots);
  for (int32_t i = 0; i < n; ++i) {
    if (!sprites[size_t(i)]) continue;
    if (i != used) sprites[size_t(used)] = std::move(sprites[size_t(i)]);
    sprites[size_t(used)]->slot = used;
    ++used;
  }
  spriteCount = used;
  spriteHoles = 0;
  spritesPackedView = 0;
}

// Drops empty slots from the end only, so no sprite changes its slot. A, hole, hole with
// spriteCount 3 and spriteHoles 2 ends at 1 and 0.
void Layer::TrimSpriteEnd() {
  spriteCount = std::clamp(spriteCount, 0, kLayerSpriteSlots);
  while (spriteCount > 0 && !sprites[size_t(spriteCount - 1)]) {
    --spriteCount;
    if (spriteHoles > 0) --spriteHoles;
  }
  if (spriteCount == 0) spriteHoles = 0;
}

bool Layer::AddSprite(std::unique_ptr<Sprite>& sprite) {
  if (!sprite) return false;
  RenderLockGuard lock(RenderLock());
  spritesPackedView = 1;
  // Full by the count, or at the array's end: pack the holes away (this also counts slots
  // emptied behind the layer's back) and look again.
  if (SpritesHeld() + 1 >= kLayerSpriteSlots || spriteCount >= kLayerSpriteSlots) {
    Compact();
    // Compact has just cleared the flag, so it is set again.
    spritesPackedView = 1;
  }
  Sprite* raw = sprite.get();
  bool stored = false;
  // With 998 held, 999 < 1000 lets the sprite in as the 999th; with 999 held it is refused.
  if (SpritesHeld() + 1 < kLayerSpriteSlots) {
    int32_t pos = 0;
    // For priorities 1, 5, 5, 9 a new 5 stops the search at slot 2, so pos is 3 and, without
    // holes, the 9 moves up to slot 4.
    for (int32_t i = spriteCount - 1; i >= 0; --i) {
      const Sprite* s = sprites[size_t(i)].get();
      if (s && s->priority <= sprite->priority) {
        pos = i + 1;
        break;
      }
    }
    // The first hole at or above pos takes the shift; without one the array grows by one
    // (there is room: it was packed above when it reached its end).
    int32_t hole = pos;
    while (hole < spriteCount && sprites[size_t(hole)]) ++hole;
    if (hole < spriteCount) {
      if (spriteHoles > 0) --spriteHoles;
    } else {
      ++spriteCount;
    }
    // Runs down from the hole so that each move lands in an empty slot; running upwards would
    // overwrite sprites and free them.
    for (int32_t i = hole; i > pos; --i) {
      sprites[size_t(i)] = std::move(sprites[size_t(i - 1)]);
      sprites[size_t(i)]->slot = i;
    }
    sprites[size_t(pos)] = std::move(sprite);
    raw->slot = pos;
    stored = true;
    spriteLimitReported = 0;
  } else if (!spriteLimitReported) {
    spriteLimitReported = 1;
    char text[96];
    std::snprintf(text, sizeof text, "Sprite Out of Limit\n\nGraphicLayerNumber[%d]", int(number));
    MessageBox(nullptr, text, "Sprite Error", MB_OK | MB_ICONSTOP);
  }
  raw->owner = this;
  if (raw->drawable == 1) raw->Invalidate();
  return stored;
}

namespace {
// The slot holding sprite (below n), or -1, by comparing pointers only: the sprite may be
// gone already.
int32_t SearchSlot(const std::array<std::unique_ptr<Sprite>, kLayerSpriteSlots>& sprites, int32_t n,
                   const Sprite* sprite) {
  for (int32_t i = 0; i < n; ++i)
    if (sprites[size_t(i)].get() == sprite) return i;
  return -1;
}
}  // namespace

bool Layer::ContainsSprite(const Sprite* sprite) {
  if (!sprite) return false;
  RenderLockGuard lock(RenderLock());
  return SearchSlot(sprites, std::clamp(spriteCount, 0, kLayerSpriteSlots), sprite) >= 0;
}

// The counts are zeroed first, so code reached from a sprite's Invalidate or Release sees an empty
// layer. The loop covers the whole array, not just the slots below the old spriteCount.
void Layer::ClearSprites() {
  RenderLockGuard lock(RenderLock());
  spriteCount = 0;
  spriteHoles = 0;
  spritesPackedView = 0;
  for (auto& s : sprites) {
    if (!s) continue;
    s->Invalidate();
    s->Release();
    s.reset();
  }
}

// Takes no lock, so the caller must hold it. spriteCount stays as it is even for the last slot,
// which is why RemoveSprite trims afterwards. An empty slot returns early and is not counted as a
// hole twice.
void Layer::EmptySpriteSlot(int32_t i) {
  if (i < 0 || i >= std::clamp(spriteCount, 0, kLayerSpriteSlots)) return;
  std::unique_ptr<Sprite> gone = std::move(sprites[size_t(i)]);
  if (!gone) return;
  ++spriteHoles;
  gone->Invalidate();
  gone->Release();
}

void Layer::RemoveSprite(Sprite* sprite) {
  if (!sprite) return;
  RenderLockGuard lock(RenderLock());
  spritesPackedView = 1;
  // The sprite's own slot index, checked against the array; a search only when it is stale.
  const int32_t n = std::clamp(spriteCount, 0, kLayerSpriteSlots);
  const int32_t i =
      sprite->slot >= 0 && sprite->slot < n && sprites[size_t(sprite->slot)].get() == sprite
          ? sprite->slot
          : SearchSlot(sprites, n, sprite);
  if (i < 0) return;
  EmptySpriteSlot(i);
  TrimSpriteEnd();
}

bool Layer::Invalidate() {
  if (!manager) return true;
  RenderLockGuard lock(RenderLock());
  const bool transformed = IsScaledOrRotated() || rasterOn;
  if (!transformed) {
    manager->InvalidateScreen();
  } else {
    // The square around the position that the unscaled diagonal spans, and, since the
    // square can miss parts that scaling, rotation or the wave move away, the area the
    // last composition drew the cached picture at and the waved rows.
    const double w = image.width, h = image.height;
    // A 300 x 400 picture has a diagonal of 500, so side is 501; the extra pixel makes up for the
    // fraction lost in truncation.
    const double side = std::sqrt(w * w + h * h) + 1;
    manager->AddDirtyRect(
        RectFrom64(TruncToInt(x), TruncToInt(y), TruncToInt(x + side), TruncToInt(y + side)));
    const Graphic* cached = angle != 0 ? &rotatedPicture : &scaledPicture;
    if (cached->width > 0 && cached->height > 0) {
      const int64_t left = TruncToInt(x - drawOffsetX), top = TruncToInt(y - drawOffsetY);
      manager->AddDirtyRect(RectFrom64(left, top, left + cached->width, top + cached->height));
    }
    if (rasterOn) {
      // Takes the larger of the two amplitudes, so a wave with rasterAmplitude 0 still gets its
      // margin during a fade: rate 0.25 with 40 left gives |0 - 10| = 10, and m is 11.
      const double a = std::max(std::fabs(double(rasterAmplitude)),
                                std::fabs(rasterAmplitude - rasterAmplitudeRate * rasterFadeLeft));
      const int64_t m = int64_t(TruncToInt(a)) + 1;
      const int64_t left = TruncToInt(x), top = TruncToInt(y);
      manager->AddDirtyRect(RectFrom64(left - m, top, left + image.width + m, top + image.height));
    }
  }
  const int32_t n = std::clamp(spriteCount, 0, kLayerSpriteSlots);
  for (int32_t i = 0; i < n; ++i) {
    Sprite* s = sprites[size_t(i)].get();
    if (s && s->source && s->drawable) {
      // Sprites are placed relative to the layer and may reach outside its picture, so each adds
      // its own area. The sums are 64-bit so that RectFrom64 can saturate them.
      const int64_t left = int64_t(TruncToInt(x)) + s->x, top = int64_t(TruncToInt(y)) + s->y;
      manager->AddDirtyRect(RectFrom64(left, top, left + s->width, top + s->height));
    }
  }
  return true;
}

// Invalidate does not look at visible, so hiding a layer marks its area just as showing it does.
uint8_t Layer::SetVisible(uint8_t on) {
  RenderLockGuard lock(RenderLock());
  visible = on;
  Invalidate();
  return on;
}

// Marks the area before and after the move, so that the old place is redrawn too.
void Layer::SetPosition(double px, double py) {
  RenderLockGuard lock(RenderLock());
  Invalidate();
  x = px;
  y = py;
  Invalidate();
}

void Layer::ResetTextCursor() {
  textCursor[0] = lastOutput[0] = textRect[0];
  textCursor[1] = lastOutput[1] = textRect[1];
}

void Layer::ReleaseCaches() {
  scaledPicture.Release();
  rotatedPicture.Release();
}

// The deferral is cleared before the load, so a failed load is not left pending. The result tells
// only of the colour file; a failed alpha load does not change it.
bool Layer::LoadGraphic(const char* name, const char* alphaName) {
  RenderLockGuard lock(RenderLock());
  loadDeferred = 0;
  deferredType = 0;
  const bool ok = image.LoadFile(name ? name : "");
  if (ok && alphaName && *alphaName) image.LoadAlphaFile(alphaName);
  ReleaseCaches();
  return ok;
}

// Resets deferredType, so a caller that wants a type applied has to set it after this call.
bool Layer::SetGraphicNames(const char* name, const char* alphaName) {
  RenderLockGuard lock(RenderLock());
  image.SetFileName(name ? name : "");
  image.SetAlphaFileName(alphaName ? alphaName : "");
  loadDeferred = 1;
  deferredType = 0;
  ReleaseCaches();
  return true;
}

// A buffer of the same size is kept with its old pixels. The flag is cleared either way, so it has
// to be set after this call.
bool Layer::CreateWorkBuffer(int32_t width, int32_t height) {
  drawsThroughWorkPicture = 0;
  if (workPicture.ColourValid() && workPicture.width == width && workPicture.height == height)
    return true;
  workPicture.Release();
  workPicture.Create(width, height, 32);
  return true;
}

bool Layer::FreeWorkBuffer() {
  RenderLockGuard lock(RenderLock());
  drawsThroughWorkPicture = 0;
  workPicture.Release();
  return true;
}

namespace {
bool ColourSet(uint32_t c) { return c != 0 && c != kNoColour; }

template <typename F>
void ForEachPixel(Graphic& g, F f) {
  if (!g.ColourValid()) return;
  uint32_t* p = g.ColourPixels();
  const size_t n = size_t(g.width) * size_t(g.height);
  for (size_t i = 0; i < n; ++i) p[i] = f(p[i]);
}
}  // namespace

bool Layer::Reload() {
  RenderLockGuard lock(RenderLock());
  if (!image.colourFileName.empty()) {
    // Copies, because the load works on the same image that owns these strings.
    const std::string name = image.colourFileName;
    const std::string alphaName = image.alphaFileName;
    LoadGraphic(name.c_str(), alphaName.empty() ? nullptr : alphaName.c_str());
  }
  // The order of the effects matters because channels are clamped: 200 plus 100 stops at 255, and
  // minus 100 gives 155, whereas subtracting first would give 200.
  if (ColourSet(addColour)) {
    // The colour has red in its low byte but the pixels have it in bits 16 to 23, so 0x000000FF
    // raises the pixel's 0x00FF0000 part. The result's top byte is 0.
    const uint32_t r = addColour & 0xFF, g = (addColour >> 8) & 0xFF, b = (addColour >> 16) & 0xFF;
    ForEachPixel(image, [&](uint32_t p) {
      const uint32_t pr = std::min(255u, ((p >> 16) & 0xFF) + r);
      const uint32_t pg = std::min(255u, ((p >> 8) & 0xFF) + g);
      const uint32_t pb = std::min(255u, (p & 0xFF) + b);
      return (pr << 16) | (pg << 8) | pb;
    });
  }
  if (ColourSet(subtractColour)) {
    const int32_t r = subtractColour & 0xFF, g = (subtractColour >> 8) & 0xFF,
                  b = (subtractColour >> 16) & 0xFF;
    ForEachPixel(image, [&](uint32_t p) {
      const uint32_t pr = uint32_t(std::max(0, int32_t((p >> 16) & 0xFF) - r));
      const uint32_t pg = uint32_t(std::max(0, int32_t((p >> 8) & 0xFF) - g));
      const uint32_t pb = uint32_t(std::max(0, int32_t(p & 0xFF) - b));
      return (pr << 16) | (pg << 8) | pb;
    });
  }
  const Rect whole{0, 0, image.width, image.height};
  if (sepia) ApplySepia(image, whole);
  if (monochrome) ApplyGrayscale(image, whole);
  if (negative) ApplyNegative(image, whole);
  // The pixels changed: the scaled and rotated pictures are built again from them.
  ReleaseCaches();
  Invalidate();
  return true;
}

bool Layer::LoadHeldBack() {
  RenderLockGuard lock(RenderLock());
  // Read before Reload, since LoadGraphic resets deferredType to 0.
  const int32_t type = deferredType;
  Reload();
  // The colour key applies whatever the file gave; additive and subtractive apply only to a
  // picture that loaded as alpha, and otherwise the loaded type stays.
  if (type == kGraphicColourKey)
    image.type = kGraphicColourKey;
  else if ((type == kGraphicAdditive || type == kGraphicSubtractive) && image.type == kGraphicAlpha)
    image.type = type;
  Invalidate();
  return true;
}

// Like the setters below, stores its value and has Reload apply all effects again, so a named
// picture starts from its file and the old colour does not linger. 0 or kNoColour turns this one
// off.
bool Layer::SetAddColor(uint32_t c) {
  addColour = c;
  return Reload();
}
bool Layer::SetSubColor(uint32_t c) {
  subtractColour = c;
  return Reload();
}
bool Layer::SetSepia(uint8_t on) {
  sepia = on;
  return Reload();
}
bool Layer::SetMonochrome(uint8_t on) {
  monochrome = on;
  return Reload();
}
bool Layer::SetNegaposi(uint8_t on) {
  negative = on;
  return Reload();
}

}  // namespace quox
