// The script commands of the particle effects: "SnowEffect", "Snow" and "SakuraEffect".
#pragma once

#include "script/command_table.h"

namespace quox {

void BindSceneCommands(CommandTable& table);

}  // namespace quox
