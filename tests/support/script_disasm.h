// A word-by-word listing of compiled tables for golden tests of the text-script compiler.
//
// Words are separated by one blank; a command word is followed by its count as a plain
// number and its arguments. Operands are shown as:
//   command, label, operator token, "else"   its name              StrOut  START  >  else
//   "{" and "}"                             name@cell (cell -1: no @)   {@20  }@14
//   integer constant                        N<value>               N5  N-2
//   string constant                         S"<text>"              S"big"
//   table name / named string               its name               Flag  主人公
//   indexed flag / string                   name[<owner of cell>]  Flag[N1]  String[N0]
//   temporary slot                          s<number>              s0
//   operand 0                               _
// Texts are shown in UTF-8. The index of an indexed variable shows the integer constant
// that owns the index cell (@<offset> when no constant owns it).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "script/script_format.h"

namespace quox::test {

std::string DisassembleWords(const CompiledTables& tables);
// The operand shown as above.
std::string OperandText(const CompiledTables& tables, uint32_t operand);
// The cell of the type-1 record named name (UTF-8), or INT32_MIN when there is none.
int32_t TokenCell(const CompiledTables& tables, std::string_view name);
// The index of the first operand of that type and (UTF-8) name, or UINT32_MAX.
uint32_t FindOperand(const CompiledTables& tables, uint32_t type, std::string_view name);

}  // namespace quox::test
