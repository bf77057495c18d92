/*
 * Evaluates the right side of script assignments and skips the blocks behind conditions that do
 * not hold. CmdAssign hands its arguments to EvaluateAssignment, where the first operand picks the
 * mode: integer arithmetic goes through a postfix list and a value stack, text is joined or
 * compared. The result travels back as an optional value, in which nullopt means that the target
 * is left alone. CmdIf and CmdCase give back no value and act only through the executing record,
 * by moving its next position past a block. BindExpressionCommands makes the handlers reachable by
 * command name.
 */
#include "script/expression.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"
#include "script/command_table.h"

namespace quox {

// Signed overflow is undefined in C++, so the sum is formed in unsigned arithmetic and cast back:
// 2147483647 + 1 gives -2147483648.
int32_t ScriptAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t ScriptSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
// Only the low 32 bits of the product survive: 65536 * 65536 gives 0.
int32_t ScriptMul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
int32_t ScriptDiv(int32_t a, int32_t b) {
  // The zero divisor has to be caught before the division, which would otherwise be undefined; -7
  // / 2 passes both tests and gives -3.
  if (a == 0 || b == 0) return 0;
  if (a == INT32_MIN && b == -1) return INT32_MIN;  // the wrapped quotient
  return a / b;
}
// The remainder pairs with ScriptDiv's truncation: -7 % 3 gives -1, not 2.
int32_t ScriptMod(int32_t a, int32_t b) {
  if (b == 0 || b == -1) return 0;  // x % -1 is always 0; avoids the INT_MIN trap
  return a % b;
}

namespace {

// Ignored operands take no part in an expression; they neither end it nor count as 0.
enum class OperandClass { Ignored, Operator, Integer, String };

// The test goes by the operand's type, not by whether a value was found. OPERAND_SLOT is in
// neither this list nor the string list, so such an operand is Ignored.
bool IsIntegerType(uint32_t type) {
  return type == OPERAND_NAMED_INTEGER || type == OPERAND_INT_CONSTANT ||
         type == OPERAND_FLAG_TABLE || type == OPERAND_INDEXED_FLAG || type == OPERAND_SLOT_INTEGER;
}

bool IsStringType(uint32_t type) {
  return type == OPERAND_STRING || type == OPERAND_STRING_CONSTANT ||
         type == OPERAND_NAMED_STRING || type == OPERAND_INDEXED_STRING ||
         type == OPERAND_SLOT_STRING;
}

bool IsOperatorChar(char c) {
  switch (c) {
    case '%':
    case '*':
    case '/':
    case '+':
    case '-':
    case '<':
    case '=':
    case '>':
      return true;
    default:
      return false;
  }
}

// Only the first character of a token is looked at. A token such as "(" is Ignored, so brackets do
// not group anything.
OperandClass Classify(const ScriptArg& arg) {
  if (arg.operandType == OPERAND_TOKEN) {
    std::string_view t = arg.Text();
    return !t.empty() && IsOperatorChar(t[0]) ? OperandClass::Operator : OperandClass::Ignored;
  }
  if (IsIntegerType(arg.operandType)) return OperandClass::Integer;
  if (IsStringType(arg.operandType)) return OperandClass::String;
  return OperandClass::Ignored;
}

// Only the order of the three levels matters. Comparisons bind weakest, so 1 + 2 < 4 compares 3
// with 4 and gives 1.
int Precedence(char op) {
  switch (op) {
    case '%':
    case '*':
    case '/':
      return 9;
    case '+':
    case '-':
      return 8;
    default:
      return 7;  // < = >
  }
}

int32_t Apply(char op, int32_t left, int32_t right) {
  switch (op) {
    case '+':
      return ScriptAdd(left, right);
    case '-':
      return ScriptSub(left, right);
    case '*':
      return ScriptMul(left, right);
    case '/':
      return ScriptDiv(left, right);
    case '%':
      return ScriptMod(left, right);
    case '<':
      return left < right ? 1 : 0;
    case '=':
      return left == right ? 1 : 0;
    default:
      return left > right ? 1 : 0;  // '>'
  }
}

// One entry of the postfix list: op counts only when isOperator is set, value only when it is not.
struct PostfixItem {
  bool isOperator = false;
  char op = 0;
  int32_t value = 0;
};

// Shunting-yard into postfix with a leading 0, then a stack evaluation in which a missing
// operand reads as 0. All operators are left-associative.
int32_t EvaluateInteger(std::span<const ScriptArg> args) {
  std::vector<PostfixItem> output;
  output.reserve(args.size() + 1);
  // The leading 0 serves as the left side of an expression that starts with a sign: "- 5" becomes
  // 0 5 - and gives -5. In "2 + 3" it stays unused at the bottom of the stack.
  output.push_back({false, 0, 0});
  std::vector<char> ops;
  for (const ScriptArg& arg : args) {
    switch (Classify(arg)) {
      case OperandClass::Integer:
        output.push_back({false, 0, arg.Int()});
        break;
      case OperandClass::Operator: {
        char op = arg.Text()[0];
        // Popping on equal precedence too makes the operators group from the left: 10 - 4 - 3
        // becomes 0 10 4 - 3 - and gives 3. With a plain > it would be 10 - (4 - 3), which is 9.
        while (!ops.empty() && Precedence(ops.back()) >= Precedence(op)) {
          output.push_back({true, ops.back(), 0});
          ops.pop_back();
        }
        ops.push_back(op);
        break;
      }
      default:
        break;
    }
  }
  // The operators left over rise in precedence from bottom to top, so taking them from the top
  // puts the stronger one first: 2 + 3 * 4 ends as 0 2 3 4 * + and gives 14.
  while (!ops.empty()) {
    output.push_back({true, ops.back(), 0});
    ops.pop_back();
  }

  std::vector<int32_t> stack;
  stack.reserve(output.size());
  auto pop = [&stack]() {
    if (stack.empty()) return int32_t{0};
    int32_t v = stack.back();
    stack.pop_back();
    return v;
  };
  for (const PostfixItem& item : output) {
    if (!item.isOperator) {
      stack.push_back(item.value);
      continue;
    }
    // The right operand was pushed last and comes off first; swapping these two lines would turn
    // 10 / 2 into 2 / 10.
    int32_t right = pop();
    int32_t left = pop();
    stack.push_back(Apply(item.op, left, right));
  }
  // The top is the result even when values remain below it; two integers with no operator between
  // them give the second.
  return stack.empty() ? 0 : stack.back();
}

// The whole list is searched for "=" first, because it decides the kind of the result: an integer
// 1 or 0 for a comparison, a text for a join.
std::optional<ScriptValue> EvaluateString(std::span<const ScriptArg> args) {
  bool comparison = false;
  for (const ScriptArg& arg : args) {
    if (arg.operandType == OPERAND_TOKEN && arg.Text() == "=") {
      comparison = true;
      break;
    }
  }
  if (comparison) {
    std::string sides[2];
    int side = 0;
    for (const ScriptArg& arg : args) {
      if (arg.operandType == OPERAND_TOKEN && arg.Text() == "=") {
        if (++side > 1) break;  // operands behind a second "=" are dropped
        continue;
      }
      // Each side is joined before the comparison, so "ab" "c" = "abc" gives 1. Operands that are
      // not strings are left out, not converted to text.
      if (Classify(arg) == OperandClass::String) sides[side] += arg.Text();
    }
    return ScriptValue::Integer(sides[0] == sides[1] ? 1 : 0);
  }
  std::string joined;
  for (const ScriptArg& arg : args) {
    if (Classify(arg) != OperandClass::String) continue;
    const std::string_view part = arg.Text();
    // joined never exceeds the limit, so the subtraction cannot wrap. Once a part has been cut,
    // the operands behind it are dropped as well.
    if (part.size() > kMaxJoinedBytes - joined.size()) {
      joined += CutText(part, kMaxJoinedBytes - joined.size());
      static std::atomic<bool> told{false};
      if (!told.exchange(true))
        std::fprintf(stderr, "quox: a joined text grew past %zu bytes; it is cut there\n",
                     kMaxJoinedBytes);
      break;
    }
    joined += part;
  }
  if (joined.empty()) return std::nullopt;  // the target keeps its former value
  return ScriptValue::String(std::move(joined));
}

}  // namespace

// The types of the later operands do not change the mode. A single string operand is returned even
// when it is empty and so clears its target, while an empty join gives nullopt and leaves the
// target as it was.
std::optional<ScriptValue> EvaluateAssignment(std::span<const ScriptArg> args) {
  if (args.empty()) return std::nullopt;
  const ScriptArg& first = args[0];
  OperandClass firstClass = Classify(first);
  bool firstIsToken = first.operandType == OPERAND_TOKEN;

  if (args.size() == 1) {
    if (firstClass == OperandClass::Integer) return ScriptValue::Integer(first.Int());
    if (firstClass == OperandClass::String) {
      if (!first.IsString()) return std::nullopt;  // no reference
      return ScriptValue::String(std::string(first.Text()));
    }
    // A lone operand that is neither integer nor string gives a value of no kind, which
    // StoreResult does not write into string targets.
    return ScriptValue::None();
  }
  if (firstIsToken || firstClass == OperandClass::Integer)
    return ScriptValue::Integer(EvaluateInteger(args));
  if (firstClass == OperandClass::String) return EvaluateString(args);
  return ScriptValue::None();
}

std::optional<ScriptValue> CmdAssign(ScriptContext&, int32_t argc, const ScriptArg* args) {
  // A negative count must not reach the cast to size_t below, where it would become a huge span.
  if (argc <= 0 || args == nullptr) return std::nullopt;
  return EvaluateAssignment(std::span<const ScriptArg>(args, static_cast<size_t>(argc)));
}

// The skip starts at the record's next position, which ExecuteCommand has already moved behind the
// arguments when this runs.
std::optional<ScriptValue> CmdIf(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  // A missing or non-integer condition runs the block.
  if (argc < 1 || args == nullptr || !args[0].IsInteger()) return std::nullopt;
  if (args[0].Int() != 0) return std::nullopt;
  if (ScriptRecord* rec = ExecutingRecord(ctx)) SkipBlockAtNext(*rec);
  return std::nullopt;
}

std::optional<ScriptValue> CmdCase(ScriptContext& ctx, int32_t, const ScriptArg*) {
  if (ScriptRecord* rec = ExecutingRecord(ctx)) SkipBlockAtNext(*rec);
  return std::nullopt;
}

namespace {

// The 25 Case rows share CmdCase: met in ordinary execution, each skips its block.
const CommandBinding kExpressionCommands[] = {
    {"=", &CmdAssign},
    {"If", &CmdIf},
    {"if", &CmdIf},
    {"Case", &CmdCase},
    {"Case2", &CmdCase},
    {"MouseCase", &CmdCase},
    {"MouseCase2", &CmdCase},
    {"MouseCase2Already", &CmdCase},
    {"MouseKeyCase", &CmdCase},
    {"KeyCase", &CmdCase},
    {"KeyTableCase", &CmdCase},
    {"IndicateUsualCase", &CmdCase},
    {"IndicateCase", &CmdCase},
    {"IndicateUsualTimeCase", &CmdCase},
    {"TimeInterrupt", &CmdCase},
    {"IntervalInterrupt", &CmdCase},
    {"AlreadyIndicatePreceding", &CmdCase},
    {"IndicateString", &CmdCase},
    {"IndicateStringC", &CmdCase},
    {"KeyOverPrev", &CmdCase},
    {"KeyOverNext", &CmdCase},
    {"TabGrurpCheng", &CmdCase},
    {"TogetherIndicateCase", &CmdCase},
    {"WindowMessageCase", &CmdCase},
    {"SelectingKey", &CmdCase},
    {"SelectDisable", &CmdCase},
    {"CursorMoveTypeIndex", &CmdCase},
    {"CursorMoveTypeAuto", &CmdCase},
};

}  // namespace

void BindExpressionCommands(CommandTable& table) { BindCommandList(table, kExpressionCommands); }

}  // namespace quox
