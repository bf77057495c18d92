// Builds compiled-script (.qxs) bytes for tests from a readable description, and prints
// them back as text.
//
//   QxsBuilder b;
//   b.Command("=", {b.Flag(1), b.IntConst(2), b.Token("+"), b.IntConst(3)});  // after
//   b.Word(b.Flag(1)) b.Command("ScriptCall", {b.StrConst("sub.qxs")}); b.Label("end");
//   b.Command("ScriptExit", {b.IntConst(1)});
//   std::vector<uint8_t> bytes = b.Build();
//
// Operand 0 is the reserved empty operand (type 0, all fields 0); pool offset 0 holds an
// empty text. Each operand method returns the new operand's index. Integer and string
// constants get their own operand (and cell) per call, as the compiler makes them.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "script/script_format.h"

namespace quox::test {

struct QxsBuildOptions {
  bool scramble = true;       // scramble flag 1 and the pool scrambled
  uint16_t scrambleFlag = 0;  // when not 0, written as the flag instead (pool as stored)
  uint32_t headerLength = 48;
  std::optional<uint32_t> slotCount;  // default: 1 + the highest slot number used, or 0
};

class QxsBuilder {
 public:
  QxsBuilder();

  // ---- operands
  uint32_t IntConst(int32_t v);                                  // type 4
  uint32_t StrConst(std::string_view text);                      // type 5
  uint32_t String(std::string_view text);                        // type 3
  uint32_t NamedInt(std::string_view name, int32_t v);           // type 2
  uint32_t Flag(int32_t index);                                  // type 8 "Flag"
  uint32_t GlobalFlag(int32_t index);                            // type 8 "GlobalFlag"
  uint32_t StringVar(int32_t index);                             // type 9 "String"
  uint32_t GlobalStringVar(int32_t index);                       // type 9 "GlobalString"
  uint32_t NamedString(std::string_view name);                   // type 7
  uint32_t FlagTable(std::string_view name);                     // type 6
  uint32_t Slot(uint32_t number, uint32_t type = OPERAND_SLOT);  // type 10, 11 or 12
  // A token (type 1) with its own cell, e.g. an operator "+" or "else".
  uint32_t Token(std::string_view text, int32_t cell = -1);
  // The token operand of a label; one per name, its cell -1 until Label(name) places it.
  uint32_t LabelRef(std::string_view name);
  // The type 0 operand of a command name (one per name).
  uint32_t CommandName(std::string_view name);
  // Any record as given; pool offsets must come from AddText/AddCell.
  uint32_t Raw(const OperandRecord& rec);
  uint32_t AddText(std::string_view text);  // pool offset of a new NUL-terminated text
  uint32_t AddCell(int32_t v);              // pool offset of a new cell

  // ---- code
  // A command statement: name, argument count, argument words.
  QxsBuilder& Command(std::string_view name, std::initializer_list<uint32_t> args);
  QxsBuilder& Command(std::string_view name, const std::vector<uint32_t>& args);
  // A one-word statement (arms or disarms the target, or a token in the flow).
  QxsBuilder& Word(uint32_t operand);
  // Any code word (for broken scripts).
  QxsBuilder& RawWord(uint32_t word);
  // Places a label here: emits its token and sets its cell to this word index.
  QxsBuilder& Label(std::string_view name);
  // `target = command(args)`: the target word, "=" with 0 arguments, the command.
  QxsBuilder& Assign(uint32_t target, std::string_view name, std::initializer_list<uint32_t> args);
  // `target = expression`: the target word, then "=" with the expression's operands.
  QxsBuilder& Expr(uint32_t target, std::initializer_list<uint32_t> operands);

  // Blocks. OpenBrace emits a "{" token and returns its operand; CloseBrace emits the
  // matching "}" (cell: the "{" word index) and points the "{" cell at the "}" word.
  uint32_t OpenBrace();
  QxsBuilder& CloseBrace(uint32_t open);
  // `else {`: emits "else" and a "{" and makes the if-block's "{" (already closed) point at
  // this else-"{" word, as the compiler links them. Returns the else "{" operand.
  uint32_t ElseBrace(uint32_t ifOpen);

  int32_t Here() const { return static_cast<int32_t>(tables_.code.size()); }
  // Sets the cell of a token operand.
  void SetCell(uint32_t tokenOperand, int32_t cell);
  // The word index of the (last) word naming an operand, or -1.
  int32_t WordOf(uint32_t operand) const;

  CompiledTables& tables() { return tables_; }
  const CompiledTables& tables() const { return tables_; }
  // Slot count of the built file (options.slotCount or computed).
  uint32_t SlotCount(const QxsBuildOptions& options = {}) const;

  std::vector<uint8_t> Build(const QxsBuildOptions& options = {}) const;

 private:
  uint32_t Add(uint32_t type, uint32_t a, uint32_t b, uint32_t c);
  CompiledTables tables_;
  std::map<std::string, uint32_t, std::less<>> labels_;
  std::map<std::string, uint32_t, std::less<>> commands_;
  uint32_t maxSlot_ = 0;
  bool anySlot_ = false;
};

// Bytes of a file with the given tables laid out header, code, operands, pool.
std::vector<uint8_t> BuildQxs(const CompiledTables& tables, const QxsBuildOptions& options = {});

// One line per statement: "0003: ScriptCall(2) \"sub.qxs\" @end" and the like; tokens and
// constants shown by value, variables as Flag[1], String[2], slot#0. For failure messages.
std::string Disassemble(const CompiledTables& tables);
// Parses a file (unscrambling the pool) and disassembles it; a short error text when the
// file is not a well-formed compiled script.
std::string DisassembleQxs(const std::vector<uint8_t>& bytes);

}  // namespace quox::test
