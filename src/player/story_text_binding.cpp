/*
 * Fills the command table with the history, setting and text-style commands.
 */
#include "player/story_text_binding.h"

namespace quox {

void BindStoryTextCommands(CommandTable& table) {
  BindHistoryCommands(table);
  BindSettingCommands(table);
  BindTextStyleCommands(table);
}

}  // namespace quox
