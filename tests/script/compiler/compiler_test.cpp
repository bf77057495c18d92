// The text-script compiler: golden listings of the produced code, the exact tables of a
// small script, sharing of records, the parser's boxes and the link passes.
#include "script/compiler/compiler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/text.h"
#include "platform/widgets/msgbox.h"
#include "support/script_disasm.h"

namespace quox {
namespace {

using test::DisassembleWords;

struct Result {
  bool ok = false;
  CompiledTables tables;
  std::vector<std::string> boxes;  // texts in UTF-8
  std::string listing;
};

// Compiles CP932 source and records the boxes it shows.
Result CompileCp932(const std::string& source) {
  RecordingMessageBoxes boxes;
  Result r;
  std::string text = source;
  r.ok = CompileScript(text, r.tables);
  for (size_t i = 0; i < boxes.Count(); ++i) {
    r.boxes.push_back(boxes.TextUtf8(i));
    EXPECT_EQ(boxes.TitleUtf8(i), "Quox Compiler Error");
    EXPECT_EQ(boxes.Boxes()[i].type & MB_ICONMASK, MB_ICONSTOP);
    EXPECT_EQ(boxes.Boxes()[i].owner, nullptr);
  }
  r.listing = DisassembleWords(r.tables);
  if (r.ok) {
    std::string problem;
    EXPECT_TRUE(ValidateCompiledTables(r.tables, &problem)) << problem << "\n"
                                                            << Cp932ToUtf8(source);
  }
  return r;
}

// The same for UTF-8 source.
Result Compile(std::string_view utf8) { return CompileCp932(Utf8ToCp932(utf8)); }

struct Golden {
  const char* source;
  const char* listing;
};

void ExpectGoldens(const std::vector<Golden>& cases) {
  for (const Golden& g : cases) {
    Result r = Compile(g.source);
    EXPECT_TRUE(r.ok) << g.source;
    EXPECT_EQ(r.listing, g.listing) << g.source;
    EXPECT_TRUE(r.boxes.empty()) << g.source
                                 << "\nfirst box: " << (r.boxes.empty() ? "" : r.boxes[0]);
  }
}

TEST(CompilerGolden, WorkedExample) {
  ExpectGoldens({
      {"START\r\n"
       "Flag[1] = 5\r\n"
       "if (Flag[1] > 3) {\r\n"
       "\tStrOut(\"big\") } else {\r\n"
       "\tStrOut(\"small\") }   // done\r\n"
       "ScriptJump(START)\r\n",
       "START Flag[N1] = 1 N5 s0 = 3 Flag[N1] > N3 if 1 s0 {@20 StrOut 1 S\"big\" }@14 else {@24 "
       "StrOut 1 S\"small\" }@20 ScriptJump 1 START"},
  });
}

TEST(CompilerGolden, AssignmentsAndPrecedence) {
  ExpectGoldens({
      {"Flag[1] = 2 + 3 * 4", "Flag[N1] = 5 N2 + N3 * N4"},
      {"Flag[3] = Flag[2] * 2 + 1", "Flag[N3] = 5 Flag[N2] * N2 + N1"},
      {"Flag[1] = (2 + 3) * 4", "s0 = 3 N2 + N3 Flag[N1] = 3 s0 * N4"},
      {"Flag[1] = -2", "Flag[N1] = 1 N-2"},
      {"Flag[1] = 3 - -5", "Flag[N1] = 3 N3 - N-5"},
      {"Flag[1] = - 5 + 1", "Flag[N1] = 4 - N5 + N1"},
      {"Flag[1] = -Flag[2]", "Flag[N1] = 2 - Flag[N2]"},
      {"Flag[1] = 1 < 2 = 1", "Flag[N1] = 5 N1 < N2 = N1"},
      {"GlobalFlag[7] = 0x1F + 010 + 09", "GlobalFlag[N7] = 5 N31 + N8 + N0"},
      // Numbers read as a 32-bit long: saturated.
      {"Flag[1] = 99999999999", "Flag[N1] = 1 N2147483647"},
      {"Flag[1] = -99999999999", "Flag[N1] = 1 N-2147483648"},
      {"Flag[1] = 0x80000000", "Flag[N1] = 1 N2147483647"},
      // The expression takes a number as far as the conversion reads it.
      {"Flag[1] = 0x1Fg", "Flag[N1] = 1 N31 g"},
      {"Flag[1] = 0xg", "Flag[N1] = 1 N0 xg"},
      // The expression ends where a value meets a name without an operator.
      {"Flag[1] = Flag[2] + 1 StrOut(\"x\")", "Flag[N1] = 3 Flag[N2] + N1 StrOut 1 S\"x\""},
      {"Flag[1] = 5; LF()", "Flag[N1] = 1 N5 LF 0"},
      // An assignment to a plain word assigns nothing.
      {"x = 5", "x"},
      {"StrOut = 5 LF()", "LF 0"},
  });
}

TEST(CompilerGolden, Strings) {
  ExpectGoldens({
      {"String[0] = \"a\" + \"b\"", "String[N0] = 3 S\"a\" + S\"b\""},
      {"主人公 = \"太郎\"", "主人公 = 1 S\"太郎\""},
      {"GlobalString[2] = String[1] + \"x\"", "GlobalString[N2] = 3 String[N1] + S\"x\""},
      {"StrOut(\"a  // b, c\")", "StrOut 1 S\"a  // b, c\""},
      {"if (String[1] = \"abc\") {}", "s0 = 3 String[N1] = S\"abc\" if 1 s0 {@10 }@9"},
  });
}

TEST(CompilerGolden, CallsAndArguments) {
  ExpectGoldens({
      {"LF()", "LF 0"},
      {"StrOut( 1 , 2 )", "StrOut 2 N1 N2"},
      {"StrOut(1,)", "StrOut 1 N1"},
      {"StrOut(1,,2)", "StrOut 3 N1 _ N2"},
      {"StrOut(Flag[1])", "StrOut 1 Flag[N1]"},
      {"StrOut(Flag[1] + 1)", "s0 = 3 Flag[N1] + N1 StrOut 1 s0"},
      {"Flag[1] = Random(10)", "Flag[N1] = 0 Random 1 N10"},
      {"StrOut(NumberToString(Flag[1]))", "s1 = 0 NumberToString 1 Flag[N1] StrOut 1 s1"},
      {"Flag[2] = Random(3) + Random(4)",
       "s0 = 0 Random 1 N3 s1 = 0 Random 1 N4 Flag[N2] = 3 s0 + s1"},
      // A group alone is an expression; beside other tokens it is an argument list.
      {"StrOut(\"a,b\", (1, 2))", "s0 = 2 N1 N2 StrOut 2 S\"a,b\" s0"},
      {"StrOut((1, 2) + 1)", "N0 = 0 s0 = 3 N0 + N1 StrOut 1 s0"},
      {"StrOut((1) + 2)", "s0 = 3 N1 + N2 StrOut 1 s0"},
      {"GraphicLoad(1, \"bg.png\") StrOutNW(\"x\")",
       "GraphicLoad 2 N1 S\"bg.png\" StrOutNW 1 S\"x\""},
      // Brackets inside a string neither end the list nor nest.
      {"StrOut(\"a)\", \"(b\") LF()", "StrOut 2 S\"a)\" S\"(b\" LF 0"},
  });
}

TEST(CompilerGolden, ComputedIndex) {
  ExpectGoldens({
      {"Flag[Flag[2] + 1] = 3", "s0 = 3 Flag[N2] + N1 N0 = 1 s0 Flag[N0] = 1 N3"},
      {"Flag[1] = Flag[Flag[2]]", "N0 = 1 Flag[N2] Flag[N1] = 1 Flag[N0]"},
      {"StrOut(String[Random(3)])", "N0 = 0 Random 1 N3 StrOut 1 String[N0]"},
      // An index cell that no constant owns still has its 4 bytes (the pool is padded).
      {"Flag[\"\"];", "Flag[@5]"},
      // The value of this expression is the command record itself: the target is never
      // written into the call statement, whose count would then be read as a statement.
      {"Flag[1] = NumberToString[NumberToString(3)]", "N0 = 0 NumberToString 1 N3"},
  });
}

TEST(CompilerGolden, BlocksAndElse) {
  ExpectGoldens({
      {"if (Flag[1]) { LF() }", "if 1 Flag[N1] {@6 LF 0 }@3"},
      {"If (0) { } else if (1) { } else { }",
       "If 1 N0 {@4 }@3 else if 1 N1 {@12 }@9 else {@13 }@12"},
      {"if (1) { if (2) { } }", "if 1 N1 {@9 if 1 N2 {@8 }@7 }@3"},
      {"{}", "{@1 }@0"},
      {"If(1+1)", "s0 = 3 N1 + N1 If 1 s0"},
      {"Case(1) { LF() }", "Case 1 N1 {@6 LF 0 }@3"},
      // An unmatched brace keeps its -1 cell.
      {"StrOut(\"}\") { {}", "StrOut 1 S\"}\" { {@5 }@4"},
  });
}

TEST(CompilerGolden, LabelsAndJumps) {
  ExpectGoldens({
      {"LOOP: LF() ScriptJump(LOOP)", "LOOP LF 0 ScriptJump 1 LOOP"},
      {"ScriptJump(END) LF() END", "ScriptJump 1 END LF 0 END"},
      {"ScriptCall(\"sub.qxs\", SUB)", "ScriptCall 2 S\"sub.qxs\" SUB"},
      {"ScriptJump(\"other.qxs\", THERE)", "ScriptJump 2 S\"other.qxs\" THERE"},
  });
  Result r = Compile("A LF() B ScriptJump(B)");
  EXPECT_EQ(test::TokenCell(r.tables, "A"), 0);
  EXPECT_EQ(test::TokenCell(r.tables, "B"), 3);
}

// Trail bytes of double-byte characters are never brackets, braces or operators: "ー" is
// 81 5B ("["), "＋" 81 7B ("{"), "‐" 81 5D ("]").
TEST(CompilerGolden, DoubleByteTrailBytes) {
  ASSERT_EQ(Utf8ToCp932("ー"), "\x81\x5B");
  ASSERT_EQ(Utf8ToCp932("＋"), "\x81\x7B");
  ASSERT_EQ(Utf8ToCp932("‐"), "\x81\x5D");
  ASSERT_EQ(Utf8ToCp932("メ"), "\x83\x81");
  ASSERT_EQ(Utf8ToCp932("±"), "\x81\x7D");
  ExpectGoldens({
      {"ラーメン＋ ScriptJump(ラーメン＋)", "ラーメン＋ ScriptJump 1 ラーメン＋"},
      {"‐ー ScriptJump(‐ー)", "‐ー ScriptJump 1 ‐ー"},
      {"StrOut(\"ー＋\") // ー＋", "StrOut 1 S\"ー＋\""},
      {"Flag[1] = 1 ラーメン", "Flag[N1] = 1 N1 ラーメン"},
      // "メ" ends in 81: with "@" behind it that is no full-width blank (81 40).
      {"メ@", "メ@"},
      {"A± ScriptJump(A±)", "A± ScriptJump 1 A±"},  // "±" is 81 7D ("}")
  });
  // Any byte after a lead byte belongs to it, also a quote or a plus sign (shown as "?" and
  // the byte when the pair does not convert).
  const struct {
    std::string cp932;
    const char* listing;
  } raw[] = {
      {"StrOut(\"\x81\x22\")", "StrOut 1 S\"?\"\""},
      {"L\x81\x2B= 1 ScriptJump(L\x81\x2B)", "L?+ ScriptJump 1 L?+"},  // no "+=" for check 5
  };
  for (const auto& c : raw) {
    Result r = CompileCp932(c.cp932);
    EXPECT_TRUE(r.ok) << c.listing;
    EXPECT_EQ(r.listing, c.listing);
    EXPECT_TRUE(r.boxes.empty()) << c.listing;
  }
}

TEST(Compiler, ExactTablesOfASmallScript) {
  Result r = Compile("L Flag[1] = 5");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.tables.code, (std::vector<uint32_t>{1, 2, 5, 1, 4}));
  struct Rec {
    uint32_t type, a, b, c;
  };
  const std::vector<Rec> expected = {
      {0, 0, 0, 0},           // reserved
      {1, 0, 2, 0xFFFFFFFF},  // label L: name at 0, cell at 2
      {8, 6, 0, 11},          // Flag, index cell of N1
      {4, 0, 11, 0},          // N1
      {4, 0, 15, 0},          // N5
      {0, 19, 0, 0},          // "="
  };
  ASSERT_EQ(r.tables.operands.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const OperandRecord& op = r.tables.operands[i];
    EXPECT_EQ(op.type, expected[i].type) << i;
    EXPECT_EQ(op.a, expected[i].a) << i;
    EXPECT_EQ(op.b, expected[i].b) << i;
    EXPECT_EQ(op.c, expected[i].c) << i;
  }
  const std::vector<uint8_t> pool = {'L', 0,   0,   0,   0, 0,  // label L, cell 0 after linking
                                     'F', 'l', 'a', 'g', 0, 1, 0, 0, 0, 5, 0, 0, 0, '=', 0};
  EXPECT_EQ(r.tables.pool, pool);
  EXPECT_EQ(r.tables.slotCount, 0u);
}

TEST(Compiler, SharingOfRecords) {
  Result r = Compile("A StrOut(1) StrOut(1) ScriptJump(A) ScriptJump(A) {} {}");
  ASSERT_TRUE(r.ok);
  int commands = 0, labelsA = 0, ones = 0, braces = 0;
  for (size_t i = 1; i < r.tables.operands.size(); ++i) {
    std::string text = test::OperandText(r.tables, static_cast<uint32_t>(i));
    uint32_t type = r.tables.operands[i].type;
    if (type == OPERAND_COMMAND && text == "StrOut") ++commands;
    if (type == OPERAND_TOKEN && text == "A") ++labelsA;
    if (type == OPERAND_INT_CONSTANT && text == "N1") ++ones;
    if (type == OPERAND_TOKEN && text[0] == '{') ++braces;
  }
  EXPECT_EQ(commands, 1);  // one record per command name
  EXPECT_EQ(labelsA, 1);   // one per label name
  EXPECT_EQ(ones, 2);      // constants are new each time
  EXPECT_EQ(braces, 2);    // braces too
  // Table names are new records at every use.
  Result f = Compile("Flag[1] = 1 Flag[1] = 2");
  EXPECT_NE(f.tables.code[0], f.tables.code[4]);
}

TEST(Compiler, EmptyTexts) {
  for (std::string_view source : {std::string_view(""), std::string_view("\0Flag [", 7),
                                  std::string_view("  \r\n\t// only a comment")}) {
    RecordingMessageBoxes boxes;
    std::string text(source);
    CompiledTables t;
    ASSERT_TRUE(CompileScript(text, t));
    EXPECT_TRUE(t.code.empty());
    EXPECT_EQ(t.operands.size(), 1u);
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_TRUE(ValidateCompiledTables(t));
  }
}

TEST(Compiler, ParserBoxes) {
  const std::string padded128 = std::string(125, ' ') + "(1)";
  struct Case {
    const char* source;
    const char* listing;
    std::vector<std::string> boxes;
  };
  const std::vector<Case> cases = {
      {"Foo(1)",
       "Foo",
       {"Command not found (引数エリアに対する命令が見つかりません) \n\nBeforeString:[Foo]\nAfter "
        "String:[" +
        padded128 + "]"}},
      // A variable cannot take an argument list: it stands alone and the list is reported.
      {"Flag[2](1)",
       "Flag[N2]",
       {"Command not found (引数エリアに対する命令が見つかりません) \n\nBeforeString:[Flag]\nAfter "
        "String:[" +
        padded128 + "]"}},
      // A command without its list: the box, and a call with no arguments; the other calls of
      // the command are unharmed.
      {"KeyWait LF() KeyWait()",
       "KeyWait 0 LF 0 KeyWait 0",
       {"Command Parameter not found (命令に対する引数エリアが見つかりません) "
        "\n\nString:[KeyWait]"}},
      // Ended by ";" or ":" it is a call with no arguments; a variable a one-word statement.
      {"KeyWait; LF: Flag[1];", "KeyWait 0 LF 0 Flag[N1]", {}},
      {"if (1) LF()", "if 1 N1 LF 0", {"括弧対応エラー"}},
      {"if (1)", "if 1 N1", {"括弧対応エラー"}},
      {"If (1) LF()", "If 1 N1 LF 0", {}},
      {"A LF() A", "A LF 0 A", {"LABEL repetition (同一ラベルが重複しています) \n\nString:[A]"}},
      {"ScriptJump(NOWHERE)",
       "ScriptJump 1 NOWHERE",
       {"LABEL not found (対応ラベルが見つかりません) \n\nString:[NOWHERE]"}},
      {"ScriptCall(\"a.qxs\", X, Y)",
       "ScriptCall 3 S\"a.qxs\" X Y",
       {"LABEL not found (対応ラベルが見つかりません) \n\nString:[Y]"}},
      {"Flag[1] = 1 ^ 2",
       "Flag[N1] = 3 N1 ^ N2",
       {"LABEL not found (対応ラベルが見つかりません) \n\nString:[^]"}},
      {"StrOut(1 & 2)",
       "s0 = 3 N1  N2 StrOut 1 s0",
       {"LABEL not found (対応ラベルが見つかりません) \n\nString:[]"}},
  };
  for (const Case& c : cases) {
    Result r = Compile(c.source);
    EXPECT_TRUE(r.ok) << c.source;
    EXPECT_EQ(r.listing, c.listing) << c.source;
    EXPECT_EQ(r.boxes, c.boxes) << c.source;
  }
}

TEST(Compiler, LongAndDeepInputsStayInsideTheirTables) {
  std::string longExpression = "Flag[1] = 1";
  for (int i = 0; i < 3000; ++i) longExpression += " + 1";
  std::string manyArguments = "StrOut(0";
  for (int i = 0; i < 600; ++i) manyArguments += ", " + std::to_string(i);
  manyArguments += ")";
  std::string deep = "Flag[1] = " + std::string(5000, '(') + "1" + std::string(5000, ')');
  std::string deepIndex = "Flag[1] = ";
  for (int i = 0; i < 3000; ++i) deepIndex += "Flag[";
  deepIndex += "1" + std::string(3000, ']');
  // The tables are reserved ahead from the count of tokens; deep nesting makes few records
  // of many tokens, and what stays unused is not kept with the tables.
  auto keepsLittleSpare = [](const auto& table) {
    const size_t page = 4096 / sizeof(table[0]);
    return table.capacity() <= table.size() + table.size() / 2 + page + 1;
  };
  for (const std::string& source : {longExpression, manyArguments, deep, deepIndex}) {
    Result r = Compile(source);
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(r.tables.code.empty());
    EXPECT_TRUE(keepsLittleSpare(r.tables.code));
    EXPECT_TRUE(keepsLittleSpare(r.tables.operands));
    EXPECT_TRUE(keepsLittleSpare(r.tables.pool));
  }
  Result args = Compile(manyArguments);
  EXPECT_EQ(args.tables.code.size(), 2u + 601u);
  Result sum = Compile(longExpression);
  EXPECT_EQ(sum.tables.code.size(), 3u + 6001u);
}

TEST(Compiler, ValidateRejectsBrokenTables) {
  Result good = Compile("A Flag[1] = 2 StrOut(\"x\") ScriptJump(A)");
  ASSERT_TRUE(good.ok);
  ASSERT_TRUE(ValidateCompiledTables(good.tables));
  struct Breakage {
    const char* what;
    void (*apply)(CompiledTables&);
  };
  const Breakage cases[] = {
      {"word past the operands", [](CompiledTables& t) { t.code[0] = 999; }},
      {"count past the code", [](CompiledTables& t) { t.code[t.code.size() - 2] = 5; }},
      {"command without a count", [](CompiledTables& t) { t.code.resize(t.code.size() - 2); }},
      {"cell outside the pool",
       [](CompiledTables& t) { t.operands[1].b = uint32_t(t.pool.size() - 2); }},
      {"text without its zero", [](CompiledTables& t) { t.pool.back() = 'x'; }},
      {"slot outside the slots",
       [](CompiledTables& t) {
         t.operands.push_back({OPERAND_SLOT, 0, 0, 0});
       }},
      {"label cell past the code",
       [](CompiledTables& t) { StoreU32LE(t.pool.data() + t.operands[1].b, 1000); }},
      {"operand 0 used", [](CompiledTables& t) { t.operands[0].a = 1; }},
      {"unknown type", [](CompiledTables& t) { t.operands[1].type = 13; }},
  };
  for (const Breakage& b : cases) {
    CompiledTables t = good.tables;
    b.apply(t);
    std::string problem;
    EXPECT_FALSE(ValidateCompiledTables(t, &problem)) << b.what;
    EXPECT_FALSE(problem.empty()) << b.what;
  }
}

}  // namespace
}  // namespace quox
