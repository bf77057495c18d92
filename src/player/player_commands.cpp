#include "player/player_commands.h"

namespace quox {

void BindPlayerCommands(CommandTable& table) {
  BindAreaCommands(table);
  BindKeyWaitCommands(table);
  BindModeCommands(table);
  BindWindowEraseCommands(table);
}

}  // namespace quox
