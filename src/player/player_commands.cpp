/*
 * Passes one command table to the binder of each player command file; a new binder has no effect
 * until it is called here.
 */
#include "player/player_commands.h"

namespace quox {

void BindPlayerCommands(CommandTable& table) {
  BindAreaCommands(table);
  BindKeyWaitCommands(table);
  BindModeCommands(table);
  BindWindowEraseCommands(table);
  BindHistoryCommands(table);
  BindSettingCommands(table);
  BindTextStyleCommands(table);
  BindTextOutputCommands(table);
  BindMusicGameCommands(table);
  BindSelectCommands(table);
  BindCdWaitCommands(table);
  BindSaveCommands(table);
}

}  // namespace quox
