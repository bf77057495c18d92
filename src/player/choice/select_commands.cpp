// The selection commands: "Select", "MouseSelect" and their timed and left-handed forms
// around the choice engine, and the settings of the choices' looks, places, transition,
// system functions and memory id.
#include <optional>

#include "core/system_data.h"
#include "display/scene/layer.h"
#include "platform/clock.h"
#include "player/choice/select_block.h"
#include "player/choice/select_core.h"
#include "player/player_commands.h"
#include "player/player_host.h"
#include "script/command_table.h"
#include "script/utility_commands.h"

namespace quox {

namespace {

constexpr int32_t kDefaultFocusColour = 0xF2D51F;
constexpr uint32_t kTteLoopModulo = 10000;

// Runs one choice under the given kind. SelectRun copies the kind when it is built: 1 takes the
// Select function mask and adds the catch-all area, 2 takes the MouseSelect mask. The context's
// value goes back to 0 once the choice is over.
std::optional<ScriptValue> RunChoice(ScriptContext& ctx, int32_t argc, const ScriptArg* args,
                                     uint32_t kind) {
  ctx.selectionKind = kind;
  std::optional<ScriptValue> value = SelectCore(ctx, argc, args);
  ctx.selectionKind = 0;
  return value;
}

std::optional<ScriptValue> CmdSelect(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  return RunChoice(ctx, argc, args, 1);
}

std::optional<ScriptValue> CmdMouseSelect(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  const ScriptRecord* rec = ExecutingRecord(ctx);
  // These saves happen only for a choice outside a sub menu and while saving is enabled, and
  // before the engine touches any layer or sprite.
  if (rec && !rec->inSubMenu && ctx.system->SaveEnableMode) {
    PlayerHost& host = PlayerHostOf(ctx);
    host.SaveSelectPoint(ctx);
    host.SaveSnapshot(ctx);
  }
  return RunChoice(ctx, argc, args, 2);
}

std::optional<ScriptValue> CmdMouseSelectL(ScriptContext& ctx, int32_t argc,
                                           const ScriptArg* args) {
  // The wait loop reads this flag on each round to take the left and right keys as previous and
  // next, so it must stay set for the whole choice and be cleared after it.
  SelectState().mouseSelectL = 1;
  std::optional<ScriptValue> value = CmdMouseSelect(ctx, argc, args);
  SelectState().mouseSelectL = 0;
  return value;
}

// The time from the choice's appearance to its end, for "TTE".
template <ScriptCommandHandler Choice, bool Loop>
std::optional<ScriptValue> CmdTimed(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  SelectCommandState& state = SelectState();
  // A provisional start: the engine overwrites it once the choice is on screen, so building it is
  // not counted. It stands only when the engine returns before showing anything. While measuring
  // is set, the right button is also not bound to the sub menu.
  state.tteStart = TimeGetTime();
  state.tteMeasuring = 1;
  std::optional<ScriptValue> value = Choice(ctx, argc, args);
  state.tteMeasuring = 0;
  // Unsigned subtraction keeps the difference right when the clock wraps between the two readings.
  uint32_t took = TimeGetTime() - state.tteStart;
  if (Loop) {
    // The loop form never yields 0: 12345 ms gives 2345, while 20000 ms gives 0 and is raised to
    // 1.
    took %= kTteLoopModulo;
    if (took == 0) took = 1;
  }
  TteValue() = took;
  return value;
}

std::optional<ScriptValue> CmdSelectMode(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (argc < 1) return std::nullopt;
  int32_t* d = ctx.system->SelectDisplay;
  auto arg = [&](int32_t i, int32_t missing) { return argc > i ? args[i].Int() : missing; };
  switch (args[0].Int()) {
    case 0:
      // The script gives the focus colour before the normal one, unlike the order of the indexes.
      // Colours left out are reset, not kept, so a bare mode 0 restores all four defaults.
      d[kSelectFocusColour] = arg(1, kDefaultFocusColour);
      d[kSelectNormalColour] = arg(2, -1);
      d[kSelectAlreadyFocusColour] = arg(3, -1);
      d[kSelectAlreadyNormalColour] = arg(4, -1);
      d[kSelectDisplayMode] = 0;
      break;
    case 1:
      d[kSelectDisplayMode] = 1;
      break;
    case 2:
      d[kSelectDisplayMode] = 2;
      // Graphic and pattern are taken only as a pair; with fewer arguments the previous ones stay
      // in use.
      if (argc >= 3) {
        d[kSelectCursorGraphic] = args[1].Int();
        d[kSelectCursorPattern] = args[2].Int();
      }
      break;
    default:
      break;
  }
  return std::nullopt;
}

std::optional<ScriptValue> CmdSelectPosition(ScriptContext& ctx, int32_t argc,
                                             const ScriptArg* args) {
  int32_t* d = ctx.system->SelectDisplay;
  // Without arguments the layer number is kept, but the offsets and steps below are still reset.
  if (argc >= 1) d[kSelectChoiceGraphic] = args[0].Int();
  // Offsets also count only as a pair, so two arguments set the layer and leave both offsets at 0.
  d[kSelectOffsetX] = argc >= 3 ? args[1].Int() : 0;
  d[kSelectOffsetY] = argc >= 3 ? args[2].Int() : 0;
  if (argc >= 5) {
    d[kSelectStepX] = args[3].Int();
    d[kSelectStepY] = args[4].Int();
  } else {
    // The default step places choices straight below each other, one line of the text window's
    // font apart; without a text window, font slot 0 gives the height.
    const Layer* text = ctx.TextWindowLayer();
    d[kSelectStepX] = 0;
    d[kSelectStepY] = SlotFontHeight(text ? text->fontSlot : 0);
  }
  return std::nullopt;
}

std::optional<ScriptValue> CmdSelectTransitionSet(ScriptContext& ctx, int32_t argc,
                                                  const ScriptArg* args) {
  // Too many arguments change nothing, while none at all resets the type to 0, with which a choice
  // appears without this transition.
  if (argc > 2) return std::nullopt;
  ctx.selectionTransitionType = argc >= 1 ? args[0].Int() : 0;
  ctx.selectionTransitionTime = argc >= 2 ? args[1].Int() : -1;
  return std::nullopt;
}

template <uint32_t ScriptContext::*Mask>
std::optional<ScriptValue> CmdFunctionSet(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (argc >= 1) ctx.*Mask = uint32_t(args[0].Int());
  return std::nullopt;
}

template <uint32_t ScriptContext::*Mask>
std::optional<ScriptValue> CmdFunctionGet(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  // An argument is stored before the mask is read, so the result is the new mask and not the
  // previous one.
  if (argc >= 1) ctx.*Mask = uint32_t(args[0].Int());
  return ScriptValue::Integer(int32_t(ctx.*Mask));
}

std::optional<ScriptValue> CmdSelectID(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  ScriptRecord* rec = ExecutingRecord(ctx);
  if (!rec) return ScriptValue::Integer(-1);
  if (argc >= 1) {
    rec->choiceId = args[0].Int();
    rec->choiceIdSet = 1;
  }
  // With an argument this returns the id just set. The id stays on the record until a choice ends
  // with one of its block's own items; -1 means none is set.
  return ScriptValue::Integer(rec->choiceIdSet ? rec->choiceId : -1);
}

const CommandBinding kSelectCommands[] = {
    {"Select", CmdSelect},
    {"MouseSelect", CmdMouseSelect},
    {"MouseSelectL", CmdMouseSelectL},
    {"SelectTTE", CmdTimed<CmdSelect, false>},
    {"SelectTTELoop", CmdTimed<CmdSelect, true>},
    {"MouseSelectTTE", CmdTimed<CmdMouseSelect, false>},
    {"MouseSelectTTELoop", CmdTimed<CmdMouseSelect, true>},
    {"SelectMode", CmdSelectMode},
    {"SelectPosition", CmdSelectPosition},
    {"SelectTransitionSet", CmdSelectTransitionSet},
    {"SelectFunctionSet", CmdFunctionSet<&ScriptContext::selectFunctionMask>},
    {"MouseSelectFunctionSet", CmdFunctionSet<&ScriptContext::mouseSelectFunctionMask>},
    {"SelectFunctionGet", CmdFunctionGet<&ScriptContext::selectFunctionMask>},
    {"MouseSelectFunctionGet", CmdFunctionGet<&ScriptContext::mouseSelectFunctionMask>},
    {"SelectID", CmdSelectID},
};

}  // namespace

void BindSelectCommands(CommandTable& table) { BindCommandList(table, kSelectCommands); }

}  // namespace quox
