// The player's script commands: one binder for src/app, which calls the binder of every
// command file of this folder.
#pragma once

#include "script/command_table.h"

namespace quox {

void BindPlayerCommands(CommandTable& table);

// One per command file.
void BindAreaCommands(CommandTable& table);         // area_commands.cpp
void BindKeyWaitCommands(CommandTable& table);      // key_wait.cpp
void BindModeCommands(CommandTable& table);         // modes.cpp
void BindWindowEraseCommands(CommandTable& table);  // window_erase.cpp

}  // namespace quox
