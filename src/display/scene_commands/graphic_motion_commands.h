// The script commands that start fades, motion, scaling, rotation and raster waves of
// layers, and the waits for motion and fades.
#pragma once
#include "script/command_table.h"

namespace quox {

void BindGraphicMotionCommands(CommandTable& table);

}  // namespace quox
