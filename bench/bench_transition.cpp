// The cost of one drawn step of every transition at 640 x 480 and 1280 x 720: the
// pattern's drawing plus the copy of the presented area into a staging picture, as the
// window's present does. Each pattern runs with its default time under per-step pacing at
// full quality on a virtual clock (sleeps take no time), so every step is drawn.
//
// BM_TransitionStep/<type>/<width>/<height>: types 1..32 are the numbered transitions,
// 101 and 102 the hard and soft rule-picture transitions, 201..206 the shakes. Counters:
// ms per drawn step, and x_memcpy, that time over a memcpy of one frame measured in the
// same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "bench_util.h"
#include "core/system_data.h"
#include "display/transition/transition.h"
#include "platform/clock.h"

namespace {

using quox::bench::MemcpySeconds;

using namespace quox;

// Sleeping moves the virtual clock on at once; yielding moves it by a millisecond.
class InstantClock : public FakeTimeSource {
 public:
  void Sleep(uint32_t ms) override { Advance(ms == 0 ? 1 : ms); }
};

class BenchHost : public TransitionHost {
 public:
  BenchHost(int32_t w, int32_t h) : staging(size_t(w) * size_t(h)) {
    std::mt19937 rng(7);
    for (Graphic* g : {&back, &frame, &effectFree, &rule}) {
      g->Create(w, h, 32);
      for (auto& p : g->colour) p = rng() & 0xFFFFFF;
    }
  }
  Graphic& BackBuffer() override { return back; }
  Graphic& ComposedFrame() override { return frame; }
  Graphic& EffectFreeFrame() override { return effectFree; }
  // The copy PresentPicture makes of the presented rows.
  void Present(const Rect* rect) override {
    Rect r = rect ? *rect : Rect{0, 0, back.width, back.height};
    if (RectEmpty(r)) return;
    ++presents;
    const size_t row = size_t(r.right - r.left);
    for (int32_t y = r.top; y < r.bottom; ++y) {
      const size_t at = size_t(back.height - 1 - y) * size_t(back.width) + size_t(r.left);
      std::memcpy(staging.data() + at, back.colour.data() + at, row * 4);
    }
  }
  // The frame holds the new picture from the start.
  void ComposeNewPicture(const Rect&) override {}
  bool ParticlesRunning() override { return false; }
  void DrawEffectLayers(Graphic&, const Rect&) override {}
  bool AnyLayerDrawsToWorkBuffer() override { return false; }
  bool TransitionShouldStop() override {
    ++steps;
    return false;
  }
  SystemData& Settings() override { return GetSystemData(); }

  Graphic back, frame, effectFree, rule;
  std::vector<uint32_t> staging;
  int64_t steps = 0, presents = 0;
};

void BM_TransitionStep(benchmark::State& state) {
  const int32_t type = int32_t(state.range(0));
  const int32_t w = int32_t(state.range(1)), h = int32_t(state.range(2));
  SystemData& sd = GetSystemData();
  sd.SetDefaults(nullptr);
  sd.TransitionMode = 2;
  sd.TransitionWaitType = 0;
  InstantClock clock;
  ScopedTimeSource time(&clock);
  BenchHost host(w, h);
  const Rect all{0, 0, w, h};
  double seconds = 0;
  int64_t drawn = 0;
  for (auto _ : state) {
    host.steps = host.presents = 0;
    const auto t0 = std::chrono::steady_clock::now();
    if (type > 200) {
      RunEffectType(host, type - 200, -1, 8);
    } else if (type > 100) {
      RunRuleTransition(host, type - 100, host.rule, 1000, all);
    } else {
      RunTransitionType(host, type, TransitionDefaultTime(type, -1, 0), all);
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The shakes check no stop rule: each present is one frame.
    drawn += type > 200 ? host.presents : host.steps;
    benchmark::DoNotOptimize(host.staging.data());
  }
  const double perStep = drawn > 0 ? seconds / double(drawn) : 0;
  state.counters["ms"] = perStep * 1000;
  state.counters["x_memcpy"] = perStep / MemcpySeconds(size_t(w) * size_t(h) * 4);
  state.counters["steps"] = double(drawn) / double(state.iterations());
}

// The floor of a crossfade step on this machine: one pass that reads two pictures and
// writes the back buffer with the cheapest per-pixel work, then the same present. A
// blend step can come no nearer a memcpy than this.
void BM_StepFloor(benchmark::State& state) {
  const int32_t w = int32_t(state.range(0)), h = int32_t(state.range(1));
  BenchHost host(w, h);
  const Rect all{0, 0, w, h};
  const size_t pixels = size_t(w) * size_t(h);
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    uint32_t* d = host.back.colour.data();
    const uint32_t* a = host.effectFree.colour.data();
    const uint32_t* b = host.frame.colour.data();
    for (size_t i = 0; i < pixels; ++i) d[i] = a[i] ^ b[i];
    host.Present(&all);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(host.staging.data());
  }
  const double perStep = seconds / double(state.iterations());
  state.counters["ms"] = perStep * 1000;
  state.counters["x_memcpy"] = perStep / MemcpySeconds(pixels * 4);
}

void Sizes(benchmark::internal::Benchmark* b) {
  std::vector<int64_t> types;
  for (int64_t t = 1; t <= 32; ++t) types.push_back(t);
  types.push_back(101);
  types.push_back(102);
  for (int64_t t = 201; t <= 206; ++t) types.push_back(t);
  for (int64_t t : types) {
    b->Args({t, 640, 480});
    b->Args({t, 1280, 720});
  }
}

BENCHMARK(BM_TransitionStep)->Apply(Sizes)->MinTime(0.2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepFloor)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
