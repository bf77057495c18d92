// The script commands that make, show, move and delete script sprites, and the wait for a
// sprite's once animation.
#pragma once
#include "script/command_table.h"

namespace quox {

void BindSpriteCommands(CommandTable& table);

}  // namespace quox
