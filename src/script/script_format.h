// The tables of a compiled script, shared by the compiled-file loader and the built-in
// text-script compiler, which produces the same tables.
#pragma once
#include <cstdint>
#include <vector>

namespace quox {

// Operand types.
enum OperandType : uint32_t {
  OPERAND_COMMAND = 0,          // a: name; c: command-table index + 1 (0 = not looked up)
  OPERAND_TOKEN = 1,            // a: text; b: i32 cell (label target, "{" skip target, "}" its "{")
  OPERAND_NAMED_INTEGER = 2,    // a: name; b: i32 cell
  OPERAND_STRING = 3,           // b: the string
  OPERAND_INT_CONSTANT = 4,     // b: i32 cell
  OPERAND_STRING_CONSTANT = 5,  // b: the text
  OPERAND_FLAG_TABLE = 6,       // a: "Flag" or "GlobalFlag"
  OPERAND_NAMED_STRING = 7,     // a: the name
  OPERAND_INDEXED_FLAG = 8,     // a: table name; c: i32 index cell
  OPERAND_INDEXED_STRING = 9,   // a: table name; c: i32 index cell
  OPERAND_SLOT = 10,            // b: slot number, not yet typed
  OPERAND_SLOT_INTEGER = 11,    // b: slot number
  OPERAND_SLOT_STRING = 12,     // b: slot number
};

// 16 bytes in the file and in memory.
struct OperandRecord {
  uint32_t type = 0;
  uint32_t a = 0;
  uint32_t b = 0;
  uint32_t c = 0;
};

// The 48-byte header of a compiled file as the loader holds it.
struct CompiledScriptHeader {
  uint8_t magic[3] = {0, 0, 0};  // "QXS"
  uint16_t scrambleFlag = 0;     // exactly 1: the pool is scrambled
  uint32_t headerLength = 0;
  uint32_t codeOffset = 0;
  uint32_t codeCount = 0;
  uint32_t operandOffset = 0;
  uint32_t operandCount = 0;
  uint32_t poolOffset = 0;
  uint32_t poolSize = 0;
  uint32_t slotCount = 0;
};

constexpr uint32_t kCompiledScriptHeaderSize = 48;
constexpr uint32_t kOperandRecordSize = 16;

// What a loaded or compiled script consists of: code words (operand indexes and argument
// counts), operand records, the data pool of texts and i32 cells, and the slot count.
struct CompiledTables {
  std::vector<uint32_t> code;
  std::vector<OperandRecord> operands;
  std::vector<uint8_t> pool;
  uint32_t slotCount = 0;
};

}  // namespace quox
