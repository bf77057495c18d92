// Story text as the text window gets it: 10,000 Japanese characters rendered with IPA
// Gothic at the default font (height 24, cells 24 x 24) and laid out one by one on the
// default text window's rectangle, the page cleared whenever it is full. Reports
// characters per second for the smoothed effect (2) and the border with its drop copy
// (5); the plain effect (1), which draws at the cell size without supersampling, is the
// baseline the other two are given as a multiple of.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "core/font_records.h"
#include "core/system_data.h"
#include "display/scene/layer.h"
#include "display/scene/layer_manager.h"
#include "display/text/font_slot.h"
#include "platform/text.h"

namespace {

using namespace quox;

constexpr int kCharacters = 10000;

// A passage of ordinary story text: kanji, kana, punctuation.
const char* kPassageUtf8 =
    "春の朝、窓の外では小鳥が鳴いていた。彼女は静かに本を閉じ、遠い町の記憶をたどる。"
    "あの日の約束は、まだ心の中で生きている。「また会おう」と言った声が聞こえた気がした。"
    "駅へ続く坂道を、ゆっくりと歩き出す。";

double SecondsFor(int32_t effect, const std::string& passage) {
  auto sd = std::make_unique<SystemData>();
  sd->SetDefaults(nullptr);
  sd->DefaultFontEffect = effect;
  ResetFontRecords(FontRecords());
  FontSlotRenderer renderer(*sd);
  GlyphRenderer* previous = SetGlyphRenderer(&renderer);
  LayerManager layers(sd.get());
  Layer* window = layers.CreateLayer(10);
  window->textRect[0] = 10;
  window->textRect[1] = 5;
  window->textRect[2] = 586;
  window->textRect[3] = 78;
  window->ResetTextCursor();
  const auto start = std::chrono::steady_clock::now();
  size_t pos = 0;
  for (int i = 0; i < kCharacters; ++i) {
    if (pos >= passage.size()) pos = 0;
    window->AddCharWithCurrentStyle(passage.c_str() + pos);
    pos += CharLengthAt(passage, pos);
    if (window->pageFull) window->ClearText();
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  SetGlyphRenderer(previous);
  return seconds;
}

void BM_StoryText(benchmark::State& state) {
  const int32_t effect = int32_t(state.range(0));
  const std::string passage = Cp932Literal(kPassageUtf8);
  SecondsFor(1, passage);  // faces and sizes into the backend's caches
  double total = 0, baseline = 0;
  for (auto _ : state) {
    const double s = SecondsFor(effect, passage);
    state.SetIterationTime(s);
    total += s;
    state.PauseTiming();
    baseline += SecondsFor(1, passage);
    state.ResumeTiming();
  }
  state.counters["chars_per_s"] =
      benchmark::Counter(double(kCharacters) * double(state.iterations()) / total);
  state.counters["x_plain"] = benchmark::Counter(total / baseline);
}
BENCHMARK(BM_StoryText)
    ->Arg(2)
    ->Arg(5)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
