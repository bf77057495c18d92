// "DrawStop" and "DrawStart", which freeze the screen while a script changes the scene and
// resume it, and "Transition", "UserTransition" and "Effect", which show the change
// through the game window's dispatcher.
#include "display/transition/transition_commands.h"

#include "core/system_data.h"
#include "display/command_support.h"
#include "display/scene/render_lock.h"
#include "display/window/display_host.h"
#include "display/window/game_window.h"

namespace quox {

namespace {

// While particles fall in a transition mode that crossfades, each effect layer gets a mask
// of the layers above it, and the window keeps the scene without the effect layers, for
// the crossfade; otherwise the work pictures go.
void PrepareEffectPictures(ScriptContext& ctx, LayerManager& layers, classWindow* window) {
  const int32_t mode = CommandSettings(ctx).TransitionMode.load();
  if (Particles().mode == 0 || (mode != 1 && mode != 2)) {
    layers.FreeWorkBuffers();
    return;
  }
  const SystemData& sd = layers.Settings();
  const int32_t width = sd.WindowSize[0], height = sd.WindowSize[1];
  const Rect widest{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  const EffectLayerSlots& slots = EffectSlots();
  for (int32_t i = 0; i < kEffectSlotCount; ++i) {
    if (slots.layer[i] < 0) continue;
    Layer* l = layers.FindLayer(slots.layer[i]);
    if (!l || l->drawsThroughWorkPicture) continue;
    l->CreateWorkBuffer(width, height);
    l->workPicture.Fill(0x00FFFFFF);
    // Black where the layers above hide the particles.
    if (l->visible && l->number != INT32_MAX)
      layers.Compose(l->workPicture, widest, kHighestLayer, l->number + 1,
                     kComposeMask | kComposeSkipEffectLayers);
  }
  if (window && window->effectFreeFrame.ColourValid())
    layers.Compose(window->effectFreeFrame,
                   Rect{0, 0, window->effectFreeFrame.width, window->effectFreeFrame.height},
                   kHighestLayer, kLowestLayer, kComposeSkipEffectLayers);
}

std::optional<ScriptValue> CmdDrawStop(ScriptContext& ctx, int32_t, const ScriptArg*) {
  classWindow* window = CommandWindow();
  RenderLockGuard lock(RenderLock());
  if (ctx.layerList) PrepareEffectPictures(ctx, *ctx.layerList, window);
  // The screen shows the present state, then stays so until drawing resumes.
  GetDisplayHost().Redraw();
  if (window) window->drawingStopped = 1;
  return std::nullopt;
}

std::optional<ScriptValue> CmdDrawStart(ScriptContext& ctx, int32_t, const ScriptArg*) {
  classWindow* window = CommandWindow();
  if (ctx.pendingAfterLoadTransition) {
    ctx.pendingAfterLoadTransition = 0;
    if (window) window->Transition(1, -1, nullptr);
    return std::nullopt;
  }
  if (window) window->drawingStopped = 0;
  WaitForFrame();
  return std::nullopt;
}

// The transition-skippable byte: the player may cut the transition short when the record
// that issued the command may be skipped.
void SetSkippable(ScriptContext& ctx, classWindow& window) {
  const ScriptRecord* rec = ExecutingRecord(ctx);
  window.transitionSkippable = (rec && rec->skipMode != 0) ? 1 : 0;
}

Rect RectArguments(const ScriptArg* args) {
  return Rect{args[0].Int(), args[1].Int(), args[2].Int(), args[3].Int()};
}

std::optional<ScriptValue> CmdTransition(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  classWindow* window = CommandWindow();
  if (ctx.pendingAfterLoadTransition) {
    // After a load whose state had drawing stopped, the dither shows the loaded scene.
    ctx.pendingAfterLoadTransition = 0;
    if (window) window->Transition(1, -1, nullptr);
    return std::nullopt;
  }
  if (ctx.host.IsSkipping(ctx)) {
    if (window) window->drawingStopped = 0;
    if (CommandSettings(ctx).SkipDrawSmooth != 1) WaitForFrame();
    return std::nullopt;
  }
  if (!window || (argc != 1 && argc != 2 && argc != 6)) return std::nullopt;
  SetSkippable(ctx, *window);
  const int32_t type = args[0].Int();
  const int32_t time = argc >= 2 ? args[1].Int() : -1;
  if (argc == 6) {
    const Rect r = RectArguments(args + 2);
    window->Transition(type, time, &r);
  } else {
    window->Transition(type, time, nullptr);
  }
  return std::nullopt;
}

std::optional<ScriptValue> CmdUserTransition(ScriptContext& ctx, int32_t argc,
                                             const ScriptArg* args) {
  classWindow* window = CommandWindow();
  if (ctx.host.IsSkipping(ctx)) {
    if (window) window->drawingStopped = 0;
    WaitForFrame();
    return std::nullopt;
  }
  if (argc < 2) return std::nullopt;
  Graphic rule;
  rule.LoadFile(args[1].CStr());
  if (window && (argc == 2 || argc == 3 || argc == 7)) {
    SetSkippable(ctx, *window);
    const int32_t type = args[0].Int();
    const int32_t time = argc >= 3 ? args[2].Int() : 1000;
    if (argc == 7) {
      const Rect r = RectArguments(args + 3);
      window->UserTransition(type, &rule, time, &r);
    } else {
      window->UserTransition(type, &rule, time, nullptr);
    }
  }
  rule.Release();
  return std::nullopt;
}

std::optional<ScriptValue> CmdEffect(ScriptContext&, int32_t argc, const ScriptArg* args) {
  classWindow* window = CommandWindow();
  if (!window || argc < 1 || argc > 3) return std::nullopt;
  window->Effect(args[0].Int(), argc >= 2 ? args[1].Int() : -1, argc >= 3 ? args[2].Int() : 5);
  return std::nullopt;
}

const CommandBinding kTransitionCommands[] = {
    {"DrawStop", CmdDrawStop},     {"DrawStart", CmdDrawStart},
    {"Transition", CmdTransition}, {"UserTransition", CmdUserTransition},
    {"Effect", CmdEffect},
};

}  // namespace

void BindTransitionCommands(CommandTable& table) { BindCommandList(table, kTransitionCommands); }

}  // namespace quox
