/*
 * Fills the command table for the script side by passing the same table to one bind function after
 * another, each adding the commands of its own subsystem; no state is kept here between calls.
 */
#include "app/command_binding.h"

#include "app/file_commands.h"
#include "display/scene_commands/graphic_commands.h"
#include "display/scene_commands/graphic_motion_commands.h"
#include "display/scene_commands/particle_commands.h"
#include "display/scene_commands/sprite_commands.h"
#include "display/text/text_box.h"
#include "display/text/text_commands.h"
#include "display/transition/transition_commands.h"
#include "display/window/window_commands.h"
#include "player/player_commands.h"
#include "sound/commands/sound_commands.h"

namespace quox {

// A new subsystem needs a bind call of its own in this list.
void BindAllCommands(CommandTable& table) {
  BindScriptCoreCommands(table);
  BindSceneCommands(table);
  BindFileCommands(table);
  BindWindowCommands(table);
  BindTextBoxCommands(table);
  BindGraphicCommands(table);
  BindGraphicMotionCommands(table);
  BindSpriteCommands(table);
  BindTransitionCommands(table);
  BindTextCommands(table);
  BindPlayerCommands(table);
  BindSoundCommands(table);
}

}  // namespace quox
