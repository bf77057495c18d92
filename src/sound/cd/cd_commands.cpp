// The CD-audio commands: the track, loop mode and silent state a script asks for, kept by
// the CD front end and in the context (which saves store).
#include "core/system_data.h"
#include "script/script_context.h"
#include "sound/cd/cd_player.h"
#include "sound/commands/sound_commands.h"

namespace quox {

namespace {

using Result = std::optional<ScriptValue>;

// "CD" (track[, loop]): track 0 stops.
Result CmdCd(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (argc < 1 || argc > 2) return std::nullopt;
  CdPlayer& cd = GetCdPlayer();
  const int32_t track = args[0].Int();
  ctx.cdTrack = static_cast<uint32_t>(track);
  if (argc == 2) ctx.cdLoopMode = args[1].Int() == 1 ? 1 : 0;
  const bool skipping = ctx.host.IsSkipping(ctx);
  if (track != 0) {
    if (skipping) cd.StopAndClearStart();
    cd.Play(track, static_cast<int32_t>(ctx.cdLoopMode));
  } else if (skipping) {
    cd.StopAndClearStart();
  } else {
    cd.Stop();
  }
  return std::nullopt;
}

Result CmdCdPlayMode(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (argc < 1) return std::nullopt;
  ctx.cdLoopMode = args[0].Int() == 1 ? 1 : 0;
  SetCdPlayMode(static_cast<int32_t>(ctx.cdLoopMode));
  return std::nullopt;
}

Result CmdCdPlayTime(ScriptContext&, int32_t, const ScriptArg*) { return std::nullopt; }

// "CDNameSet" (label): finds the drive by its disc's label, once per run and only when the
// settings do not name the drive.
Result CmdCdNameSet(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (!TakeCdNameSetFirstCall() || argc < 1) return std::nullopt;
  if (ctx.system->CdDriveMode == 0) FindCdDriveByVolumeName(*ctx.system, args[0].Text());
  return std::nullopt;
}

Result CmdCdSilentSet(ScriptContext&, int32_t argc, const ScriptArg* args) {
  if (argc >= 1) GetCdPlayer().SetSilent(args[0].Int() != 0);
  return std::nullopt;
}

Result CmdCdSilentGet(ScriptContext&, int32_t, const ScriptArg*) {
  return ScriptValue::Integer(GetCdPlayer().IsSilent() ? 1 : 0);
}

const CommandBinding kCdCommands[] = {
    {"CD", CmdCd},
    {"CDPlayMode", CmdCdPlayMode},
    {"CDPlayTime", CmdCdPlayTime},
    {"CDNameSet", CmdCdNameSet},
    {"CDSilentSet", CmdCdSilentSet},
    {"CDSilentGet", CmdCdSilentGet},
};

}  // namespace

void BindCdCommands(CommandTable& table) { BindCommandList(table, kCdCommands); }

}  // namespace quox
