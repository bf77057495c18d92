/*
 * Turns the code words of compiled tables back into one line of text and finds operand records by
 * type and name. DisassembleWords walks the words and has OperandText render each operand, which
 * reads names through PoolText and numbers through CellAt. Names are converted from CP932 to UTF-8
 * before they are shown or compared, so callers pass and expect UTF-8. The functions only read the
 * tables and share no state.
 */
#include "support/script_disasm.h"

#include <climits>

#include "platform/bytes.h"
#include "platform/text.h"

namespace quox::test {
namespace {

std::string PoolText(const CompiledTables& t, uint32_t offset) {
  std::string s;
  // Stops at a zero byte or at the end of the pool, so an offset past the end gives an empty text.
  for (size_t i = offset; i < t.pool.size() && t.pool[i] != 0; ++i) s.push_back(char(t.pool[i]));
  return Cp932ToUtf8(s);
}

bool CellAt(const CompiledTables& t, uint32_t offset, int32_t& value) {
  // A cell that does not lie wholly inside the pool leaves value as it was; TokenCell counts on
  // that to keep its INT32_MIN.
  if (!RangeInside(offset, 4, t.pool.size())) return false;
  value = LoadI32LE(t.pool.data() + offset);
  return true;
}

}  // namespace

std::string OperandText(const CompiledTables& t, uint32_t index) {
  if (index == 0) return "_";
  // An index past the table is shown as "?" and its number, so a listing of broken code still runs
  // to its end.
  if (index >= t.operands.size()) return "?" + std::to_string(index);
  const OperandRecord& op = t.operands[index];
  int32_t v = 0;
  switch (op.type) {
    case OPERAND_COMMAND:
    case OPERAND_FLAG_TABLE:
    case OPERAND_NAMED_STRING:
      return PoolText(t, op.a);
    case OPERAND_TOKEN: {
      std::string name = PoolText(t, op.a);
      if ((name == "{" || name == "}") && CellAt(t, op.b, v) && v != -1)
        name += "@" + std::to_string(v);
      return name;
    }
    case OPERAND_INT_CONSTANT:
      return CellAt(t, op.b, v) ? "N" + std::to_string(v) : "N?";
    case OPERAND_STRING_CONSTANT:
      return "S\"" + PoolText(t, op.b) + "\"";
    case OPERAND_INDEXED_FLAG:
    case OPERAND_INDEXED_STRING: {
      std::string owner = "@" + std::to_string(op.c);
      // op.c is the pool offset of the index cell. The integer constant whose own cell (b) has the
      // same offset is its owner, and since only that type matches, the recursion goes one level
      // deep.
      for (uint32_t i = 1; i < t.operands.size(); ++i) {
        if (t.operands[i].type == OPERAND_INT_CONSTANT && t.operands[i].b == op.c) {
          owner = OperandText(t, i);
          break;
        }
      }
      return PoolText(t, op.a) + "[" + owner + "]";
    }
    case OPERAND_SLOT:
      return "s" + std::to_string(op.b);
    default:
      return "type" + std::to_string(op.type) + "#" + std::to_string(index);
  }
}

std::string DisassembleWords(const CompiledTables& t) {
  std::string out;
  auto add = [&](const std::string& word) {
    if (!out.empty()) out += ' ';
    out += word;
  };
  size_t i = 0;
  while (i < t.code.size()) {
    uint32_t head = t.code[i];
    add(OperandText(t, head));
    bool command =
        head != 0 && head < t.operands.size() && t.operands[head].type == OPERAND_COMMAND;
    // Anything but a command, and a command that is the last word and so has no count, is listed
    // alone; the walk then moves on by one word.
    if (!command || i + 1 >= t.code.size()) {
      ++i;
      continue;
    }
    uint32_t count = t.code[i + 1];
    add(std::to_string(count));
    i += 2;
    // The words {command, 2, 5, 0} list as the command's name, "2", operand 5 and "_". A count
    // larger than the words left stops at the end of the code.
    for (uint32_t a = 0; a < count && i < t.code.size(); ++a, ++i) add(OperandText(t, t.code[i]));
  }
  return out;
}

int32_t TokenCell(const CompiledTables& t, std::string_view name) {
  uint32_t i = FindOperand(t, OPERAND_TOKEN, name);
  int32_t v = INT32_MIN;
  if (i != UINT32_MAX) CellAt(t, t.operands[i].b, v);
  return v;
}

uint32_t FindOperand(const CompiledTables& t, uint32_t type, std::string_view name) {
  // Starts at 1 because operand 0 stands for "no operand" and is not a match.
  for (uint32_t i = 1; i < t.operands.size(); ++i) {
    const OperandRecord& op = t.operands[i];
    if (op.type == type && PoolText(t, op.a) == name) return i;
  }
  return UINT32_MAX;
}

}  // namespace quox::test
