// One frame of a typical scene: an opaque background, three alpha character pictures, a
// text window with 200 glyph-sized alpha sprites and one filter layer, at 640 x 480 and
// 1280 x 720. Reports frames per second for a full recomposition and for a redraw of the
// text window's rectangle only, and the full frame's time as a multiple of a memcpy of
// the same number of bytes measured in the same run; and the window shape built from a
// frame in the auto-region mode, in milliseconds and as a multiple of that memcpy; and the
// scene under a full-screen opaque picture.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench_util.h"
#include "core/system_data.h"
#include "display/scene/layer_manager.h"
#include "display/window/window_region.h"

namespace {

using quox::bench::MemcpySeconds;

using namespace quox;

void Fill(Graphic& g, int32_t w, int32_t h, int32_t type, std::mt19937& rng, bool softEdge) {
  g.Create(w, h, 32);
  for (auto& p : g.colour) p = rng() & 0x00FFFFFF;
  if (type == kGraphicAlpha) {
    g.CreateAlphaPlane();
    for (int32_t y = 0; y < h; ++y) {
      uint32_t* a = g.AlphaLine(y);
      for (int32_t x = 0; x < w; ++x) {
        // Clear outside an ellipse, a soft rim, solid inside: like a cut-out character.
        const double dx = (x - w / 2.0) / (w / 2.0), dy = (y - h / 2.0) / (h / 2.0);
        const double r = dx * dx + dy * dy;
        uint32_t v = r > 1 ? 255 : r > 0.8 ? uint32_t((r - 0.8) / 0.2 * 255) : 0;
        if (!softEdge) v = (rng() % 3 == 0) ? 0 : 255;  // glyph-like coverage
        a[x] = v | (v << 8) | (v << 16);
      }
    }
  }
  g.type = type;
}

struct Scene {
  Scene(int32_t w, int32_t h) : width(w), height(h) {
    sys = std::make_unique<SystemData>();
    sys->WindowSize[0] = w;
    sys->WindowSize[1] = h;
    sys->TransitionMode = 2;
    layers = std::make_unique<LayerManager>(sys.get());
    std::mt19937 rng(42);
    Layer* bg = layers->CreateLayer(0);
    Fill(bg->image, w, h, kGraphicOpaque, rng, true);
    bg->visible = 1;
    for (int i = 0; i < 3; ++i) {
      Layer* c = layers->CreateLayer(1 + i);
      Fill(c->image, w * 3 / 8, h * 5 / 6, kGraphicAlpha, rng, true);
      c->x = w / 16.0 + i * (w * 5 / 16.0);
      c->y = h / 6.0;
      c->visible = 1;
    }
    Layer* filter = layers->CreateLayer(5);
    filter->image.type = kFilterSepia;
    filter->visible = 1;
    Layer* text = layers->CreateLayer(10);
    const int32_t tw = w - 48, th = h / 4;
    Fill(text->image, tw, th, kGraphicAlpha, rng, true);
    text->x = 24;
    text->y = h - th - 10;
    text->transmittance = 300;
    text->spritesIgnoreTransmittance = 1;
    text->visible = 1;
    glyphs.resize(20);
    for (auto& g : glyphs) {
      g = std::make_unique<Graphic>();
      Fill(*g, 24, 24, kGraphicAlpha, rng, false);
    }
    const int32_t perRow = std::max(1, (tw - 20) / 12);
    for (int i = 0; i < 200; ++i) {
      auto s = std::make_unique<Sprite>();
      Graphic* g = glyphs[size_t(i) % glyphs.size()].get();
      s->source = g;
      s->x = 10 + (i % perRow) * 12;
      s->y = 5 + (i / perRow) * 26;
      s->width = s->height = 24;
      s->sourceRect = Rect{0, 0, 24, 24};
      s->drawable = 1;
      text->AddSprite(s);
    }
    textRect = Rect{24, int32_t(text->y), 24 + tw, int32_t(text->y) + th};
    frame.Create(w, h, 32);
  }
  int32_t width, height;
  std::unique_ptr<SystemData> sys;
  std::unique_ptr<LayerManager> layers;
  std::vector<std::unique_ptr<Graphic>> glyphs;
  Rect textRect;
  Graphic frame;
};

void RunFrames(benchmark::State& state, bool textOnly) {
  Scene scene(int32_t(state.range(0)), int32_t(state.range(1)));
  const Rect clip = textOnly ? scene.textRect : Rect{0, 0, scene.width, scene.height};
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    scene.layers->Compose(scene.frame, clip, kHighestLayer, kLowestLayer, 0);
    benchmark::DoNotOptimize(scene.frame.colour.data());
  }
  const double perFrame =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
      double(std::max<int64_t>(1, int64_t(state.iterations())));
  state.counters["fps"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  if (!textOnly) {
    const size_t bytes = size_t(scene.width) * size_t(scene.height) * 4;
    state.counters["x_memcpy"] = perFrame / MemcpySeconds(bytes, 200);
  }
}

void BM_FullFrame(benchmark::State& state) { RunFrames(state, false); }

// The same scene under a full-screen opaque picture on top (an event picture or a menu
// backdrop): the layers below it are hidden, so the frame costs about one copy.
void BM_CoveredFrame(benchmark::State& state) {
  Scene scene(int32_t(state.range(0)), int32_t(state.range(1)));
  std::mt19937 rng(9);
  Layer* top = scene.layers->CreateLayer(20);
  Fill(top->image, scene.width, scene.height, kGraphicOpaque, rng, true);
  top->visible = 1;
  const Rect clip{0, 0, scene.width, scene.height};
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    scene.layers->Compose(scene.frame, clip, kHighestLayer, kLowestLayer, 0);
    benchmark::DoNotOptimize(scene.frame.colour.data());
  }
  const double perFrame =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
      double(std::max<int64_t>(1, int64_t(state.iterations())));
  state.counters["x_memcpy"] =
      perFrame / MemcpySeconds(size_t(scene.width) * size_t(scene.height) * 4, 200);
}
void BM_TextWindowFrame(benchmark::State& state) { RunFrames(state, true); }

void BM_MemcpyFrameBytes(benchmark::State& state) {
  const size_t bytes = size_t(state.range(0)) * size_t(state.range(1)) * 4;
  std::vector<uint8_t> a(bytes, 1), b(bytes);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  state.counters["fps"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The auto-region mode's shape of a frame at every redraw: a magenta key around a
// character-like ellipse with a ragged edge, so most rows hold a run or two of their own.
void BM_RegionFromFrame(benchmark::State& state) {
  const int32_t w = int32_t(state.range(0)), h = int32_t(state.range(1));
  Graphic frame;
  frame.Create(w, h, 32);
  std::mt19937 rng(7);
  for (int32_t y = 0; y < h; ++y) {
    uint32_t* row = frame.ColourLine(y);
    for (int32_t x = 0; x < w; ++x) {
      const double dx = (x - w / 2.0) / (w * 0.3), dy = (y - h / 2.0) / (h * 0.45);
      const bool inside = dx * dx + dy * dy < 1.0 - double(rng() % 8) / 200.0;
      row[x] = inside ? (rng() & 0x00FFFFFF) | 1 : 0x00FF00FF;
    }
  }
  frame.ColourLine(h - 1)[0] = 0x00FF00FF;
  std::vector<Rect> rects;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    BuildRegionFromFrame(frame, rects);
    benchmark::DoNotOptimize(rects.data());
  }
  const double perFrame =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
      double(std::max<int64_t>(1, int64_t(state.iterations())));
  state.counters["ms"] = perFrame * 1000.0;
  state.counters["x_memcpy"] = perFrame / MemcpySeconds(size_t(w) * size_t(h) * 4, 200);
  state.counters["rects"] = double(rects.size());
}

BENCHMARK(BM_FullFrame)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CoveredFrame)->Args({1280, 720})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextWindowFrame)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegionFromFrame)->Args({1280, 720})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyFrameBytes)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
