/*
 * Assembles compiled scripts from small calls and prints them back as text. The operand methods
 * append records, with their texts and cells in the pool, and return indices; the code methods
 * append those indices as words. Labels and braces are linked by patching a token's cell once its
 * word index is known. Build copies the tables, settles the slot count and has BuildQxs lay out
 * the bytes. Disassemble walks the same tables statement by statement, and its helpers turn bad
 * indices and offsets into marker text so that broken scripts can be printed too.
 */
#include "support/qxs_writer.h"

#include <cstring>
#include <sstream>

#include "platform/bytes.h"
#include "script/loader.h"

namespace quox::test {

QxsBuilder::QxsBuilder() {
  tables_.pool.push_back(0);       // offset 0: the empty text
  tables_.operands.push_back({});  // operand 0: the reserved empty operand
}

uint32_t QxsBuilder::Add(uint32_t type, uint32_t a, uint32_t b, uint32_t c) {
  tables_.operands.push_back(OperandRecord{type, a, b, c});
  return static_cast<uint32_t>(tables_.operands.size() - 1);
}

// The offset is taken before the text goes in. Equal texts are not shared: each call appends a new
// copy.
uint32_t QxsBuilder::AddText(std::string_view text) {
  uint32_t off = static_cast<uint32_t>(tables_.pool.size());
  tables_.pool.insert(tables_.pool.end(), text.begin(), text.end());
  tables_.pool.push_back(0);
  return off;
}

// A cell is four little-endian bytes placed right after whatever the pool holds, so it may start
// at any alignment.
uint32_t QxsBuilder::AddCell(int32_t v) {
  uint32_t off = static_cast<uint32_t>(tables_.pool.size());
  uint8_t b[4];
  StoreU32LE(b, static_cast<uint32_t>(v));
  tables_.pool.insert(tables_.pool.end(), b, b + 4);
  return off;
}

uint32_t QxsBuilder::IntConst(int32_t v) { return Add(OPERAND_INT_CONSTANT, 0, AddCell(v), 0); }
uint32_t QxsBuilder::StrConst(std::string_view text) {
  return Add(OPERAND_STRING_CONSTANT, 0, AddText(text), 0);
}
uint32_t QxsBuilder::String(std::string_view text) {
  return Add(OPERAND_STRING, 0, AddText(text), 0);
}
uint32_t QxsBuilder::NamedInt(std::string_view name, int32_t v) {
  // The text is added in its own statement because C++ leaves the order of evaluating arguments
  // open; this keeps the name ahead of its cell in the pool.
  uint32_t a = AddText(name);
  return Add(OPERAND_NAMED_INTEGER, a, AddCell(v), 0);
}
uint32_t QxsBuilder::Flag(int32_t index) {
  uint32_t a = AddText("Flag");
  return Add(OPERAND_INDEXED_FLAG, a, 0, AddCell(index));
}
uint32_t QxsBuilder::GlobalFlag(int32_t index) {
  uint32_t a = AddText("GlobalFlag");
  return Add(OPERAND_INDEXED_FLAG, a, 0, AddCell(index));
}
uint32_t QxsBuilder::StringVar(int32_t index) {
  uint32_t a = AddText("String");
  return Add(OPERAND_INDEXED_STRING, a, 0, AddCell(index));
}
uint32_t QxsBuilder::GlobalStringVar(int32_t index) {
  uint32_t a = AddText("GlobalString");
  return Add(OPERAND_INDEXED_STRING, a, 0, AddCell(index));
}
uint32_t QxsBuilder::NamedString(std::string_view name) {
  return Add(OPERAND_NAMED_STRING, AddText(name), 0, 0);
}
uint32_t QxsBuilder::FlagTable(std::string_view name) {
  return Add(OPERAND_FLAG_TABLE, AddText(name), 0, 0);
}
// Field b holds the slot number itself, not a pool offset. The highest number is remembered for
// SlotCount.
uint32_t QxsBuilder::Slot(uint32_t number, uint32_t type) {
  if (!anySlot_ || number > maxSlot_) maxSlot_ = number;
  anySlot_ = true;
  return Add(type, 0, number, 0);
}
uint32_t QxsBuilder::Token(std::string_view text, int32_t cell) {
  // A token's text is followed by its cell, as the compiler lays them out.
  uint32_t a = AddText(text);
  return Add(OPERAND_TOKEN, a, AddCell(cell), 0);
}
// Uses of a name share one operand, so a jump written before its label sees the cell that Label
// fills in later.
uint32_t QxsBuilder::LabelRef(std::string_view name) {
  auto it = labels_.find(name);
  if (it != labels_.end()) return it->second;
  uint32_t op = Token(name, -1);
  labels_.emplace(std::string(name), op);
  return op;
}
uint32_t QxsBuilder::CommandName(std::string_view name) {
  auto it = commands_.find(name);
  if (it != commands_.end()) return it->second;
  uint32_t op = Add(OPERAND_COMMAND, AddText(name), 0, 0);
  commands_.emplace(std::string(name), op);
  return op;
}
uint32_t QxsBuilder::Raw(const OperandRecord& rec) { return Add(rec.type, rec.a, rec.b, rec.c); }

QxsBuilder& QxsBuilder::Command(std::string_view name, std::initializer_list<uint32_t> args) {
  return Command(name, std::vector<uint32_t>(args));
}
QxsBuilder& QxsBuilder::Command(std::string_view name, const std::vector<uint32_t>& args) {
  tables_.code.push_back(CommandName(name));
  tables_.code.push_back(static_cast<uint32_t>(args.size()));
  tables_.code.insert(tables_.code.end(), args.begin(), args.end());
  return *this;
}
QxsBuilder& QxsBuilder::Word(uint32_t operand) {
  tables_.code.push_back(operand);
  return *this;
}
QxsBuilder& QxsBuilder::RawWord(uint32_t word) {
  tables_.code.push_back(word);
  return *this;
}
QxsBuilder& QxsBuilder::Label(std::string_view name) {
  uint32_t op = LabelRef(name);
  // The cell is set before the token is pushed, so it names the token's own word: with 7 words so
  // far, the cell is 7 and the token becomes word 7. Placing the same name again moves the target
  // for earlier references as well.
  SetCell(op, Here());
  tables_.code.push_back(op);
  return *this;
}
// With one argument this emits six words: target, "=", 0, the command, 1, the argument.
QxsBuilder& QxsBuilder::Assign(uint32_t target, std::string_view name,
                               std::initializer_list<uint32_t> args) {
  Word(target);
  Command("=", {});
  return Command(name, args);
}
QxsBuilder& QxsBuilder::Expr(uint32_t target, std::initializer_list<uint32_t> operands) {
  Word(target);
  return Command("=", operands);
}

uint32_t QxsBuilder::OpenBrace() {
  uint32_t op = Token("{", -1);
  Word(op);
  return op;
}
// open must be an operand from OpenBrace or ElseBrace whose word is already in the code, or the
// "}" cell becomes -1.
QxsBuilder& QxsBuilder::CloseBrace(uint32_t open) {
  int32_t openWord = WordOf(open);
  int32_t closeWord = Here();
  Word(Token("}", openWord));
  // An if-block already linked to its else keeps that target.
  if (tables_.operands[open].type == OPERAND_TOKEN &&
      LoadI32LE(tables_.pool.data() + tables_.operands[open].b) == -1)
    SetCell(open, closeWord);
  return *this;
}
// Call this after CloseBrace on the if-block. If its "}" is word 8, "else" is word 9 and the new
// "{" word 10, so the if-block's cell changes from 8 to 10.
uint32_t QxsBuilder::ElseBrace(uint32_t ifOpen) {
  Word(Token("else"));
  int32_t elseOpenWord = Here();
  uint32_t op = OpenBrace();
  SetCell(ifOpen, elseOpenWord);
  return op;
}

// The operand must have its cell offset in field b, as Token lays it out; operands that keep a
// cell in field c do not fit here.
void QxsBuilder::SetCell(uint32_t tokenOperand, int32_t cell) {
  const OperandRecord& op = tables_.operands.at(tokenOperand);
  StoreU32LE(tables_.pool.data() + op.b, static_cast<uint32_t>(cell));
}

// Searches from the end and compares plain word values, so the latest match wins.
int32_t QxsBuilder::WordOf(uint32_t operand) const {
  for (size_t i = tables_.code.size(); i-- > 0;)
    if (tables_.code[i] == operand) return static_cast<int32_t>(i);
  return -1;
}

// anySlot_ tells a script that uses only slot 0 (count 1) from one with no slots (count 0).
uint32_t QxsBuilder::SlotCount(const QxsBuildOptions& options) const {
  if (options.slotCount) return *options.slotCount;
  return anySlot_ ? maxSlot_ + 1 : 0;
}

// Works on a copy, so one builder can be built several times with different options. A slotCount
// set through tables() is replaced here.
std::vector<uint8_t> QxsBuilder::Build(const QxsBuildOptions& options) const {
  CompiledTables t = tables_;
  t.slotCount = SlotCount(options);
  return BuildQxs(t, options);
}

std::vector<uint8_t> BuildQxs(const CompiledTables& tables, const QxsBuildOptions& options) {
  ByteWriter w;
  const uint32_t codeOffset = kCompiledScriptHeaderSize;
  // Offsets are worked out ahead of writing, so the sections must follow in just this order
  // without gaps. The header written below is 48 bytes: 8 up to the flag, then ten 32-bit words.
  // options.headerLength is only stored and moves nothing.
  const uint32_t operandOffset = codeOffset + uint32_t(tables.code.size()) * 4;
  const uint32_t poolOffset = operandOffset + uint32_t(tables.operands.size()) * kOperandRecordSize;
  // A non-zero scrambleFlag wins over scramble. The pool is scrambled exactly when the flag
  // written is 1, so a scrambleFlag of 2 leaves it plain.
  uint16_t flag = options.scrambleFlag ? options.scrambleFlag : (options.scramble ? 1 : 0);
  w.Bytes("QXS", 3);
  w.Zeros(3);
  w.U16(flag);
  w.U32(options.headerLength);
  w.U32(0);
  w.U32(codeOffset);
  w.U32(uint32_t(tables.code.size()));
  w.U32(operandOffset);
  w.U32(uint32_t(tables.operands.size()));
  w.U32(poolOffset);
  w.U32(uint32_t(tables.pool.size()));
  w.U32(tables.slotCount);
  w.U32(0);
  for (uint32_t word : tables.code) w.U32(word);
  for (const OperandRecord& op : tables.operands) {
    w.U32(op.type);
    w.U32(op.a);
    w.U32(op.b);
    w.U32(op.c);
  }
  for (uint8_t b : tables.pool) w.U8(flag == 1 ? uint8_t(b ^ kPoolScrambleKey) : b);
  return w.Take();
}

namespace {

// A text without a closing NUL runs to the end of the pool.
std::string TextAt(const CompiledTables& t, uint32_t off) {
  if (off >= t.pool.size()) return "<outside>";
  const uint8_t* p = t.pool.data() + off;
  const void* end = std::memchr(p, 0, t.pool.size() - off);
  size_t n = end ? size_t(static_cast<const uint8_t*>(end) - p) : t.pool.size() - off;
  return std::string(reinterpret_cast<const char*>(p), n);
}

std::string CellAt(const CompiledTables& t, uint32_t off) {
  // The sum is made in 64 bits so that an offset near the 32-bit limit cannot wrap and pass the
  // check.
  if (uint64_t(off) + 4 > t.pool.size()) return "<outside>";
  return std::to_string(LoadI32LE(t.pool.data() + off));
}

// The field read depends on the type: names come from a, values and slot numbers from b, and the
// index of a flag or string variable from c.
std::string Describe(const CompiledTables& t, uint32_t index) {
  if (index >= t.operands.size()) return "<bad operand " + std::to_string(index) + ">";
  const OperandRecord& op = t.operands[index];
  switch (op.type) {
    case OPERAND_COMMAND:
      return TextAt(t, op.a);
    case OPERAND_TOKEN:
      return "'" + TextAt(t, op.a) + "'@" + CellAt(t, op.b);
    case OPERAND_NAMED_INTEGER:
      return TextAt(t, op.a) + "=" + CellAt(t, op.b);
    case OPERAND_STRING:
      return "s\"" + TextAt(t, op.b) + "\"";
    case OPERAND_INT_CONSTANT:
      return CellAt(t, op.b);
    case OPERAND_STRING_CONSTANT:
      return "\"" + TextAt(t, op.b) + "\"";
    case OPERAND_FLAG_TABLE:
      return TextAt(t, op.a);
    case OPERAND_NAMED_STRING:
      return "$" + TextAt(t, op.a);
    case OPERAND_INDEXED_FLAG:
    case OPERAND_INDEXED_STRING:
      return TextAt(t, op.a) + "[" + CellAt(t, op.c) + "]";
    case OPERAND_SLOT:
      return "slot#" + std::to_string(op.b);
    case OPERAND_SLOT_INTEGER:
      return "islot#" + std::to_string(op.b);
    case OPERAND_SLOT_STRING:
      return "sslot#" + std::to_string(op.b);
    default:
      return "<type " + std::to_string(op.type) + ">";
  }
}

}  // namespace

// A word naming a command operand starts a statement with a count and arguments; any other word is
// a line of its own.
std::string Disassemble(const CompiledTables& t) {
  std::ostringstream out;
  size_t pc = 0;
  while (pc < t.code.size()) {
    char head[32];
    std::snprintf(head, sizeof head, "%04zu: ", pc);
    out << head;
    uint32_t w = t.code[pc];
    if (w < t.operands.size() && t.operands[w].type == OPERAND_COMMAND) {
      // A command as the last word has no count and is shown with 0 arguments.
      uint32_t n = pc + 1 < t.code.size() ? t.code[pc + 1] : 0;
      out << Describe(t, w) << "(" << n << ")";
      size_t i = 0;
      for (; i < n && pc + 2 + i < t.code.size(); ++i)
        out << " " << Describe(t, t.code[pc + 2 + i]);
      out << "\n";
      // Skips the command, its count and the arguments printed: 3 words for a command with one
      // argument. If the code ends before the stated count is reached, the listing stops there.
      pc += 2 + i;
      if (i < n) break;
    } else {
      out << Describe(t, w) << "\n";
      ++pc;
    }
  }
  return out.str();
}

std::string DisassembleQxs(const std::vector<uint8_t>& bytes) {
  CompiledTables t;
  std::string why;
  if (!ParseCompiledScript(bytes, t, &why)) return "<not a compiled script: " + why + ">";
  return Disassemble(t);
}

}  // namespace quox::test
