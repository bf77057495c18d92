/*
 * Turns the bytes of a script into the code, operand and pool tables of a record. LoadScriptFile
 * reads the bytes from an archive or the disk, and LoadScriptBytes picks a route by the first
 * three: "QXS" leads to ParseCompiledScript, anything else to PreConvertScript and CompileScript.
 * Both routes pass ValidateScriptTables before InstallScriptTables moves the tables into the
 * record, so a refused script leaves the record untouched.
 */
#include "script/loader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/archive.h"
#include "platform/dev_log.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/widgets/msgbox.h"
#include "script/already_read.h"
#include "script/compiler/compiler.h"
#include "script/compiler/preconvert.h"

namespace quox {

namespace {

bool Fail(std::string* why, const char* text) {
  if (why) *why = text;
  return false;
}

// The first snprintf call only measures, the second writes. The size + 1 covers the terminator,
// which lands on the string's own closing zero; a negative measure gives an empty string.
std::string FormatBox(const char* format, const std::string& a) {
  int n = std::snprintf(nullptr, 0, format, a.c_str());
  std::string out(size_t(n > 0 ? n : 0), '\0');
  std::snprintf(out.data(), out.size() + 1, format, a.c_str());
  return out;
}

// Reads the whole script: the archives first, then the disk, asking on failure.
bool ReadScriptData(const char* name, std::vector<uint8_t>& data) {
  if (ReadArchiveFileToVector(name, data)) return true;
  for (;;) {
    data.clear();
    if (ReadDiskFile(name, data)) return true;
    // Taken once and kept, so that the box and the log line report the same error.
    uint32_t code = GetLastErrorCode();
    std::string text = "filename:";
    text += name;
    char codeText[32];
    std::snprintf(codeText, sizeof codeText, "\nerrorcode:%x\n\nerrorcomment:", code);
    text += codeText;
    text += SystemErrorText(code);
    int answer = MessageBox(nullptr, text, "File Access Error", MB_ABORTRETRYIGNORE | MB_ICONSTOP);
    if (answer == IDRETRY) continue;
    // Ends the process at once with status 3: no destructors and no atexit handlers run.
    if (answer == IDABORT) std::_Exit(3);
    LogRefusedFile("script", name, "cannot be read: " + SystemErrorText(code));
    return false;
  }
}

// Checks the pool references of one operand against the pool size and slot count.
bool OperandInside(const OperandRecord& op, uint64_t poolSize, uint32_t slotCount) {
  // A text may start at the pool's end: it reads the guard byte, an empty text.
  auto text = [&](uint32_t off) { return off <= poolSize; };
  // A cell needs four whole bytes: in a pool of 10 bytes offset 6 is the last that passes, while a
  // text may start as late as 10.
  auto cell = [&](uint32_t off) { return RangeInside(off, 4, poolSize); };
  // The type decides which of a, b and c are pool offsets and which is a slot number. A field that
  // is not tested here may hold anything, so code that starts to use one as an offset needs a test
  // for it here too.
  switch (op.type) {
    case OPERAND_COMMAND:
    case OPERAND_FLAG_TABLE:
    case OPERAND_NAMED_STRING:
      return text(op.a);
    case OPERAND_TOKEN:
    case OPERAND_NAMED_INTEGER:
      return text(op.a) && cell(op.b);
    case OPERAND_STRING:
    case OPERAND_STRING_CONSTANT:
      return text(op.b);
    case OPERAND_INT_CONSTANT:
      return cell(op.b);
    case OPERAND_INDEXED_FLAG:
    case OPERAND_INDEXED_STRING:
      return text(op.a) && cell(op.c);
    case OPERAND_SLOT:
    case OPERAND_SLOT_INTEGER:
    case OPERAND_SLOT_STRING:
      return op.b < slotCount;
    default:
      // Other types refer to nothing; the interpreter ignores them.
      return true;
  }
}

}  // namespace

bool ValidateScriptTables(const CompiledTables& tables, std::string* why) {
  // Positions in the code are compared as signed 32-bit numbers (SkipBlockAtNext does so), and
  // InstallScriptTables narrows the sizes to 32 bits; this limit keeps both exact.
  if (tables.code.size() > uint64_t(INT32_MAX) || tables.operands.size() > uint64_t(INT32_MAX) ||
      tables.pool.size() > uint64_t(INT32_MAX))
    return Fail(why, "table too large");
  if (tables.slotCount > tables.operands.size()) return Fail(why, "slot count too large");
  for (const OperandRecord& op : tables.operands) {
    if (!OperandInside(op, tables.pool.size(), tables.slotCount)) {
      // Slot operands can fail only by their slot number, so the type alone tells the reason. The
      // range test relies on the three slot types being numbered in a row.
      return Fail(why, op.type >= OPERAND_SLOT && op.type <= OPERAND_SLOT_STRING
                           ? "slot number outside the slots"
                           : "operand outside the pool");
    }
  }
  return true;
}

bool ParseCompiledScript(std::span<const uint8_t> bytes, CompiledTables& out, std::string* why) {
  if (bytes.size() < 3 || std::memcmp(bytes.data(), "QXS", 3) != 0) return Fail(why, "no magic");
  // The header length itself sits in bytes 8 to 11, so 12 bytes must exist before it can be read.
  if (bytes.size() < 12) return Fail(why, "header outside the file");
  uint32_t headerLength = LoadU32LE(bytes.data() + 8);
  // A header longer than the known layout is read only up to that layout; a shorter one leaves the
  // remaining fields at zero through the cleared raw buffer. A length of 40, for example, ends
  // before slotCount at offset 40, which then reads as 0.
  uint32_t take =
      headerLength < kCompiledScriptHeaderSize ? headerLength : kCompiledScriptHeaderSize;
  if (take > bytes.size()) return Fail(why, "header outside the file");
  uint8_t raw[kCompiledScriptHeaderSize] = {};
  std::memcpy(raw, bytes.data(), take);

  CompiledScriptHeader h;
  std::memcpy(h.magic, raw, 3);
  h.scrambleFlag = LoadU16LE(raw + 6);
  h.headerLength = LoadU32LE(raw + 8);
  h.codeOffset = LoadU32LE(raw + 16);
  h.codeCount = LoadU32LE(raw + 20);
  h.operandOffset = LoadU32LE(raw + 24);
  h.operandCount = LoadU32LE(raw + 28);
  h.poolOffset = LoadU32LE(raw + 32);
  h.poolSize = LoadU32LE(raw + 36);
  h.slotCount = LoadU32LE(raw + 40);

  ByteReader reader(bytes);
  // The product is formed in 64 bits: a count of 0x40000000 times 4 would wrap to 0 in 32 bits and
  // pass as an empty range.
  auto code = reader.At(h.codeOffset, uint64_t(h.codeCount) * 4);
  if (!code) return Fail(why, "code outside the file");
  auto operands = reader.At(h.operandOffset, uint64_t(h.operandCount) * kOperandRecordSize);
  if (!operands) return Fail(why, "operands outside the file");
  auto pool = reader.At(h.poolOffset, h.poolSize);
  if (!pool) return Fail(why, "pool outside the file");
  if (h.slotCount > h.operandCount) return Fail(why, "slot count too large");

  CompiledTables t;
  t.code.resize(h.codeCount);
  // Words are loaded from their bytes one at a time, because the offsets in the file need not be
  // aligned.
  for (uint32_t i = 0; i < h.codeCount; ++i) t.code[i] = LoadU32LE(code->data() + size_t(i) * 4);
  t.operands.resize(h.operandCount);
  for (uint32_t i = 0; i < h.operandCount; ++i) {
    const uint8_t* p = operands->data() + size_t(i) * kOperandRecordSize;
    OperandRecord& op = t.operands[i];
    op.type = LoadU32LE(p);
    op.a = LoadU32LE(p + 4);
    op.b = LoadU32LE(p + 8);
    op.c = LoadU32LE(p + 12);
    if (op.type == OPERAND_COMMAND) op.c = 0;
  }
  t.pool.assign(pool->begin(), pool->end());
  if (h.scrambleFlag == 1)
    for (uint8_t& b : t.pool) b ^= kPoolScrambleKey;
  t.slotCount = h.slotCount;
  if (!ValidateScriptTables(t, why)) return false;
  // Assigned only after all checks, so on failure the caller's tables keep their old content.
  out = std::move(t);
  return true;
}

void InstallScriptTables(ScriptContext& ctx, ScriptRecord& rec, const char* name,
                         CompiledTables&& tables) {
  rec.code = std::move(tables.code);
  rec.operands = std::move(tables.operands);
  // Counts the pool without the guard byte and must be taken before the move below empties
  // tables.pool. From here on pool.size() is poolSize + 1.
  rec.poolSize = static_cast<uint32_t>(tables.pool.size());
  rec.pool = std::move(tables.pool);
  rec.pool.push_back(0);  // the guard byte: every text ends inside the vector
  rec.slots.clear();
  rec.slots.resize(tables.slotCount);
  rec.name = name;
  rec.alreadyRead = nullptr;
  rec.alreadyReadSize = 0;
  // A script without code gets no array. The size is set only together with a pointer, so a null
  // alreadyRead goes with a size of 0.
  if (ctx.alreadyRead && !rec.code.empty()) {
    uint32_t size = static_cast<uint32_t>(rec.code.size());
    rec.alreadyRead = GetAlreadyReadArray(*ctx.alreadyRead, name, size);
    if (rec.alreadyRead) rec.alreadyReadSize = size;
  }
}

bool LoadScriptFile(ScriptContext& ctx, ScriptRecord& rec, const char* name) {
  std::vector<uint8_t> data;
  if (!ReadScriptData(name, data)) return false;
  return LoadScriptBytes(ctx, rec, name, std::move(data));
}

bool LoadScriptBytes(ScriptContext& ctx, ScriptRecord& rec, const char* name,
                     std::vector<uint8_t>&& data) {
  CompiledTables tables;
  // The length test comes first, so that a file of fewer than three bytes is treated as text and
  // not compared past its end.
  if (data.size() >= 3 && std::memcmp(data.data(), "QXS", 3) == 0) {
    std::string why;
    if (!ParseCompiledScript(data, tables, &why)) {
      LogRefusedFile("script", name, why);
      MessageBox(nullptr, FormatBox("Script Format Error\n\nScripte[%s]", name) + "\n\n" + why,
                 "Script Format Error", MB_OK | MB_ICONSTOP);
      return false;
    }
  } else {
    std::string text(data.begin(), data.end());
    data.clear();
    PreConvertScript(name, text);
    bool ok = CompileScript(text, tables);
    std::string why;
    // The compiler's output meets the same checks as a file. When compiling itself fails, why
    // stays empty, and that picks the log text below.
    if (ok && !ValidateScriptTables(tables, &why)) ok = false;
    if (!ok) {
      LogRefusedFile("script", name, why.empty() ? "the text script does not compile" : why);
      MessageBox(nullptr, FormatBox("Script Convert Error\n\nScripte[%s]", name),
                 "Script Convert Error", MB_OK | MB_ICONSTOP);
      return false;
    }
  }
  InstallScriptTables(ctx, rec, name, std::move(tables));
  return true;
}

}  // namespace quox
