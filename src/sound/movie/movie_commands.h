// The movie commands: "MoviePlay" plays a movie in the game window and blocks the script
// until it ends; "MovieVolumeSet" and "MovieVolumeGet" (one handler) set and read the
// movie volume in per mille.
#pragma once

#include "script/command_table.h"

namespace quox {

void BindMovieCommands(CommandTable& table);

}  // namespace quox
