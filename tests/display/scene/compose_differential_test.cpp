// Random layer stacks composed over the blitter's plain rows (the reference) and over its
// vector rows, from the same pre-filled target: the frames must agree bit for bit. The
// compositor has no faster path of its own; the vector rows are the fast path it runs on.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "../scene_test_util.h"
#include "display/image/blitter.h"
#include "display/scene/compose.h"
#include "display/scene/layer_manager.h"

namespace quox {
namespace {

// Compares frames from randomly built layer stacks. Each seed builds the same stack twice,
// composes the copies into targets with equal starting pixels, and flips one global switch between
// the runs: vector rows in one test, skipping of covered layers in the other. Composition writes
// into the layers (transparency, draw offsets, rotated pictures), so reusing one stack would carry
// state into the second run. Counters checked after the loops keep a test from passing on stacks
// that exercise nothing.
constexpr int32_t kW = 97, kH = 61;

void RandomPicture(std::mt19937& rng, Graphic& g, int32_t w, int32_t h, int32_t type) {
  g.Create(w, h, 32);
  // About one pixel in four keeps a random top byte; frames are compared as whole 32-bit values,
  // so both runs must agree on that byte too.
  for (auto& p : g.colour) p = rng() & (rng() % 4 == 0 ? 0xFFFFFFFFu : 0x00FFFFFFu);
  if (type == 3 && !g.colour.empty()) {  // make the key colour appear inside
    // Random 24-bit colours hardly ever repeat, so every third pixel copies colour[0]; a 70-pixel
    // picture gets 24 such pixels, index 0 included.
    for (size_t i = 0; i < g.colour.size(); i += 3) g.colour[i] = g.colour[0];
  }
  if (type == 2 || type == 4 || type == 5) {
    g.CreateAlphaPlane();
    for (auto& a : g.alpha) {
      // A plain 24-bit draw would almost never hit 0 or 0x00FFFFFF, so each extreme gets about a
      // quarter of the pixels.
      switch (rng() % 4) {
        case 0:
          a = 0;
          break;
        case 1:
          a = 0x00FFFFFF;
          break;
        default:
          a = rng() & 0x00FFFFFF;
      }
    }
  }
  g.type = type;
}

// Builds the same stack for the same seed.
struct Stack {
  explicit Stack(uint32_t seed, SystemData* sys) : m(sys) {
    std::mt19937 rng(seed);
    const int layers = 1 + int(rng() % 6);
    for (int i = 0; i < layers; ++i) {
      Layer* l = m.CreateLayer(int32_t(rng() % 8) - 2);
      l->visible = rng() % 6 != 0;
      if (rng() % 7 == 0) {
        l->image.type = kFilterSepia + int32_t(rng() % 4);
      } else {
        const int32_t type = 1 + int32_t(rng() % 5);
        RandomPicture(rng, l->image, 1 + int32_t(rng() % 70), 1 + int32_t(rng() % 50), type);
      }
      // The cast comes before the subtraction because rng() is unsigned and a small draw minus 40
      // would wrap. x runs from -40 to 99.75 on a target 97 wide, so a layer can hang over an edge
      // or miss the target.
      l->x = double(int32_t(rng() % 140) - 40) + (rng() % 4) * 0.25;
      l->y = double(int32_t(rng() % 100) - 30) - (rng() % 4) * 0.3;
      const int32_t t = int32_t(rng() % 6);
      // -5 and 0 both give transparency 0, and 1000 gives 255; the other half of the draws lie
      // between 0.5 and 999.5.
      l->transmittance = t == 0 ? -5 : t == 1 ? 0 : t == 2 ? 1000 : double(rng() % 1000) + 0.5;
      if (rng() % 5 == 0) {
        l->scaled = 1;
        l->scaleX = 0.5 + (rng() % 8) * 0.25;
        l->scaleY = 0.5 + (rng() % 8) * 0.25;
        l->scaleCentreX = int32_t(rng() % 10);
      }
      if (rng() % 6 == 0) l->angle = double(rng() % 2000) - 1000;
      if (rng() % 6 == 0) {
        l->rasterOn = 1;
        l->rasterAmplitude = int32_t(rng() % 12);
        l->rasterWaves = int32_t(rng() % 4);
        l->rasterPhase = rng() % 50;
      }
      l->contentOriginX = int32_t(rng() % 5) - 2;
      l->spritesIgnoreTransmittance = rng() % 5 == 0;
      const int sprites = int(rng() % 5);
      for (int k = 0; k < sprites; ++k) {
        auto pic = std::make_unique<Graphic>();
        RandomPicture(rng, *pic, 1 + int32_t(rng() % 20), 1 + int32_t(rng() % 20),
                      1 + int32_t(rng() % 5));
        auto s = std::make_unique<Sprite>();
        s->x = int32_t(rng() % 120) - 30;
        s->y = int32_t(rng() % 80) - 20;
        // The right edge can lie up to two pixels past the picture, and the left edge set below
        // one pixel before it. The size is read here because pic is empty once moved into
        // AdoptPicture.
        s->sourceRect =
            Rect{int32_t(rng() % 3) - 1, 0, pic->width + int32_t(rng() % 3), pic->height};
        s->width = pic->width;
        s->height = pic->height;
        s->drawable = 1;
        s->AdoptPicture(std::move(pic));
        s->sourceRect.left = int32_t(rng() % 3) - 1;
        l->AddSprite(s);
      }
    }
    // The clip can pass the target's edges or be empty: left reaches 39 while right can be as low
    // as 30, and then nothing is drawn.
    clip = Rect{int32_t(rng() % 60) - 20, int32_t(rng() % 40) - 15, int32_t(rng() % 80) + 30,
                int32_t(rng() % 60) + 20};
    minLayer = rng() % 4 == 0 ? int32_t(rng() % 4) : kLowestLayer;
  }
  LayerManager m;
  Rect clip;
  int32_t minLayer = kLowestLayer;
};

TEST(ComposeDifferential, PlainAndVectorRowsAgree) {
  auto sys = test::SmallScreen(kW, kH);
  // Raster waves take effect only above mode 0; at 0 the stacks' raster settings would go
  // untested.
  sys->TransitionMode = 2;
  const bool saved = blit::VectorRowsEnabled();
  int changed = 0;  // stacks that drew something, so that the comparison means something
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE(seed);
    Graphic a, b;
    std::mt19937 fill(seed * 7919);
    a.Create(kW, kH, 32);
    for (auto& p : a.colour) p = fill() & 0x00FFFFFF;
    b.Create(kW, kH, 32);
    b.colour = a.colour;
    const uint32_t flags = seed % 5 == 0 ? kComposeMask : 0;

    const std::vector<uint32_t> before = a.colour;
    Stack reference(seed, sys.get());
    blit::SetVectorRowsEnabled(false);
    reference.m.Compose(a, reference.clip, kHighestLayer, reference.minLayer, flags);
    Stack fast(seed, sys.get());
    blit::SetVectorRowsEnabled(true);
    fast.m.Compose(b, fast.clip, kHighestLayer, fast.minLayer, flags);
    ASSERT_EQ(a.colour, b.colour);
    changed += a.colour != before;
  }
  EXPECT_GT(changed, 150);
  blit::SetVectorRowsEnabled(saved);
}

// Stacks with opaque layers over the whole clip, composed with the layers below them left
// out and with every layer drawn: the frames and what composition keeps in the layers
// (transparency, the transformed pictures' draw offsets) agree.
TEST(ComposeDifferential, LayersBelowAnOpaqueCoverAreLeftOut) {
  auto sys = test::SmallScreen(kW, kH);
  int covered = 0;
  for (uint32_t seed = 1; seed <= 3000; ++seed) {
    SCOPED_TRACE(seed);
    sys->TransitionMode = seed % 3 == 0 ? 0 : 2;
    std::mt19937 fill(seed * 104729);
    Graphic a, b;
    a.Create(kW, kH, 32);
    for (auto& p : a.colour) p = fill() & 0x00FFFFFF;
    b.Create(kW, kH, 32);
    b.colour = a.colour;
    const uint32_t flags = seed % 11 == 0  ? kComposeMask
                           : seed % 7 == 0 ? kComposeSkipEffectLayers
                                           : 0;
    auto build = [&](Stack& st) {
      // This restarts the sequence the Stack constructor used, so the first draw also set the
      // layer count: odd counts get one cover, even counts two.
      std::mt19937 rng(seed);
      const int covers = 1 + int(rng() % 2);
      for (int i = 0; i < covers; ++i) {
        Layer* l = st.m.CreateLayer(int32_t(rng() % 10) - 3);
        // The number may belong to a layer that already has a picture, which then stays as it is.
        if (!l->image.ColourValid()) {
          RandomPicture(rng, l->image, kW - int32_t(rng() % 30), kH - int32_t(rng() % 20), 1);
          l->x = -double(rng() % 4);
          l->y = -double(rng() % 3);
          // 2.0 still counts as opaque: 2 * 255 / 1000 is 0.51, cut to 0. 300 gives 76, so that
          // layer hides nothing.
          l->transmittance = rng() % 4 == 0 ? 2.0 : rng() % 6 == 0 ? 300.0 : 0.0;
          l->visible = rng() % 8 != 0;
          l->rasterOn = rng() % 9 == 0;
          l->rasterAmplitude = 3;
          l->rasterWaves = 2;
          if (rng() % 9 == 0) l->angle = 40;
          auto s = std::make_unique<Sprite>();
          s->source = &l->image;
          s->sourceRect = Rect{0, 0, 9, 7};
          s->width = 9;
          s->height = 7;
          s->x = int32_t(rng() % 60);
          s->drawable = 1;
          l->AddSprite(s);
        }
      }
      // Taken after the covers are added, so that the frozen picture can include them.
      if (seed % 13 == 0) st.m.CreateSnapshot(int32_t(rng() % 6) - 2, kW, kH);
    };
    Stack all(seed, sys.get());
    build(all);
    SetComposeSkipsCoveredLayers(false);
    all.m.Compose(a, all.clip, kHighestLayer, all.minLayer, flags);
    SetComposeSkipsCoveredLayers(true);
    Stack skipping(seed, sys.get());
    build(skipping);
    skipping.m.Compose(b, skipping.clip, kHighestLayer, skipping.minLayer, flags);
    ASSERT_EQ(a.colour, b.colour);
    for (Layer *p = all.m.first, *q = skipping.m.first; p && q; p = p->next, q = q->next) {
      EXPECT_EQ(p->transparency, q->transparency);
      EXPECT_EQ(p->drawOffsetX, q->drawOffsetX);
      EXPECT_EQ(p->drawOffsetY, q->drawOffsetY);
      EXPECT_EQ(p->rotatedPicture.colour, q->rotatedPicture.colour);
    }
    Graphic probe;
    probe.Create(kW, kH, 32);
    for (Layer* l = skipping.m.first; l; l = l->next) {
      // Works out from the layer's own state whether it can hide what lies below. Transmittance up
      // to 3 still truncates to transparency 0 (0.765), and a raster wave matters only above mode
      // 0.
      if (l->visible != 1 || l->image.type != kGraphicOpaque || l->IsScaledOrRotated() ||
          l->transmittance > 3 || (l->rasterOn && sys->TransitionMode > 0) || flags & kComposeMask)
        continue;
      const Rect c{std::max(0, skipping.clip.left), std::max(0, skipping.clip.top),
                   std::min(kW, skipping.clip.right), std::min(kH, skipping.clip.bottom)};
      // The picture must span the clip's visible part: at x = -3 and width 97 it ends at column
      // 94, so a clip reaching 95 is not covered. The break counts a seed once at most.
      if (c.left < c.right && c.top < c.bottom && l->x <= c.left && l->y <= c.top &&
          int32_t(l->x) + l->image.width >= c.right &&
          int32_t(l->y) + l->image.height >= c.bottom) {
        ++covered;
        break;
      }
    }
  }
  EXPECT_GT(covered, 300);  // the left-out path ran often enough to mean something
}

}  // namespace
}  // namespace quox
