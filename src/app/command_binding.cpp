#include "app/command_binding.h"

#include "display/particle_commands.h"
#include "player/player_commands.h"

namespace quox {

void BindAllCommands(CommandTable& table) {
  BindScriptCoreCommands(table);
  BindSceneCommands(table);
  BindPlayerCommands(table);
}

}  // namespace quox
