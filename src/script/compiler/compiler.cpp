#include "script/compiler/compiler.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/bytes.h"
#include "platform/widgets/msgbox.h"
#include "platform/winapi.h"
#include "script/compiler/compiler_text.h"

namespace quox {

namespace compiler_detail {

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  if (n > 0) {
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<size_t>(n));
  }
  va_end(args);
  return out;
}

int Box(const std::string& text, uint32_t buttons) {
  return MessageBox(nullptr, text, "Quox Compiler Error", buttons | MB_ICONSTOP);
}

}  // namespace compiler_detail

namespace {

// Shrinks a table whose capacity is more than half again its size (and more than a page),
// leaving room for one more entry: the loader appends a guard byte to the pool.
template <typename T>
void ReleaseUnusedReserve(std::vector<T>& table) {
  const size_t spare = table.capacity() - table.size();
  if (spare <= table.size() / 2 || spare * sizeof(T) <= 4096) return;
  std::vector<T> tight;
  tight.reserve(table.size() + 1);
  tight.assign(table.begin(), table.end());
  table.swap(tight);
}

}  // namespace

bool CompileScript(std::string& text, CompiledTables& out) {
  out = CompiledTables{};
  size_t length = 0;
  size_t tokens = 0;
  if (compiler_detail::CheckAndNormalise(text, &length, &tokens)) {
    // The tables from the count of words and symbols, so that they are not copied as they
    // grow, with about a quarter to spare: scripts give up to about one code word and half
    // an operand per token, and a pool of up to their length. The loader keeps what is
    // reserved here, so it stays within what the text itself can fill.
    out.code.reserve(tokens + tokens / 4 + 16);
    out.operands.reserve(tokens / 2 + tokens / 8 + 16);
    out.pool.reserve(length + 16);
  } else {
    if (!CheckQuotationSymmetry(text) || !CheckParenthesisSymmetry(text) ||
        !CheckFlagBrackets(text) || !CheckBraceSymmetry(text) || !CheckCalculationSymbols(text) ||
        !CheckDoubleByteSpace(text))
      return false;
    length = NormaliseScriptText(text);
  }
  ParseScriptText(std::string_view(text.data(), length), out);
  // Text that makes few records of many tokens (deep nesting, say) leaves most of the
  // reserve unused: hand it back rather than keep it with the loaded script.
  ReleaseUnusedReserve(out.code);
  ReleaseUnusedReserve(out.operands);
  ReleaseUnusedReserve(out.pool);
  LinkScriptCode(out);
  return true;
}

namespace {

bool Problem(std::string* problem, const char* format, uint64_t a = 0, uint64_t b = 0) {
  if (problem) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, format, static_cast<unsigned long long>(a),
                  static_cast<unsigned long long>(b));
    *problem = buffer;
  }
  return false;
}

}  // namespace

bool ValidateCompiledTables(const CompiledTables& t, std::string* problem) {
  const uint64_t poolSize = t.pool.size();
  const uint64_t operandCount = t.operands.size();
  const uint64_t codeCount = t.code.size();
  if (codeCount > INT32_MAX || operandCount > INT32_MAX || poolSize > INT32_MAX)
    return Problem(problem, "table too large");
  if (operandCount == 0) return Problem(problem, "no reserved operand 0");
  const OperandRecord& zero = t.operands[0];
  if (zero.type != 0 || zero.a != 0 || zero.b != 0 || zero.c != 0)
    return Problem(problem, "operand 0 is not empty");

  auto text = [&](uint32_t offset) {
    return offset < poolSize &&
           std::memchr(t.pool.data() + offset, 0, poolSize - offset) != nullptr;
  };
  auto cell = [&](uint32_t offset) { return RangeInside(offset, 4, poolSize); };
  auto target = [&](uint32_t offset) {
    int32_t v = LoadI32LE(t.pool.data() + offset);
    return v == -1 || (v >= 0 && uint64_t(v) < codeCount);
  };
  for (uint64_t i = 1; i < operandCount; ++i) {
    const OperandRecord& op = t.operands[i];
    bool ok = true;
    switch (op.type) {
      case OPERAND_COMMAND:
        ok = text(op.a) && op.c == 0;
        break;
      case OPERAND_TOKEN:
        ok = text(op.a) && cell(op.b) && target(op.b);
        break;
      case OPERAND_NAMED_INTEGER:
        ok = text(op.a) && cell(op.b);
        break;
      case OPERAND_STRING:
      case OPERAND_STRING_CONSTANT:
        ok = text(op.b);
        break;
      case OPERAND_INT_CONSTANT:
        ok = cell(op.b);
        break;
      case OPERAND_FLAG_TABLE:
      case OPERAND_NAMED_STRING:
        ok = text(op.a);
        break;
      case OPERAND_INDEXED_FLAG:
      case OPERAND_INDEXED_STRING:
        ok = text(op.a) && cell(op.c);
        break;
      case OPERAND_SLOT:
      case OPERAND_SLOT_INTEGER:
      case OPERAND_SLOT_STRING:
        ok = op.b < t.slotCount;
        break;
      default:
        return Problem(problem, "operand %llu has unknown type %llu", i, op.type);
    }
    if (!ok)
      return Problem(problem, "operand %llu (type %llu) refers outside its tables", i, op.type);
  }

  uint64_t pc = 0;
  while (pc < codeCount) {
    uint32_t head = t.code[pc];
    if (head >= operandCount) return Problem(problem, "word %llu names operand %llu", pc, head);
    if (t.operands[head].type != OPERAND_COMMAND) {
      ++pc;
      continue;
    }
    if (pc + 1 >= codeCount) return Problem(problem, "command at word %llu has no count", pc);
    uint64_t count = t.code[pc + 1];
    if (count > codeCount - pc - 2)
      return Problem(problem, "arguments of the command at word %llu run past the code", pc);
    for (uint64_t a = 0; a < count; ++a) {
      if (t.code[pc + 2 + a] >= operandCount)
        return Problem(problem, "argument word %llu names operand %llu", pc + 2 + a,
                       t.code[pc + 2 + a]);
    }
    pc += 2 + count;
  }
  return true;
}

}  // namespace quox
