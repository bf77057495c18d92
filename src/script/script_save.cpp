/*
 * Turns one record of the interpreter's call stack into bytes of a save image and back. Writing
 * reserves an 80-byte header, appends the name, tables, slot texts and slot table, then patches
 * the header with the offsets gathered on the way. Reading starts from the header's size and end
 * words, and the offsets behind them are range-checked before use. CheckScriptRecord judges a
 * record without needing a context and reports where it ends. RestoreScriptRecord reports nothing
 * and falls back to loading the script by name, so a caller that must know about damage has to run
 * the check first.
 */
#include "script/script_save.h"

#include <algorithm>
#include <cstring>

#include "script/loader.h"

namespace quox {

namespace {

// Lets a check report its reason and return false in one statement; a null why means the caller
// does not want the reason.
bool Fail(std::string* why, const char* text) {
  if (why) *why = text;
  return false;
}

// Header word indexes of a saved script record.
enum : size_t {
  // The order is the save format: an entry's value times 4 is its byte offset in the header, so
  // kRecPc, value 10, lies at byte 40. Moving or inserting an entry would make existing saves read
  // wrongly. The twenty entries fill the 80 bytes exactly.
  kRecHeaderSize = 0,
  kRecEnd,
  kRecNameOffset,
  kRecNameSize,
  kRecCodeOffset,
  kRecCodeCount,
  kRecOperandOffset,
  kRecOperandCount,
  kRecPoolOffset,
  kRecPoolSize,
  kRecPc,
  kRecNext,
  kRecTargetOperand,
  kRecTargetArmed,
  kRecSkipMode,
  kRecSubMenuEnable,
  kRecSlotOffset,
  kRecSlotCount,
  kRecChoiceIdSet,
  kRecChoiceId,
};

// Three 32-bit words: the kind, then the number or the text's offset, then the text's size (0 for
// an integer).
constexpr uint32_t kSlotEntrySize = 12;

// The size counts the closing zero byte, so "abc" is stored with size 4 and an empty text with
// size 1. That keeps an empty text distinct from an absent one, whose offset and size are both 0.
void WriteText(ByteWriter& out, const std::string& text, uint32_t& offset, uint32_t& size) {
  offset = uint32_t(out.size());
  size = uint32_t(text.size() + 1);
  out.Bytes(text.data(), text.size());
  out.U8(0);
}

// The header words of a saved record, read over min(header size, 80) bytes.
std::array<uint32_t, 20> SavedRecordWords(std::span<const uint8_t> file, uint64_t offset,
                                          uint32_t headerBytes) {
  // A header shorter than 80 bytes leaves the rest of raw zeroed, so words it lacks read as 0.
  uint8_t raw[kScriptRecordSaveHeaderSize];
  CopySavedHeader(file, offset, headerBytes, raw, kScriptRecordSaveHeaderSize);
  std::array<uint32_t, 20> w{};
  for (size_t i = 0; i < w.size(); ++i) w[i] = LoadU32LE(raw + i * 4);
  return w;
}

// A record written without script data leaves these counts at 0, which sends a restore to the
// script's name instead.
bool HasScriptData(const std::array<uint32_t, 20>& w) {
  return w[kRecCodeCount] > 0 && w[kRecOperandCount] > 0 && w[kRecPoolSize] > 0;
}

// The saved tables of a record that carries its script; false when one lies outside.
bool SavedTables(std::span<const uint8_t> file, const std::array<uint32_t, 20>& w,
                 CompiledTables& tables) {
  ByteReader r(file);
  // The sizes are computed in 64 bits: a count of 0x40000000 times 4 would wrap to 0 in 32 bits
  // and pass the range check.
  auto code = r.At(w[kRecCodeOffset], uint64_t(w[kRecCodeCount]) * 4);
  auto ops = r.At(w[kRecOperandOffset], uint64_t(w[kRecOperandCount]) * kOperandRecordSize);
  auto pool = r.At(w[kRecPoolOffset], w[kRecPoolSize]);
  if (!code || !ops || !pool) return false;
  // Allocating after the range checks keeps a damaged count from asking for more memory than the
  // file's own size justifies.
  tables.code.resize(w[kRecCodeCount]);
  for (size_t i = 0; i < tables.code.size(); ++i) tables.code[i] = LoadU32LE(code->data() + i * 4);
  tables.operands.resize(w[kRecOperandCount]);
  for (size_t i = 0; i < tables.operands.size(); ++i) {
    const uint8_t* p = ops->data() + i * kOperandRecordSize;
    OperandRecord& op = tables.operands[i];
    op.type = LoadU32LE(p);
    op.a = LoadU32LE(p + 4);
    op.b = LoadU32LE(p + 8);
    op.c = LoadU32LE(p + 12);
    // The command-table row is looked up again: the table of this build may differ.
    if (op.type == OPERAND_COMMAND) op.c = 0;
  }
  tables.pool.assign(pool->begin(), pool->end());
  tables.slotCount = w[kRecSlotCount];
  return true;
}

// The first statement start (a command word) at or after pc, else the last one of the
// script; pc itself when the script has none.
int32_t StatementStartFrom(const ScriptRecord& rec, int32_t pc) {
  // With commands at words 0, 5 and 9, a pc of 6 gives 9, and a pc of 12 also gives 9, the last
  // one seen.
  int32_t last = -1;
  for (int32_t i = 0; i < rec.CodeCount(); ++i) {
    const OperandRecord* op = OperandAtWord(rec, i);
    if (!op || op->type != OPERAND_COMMAND) continue;
    if (i >= pc) return i;
    last = i;
  }
  return last >= 0 ? last : pc;
}

}  // namespace

std::optional<std::string> SavedTextAt(std::span<const uint8_t> file, uint64_t offset,
                                       uint64_t size) {
  if (size == 0 || !RangeInside(offset, size, file.size())) return std::nullopt;
  const uint8_t* p = file.data() + offset;
  // A zero as the last byte guarantees that building the string below stops inside the range; an
  // earlier zero byte ends the text sooner.
  if (p[size - 1] != 0) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(p));
}

// Offset 0 with size 0 is how a record without a name is stored, so it passes although SavedTextAt
// would refuse it.
bool CheckSavedText(std::span<const uint8_t> file, uint64_t offset, uint64_t size) {
  if (offset == 0 && size == 0) return true;
  return SavedTextAt(file, offset, size).has_value();
}

// Reads the two words that open a saved record, its header size and end offset. A header longer
// than fullHeader is accepted and headerBytes is capped. The end may not lie before the header's
// own end: a record at 100 with size 80 needs an end of at least 180, so following the chain moves
// forward. The out parameters may be written even when the result is false.
bool ChainedRecordAt(std::span<const uint8_t> file, uint64_t offset, uint32_t minHeader,
                     uint32_t fullHeader, uint32_t& headerBytes, uint64_t& end) {
  if (!RangeInside(offset, 8, file.size())) return false;
  const uint32_t size = LoadU32LE(file.data() + offset);
  end = LoadU32LE(file.data() + offset + 4);
  if (size < minHeader) return false;
  headerBytes = std::min(size, fullHeader);
  if (!RangeInside(offset, size, file.size())) return false;
  return end >= offset + size && end <= file.size();
}

void CopySavedHeader(std::span<const uint8_t> file, uint64_t offset, uint32_t headerBytes,
                     uint8_t* out, uint32_t fullHeader) {
  std::memset(out, 0, fullHeader);
  const uint32_t n = std::min(headerBytes, fullHeader);
  if (RangeInside(offset, n, file.size()) && n) std::memcpy(out, file.data() + offset, n);
}

void ScriptRecord::WriteSaveRecord(ByteWriter& out, bool withoutScriptData) {
  // The record may start anywhere in the image, while the offsets stored in its header count from
  // the image's beginning.
  const size_t start = out.size();
  std::array<uint32_t, 20>& w = saveHeader.words;
  w.fill(0);
  w[kRecHeaderSize] = kScriptRecordSaveHeaderSize;
  out.Zeros(kScriptRecordSaveHeaderSize);
  if (!name.empty()) WriteText(out, name, w[kRecNameOffset], w[kRecNameSize]);
  if (!withoutScriptData) {
    w[kRecCodeOffset] = uint32_t(out.size());
    // Takes the full code size rather than CodeCount(), which codeLimit may cut short.
    w[kRecCodeCount] = uint32_t(code.size());
    for (uint32_t word : code) out.U32(word);
    w[kRecOperandOffset] = uint32_t(out.size());
    w[kRecOperandCount] = uint32_t(operands.size());
    for (const OperandRecord& op : operands) {
      out.U32(op.type);
      out.U32(op.a);
      out.U32(op.b);
      out.U32(op.c);
    }
    w[kRecPoolOffset] = uint32_t(out.size());
    w[kRecPoolSize] = poolSize;
    // Stops at poolSize, which leaves the guard zero byte out of the save.
    out.Bytes(pool.data(), std::min<size_t>(poolSize, pool.size()));
  }
  // Entries are collected first because the slot texts go into the output during the loop, while
  // the table must be contiguous behind them. A slot of kind VALUE_NONE keeps three zero words.
  std::vector<std::array<uint32_t, 3>> table(slots.size());
  for (size_t i = 0; i < slots.size(); ++i) {
    const ScriptVariable& slot = slots[i];
    if (slot.kind == VALUE_INTEGER) {
      table[i] = {VALUE_INTEGER, uint32_t(slot.number), 0};
    } else if (slot.kind == VALUE_STRING) {
      uint32_t offset = 0, size = 0;
      WriteText(out, slot.string, offset, size);
      table[i] = {VALUE_STRING, offset, size};
    }
  }
  w[kRecSlotOffset] = uint32_t(out.size());
  w[kRecSlotCount] = uint32_t(slots.size());
  for (const auto& entry : table)
    for (uint32_t v : entry) out.U32(v);
  w[kRecPc] = uint32_t(pc);
  w[kRecNext] = uint32_t(next);
  w[kRecTargetOperand] = targetOperand;
  w[kRecTargetArmed] = targetArmed ? 1 : 0;
  w[kRecSkipMode] = skipMode;
  w[kRecSubMenuEnable] = subMenuEnable ? 1 : 0;
  w[kRecChoiceIdSet] = choiceIdSet ? 1 : 0;
  w[kRecChoiceId] = uint32_t(choiceId);
  // Must follow the last append, since a reader takes this word as the record's end.
  w[kRecEnd] = uint32_t(out.size());
  for (size_t i = 0; i < w.size(); ++i) out.PatchU32(start + i * 4, w[i]);
}

bool CheckScriptRecord(std::span<const uint8_t> file, uint64_t offset, uint64_t& end,
                       std::string* why) {
  uint32_t headerBytes = 0;
  if (!ChainedRecordAt(file, offset, 8, kScriptRecordSaveHeaderSize, headerBytes, end))
    return Fail(why, "script record outside the file or chained backwards");
  const std::array<uint32_t, 20> w = SavedRecordWords(file, offset, headerBytes);
  if (!CheckSavedText(file, w[kRecNameOffset], w[kRecNameSize]))
    return Fail(why, "script record name outside the file");
  // A record without tables is still valid, because a restore can read the script again by name.
  if (HasScriptData(w)) {
    CompiledTables tables;
    if (!SavedTables(file, w, tables)) return Fail(why, "script tables outside the file");
    if (!ValidateScriptTables(tables, why)) return false;
  }
  ByteReader r(file);
  auto table = r.At(w[kRecSlotOffset], uint64_t(w[kRecSlotCount]) * kSlotEntrySize);
  if (!table) return Fail(why, "slot table outside the file");
  for (uint32_t i = 0; i < w[kRecSlotCount]; ++i) {
    const uint8_t* p = table->data() + size_t(i) * kSlotEntrySize;
    // Only text entries refer to other bytes of the file; the remaining kinds need no check beyond
    // the table's range.
    if (LoadU32LE(p) == VALUE_STRING &&
        !SavedTextAt(file, LoadU32LE(p + 4), LoadU32LE(p + 8)).has_value())
      return Fail(why, "slot text outside the file or unterminated");
  }
  return true;
}

void RestoreScriptRecord(ScriptContext& ctx, ScriptRecord& rec, std::span<const uint8_t> file,
                         uint64_t offset, bool withoutScriptData) {
  uint32_t headerBytes = 0;
  uint64_t end = 0;
  // Returns before anything is changed, so rec keeps its old script when the header is unusable.
  if (!ChainedRecordAt(file, offset, 8, kScriptRecordSaveHeaderSize, headerBytes, end)) return;
  const std::array<uint32_t, 20> w = SavedRecordWords(file, offset, headerBytes);
  rec.saveHeader.words = w;
  rec.FreeScript();
  const std::string name =
      SavedTextAt(file, w[kRecNameOffset], w[kRecNameSize]).value_or(std::string());
  bool reloaded = false;
  CompiledTables tables;
  // The order of the tests matters: SavedTables fills the tables that ValidateScriptTables then
  // examines.
  if (!withoutScriptData && HasScriptData(w) && SavedTables(file, w, tables) &&
      ValidateScriptTables(tables)) {
    InstallScriptTables(ctx, rec, name.c_str(), std::move(tables));
  } else {
    LoadScriptFile(ctx, rec, name.c_str());
    reloaded = true;
  }
  ByteReader r(file);
  // A script read again by name may have fewer slots than the saved one; surplus saved entries are
  // dropped.
  const uint32_t n = std::min<uint32_t>(w[kRecSlotCount], uint32_t(rec.slots.size()));
  if (auto table = r.At(w[kRecSlotOffset], uint64_t(n) * kSlotEntrySize)) {
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* p = table->data() + size_t(i) * kSlotEntrySize;
      ScriptVariable& slot = rec.slots[i];
      const uint32_t kind = LoadU32LE(p);
      if (kind == VALUE_INTEGER) {
        slot.kind = VALUE_INTEGER;
        slot.number = LoadI32LE(p + 4);
      } else if (kind == VALUE_STRING) {
        if (auto text = SavedTextAt(file, LoadU32LE(p + 4), LoadU32LE(p + 8))) {
          slot.kind = VALUE_STRING;
          slot.string = std::move(*text);
        }
      }
    }
  }
  // The position and choice id are set after the script is in place, because FreeScript above
  // zeroes them.
  rec.pc = int32_t(w[kRecPc]);
  rec.next = int32_t(w[kRecNext]);
  rec.targetOperand = w[kRecTargetOperand];
  rec.targetArmed = w[kRecTargetArmed] ? 1 : 0;
  rec.skipMode = w[kRecSkipMode];
  rec.subMenuEnable = w[kRecSubMenuEnable] ? 1 : 0;
  rec.choiceIdSet = w[kRecChoiceIdSet] ? 1 : 0;
  rec.choiceId = int32_t(w[kRecChoiceId]);
  // The script read by name may differ from the one that was saved, so the old pc can fall inside
  // a statement or past the end. It is then moved to a command word, and next is set equal to it
  // so that execution resumes there. A pc already on a command keeps both saved values.
  if (reloaded && rec.CodeCount() > 0) {
    const OperandRecord* op = OperandAtWord(rec, rec.pc);
    if (!op || op->type != OPERAND_COMMAND) {
      rec.pc = StatementStartFrom(rec, rec.pc);
      rec.next = rec.pc;
    }
  }
}

}  // namespace quox
