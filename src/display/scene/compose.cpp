// Composition: the layer stack painted into a target picture within a clip rectangle,
// layer by layer in ascending number, with the cached scaled and rotated pictures.
#include "display/scene/compose.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "core/system_data.h"
#include "display/image/blitter.h"
#include "display/scene/layer.h"
#include "display/scene/layer_manager.h"
#include "display/scene/render_lock.h"

namespace quox {

namespace {

// A sum rounded to single precision, then truncated toward zero.
int32_t TruncSingle(double v) {
  // NaN is handled first because clamp would pass it through; the clamp keeps the value inside
  // float's range. Rounding before truncating matters near whole numbers: 2.99999999 becomes 3.0f
  // and gives 3, where truncating the double would give 2.
  if (std::isnan(v)) return 0;
  return TruncToInt(double(float(std::clamp(v, -1e30, 1e30))));
}
}  // namespace

Rect RectFrom64(int64_t left, int64_t top, int64_t right, int64_t bottom) {
  return Rect{SaturateToInt32(left), SaturateToInt32(top), SaturateToInt32(right),
              SaturateToInt32(bottom)};
}

// Maps 0 to 1000 onto 0 to 255, where 0 draws at full strength and 255 not at all. The product is
// truncated: 500 gives 127 and 999 gives 254, so 255 is reached only from 1000 upward, and Compose
// skips the layer image for exactly that value.
int32_t TransparencyFromTransmittance(double t) {
  if (std::isnan(t)) return 0;
  if (t < 0) return 0;
  if (t >= 1000) return 255;
  return int32_t(t * 0.255);
}

// Sideways shift of picture row y. Over the full height the sine runs through as many half periods
// as waves says, moved along by the whole part of phase. With amplitude 10, waves 1, height 100
// and phase 0, row 25 gives 10 * sin(0.785) = 7.07, so 7 pixels.
int32_t RasterLineOffset(double amplitude, int32_t waves, int32_t height, double phase, int32_t y) {
  if (height <= 0) return 0;
  const double p = TruncToInt(phase);
  return TruncToInt(amplitude * std::sin(3.141592 * (double(waves) / double(height)) * (p + y)));
}

// Angles count 1000 per half turn, so 500 is a quarter turn. When a fast rotation has moved more
// than 500 since the last built picture and both angles lie in the same band of their quarter,
// another angle is built instead. From 250 to 1260 both are near mid-quarter, q is 2 and the
// result is 1000; from 10 to 1020 both are near a quarter boundary and the result is 1000 - 250 =
// 750.
double RotationBuildAngle(double angle, double keyAngle, int32_t rotationMode, double speed) {
  if (!(std::fabs(angle - keyAngle) > 500) || rotationMode == 0 || !(speed > 4.0)) return angle;
  const int32_t a = TruncToInt(keyAngle), b = TruncToInt(angle);
  const int32_t ra = std::abs(a % 500), rb = std::abs(b % 500);
  const int32_t q = b / 500;
  if (ra >= 200 && ra <= 300 && rb >= 200 && rb <= 300) return double(q) * 500;
  if ((ra <= 50 || ra >= 450) && (rb <= 50 || rb >= 450)) return double(q) * 500 - 250;
  return angle;
}

// Fills a square picture by running over its pixels and fetching the source pixel that belongs to
// each, so the result has no holes. The side is the source diagonal plus 1, truncated, which
// leaves room for the source at any angle: 30 by 40 gives 51.
bool BuildRotatedPicture(Graphic& out, const Graphic& src, double buildAngle) {
  const int64_t ws = src.width, hs = src.height;
  if (!src.ColourValid() || ws <= 0 || hs <= 0) {
    out.Release();
    return false;
  }
  const double d = std::sqrt(double(hs * hs + ws * ws)) + 1;
  const double n64 = std::trunc(d);
  if (!(n64 >= 1) || n64 > double(kMaxGraphicSide) || n64 * n64 > double(kMaxGraphicPixels)) {
    out.Release();
    return false;
  }
  const int32_t n = int32_t(n64);
  const double h = d / 2;
  const double theta = buildAngle / 1000 * std::numbers::pi;
  const double c = std::cos(theta), s = std::sin(theta);
  if (!out.ColourValid() || out.width != n || out.height != n) {
    out.Release();
    if (!out.Create(n, n, 32)) return false;
  }
  out.CreateAlphaPlane();
  const int32_t t0 = src.type;
  const bool srcAlpha =
      (t0 == kGraphicAlpha || t0 == kGraphicAdditive || t0 == kGraphicSubtractive) &&
      src.AlphaValid();
  const uint32_t* sc = src.ColourPixels();
  const uint32_t* sa = src.AlphaPixels();
  uint32_t* oc = out.ColourPixels();
  uint32_t* oa = out.AlphaPixels();
  const double offX = h - (d - double(ws)) / 2, offY = h - (d - double(hs)) / 2;
  for (int32_t j = 0; j < n; ++j) {
    const double dy = j - h;
    for (int32_t i = 0; i < n; ++i) {
      const double dx = i - h;
      const double fi = c * dx - s * dy + offX;
      const double fj = s * dx + c * dy + offY;
      const size_t o = size_t(j) * size_t(n) + size_t(i);
      // trunc toward zero: anything above -1 and below 0 truncates to 0.
      if (fi > -1 && fj > -1 && fi < double(ws) && fj < double(hs)) {
        const size_t si = size_t(int64_t(fi)), sj = size_t(int64_t(fj));
        const size_t p = sj * size_t(ws) + si;
        oc[o] = sc[p];
        oa[o] = srcAlpha ? sa[p] : 0;
      } else {
        // A corner the source does not reach. 0x00FFFFFF in the alpha plane marks it, against 0
        // for source pixels without alpha of their own; the colour word is left as it was.
        oa[o] = 0x00FFFFFF;
      }
    }
  }
  out.type = kGraphicAlpha;
  return true;
}

// Values up to 0x00FFFFFF are plain colours. Above that, the low 24 bits are an index into the
// flag table, so 0x01000005 yields globalFlags[5]. White is the fallback when there is no table or
// the index lies outside it.
uint32_t ResolveColour(uint32_t colour, const int32_t* globalFlags, int32_t flagCount) {
  if (colour <= 0x00FFFFFF) return colour;
  const uint32_t index = colour & 0xFFFFFF;
  if (!globalFlags || index >= uint32_t(flagCount)) return 0x00FFFFFF;
  return uint32_t(globalFlags[index]);
}

namespace {

bool IsAlphaType(int32_t t) {
  return t == kGraphicAlpha || t == kGraphicAdditive || t == kGraphicSubtractive;
}

// A scale result usable as a picture side: finite, at least 1, within the picture limits.
bool ScaledSide(double size, int32_t& out) {
  if (!std::isfinite(size)) return false;
  const double t = std::trunc(size);
  if (t < 1 || t > double(kMaxGraphicSide)) return false;
  out = int32_t(t);
  return true;
}

bool ScaledKeyMatches(const Layer& l) {
  return l.scaledKey.scaled == l.scaled && l.scaledKey.scaleX == l.scaleX &&
         l.scaledKey.scaleY == l.scaleY && l.scaledKey.centreX == l.scaleCentreX &&
         l.scaledKey.centreY == l.scaleCentreY;
}

bool RotatedKeyMatches(const Layer& l) {
  return l.rotatedKey.angle == l.angle && l.rotatedKey.centreX == l.rotationCentreX &&
         l.rotatedKey.centreY == l.rotationCentreY;
}

// Rebuilds the scaled picture from the layer image; false when no picture can be built.
bool RebuildScaled(Layer& l) {
  // The image is switched to kGraphicOpaque for the stretch and gets its own type back on each
  // path after that. The scaled picture is created anew only if it has no colour plane or its size
  // changes.
  Graphic& img = l.image;
  Graphic& sp = l.scaledPicture;
  int32_t nw = 0, nh = 0;
  if (!img.ColourValid() || !ScaledSide(img.width * l.scaleX, nw) ||
      !ScaledSide(img.height * l.scaleY, nh) || int64_t(nw) * nh > kMaxGraphicPixels) {
    sp.Release();
    return false;
  }
  const int32_t t0 = img.type;
  img.type = kGraphicOpaque;
  if (!sp.ColourValid() || sp.width != nw || sp.height != nh) {
    sp.Release();
    if (!sp.Create(nw, nh, 32)) {
      img.type = t0;
      return false;
    }
  }
  sp.type = kGraphicOpaque;
  StretchBlitGraphic(sp, 0, 0, nw, nh, img, 0, 0, img.width, img.height);
  if (IsAlphaType(t0) && img.AlphaValid()) {
    sp.CreateAlphaPlane();
    // The stretch above handled the colour plane, so both pictures exchange planes to have the
    // alpha scaled by the same call. Both swaps must be undone before the pictures are drawn from.
    img.SwapPlanes();
    sp.SwapPlanes();
    StretchBlitGraphic(sp, 0, 0, nw, nh, img, 0, 0, img.width, img.height);
    img.SwapPlanes();
    sp.SwapPlanes();
  }
  img.type = t0;
  sp.type = t0;
  return true;
}

// Draws a scaled or rotated layer image; nothing when no picture can be built.
void DrawTransformed(Layer& l, Graphic& target, const Rect& clip, uint32_t flags, int32_t t) {
  // Works in two stages: the scaled picture is made from the layer image, and the rotated one from
  // the scaled picture, or directly from the image when scaled is not 1. Each stage adds to ox and
  // oy, the distance by which the draw position moves left and up.
  double fx = 1, fy = 1, ox = 0, oy = 0;
  const Graphic* src = &l.image;
  // Either cache counts only while both keys match. A new scale makes the rotated picture stale
  // too, because that one is built from the scaled picture.
  const bool scaledValid = ScaledKeyMatches(l) && RotatedKeyMatches(l) &&
                           l.scaledPicture.width > 0 && l.scaledPicture.height > 0;
  const bool rotatedValid = RotatedKeyMatches(l) && ScaledKeyMatches(l) &&
                            l.rotatedPicture.width > 0 && l.rotatedPicture.height > 0;
  bool ok = true;
  if (l.scaled == 1) {
    if (!scaledValid) ok = RebuildScaled(l);
    if (ok) {
      src = &l.scaledPicture;
      fx = l.scaleX;
      fy = l.scaleY;
      // Keeps the scale centre in place: centre 50 at scale 2 moves to 100 inside the scaled
      // picture, so ox is 50 and the picture starts 50 pixels further left.
      ox = l.scaleCentreX * l.scaleX - l.scaleCentreX;
      oy = l.scaleCentreY * l.scaleY - l.scaleCentreY;
    }
  }
  double keyAngle = l.angle;
  const Graphic* draw = src;
  if (ok && l.angle != 0) {
    if (!rotatedValid) {
      keyAngle = RotationBuildAngle(l.angle, l.rotatedKey.angle, l.rotationMode, l.rotationSpeed);
      ok = BuildRotatedPicture(l.rotatedPicture, *src, keyAngle);
    } else {
      keyAngle = l.rotatedKey.angle;
    }
    if (ok) {
      const int64_t ws = src->width, hs = src->height;
      // Has to follow the size arithmetic of BuildRotatedPicture exactly, as it works out where
      // the rotation centre ended up in that square. An unscaled 100 by 100 image turned by 500
      // has side 142 and margin 21; its centre 50 lands at xr = 71, so ox grows by 21.
      const double d = std::sqrt(double(hs * hs + ws * ws)) + 1;
      const int64_t n = int64_t(d);
      const double h = d / 2;
      const double theta = keyAngle / 1000 * std::numbers::pi;
      const double c = std::cos(theta), s = std::sin(theta);
      const double rx = l.rotationCentreX * fx, ry = l.rotationCentreY * fy;
      const double dx = double((n - ws) / 2), dy = double((n - hs) / 2);
      const double u = dx + rx - h, v = dy + ry - h;
      const double xr = std::trunc(h + c * u - s * v), yr = std::trunc(h + s * u + c * v);
      ox += xr - rx;
      oy += yr - ry;
      draw = &l.rotatedPicture;
    }
  }
  // The keys are stored even when a build failed. rotatedKey holds the angle really built, not the
  // one asked for, so after RotationBuildAngle chose another angle the next draw finds no match
  // and builds again.
  l.scaledKey = Layer::ScaledKey{l.scaled, l.scaleX, l.scaleY, l.scaleCentreX, l.scaleCentreY};
  l.rotatedKey = Layer::RotatedKey{keyAngle, l.rotationCentreX, l.rotationCentreY};
  if (!ok) return;
  l.drawOffsetX = ox;
  l.drawOffsetY = oy;
  const int32_t px = TruncToInt(l.x - ox), py = TruncToInt(l.y - oy);
  if (flags & kComposeMask)
    BlendBlitClipped(target, px, py, *draw, 0, 0, draw->width, draw->height, clip, t);
  else
    BlitGraphicClipped(target, px, py, *draw, 0, 0, draw->width, draw->height, clip, t);
}

void DrawRaster(Layer& l, Graphic& target, const Rect& clip, int32_t t) {
  double a = l.rasterAmplitude;
  if (l.rasterFadeLeft != 0) a = l.rasterAmplitude - l.rasterAmplitudeRate * l.rasterFadeLeft;
  const int32_t h = l.image.height, w = l.image.width;
  const int32_t lx = TruncToInt(l.x), ly = TruncToInt(l.y);
  // The wave moves lines sideways only: lines outside the clip's rows draw nothing.
  const int64_t first = std::max<int64_t>(0, int64_t(clip.top) - ly);
  const int64_t end = std::min<int64_t>(h, int64_t(clip.bottom) - ly);
  // In 64 bits: a layer far above the clip puts first past the 32-bit range (and then past
  // end); within the loop y stays inside the picture's rows.
  for (int64_t y = first; y < end; ++y) {
    const int32_t row = int32_t(y);
    const int32_t off = RasterLineOffset(a, l.rasterWaves, h, l.rasterPhase, row);
    BlitGraphicClipped(target, SaturateToInt32(int64_t(off) + lx), SaturateToInt32(int64_t(ly) + y),
                       l.image, 0, row, w, row + 1, clip, t);
  }
}

// BlendBlit limited to a clip rectangle.
void BlendBlitClippedWeighted(Graphic& dst, int64_t x, int64_t y, const Graphic& src, Rect r,
                              const Rect& clip, int32_t t, const Graphic& weight) {
  // Trims the target and the source rectangle by the same amounts, since nothing is scaled here:
  // at x = -10 with clip.left 0, left grows by 10 and x becomes 0. In 64 bits the sums do not wrap
  // for extreme clips or positions.
  int64_t left = r.left, top = r.top, right = r.right, bottom = r.bottom;
  int64_t x2 = x + (right - left), y2 = y + (bottom - top);
  if (x < clip.left) {
    left += clip.left - x;
    x = clip.left;
  }
  if (y < clip.top) {
    top += clip.top - y;
    y = clip.top;
  }
  if (x2 > clip.right) {
    right -= x2 - clip.right;
    x2 = clip.right;
  }
  if (y2 > clip.bottom) {
    bottom -= y2 - clip.bottom;
    y2 = clip.bottom;
  }
  if (x >= x2 || y >= y2) return;
  BlendBlit(dst, SaturateToInt32(x), SaturateToInt32(y), src, SaturateToInt32(left),
            SaturateToInt32(top), SaturateToInt32(right), SaturateToInt32(bottom), t, weight);
}

// Whether the layer's image, drawn as Compose draws it, overwrites every pixel of the
// clipped target: an opaque picture copied (transparency 0) with no transform, wave or
// mask blit, over the clip's part of the target. Nothing drawn before it can show.
std::atomic<bool> g_skipCovered{true};

bool CoversOpaquely(const Layer& l, const Graphic& target, const Rect& clip, uint32_t flags,
                    bool rasterAllowed) {
  if (!g_skipCovered.load(std::memory_order_relaxed)) return false;
  if ((flags & kComposeMask) || l.IsFilter() || l.IsScaledOrRotated()) return false;
  if (l.rasterOn && rasterAllowed) return false;
  const Graphic& img = l.image;
  if (img.type != kGraphicOpaque || !img.ColourValid() || img.width <= 0 || img.height <= 0)
    return false;
  if (TransparencyFromTransmittance(l.transmittance) != 0) return false;
  if (!target.ColourValid()) return false;
  const int64_t left = std::max<int64_t>(clip.left, 0), top = std::max<int64_t>(clip.top, 0);
  const int64_t right = std::min<int64_t>(clip.right, target.width);
  const int64_t bottom = std::min<int64_t>(clip.bottom, target.height);
  if (left >= right || top >= bottom) return false;
  const int64_t x = TruncToInt(l.x), y = TruncToInt(l.y);
  // Positions are truncated the same way as for Compose's blit, so the test speaks about the
  // pixels really written. In 64 bits, x + img.width cannot overflow.
  return x <= left && y <= top && x + img.width >= right && y + img.height >= bottom;
}

}  // namespace

void SetComposeSkipsCoveredLayers(bool on) { g_skipCovered.store(on); }

void Layer::DrawSprite(Sprite& sprite, Graphic& target, uint32_t flags, const Rect& clip) {
  Graphic* src = sprite.source;
  if (sprite.kind == kSpriteOriginalGlyph) {
    const SystemData* sys = manager ? &manager->Settings() : nullptr;
    const uint32_t c = ResolveColour(sprite.colour, sys ? sys->GlobalFlag.data() : nullptr,
                                     sys ? kGlobalFlagCount : 0);
    // The glyph's rectangle in the font picture is refilled at every draw, so sprites with
    // different colours can use the same picture, and a colour taken from GlobalFlag follows the
    // flag's current value.
    FillGraphicRect(OriginalFontImage, sprite.sourceRect, c);
    src = &OriginalFontImage;
  }
  if (!src) return;
  // For layers that are not filters, Compose brings transparency up to date before it draws their
  // sprites. The two ends are decided from transmittance itself.
  int32_t t = transmittance <= 0 ? 0 : transmittance >= 1000 ? 255 : transparency;
  if (spritesIgnoreTransmittance == 1) t = 0;
  const int32_t px = TruncSingle(x - contentOriginX + sprite.x);
  const int32_t py = TruncSingle(y - contentOriginY + sprite.y);
  const Rect& r = sprite.sourceRect;
  if (drawsThroughWorkPicture == 1 && workPicture.ColourValid())
    BlendBlitClippedWeighted(target, px, py, *src, r, clip, t, workPicture);
  else if (flags & kComposeMask)
    BlendBlitClipped(target, px, py, *src, r.left, r.top, r.right, r.bottom, clip, t);
  else
    BlitGraphicClipped(target, px, py, *src, r.left, r.top, r.right, r.bottom, clip, t);
}

bool LayerManager::Compose(Graphic& target, const Rect& clip, int32_t maxLayer, int32_t minLayer,
                           uint32_t flags) {
  const SystemData& sys = Settings();
  if (sys.SkipNoDraw.load()) return true;
  if (RectEmpty(clip)) return false;
  Layer* l = first;
  while (l && l->number < minLayer) l = l->next;
  // The snapshot stands for the layers up to its number; it is used only when the walk
  // would include them and never for masks.
  const bool fromSnapshot = snapshot && !(flags & kComposeMask) && minLayer <= snapshotNumber;
  if (fromSnapshot) {
    while (l && l->number <= snapshotNumber) l = l->next;
    if (!l) {
      BlitGraphicClipped(target, 0, 0, *snapshot, 0, 0, snapshot->width, snapshot->height, clip, 0);
      return true;
    }
  }
  const EffectLayerSlots& slots = EffectSlots();
  const bool rasterAllowed = sys.TransitionMode.load() > 0;
  auto walked = [&](const Layer* layer) {
    return layer->visible == 1 &&
           !((flags & kComposeSkipEffectLayers) && slots.Find(layer->number) >= 0);
  };
  // The last layer that overwrites the whole clip: what lies below it (the snapshot, the
  // layers, their sprites and filters) is not drawn.
  const Layer* cover = nullptr;
  // Keeps the last match, since the highest covering layer hides the most. Its own sprites and the
  // layers above it are still drawn.
  for (const Layer* c = l; c && c->number <= maxLayer; c = c->next)
    if (walked(c) && CoversOpaquely(*c, target, clip, flags, rasterAllowed)) cover = c;
  const Rect none{0, 0, 0, 0};
  if (fromSnapshot && !cover)
    BlitGraphicClipped(target, 0, 0, *snapshot, 0, 0, snapshot->width, snapshot->height, clip, 0);
  for (; l; l = l->next) {
    if (l->number > maxLayer) return true;
    if (!walked(l)) continue;
    if (cover) {
      if (l != cover) {
        // Hidden: only what drawing keeps besides pixels (the transparency, and the
        // transformed pictures with their draw offsets) is brought up to date.
        if (!l->IsFilter()) {
          l->transparency = TransparencyFromTransmittance(l->transmittance);
          if (l->transparency != 255 && l->IsScaledOrRotated())
            DrawTransformed(*l, target, none, flags, l->transparency);
        }
        continue;
      }
      cover = nullptr;
    }
    if (l->IsFilter()) {
      // A filter changes what is already in the target, so its place in the order decides which
      // layers it affects.
      if (!(flags & kComposeMask)) {
        if (l->image.type == kFilterSepia) ApplySepia(target, clip);
        if (l->image.type == kFilterMonochrome) ApplyGrayscale(target, clip);
        if (l->image.type == kFilterNegative) ApplyNegative(target, clip);
      }
    } else {
      const int32_t t = TransparencyFromTransmittance(l->transmittance);
      l->transparency = t;
      // Only the layer image is skipped at 255; the sprite loop below still runs, and sprites may
      // ignore the layer's transmittance.
      if (t != 255) {
        Graphic& img = l->image;
        if (l->IsScaledOrRotated()) {
          DrawTransformed(*l, target, clip, flags, t);
        } else if (flags & kComposeMask) {
          BlendBlitClipped(target, TruncToInt(l->x), TruncToInt(l->y), img, 0, 0, img.width,
                           img.height, clip, t);
        } else if (l->rasterOn && rasterAllowed) {
          DrawRaster(*l, target, clip, t);
        } else {
          BlitGraphicClipped(target, TruncToInt(l->x), TruncToInt(l->y), img, 0, 0, img.width,
                             img.height, clip, t);
        }
      }
    }
    const int32_t n = std::clamp(l->spriteCount, 0, kLayerSpriteSlots);
    for (int32_t i = 0; i < n; ++i) {
      Sprite* s = l->sprites[size_t(i)].get();
      if (s && s->source && s->drawable) l->DrawSprite(*s, target, flags, clip);
    }
  }
  return true;
}

bool LayerManager::ComposeAll(Graphic& target, const Rect& clip) {
  return Compose(target, clip, kHighestLayer, kLowestLayer, 0);
}

// For callers that do not hold the render lock yet: Compose and ComposeAll take none, although
// they change cached layer state as well as pixels.
bool LayerManager::ComposeAllLocked(Graphic& target, const Rect& clip) {
  RenderLockGuard lock(RenderLock());
  return ComposeAll(target, clip);
}

bool LayerManager::CreateSnapshot(int32_t n, int32_t width, int32_t height) {
  RenderLockGuard lock(RenderLock());
  // The old snapshot has to go before Compose runs, or Compose would paint it into the new picture
  // in place of the layers. The new one is likewise installed only once it is complete.
  snapshot.reset();
  snapshotNumber = 0;
  auto pic = std::make_unique<Graphic>();
  // A picture that cannot be made is no snapshot: the layers it would cover stay drawn.
  if (!pic->Create(width, height, 32)) return true;
  Compose(*pic, Rect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, n, kLowestLayer, 0);
  snapshot = std::move(pic);
  snapshotNumber = n;
  return true;
}

void LayerManager::DrawEffectLayers(Graphic& target, const Rect& clip) {
  const EffectLayerSlots& slots = EffectSlots();
  for (Layer* l = last; l; l = l->previous) {
    if (l->visible != 1 || slots.Find(l->number) < 0) continue;
    // Set just around this call, so that DrawSprite blends this layer's sprites with workPicture
    // as the weight and ordinary redraws do not. Equal lower and upper numbers keep the walk to
    // this layer's number; the layers are taken from last to first.
    l->drawsThroughWorkPicture = 1;
    Compose(target, clip, l->number, l->number, 0);
    l->drawsThroughWorkPicture = 0;
  }
}

}  // namespace quox
