// The command table: the 360 command names in their fixed order with their interrupt
// flags, and the handlers bound to them. Rows whose subsystem is not built yet have no
// handler and run nothing. Each subsystem binds its own rows in one function of its own
// folder; src/app calls them all at start-up.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

#include "script/script_context.h"

namespace quox {

constexpr int32_t kCommandCount = 360;

struct CommandTable {
  // kCommandCount rows and the terminator (name "", no handler, flag 0).
  std::array<CommandTableEntry, kCommandCount + 1> entries;
  const CommandTableEntry& Terminator() const { return entries[kCommandCount]; }
};

// A table with every name and flag and no handlers.
CommandTable MakeCommandTable();
// The process's table (names and flags filled; handlers as bound so far).
CommandTable& ScriptCommandTable();

// The first row whose name equals name byte for byte, or kCommandCount (the terminator).
int32_t FindCommandIndex(const CommandTable& table, std::string_view name);
// Binds the handler to every row of that name ("Execute" has two). False when no row has
// that name.
bool BindCommand(CommandTable& table, std::string_view name, ScriptCommandHandler handler);

// The script engine's rows: flow ("ScriptCall", "ScriptJump", "Return", "Restart",
// "ScriptExit"), "AlreadyDataWrite", and the expression and utility commands. Calls the
// binders below.
void BindScriptCoreCommands(CommandTable& table);

// The binders of the script folder, one per source file of commands.
void BindFlowCommands(CommandTable& table);         // flow_commands.cpp
void BindAlreadyReadCommands(CommandTable& table);  // already_read.cpp
// "=", "If"/"if" and the 25 Case rows (expression.cpp), and "Wait", timers, clock,
// "Random", string, trigonometric, "Execute", "FlagReset", "TTE" (utility_commands.cpp):
// defined by those files.
void BindExpressionCommands(CommandTable& table);
void BindMiscScriptCommands(CommandTable& table);

}  // namespace quox
