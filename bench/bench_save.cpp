// Save images of a rich game state, in memory: building one (the whole file: thumbnail,
// Flag block, String table, layers with sprites, script records, 999 history pages), and
// checking and restoring one. "ms" is the time of one, "x_memcpy" that time over a memcpy
// of the image's bytes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "bench_util.h"
#include "core/system_data.h"
#include "display/image/graphic.h"
#include "display/scene/layer.h"
#include "display/scene/layer_manager.h"
#include "platform/widgets/msgbox.h"
#include "platform/winapi.h"
#include "player/history/history.h"
#include "player/save/save_file.h"
#include "script/command_table.h"
#include "script/loader.h"
#include "script/script_context.h"

namespace {

using namespace quox;

// Builds one large game state in memory and times turning it into a save image, then checking and
// restoring such an image. The constructor wires the script context to the command table, history
// ring and layers before filling them, and both benchmarks share the single instance from TheGame.
// Report turns the elapsed time into a cost per pass and compares it with a memcpy of the image's
// size.
struct Game {
  Game() {
    SetMessageBoxHandler([](const MessageBoxRequest&) { return IDOK; });
    system.SetDefaults(nullptr);
    ctx = std::make_unique<ScriptContext>(&system);
    ctx->commands = &table;
    ctx->history = &ring;
    ctx->host.ResetHistory = [](ScriptContext& c) { return ResetHistory(c); };
    ctx->layerList = &layers;
    frame.Create(640, 480, 32);
    // The multiplication scatters the pixel values, cut to 32 bits, so the frame is not a flat
    // colour yet is the same on every run.
    for (size_t i = 0; i < frame.colour.size(); ++i) frame.colour[i] = uint32_t(i * 2654435761u);
    // Every third flag holds its own index, so Flag[3] is 3 and Flag[6] is 6.
    for (int32_t i = 0; i < kFlagCount; i += 3) ctx->Flag[size_t(i)] = i;
    for (int32_t i = 0; i < 2000; ++i)
      ctx->String[size_t(i)] = std::make_unique<std::string>("text " + std::to_string(i));
    // 20 layers of 50 sprites make 1,000 sprites with 4 cells each. Every sprite's source points
    // at the image of the layer it belongs to.
    for (int32_t n = 0; n < 20; ++n) {
      Layer* l = layers.CreateLayer(n);
      l->SetPosition(n, n);
      for (int32_t s = 0; s < 50; ++s) {
        auto sprite = std::make_unique<Sprite>();
        sprite->kind = kSpriteScript;
        sprite->source = &l->image;
        sprite->cells.resize(4);
        l->AddSprite(sprite);
      }
    }
    for (int r = 0; r < 3; ++r) {
      ScriptRecord* rec = PushScriptRecord(*ctx);
      CompiledTables t;
      t.code.assign(20000, 1);
      t.operands.resize(5000);
      t.pool.assign(40000, 'a');
      t.slotCount = 16;
      InstallScriptTables(*ctx, *rec, "script.qxs", std::move(t));
    }
    // 999 pages of 60 items give 59,940 history items, and the write position is then set just
    // past the last filled slot, 998.
    for (int32_t i = 0; i < 999; ++i) {
      ring.slots[size_t(i)].items.assign(60, HistoryItem{10, 3, i, 0, 'x', 0, 0, 0xFFFFFF});
      ring.slots[size_t(i)].voice = "voice.ogg";
    }
    ctx->historyWritePosition = 999;
  }
  // This body runs while all members are still alive. The records are popped through the context
  // first, and the context lets go of the layer list before the layers are deleted.
  ~Game() {
    PopAllScriptRecords(*ctx);
    ctx->layerList = nullptr;
    layers.DeleteAllLayers();
  }

  // Declaration order matters: layers takes the address of system, and ctx, which holds pointers
  // to the members above it, comes last so that it is destroyed first.
  SystemData system;
  CommandTable table = MakeCommandTable();
  HistoryRing ring;
  LayerManager layers{&system};
  Graphic frame;
  std::unique_ptr<ScriptContext> ctx;
};

Game& TheGame() {
  // Built on first use, which both benchmarks trigger before starting their clocks.
  static Game game;
  return game;
}

void Report(benchmark::State& state, std::chrono::steady_clock::time_point t0, size_t bytes) {
  // Wall time over the passes, with at least 1 as divisor. It is taken before MemcpySeconds runs,
  // so the yardstick is not counted.
  const double each = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                      double(std::max<int64_t>(1, int64_t(state.iterations())));
  state.counters["ms"] = each * 1000;
  state.counters["x_memcpy"] = each / quox::bench::MemcpySeconds(bytes, 50);
  state.counters["bytes"] = double(bytes);
}

void BM_BuildSaveImage(benchmark::State& state) {
  Game& g = TheGame();
  size_t bytes = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // The image is created and freed within each pass, so its memory management is timed as well.
    std::vector<uint8_t> image = BuildSaveImage(*g.ctx, "comment", &g.frame, {}, false);
    bytes = image.size();
    benchmark::DoNotOptimize(image.data());
  }
  Report(state, t0, bytes);
}

void BM_CheckAndRestoreSaveImage(benchmark::State& state) {
  Game& g = TheGame();
  // One image, made before the clock starts, serves all passes; each of them writes it back into
  // the shared game state.
  const std::vector<uint8_t> image = BuildSaveImage(*g.ctx, "comment", &g.frame, {}, false);
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!CheckSaveImage(image, nullptr)) state.SkipWithError("refused");
    RestoreSaveImage(*g.ctx, image);
  }
  Report(state, t0, image.size());
}

BENCHMARK(BM_BuildSaveImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckAndRestoreSaveImage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
