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
void BindHistoryCommands(CommandTable& table);      // history_commands.cpp
void BindSettingCommands(CommandTable& table);      // setting_commands.cpp
void BindTextStyleCommands(CommandTable& table);    // text_style_commands.cpp
void BindTextOutputCommands(CommandTable& table);   // text_output.cpp
void BindMusicGameCommands(CommandTable& table);    // music_game.cpp
void BindSelectCommands(CommandTable& table);       // choice/select_commands.cpp
void BindCdWaitCommands(CommandTable& table);       // cd_wait.cpp
void BindSaveCommands(CommandTable& table);         // save/save_commands.cpp

}  // namespace quox
