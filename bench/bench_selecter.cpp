// The waiter's hook handling the game window's messages over a selecter of 64 areas (an
// 8 x 8 grid): pointer moves across the grid (hit test, focus change, looks) and arrow-key
// presses (linear and spatial navigation). Messages go through the window's procedure, as
// the UI thread hands them over. Prints messages per second.
#include <benchmark/benchmark.h>

#include <memory>

#include "core/system_data.h"
#include "display/window/game_window.h"
#include "platform/messages.h"
#include "platform/window/input.h"
#include "player/wait/selecter.h"

namespace {

using namespace quox;

constexpr int kColumns = 8, kRows = 8;
constexpr int kBoxWidth = 70, kBoxHeight = 50, kGap = 8;

struct Grid {
  classWindow window;
  classSelecter selecter{&window};

  explicit Grid(int32_t navigation) {
    GetSystemData().SetDefaults(nullptr);
    selecter.navigationMode = navigation;
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kColumns; ++c) {
        SelectItem* item = selecter.AddItem(r * kColumns + c);
        const int l = c * (kBoxWidth + kGap), t = r * (kBoxHeight + kGap);
        SelectItemSetArea(*item, l, t, l + kBoxWidth - 1, t + kBoxHeight - 1);
      }
    }
    selecter.focused = selecter.First();
    window.AddMessageHook(&selecter);
  }
  ~Grid() { window.RemoveMessageHook(&selecter); }
};

void BM_PointerMoves(benchmark::State& state) {
  Grid grid(kNavigateLinear);
  int step = 0;
  for (auto _ : state) {
    // A walk over the grid that changes the hit area on most moves.
    const int x = (step * 37) % (kColumns * (kBoxWidth + kGap));
    const int y = (step * 23) % (kRows * (kBoxHeight + kGap));
    grid.window.WindowProc(nullptr, WM_MOUSEMOVE, 0, MakeLParam(x, y));
    ++step;
  }
  state.counters["messages/s"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PointerMoves);

void KeyPresses(benchmark::State& state, int32_t navigation, const int (&keys)[4]) {
  Grid grid(navigation);
  int step = 0;
  for (auto _ : state) {
    const int vk = keys[(step / 5) % 4];  // five presses each way
    grid.window.WindowProc(nullptr, WM_KEYDOWN, WPARAM(vk), 0);
    grid.window.WindowProc(nullptr, WM_KEYUP, WPARAM(vk), 0);
    ++step;
  }
  state.counters["messages/s"] =
      benchmark::Counter(2.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_KeyPressesLinear(benchmark::State& state) {
  static const int keys[4] = {VK_DOWN, VK_RIGHT, VK_UP, VK_LEFT};
  KeyPresses(state, kNavigateLinear, keys);
}
BENCHMARK(BM_KeyPressesLinear);

void BM_KeyPressesSpatial(benchmark::State& state) {
  static const int keys[4] = {VK_RIGHT, VK_DOWN, VK_LEFT, VK_UP};
  KeyPresses(state, kNavigateSpatial, keys);
}
BENCHMARK(BM_KeyPressesSpatial);

}  // namespace

BENCHMARK_MAIN();
