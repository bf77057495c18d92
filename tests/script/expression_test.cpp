#include "script/expression.h"

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "script/command_table.h"
#include "script/interpreter.h"
#include "support/qxs_writer.h"
#include "support/script_harness.h"

namespace quox {
namespace {

using test::QxsBuilder;

// The harness with this file's rows bound (whatever the core binder already does).
struct ScriptHarness : test::ScriptHarness {
  ScriptHarness() { BindExpressionCommands(table()); }
};

// Hand-made arguments of "=" from a readable line: numbers are integer constants, words in
// double quotes string constants, anything else a token ("+", "=", a label, ...).
struct ArgList {
  std::deque<int32_t> cells;
  std::deque<std::string> texts;
  std::vector<ScriptArg> args;

  ArgList& Int(int32_t v, uint32_t type = OPERAND_INT_CONSTANT) {
    cells.push_back(v);
    ScriptArg a;
    a.kind = ArgKind::Integer;
    a.operandType = type;
    a.cell = IntCell::AtWord(&cells.back());
    args.push_back(a);
    return *this;
  }
  ArgList& Text(std::string_view s, uint32_t type) {
    texts.emplace_back(s);
    ScriptArg a;
    a.kind = ArgKind::String;
    a.operandType = type;
    a.text = texts.back().c_str();
    args.push_back(a);
    return *this;
  }
  ArgList& Str(std::string_view s) { return Text(s, OPERAND_STRING_CONSTANT); }
  ArgList& Tok(std::string_view s) { return Text(s, OPERAND_TOKEN); }
  ArgList& NoRef(uint32_t type) {
    ScriptArg a;
    a.operandType = type;
    args.push_back(a);
    return *this;
  }

  static ArgList Parse(const std::string& line) {
    ArgList l;
    std::istringstream in(line);
    std::string w;
    while (in >> w) {
      bool number = std::isdigit(static_cast<unsigned char>(w[0])) ||
                    (w.size() > 1 && w[0] == '-' && std::isdigit(static_cast<unsigned char>(w[1])));
      if (number)
        l.Int(static_cast<int32_t>(std::strtoll(w.c_str(), nullptr, 10)));
      else if (w.size() >= 2 && w.front() == '"' && w.back() == '"')
        l.Str(w.substr(1, w.size() - 2));
      else
        l.Tok(w);
    }
    return l;
  }

  std::optional<ScriptValue> Eval() const { return EvaluateAssignment(args); }
};

TEST(ScriptArithmetic, DivisionAndWrapTable) {
  struct Row {
    char op;
    int32_t a, b, expected;
  } rows[] = {
      {'/', 7, 2, 3},
      {'/', -7, 2, -3},
      {'/', 7, 0, 0},
      {'/', 0, 5, 0},
      {'%', 7, 0, 0},
      {'%', -7, 3, -1},
      {'%', 7, -3, 1},
      {'/', INT_MIN, -1, INT_MIN},
      {'%', INT_MIN, -1, 0},
      {'+', INT_MAX, 1, INT_MIN},
      {'-', INT_MIN, 1, INT_MAX},
      {'*', 0x10000, 0x10000, 0},
      {'*', INT_MIN, -1, INT_MIN},
  };
  for (const Row& r : rows) {
    int32_t got = r.op == '/'   ? ScriptDiv(r.a, r.b)
                  : r.op == '%' ? ScriptMod(r.a, r.b)
                  : r.op == '+' ? ScriptAdd(r.a, r.b)
                  : r.op == '-' ? ScriptSub(r.a, r.b)
                                : ScriptMul(r.a, r.b);
    EXPECT_EQ(got, r.expected) << r.a << ' ' << r.op << ' ' << r.b;
  }
}

TEST(AssignExpression, IntegerModeTable) {
  struct Row {
    const char* line;
    int32_t expected;
  } rows[] = {
      {"2 + 3 * 4", 14},
      {"10 - 4 - 3", 3},  // left-associative
      {"1 < 2 = 1", 1},   // one level for comparisons, left to right
      {"3 > 2 > 0", 1},
      {"2 = 2 + 0", 1},
      {"7 / 2", 3},
      {"-7 / 2", -3},
      {"7 % 0", 0},
      {"7 / 0", 0},
      {"0 / 5", 0},
      {"-7 % 3", -1},
      {"- 5", -5},  // a leading operator works on the leading 0
      {"* 5", 0},
      {"+ 5", 5},
      {"2 3", 3},          // two values with no operator give the second
      {"5 + \"x\"", 5},    // strings are ignored in integer mode
      {"2 + LABEL 3", 5},  // tokens that are no operators are ignored
      {"2 + ^ 3", 5},
      {"2 +", 2},  // a missing operand reads as 0
      {"-2147483648 / -1", INT_MIN},
      {"-2147483648 % -1", 0},
      {"2147483647 + 1", INT_MIN},
      {"+ 2 * 3", 6},  // first operand a token: integer mode
  };
  for (const Row& r : rows) {
    std::optional<ScriptValue> v = ArgList::Parse(r.line).Eval();
    ASSERT_TRUE(v.has_value()) << r.line;
    EXPECT_EQ(v->kind, VALUE_INTEGER) << r.line;
    EXPECT_EQ(v->number, r.expected) << r.line;
  }
}

TEST(AssignExpression, StringModeJoinsOrCompares) {
  struct Row {
    const char* line;
    bool isString;
    const char* text;
    int32_t number;
  } rows[] = {
      {"\"ab\" + \"c\"", true, "abc", 0},
      {"\"a\" - \"b\"", true, "ab", 0},  // operators are not looked at
      {"\"x\" + 5", true, "x", 0},       // integers are ignored
      {"\"abc\" = \"abc\"", false, nullptr, 1},
      {"\"abc\" = \"abd\"", false, nullptr, 0},
      {"\"ab\" \"c\" = \"abc\"", false, nullptr, 1},   // joined before comparing
      {"\"a\" = \"a\" = \"zzz\"", false, nullptr, 1},  // behind a second "=" is dropped
      {"\"a\" = \"\"", false, nullptr, 0},
  };
  for (const Row& r : rows) {
    std::optional<ScriptValue> v = ArgList::Parse(r.line).Eval();
    ASSERT_TRUE(v.has_value()) << r.line;
    if (r.isString) {
      EXPECT_EQ(v->kind, VALUE_STRING) << r.line;
      EXPECT_EQ(v->string, r.text) << r.line;
    } else {
      EXPECT_EQ(v->kind, VALUE_INTEGER) << r.line;
      EXPECT_EQ(v->number, r.number) << r.line;
    }
  }
  // Every part empty, or parts without a reference: no value, the target keeps its text.
  EXPECT_FALSE(ArgList().Str("").Tok("+").Str("").Eval().has_value());
  EXPECT_FALSE(ArgList().NoRef(OPERAND_INDEXED_STRING).Tok("+").Str("").Eval().has_value());
  // A part without a reference contributes nothing.
  std::optional<ScriptValue> v = ArgList().Str("a").Tok("+").NoRef(OPERAND_INDEXED_STRING).Eval();
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->string, "a");
}

TEST(AssignExpression, AJoinStopsAtItsLimitOnACharacterBoundary) {
  const std::string nearlyFull(kMaxJoinedBytes - 1, 'a');
  struct Row {
    std::string first, second;
    size_t length;
  } rows[] = {
      {nearlyFull, "b", kMaxJoinedBytes},             // exactly at the limit: whole
      {nearlyFull, "bc", kMaxJoinedBytes},            // one byte over: cut
      {nearlyFull, "\x82\xa0", kMaxJoinedBytes - 1},  // a double-byte character is not split
      {nearlyFull + "a", "b", kMaxJoinedBytes},       // full already: nothing more joins
  };
  for (const Row& r : rows) {
    std::optional<ScriptValue> v = ArgList().Str(r.first).Tok("+").Str(r.second).Eval();
    ASSERT_TRUE(v && v->kind == VALUE_STRING);
    EXPECT_EQ(v->string.size(), r.length) << r.second;
    EXPECT_EQ(v->string.compare(0, nearlyFull.size(), nearlyFull), 0);
  }
}

TEST(AssignExpression, SingleOperandAndFirstOperandKinds) {
  std::optional<ScriptValue> v = ArgList().Int(-9, OPERAND_INDEXED_FLAG).Eval();
  ASSERT_TRUE(v && v->kind == VALUE_INTEGER);
  EXPECT_EQ(v->number, -9);

  v = ArgList().Str("").Eval();  // an empty text with a reference is still a text
  ASSERT_TRUE(v && v->kind == VALUE_STRING);
  EXPECT_EQ(v->string, "");

  EXPECT_FALSE(ArgList().NoRef(OPERAND_INDEXED_STRING).Eval().has_value());

  // A table name without index counts as an integer that cannot be read.
  v = ArgList().NoRef(OPERAND_FLAG_TABLE).Eval();
  ASSERT_TRUE(v && v->kind == VALUE_INTEGER);
  EXPECT_EQ(v->number, 0);
  v = ArgList().NoRef(OPERAND_FLAG_TABLE).Tok("+").Int(4).Eval();
  ASSERT_TRUE(v && v->kind == VALUE_INTEGER);
  EXPECT_EQ(v->number, 4);

  // Tokens, commands and untyped slots give a value of no kind, alone or first.
  for (uint32_t type : {uint32_t(OPERAND_COMMAND), uint32_t(OPERAND_SLOT)}) {
    v = ArgList().NoRef(type).Eval();
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->kind, VALUE_NONE);
    v = ArgList().NoRef(type).Tok("+").Int(1).Eval();
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->kind, VALUE_NONE);
  }
  v = ArgList().Tok("+").Eval();
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->kind, VALUE_NONE);

  EXPECT_FALSE(EvaluateAssignment({}).has_value());
}

// ---- through the loader and interpreter

TEST(AssignCommand, StoresIntoFlagsStringsAndSlots) {
  ScriptHarness h;
  QxsBuilder b;
  // Flag[1] = (2 + 3) * 4: the group is computed into a slot first.
  uint32_t s0 = b.Slot(0);
  b.Expr(s0, {b.IntConst(2), b.Token("+"), b.IntConst(3)});
  b.Expr(b.Flag(1), {s0, b.Token("*"), b.IntConst(4)});
  // Flag[2] = -Flag[3] with Flag[3] = 5.
  b.Expr(b.Flag(3), {b.IntConst(5)});
  b.Expr(b.Flag(2), {b.Token("-"), b.Flag(3)});
  // String[1] = "ab" + String[2] with String[2] = "c"; String[3] = "" + String[4] keeps "old".
  b.Expr(b.StringVar(2), {b.StrConst("c")});
  b.Expr(b.StringVar(1), {b.StrConst("ab"), b.Token("+"), b.StringVar(2)});
  b.Expr(b.StringVar(3), {b.StrConst("old")});
  b.Expr(b.StringVar(3), {b.StrConst(""), b.Token("+"), b.StringVar(4)});
  // Flag[4] = String[1] = "abc".
  b.Expr(b.Flag(4), {b.StringVar(1), b.Token("="), b.StrConst("abc")});
  h.AddScript("start.qxs", b);
  h.Run();

  ScriptContext& c = h.ctx();
  EXPECT_EQ(c.Flag[1], 20);
  EXPECT_EQ(c.Flag[2], -5);
  ASSERT_TRUE(c.String[1] && c.String[3]);
  EXPECT_EQ(*c.String[1], "abc");
  EXPECT_EQ(*c.String[3], "old");
  EXPECT_EQ(c.Flag[4], 1);
  EXPECT_EQ(h.boxes().Count(), 0u);
}

TEST(AssignCommand, ATextJoinedOntoItselfStopsGrowingAtTheLimit) {
  // 30 doublings of "ab" would make 2 GiB; the script runs on with the text at the limit.
  ScriptHarness h;
  QxsBuilder b;
  b.Expr(b.StringVar(1), {b.StrConst("ab")});
  for (int i = 0; i < 30; ++i)
    b.Expr(b.StringVar(1), {b.StringVar(1), b.Token("+"), b.StringVar(1)});
  b.Expr(b.Flag(1), {b.IntConst(1)});
  h.AddScript("start.qxs", b);
  h.Run();
  ASSERT_TRUE(h.ctx().String[1]);
  EXPECT_EQ(h.ctx().String[1]->size(), kMaxJoinedBytes);
  EXPECT_EQ(h.ctx().Flag[1], 1);
}

// Builds: Flag[9] = cond; <head>(Flag[9]) { Flag[1] = 1 } [else { Flag[2] = 1 }] Flag[3] = 1
struct IfScript {
  QxsBuilder b;
  void Build(int32_t cond, std::string_view head, bool withElse, bool withArgument = true) {
    b.Expr(b.Flag(9), {b.IntConst(cond)});
    if (withArgument)
      b.Command(head, {b.Flag(9)});
    else
      b.Command(head, {});
    uint32_t open = b.OpenBrace();
    b.Expr(b.Flag(1), {b.IntConst(1)});
    b.CloseBrace(open);
    if (withElse) {
      uint32_t elseOpen = b.ElseBrace(open);
      b.Expr(b.Flag(2), {b.IntConst(1)});
      b.CloseBrace(elseOpen);
    }
    b.Expr(b.Flag(3), {b.IntConst(1)});
  }
};

TEST(IfCommand, RunsExactlyOneBranch) {
  struct Row {
    const char* head;
    int32_t cond;
    bool withElse;
    int32_t thenRan, elseRan;
  } rows[] = {
      {"if", 5, true, 1, 0},   {"if", 0, true, 0, 1},  {"If", 0, true, 0, 1},
      {"If", -1, false, 1, 0}, {"If", 0, false, 0, 0},
  };
  for (const Row& r : rows) {
    ScriptHarness h;
    IfScript s;
    s.Build(r.cond, r.head, r.withElse);
    h.AddScript("start.qxs", s.b);
    h.Run();
    SCOPED_TRACE(std::string(r.head) + "(" + std::to_string(r.cond) + ")");
    EXPECT_EQ(h.ctx().Flag[1], r.thenRan);
    EXPECT_EQ(h.ctx().Flag[2], r.elseRan);
    EXPECT_EQ(h.ctx().Flag[3], 1);
  }
}

TEST(IfCommand, MissingOrNonIntegerConditionAndNoBraceSkipNothing) {
  {  // If() runs the block.
    ScriptHarness h;
    IfScript s;
    s.Build(0, "If", false, /*withArgument=*/false);
    h.AddScript("start.qxs", s.b);
    h.Run();
    EXPECT_EQ(h.ctx().Flag[1], 1);
  }
  {  // A string condition runs the block; If(0) not followed by "{" skips nothing.
    ScriptHarness h;
    QxsBuilder b;
    b.Command("If", {b.StrConst("")});
    uint32_t open = b.OpenBrace();
    b.Expr(b.Flag(1), {b.IntConst(1)});
    b.CloseBrace(open);
    b.Command("If", {b.IntConst(0)});
    b.Expr(b.Flag(2), {b.IntConst(1)});
    h.AddScript("start.qxs", b);
    h.Run();
    EXPECT_EQ(h.ctx().Flag[1], 1);
    EXPECT_EQ(h.ctx().Flag[2], 1);
  }
  {  // An unmatched brace (cell -1) or a target past the code skips nothing.
    ScriptHarness h;
    QxsBuilder b;
    b.Command("If", {b.IntConst(0)});
    b.Word(b.Token("{", -1));
    b.Expr(b.Flag(1), {b.IntConst(1)});
    b.Command("If", {b.IntConst(0)});
    b.Word(b.Token("{", 100000));
    b.Expr(b.Flag(2), {b.IntConst(1)});
    h.AddScript("start.qxs", b);
    h.Run();
    EXPECT_EQ(h.ctx().Flag[1], 1);
    EXPECT_EQ(h.ctx().Flag[2], 1);
  }
}

TEST(CaseCommands, OrdinaryExecutionSkipsTheirBlock) {
  CommandTable table = MakeCommandTable();
  BindExpressionCommands(table);
  std::vector<std::string_view> caseNames;
  for (int32_t i = 0; i < kCommandCount; ++i)
    if (table.entries[size_t(i)].handler == &CmdCase)
      caseNames.push_back(table.entries[size_t(i)].name);
  ASSERT_EQ(caseNames.size(), 25u);
  for (std::string_view name : caseNames) {
    ScriptHarness h;
    QxsBuilder b;
    b.Command(name, {b.IntConst(1), b.StrConst("x")});
    uint32_t open = b.OpenBrace();
    b.Expr(b.Flag(1), {b.IntConst(1)});
    b.CloseBrace(open);
    b.Expr(b.Flag(2), {b.IntConst(1)});
    h.AddScript("start.qxs", b);
    h.Run();
    EXPECT_EQ(h.ctx().Flag[1], 0) << name;
    EXPECT_EQ(h.ctx().Flag[2], 1) << name;
  }
}

}  // namespace
}  // namespace quox
