// The command table: the 360 command names in their fixed order with their interrupt
// flags, and the handlers bound to them. Rows whose subsystem is not built yet have no
// handler and run nothing. Each subsystem binds its own rows in one function of its own
// folder; src/app calls them all at start-up.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "script/script_context.h"

namespace quox {

constexpr int32_t kCommandCount = 360;

struct CommandTable {
  // kCommandCount rows and the terminator (name "", no handler, flag 0).
  std::array<CommandTableEntry, kCommandCount + 1> entries;
  const CommandTableEntry& Terminator() const { return entries[kCommandCount]; }
  // What BindCommandList found wrong: a name that is no row, a row bound a second time.
  std::vector<std::string> bindingProblems;
};

// One line of a command file's binding list: a row's name and its handler.
struct CommandBinding {
  std::string_view name;
  ScriptCommandHandler handler;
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
// Binds every line of a command file's list. A name that is no row, and a row that already
// has a handler, are added to table.bindingProblems and written to the developer log.
void BindCommandList(CommandTable& table, std::span<const CommandBinding> list);

// The rows the interpreter treats specially, found by name in the table once (a missing
// name stops the program: the table itself would be wrong).
struct SpecialRows {
  int32_t strOut, strOutNW, strOutNWC, nameOut;  // text output: repeated while text remains
  int32_t assign;                                // "=": the placeholder before assigned calls
  bool IsTextOutput(int32_t row) const {
    return row == strOut || row == strOutNW || row == strOutNWC || row == nameOut;
  }
};
const SpecialRows& GetSpecialRows();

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
