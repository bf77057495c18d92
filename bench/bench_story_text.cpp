// Story text: a 10,000-character "StrOut" at text speed 0 run through the interpreter
// onto the text window, every full page fed into the history, with a renderer that
// makes no pictures: the cost of the output path itself. Reports characters per second.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/command_binding.h"
#include "core/system_data.h"
#include "display/scene/layer_manager.h"
#include "display/text/glyph_renderer.h"
#include "player/history/history.h"
#include "script/command_table.h"
#include "script/run_loop.h"

namespace {

using namespace quox;

// Characters, not bytes: 9,000 of two bytes and 1,000 of one make 19,000 bytes of text.
constexpr int kCharacters = 10000;

class NoPictures : public GlyphRenderer {
 public:
  std::unique_ptr<Graphic> RenderText(int32_t, const Sprite&, std::string_view) override {
    return nullptr;
  }
};

// Stands in for the "KeyWait" handler and returns at once, so the run does not depend on a key
// press.
std::optional<ScriptValue> NoKeyWait(ScriptContext&, int32_t, const ScriptArg*) {
  return std::nullopt;
}

void BM_StrOutTextSpeed0(benchmark::State& state) {
  // A writable array, because mkdtemp replaces the X's in place; dir points into it.
  char dirTemplate[] = "/tmp/quox-bench-story-XXXXXX";
  const char* dir = mkdtemp(dirTemplate);
  if (!dir) {
    state.SkipWithError("no temporary directory");
    return;
  }
  // The script is written and loaded by its bare name, so the working directory moves to the
  // temporary one and is put back at the end.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  {
    // Full-width "あ" (0x82 0xA0) with a half-width letter every 10 characters.
    std::string text;
    for (int i = 0; i < kCharacters; ++i) text += (i % 10 == 9) ? std::string("a") : "\x82\xA0";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before it is loaded.
    std::ofstream("story.qxs", std::ios::binary) << "StrOut(\"" << text << "\")\n";
  }

  SystemData sd;
  sd.SetDefaults(nullptr);
  sd.TextSpeed = 0;
  sd.DefaultTextWindowGroupCount = 1;
  // The same layer number that SetTextWindowLayer is given below.
  sd.DefaultTextWindowGroup[0] = 10;
  CommandTable table = MakeCommandTable();
  BindAllCommands(table);
  // Done after BindAllCommands, so that the binding cannot replace this handler.
  table.entries[size_t(FindCommandIndex(table, "KeyWait"))].handler = NoKeyWait;
  NoPictures renderer;
  GlyphRenderer* oldRenderer = SetGlyphRenderer(&renderer);
  HistoryRing ring;

  for (auto _ : state) {
    // Building the layers and context and loading the script stay out of the timing; only
    // RunScripts is measured. The history ring is shared by all iterations.
    state.PauseTiming();
    auto layers = std::make_unique<LayerManager>(&sd);
    CreateStartLayers(*layers);
    auto ctx = std::make_unique<ScriptContext>(&sd);
    ctx->commands = &table;
    ctx->history = &ring;
    ctx->host.ResetHistory = [](ScriptContext& c) { return ResetHistory(c); };
    ctx->host.FindLayer = [l = layers.get()](ScriptContext&, uint32_t n) {
      return l->FindLayer(int32_t(n));
    };
    ctx->layerList = layers.get();
    ctx->SetTextWindowLayer(10);
    LoadScriptByName(*ctx, "story.qxs");
    state.ResumeTiming();
    RunScripts(*ctx);
    state.PauseTiming();
    benchmark::DoNotOptimize(ring.slots[0].items.size());
    // The context goes first, since it holds raw pointers to the layers.
    ctx.reset();
    layers.reset();
    state.ResumeTiming();
  }
  state.counters["chars/s"] = benchmark::Counter(double(kCharacters) * double(state.iterations()),
                                                 benchmark::Counter::kIsRate);

  // The renderer is a local, so the old one must be back before this function returns.
  SetGlyphRenderer(oldRenderer);
  // Step out of the directory before deleting it.
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_StrOutTextSpeed0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
