// The statement parser, the expression compiler and the two link passes of the text-script
// compiler. The parser walks normalised text (one line of statements) and appends code
// words, operand records and pool entries; all tables grow as needed.
#include <algorithm>
#include <cstring>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bytes.h"
#include "platform/text.h"
#include "platform/winapi.h"
#include "script/command_table.h"
#include "script/compiler/compiler.h"
#include "script/compiler/compiler_text.h"

namespace quox {
namespace {

using Code = std::vector<uint32_t>;

using compiler_detail::CharLen;
using compiler_detail::Format;

constexpr uint32_t kNone = UINT32_MAX;
// Sub-expressions nested deeper than this compile to the empty operand, so that no input
// can exhaust the stack.
constexpr int kMaxNesting = 200;

// ---------------------------------------------------------------------------------------
// Characters and words

constexpr std::string_view kSeparators = " +-*=/()\"?^|&!%[]><;:{}";

struct SeparatorTable {
  bool is[256] = {};
  constexpr SeparatorTable() {
    for (char c : kSeparators) is[static_cast<uint8_t>(c)] = true;
  }
};
constexpr SeparatorTable kSeparatorTable;

bool IsSeparator(char c) { return kSeparatorTable.is[static_cast<uint8_t>(c)]; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// The operator characters that the expression tokeniser takes alone.
bool IsOperatorChar(char c) {
  return c == '+' || c == '-' || c == '<' || c == '>' || c == '=' || c == '*' || c == '/' ||
         c == ')' || c == '^' || c == '%';
}

using compiler_detail::SkipToStop;
using compiler_detail::StopBytes;

// The bytes each scan below stops at (every double-byte lead byte among them): a scan steps
// over any other byte alone, so runs of them are skipped at once.
constexpr StopBytes kWordStops(kSeparators);
constexpr StopBytes kQuoteStops("\"");
constexpr StopBytes kParenStops("()");
constexpr StopBytes kParenQuoteStops("()\"");
constexpr StopBytes kBracketStops("[]");
constexpr StopBytes kArgumentStops("\"(),");

// Position after the double-byte character or lone byte at i.
inline size_t StepLead(std::string_view s, size_t i) { return i + 1 < s.size() ? i + 2 : i + 1; }

// End of the word that starts at i: up to the next separator character.
size_t WordEnd(std::string_view s, size_t i) {
  // A lead byte is never a separator, and its trail byte is never read as one.
  while ((i = SkipToStop(s, i, kWordStops)) < s.size() && compiler_detail::IsLead(s[i]))
    i = StepLead(s, i);
  return i;
}

// Position after the closing quote of the string that starts at i (or the end); closed
// tells which of the two it was.
size_t QuoteEnd(std::string_view s, size_t i, bool* closed = nullptr) {
  if (closed) *closed = false;
  size_t j = i + 1;
  while ((j = SkipToStop(s, j, kQuoteStops)) < s.size()) {
    if (s[j] == '"') {
      if (closed) *closed = true;
      return j + 1;
    }
    j = StepLead(s, j);
  }
  return s.size();
}

// Position after the character that closes the group opening at i (or the end), nesting
// counted; quoted strings skipped when quoteAware. closed tells which of the two it was.
size_t GroupEnd(std::string_view s, size_t i, char open, char close, bool quoteAware,
                bool* closed = nullptr) {
  if (closed) *closed = false;
  const StopBytes& stops = open == '['  ? kBracketStops
                           : quoteAware ? kParenQuoteStops
                                        : kParenStops;
  int depth = 0;
  size_t j = i;
  while ((j = SkipToStop(s, j, stops)) < s.size()) {
    char c = s[j];
    if (compiler_detail::IsLead(c)) {
      j = StepLead(s, j);
      continue;
    }
    if (quoteAware && c == '"') {
      j = QuoteEnd(s, j);
      continue;
    }
    if (c == open) {
      ++depth;
    } else if (c == close) {
      if (--depth == 0) {
        if (closed) *closed = true;
        return j + 1;
      }
    }
    ++j;
  }
  return s.size();
}

// A base-0 conversion as a 32-bit long does it: optional sign, "0x" hexadecimal, leading-0
// octal, else decimal; stops at the first character that does not fit; saturates. *read
// (when given) receives the number of bytes read, 0 when there is no number.
int32_t ParseLong32(std::string_view s, size_t* read = nullptr) {
  size_t i = 0;
  bool negative = false;
  if (read) *read = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i >= s.size() || !IsDigit(s[i])) return 0;
  int base = 10;
  if (s[i] == '0' && i + 2 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X') &&
      IsHexDigit(s[i + 2])) {
    base = 16;
    i += 2;
  } else if (s[i] == '0') {
    base = 8;
  }
  const uint64_t limit = negative ? 2147483648u : 2147483647u;
  uint64_t value = 0;
  if (base == 10) {
    // The usual case on its own: a letter is never a decimal digit.
    for (; i < s.size() && IsDigit(s[i]); ++i) {
      value = value * 10 + uint64_t(s[i] - '0');
      if (value > limit) value = limit;
    }
    if (read) *read = i;
    return negative ? static_cast<int32_t>(-static_cast<int64_t>(value))
                    : static_cast<int32_t>(value);
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    int d;
    if (IsDigit(c)) {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      break;
    }
    if (d >= base) break;
    value = value * base + d;
    if (value > limit) value = limit;
  }
  if (read) *read = i;
  return negative ? static_cast<int32_t>(-static_cast<int64_t>(value))
                  : static_cast<int32_t>(value);
}

// ---------------------------------------------------------------------------------------
// Names

// Names are short: a few wide loads mixed by multiplication hash them cheaper than a byte
// loop. Only the table's probe order depends on it.
uint32_t NameHash(std::string_view v) {
  const char* p = v.data();
  size_t n = v.size();
  uint64_t h = (n + 1) * 0x9E3779B97F4A7C15ull;
  auto mix = [&h](uint64_t w) { h = (((h << 5) | (h >> 59)) ^ w) * 0x9E3779B97F4A7C15ull; };
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    mix(w);
  }
  if (n >= 4) {
    // Two loads that overlap when n is below 8; the length is in the seed.
    uint32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    mix(uint64_t(a) << 32 | b);
  } else if (n > 0) {
    mix(uint64_t(uint8_t(p[0])) | uint64_t(uint8_t(p[n / 2])) << 8 |
        uint64_t(uint8_t(p[n - 1])) << 16);
  }
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  return static_cast<uint32_t>(h ^ (h >> 32));
}

// An open-addressing table from names to values. The names' bytes stay in a buffer of the
// caller's (the pool, which moves as it grows), named by offset and length, so that a name
// is never copied into a string of its own; the buffer is given at each lookup.
class NameIndex {
 public:
  // The value of name, or kNone.
  uint32_t Find(std::string_view name, const uint8_t* base) const {
    if (slots_.empty()) return kNone;
    const uint32_t hash = NameHash(name);
    for (size_t at = hash & mask_;; at = (at + 1) & mask_) {
      const Slot& slot = slots_[at];
      if (slot.value == kNone) return kNone;
      // An empty name may have no bytes at all: memcmp must not see its null pointer.
      if (slot.hash == hash && slot.length == name.size() &&
          (name.empty() || std::memcmp(base + slot.offset, name.data(), name.size()) == 0))
        return slot.value;
    }
  }
  // Adds name (not yet in the table), whose bytes are at offset in the buffer.
  void Insert(std::string_view name, uint32_t offset, uint32_t value) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    Place(Slot{NameHash(name), offset, static_cast<uint32_t>(name.size()), value});
    ++count_;
  }

 private:
  struct Slot {
    uint32_t hash = 0;
    uint32_t offset = 0;
    uint32_t length = 0;
    uint32_t value = kNone;  // kNone: empty
  };
  void Place(const Slot& slot) {
    size_t at = slot.hash & mask_;
    while (slots_[at].value != kNone) at = (at + 1) & mask_;
    slots_[at] = slot;
  }
  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    mask_ = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.value != kNone) Place(slot);
    }
  }
  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t count_ = 0;
};

// What a word names among the fixed names: a command, a flag table, a string variable.
enum : uint32_t { kCommandName = 1, kFlagName = 2, kStringVariableName = 4 };

struct FixedNames {
  std::string bytes;
  NameIndex index;
  FixedNames() {
    std::vector<std::pair<std::string, uint32_t>> names;
    CommandTable table = MakeCommandTable();
    for (int32_t i = 0; i < kCommandCount; ++i)
      names.emplace_back(table.entries[i].name, kCommandName);
    for (const char* name : {"Flag", "GlobalFlag"}) names.emplace_back(name, kFlagName);
    for (const std::string& name :
         {Cp932Literal("主人公"), std::string("tempglobalstring"), Cp932Literal("汎用文字変数"),
          std::string("String"), std::string("GlobalString")})
      names.emplace_back(name, kStringVariableName);
    // A name in more than one list gets the kinds of all of them.
    std::vector<std::pair<uint32_t, uint32_t>> entries;  // offset, kinds
    for (const auto& [name, kind] : names) {
      uint32_t at = index.Find(name, reinterpret_cast<const uint8_t*>(bytes.data()));
      if (at != kNone) {
        entries[at].second |= kind;
        continue;
      }
      uint32_t offset = static_cast<uint32_t>(bytes.size());
      bytes += name;
      if (!name.empty()) starts[static_cast<uint8_t>(name[0])] = true;
      longest = std::max(longest, name.size());
      index.Insert(name, offset, static_cast<uint32_t>(entries.size()));
      entries.emplace_back(offset, kind);
    }
    kinds.reserve(entries.size());
    for (const auto& entry : entries) kinds.push_back(entry.second);
  }
  std::vector<uint32_t> kinds;
  bool starts[256] = {};  // the first bytes of the names: most words are turned away by it
  size_t longest = 0;

  // The number of the fixed name word is, or kNone.
  uint32_t IndexOf(std::string_view word) const {
    // (The empty word is looked up: a row of the command table may have no name.)
    if (!word.empty() && (word.size() > longest || !starts[static_cast<uint8_t>(word[0])]))
      return kNone;
    return index.Find(word, reinterpret_cast<const uint8_t*>(bytes.data()));
  }
  uint32_t KindsOf(std::string_view word) const {
    uint32_t at = IndexOf(word);
    return at == kNone ? 0 : kinds[at];
  }
};

const FixedNames& Names() {
  static const FixedNames names;
  return names;
}

// ---------------------------------------------------------------------------------------
// Boxes

void Box(const std::string& text) { compiler_detail::Box(text, MB_OK); }

// The parser's box texts, converted to CP932 once.
struct ParserTexts {
  std::string commandNotFound = Cp932Literal(
      "Command not found (引数エリアに対する命令が見つかりません) \n\nBeforeString:[%s]\nAfter "
      "String:[%128.128s]");
  std::string parameterNotFound = Cp932Literal(
      "Command Parameter not found (命令に対する引数エリアが見つかりません) \n\nString:[%s]");
  std::string braceError = Cp932Literal("括弧対応エラー");
  std::string labelRepetition =
      Cp932Literal("LABEL repetition (同一ラベルが重複しています) \n\nString:[%s]");
  std::string labelNotFound =
      Cp932Literal("LABEL not found (対応ラベルが見つかりません) \n\nString:[%s]");
};

const ParserTexts& Texts() {
  static const ParserTexts texts;
  return texts;
}

void BoxWithName(const std::string& format, std::string_view name) {
  Box(Format(format.c_str(), std::string(name).c_str()));
}

// ---------------------------------------------------------------------------------------
// Tables

std::string_view PoolText(const CompiledTables& t, uint32_t offset) {
  if (offset >= t.pool.size()) return {};
  const char* p = reinterpret_cast<const char*>(t.pool.data()) + offset;
  size_t max = t.pool.size() - offset;
  size_t len = 0;
  while (len < max && p[len] != '\0') ++len;
  return std::string_view(p, len);
}

int32_t ReadCell(const CompiledTables& t, uint32_t offset) {
  if (!RangeInside(offset, 4, t.pool.size())) return -1;
  return LoadI32LE(t.pool.data() + offset);
}

void WriteCell(CompiledTables& t, uint32_t offset, int32_t value) {
  if (RangeInside(offset, 4, t.pool.size()))
    StoreU32LE(t.pool.data() + offset, static_cast<uint32_t>(value));
}

// Whether the pool text at offset is name, without measuring the text first.
bool PoolTextIs(const CompiledTables& t, uint32_t offset, std::string_view name) {
  if (offset >= t.pool.size() || t.pool.size() - offset < name.size()) return false;
  const uint8_t* p = t.pool.data() + offset;
  return std::memcmp(p, name.data(), name.size()) == 0 &&
         (t.pool.size() - offset == name.size() || p[name.size()] == 0);
}

bool IsType1Name(const CompiledTables& t, uint32_t op, std::string_view name) {
  return op < t.operands.size() && t.operands[op].type == OPERAND_TOKEN &&
         PoolTextIs(t, t.operands[op].a, name);
}

// Calls f with the index of each statement head of code.
template <typename F>
void ForEachStatement(const CompiledTables& t, const Code& code, F f) {
  size_t i = 0;
  while (i < code.size()) {
    f(i);
    uint32_t head = code[i];
    if (head < t.operands.size() && t.operands[head].type == OPERAND_COMMAND &&
        i + 1 < code.size()) {
      uint64_t next = uint64_t(i) + 2 + code[i + 1];
      i = next < code.size() ? static_cast<size_t>(next) : code.size();
    } else {
      ++i;
    }
  }
}

// ---------------------------------------------------------------------------------------
// The compiler

class ScriptCompiler {
 public:
  explicit ScriptCompiler(CompiledTables& t) : t_(t) {
    t_.code.clear();
    t_.operands.assign(1, OperandRecord{});  // operand 0: the reserved empty operand
    t_.pool.clear();
    t_.slotCount = 0;
  }

  void Parse(std::string_view s);

 private:
  // ---- record builders
  uint32_t Add(uint32_t type, uint32_t a, uint32_t b, uint32_t c) {
    t_.operands.push_back(OperandRecord{type, a, b, c});
    return static_cast<uint32_t>(t_.operands.size() - 1);
  }
  uint32_t AddText(std::string_view text) {
    uint32_t offset = static_cast<uint32_t>(t_.pool.size());
    t_.pool.insert(t_.pool.end(), text.begin(), text.end());
    t_.pool.push_back(0);
    return offset;
  }
  uint32_t AddCell(int32_t value) {
    uint32_t offset = static_cast<uint32_t>(t_.pool.size());
    t_.pool.resize(t_.pool.size() + 4);
    StoreU32LE(t_.pool.data() + offset, static_cast<uint32_t>(value));
    return offset;
  }
  uint32_t AddCommandOperand(std::string_view name) {
    uint32_t offset = AddText(name);
    uint32_t op = Add(OPERAND_COMMAND, offset, 0, 0);
    commands_.Insert(name, offset, op);
    return op;
  }
  uint32_t AddLabelOperand(std::string_view name) {
    uint32_t a = AddText(name);
    uint32_t b = AddCell(-1);
    return Add(OPERAND_TOKEN, a, b, UINT32_MAX);
  }
  uint32_t AddIntConstant(int32_t value) { return Add(OPERAND_INT_CONSTANT, 0, AddCell(value), 0); }
  uint32_t AddStringConstant(std::string_view text) {
    return Add(OPERAND_STRING_CONSTANT, 0, AddText(text), 0);
  }
  uint32_t AddFlagOperand(std::string_view name) {
    return Add(OPERAND_FLAG_TABLE, AddText(name), 0, 0);
  }
  uint32_t AddStringVariableOperand(std::string_view name) {
    return Add(OPERAND_NAMED_STRING, AddText(name), 0, 0);
  }
  uint32_t AddTempSlotOperand() { return Add(OPERAND_SLOT, 0, t_.slotCount++, 0); }

  uint32_t FindCommandOperand(std::string_view name) const {
    return commands_.Find(name, t_.pool.data());
  }
  uint32_t FindLabelOperand(std::string_view name) const {
    return labels_.Find(name, t_.pool.data());
  }
  // fixed: the number of name among the fixed names (kNone: not one of them), which lets a
  // command found once be found again without hashing its name.
  uint32_t CommandOperand(std::string_view name, uint32_t fixed) {
    if (fixed != kNone && fixed < commandByFixedName_.size() && commandByFixedName_[fixed] != kNone)
      return commandByFixedName_[fixed];
    uint32_t op = FindCommandOperand(name);
    if (op == kNone) op = AddCommandOperand(name);
    if (fixed != kNone) {
      if (commandByFixedName_.size() <= fixed) commandByFixedName_.resize(fixed + 1, kNone);
      commandByFixedName_[fixed] = op;
    }
    return op;
  }
  uint32_t CommandOperand(std::string_view name) {
    return CommandOperand(name, names_.IndexOf(name));
  }
  uint32_t LabelOperand(std::string_view name) {
    uint32_t op = FindLabelOperand(name);
    if (op != kNone) return op;
    op = AddLabelOperand(name);
    labels_.Insert(name, t_.operands[op].a, op);
    return op;
  }
  uint32_t AssignOperand() {
    if (assign_ == kNone) assign_ = CommandOperand("=");
    return assign_;
  }

  // A plain word: a command (shared), a table name or a named string (new each time), else
  // a label (shared by name).
  uint32_t ClassifyWord(std::string_view word) {
    const FixedNames& names = names_;
    uint32_t fixed = names.IndexOf(word);
    uint32_t kinds = fixed == kNone ? 0 : names.kinds[fixed];
    if (kinds & kCommandName) return CommandOperand(word, fixed);
    if (kinds & kFlagName) return AddFlagOperand(word);
    if (kinds & kStringVariableName) return AddStringVariableOperand(word);
    return LabelOperand(word);
  }

  uint32_t Type(uint32_t op) const { return t_.operands[op].type; }

  // Gives the last statement of code headed by from the head to instead. A command head is
  // never replaced: its count and arguments would then be read as statements.
  void ReplaceLastHead(Code& code, uint32_t from, uint32_t to) const {
    if (Type(from) == OPERAND_COMMAND) return;
    size_t last = SIZE_MAX;
    ForEachStatement(t_, code, [&](size_t i) {
      if (code[i] == from) last = i;
    });
    if (last != SIZE_MAX) code[last] = to;
  }

  // An indexed variable: a table name becomes an indexed flag, a named string an indexed
  // string, with the index cell named by the index operand.
  void ApplyIndex(uint32_t op, uint32_t indexOperand) {
    OperandRecord& rec = t_.operands[op];
    if (rec.type == OPERAND_FLAG_TABLE || rec.type == OPERAND_NAMED_STRING) {
      rec.type = rec.type == OPERAND_FLAG_TABLE ? OPERAND_INDEXED_FLAG : OPERAND_INDEXED_STRING;
      rec.c = t_.operands[indexOperand].b;
    }
  }

  static void Append(Code& to, const Code& from) { to.insert(to.end(), from.begin(), from.end()); }

  void AppendCall(Code& code, uint32_t command, const std::vector<uint32_t>& args) {
    code.push_back(command);
    code.push_back(static_cast<uint32_t>(args.size()));
    code.insert(code.end(), args.begin(), args.end());
  }

  size_t ExpressionExtent(std::string_view s, size_t i) const;
  uint32_t CompileExpression(std::string_view text, Code& code, int depth);
  // The argument operands, in a buffer of the depth's that the next list there replaces.
  const std::vector<uint32_t>& CompileArgumentList(std::string_view text, Code& code, int depth);
  struct Scratch;
  // The same for the pieces already split into the depth's scratch.
  const std::vector<uint32_t>& CompileArguments(Scratch& scratch, Code& code, int depth);
  uint32_t TokenToOperand(std::string_view token);

  CompiledTables& t_;
  const FixedNames& names_ = Names();  // looked up once, not at every word
  NameIndex commands_;
  NameIndex labels_;
  std::vector<uint32_t> commandByFixedName_;  // command operands by fixed name number
  uint32_t assign_ = kNone;                   // the "=" command operand once made
  // Buffers reused by the one expression and the one argument list being compiled at each
  // depth (the nested ones run one depth further in).
  struct Scratch {
    std::string separated;
    std::vector<std::string_view> tokens;
    std::vector<uint32_t> operands;
    Code bracketCode;
    std::vector<std::string_view> pieces;
    Code argumentCode;
    std::vector<uint32_t> arguments;
  };
  Scratch& ScratchAt(int depth) {
    while (scratch_.size() <= size_t(depth)) scratch_.push_back(std::make_unique<Scratch>());
    return *scratch_[size_t(depth)];
  }
  // Each on its own, so that the others stay in place as the list grows.
  std::vector<std::unique_ptr<Scratch>> scratch_;
  Code statementCode_;  // the code of one index or assignment of a statement
};

// Blanks between the tokens of an expression: a quoted string, a parenthesised group and a
// bracket group stay whole; ";" and ":" become blanks.
void SeparateExpressionTokens(std::string_view s, std::string& out) {
  out.clear();
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    size_t len = CharLen(s, i);
    if (len == 2 || !IsSeparator(c)) {
      size_t end = WordEnd(s, i);
      out.append(s.substr(i, end - i));
      out.push_back(' ');
      i = end;
    } else if (c == '"') {
      size_t end = QuoteEnd(s, i);
      out.append(s.substr(i, end - i));
      out.push_back(' ');
      i = end;
    } else if (c == '(' || c == '[') {
      size_t end = GroupEnd(s, i, c, c == '(' ? ')' : ']', false);
      out.append(s.substr(i, end - i));
      out.push_back(' ');
      i = end;
    } else if (c == ';' || c == ':') {
      out.push_back(' ');
      ++i;
    } else {
      out.push_back(c);
      out.push_back(' ');
      ++i;
    }
  }
}

// Whether a token was cut as a word (which, cut again alone, gives itself).
bool IsWordToken(std::string_view token) {
  return !token.empty() && (compiler_detail::IsLead(token[0]) || !IsSeparator(token[0]));
}

// Cuts separated expression text into tokens (views into s), replacing those given. sawGroup is set
// when a parenthesised group was among them.
void TokenizeExpression(std::string_view s, bool& sawGroup, std::vector<std::string_view>& tokens) {
  tokens.clear();
  sawGroup = false;
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    size_t len = CharLen(s, i);
    if (len == 1 && (c == ' ' || c == ',')) {
      ++i;
      continue;
    }
    size_t end;
    if (len == 2 || !IsSeparator(c)) {
      end = WordEnd(s, i);
    } else if (c == '"') {
      end = QuoteEnd(s, i);
    } else if (c == '(') {
      end = GroupEnd(s, i, '(', ')', false);
      sawGroup = true;
    } else if (c == '[') {
      end = GroupEnd(s, i, '[', ']', false);
    } else if (IsOperatorChar(c)) {
      end = i + 1;
    } else {
      // A separator that starts a word ends it at once: an empty word.
      tokens.emplace_back();
      ++i;
      continue;
    }
    tokens.emplace_back(s.substr(i, end - i));
    i = end;
  }
}

// The tokens of expression text cut directly, equal to those cut from its separated text.
// False where they are not: when the last token is an unclosed string or group, or a word
// that ends in a lone lead byte, the separated text gives it the blank written after it.
bool TokenizeDirectly(std::string_view s, bool& sawGroup, std::vector<std::string_view>& tokens) {
  tokens.clear();
  sawGroup = false;
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    char c = s[i];
    size_t len = CharLen(s, i);
    if (len == 1 && (c == ' ' || c == ',' || c == ';' || c == ':')) {
      ++i;
      continue;
    }
    size_t end;
    if (len == 2 || !IsSeparator(c)) {
      end = i;
      while ((end = SkipToStop(s, end, kWordStops)) < n && compiler_detail::IsLead(s[end])) {
        if (end + 1 >= n) return false;  // a lone lead byte at the end
        end += 2;
      }
    } else if (c == '"') {
      bool closed = false;
      end = QuoteEnd(s, i, &closed);
      if (!closed) return false;
    } else if (c == '(' || c == '[') {
      bool closed = false;
      end = GroupEnd(s, i, c, c == '(' ? ')' : ']', false, &closed);
      if (!closed) return false;
      if (c == '(') sawGroup = true;
    } else if (IsOperatorChar(c)) {
      end = i + 1;
    } else {
      // A separator that starts a word ends it at once: an empty word.
      tokens.emplace_back();
      ++i;
      continue;
    }
    tokens.emplace_back(s.substr(i, end - i));
    i = end;
  }
  return true;
}

bool IsSignJoinOperator(std::string_view t) {
  if (t.size() != 1) return false;
  switch (t[0]) {
    case '<':
    case '>':
    case '=':
    case '*':
    case '/':
    case '+':
    case '-':
    case '%':
    case '&':
    case '|':
    case '^':
      return true;
    default:
      return false;
  }
}
bool IsSign(std::string_view t) { return t == "+" || t == "-"; }
bool BeginsWithDigit(std::string_view t) { return !t.empty() && IsDigit(t[0]); }

// A sign directly before a number joins it where it cannot be an operator. A joined token
// is kept in joined, which must outlive the tokens.
void JoinSigns(std::vector<std::string_view>& tokens, std::list<std::string>& joined) {
  auto join = [&](size_t k) -> std::string_view {
    joined.push_back(std::string(tokens[k]) + std::string(tokens[k + 1]));
    return joined.back();
  };
  if (tokens.size() == 2) {
    if (IsSign(tokens[0]) && BeginsWithDigit(tokens[1])) {
      tokens[0] = join(0);
      tokens.pop_back();
    }
    return;
  }
  auto joinsAt = [&](size_t k) {
    return IsSignJoinOperator(tokens[k]) && k + 2 < tokens.size() && IsSign(tokens[k + 1]) &&
           BeginsWithDigit(tokens[k + 2]);
  };
  size_t first = 0;
  while (first < tokens.size() && !joinsAt(first)) ++first;
  if (first == tokens.size()) return;  // nothing to join: most expressions
  std::vector<std::string_view> out(tokens.begin(), tokens.begin() + first);
  out.reserve(tokens.size());
  size_t k = first;
  while (k < tokens.size()) {
    out.push_back(tokens[k]);
    if (joinsAt(k)) {
      out.push_back(join(k + 1));
      k += 3;
    } else {
      ++k;
    }
  }
  tokens = std::move(out);
}

// The content of a bracket group token without its outer brackets (an unclosed group keeps
// its last byte, which may be the trail byte of a double-byte character). known: whether
// the group is known to be closed (it is scanned for that otherwise).
std::string_view BracketContent(std::string_view token, std::optional<bool> known = {}) {
  if (token.empty()) return token;
  bool closed = false;
  if (known) {
    closed = *known;
  } else {
    GroupEnd(token, 0, '[', ']', false, &closed);
  }
  token.remove_prefix(1);
  if (closed && !token.empty()) token.remove_suffix(1);
  return token;
}

size_t ScriptCompiler::ExpressionExtent(std::string_view s, size_t i) const {
  bool afterOperator = true;
  while (i < s.size()) {
    char c = s[i];
    size_t len = CharLen(s, i);
    if (len == 2 || !IsSeparator(c)) {
      if (IsDigit(c)) {
        size_t read = 0;
        ParseLong32(s.substr(i), &read);
        i += read;
        afterOperator = false;
        continue;
      }
      size_t end = WordEnd(s, i);
      std::string_view word = s.substr(i, end - i);
      if (!afterOperator || names_.KindsOf(word) == 0) break;
      i = end;
      afterOperator = false;
      continue;
    }
    if (c == ';' || c == ':' || c == '{' || c == '}') break;
    if (c == '(') {
      i = GroupEnd(s, i, '(', ')', true);
      afterOperator = false;
    } else if (c == ')') {
      ++i;
      afterOperator = false;
    } else if (c == '[') {
      i = GroupEnd(s, i, '[', ']', false);
    } else if (c == ' ') {
      ++i;
    } else if (c == '+' || c == '-' || c == '<' || c == '>' || c == '=' || c == '*' || c == '/' ||
               c == '^' || c == '%') {
      ++i;
      afterOperator = true;
    } else if (c == '"') {
      i = QuoteEnd(s, i);
      afterOperator = false;
    } else {
      // "?", "|", "&", "!" and "]" start no value: the expression ends before them.
      break;
    }
  }
  return i;
}

uint32_t ScriptCompiler::TokenToOperand(std::string_view token) {
  if (!token.empty() && token[0] == '"') {
    // Every token that starts with a quote was cut where its string ends.
    size_t end = token.size();
    bool closed = end >= 2 && token[end - 1] == '"';
    return AddStringConstant(token.substr(1, (closed ? end - 1 : end) - 1));
  }
  if (!token.empty() && (IsDigit(token[0]) || ((token[0] == '+' || token[0] == '-') &&
                                               token.size() > 1 && IsDigit(token[1]))))
    return AddIntConstant(ParseLong32(token));
  return ClassifyWord(token);
}

// Splits argument text at commas outside strings and nested parentheses into pieces
// (replacing those given); a ")" at the top ends it. Returns where it stopped: the position
// of that ")" or the end of the text.
size_t SplitArguments(std::string_view inner, std::vector<std::string_view>& pieces) {
  pieces.clear();
  int nesting = 0;
  bool quoted = false;
  size_t start = 0;
  size_t i = 0;
  while ((i = SkipToStop(inner, i, quoted ? kQuoteStops : kArgumentStops)) < inner.size()) {
    char c = inner[i];
    if (compiler_detail::IsLead(c)) {
      i = StepLead(inner, i);
      continue;
    }
    if (quoted) {
      if (c == '"') quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == '(') {
      ++nesting;
    } else if (c == ')') {
      if (nesting == 0) break;
      --nesting;
    } else if (c == ',' && nesting == 0) {
      pieces.push_back(inner.substr(start, i - start));
      start = i + 1;
    }
    ++i;
  }
  std::string_view last = inner.substr(start, i - start);
  if (last.find_first_not_of(' ') != std::string_view::npos) pieces.push_back(last);
  return i;
}

const std::vector<uint32_t>& ScriptCompiler::CompileArgumentList(std::string_view text, Code& code,
                                                                 int depth) {
  std::string_view inner = text;
  if (!inner.empty() && inner[0] == '(') inner.remove_prefix(1);
  while (!inner.empty() && inner.back() == ' ') inner.remove_suffix(1);
  if (!inner.empty() && inner.back() == ')') inner.remove_suffix(1);

  Scratch& scratch = ScratchAt(depth);
  SplitArguments(inner, scratch.pieces);
  return CompileArguments(scratch, code, depth);
}

const std::vector<uint32_t>& ScriptCompiler::CompileArguments(Scratch& scratch, Code& code,
                                                              int depth) {
  const std::vector<std::string_view>& pieces = scratch.pieces;
  std::vector<uint32_t>& args = scratch.arguments;
  args.clear();
  for (std::string_view piece : pieces) {
    size_t first = piece.find_first_not_of(' ');
    piece = first == std::string_view::npos ? std::string_view() : piece.substr(first);
    Code& sub = scratch.argumentCode;
    sub.clear();
    uint32_t r = CompileExpression(piece, sub, depth + 1);
    // A lone value copied into a slot ([s] [=] [1] [r]) is passed as the value itself.
    size_t n = sub.size();
    if (n >= 4 && sub[n - 4] == r && Type(r) != OPERAND_COMMAND && sub[n - 2] == 1 &&
        sub[n - 3] == (assign_ != kNone ? assign_ : FindCommandOperand("="))) {
      bool statementStart = false;
      ForEachStatement(t_, sub, [&](size_t at) {
        if (at == n - 4) statementStart = true;
      });
      if (statementStart) {
        r = sub[n - 1];
        sub.resize(n - 4);
      }
    }
    Append(code, sub);
    args.push_back(r);
  }
  return args;
}

uint32_t ScriptCompiler::CompileExpression(std::string_view text, Code& code, int depth) {
  if (depth > kMaxNesting) return 0;
  Scratch& scratch = ScratchAt(depth);
  std::string& separated = scratch.separated;
  std::vector<std::string_view>& tokens = scratch.tokens;
  bool sawGroup = false;
  const bool direct = TokenizeDirectly(text, sawGroup, tokens);
  if (!direct) {
    SeparateExpressionTokens(text, separated);
    TokenizeExpression(separated, sawGroup, tokens);
  }
  std::list<std::string> joined;
  JoinSigns(tokens, joined);
  if (tokens.empty()) return 0;
  if (tokens.size() == 1) {
    if (sawGroup && !tokens[0].empty() && tokens[0][0] == '(') {
      std::string inner(tokens[0]);
      inner[0] = ' ';
      if (inner.size() > 1 && inner.back() == ')') inner.back() = ' ';
      return CompileExpression(inner, code, depth + 1);
    }
    return TokenToOperand(tokens[0]);
  }

  std::vector<uint32_t>& operands = scratch.operands;
  operands.clear();
  for (size_t k = 0; k < tokens.size(); ++k) {
    std::string_view token = tokens[k];
    bool nextIsBracket = k + 1 < tokens.size() && !tokens[k + 1].empty() && tokens[k + 1][0] == '[';
    bool nextIsGroup = k + 1 < tokens.size() && !tokens[k + 1].empty() && tokens[k + 1][0] == '(';
    if (nextIsBracket) {
      Code& sub = scratch.bracketCode;
      sub.clear();
      // Tokens cut directly include only closed groups.
      std::optional<bool> closed;
      if (direct) closed = true;
      uint32_t r = CompileExpression(BracketContent(tokens[k + 1], closed), sub, depth + 1);
      uint32_t index = r;
      if (!sub.empty()) {
        index = AddIntConstant(0);
        ReplaceLastHead(sub, r, index);
        Append(code, sub);
      }
      // A word compiles to its own operand; anything else as an expression of its own.
      uint32_t op = IsWordToken(token) && depth + 1 <= kMaxNesting
                        ? TokenToOperand(token)
                        : CompileExpression(token, code, depth + 1);
      ApplyIndex(op, index);
      operands.push_back(op);
      ++k;
    } else if (uint32_t fixed = nextIsGroup && token != "=" ? names_.IndexOf(token) : kNone;
               fixed != kNone && (names_.kinds[fixed] & kCommandName)) {
      // An embedded call: its result goes into a new slot.
      uint32_t command = CommandOperand(token, fixed);
      const std::vector<uint32_t>& args = CompileArgumentList(tokens[k + 1], code, depth);
      uint32_t slot = AddTempSlotOperand();
      code.push_back(slot);
      code.push_back(AssignOperand());
      code.push_back(0);
      AppendCall(code, command, args);
      operands.push_back(slot);
      ++k;
    } else if (token == "=") {
      operands.push_back(LabelOperand("="));
    } else if (!token.empty() && token[0] == '(') {
      const std::vector<uint32_t>& args = CompileArgumentList(token, code, depth);
      if (args.size() == 1) {
        operands.push_back(args[0]);
      } else {
        uint32_t q = AddIntConstant(0);
        code.push_back(q);
        code.push_back(AssignOperand());
        code.push_back(0);
        operands.push_back(q);
      }
    } else {
      operands.push_back(TokenToOperand(token));
    }
  }
  if (operands.size() == 1 && tokens[0] != "=" && (names_.KindsOf(tokens[0]) & kCommandName))
    return operands[0];
  uint32_t slot = AddTempSlotOperand();
  code.push_back(slot);
  AppendCall(code, AssignOperand(), operands);
  return slot;
}

void ScriptCompiler::Parse(std::string_view s) {
  Code& code = t_.code;
  uint32_t pending = kNone;
  std::string lastWord;

  // A pending word that meets the end of its statement: a command becomes a call without
  // arguments, anything else a one-word statement.
  auto flushPending = [&](bool report) {
    if (pending == kNone) return;
    if (Type(pending) == OPERAND_COMMAND) {
      if (report) BoxWithName(Texts().parameterNotFound, PoolText(t_, t_.operands[pending].a));
      AppendCall(code, pending, {});
    } else {
      code.push_back(pending);
    }
    pending = kNone;
  };

  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    bool single = CharLen(s, i) == 1;
    if (single && c == ' ') {
      ++i;
    } else if (single && (c == ';' || c == ':')) {
      flushPending(false);
      ++i;
    } else if (single && c == '[') {
      bool closed = false;
      size_t end = GroupEnd(s, i, '[', ']', false, &closed);
      Code& sub = statementCode_;
      sub.clear();
      uint32_t r = CompileExpression(BracketContent(s.substr(i, end - i), closed), sub, 0);
      uint32_t index = r;
      if (!sub.empty()) {
        Append(code, sub);
        index = AddIntConstant(0);
        code.push_back(index);
        AppendCall(code, AssignOperand(), {r});
      }
      if (pending != kNone) ApplyIndex(pending, index);
      i = end;
    } else if (single && c == '=') {
      size_t end = ExpressionExtent(s, i + 1);
      if (pending != kNone && Type(pending) != OPERAND_COMMAND && Type(pending) != OPERAND_TOKEN) {
        Code& sub = statementCode_;
        sub.clear();
        uint32_t r = CompileExpression(s.substr(i + 1, end - i - 1), sub, 0);
        if (sub.empty()) {
          code.push_back(pending);
          AppendCall(code, AssignOperand(), {r});
        } else {
          ReplaceLastHead(sub, r, pending);
          Append(code, sub);
        }
      }
      pending = kNone;
      i = end;
    } else if (single && c == '(') {
      if (pending != kNone && Type(pending) == OPERAND_COMMAND) {
        // The split finds the closing ")" itself, so the list is scanned once; an unclosed
        // one is cut as the whole rest of the text.
        Scratch& scratch = ScratchAt(0);
        size_t close = i + 1 + SplitArguments(s.substr(i + 1), scratch.pieces);
        size_t end = close + 1;
        const std::vector<uint32_t>* args;
        if (close < s.size()) {
          args = &CompileArguments(scratch, code, 0);
        } else {
          end = s.size();
          args = &CompileArgumentList(s.substr(i), code, 0);
        }
        AppendCall(code, pending, *args);
        pending = kNone;
        i = end;
        continue;
      }
      // Only a command takes an argument list; a pending variable ends its statement here.
      size_t end = GroupEnd(s, i, '(', ')', true);
      flushPending(false);
      std::string after(s.substr(i, 128));
      Box(Format(Texts().commandNotFound.c_str(), lastWord.c_str(), after.c_str()));
      i = end;
    } else {
      flushPending(true);
      if (single && (c == '{' || c == '}')) {
        code.push_back(AddLabelOperand(std::string_view(&c, 1)));
        ++i;
      } else if (single && IsSeparator(c)) {
        ++i;
      } else {
        size_t end = WordEnd(s, i);
        std::string_view word = s.substr(i, end - i);
        lastWord.assign(word);
        uint32_t op = ClassifyWord(word);
        if (Type(op) == OPERAND_TOKEN) {
          code.push_back(op);
        } else {
          pending = op;
        }
        i = end;
      }
    }
  }
  // A word still pending at the end of the text is dropped.
}

// Whether the pool text at offset is the one-byte name c.
bool PoolTextIsChar(const CompiledTables& t, uint32_t offset, char c) {
  const size_t size = t.pool.size();
  return offset < size && t.pool[offset] == static_cast<uint8_t>(c) &&
         (offset + 1 == size || t.pool[offset + 1] == 0);
}

bool IsType1Char(const CompiledTables& t, uint32_t op, char c) {
  return op < t.operands.size() && t.operands[op].type == OPERAND_TOKEN &&
         PoolTextIsChar(t, t.operands[op].a, c);
}

// Pass A: braces, "else", label definitions.
void LinkPassA(CompiledTables& t) {
  const Code& code = t.code;
  std::vector<size_t> open;
  ForEachStatement(t, code, [&](size_t i) {
    uint32_t head = code[i];
    if (head >= t.operands.size()) return;
    const OperandRecord& rec = t.operands[head];
    if (rec.type == OPERAND_COMMAND) {
      if (PoolTextIs(t, rec.a, "if")) {
        uint64_t after = i + 1 < code.size() ? uint64_t(i) + 2 + code[i + 1] : code.size();
        if (after >= code.size() || !IsType1Char(t, code[after], '{')) Box(Texts().braceError);
      }
      return;
    }
    if (rec.type != OPERAND_TOKEN) return;
    if (PoolTextIsChar(t, rec.a, '{')) {
      open.push_back(i);
    } else if (PoolTextIsChar(t, rec.a, '}')) {
      if (open.empty()) return;
      size_t from = open.back();
      open.pop_back();
      size_t target = i;
      if (i + 2 < code.size() && IsType1Name(t, code[i + 1], "else") &&
          IsType1Char(t, code[i + 2], '{'))
        target = i + 2;
      WriteCell(t, t.operands[code[from]].b, static_cast<int32_t>(target));
      WriteCell(t, rec.b, static_cast<int32_t>(from));
    } else if (!PoolTextIs(t, rec.a, "else")) {
      if (ReadCell(t, rec.b) >= 0) {
        BoxWithName(Texts().labelRepetition, PoolText(t, rec.a));
      } else {
        WriteCell(t, rec.b, static_cast<int32_t>(i));
      }
    }
  });
}

// The names a label argument may have without a label behind it.
bool IsOperatorOrBlockName(const CompiledTables& t, uint32_t offset) {
  if (offset >= t.pool.size()) return false;
  switch (t.pool[offset]) {
    case '{':
    case '}':
    case '=':
    case '+':
    case '-':
    case '/':
    case '*':
    case '%':
    case '<':
    case '>':
      return offset + 1 == t.pool.size() || t.pool[offset + 1] == 0;
    case 'e':
      return PoolTextIs(t, offset, "else");
    default:
      return false;
  }
}

// Pass B: label arguments that lead nowhere.
void LinkPassB(CompiledTables& t) {
  const Code& code = t.code;
  // Whether each command operand is a jump or call into another file, found once per operand.
  std::vector<int8_t> otherFile(t.operands.size(), -1);
  ForEachStatement(t, code, [&](size_t i) {
    uint32_t head = code[i];
    if (head >= t.operands.size() || t.operands[head].type != OPERAND_COMMAND ||
        i + 1 >= code.size())
      return;
    if (otherFile[head] < 0) {
      std::string_view command = PoolText(t, t.operands[head].a);
      otherFile[head] = command.starts_with("ScriptJump") || command.starts_with("ScriptCall");
    }
    uint64_t count = code[i + 1];
    for (uint64_t a = 0; a < count && i + 2 + a < code.size(); ++a) {
      uint32_t arg = code[i + 2 + a];
      if (arg >= t.operands.size() || t.operands[arg].type != OPERAND_TOKEN) continue;
      const OperandRecord& rec = t.operands[arg];
      if (ReadCell(t, rec.b) != -1 || IsOperatorOrBlockName(t, rec.a)) continue;
      if (a == 1 && otherFile[head]) continue;
      BoxWithName(Texts().labelNotFound, PoolText(t, rec.a));
    }
  });
}

// An index cell may name any operand's value offset (a short text, for one); the pool is
// padded with zero bytes so that every cell has its 4 bytes.
void PadPoolForCells(CompiledTables& t) {
  uint64_t needed = t.pool.size();
  auto cell = [&](uint32_t offset) {
    if (uint64_t(offset) + 4 > needed) needed = uint64_t(offset) + 4;
  };
  for (size_t i = 1; i < t.operands.size(); ++i) {
    const OperandRecord& rec = t.operands[i];
    switch (rec.type) {
      case OPERAND_TOKEN:
      case OPERAND_NAMED_INTEGER:
      case OPERAND_INT_CONSTANT:
        cell(rec.b);
        break;
      case OPERAND_INDEXED_FLAG:
      case OPERAND_INDEXED_STRING:
        cell(rec.c);
        break;
      default:
        break;
    }
  }
  t.pool.resize(static_cast<size_t>(needed), 0);
}

}  // namespace

void ParseScriptText(std::string_view text, CompiledTables& out) {
  ScriptCompiler compiler(out);
  compiler.Parse(text);
  PadPoolForCells(out);
}

void LinkScriptCode(CompiledTables& tables) {
  LinkPassA(tables);
  LinkPassB(tables);
}

}  // namespace quox
