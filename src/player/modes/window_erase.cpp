/*
 * Hides the visible layers of the text-window group, waits for the player, and shows the same
 * layers again. Saving and, if configured, the popup menu are taken away for the duration and
 * given back at the end. The RenderLock is held only while layers are examined or changed, never
 * across the wait.
 */
#include "player/modes/window_erase.h"

#include <algorithm>

#include "core/system_data.h"
#include "display/scene/layer.h"
#include "display/scene/layer_manager.h"
#include "display/scene/render_lock.h"
#include "display/window/display_host.h"
#include "display/window/game_window.h"
#include "player/player_commands.h"
#include "player/wait/selecter.h"

namespace quox {

namespace {

Layer* FindLayerOf(ScriptContext& ctx, int32_t number) {
  return ctx.layerList ? ctx.layerList->FindLayer(number) : nullptr;
}

std::optional<ScriptValue> CmdTextWindowInvisible(ScriptContext& ctx, int32_t, const ScriptArg*) {
  WindowEraseMode(ctx);
  return std::nullopt;
}

const CommandBinding kWindowEraseCommands[] = {
    {"TextWindowInvisible", CmdTextWindowInvisible},
};

}  // namespace

void WindowEraseMode(ScriptContext& ctx) {
  SystemData& sd = *ctx.system;
  // Reads the old value and disables saving in one step; both ways out put that value back.
  const uint8_t saveEnabled = sd.SaveEnableMode.exchange(0);
  // The script-set count is held within the capacity, which also bounds the index into hidden.
  const int32_t count = std::clamp(sd.DefaultTextWindowGroupCount, 0, kTextWindowGroupCapacity);
  bool anyVisible = false;
  {
    RenderLockGuard lock(RenderLock());
    for (int32_t i = 0; i < count && !anyVisible; ++i) {
      Layer* layer = FindLayerOf(ctx, sd.DefaultTextWindowGroup[i]);
      anyVisible = layer && layer->visible;
    }
  }
  if (!anyVisible) {
    sd.SaveEnableMode = saveEnabled;
    return;
  }

  DisplayHost& display = GetDisplayHost();
  classWindow* window = display.window;
  void* takenMenu = nullptr;
  // takenMenu stays null unless a menu was detached, so the end restores nothing it did not take.
  if (window && sd.PopmenuDisableViewMode == 1) takenMenu = window->popupMenu.exchange(nullptr);

  bool hidden[kTextWindowGroupCapacity] = {};
  bool anyHidden = false;
  {
    RenderLockGuard lock(RenderLock());
    if (window) window->drawingStopped = 1;
    for (int32_t i = 0; i < count; ++i) {
      // Visibility is tested again, since the lock was released after the first look.
      Layer* layer = FindLayerOf(ctx, sd.DefaultTextWindowGroup[i]);
      if (layer && layer->visible) {
        layer->SetVisible(0);
        hidden[i] = anyHidden = true;
      }
    }
    if (ctx.layerList) ctx.layerList->InvalidateScreen();
    // All group layers vanish in one frame.
    if (window) window->drawingStopped = 0;
  }
  display.WaitFrame();

  if (anyHidden) {
    classSelecter selecter(window, &ctx);
    SelectItemSetArea(*selecter.AddItem(0), 0, 0, sd.WindowSize[0], sd.WindowSize[1]);
    SelectItemSetKeySet(*selecter.AddItem(1), sd.WindowErase.Get());
    SelectItemSetMouseButton(*selecter.AddItem(2), kMouseRight);
    // Any of the three, or a cancel, ends the erase.
    selecter.WaitInfinite();
  }

  {
    RenderLockGuard lock(RenderLock());
    for (int32_t i = 0; i < count; ++i) {
      if (!hidden[i]) continue;
      // Looked up afresh: a layer pointer from before the wait might no longer be valid.
      if (Layer* layer = FindLayerOf(ctx, sd.DefaultTextWindowGroup[i])) layer->SetVisible(1);
    }
  }
  display.Redraw();
  if (window && takenMenu) window->popupMenu = takenMenu;
  sd.SaveEnableMode = saveEnabled;
}

void BindWindowEraseCommands(CommandTable& table) { BindCommandList(table, kWindowEraseCommands); }

}  // namespace quox
