/*
 * Handles the script commands that set, clear and query skip, read-skip and auto mode, and brings
 * the screen into line with them. The state lives in SystemData: a command changes a flag there
 * and then either shows or hides a single icon or sends all three modes through
 * ctx.host.ApplySkipAutoModes. ApplySkipAutoModes sets the three icons and then the two
 * layer-image swaps. The swap settings are written by the script and read when a mode changes, so
 * both sides take SwapGraphicLock. The command table near the end ties script names to the
 * handlers.
 */
#include "player/modes/modes.h"

#include <mutex>

#include "core/system_data.h"
#include "display/scene/layer.h"
#include "display/scene/layer_manager.h"
#include "player/player_commands.h"
#include "player/wait/click_areas.h"

namespace quox {

namespace {

// set.active records which image the layer holds, so repeating the same state loads nothing. The
// caller holds SwapGraphicLock.
void ApplySwap(SwapGraphicSetting& set, bool on, ScriptContext& ctx) {
  if (!set.on) return;
  if (on == (set.active != 0)) return;
  // With no layer list or no such layer, active keeps its value, so a later call with the same
  // state tries again.
  Layer* layer = ctx.layerList ? ctx.layerList->FindLayer(set.number) : nullptr;
  if (!layer) return;
  if (on) {
    // The current file name has to be taken before file1 is loaded, because it is what the off
    // branch puts back.
    set.file2 = layer->image.colourFileName;
    layer->LoadGraphic(set.file1.c_str(), nullptr);
    set.active = 1;
  } else {
    layer->LoadGraphic(set.file2.c_str(), nullptr);
    set.active = 0;
  }
}

// Acts only on a difference between the wanted and the shown state, so ApplySkipAutoModes can be
// called again without showing an icon twice.
void SetIcon(ScriptContext& ctx, int32_t slot, bool on) {
  if (IsModeIconShown(ctx, slot) == on) return;
  if (on)
    ShowModeIcon(ctx, slot);
  else
    HideModeIcon(ctx, slot);
}

std::optional<ScriptValue> Flag(bool on) { return ScriptValue::Integer(on ? 1 : 0); }

std::optional<ScriptValue> CmdScriptSkipMode(ScriptContext& ctx, int32_t argc,
                                             const ScriptArg* args) {
  ScriptRecord* rec = ExecutingRecord(ctx);
  if (argc != 1 || !rec) return std::nullopt;
  const int32_t n = args[0].Int();
  // Zero ends skip and read-skip at once and uses up the pending presses. 1 and 2 are only noted
  // in the executing record and start nothing here; another value, such as 3, changes nothing.
  if (n == 0) {
    rec->skipMode = 0;
    ctx.system->SkipFlag = 0;
    ctx.system->ReadSkipFlag = 0;
    AcknowledgeFourPresses(ctx);
  } else if (n == 1 || n == 2) {
    rec->skipMode = uint32_t(n);
  }
  return std::nullopt;
}

std::optional<ScriptValue> CmdSkipModeSet(ScriptContext& ctx, int32_t, const ScriptArg*) {
  ShowSkipModeIcon(ctx);
  AcknowledgeFourPresses(ctx);
  ctx.system->SkipFlag = 1;
  return std::nullopt;
}

std::optional<ScriptValue> CmdSkipModeReset(ScriptContext& ctx, int32_t, const ScriptArg*) {
  ctx.system->SkipFlag = 0;
  // forcedSkip is separate from SkipFlag, so both are cleared when skipping is to end.
  ctx.forcedSkip = 0;
  AcknowledgeFourPresses(ctx);
  HideSkipModeIcon(ctx);
  return std::nullopt;
}

std::optional<ScriptValue> CmdSkipModeCheck(ScriptContext& ctx, int32_t, const ScriptArg*) {
  return Flag(ctx.system->SkipFlag != 0);
}

std::optional<ScriptValue> CmdAlreadySkipModeSet(ScriptContext& ctx, int32_t, const ScriptArg*) {
  // The flag comes first: ApplyCurrentModes derives the icons and swaps from the flags as they
  // stand.
  ctx.system->ReadSkipFlag = 1;
  ApplyCurrentModes(ctx);
  return std::nullopt;
}

std::optional<ScriptValue> CmdAlreadySkipModeReset(ScriptContext& ctx, int32_t, const ScriptArg*) {
  // The old flag is tested before it is cleared, so the icon is hidden only when the mode was on.
  if (ctx.system->ReadSkipFlag) HideAlreadySkipModeIcon(ctx);
  ctx.system->ReadSkipFlag = 0;
  return std::nullopt;
}

std::optional<ScriptValue> CmdAlreadySkipModeCheck(ScriptContext& ctx, int32_t, const ScriptArg*) {
  return Flag(ctx.system->ReadSkipFlag != 0);
}

std::optional<ScriptValue> CmdAutoModeSet(ScriptContext& ctx, int32_t, const ScriptArg*) {
  if (!ctx.system->AutoFlag) ShowAutoModeIcon(ctx);
  ctx.system->AutoFlag = 1;
  return std::nullopt;
}

std::optional<ScriptValue> CmdAutoModeReset(ScriptContext& ctx, int32_t, const ScriptArg*) {
  if (ctx.system->AutoFlag) HideAutoModeIcon(ctx);
  ctx.system->AutoFlag = 0;
  return std::nullopt;
}

std::optional<ScriptValue> CmdAutoModeCheck(ScriptContext& ctx, int32_t, const ScriptArg*) {
  return Flag(ctx.system->AutoFlag != 0);
}

// "AllSkipModeReset" and "ScriptSkipReset".
std::optional<ScriptValue> CmdAllSkipModeReset(ScriptContext& ctx, int32_t, const ScriptArg*) {
  SystemData& sd = *ctx.system;
  sd.SkipFlag = 0;
  sd.ReadSkipFlag = 0;
  sd.AutoFlag = 0;
  ctx.forcedSkip = 0;
  AcknowledgeFourPresses(ctx);
  // The three false values match the flags just cleared, so the icons go and both images swap back
  // in one call.
  ctx.host.ApplySkipAutoModes(ctx, false, false, false);
  return std::nullopt;
}

std::optional<ScriptValue> CmdIsSkipping(ScriptContext& ctx, int32_t, const ScriptArg*) {
  // Asks the host's skip test rather than SkipFlag alone, so the answer can differ from that of
  // SkipModeCheck.
  return Flag(ctx.host.IsSkipping(ctx));
}

std::optional<ScriptValue> CmdSkipNoDrawSet(ScriptContext& ctx, int32_t, const ScriptArg*) {
  ctx.system->SkipNoDraw = 1;
  return std::nullopt;
}

std::optional<ScriptValue> CmdSkipNoDrawReset(ScriptContext& ctx, int32_t, const ScriptArg*) {
  ctx.system->SkipNoDraw = 0;
  return std::nullopt;
}

std::optional<ScriptValue> CmdSkipNoDrawCheck(ScriptContext& ctx, int32_t, const ScriptArg*) {
  return Flag(ctx.system->SkipNoDraw != 0);
}

std::optional<ScriptValue> CmdModeExclusive(ScriptContext& ctx, int32_t argc,
                                            const ScriptArg* args) {
  // Only a call with exactly one argument changes the setting. The result is 0 either way and does
  // not report the setting.
  if (argc == 1) ctx.system->ModeExclusive = args[0].Int() != 0 ? 1 : 0;
  return ScriptValue::Integer(0);
}

// One body serves three commands; the member pointer picks the setting. One argument stores it as
// 0 or 1 (5 becomes 1), and the value then in force is returned, so a call without arguments is a
// plain query.
template <uint8_t SystemData::*Setting>
std::optional<ScriptValue> CmdCancelLKey(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (argc == 1) ctx.system->*Setting = args[0].Int() != 0 ? 1 : 0;
  return Flag(ctx.system->*Setting != 0);
}

std::optional<ScriptValue> CmdSaveEnableMode(ScriptContext& ctx, int32_t argc,
                                             const ScriptArg* args) {
  // Values other than 0 and 1 are ignored rather than turned into 1: passing 2 keeps the old
  // setting.
  if (argc == 1 && (args[0].Int() == 0 || args[0].Int() == 1))
    ctx.system->SaveEnableMode = uint8_t(args[0].Int());
  return std::nullopt;
}

std::optional<ScriptValue> CmdLoadEnableMode(ScriptContext& ctx, int32_t argc,
                                             const ScriptArg* args) {
  if (argc == 1 && (args[0].Int() == 0 || args[0].Int() == 1))
    ctx.system->LoadEnableMode = uint8_t(args[0].Int());
  return std::nullopt;
}

std::optional<ScriptValue> CmdSubMenuEnableMode(ScriptContext& ctx, int32_t argc,
                                                const ScriptArg* args) {
  // Kept in the executing script's record and not in SystemData, so it needs a running record and
  // applies to that record.
  ScriptRecord* rec = ExecutingRecord(ctx);
  if (argc == 1 && rec && (args[0].Int() == 0 || args[0].Int() == 1))
    rec->subMenuEnable = uint8_t(args[0].Int());
  return std::nullopt;
}

template <SwapGraphicSetting SystemData::*Set>
std::optional<ScriptValue> CmdGraphicSwapExecute(ScriptContext& ctx, int32_t argc,
                                                 const ScriptArg* args) {
  SystemData& sd = *ctx.system;
  // Keeps ApplySwap from seeing a new layer number together with the old file name.
  std::lock_guard<std::recursive_mutex> lock(sd.SwapGraphicLock);
  SwapGraphicSetting& set = sd.*Set;
  // No argument switches the swap off, two or more set the layer and image and switch it on, and
  // exactly one changes nothing.
  if (argc == 0) {
    set.on = 0;
  } else if (argc >= 2) {
    set.number = args[0].Int();
    // A missing image name copies nothing.
    if (args[1].IsString()) set.file1 = std::string(args[1].Text());
    set.on = 1;
  }
  return std::nullopt;
}

const CommandBinding kModeCommands[] = {
    {"ScriptSkipMode", CmdScriptSkipMode},
    {"ScriptSkipReset", CmdAllSkipModeReset},
    {"AllSkipModeReset", CmdAllSkipModeReset},
    {"SkipModeReset", CmdSkipModeReset},
    {"AutoModeReset", CmdAutoModeReset},
    {"AlreadySkipModeReset", CmdAlreadySkipModeReset},
    {"SkipModeSet", CmdSkipModeSet},
    {"AutoModeSet", CmdAutoModeSet},
    {"AlreadySkipModeSet", CmdAlreadySkipModeSet},
    {"SkipModeCheck", CmdSkipModeCheck},
    {"AutoModeCheck", CmdAutoModeCheck},
    {"AlreadySkipModeCheck", CmdAlreadySkipModeCheck},
    {"ModeExclusive", CmdModeExclusive},
    {"IsSkipping", CmdIsSkipping},
    {"SkipNoDrawReset", CmdSkipNoDrawReset},
    {"SkipNoDrawSet", CmdSkipNoDrawSet},
    {"SkipNoDrawCheck", CmdSkipNoDrawCheck},
    {"SkipModeCancelLKey", CmdCancelLKey<&SystemData::SkipModeCancelLKey>},
    {"AutoModeCancelLKey", CmdCancelLKey<&SystemData::AutoModeCancelLKey>},
    {"AlreadySkipModeCancelLKey", CmdCancelLKey<&SystemData::AlreadySkipModeCancelLKey>},
    {"SaveEnableMode", CmdSaveEnableMode},
    {"LoadEnableMode", CmdLoadEnableMode},
    {"SubMenuEnableMode", CmdSubMenuEnableMode},
    {"GraphicSwapAutoModeExecute", CmdGraphicSwapExecute<&SystemData::AutoModeSwapGraphic>},
    {"GraphicSwapSkipModeExecute", CmdGraphicSwapExecute<&SystemData::SkipModeSwapGraphic>},
};

}  // namespace

void ApplyAutoModeGraphicSwap(bool on, ScriptContext& ctx) {
  std::lock_guard<std::recursive_mutex> lock(ctx.system->SwapGraphicLock);
  ApplySwap(ctx.system->AutoModeSwapGraphic, on, ctx);
}

void ApplySkipModeGraphicSwap(bool on, ScriptContext& ctx) {
  std::lock_guard<std::recursive_mutex> lock(ctx.system->SwapGraphicLock);
  ApplySwap(ctx.system->SkipModeSwapGraphic, on, ctx);
}

void ApplySkipAutoModes(ScriptContext& ctx, bool autoMode, bool readSkip, bool skip) {
  SetIcon(ctx, kIconAutoMode, autoMode);
  SetIcon(ctx, kIconAlreadySkip, readSkip);
  SetIcon(ctx, kIconSkip, skip);
  ApplyAutoModeGraphicSwap(autoMode, ctx);
  // Skip and read-skip share one swap image. With readSkip true and skip false, the skip icon is
  // hidden but the skip image is still loaded.
  ApplySkipModeGraphicSwap(readSkip || skip, ctx);
}

void ApplyCurrentModes(ScriptContext& ctx) {
  SystemData& sd = *ctx.system;
  // Goes through the host rather than calling the function above directly, so a host that
  // installed something else is respected.
  ctx.host.ApplySkipAutoModes(ctx, sd.AutoFlag != 0, sd.ReadSkipFlag != 0, sd.SkipFlag != 0);
}

void AcknowledgeFourPresses(ScriptContext& ctx) {
  for (PressKind k :
       {PressKind::Decide, PressKind::WindowErase, PressKind::LeftButton, PressKind::RightButton})
    ctx.host.AcknowledgePress(ctx, k);
}

void BindModeCommands(CommandTable& table) { BindCommandList(table, kModeCommands); }

}  // namespace quox
