// "CDWait" (ms): waits for the time a CD track is asked to play, or until the player
// clicks the game screen.
#include "core/system_data.h"
#include "player/player_commands.h"
#include "player/player_host.h"
#include "player/wait/selecter.h"
#include "script/script_context.h"
#include "sound/cd/cd_player.h"

namespace quox {

namespace {

std::optional<ScriptValue> CmdCdWait(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  const int32_t ms = argc >= 1 ? args[0].Int() : 0;
  if (ms < 1) return std::nullopt;
  const SystemData& sd = *ctx.system;
  // No play position is kept, so the wait is the whole time asked for.
  const int64_t left = int64_t{ms} - int64_t{GetCdElapsedMs(0)};
  if (left <= 0) return std::nullopt;
  classSelecter selecter(GameWindow(), &ctx);
  SelectItemSetArea(*selecter.AddItem(0), 0, 0, sd.WindowSize[0], sd.WindowSize[1]);
  selecter.Wait(static_cast<uint32_t>(left));
  return std::nullopt;
}

const CommandBinding kCdWaitCommands[] = {
    {"CDWait", CmdCdWait},
};

}  // namespace

void BindCdWaitCommands(CommandTable& table) { BindCommandList(table, kCdWaitCommands); }

}  // namespace quox
