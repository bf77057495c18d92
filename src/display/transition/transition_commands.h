// The script commands that freeze and resume drawing ("DrawStop", "DrawStart") and run
// transitions and effects through the game window's dispatcher.
#pragma once
#include "script/command_table.h"

namespace quox {

void BindTransitionCommands(CommandTable& table);

}  // namespace quox
