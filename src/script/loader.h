// Loading a script into a freshly pushed record: a compiled .qxs file (its tables checked
// and copied), or a text script handed to the built-in compiler.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "script/script_context.h"
#include "script/script_format.h"

namespace quox {

// Every pool byte of a compiled file whose scramble flag is exactly 1 is stored exclusive-or
// this constant. Files made for this engine are written with the same one.
constexpr uint8_t kPoolScrambleKey = 0xA7;

// Parses and checks compiled-script bytes (which begin with "QXS") into tables: counts,
// offsets and sizes inside the file, the slot count within the operand count, pool offsets of
// operands inside the pool (a cell needs 4 bytes), slot numbers below the slot count. The pool is
// unscrambled; type 0 caches are cleared. On failure returns false and sets *why to a short reason.
bool ParseCompiledScript(std::span<const uint8_t> bytes, CompiledTables& out,
                         std::string* why = nullptr);

// The same checks for tables from any source (the compiler's output too). Each slot is
// named by a slot operand of its own, so the slot count may not exceed the operand count:
// what a file can hold bounds what loading it allocates. These are what
// the interpreter needs to run a script safely, and no more: a compiled file from
// elsewhere may break the compiler's own layout rules (ValidateCompiledTables, which the
// compiler's tests and fuzzing use) and still load, since the interpreter checks each
// word it reads.
bool ValidateScriptTables(const CompiledTables& tables, std::string* why = nullptr);

// Loads the script named name (archives data09..data01, then disk, without regard to case)
// into rec, which must be empty. True when loaded. A file that cannot be read shows the
// "File Access Error" box (Abort, Retry, Ignore); a refused compiled file or a text script
// that fails to compile shows its box; the record then stays empty.
bool LoadScriptFile(ScriptContext& ctx, ScriptRecord& rec, const char* name);

// The part of LoadScriptFile after the read: data is the whole file named name, compiled or
// text (taken over). Same boxes and result. Fuzzing hands its bytes in here, in memory.
bool LoadScriptBytes(ScriptContext& ctx, ScriptRecord& rec, const char* name,
                     std::vector<uint8_t>&& data);

// Fills rec from tables (taking them over) and attaches the already-read bytes of name.
// Used by the loader and by the save-state restorer.
void InstallScriptTables(ScriptContext& ctx, ScriptRecord& rec, const char* name,
                         CompiledTables&& tables);

}  // namespace quox
