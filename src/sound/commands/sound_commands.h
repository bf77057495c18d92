// The sound folder's script commands: one binder for src/app, which calls the binder of
// every command file of the folder.
#pragma once
#include "script/command_table.h"

namespace quox {

struct ScriptContext;

void BindSoundCommands(CommandTable& table);

// One per command file.
void BindSoundEntryCommands(CommandTable& table);  // sound_commands.cpp
void BindCdCommands(CommandTable& table);          // cd/cd_commands.cpp
void BindMidiCommands(CommandTable& table);        // midi/midi.cpp

// The sound key of the per-sound group of sound n: -n, wrapping in 32 bits.
int32_t PerSoundGroupKey(int32_t number);

}  // namespace quox
