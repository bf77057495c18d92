// The player's settings as script commands: text and auto speed, the auto-mode character
// wait, transition mode and skip, the skip scroll speed, full screen, exit without a
// question, the key-in voice stop and the already-read no-wait mode. Each is a thin
// accessor; the settings act in text output, the waits, transitions and the window.
#include "core/system_data.h"
#include "display/scene/layer_manager.h"
#include "display/scene/render_lock.h"
#include "display/window/display_host.h"
#include "display/window/frame_timer.h"
#include "display/window/game_window.h"
#include "player/player_commands.h"
#include "script/command_table.h"

namespace quox {

namespace {

std::optional<ScriptValue> Integer(int32_t v) { return ScriptValue::Integer(v); }

std::optional<ScriptValue> CmdTextSpeedSet(ScriptContext& ctx, int32_t argc,
                                           const ScriptArg* args) {
  if (argc == 1) ctx.system->TextSpeed = args[0].Int();
  return std::nullopt;
}
std::optional<ScriptValue> CmdTextSpeedGet(ScriptContext& ctx, int32_t, const ScriptArg*) {
  return Integer(ctx.system->TextSpeed.load());
}

std::optional<ScriptValue> CmdAutoSpeedSet(ScriptContext& ctx, int32_t argc,
                                           const ScriptArg* args) {
  if (argc == 1) ctx.system->AutoSpeed = args[0].Int();
  return std::nullopt;
}
std::optional<ScriptValue> CmdAutoSpeedGet(ScriptContext& ctx, int32_t, const ScriptArg*) {
  return Integer(ctx.system->AutoSpeed);
}

std::optional<ScriptValue> CmdAutoModeCharactorWaitSet(ScriptContext& ctx, int32_t argc,
                                                       const ScriptArg* args) {
  if (argc == 1) ctx.system->AutoModeCharactorWait = args[0].Int();
  return std::nullopt;
}
std::optional<ScriptValue> CmdAutoModeCharactorWaitGet(ScriptContext& ctx, int32_t,
                                                       const ScriptArg*) {
  return Integer(ctx.system->AutoModeCharactorWait);
}

// The script's scale -2 none, -1 quarter, 0 half, 1 full is stored plus one, clamped.
int32_t StoredTransitionMode(int32_t n) {
  if (n <= -2) return -1;
  if (n >= 1) return 2;
  return n + 1;
}

// "TransitionMode" and "TransitionModeSet" (n): with or without n, the frame interval
// goes back to 16 ms and particles move every third, second or every frame.
std::optional<ScriptValue> CmdTransitionMode(ScriptContext& ctx, int32_t argc,
                                             const ScriptArg* args) {
  SystemData& sd = *ctx.system;
  if (argc == 1) sd.TransitionMode = StoredTransitionMode(args[0].Int());
  GetFrameTimer().interval = 16;
  const int32_t stored = sd.TransitionMode.load();
  RenderLockGuard lock(RenderLock());
  Particles().frameSkipCount = stored <= 0 ? 2 : stored == 1 ? 1 : 0;
  return std::nullopt;
}
std::optional<ScriptValue> CmdTransitionModeGet(ScriptContext& ctx, int32_t, const ScriptArg*) {
  return Integer(ctx.system->TransitionMode.load() - 1);
}

std::optional<ScriptValue> CmdTransitionSkip(ScriptContext& ctx, int32_t argc,
                                             const ScriptArg* args) {
  if (argc == 1) ctx.system->TransitionSkip = args[0].Int() != 0 ? 1 : 0;
  return std::nullopt;
}
std::optional<ScriptValue> CmdTransitionSkipGet(ScriptContext& ctx, int32_t, const ScriptArg*) {
  return Integer(ctx.system->TransitionSkip.load() ? 1 : 0);
}

// "SkipScrollSpeed" ([n]): n above 0 is stored; the speed is returned.
std::optional<ScriptValue> CmdSkipScrollSpeed(ScriptContext& ctx, int32_t argc,
                                              const ScriptArg* args) {
  if (argc >= 1 && args[0].Int() > 0) ctx.system->SkipScrollSpeed = args[0].Int();
  return Integer(ctx.system->SkipScrollSpeed);
}

// "FullScreenMode" and "FullScreenModeSet" (b): asks the game window to switch only when
// the mode differs.
std::optional<ScriptValue> CmdFullScreenMode(ScriptContext& ctx, int32_t argc,
                                             const ScriptArg* args) {
  if (argc != 1) return std::nullopt;
  const bool want = args[0].Int() != 0;
  const bool full = ctx.system->FullScreen.load() != 0;
  if (want && !full)
    ctx.host.SendUiRequest(ctx, UiRequest::MenuCommand, kMenuFullScreen, 0);
  else if (!want && full)
    ctx.host.SendUiRequest(ctx, UiRequest::MenuCommand, kMenuWindowMode, 0);
  return std::nullopt;
}
std::optional<ScriptValue> CmdFullScreenModeGet(ScriptContext& ctx, int32_t, const ScriptArg*) {
  return Integer(ctx.system->FullScreen.load() ? 1 : 0);
}

// "SavePopMenu", "LoadPopMenu", "FontPopMenu" ([x, y]): the submenu at the client point,
// or right-aligned at the client area's top right corner.
template <UiRequest Request>
std::optional<ScriptValue> CmdPopMenu(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  int32_t x = 0, y = 0;
  uint32_t flags = 0;
  if (argc == 2) {
    x = args[0].Int();
    y = args[1].Int();
  } else {
    classWindow* window = GetDisplayHost().window;
    x = window ? window->clientWidth.load() : 0;
    flags = 8;  // TPM_RIGHTALIGN
  }
  ctx.host.SendUiRequest(ctx, Request, intptr_t(flags),
                         intptr_t(MakeLParam(uint16_t(x), uint16_t(y))));
  return std::nullopt;
}

std::optional<ScriptValue> CmdExitNoMessageSet(ScriptContext& ctx, int32_t argc,
                                               const ScriptArg* args) {
  if (argc == 1) ctx.system->ExitNoMessage = args[0].Int() != 0 ? 1 : 0;
  return std::nullopt;
}
std::optional<ScriptValue> CmdExitNoMessageGet(ScriptContext& ctx, int32_t, const ScriptArg*) {
  return Integer(ctx.system->ExitNoMessage ? 1 : 0);
}

// The key-in voice stop is stored negated: 0 means key input fades the voices out.
std::optional<ScriptValue> CmdDefaultKeyinSoundStopSet(ScriptContext& ctx, int32_t argc,
                                                       const ScriptArg* args) {
  if (argc >= 1) ctx.system->DefaultKeyinSoundStop = args[0].Int() == 0 ? 1 : 0;
  return Integer(ctx.system->DefaultKeyinSoundStop == 0 ? 1 : 0);
}
std::optional<ScriptValue> CmdDefaultKeyinSoundStopGet(ScriptContext& ctx, int32_t,
                                                       const ScriptArg*) {
  return Integer(ctx.system->DefaultKeyinSoundStop == 0 ? 1 : 0);
}

std::optional<ScriptValue> CmdAlreadyNoWaitModeSet(ScriptContext& ctx, int32_t argc,
                                                   const ScriptArg* args) {
  if (argc >= 1) ctx.alreadyNoWaitMode = args[0].Int() != 0 ? 1 : 0;
  return Integer(ctx.alreadyNoWaitMode ? 1 : 0);
}
std::optional<ScriptValue> CmdAlreadyNoWaitModeGet(ScriptContext& ctx, int32_t, const ScriptArg*) {
  return Integer(ctx.alreadyNoWaitMode ? 1 : 0);
}

const CommandBinding kSettingCommands[] = {
    {"TextSpeedSet", CmdTextSpeedSet},
    {"TextSpeedGet", CmdTextSpeedGet},
    {"AutoSpeedSet", CmdAutoSpeedSet},
    {"AutoSpeedGet", CmdAutoSpeedGet},
    {"AutoModeCharactorWaitSet", CmdAutoModeCharactorWaitSet},
    {"AutoModeCharactorWaitGet", CmdAutoModeCharactorWaitGet},
    {"TransitionMode", CmdTransitionMode},
    {"TransitionModeSet", CmdTransitionMode},
    {"TransitionModeGet", CmdTransitionModeGet},
    {"TransitionSkip", CmdTransitionSkip},
    {"TransitionSkipSet", CmdTransitionSkip},
    {"TransitionSkipGet", CmdTransitionSkipGet},
    {"SkipScrollSpeed", CmdSkipScrollSpeed},
    {"FullScreenMode", CmdFullScreenMode},
    {"FullScreenModeSet", CmdFullScreenMode},
    {"FullScreenModeGet", CmdFullScreenModeGet},
    {"ExitNoMessageSet", CmdExitNoMessageSet},
    {"ExitNoMessageGet", CmdExitNoMessageGet},
    {"DefaultKeyinSoundStopSet", CmdDefaultKeyinSoundStopSet},
    {"DefaultKeyinSoundStopGet", CmdDefaultKeyinSoundStopGet},
    {"AlreadyNoWaitModeSet", CmdAlreadyNoWaitModeSet},
    {"AlreadyNoWaitModeGet", CmdAlreadyNoWaitModeGet},
    {"SavePopMenu", CmdPopMenu<UiRequest::SaveMenu>},
    {"LoadPopMenu", CmdPopMenu<UiRequest::LoadMenu>},
    {"FontPopMenu", CmdPopMenu<UiRequest::FontMenu>},
};

}  // namespace

void BindSettingCommands(CommandTable& table) { BindCommandList(table, kSettingCommands); }

}  // namespace quox
