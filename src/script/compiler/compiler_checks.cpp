// The six checks of a raw text script and the normalisation that follows them.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/text.h"
#include "platform/winapi.h"
#include "script/compiler/compiler.h"
#include "script/compiler/compiler_text.h"

namespace quox {
namespace {

using compiler_detail::Box;
using compiler_detail::CharLen;
using compiler_detail::Format;
using compiler_detail::SkipToStop;
using compiler_detail::StopBytes;

constexpr StopBytes kQuoteStops("\n\"/");
constexpr StopBytes kParenthesisStops("\n\"/()");
constexpr StopBytes kBraceStops("\n\"/{}");
// The first letters of the names that may precede a bracket.
constexpr StopBytes kFlagBracketStops("\n\"/[]GFS");
constexpr StopBytes kCalculationStops("\n\"/+-*=%<>");
constexpr StopBytes kStripStops("\"/\r\n\t");
constexpr StopBytes kCollapseStops("\" ");
constexpr StopBytes kNormaliseStops("\"/\r\n\t ");
constexpr StopBytes kQuotedNormaliseStops("\"");

// Texts shown in a box are copied into a 512-byte buffer.
constexpr size_t kSnippetBytes = 511;

// The text as far as the checks look at it: up to the first zero byte.
std::string_view Effective(std::string_view text) {
  size_t zero = text.find('\0');
  return zero == std::string_view::npos ? text : text.substr(0, zero);
}

bool StartsComment(std::string_view s, size_t i) {
  return s[i] == '/' && i + 1 < s.size() && s[i + 1] == '/';
}

// Position of the LF that ends the comment starting at i (or the end).
size_t SkipComment(std::string_view s, size_t i) {
  size_t lf = s.find('\n', i);
  return lf == std::string_view::npos ? s.size() : lf;
}

std::string Snippet(std::string_view s, size_t start) {
  if (start >= s.size()) return {};
  return std::string(s.substr(start, kSnippetBytes));
}

const std::string& DetailLines() {
  static const std::string s =
      "\nSymmetry Difference Count:[%12d]\nLine:                     [%12d]\n"
      "String:                   [%s]";
  return s;
}

const std::string& QuotationFormat() {
  static const std::string s = Cp932Literal(
      "Quotation Symmetry Error（クォーテーション対応エラー）\nLine:  [%12d]\nString:[%s]");
  return s;
}
const std::string& ParenthesisFormat() {
  static const std::string s =
      Cp932Literal("Parenthesis Symmetry Error（括弧()対応エラー）") + DetailLines();
  return s;
}
const std::string& FlagDiscriminationFormat() {
  static const std::string s = Cp932Literal(
                                   "Flag Discrimination search Error（Flag識別子エラー "
                                   "[]の前に\"Flag\"\"GlobalFlag\"等が見つかりません）") +
                               DetailLines();
  return s;
}
const std::string& BracketFormat() {
  static const std::string s =
      Cp932Literal("Parenthesis Symmetry Error（括弧[]対応エラー）") + DetailLines();
  return s;
}
const std::string& BraceFormat() {
  static const std::string s =
      Cp932Literal("Parenthesis Symmetry Error（括弧{}対応エラー）") + DetailLines();
  return s;
}
const std::string& CalculationFormat() {
  static const std::string s =
      Cp932Literal("Calculation Method Error（計算記号エラー）\nLine:  [%12d]\nString:[%c%c]");
  return s;
}
const std::string& DoubleByteSpaceFormat() {
  static const std::string s = Cp932Literal(
      "Double-byte Space Character Error（全角スペースエラー）\nLine:  [%12d]\nString:[%s]");
  return s;
}

// Checks 2 and 4: the balance of one pair of characters over the whole text, quoted strings
// included; only comments outside strings are skipped.
bool CheckPairBalance(std::string_view text, char open, char close, const StopBytes& stops,
                      const std::string& format) {
  std::string_view s = Effective(text);
  int count = 0;
  int line = 0;
  int rememberedLine = 0;
  size_t rememberedStart = 0;
  bool quoted = false;
  size_t i = 0;
  while ((i = SkipToStop(s, i, stops)) < s.size()) {
    char c = s[i];
    size_t len = CharLen(s, i);
    if (len == 2) {
      i += 2;
      continue;
    }
    if (c == '\n') {
      ++line;
      if (count == 0) {
        rememberedLine = line;
        rememberedStart = i + 1;
      }
    } else if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && StartsComment(s, i)) {
      i = SkipComment(s, i);
      continue;
    } else if (c == open) {
      ++count;
    } else if (c == close) {
      --count;
    }
    ++i;
  }
  if (count == 0) return true;
  Box(Format(format.c_str(), count, rememberedLine, Snippet(s, rememberedStart).c_str()), MB_OK);
  return false;
}

bool IsBlankOrControl(char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t'; }

// Check 5's operators and the characters that may not follow one.
bool IsCalculationSymbol(char c) {
  return c == '+' || c == '-' || c == '*' || c == '=' || c == '/' || c == '%' || c == '<' ||
         c == '>';
}
bool IsForbiddenSecond(char c) {
  return c == '*' || c == '=' || c == '/' || c == '%' || c == '<' || c == '>';
}

// The character after a calculation symbol at i, past blanks, line ends and whole comments:
// whether it is one that may not follow the symbol.
bool ForbiddenAfterSymbol(std::string_view s, size_t i, size_t* at = nullptr) {
  size_t j = i + 1;
  while (j < s.size()) {
    if (IsBlankOrControl(s[j])) {
      ++j;
    } else if (StartsComment(s, j)) {
      j = SkipComment(s, j);
    } else {
      break;
    }
  }
  if (at) *at = j;
  return j < s.size() && CharLen(s, j) == 1 && IsForbiddenSecond(s[j]);
}

constexpr StopBytes kAllCheckStops("\n\"/()[]{}GFS+-*=%<>\r\t ");
constexpr StopBytes kQuotedCheckStops("\n\"(){}");

// The length of the name of a table that starts at i ("GlobalFlag", "Flag", "GlobalString",
// "String", the first that matches), or 0.
size_t FlagNameAt(std::string_view s, size_t i) {
  const char* p = s.data() + i;
  const size_t left = s.size() - i;
  switch (*p) {
    case 'G':
      if (left >= 10 && std::memcmp(p, "GlobalFlag", 10) == 0) return 10;
      if (left >= 12 && std::memcmp(p, "GlobalString", 12) == 0) return 12;
      return 0;
    case 'F':
      return left >= 4 && std::memcmp(p, "Flag", 4) == 0 ? 4 : 0;
    case 'S':
      return left >= 6 && std::memcmp(p, "String", 6) == 0 ? 6 : 0;
    default:
      return 0;
  }
}

}  // namespace

// One scan that follows the six checks at once and writes the normalised text as it goes.
// The checks find quoted strings and comments the same way, so that their states agree as
// long as no string runs over a line end; normalising finds them the same way too.
bool compiler_detail::CheckAndNormalise(std::string& text, size_t* length, size_t* tokens) {
  std::string_view s = Effective(text);
  std::string normalised(text.size(), '\0');
  char* out = normalised.data();
  size_t w = 0;
  int parentheses = 0;
  int braces = 0;
  int brackets = 0;
  bool quoted = false;
  bool nameJustRead = false;
  bool blankBefore = false;  // the byte written last is a blank written outside quotes
  bool inWord = false;       // the byte written last belongs to a word outside quotes
  size_t count = 0;          // words and symbols outside quotes
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const bool* stop = quoted ? kQuotedCheckStops.stop : kAllCheckStops.stop;
    if (!stop[static_cast<uint8_t>(s[i])]) {
      do {
        out[w++] = s[i++];
      } while (i < n && !stop[static_cast<uint8_t>(s[i])]);
      if (!quoted) {
        nameJustRead = false;
        count += !inWord;
        inWord = true;
      }
      blankBefore = false;
      if (i >= n) break;
    }
    char c = s[i];
    if (CharLen(s, i) == 2) {
      if (!quoted) {
        if (static_cast<uint8_t>(c) == 0x81 && s[i + 1] == 0x40) return false;
        nameJustRead = false;
        count += !inWord;
        inWord = true;
      }
      out[w++] = c;
      out[w++] = s[i + 1];
      blankBefore = false;
      i += 2;
      continue;
    }
    if (quoted) {
      switch (c) {
        case '\n':
          return false;
        case '"':
          quoted = false;
          break;
        case '(':
          ++parentheses;
          break;
        case ')':
          --parentheses;
          break;
        case '{':
          ++braces;
          break;
        case '}':
          --braces;
          break;
        default:
          break;
      }
      out[w++] = c;
      ++i;
      continue;
    }
    if (StartsComment(s, i)) {
      nameJustRead = false;
      inWord = false;
      i = SkipComment(s, i);
      continue;
    }
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      nameJustRead = false;
      inWord = false;
      if (!blankBefore) out[w++] = ' ';
      blankBefore = true;
      ++i;
      continue;
    }
    blankBefore = false;
    if (c == 'G' || c == 'F' || c == 'S') {
      count += !inWord;
      inWord = true;
      if (size_t name = FlagNameAt(s, i)) {
        nameJustRead = true;
        std::memcpy(out + w, s.data() + i, name);
        w += name;
        i += name;
        continue;
      }
    }
    switch (c) {
      case '"':
        quoted = true;
        break;
      case '(':
        ++parentheses;
        break;
      case ')':
        --parentheses;
        break;
      case '{':
        ++braces;
        break;
      case '}':
        --braces;
        break;
      case '[':
        if (!nameJustRead) return false;
        ++brackets;
        break;
      case ']':
        --brackets;
        break;
      default:
        if (IsCalculationSymbol(c) && ForbiddenAfterSymbol(s, i)) return false;
        break;
    }
    if (c != 'G' && c != 'F' && c != 'S') {
      ++count;
      inWord = false;
    }
    nameJustRead = false;
    out[w++] = c;
    ++i;
  }
  if (parentheses != 0 || braces != 0 || brackets != 0) return false;
  text.swap(normalised);
  *length = w;
  *tokens = count;
  return true;
}

bool CheckQuotationSymmetry(std::string_view text) {
  std::string_view s = Effective(text);
  int line = 0;
  size_t lineStart = 0;
  bool quoted = false;
  bool failed = false;
  size_t i = 0;
  while ((i = SkipToStop(s, i, kQuoteStops)) < s.size()) {
    char c = s[i];
    if (CharLen(s, i) == 2) {
      i += 2;
      continue;
    }
    if (c == '\n') {
      ++line;
      lineStart = i + 1;
      if (quoted) {
        failed = true;
        int answer = Box(Format(QuotationFormat().c_str(), line, Snippet(s, lineStart).c_str()),
                         MB_RETRYCANCEL);
        if (answer != IDRETRY) return false;
      }
    } else if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && StartsComment(s, i)) {
      i = SkipComment(s, i);
      continue;
    }
    ++i;
  }
  return !failed;
}

bool CheckParenthesisSymmetry(std::string_view text) {
  return CheckPairBalance(text, '(', ')', kParenthesisStops, ParenthesisFormat());
}

bool CheckFlagBrackets(std::string_view text) {
  std::string_view s = Effective(text);
  int depth = 0;
  int line = 0;
  int rememberedLine = 0;
  size_t rememberedStart = 0;
  bool quoted = false;
  bool nameJustRead = false;
  bool failed = false;
  size_t i = 0;
  while (i < s.size()) {
    // Outside quotes no skipped byte starts a name, and each ends a name just read.
    size_t next = SkipToStop(s, i, quoted ? kQuoteStops : kFlagBracketStops);
    if (next != i) {
      if (!quoted) nameJustRead = false;
      i = next;
      if (i >= s.size()) break;
    }
    char c = s[i];
    size_t len = CharLen(s, i);
    if (c == '\n') {
      ++line;
      if (depth == 0) {
        rememberedLine = line;
        rememberedStart = i + 1;
      }
    }
    if (quoted) {
      if (len == 1 && c == '"') quoted = false;
      i += len;
      continue;
    }
    if (len == 1 && StartsComment(s, i)) {
      nameJustRead = false;
      i = SkipComment(s, i);
      continue;
    }
    if (len == 1 && !IsBlankOrControl(c)) {
      if (size_t n = FlagNameAt(s, i)) {
        i += n;
        nameJustRead = true;
        continue;
      }
    }
    if (len == 1 && c == '[') {
      ++depth;
      if (!nameJustRead) {
        failed = true;
        Box(Format(FlagDiscriminationFormat().c_str(), depth, rememberedLine,
                   Snippet(s, rememberedStart).c_str()),
            MB_OK);
      }
    } else if (len == 1 && c == ']') {
      --depth;
    } else if (len == 1 && c == '"') {
      quoted = true;
    }
    nameJustRead = false;
    i += len;
  }
  if (depth != 0) {
    Box(Format(BracketFormat().c_str(), depth, rememberedLine, Snippet(s, rememberedStart).c_str()),
        MB_OK);
    return false;
  }
  return !failed;
}

bool CheckBraceSymmetry(std::string_view text) {
  return CheckPairBalance(text, '{', '}', kBraceStops, BraceFormat());
}

bool CheckCalculationSymbols(std::string_view text) {
  std::string_view s = Effective(text);
  int line = 0;
  bool quoted = false;
  bool failed = false;
  size_t i = 0;
  while ((i = SkipToStop(s, i, kCalculationStops)) < s.size()) {
    char c = s[i];
    if (CharLen(s, i) == 2) {
      i += 2;
      continue;
    }
    if (c == '\n') {
      ++line;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (!quoted) {
      if (StartsComment(s, i)) {
        i = SkipComment(s, i);
        continue;
      }
      size_t j = 0;
      if (IsCalculationSymbol(c) && ForbiddenAfterSymbol(s, i, &j)) {
        // Retry scans on from the character after the first operator.
        failed = true;
        int answer = Box(Format(CalculationFormat().c_str(), line, c, s[j]), MB_RETRYCANCEL);
        if (answer != IDRETRY) return false;
      }
    }
    ++i;
  }
  return !failed;
}

bool CheckDoubleByteSpace(std::string_view text) {
  std::string_view s = Effective(text);
  int line = 0;
  size_t lineStart = 0;
  bool quoted = false;
  bool failed = false;
  size_t i = 0;
  while ((i = SkipToStop(s, i, kQuoteStops)) < s.size()) {
    char c = s[i];
    if (CharLen(s, i) == 2) {
      if (!quoted && static_cast<uint8_t>(c) == 0x81 && s[i + 1] == 0x40) {
        failed = true;
        size_t end = s.find_first_of("\r\n", lineStart);
        if (end == std::string_view::npos) end = s.size();
        std::string lineText(s.substr(lineStart, std::min(end - lineStart, kSnippetBytes)));
        int answer =
            Box(Format(DoubleByteSpaceFormat().c_str(), line, lineText.c_str()), MB_RETRYCANCEL);
        if (answer != IDRETRY) return false;
      }
      i += 2;
      continue;
    }
    if (c == '\n') {
      ++line;
      lineStart = i + 1;
      quoted = false;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && StartsComment(s, i)) {
      i = SkipComment(s, i);
      continue;
    }
    ++i;
  }
  return !failed;
}

namespace {

// Rewrites text onto itself up to its first zero byte and zero-fills the freed tail.
// Double-byte characters and quoted strings (with their quotes) are copied unchanged; at
// any other byte i, outside(s, i, c) may change the byte c to write and returns how many
// bytes it consumed (0: the byte is copied as c; more: those bytes are dropped).
// stops holds at least the quote and every byte that outside may change or drop.
template <typename Outside>
void RewriteOutsideQuotes(std::string& text, const StopBytes& stops, Outside outside) {
  std::string_view s = Effective(text);
  size_t w = 0;
  bool quoted = false;
  size_t i = 0;
  while (i < s.size()) {
    // Bytes that are no stop byte are copied unchanged, inside quotes or out.
    size_t next = SkipToStop(s, i, stops);
    if (next != i) {
      std::memmove(text.data() + w, s.data() + i, next - i);
      w += next - i;
      i = next;
      if (i >= s.size()) break;
    }
    char c = s[i];
    if (CharLen(s, i) == 2) {
      text[w++] = s[i];
      text[w++] = s[i + 1];
      i += 2;
      continue;
    }
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted) {
      if (size_t dropped = outside(s, i, c)) {
        i += dropped;
        continue;
      }
    }
    text[w++] = c;
    ++i;
  }
  std::memset(text.data() + w, 0, text.size() - w);
}

}  // namespace

void StripCommentsAndControls(std::string& text) {
  RewriteOutsideQuotes(text, kStripStops, [](std::string_view s, size_t i, char& c) -> size_t {
    if (StartsComment(s, i)) return SkipComment(s, i) - i;
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    return 0;
  });
}

size_t NormaliseScriptText(std::string& text) {
  // Both rewrites at once: a blank is dropped when the byte written before it is a blank
  // written outside quotes, which is what collapsing the stripped text keeps of a run.
  std::string_view s = Effective(text);
  char* out = text.data();
  size_t w = 0;
  bool quoted = false;
  bool blankBefore = false;
  size_t i = 0;
  while (i < s.size()) {
    // Bytes that are no stop byte are copied as they are (forwards: w never passes i).
    const bool* stop = quoted ? kQuotedNormaliseStops.stop : kNormaliseStops.stop;
    if (!stop[static_cast<uint8_t>(s[i])]) {
      do {
        out[w++] = s[i++];
      } while (i < s.size() && !stop[static_cast<uint8_t>(s[i])]);
      blankBefore = false;
      if (i >= s.size()) break;
    }
    char c = s[i];
    if (CharLen(s, i) == 2) {
      out[w++] = s[i];
      out[w++] = s[i + 1];
      i += 2;
      blankBefore = false;
      continue;
    }
    if (c == '"') {
      quoted = !quoted;
      blankBefore = false;
    } else if (!quoted) {
      if (StartsComment(s, i)) {
        i = SkipComment(s, i);
        continue;
      }
      if (c == ' ' || c == '\r' || c == '\n' || c == '\t') {
        if (blankBefore) {
          ++i;
          continue;
        }
        c = ' ';
        blankBefore = true;
      } else {
        blankBefore = false;
      }
    }
    out[w++] = c;
    ++i;
  }
  std::memset(out + w, 0, text.size() - w);
  return w;
}

void CollapseSpaces(std::string& text) {
  RewriteOutsideQuotes(text, kCollapseStops, [](std::string_view s, size_t i, char& c) -> size_t {
    return c == ' ' && i + 1 < s.size() && s[i + 1] == ' ' ? 1 : 0;
  });
}

}  // namespace quox
