#include "app/command_binding.h"

#include "display/particle_commands.h"
#include "player/story_text_binding.h"

namespace quox {

void BindAllCommands(CommandTable& table) {
  BindScriptCoreCommands(table);
  BindSceneCommands(table);
  BindStoryTextCommands(table);
}

}  // namespace quox
