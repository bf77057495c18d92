// Composition speed of the blitter on a 640 x 480 target: an alpha picture (type 2) and an
// opaque picture with transmittance (type 1), against pixman's OVER operator on the same
// pixels and against memcpy of the same bytes. Prints megapixels per second and ratios.
// The colour filters of filter layers (sepia, grey, negative) run on a 1280 x 720 random
// picture, with their time as a multiple of a memcpy of the same bytes (x_memcpy) and,
// with simd:1 and simd:0, in their SSE2 and plain forms.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_util.h"
#include "display/image/blitter.h"
#include "display/image/graphic.h"
#include "platform/simd.h"

namespace {

using quox::bench::MemcpySeconds;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr double kPixels = double(kWidth) * kHeight;
constexpr int kTransmittance = 128;

struct Scene {
  quox::Graphic alphaPicture;   // type 2, alpha plane as the PNG decoder makes it
  quox::Graphic opaquePicture;  // type 1
  quox::Graphic target;
  std::vector<uint32_t> premultiplied;  // the alpha picture for pixman (a8r8g8b8)

  Scene() {
    std::mt19937 rng(1);
    alphaPicture.Create(kWidth, kHeight, 32);
    alphaPicture.CreateAlphaPlane();
    alphaPicture.type = quox::kGraphicAlpha;
    opaquePicture.Create(kWidth, kHeight, 32);
    target.Create(kWidth, kHeight, 32);
    premultiplied.resize(size_t(kWidth) * kHeight);
    for (size_t i = 0; i < premultiplied.size(); ++i) {
      // A third opaque, a third clear, a third partly covered, like sprites with edges.
      uint32_t r = rng();
      uint32_t a = (r % 3 == 0) ? 255 : (r % 3 == 1) ? 0 : (r >> 8) & 0xFF;
      uint32_t colour = rng() & 0xFFFFFF;
      uint32_t t = 255 - a;
      alphaPicture.colour[i] = colour | (a << 24);
      alphaPicture.alpha[i] = t | (t << 8) | (t << 16) | (a << 24);
      opaquePicture.colour[i] = rng() & 0xFFFFFF;
      target.colour[i] = rng() & 0xFFFFFF;
      uint32_t pr = ((colour >> 16) & 0xFF) * a / 255, pg = ((colour >> 8) & 0xFF) * a / 255,
               pb = (colour & 0xFF) * a / 255;
      premultiplied[i] = (a << 24) | (pr << 16) | (pg << 8) | pb;
    }
  }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

void SetRate(benchmark::State& state) {
  state.counters["Mpix/s"] =
      benchmark::Counter(double(state.iterations()) * kPixels / 1e6, benchmark::Counter::kIsRate);
}

void BM_QuoxAlpha(benchmark::State& state) {
  Scene& s = TheScene();
  quox::SetProcessorHasMmx(state.range(0) != 0);
  for (auto _ : state) {
    quox::BlitGraphic(s.target, 0, 0, s.alphaPicture, 0, 0, kWidth, kHeight, 0);
    benchmark::DoNotOptimize(s.target.colour.data());
  }
  quox::SetProcessorHasMmx(quox::DetectProcessorMmx());
  SetRate(state);
}
BENCHMARK(BM_QuoxAlpha)->Arg(1)->Arg(0)->ArgName("lanes");

void BM_QuoxOpaqueTransmittance(benchmark::State& state) {
  Scene& s = TheScene();
  for (auto _ : state) {
    quox::BlitGraphic(s.target, 0, 0, s.opaquePicture, 0, 0, kWidth, kHeight, kTransmittance);
    benchmark::DoNotOptimize(s.target.colour.data());
  }
  SetRate(state);
}
BENCHMARK(BM_QuoxOpaqueTransmittance);

void BM_PixmanOverAlpha(benchmark::State& state) {
  Scene& s = TheScene();
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight,
                                                 s.premultiplied.data(), kWidth * 4);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight,
                                                 s.target.colour.data(), kWidth * 4);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    benchmark::DoNotOptimize(s.target.colour.data());
  }
  pixman_image_unref(src);
  pixman_image_unref(dst);
  SetRate(state);
}
BENCHMARK(BM_PixmanOverAlpha);

// The opaque picture through a constant mask of its opacity: pixman's form of a picture
// drawn with transmittance.
void BM_PixmanOverOpaqueMask(benchmark::State& state) {
  Scene& s = TheScene();
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight,
                                                 s.opaquePicture.colour.data(), kWidth * 4);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight,
                                                 s.target.colour.data(), kWidth * 4);
  const uint16_t opacity = uint16_t((255 - kTransmittance) * 257);
  pixman_color_t maskColour = {0, 0, 0, opacity};
  pixman_image_t* mask = pixman_image_create_solid_fill(&maskColour);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    benchmark::DoNotOptimize(s.target.colour.data());
  }
  pixman_image_unref(mask);
  pixman_image_unref(src);
  pixman_image_unref(dst);
  SetRate(state);
}
BENCHMARK(BM_PixmanOverOpaqueMask);

void BM_Memcpy(benchmark::State& state) {
  Scene& s = TheScene();
  for (auto _ : state) {
    std::memcpy(s.target.colour.data(), s.opaquePicture.colour.data(),
                size_t(kWidth) * kHeight * 4);
    benchmark::DoNotOptimize(s.target.colour.data());
  }
  SetRate(state);
}
BENCHMARK(BM_Memcpy);

// Argument 0: 0 sepia, 1 grey, 2 negative; argument 1: the vector form (0 plain, 1 SSE2,
// 2 AVX2; a form the processor lacks runs the best one it has).
void BM_Filter(benchmark::State& state) {
  constexpr int32_t w = 1280, h = 720;
  using Filter = void (*)(quox::Graphic&, const quox::Rect&);
  const Filter filters[] = {quox::ApplySepia, quox::ApplyGrayscale, quox::ApplyNegative};
  const Filter filter = filters[state.range(0)];
  static const char* const names[] = {"sepia", "grey", "negative"};
  state.SetLabel(names[state.range(0)]);
  quox::Graphic picture;
  picture.Create(w, h, 32);
  std::mt19937 rng(7);
  for (auto& p : picture.colour) p = rng() & 0x00FFFFFF;
  const quox::SimdForm saved = quox::ActiveSimdForm();
  quox::SetSimdForm(quox::SimdForm(state.range(1)));
  const auto t0 = std::chrono::steady_clock::now();
  // Each pass filters the result of the last one; no form branches on the pixels, so the
  // speed does not depend on what they are.
  for (auto _ : state) {
    filter(picture, quox::Rect{0, 0, w, h});
    benchmark::DoNotOptimize(picture.colour.data());
  }
  const double perPass =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
      double(std::max<int64_t>(1, int64_t(state.iterations())));
  quox::SetSimdForm(saved);
  state.counters["Mpix/s"] =
      benchmark::Counter(double(state.iterations()) * w * h / 1e6, benchmark::Counter::kIsRate);
  state.counters["x_memcpy"] = perPass / MemcpySeconds(size_t(w) * h * 4);
}
BENCHMARK(BM_Filter)
    ->ArgsProduct({{0, 1, 2}, {2, 1, 0}})
    ->ArgNames({"filter", "simd"})
    ->Unit(benchmark::kMicrosecond);

// Prints the usual table, keeps each run's rate, and prints the ratios at the end.
class RatioReporter : public quox::bench::CounterReporter {
 public:
  RatioReporter() : CounterReporter("Mpix/s") {}
  void Summary() const {
    auto rate = [&](const char* name) { return Value(name); };
    auto line = [&](const char* label, double r) {
      std::printf("  %-40s %10.1f Mpix/s\n", label, r);
    };
    auto ratio = [&](const char* label, double a, double b) {
      std::printf("  %-40s %10.2f\n", label, b > 0 ? a / b : 0.0);
    };
    const double lanes = rate("BM_QuoxAlpha/lanes:1"), plain = rate("BM_QuoxAlpha/lanes:0");
    const double opaque = rate("BM_QuoxOpaqueTransmittance");
    const double over = rate("BM_PixmanOverAlpha"), overMask = rate("BM_PixmanOverOpaqueMask");
    const double copy = rate("BM_Memcpy");
    std::printf("\nMegapixels per second (640 x 480):\n");
    line("quox type 2, lane formula", lanes);
    line("quox type 2, plain formula", plain);
    line("quox type 1 with transmittance", opaque);
    line("pixman OVER, alpha picture", over);
    line("pixman OVER, opaque with solid mask", overMask);
    line("memcpy", copy);
    std::printf("Ratios:\n");
    ratio("type 2 lanes / pixman OVER", lanes, over);
    ratio("type 2 plain / pixman OVER", plain, over);
    ratio("type 1 transmittance / pixman OVER mask", opaque, overMask);
    ratio("type 2 lanes / memcpy", lanes, copy);
    ratio("type 1 transmittance / memcpy", opaque, copy);
    ratio("pixman OVER / memcpy", over, copy);
  }
};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  return quox::bench::RunBenchmarks(argc, argv, reporter, [&] { reporter.Summary(); });
}
