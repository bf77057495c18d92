#include "app/command_binding.h"

#include "display/graphic_commands.h"
#include "display/graphic_motion_commands.h"
#include "display/particle_commands.h"
#include "display/sprite_commands.h"
#include "display/text_commands.h"
#include "display/transition_commands.h"
#include "player/player_commands.h"

namespace quox {

void BindAllCommands(CommandTable& table) {
  BindScriptCoreCommands(table);
  BindSceneCommands(table);
  BindGraphicCommands(table);
  BindGraphicMotionCommands(table);
  BindSpriteCommands(table);
  BindTransitionCommands(table);
  BindTextCommands(table);
  BindPlayerCommands(table);
}

}  // namespace quox
