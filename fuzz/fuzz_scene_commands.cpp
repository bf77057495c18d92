// Scripts' graphic, sprite and transition commands with arguments from the input bytes
// (ordinary and extreme numbers, every argument count up to 9) against a small game
// window whose layers hold pictures of every drawing type, a frame ticked and composed
// after each command. The waits run on a clock whose sleeps tick frames and which asks the
// game to exit after a while. Nothing may crash, hang, read outside a picture, or leave an
// infinity or NaN in a layer.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/system_data.h"
#include "display/scene/render_lock.h"
#include "display/scene_commands/graphic_commands.h"
#include "display/scene_commands/graphic_motion_commands.h"
#include "display/scene_commands/sprite_commands.h"
#include "display/transition/transition_commands.h"
#include "display/window/display_host.h"
#include "display/window/game_window.h"
#include "fuzz_input.h"
#include "platform/clock.h"
#include "platform/widgets/msgbox.h"
#include "script/command_table.h"

namespace {

using namespace quox;

struct Input : fuzz::Bytes {
  // Mostly small numbers that hit layers, sprites and the screen; sometimes anything.
  int32_t Number() {
    switch (U8() % 8) {
      case 0:
        return I32();
      case 1:
        return (U8() & 1) ? INT32_MIN : INT32_MAX;
      case 2:
        return 0;
      default:
        return int32_t(U8() % 80) - 8;
    }
  }
};

const char* const kCommands[] = {
    "GraphicMove",
    "GraphicShow",
    "GraphicHide",
    "GraphicVisible",
    "GraphicDelete",
    "GraphicSwap",
    "GraphicCache",
    "GraphicCacheDelete",
    "GraphicRefresh",
    "GraphicFilter",
    "GraphicCopy",
    "GraphicCopy2",
    "GraphicTextRect",
    "GraphicTextNoWait",
    "GraphicPositionX",
    "GraphicPositionY",
    "GraphicAddColor",
    "GraphicSubColor",
    "GraphicSepia",
    "GraphicMonochrome",
    "GraphicNegaposi",
    "GraphicTransmittance",
    "GraphicTransmittanceScroll",
    "GraphicTransmittanceScrollWait",
    "GraphicScroll",
    "GraphicScrollLoop",
    "GraphicScrollWait",
    "GraphicScale",
    "GraphicScaleCenter",
    "GraphicScaleScroll",
    "GraphicRotate",
    "GraphicRotateCenter",
    "GraphicRotateScroll",
    "GraphicRotateScrollLoop",
    "GraphicRasterScroll",
    "SpriteCreate",
    "SpriteCreateHide",
    "SpriteShow",
    "SpriteHide",
    "SpriteMove",
    "SpriteDelete",
    "SpriteIs",
    "SpriteMotionWait",
    "DrawStop",
    "DrawStart",
    "Transition",
    "Effect",
};
constexpr size_t kCommandNames = sizeof kCommands / sizeof kCommands[0];

// Each sleep runs a frame for every 16 ms; after 100 ms of sleeping the game is asked to
// exit, which ends every wait and every transition.
class FrameClock : public TimeSource {
 public:
  uint32_t Now() override { return now_; }
  // Sleep(0) moves time on by 1 ms too, so that loops yielding until time passes end.
  void Sleep(uint32_t ms) override {
    if (ms == 0) ms = 1;
    now_ += ms;
    slept += ms;
    for (uint32_t t = 0; t < ms; t += 16) Frame();
    if (slept > 100 && system) system->ExitFlag = 1;
  }
  void Frame() {
    if (!window) return;
    RenderLockGuard lock(RenderLock());
    if (!window->drawingSuspended.load()) window->TickLayers(16);
    window->Redraw();
  }
  classWindow* window = nullptr;
  SystemData* system = nullptr;
  uint32_t slept = 0;

 private:
  uint32_t now_ = 0x7FFF0000u;
};

void Picture(Input& in, Graphic& g) {
  const int32_t w = 1 + in.U8() % 24, h = 1 + in.U8() % 24;
  g.Create(w, h, 32);
  for (auto& p : g.colour) p = uint32_t(in.U8()) * 0x010101u;
  const int32_t type = 1 + in.U8() % 5;
  if (type == 2 || type == 4 || type == 5) {
    g.CreateAlphaPlane();
    for (auto& p : g.alpha) p = uint32_t(in.U8()) * 0x010101u;
  }
  g.type = type;
  // Two characters of up to three cells, so sprites have something to play.
  std::vector<GraphicCell> cells;
  for (int c = 0; c < 2; ++c) {
    const int count = 1 + in.U8() % 3;
    for (int i = 0; i < count; ++i)
      cells.push_back(GraphicCell{int32_t(in.U8() % 24), int32_t(in.U8() % 24), 1 + in.U8() % 8,
                                  1 + in.U8() % 8, int32_t(in.U8() % 40), 0, 0, 0});
    cells.push_back(GraphicCell{});
  }
  g.SetCellTable(cells);
}

bool Finite(const Layer& l) {
  for (double v :
       {l.x, l.y, l.transmittance, l.fadeSpeed, l.fadeTarget, l.motionSpeedX, l.motionSpeedY,
        l.scaleX, l.scaleY, l.scaleSpeedX, l.scaleSpeedY, l.scaleTargetX, l.scaleTargetY, l.angle,
        l.rotationSpeed, l.rasterFadeLeft, l.rasterAmplitudeRate})
    if (!std::isfinite(v)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    SetMessageBoxHandler([](const MessageBoxRequest&) { return IDOK; });
    return true;
  }();
  (void)quiet;
  static CommandTable table = [] {
    CommandTable t = MakeCommandTable();
    BindGraphicCommands(t);
    BindGraphicMotionCommands(t);
    BindSpriteCommands(t);
    BindTransitionCommands(t);
    return t;
  }();
  static FrameClock clock;
  static ScopedTimeSource clockScope(&clock);

  // The settings and the context are large; one of each serves every input.
  static auto sys = std::make_unique<SystemData>();
  static auto ctxStore = std::make_unique<ScriptContext>(sys.get());
  ScriptContext& ctx = *ctxStore;

  Input in{data, size};
  sys->WindowSize[0] = 64;
  sys->WindowSize[1] = 48;
  sys->TransitionMode = int32_t(in.U8() % 4) - 1;
  sys->SkipDrawSmooth = in.U8() & 1;
  Particles().mode = 0;
  EffectSlots().Clear();

  // One window serves every input (its pictures are only drawn into); each input gets a
  // fresh layer list and the window's bytes cleared.
  static auto window = [] {
    auto w = std::make_unique<classWindow>();
    for (Graphic* g : {&w->frame, &w->backBuffer, &w->effectFreeFrame}) {
      g->Create(64, 48, 32);
      g->Fill(0x00FFFFFF);
    }
    return w;
  }();
  window->layerManager = std::make_unique<LayerManager>(sys.get());
  window->drawingStopped = 0;
  window->drawingSuspended = 0;
  window->transitionSkippable = 0;
  LayerManager& layers = *window->layerManager;
  const int count = in.U8() % 6;
  for (int i = 0; i < count; ++i) {
    Layer* l = layers.CreateLayer(int32_t(in.U8() % 10));
    Picture(in, l->image);
    l->visible = 1;
  }
  if (in.U8() & 1) {
    Particles().mode = 2;
    EffectSlots().layer[0] = int32_t(in.U8() % 10);
  }

  ctx.layerList = &layers;
  ctx.pendingAfterLoadTransition = in.U8() & 1;
  PopAllScriptRecords(ctx);
  ScriptRecord* rec = PushScriptRecord(ctx);
  rec->skipMode = in.U8() % 3;
  const bool skipping = in.U8() & 1;
  ctx.host.IsSkipping = [skipping](ScriptContext&) { return skipping; };

  clock.window = window.get();
  clock.system = sys.get();
  DisplayHost host;
  host.window = window.get();
  host.Redraw = [w = window.get()] { return w->RedrawLocked(); };
  host.WaitFrame = [] {
    clock.Frame();
    return true;
  };
  ScopedDisplayHost hostScope(std::move(host));

  std::vector<int32_t> ints(kMaxArguments);
  std::vector<ScriptArg> args(kMaxArguments);
  for (int step = 0; step < 16 && in.at < in.n; ++step) {
    const char* name = kCommands[in.U8() % kCommandNames];
    const int32_t argc = in.U8() % 10;
    for (int32_t i = 0; i < argc; ++i) {
      ints[size_t(i)] = in.Number();
      args[size_t(i)].kind = ArgKind::Integer;
      args[size_t(i)].cell = IntCell::AtWord(&ints[size_t(i)]);
    }
    clock.slept = 0;
    sys->ExitFlag = 0;
    const int32_t row = FindCommandIndex(table, name);
    table.entries[size_t(row)].handler(ctx, argc, args.data());
    for (Layer* l = layers.first; l; l = l->next)
      if (!Finite(*l)) __builtin_trap();
    clock.Frame();
  }

  clock.window = nullptr;
  clock.system = nullptr;
  ctx.layerList = nullptr;
  window->layerManager.reset();
  Particles().mode = 0;
  EffectSlots().Clear();
  return 0;
}
