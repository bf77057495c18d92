// The script commands that load pictures into layers and change the layers themselves
// (showing, moving, deleting, swapping, copying, filters, colour effects, queries).
#pragma once
#include "script/command_table.h"

namespace quox {

void BindGraphicCommands(CommandTable& table);

}  // namespace quox
