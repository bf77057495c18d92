// The six checks of a raw text script (exact box texts, line numbers, buttons, Retry) and
// the normalisation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"
#include "platform/widgets/msgbox.h"
#include "script/compiler/compiler.h"

namespace quox {
namespace {

// Entries with the same index in texts and types belong to the same box.
struct Boxes {
  bool ok = false;
  std::vector<std::string> texts;  // UTF-8
  std::vector<uint32_t> types;
};

// Compiles UTF-8 source; answers are given to the boxes in order (then the safe default).
Boxes CompileBoxes(std::string_view utf8, std::vector<int> answers = {}) {
  // Has to exist before the compilation starts, and the answers have to be queued by then, because
  // the checks ask for them while they scan.
  RecordingMessageBoxes boxes;
  for (int a : answers) boxes.QueueAnswer(a);
  // The compiler works on CP932 bytes, so the readable UTF-8 literals are converted first and the
  // recorded texts are converted back.
  std::string text = Utf8ToCp932(utf8);
  CompiledTables t;
  Boxes r;
  r.ok = CompileScript(text, t);
  for (size_t i = 0; i < boxes.Count(); ++i) {
    r.texts.push_back(boxes.TextUtf8(i));
    r.types.push_back(boxes.Boxes()[i].type);
    EXPECT_EQ(boxes.TitleUtf8(i), "Quox Compiler Error");
  }
  return r;
}

// Builds the tail of the boxes that report an unbalanced count. The count is signed, openers minus
// closers, so one surplus ")" gives -1. The text is appended outside the buffer and so is not
// limited by its 160 bytes.
std::string Details(int count, int line, const std::string& text) {
  char buf[160];
  std::snprintf(buf, sizeof buf,
                "\nSymmetry Difference Count:[%12d]\nLine:                     [%12d]\nString:     "
                "              [",
                count, line);
  return buf + text + "]";
}

// Builds the tail of the boxes that point at one place: an open string, a bad operator or a
// full-width blank.
std::string LineAndString(int line, const std::string& text) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "\nLine:  [%12d]\nString:[", line);
  return buf + text + "]";
}

// Line numbers count the LFs passed, so an operator on the third line is reported with 2. The
// quotation check reports at the LF inside the open string and includes it, hence 3 for a string
// opened on the third line. The counting checks show the line and text behind the last LF at which
// the count was zero.
TEST(CompilerChecks, FailingInputsShowTheirExactBoxes) {
  struct Case {
    const char* name;
    std::string source;
    // One input can show two boxes: "Flags[1" has no accepted name before its bracket and also
    // lacks the "]".
    std::vector<std::string> boxes;
    // Checks that count over the text offer OK alone, while those that stop at one place offer
    // Retry to scan on.
    uint32_t type;
  };
  const std::vector<Case> cases = {
      {"open string on line 3: counted lines, text from line 4 on",
       "LF()\nLF()\nStrOut(\"abc\ndef\")\nLF()",
       {"Quotation Symmetry Error（クォーテーション対応エラー）" +
        LineAndString(3, "def\")\nLF()")},
       MB_RETRYCANCEL | MB_ICONSTOP},
      {"a ) inside a string is counted",
       "StrOut(\"a)\")",
       {"Parenthesis Symmetry Error（括弧()対応エラー）" + Details(-1, 0, "StrOut(\"a)\")")},
       MB_OK | MB_ICONSTOP},
      {"parenthesis line remembered at the last balanced LF",
       "LF()\nStrOut((1)\nLF()\n",
       {"Parenthesis Symmetry Error（括弧()対応エラー）" + Details(1, 1, "StrOut((1)\nLF()\n")},
       MB_OK | MB_ICONSTOP},
      {"a blank between Flag and [",
       "LF()\nFlag [3] = 1",
       {"Flag Discrimination search Error（Flag識別子エラー "
        "[]の前に\"Flag\"\"GlobalFlag\"等が見つかりません）" +
        Details(1, 1, "Flag [3] = 1")},
       MB_OK | MB_ICONSTOP},
      {"Flags[ and an unclosed bracket",
       "Flags[1\n",
       {"Flag Discrimination search Error（Flag識別子エラー "
        "[]の前に\"Flag\"\"GlobalFlag\"等が見つかりません）" +
            Details(1, 0, "Flags[1\n"),
        "Parenthesis Symmetry Error（括弧[]対応エラー）" + Details(1, 0, "Flags[1\n")},
       MB_OK | MB_ICONSTOP},
      {"unbalanced braces",
       "if (1) {\nLF()\n",
       {"Parenthesis Symmetry Error（括弧{}対応エラー）" + Details(1, 0, "if (1) {\nLF()\n")},
       MB_OK | MB_ICONSTOP},
      {"== on line 2",
       "LF()\nLF()\nif (Flag[1] == 2) {}",
       {"Calculation Method Error（計算記号エラー）" + LineAndString(2, "==")},
       MB_RETRYCANCEL | MB_ICONSTOP},
      {"the second operator is found past line ends and comments",
       "Flag[1] = // c\n\t< 2",
       {"Calculation Method Error（計算記号エラー）" + LineAndString(0, "=<")},
       MB_RETRYCANCEL | MB_ICONSTOP},
      {"full-width blank: that line alone",
       "LF()\nStrOut(1)　LF()\r\nLF()",
       {"Double-byte Space Character Error（全角スペースエラー）" +
        LineAndString(1, "StrOut(1)　LF()")},
       MB_RETRYCANCEL | MB_ICONSTOP},
      // The first failing check ends the compilation: check 2 reports, check 5 never runs.
      {"checks run in order",
       "a == b (",
       {"Parenthesis Symmetry Error（括弧()対応エラー）" + Details(1, 0, "a == b (")},
       MB_OK | MB_ICONSTOP},
  };
  for (const Case& c : cases) {
    Boxes r = CompileBoxes(c.source);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.texts, c.boxes) << c.name;
    for (uint32_t type : r.types) EXPECT_EQ(type, c.type) << c.name;
  }
}

// The checks differ in how they see strings: a "[" inside quotes is ignored here, although a ")"
// inside quotes is counted by the parenthesis check. A minus sign behind another operator is
// accepted as a sign, and an open string is reported at an LF, so one that runs to the end of the
// text passes.
TEST(CompilerChecks, PassingInputs) {
  for (const char* source : {
           "Flag[3] = 1 GlobalString[Flag[2]] = \"x\" MyFlag[1]", "StrOut(\"a[\")",
           "StrOut(\"a　b\")",  // full-width blank inside a string
           "Flag[1] = -2 Flag[2] = 3 - -5 Flag[3] = 2 * -3 Flag[4] = 1 +- 2",
           "LF() // a ( comment [ with \" == all",  // comments are not looked at
           "StrOut(\"x\") // \"\n LF()",
           "LF() StrOut(\"unclosed at the end)",  // not reported by check 1
       }) {
    Boxes r = CompileBoxes(source);
    EXPECT_TRUE(r.ok) << source;
    // The parser and linker may show boxes of their own, such as "LABEL not found", without
    // failing the compilation. The texts of the six checks can be told apart by "Error" followed
    // by a full-width parenthesis.
    for (const std::string& box : r.texts) {
      EXPECT_EQ(box.find("Error（"), std::string::npos) << source << ": " << box;
    }
  }
}

TEST(CompilerChecks, RetryGoesOnAndTheCheckStillFails) {
  // Check 1: the string stays open, so each later LF inside it is reported again.
  Boxes quote = CompileBoxes("StrOut(\"a\nb\nc\")", {IDRETRY, IDRETRY});
  // Retry continues the scan but does not clear the failure, so the result stays false.
  EXPECT_FALSE(quote.ok);
  ASSERT_EQ(quote.texts.size(), 2u);
  EXPECT_EQ(quote.texts[1],
            "Quotation Symmetry Error（クォーテーション対応エラー）" + LineAndString(2, "c\")"));

  // Check 5: Retry scans on, Cancel stops at once.
  Boxes ops = CompileBoxes("a <= b\nc >= d\ne *= f", {IDRETRY, IDCANCEL});
  EXPECT_FALSE(ops.ok);
  // Cancel at the second box keeps the "*=" on the last line from being reported.
  ASSERT_EQ(ops.texts.size(), 2u);
  EXPECT_EQ(ops.texts[1], "Calculation Method Error（計算記号エラー）" + LineAndString(1, ">="));

  // Check 6 after Retry.
  Boxes blanks = CompileBoxes("a　b\nc　d", {IDRETRY});
  EXPECT_FALSE(blanks.ok);
  ASSERT_EQ(blanks.texts.size(), 2u);
  EXPECT_EQ(blanks.texts[1],
            "Double-byte Space Character Error（全角スペースエラー）" + LineAndString(1, "c　d"));
}

TEST(CompilerChecks, ShownTextIsCutAt511Bytes) {
  // Plain ASCII, so bytes equal characters. The first line takes 11 bytes with its LF, which
  // leaves 500 of the 600 x's in the box.
  std::string tail(600, 'x');
  Boxes r = CompileBoxes("StrOut((1)\n" + tail);
  ASSERT_EQ(r.texts.size(), 1u);
  std::string expected = "Parenthesis Symmetry Error（括弧()対応エラー）" +
                         Details(1, 0, ("StrOut((1)\n" + tail).substr(0, 511));
  EXPECT_EQ(r.texts[0], expected);
}

// Controls and comments turn into blanks, and runs of blanks shrink to one. Inside quotes both
// blanks and "//" stay as they are.
TEST(CompilerChecks, Normalisation) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"a\r\n\tb // note\r\nc", "a b c"},
      {"StrOut(\"x  // y\t\")  //z", "StrOut(\"x  // y\t\") "},
      {"  a   b  ", " a b "},
      {"ー  //ー\n＋", "ー ＋"},
  };
  for (const Case& c : cases) {
    std::string text = Utf8ToCp932(c.in);
    std::string once = text;
    size_t size = text.size();
    StripCommentsAndControls(text);
    CollapseSpaces(text);
    // Both steps work in place: the buffer keeps its length, and the space gained at the end is
    // filled with zeros.
    ASSERT_EQ(text.size(), size);
    std::string used = text.substr(0, text.find('\0'));
    EXPECT_EQ(Cp932ToUtf8(used), c.out) << c.in;
    EXPECT_EQ(text.find_first_not_of('\0', used.size()), std::string::npos) << "tail zero-filled";
    // NormaliseScriptText does the work of both steps and returns the length in use. The
    // comparison after it covers the zero tail too.
    EXPECT_EQ(NormaliseScriptText(once), used.size()) << c.in;
    EXPECT_EQ(once, text) << c.in;
  }
}

// Raw CP932 texts at the edges of the scans: lead bytes whose trail byte is a quote, a
// bracket, a blank or missing; strings and groups open at the end; blank runs around
// comments and quotes; a zero byte; each check's own failures.
const std::vector<std::string>& EdgeTexts() {
  // The text with a zero byte needs an explicit length, or it would end at that byte. The split
  // literal keeps the "b" from being read as part of the hex escape before it.
  static const std::vector<std::string> texts = {
      "StrOut(\"a\x81\")",
      "StrOut(\"a\x81",
      "Flag[1] = 2 a\x81",
      "Flag\x81[1]",
      "Flag [1] = 1",
      "Flag[1]\x81",
      "a  // c\n  b \" x  \"  c",
      "a\r\n\"\r\n\"\t b",
      std::string("a = 1\0 b ==", 12),
      "GlobalFlag[1] = GlobalString[2]",
      "String[Flag[1] + 1] = \"x\"",
      "a = // c\n * b",
      "a = b /\n/ c",
      "Random((1)",
      "if (Flag[1] > 2) { LF() } else { StrOut(\"}{\") }",
      "StrOut(\"\x81\x40\") a\x81\x40"
      "b",
      "x = (1 + \"a\nb\")",
      "]Flag[[1]",
      "ScriptJump(L1) L1: L1:",
      "a = -1 b = 2 * -3 c = (4",
  };
  return texts;
}

// Runs each text through CompileScript and through the separate checks and steps, then compares
// boxes, tables and text. A change to either path has to be matched in the other.
TEST(CompilerChecks, OneScanAgreesWithTheChecksOneByOne) {
  // Retry leads a check through its further errors, while Cancel ends it at the first.
  for (int answer : {IDRETRY, IDCANCEL}) {
    for (const std::string& source : EdgeTexts()) {
      auto run = [&](bool oneByOne, CompiledTables& t, std::string& text) {
        RecordingMessageBoxes boxes;
        for (int i = 0; i < 8; ++i) boxes.QueueAnswer(answer);
        // The steps change the text in place, so each run works on its own copy.
        text = source;
        bool ok;
        if (!oneByOne) {
          ok = CompileScript(text, t);
        } else {
          // The && chain stops at the first check that fails, as the compilation does; the order
          // of the calls therefore decides which boxes appear.
          ok = CheckQuotationSymmetry(text) && CheckParenthesisSymmetry(text) &&
               CheckFlagBrackets(text) && CheckBraceSymmetry(text) &&
               CheckCalculationSymbols(text) && CheckDoubleByteSpace(text);
          if (ok) {
            StripCommentsAndControls(text);
            CollapseSpaces(text);
            // Going through c_str() ends the view at the first zero byte, which keeps the zero
            // tail away from the parser.
            ParseScriptText(std::string_view(text.c_str()), t);
            LinkScriptCode(t);
          }
        }
        // Joins the outcome and the box texts into one string, so that the order and number of
        // boxes are compared as well.
        std::string log = ok ? "ok" : "failed";
        for (size_t i = 0; i < boxes.Count(); ++i) {
          log += '\n';
          log += boxes.TextUtf8(i);
        }
        return log;
      };
      CompiledTables fast, reference;
      std::string fastText, referenceText;
      std::string fastLog = run(false, fast, fastText);
      EXPECT_EQ(fastLog, run(true, reference, referenceText)) << source;
      EXPECT_EQ(fast.code, reference.code) << source;
      EXPECT_EQ(fast.pool, reference.pool) << source;
      // Must stop the test on a mismatch, because the loop indexes both tables by the size of the
      // first.
      ASSERT_EQ(fast.operands.size(), reference.operands.size()) << source;
      for (size_t i = 0; i < fast.operands.size(); ++i) {
        const OperandRecord &a = fast.operands[i], &b = reference.operands[i];
        EXPECT_TRUE(a.type == b.type && a.a == b.a && a.b == b.b && a.c == b.c) << source << i;
      }
      EXPECT_EQ(fast.slotCount, reference.slotCount) << source;
      // After a failure the two paths may leave the text in different states, so it is compared on
      // success alone.
      if (fastLog.starts_with("ok")) {
        EXPECT_EQ(fastText, referenceText) << source;
      }
    }
  }
}

}  // namespace
}  // namespace quox
