// A layer stack built from the input bytes (pictures of every drawing type, filters,
// positions, transmittance, scales, angles, raster waves, motion, fades, sprites with
// cell tables whose jumps and switches come from the input, snow or sakura particles),
// then composed and ticked several times. Nothing may crash, hang or read outside a
// picture.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "core/system_data.h"
#include "display/scene/layer_manager.h"
#include "fuzz_input.h"
#include "platform/random.h"
#include "platform/widgets/msgbox.h"

namespace {

using namespace quox;

struct Input : fuzz::Bytes {
  // A script-derived number: ordinary values and the awkward ones.
  double Real(double scale) {
    switch (U8() % 10) {
      case 0:
        return std::numeric_limits<double>::quiet_NaN();
      case 1:
        return std::numeric_limits<double>::infinity();
      case 2:
        return -1e300;
      case 3:
        return 0;
      default:
        return I16() * scale;
    }
  }
};

// Finite scales are kept within twice the size: every path of the scaled drawing is
// reached there, and a larger picture only costs time (a scale of 32 builds pictures of
// two million pixels).
double Scale(double v) {
  constexpr double kMaxScale = 2;
  return std::isfinite(v) && std::fabs(v) > kMaxScale ? std::copysign(kMaxScale, v) : v;
}

// Its pixel loops are the harness's, not code under test: left out of the coverage.
__attribute__((no_sanitize("coverage"))) void Picture(Input& in, Graphic& g, int32_t type) {
  const int32_t w = 1 + in.U8() % 48, h = 1 + in.U8() % 40;
  g.Create(w, h, 32);
  const uint32_t a = uint32_t(in.I32()), b = uint32_t(in.I32());
  for (size_t i = 0; i < g.colour.size(); ++i) g.colour[i] = (i & 1) ? a : b;
  if (type == 2 || type == 4 || type == 5) {
    g.CreateAlphaPlane();
    const uint32_t m = uint32_t(in.I32());
    for (size_t i = 0; i < g.alpha.size(); ++i) g.alpha[i] = (i % 3) ? m : 0x00FFFFFF;
  }
  g.type = type;
  if (in.U8() & 1) {
    std::vector<GraphicCell> cells(1 + in.U8() % 6);
    for (auto& c : cells) {
      c.x = in.I16() % 64;
      c.y = in.I16() % 64;
      c.width = in.U8() % 40;
      c.height = in.U8() % 40;
      c.duration = in.I16();
      c.playMode = in.U8() % 3 == 0 ? in.U8() : 0;
      c.kind = in.U8() % 4;
    }
    g.SetCellTable(cells);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    SetMessageBoxHandler([](const MessageBoxRequest&) { return IDOK; });
    return true;
  }();
  (void)quiet;
  static auto sys = std::make_unique<SystemData>();
  Input in{data, size};
  sys->WindowSize[0] = 64;
  sys->WindowSize[1] = 48;
  sys->TransitionMode = int32_t(in.U8() % 4) - 1;
  sys->SkipNoDraw = 0;
  SRand(uint32_t(in.I32()));

  ParticleEffect& fx = Particles();
  EffectSlots().Clear();
  fx.mode = in.U8() % 3;
  fx.spawnInterval = in.I16();
  for (auto& a : fx.area) a = in.I16();
  fx.spawnCountdown = 0;
  fx.wind = 0;
  fx.frameSkipCount = in.U8() % 3;
  Picture(in, fx.picture, 1 + in.U8() % 5);

  std::vector<std::unique_ptr<Graphic>> pictures;
  {
    LayerManager m(sys.get());
    m.timeScale = in.Real(0.01);
    const int layers = in.U8() % 7;
    for (int i = 0; i < layers; ++i) {
      Layer* l = m.CreateLayer(int32_t(in.U8() % 12) - 2);
      if (in.U8() % 2) EffectSlots().layer[in.U8() % kEffectSlotCount] = l->number;
      const uint8_t t = in.U8();
      if (t % 6 == 0)
        l->image.type = kFilterSepia + int32_t(in.U8() % 4);
      else
        Picture(in, l->image, 1 + t % 5);
      l->visible = in.U8() % 3 != 0;
      l->x = in.Real(0.125);
      l->y = in.Real(0.125);
      l->transmittance = in.Real(1);
      l->contentOriginX = in.I16();
      if (in.U8() % 3 == 0) {
        l->scaled = 1;
        l->scaleX = Scale(in.Real(0.001));
        l->scaleY = Scale(in.Real(0.001));
        l->scaleCentreX = in.I16();
        l->scaleScrollRunning = in.U8() % 2;
        l->scaleSpeedX = in.Real(0.0001);
        // A scroll ends at its target, so the scale stays between the start and the target.
        l->scaleTargetX = Scale(in.Real(0.001));
      }
      if (in.U8() % 3 == 0) {
        l->angle = in.Real(1);
        l->rotationMode = in.U8() % 3;
        l->rotationSpeed = in.Real(0.01);
        l->rotationTarget = in.I16();
        l->rotationCentreY = in.I16();
      }
      if (in.U8() % 3 == 0) {
        l->rasterOn = 1;
        l->rasterAmplitude = in.I16();
        l->rasterWaves = in.I16();
        l->rasterPeriod = in.I16();
        l->rasterFadeLeft = in.Real(1);
        l->rasterAmplitudeRate = in.Real(0.01);
      }
      l->motionMode = in.U8() % 3;
      l->motionSpeedX = in.Real(0.01);
      l->motionSpeedY = in.Real(0.01);
      for (auto& b : l->motionBox) b = in.I16();
      l->fadeSpeed = in.Real(0.01);
      l->fadeTarget = in.Real(1);
      if (in.U8() % 4 == 0) l->drawsThroughWorkPicture = 1, l->CreateWorkBuffer(64, 48);
      const int sprites = in.U8() % 6;
      for (int k = 0; k < sprites; ++k) {
        auto pic = std::make_unique<Graphic>();
        Picture(in, *pic, 1 + in.U8() % 5);
        auto s = std::make_unique<Sprite>();
        if (!s->SetGraphic(pic.get(), in.U8() % 3, in.I16(), in.I16(),
                           in.U8() % 8 + (in.U8() % 2) * 100, 1)) {
          s->source = in.U8() % 2 ? pic.get() : &l->image;
          s->sourceRect = Rect{in.I16(), in.I16(), in.I16(), in.I16()};
          s->x = in.I16();
          s->drawable = in.U8() % 3;
        }
        s->speedY = in.Real(0.001);
        s->kind = in.U8() % 8 == 4 ? kSpriteOriginalGlyph : kSpritePlain;
        s->colour = uint32_t(in.I32());
        pictures.push_back(std::move(pic));
        l->AddSprite(s);
      }
    }
    Graphic target;
    target.Create(64, 48, 32);
    for (int round = 0; round < 4 && in.at < in.n; ++round) {
      const Rect clip{in.I16() % 80, in.I16() % 60, in.I16() % 100, in.I16() % 80};
      const uint32_t flags = in.U8() & 3;
      m.Compose(target, clip, in.U8() % 2 ? kHighestLayer : in.I16(),
                in.U8() % 2 ? kLowestLayer : in.I16(), flags);
      if (in.U8() % 4 == 0) m.CreateSnapshot(in.I16() % 8, 64, 48);
      if (in.U8() % 5 == 0) m.DropSnapshot();
      m.DrawEffectLayers(target, clip);
      uint32_t dt = in.U8() % 16 == 0 ? uint32_t(in.I32()) : in.U8();
      if (fx.mode != 0 && dt > 255) {
        // With particles on, a long frame goes to the particles' elapsed time instead: they
        // move as far, but spawning for it would fill every particle layer to its 999
        // sprites, adding and removing each through a scan of all slots. That costs time,
        // not paths: a short interval still reaches the limit within the four frames.
        m.particleTime = int32_t(std::min<uint32_t>(dt, INT32_MAX));
        dt = 255;
      }
      m.Tick(dt);
      if (in.U8() % 5 == 0) m.DeleteLayer(int32_t(in.U8() % 12) - 2);
      if (in.U8() % 7 == 0) m.DeleteSpritesFrom(in.U8() % 3);
    }
    m.ComposeAll(target, Rect{0, 0, 64, 48});
    // The layers go before the pictures their sprites show.
  }
  OriginalFontImage.Release();
  return 0;
}
