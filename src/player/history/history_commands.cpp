// The history's script commands: recording pages, resetting the ring, and the settings of
// the history's look and voices that the viewer reads.
#include <vector>

#include "core/system_data.h"
#include "display/scene/layer_manager.h"
#include "display/scene/render_lock.h"
#include "player/history/history.h"
#include "player/player_commands.h"
#include "player/player_host.h"
#include "script/command_table.h"

namespace quox {

namespace {

// Each argument is taken as a signed integer and kept as unsigned, so -1 becomes 4294967295. An
// argc of zero or less gives an empty vector.
std::vector<uint32_t> LayerNumbers(int32_t argc, const ScriptArg* args) {
  std::vector<uint32_t> numbers;
  for (int32_t i = 0; i < argc; ++i) numbers.push_back(uint32_t(args[i].Int()));
  return numbers;
}

// "HistoryRecord" (graphic, ...): records the named layers as one page.
std::optional<ScriptValue> CmdHistoryRecord(ScriptContext& ctx, int32_t argc,
                                            const ScriptArg* args) {
  // Without arguments there is no layer to name, so nothing is recorded.
  if (argc <= 0) return std::nullopt;
  const std::vector<uint32_t> numbers = LayerNumbers(argc, args);
  // The pointer is into the local vector, which lives until the call returns. Whether a page was
  // made is not passed on to the script.
  AddHistoryRecord(ctx, argc, numbers.data());
  return std::nullopt;
}

// Arguments are ignored. The reset goes through the host instead of calling ResetHistory directly.
std::optional<ScriptValue> CmdHistoryReset(ScriptContext& ctx, int32_t, const ScriptArg*) {
  ctx.host.ResetHistory(ctx);
  return std::nullopt;
}

// "HistoryWindowSet" ([layer[, left, top, right, bottom]]).
std::optional<ScriptValue> CmdHistoryWindowSet(ScriptContext& ctx, int32_t argc,
                                               const ScriptArg* args) {
  // Only the flag is cleared here. The old layer number stays, but the viewer reads it only while
  // the flag is set.
  if (argc <= 0) {
    ctx.historyWindowSet = 0;
    return std::nullopt;
  }
  ctx.historyWindowSet = 1;
  ctx.historyWindowLayerNumber = uint32_t(args[0].Int());
  // The rectangle changes only when all four edges are given. With two to four arguments the layer
  // is still selected and its rectangle stays as it was.
  if (argc >= 5 && ctx.layerList) {
    RenderLockGuard lock(RenderLock());
    if (Layer* layer = ctx.layerList->FindLayer(args[0].Int())) {
      // Arguments 1 to 4 become left, top, right and bottom, in that order.
      for (int i = 0; i < 4; ++i) layer->textRect[i] = args[1 + i].Int();
    }
  }
  return std::nullopt;
}

// "HistoryTextColor" (without voice[, with voice]).
std::optional<ScriptValue> CmdHistoryTextColor(ScriptContext& ctx, int32_t argc,
                                               const ScriptArg* args) {
  if (argc <= 0) return std::nullopt;
  ctx.historyTextColor = uint32_t(args[0].Int());
  ctx.historyTextColorSet = 1;
  // With one argument the voiced colour keeps its earlier value, yet the viewer takes over both
  // colours once the flag above is set.
  if (argc >= 2) ctx.historyTextColor2 = uint32_t(args[1].Int());
  return std::nullopt;
}

// "HistorySoundIconSet" (graphic, normal cell, focus cell).
std::optional<ScriptValue> CmdHistorySoundIconSet(ScriptContext& ctx, int32_t argc,
                                                  const ScriptArg* args) {
  // The icon needs all three numbers; a shorter call leaves the previous setting whole.
  if (argc < 3) return std::nullopt;
  ctx.historySoundIcon = uint32_t(args[0].Int());
  // A negative cell survives the conversion: MakeVoiceItem turns it back into a signed number and
  // then makes no sprite for that state.
  ctx.historySoundIcon2 = uint32_t(args[1].Int());
  ctx.historySoundIcon3 = uint32_t(args[2].Int());
  ctx.historySoundIconSet = 1;
  return std::nullopt;
}

// "HistorySoundNumberSet" ([n]): the sound played when a row's voice is replayed.
std::optional<ScriptValue> CmdHistorySoundNumberSet(ScriptContext& ctx, int32_t argc,
                                                    const ScriptArg* args) {
  SystemData& sd = *ctx.system;
  if (argc <= 0) {
    // The number is kept while the flag is off, but the viewer's replay then uses sound number -1.
    sd.HistorySoundOn = 0;
  } else {
    sd.HistorySoundOn = 1;
    sd.HistorySoundNumber = args[0].Int();
  }
  return std::nullopt;
}

std::optional<ScriptValue> CmdHistoryExitToNext(ScriptContext& ctx, int32_t argc,
                                                const ScriptArg* args) {
  // With no argument this is a plain query. Either way the script gets the resulting state as 1 or
  // 0.
  if (argc >= 1) ctx.system->HistoryExitToNext = args[0].Int() != 0;
  return ScriptValue::Integer(ctx.system->HistoryExitToNext ? 1 : 0);
}

std::optional<ScriptValue> CmdHistoryToVoiceContinue(ScriptContext& ctx, int32_t argc,
                                                     const ScriptArg* args) {
  // Same pattern as the command above: set when an argument is given, then report.
  if (argc >= 1) ctx.system->HistoryToVoiceContinue = args[0].Int() != 0;
  return ScriptValue::Integer(ctx.system->HistoryToVoiceContinue ? 1 : 0);
}

// "HistoryMode": the history viewer.
std::optional<ScriptValue> CmdHistoryMode(ScriptContext& ctx, int32_t, const ScriptArg*) {
  PlayerHostOf(ctx).RunHistoryMode(ctx);
  return std::nullopt;
}

const CommandBinding kHistoryCommands[] = {
    {"HistoryMode", CmdHistoryMode},
    {"HistoryRecord", CmdHistoryRecord},
    {"HistoryReset", CmdHistoryReset},
    {"HistoryWindowSet", CmdHistoryWindowSet},
    {"HistoryTextColor", CmdHistoryTextColor},
    {"HistorySoundIconSet", CmdHistorySoundIconSet},
    {"HistorySoundNumberSet", CmdHistorySoundNumberSet},
    {"HistoryExitToNext", CmdHistoryExitToNext},
    {"HistoryToVoiceContinue", CmdHistoryToVoiceContinue},
};

}  // namespace

void BindHistoryCommands(CommandTable& table) { BindCommandList(table, kHistoryCommands); }

}  // namespace quox
