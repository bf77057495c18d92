// A layer's sprite array under churn: 999 sprites added and then removed in a random
// order, and a full layer where one random sprite at a time is removed and another added.
// items_per_second counts adds and removes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "core/system_data.h"
#include "display/scene/layer_manager.h"

namespace {

using namespace quox;

struct SpriteScene {
  SpriteScene() {
    sys = std::make_unique<SystemData>();
    sys->WindowSize[0] = 640;
    sys->WindowSize[1] = 480;
    layers = std::make_unique<LayerManager>(sys.get());
    layer = layers->CreateLayer(5);
    picture.Create(8, 8, 32);
    picture.type = kGraphicOpaque;
  }
  std::unique_ptr<Sprite> Make(std::mt19937& rng) const {
    auto s = std::make_unique<Sprite>();
    s->source = const_cast<Graphic*>(&picture);
    s->width = s->height = 8;
    s->sourceRect = Rect{0, 0, 8, 8};
    s->x = int32_t(rng() % 600);
    s->y = int32_t(rng() % 440);
    // Mostly one priority, as text and pictures have; a few above them, as icons are.
    s->priority = rng() % 16 == 0 ? 1 : 0;
    return s;
  }
  std::unique_ptr<SystemData> sys;
  std::unique_ptr<LayerManager> layers;
  Layer* layer = nullptr;
  Graphic picture;
};

void BM_AddRemove999(benchmark::State& state) {
  SpriteScene scene;
  std::mt19937 rng(7);
  std::vector<Sprite*> held;
  held.reserve(999);
  for (auto _ : state) {
    for (int i = 0; i < 999; ++i) {
      auto s = scene.Make(rng);
      held.push_back(s.get());
      scene.layer->AddSprite(s);
    }
    std::shuffle(held.begin(), held.end(), rng);
    for (Sprite* s : held) scene.layer->RemoveSprite(s);
    held.clear();
  }
  state.SetItemsProcessed(state.iterations() * 999 * 2);
}
BENCHMARK(BM_AddRemove999);

void BM_FullLayerChurn(benchmark::State& state) {
  SpriteScene scene;
  std::mt19937 rng(11);
  std::vector<Sprite*> held;
  for (int i = 0; i < 998; ++i) {
    auto s = scene.Make(rng);
    held.push_back(s.get());
    scene.layer->AddSprite(s);
  }
  for (auto _ : state) {
    const size_t k = rng() % held.size();
    scene.layer->RemoveSprite(held[k]);
    auto s = scene.Make(rng);
    held[k] = s.get();
    scene.layer->AddSprite(s);
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_FullLayerChurn);

}  // namespace

BENCHMARK_MAIN();
