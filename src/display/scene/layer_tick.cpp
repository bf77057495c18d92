// The per-frame animation: layer motion, fades, scale and rotation scrolls, raster waves,
// sprite cell animation, and the snow and sakura particles on the effect layers.
#include "display/scene/layer_tick.h"

#include <algorithm>
#include <cmath>

#include "core/numeric.h"
#include "core/system_data.h"
#include "core/utils.h"
#include "display/scene/compose.h"
#include "display/scene/render_lock.h"
#include "platform/random.h"

namespace quox {

namespace {

// The subtraction runs in 64 bits and is then clamped: 10 less 4294967295 gives INT32_MIN instead
// of wrapping to a positive number.
int32_t SubtractClamped(int32_t a, int64_t b) { return SaturateToInt32(int64_t(a) - b); }

// Number of spawn batches due after dt ms. An interval of 0 or less gives one batch per
// tick instead of an endless count.
int64_t SpawnBatches(ParticleEffect& fx, uint32_t dt) {
  // With no effect running or no time passed, the countdown stays where it was.
  if (fx.mode == 0 || dt == 0) return 0;
  if (fx.spawnInterval <= 0) {
    fx.spawnCountdown = 0;
    return 1;
  }
  int64_t countdown = int64_t(fx.spawnCountdown) - dt;
  int64_t n = 0;
  if (countdown <= 0) {
    // Catches up after a long tick: with interval 100, countdown 30 and dt 250 the countdown falls
    // to -220, which makes 220 / 100 + 1 = 3 batches and leaves 80 until the next. A countdown of
    // exactly 0 counts as due.
    n = (-countdown) / fx.spawnInterval + 1;
    countdown += n * fx.spawnInterval;
  }
  fx.spawnCountdown = int32_t(std::clamp<int64_t>(countdown, INT32_MIN, INT32_MAX));
  return n;
}

void PlaceSnowFlake(const ParticleEffect& fx, Sprite& s, int32_t slot) {
  const int32_t r = Rand();
  const int64_t width = int64_t(fx.area[2]) - fx.area[0];
  // An area of no width has no place to pick from: the flake starts at its left edge.
  s.x = width != 0 ? SaturateToInt32(fx.area[0] + r % width) : fx.area[0];
  // Starts just above the layer's top edge, so the flake slides into view.
  s.y = -s.height;
  // The exact position collects fractions of a pixel between ticks; x and y are its whole part.
  s.exactX = s.x;
  s.exactY = s.y;
  // Speeds are in pixels per millisecond. Slot 0 falls at 0.05, or 50 pixels a second, and slot 4
  // at 0.01.
  s.speedY = 0.05 / (slot + 1);
  // A remainder of 0 to 9 gives a divisor of -5 to 4, so the sideways drift is at most half the
  // falling speed, at a divisor of 1 or -1.
  const int32_t divisor = (Rand() % 10) - 5;
  // A divisor of 0 would give no finite drift: such a flake falls straight.
  s.speedX = divisor != 0 ? (s.speedY * 0.5) / divisor : 0.0;
}

void PlacePetal(const ParticleEffect& fx, Sprite& s, int32_t slot) {
  const int32_t w = fx.area[2], h = fx.area[3];
  // Petals start across three widths, from one to the left of the area to one to its right, so
  // that those carried sideways can still drift into view.
  s.x = RandomRange(int32_t(std::clamp<int64_t>(-int64_t(w), INT32_MIN, INT32_MAX)),
                    int32_t(std::clamp<int64_t>(2 * int64_t(w), INT32_MIN, INT32_MAX)));
  // The random extra height above the top edge staggers the petals' arrival.
  s.y = SubtractClamped(0, int64_t(RandomRange(0, h)) + s.height);
  s.exactX = s.x;
  s.exactY = s.y;
  // Slot 0 falls at about 0.267 pixels per millisecond; higher slots are slower.
  s.speedY = (800.0 / (slot + 3)) / 1000;
  s.speedX = RandomRange(-50, 100) / 1000.0;
}

void UpdateWind(ParticleEffect& fx) {
  // The wind is nudged in roughly one call out of twenty. Once it leaves the range -5 to 5, or now
  // and then by chance, it falls back to 1 or -1.
  if (RandomRange(0, 1000) < 50) fx.wind += RandomRange(-1, 2);
  if (fx.wind < -5 || fx.wind > 5 || RandomRange(0, 500) == 0)
    fx.wind = RandomRange(0, 1) != 0 ? 1 : -1;
}

void SpawnParticles(Layer& l, int64_t batches, int32_t slot) {
  ParticleEffect& fx = Particles();
  l.visible = 1;
  for (int64_t k = 0; k < batches; ++k) {
    if (l.SpritesHeld() >= kLayerSpriteLimit) break;
    auto s = std::make_unique<Sprite>();
    // The slot also picks the character of the picture. This must come before the placing, which
    // uses the height that SetGraphic takes from the first cell.
    s->SetGraphic(&fx.picture, slot, 0, 0, 0, 0);
    if (fx.mode == 2)
      PlacePetal(fx, *s, slot);
    else
      PlaceSnowFlake(fx, *s, slot);
    // Kept because AddSprite may leave s empty once the layer holds the sprite.
    Sprite* raw = s.get();
    if (!l.AddSprite(s)) break;
    raw->drawable = 1;
  }
  if (fx.mode == 2) UpdateWind(fx);
}

// Landing exactly on the target does not count: with target 100 and a positive speed, 101 has
// passed and 100 has not. A speed of 0 takes the downward test. NaN gives false either way, which
// is why callers also test for finite values.
bool Passed(double value, double target, double speed) {
  return speed > 0 ? value > target : value < target;
}

}  // namespace

// Advances every layer by dt milliseconds. The result reports motion and sprite changes; fades,
// scaling, rotation and waves ask for a redraw through InvalidateScreen instead. No lock is taken
// here, so the caller must hold the RenderLock.
bool LayerManager::Tick(uint32_t dt) {
  const SystemData& sys = Settings();
  ParticleEffect& fx = Particles();
  const EffectLayerSlots& slots = EffectSlots();
  bool changed = false;

  // Computed once before the loop, because the call uses up the countdown. All effect layers thus
  // get the same number of batches.
  const int64_t batches = SpawnBatches(fx, dt);
  // The time scale affects motion, fades, scaling and rotation. Waves, particles and cell
  // animation run on the unscaled dt.
  const double t = double(dt) * timeScale;
  const bool updateParticles = particleFramesToSkip == 0;
  const int64_t particleElapsed = int64_t(particleTime) + dt;

  for (Layer* l = first; l; l = l->next) {
    // Held-back load.
    if (!sys.SkipNoDraw.load() && l->loadDeferred) {
      l->loadDeferred = 0;
      l->LoadHeldBack();
    }

    // Motion.
    if (l->motionMode != 0 && l->visible) {
      const double nx = l->x + l->motionSpeedX * t, ny = l->y + l->motionSpeedY * t;
      const double x0 = l->motionBox[0], y0 = l->motionBox[1];
      const double x1 = l->motionBox[2], y1 = l->motionBox[3];
      if (nx >= x0 && nx <= x1 && ny >= y0 && ny <= y1) {
        // A move from 10.2 to 10.7 is stored without a redraw. One from 10.7 to 11.1 marks both
        // the old and the new place, hence the Invalidate calls on either side of the assignment.
        if (TruncToInt(nx) != TruncToInt(l->x) || TruncToInt(ny) != TruncToInt(l->y)) {
          l->Invalidate();
          l->x = nx;
          l->y = ny;
          l->Invalidate();
          changed = true;
        } else {
          l->x = nx;
          l->y = ny;
        }
      } else {
        l->Invalidate();
        l->x = nx;
        l->y = ny;
        // Mode 1 stops at the edge of the box. The std::max keeps the clamp's bounds in order even
        // if the box is reversed.
        if (l->motionMode == 1) {
          l->motionMode = 0;
          l->x = std::clamp(l->x, x0, std::max(x0, x1));
          l->y = std::clamp(l->y, y0, std::max(y0, y1));
        } else if (l->motionMode == 2) {
          // Mode 2 wraps round: in a box from 0 to 640, an x of 650 becomes 10. One box width is
          // applied per tick.
          if (l->x < x0)
            l->x += x1 - x0;
          else if (l->x > x1)
            l->x -= x1 - x0;
          if (l->y < y0)
            l->y += y1 - y0;
          else if (l->y > y1)
            l->y -= y1 - y0;
        }
        if (!std::isfinite(l->x)) l->x = x0;
        if (!std::isfinite(l->y)) l->y = y0;
        l->Invalidate();
        changed = true;
      }
    }

    // Fade.
    if (l->fadeSpeed != 0) {
      l->transmittance += l->fadeSpeed * t;
      if (Passed(l->transmittance, l->fadeTarget, l->fadeSpeed) ||
          !std::isfinite(l->transmittance)) {
        l->transmittance = l->fadeTarget;
        l->fadeSpeed = 0;
      }
      // Transmittance runs in thousandths and is compared on a scale of 255, where 500 becomes
      // 127, so changes too small to show cause no redraw.
      if (TruncToInt(l->transmittance * 0.255) != l->transparency) InvalidateScreen();
    }

    // Scale scroll.
    if (l->scaleScrollRunning) {
      l->scaleX += l->scaleSpeedX * t;
      l->scaleY += l->scaleSpeedY * t;
      if (Passed(l->scaleX, l->scaleTargetX, l->scaleSpeedX) || !std::isfinite(l->scaleX))
        l->scaleX = l->scaleTargetX;
      if (Passed(l->scaleY, l->scaleTargetY, l->scaleSpeedY) || !std::isfinite(l->scaleY))
        l->scaleY = l->scaleTargetY;
      // Each axis stops at its own target, and the scroll ends when both are there. Ending at 1.0
      // on both axes also switches scaling off.
      if (l->scaleX == l->scaleTargetX && l->scaleY == l->scaleTargetY) {
        l->scaleScrollRunning = 0;
        if (l->scaleX == 1.0 && l->scaleY == 1.0) l->scaled = 0;
      } else {
        l->scaled = 1;
      }
      InvalidateScreen();
    }

    // Rotation.
    if (l->rotationMode != 0) {
      l->angle += l->rotationSpeed * t;
      // Mode 1 alone has an end, and reaching the target exactly counts here. In other modes the
      // angle keeps growing or shrinking.
      if (l->rotationMode == 1 && (Passed(l->angle, l->rotationTarget, l->rotationSpeed) ||
                                   l->angle == l->rotationTarget || !std::isfinite(l->angle))) {
        l->angle = l->rotationTarget;
        l->rotationMode = 0;
      }
      InvalidateScreen();
    }

    // Raster wave.
    if (l->rasterOn && sys.TransitionMode.load() > 0) {
      // The phase counts whole periods: 16 ms of a 2000 ms period add 0.008.
      if (dt != 0 && l->rasterPeriod != 0) l->rasterPhase += double(dt) / l->rasterPeriod;
      if (l->rasterFadeLeft != 0) l->rasterFadeLeft = std::max(0.0, l->rasterFadeLeft - dt);
      // A wave with amplitude 0 stays on until its fade has run out.
      if (l->rasterAmplitude == 0 && l->rasterFadeLeft == 0) l->rasterOn = 0;
      InvalidateScreen();
    }

    // Particle spawning.
    if (batches > 0) {
      const int32_t slot = slots.Find(l->number);
      if (slot >= 0) SpawnParticles(*l, batches, slot);
    }

    // Sprites.
    if (l->visible == 1) {
      int32_t i = 0;
      while (i < std::clamp(l->spriteCount, 0, kLayerSpriteSlots)) {
        Sprite* s = l->sprites[size_t(i)].get();
        if (!s || !s->source || s->drawable != 1) {
          ++i;
          continue;
        }
        if (updateParticles && (s->speedX != 0 || s->speedY != 0)) {
          // Adds all the time gathered since the last particle step, not just this tick's. The
          // wind changes the speed afterwards and so acts from the next step on.
          s->exactX += double(particleElapsed) * s->speedX;
          s->exactY += double(particleElapsed) * s->speedY;
          if (fx.mode == 2) s->speedX += fx.wind / 5000.0;
          const int32_t nx = TruncToInt(s->exactX), ny = TruncToInt(s->exactY);
          if (nx != s->x || ny != s->y) {
            s->Invalidate();
            s->x = nx;
            s->y = ny;
            s->Invalidate();
            changed = true;
            // Particles that have sunk below the area are removed, which frees room under the
            // sprite limit for new ones.
            if (double(s->y) + l->y > double(fx.area[3])) {
              // Removing leaves a hole: the next sprite is still at i + 1.
              l->RemoveSprite(s);
              ++i;
              continue;
            }
          }
        }
        if (s->playMode != 0 && s->playMode != 1 && s->animationPaused == 0) {
          // May go below 0. The modes that carry the overshoot add it to the next cell: 10 left
          // less 30 gives -20, and a cell of 50 then has 30 left.
          s->timeLeft = SubtractClamped(s->timeLeft, dt);
          if (s->timeLeft <= 0 && s->AdvanceAnimation()) {
            s->Invalidate();
            changed = true;
          }
        }
        ++i;
      }
    }
  }

  // With a skip count of 2 and ticks of 16 ms, particles move on every third tick, by 48 ms at
  // once.
  if (particleFramesToSkip == 0) {
    particleTime = 0;
    particleFramesToSkip = fx.frameSkipCount;
  } else {
    particleTime = int32_t(std::min<int64_t>(particleElapsed, INT32_MAX));
    particleFramesToSkip -= 1;
  }
  return changed;
}

// ---- starting and stopping the effects ----

namespace {
void FillSlots(LayerManager& layers, const int32_t* numbers, int32_t count) {
  EffectLayerSlots& slots = EffectSlots();
  // Numbers left by an earlier effect must go first, as the new list may be shorter. A layer's
  // place in the list becomes its slot, which decides its particles' speed and character.
  slots.Clear();
  const int32_t n = std::clamp(count, 0, kEffectSlotCount);  // further layers have no slot
  for (int32_t i = 0; i < n; ++i) {
    slots.layer[i] = numbers[i];
    if (!layers.FindLayer(numbers[i])) layers.CreateLayer(numbers[i]);
  }
}
}  // namespace

void StartSnowEffect(LayerManager& layers, const char* file, int32_t interval,
                     const int32_t area[4], const int32_t* layerNumbers, int32_t layerCount) {
  RenderLockGuard lock(RenderLock());
  ParticleEffect& fx = Particles();
  fx.picture.LoadFile(file ? file : "");
  for (int i = 0; i < 4; ++i) fx.area[i] = area[i];
  FillSlots(layers, layerNumbers, layerCount);
  fx.spawnInterval = interval;
  // A countdown of 0 makes the first batch due on the next tick that has any time in it.
  fx.spawnCountdown = 0;
  fx.mode = 1;
}

void StartSakuraEffect(LayerManager& layers, const char* file, int32_t interval,
                       const int32_t* layerNumbers, int32_t layerCount) {
  RenderLockGuard lock(RenderLock());
  ParticleEffect& fx = Particles();
  fx.picture.LoadFile(file ? file : "");
  const SystemData& sys = layers.Settings();
  fx.area[0] = 0;
  fx.area[1] = 0;
  // The window size is read once here; a running effect does not follow later changes to it.
  fx.area[2] = sys.WindowSize[0];
  fx.area[3] = sys.WindowSize[1];
  FillSlots(layers, layerNumbers, layerCount);
  fx.spawnInterval = interval;
  fx.spawnCountdown = 0;
  fx.mode = 2;
}

void StopSnowEffect() {
  RenderLockGuard lock(RenderLock());
  Particles().mode = 0;
}

void StopSakuraEffect(LayerManager& layers) {
  RenderLockGuard lock(RenderLock());
  Particles().mode = 0;
  EffectLayerSlots& slots = EffectSlots();
  for (auto& number : slots.layer) {
    if (number == -1) continue;
    if (Layer* l = layers.FindLayer(number)) {
      // Hidden while it still exists, then deleted. The slot is freed below even if its layer was
      // already gone.
      l->SetVisible(0);
      layers.DeleteLayer(number);
    }
    number = -1;
  }
}

}  // namespace quox
