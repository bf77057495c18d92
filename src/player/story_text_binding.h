// The binders of the story-text command files of the player folder: text output, text
// styles, the player's settings and the history.
#pragma once

namespace quox {

struct CommandTable;

void BindHistoryCommands(CommandTable& table);    // history_commands.cpp
void BindSettingCommands(CommandTable& table);    // setting_commands.cpp
void BindTextStyleCommands(CommandTable& table);  // text_style_commands.cpp

// All of the above.
void BindStoryTextCommands(CommandTable& table);

}  // namespace quox
