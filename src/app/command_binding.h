// The one place that binds the script commands of every subsystem into the command table.
#pragma once

#include "script/command_table.h"

namespace quox {

void BindAllCommands(CommandTable& table);

}  // namespace quox
