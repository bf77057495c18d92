/*
 * Executes script records one statement at a time. ExecuteScriptStep works on the top record: it
 * parks if held, settles the skip and auto modes and the already-read state, then lets
 * ExecuteStatement arm an assignment target or run a command. ExecuteCommand decodes the
 * arguments, calls the handler and stores its result in the armed target. Control passes through
 * two positions: pc is the statement being executed, next is where the record goes on, and
 * handlers may change next. A handler may also take the record off the stack, so that is checked
 * before the record is touched again.
 */
#include "script/interpreter.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/abortable_sleep.h"
#include "core/system_data.h"
#include "platform/dev_log.h"
#include "platform/text.h"
#include "platform/widgets/msgbox.h"
#include "script/command_table.h"
#include "script/engine_hold.h"

namespace quox {

namespace {

// One flag per row: whether the developer log has said that the row is not built.
std::array<std::atomic<bool>, kCommandCount> g_unboundReported{};

// The key is built on first use and kept, so the comparison for each named operand does not
// convert it again.
const std::string& ProtagonistKey() {
  static const std::string key = Cp932Literal("主人公");
  return key;
}
const std::string& GeneralStringKey() {
  static const std::string key = Cp932Literal("汎用文字変数");
  return key;
}

// The format must take exactly one integer, as the ones in TableBoxes do; a longer text is cut at
// the buffer's size.
void IndexBox(const char* format, int32_t index, const char* title) {
  char text[128];
  std::snprintf(text, sizeof text, format, index);
  MessageBox(nullptr, text, title, MB_OK | MB_ICONSTOP);
}

// The message formats and titles for an index outside one of the four tables. DecodeOperand picks
// one of two sets by its resolve flag; StoreResult uses the decode set.
struct TableBoxes {
  const char* globalFlag;
  const char* globalFlagTitle;
  const char* flag;
  const char* flagTitle;
  const char* globalString;
  const char* globalStringTitle;
  const char* string;
  const char* stringTitle;
};

constexpr TableBoxes kDecodeBoxes = {
    "GlobalFlag Out Of Area\n\n  GlobalFlag[%d]",
    "GlobalFlag Out Of Area Error",
    "NomalFlag Out Of Area\n\n  Flag[%d]",
    "NomalFlag Out Of Area Error",
    "GlobalString Out Of Area\n\n  GlobalString[%d]",
    "GlobalString Out Of Area Error",
    "NomalString Out Of Area\n\n  String[%d]",
    "NomalFlag Out Of Area Error",
};

constexpr TableBoxes kResolveBoxes = {
    "GlobalFlagTable Out Of Area\n\n  GlobalFlag[%d]",
    "GlobalFlag Out Of Area Error",
    "FlagTable Out Of Area\n\n  Flag[%d]",
    "Flag Out Of Area Error",
    "GlobalStringTable Out Of Area\n\n  GlobalStringFlag[%d]",
    "GlobalFlag Out Of Area Error",
    "StringTable Out Of Area\n\n  StringFlag[%d]",
    "NomalFlag Out Of Area Error",
};

// Without a valid cell the argument keeps its operand type but has no kind, so code that
// classifies by type still sees an integer operand.
ScriptArg IntArg(uint32_t type, IntCell cell) {
  ScriptArg a;
  a.operandType = type;
  if (cell.valid()) {
    a.kind = ArgKind::Integer;
    a.cell = cell;
  }
  return a;
}
ScriptArg TextArg(uint32_t type, const char* text) {
  ScriptArg a;
  a.operandType = type;
  a.kind = ArgKind::String;
  a.text = text;
  return a;
}
// A null pointer stands for a string that was never set: the type is kept and the kind is not,
// which is how EvaluateAssignment tells a missing text from an empty one.
ScriptArg StringArg(uint32_t type, std::string* s) {
  ScriptArg a;
  a.operandType = type;
  if (s) {
    a.kind = ArgKind::String;
    a.string = s;
  }
  return a;
}

// Reading must not create anything, so the two optional strings give null while unset; the
// protagonist's name always has storage.
std::string* NamedString(ScriptContext& ctx, const char* name) {
  if (ProtagonistKey() == name) return &ctx.system->ProtagonistName;
  if (std::strcmp(name, "tempglobalstring") == 0)
    return ctx.tempGlobalString ? &*ctx.tempGlobalString : nullptr;
  if (GeneralStringKey() == name) return ctx.generalString ? &*ctx.generalString : nullptr;
  return nullptr;
}

// The named string's storage for an assignment (created when unset); null for other names.
std::string* NamedStringForStore(ScriptContext& ctx, const char* name) {
  if (ProtagonistKey() == name) return &ctx.system->ProtagonistName;
  if (std::strcmp(name, "tempglobalstring") == 0) {
    if (!ctx.tempGlobalString) ctx.tempGlobalString.emplace();
    return &*ctx.tempGlobalString;
  }
  if (GeneralStringKey() == name) {
    if (!ctx.generalString) ctx.generalString.emplace();
    return &*ctx.generalString;
  }
  return nullptr;
}

ScriptArg DecodeOperand(ScriptContext& ctx, ScriptRecord& rec, uint32_t index, bool resolve);

// Stamps the index on whichever result DecodeOperand returns, including the ones without a value.
// CmdScriptJump needs it to get from a token back to its label cell.
ScriptArg Decode(ScriptContext& ctx, ScriptRecord& rec, uint32_t index, bool resolve) {
  ScriptArg a = DecodeOperand(ctx, rec, index, resolve);
  a.operandIndex = index;
  return a;
}

// Turns an operand into an argument that refers to the live value where there is one. With resolve
// set, strings that are unset come back without a value and nothing is created; without it, a
// missing element of String is created so that the command gets storage.
ScriptArg DecodeOperand(ScriptContext& ctx, ScriptRecord& rec, uint32_t index, bool resolve) {
  ScriptArg none;
  if (index >= rec.operands.size()) return none;
  const OperandRecord& op = rec.operands[index];
  none.operandType = op.type;
  const TableBoxes& boxes = resolve ? kResolveBoxes : kDecodeBoxes;
  switch (op.type) {
    case OPERAND_TOKEN:
      return TextArg(op.type, PoolText(rec, op.a));
    case OPERAND_NAMED_INTEGER:
    case OPERAND_INT_CONSTANT:
      return IntArg(op.type, PoolCell(rec, op.b));
    case OPERAND_STRING:
    case OPERAND_STRING_CONSTANT:
      return TextArg(op.type, PoolText(rec, op.b));
    case OPERAND_NAMED_STRING:
      return StringArg(op.type, NamedString(ctx, PoolText(rec, op.a)));
    case OPERAND_INDEXED_FLAG: {
      const char* table = PoolText(rec, op.a);
      // The index is read from its cell at the moment of decoding, so a variable used as an index
      // counts with its present value.
      int32_t i = PoolCellValue(rec, op.c);
      if (std::strcmp(table, "GlobalFlag") == 0) {
        if (i < 0 || i >= kGlobalFlagCount) {
          IndexBox(boxes.globalFlag, i, boxes.globalFlagTitle);
          return none;
        }
        // The argument refers to the flag itself, not to a copy of its number.
        return IntArg(op.type, IntCell::AtWord(&ctx.system->GlobalFlag[size_t(i)]));
      }
      if (std::strcmp(table, "Flag") == 0) {
        if (i < 0 || i >= kFlagCount) {
          IndexBox(boxes.flag, i, boxes.flagTitle);
          return none;
        }
        return IntArg(op.type, IntCell::AtWord(&ctx.Flag[size_t(i)]));
      }
      return none;
    }
    case OPERAND_INDEXED_STRING: {
      const char* table = PoolText(rec, op.a);
      int32_t i = PoolCellValue(rec, op.c);
      if (std::strcmp(table, "GlobalString") == 0) {
        if (i < 0 || i >= kGlobalStringCount) {
          IndexBox(boxes.globalString, i, boxes.globalStringTitle);
          return none;
        }
        std::string& s = ctx.system->GlobalString[size_t(i)];
        // The global strings have no "never set" state; empty stands for it.
        if (resolve && s.empty()) return none;
        return StringArg(op.type, &s);
      }
      if (std::strcmp(table, "String") == 0) {
        if (i < 0 || i >= kStringCount) {
          IndexBox(boxes.string, i, boxes.stringTitle);
          return none;
        }
        auto& element = ctx.String[size_t(i)];
        if (!element) {
          if (resolve) return none;
          // An element of String exists only once it has been used; here the first use as an
          // argument makes it, empty.
          element = std::make_unique<std::string>();
        }
        return StringArg(op.type, element.get());
      }
      return none;
    }
    case OPERAND_SLOT_INTEGER:
    case OPERAND_SLOT_STRING: {
      if (op.b >= rec.slots.size()) return none;
      ScriptVariable& slot = rec.slots[op.b];
      // The slot's present kind decides what the argument holds; the operand's type is only passed
      // along.
      if (slot.kind == VALUE_INTEGER) return IntArg(op.type, IntCell::AtWord(&slot.number));
      return StringArg(op.type, &slot.string);
    }
    default:
      return none;
  }
}

// Stores a command's result into the armed target of rec.
void StoreResult(ScriptContext& ctx, ScriptRecord& rec, const ScriptValue& value) {
  // Writes by the target operand's type. Integer and flag targets take the value's number whatever
  // its kind, string targets take text or a number written out, and slots take on the kind of the
  // value.
  if (rec.targetOperand >= rec.operands.size()) return;
  OperandRecord& op = rec.operands[rec.targetOperand];
  // A string target given an integer gets the number written out; a value of no kind
  // leaves a string as it was.
  auto textOf = [&](std::string& out) {
    if (value.kind == VALUE_STRING) {
      out = value.string;
      return true;
    }
    if (value.kind == VALUE_INTEGER) {
      // The number 42 is stored as the text "42".
      out = std::to_string(value.number);
      return true;
    }
    return false;
  };
  switch (op.type) {
    case OPERAND_NAMED_INTEGER:
    case OPERAND_INT_CONSTANT:
      PoolCell(rec, op.b).Set(value.number);
      break;
    case OPERAND_NAMED_STRING: {
      std::string text;
      // Checked before the storage is asked for, so that a value without a kind does not bring an
      // unset string into being.
      if (!textOf(text)) break;
      if (std::string* s = NamedStringForStore(ctx, PoolText(rec, op.a))) *s = std::move(text);
      break;
    }
    case OPERAND_INDEXED_FLAG: {
      const char* table = PoolText(rec, op.a);
      int32_t i = PoolCellValue(rec, op.c);
      if (std::strcmp(table, "GlobalFlag") == 0) {
        // An index outside the table is reported and nothing is written; the string tables further
        // down drop such a store without a box.
        if (i < 0 || i >= kGlobalFlagCount)
          IndexBox(kDecodeBoxes.globalFlag, i, kDecodeBoxes.globalFlagTitle);
        else
          ctx.system->GlobalFlag[size_t(i)] = value.number;
      } else if (std::strcmp(table, "Flag") == 0) {
        if (i < 0 || i >= kFlagCount)
          IndexBox(kDecodeBoxes.flag, i, kDecodeBoxes.flagTitle);
        else
          ctx.Flag[size_t(i)] = value.number;
      }
      break;
    }
    case OPERAND_INDEXED_STRING: {
      const char* table = PoolText(rec, op.a);
      int32_t i = PoolCellValue(rec, op.c);
      std::string text;
      if (!textOf(text)) break;
      if (std::strcmp(table, "GlobalString") == 0) {
        if (i >= 0 && i < kGlobalStringCount) ctx.system->GlobalString[size_t(i)] = std::move(text);
      } else if (std::strcmp(table, "String") == 0) {
        if (i >= 0 && i < kStringCount) {
          auto& element = ctx.String[size_t(i)];
          if (!element) element = std::make_unique<std::string>();
          *element = std::move(text);
        }
      }
      break;
    }
    case OPERAND_SLOT:
    case OPERAND_SLOT_INTEGER:
    case OPERAND_SLOT_STRING: {
      if (op.b >= rec.slots.size()) break;
      ScriptVariable& slot = rec.slots[op.b];
      if (value.kind == VALUE_INTEGER) {
        // The operand's type follows the value, so that the next decoding of this operand is
        // classed as an integer. A value of no kind changes neither the operand nor the slot.
        op.type = OPERAND_SLOT_INTEGER;
        slot.Clear();
        slot.kind = VALUE_INTEGER;
        slot.number = value.number;
      } else if (value.kind == VALUE_STRING) {
        op.type = OPERAND_SLOT_STRING;
        slot.Clear();
        slot.kind = VALUE_STRING;
        slot.string = value.string;
      }
      break;
    }
    default:
      break;  // string operands, constants of text and table names take nothing
  }
}

// True while a StrOut-family instruction still has text to output.
bool TextRemains(const ScriptRecord& rec, int32_t argc, const ScriptArg* args) {
  // A NUL byte ends a text just as its length does, and a negative offset counts as finished.
  auto remains = [](const ScriptArg& a, int32_t offset) {
    std::string_view t = a.Text();
    return offset >= 0 && size_t(offset) < t.size() && t[size_t(offset)] != '\0';
  };
  if (argc == 1) return remains(args[0], rec.textOffsets[0]);
  if (argc >= 2) {
    // With two or more arguments the texts are the second of each pair: five arguments make two
    // pairs, with texts in args[1] and args[3] measured by offsets 0 and 1, and args[4] is not
    // looked at. Pairs beyond kTextOffsetCount have no offset and are left out.
    int32_t pairs = argc / 2;
    if (pairs > kTextOffsetCount) pairs = kTextOffsetCount;
    for (int32_t k = 0; k < pairs; ++k)
      if (remains(args[2 * k + 1], rec.textOffsets[size_t(k)])) return true;
  }
  return false;
}

// Runs the command at rec.pc. The code holds the command's operand index, then the argument count,
// then one operand index for each argument.
void ExecuteCommand(ScriptContext& ctx, ScriptRecord& rec, OperandRecord& cmd) {
  const CommandTable& table = ctx.commands ? *ctx.commands : ScriptCommandTable();
  int32_t row = kCommandCount;
  // cmd.c caches the table row plus one, so that 0 can mean "not looked up yet": row 4 is kept as
  // 5. A name that is not found is not cached and is searched again the next time.
  if (cmd.c > 0 && cmd.c <= uint32_t(kCommandCount)) {
    row = int32_t(cmd.c) - 1;
  } else {
    row = FindCommandIndex(table, PoolText(rec, cmd.a));
    if (row < kCommandCount) cmd.c = uint32_t(row) + 1;
  }

  const int64_t pc = rec.pc;
  const int64_t count = rec.CodeCount();
  uint32_t n = pc + 1 < count ? rec.code[size_t(pc + 1)] : 0;
  // With pc 10 and three arguments, the argument words are 12 to 14 and the next statement is at
  // 15. The sums are 64-bit because a count read from the code may be as large as a 32-bit word
  // allows.
  int64_t next = pc + 2 + int64_t(n);
  if (next > count) next = count;
  // args below has a fixed size, so the count must be checked before anything is decoded into it.
  if (n > uint32_t(kMaxArguments)) {
    char text[64];
    std::snprintf(text, sizeof text, "ParameterCount \n\n [%d]", int32_t(n));
    MessageBox(nullptr, text, "Parameter Area OverFlow", MB_OK | MB_ICONSTOP);
    // The arguments cannot be decoded; the statement is skipped.
    rec.next = int32_t(next);
    return;
  }

  ScriptArg args[kMaxArguments];
  for (uint32_t i = 0; i < n; ++i) {
    int64_t w = pc + 2 + i;
    // Code that ends in the middle of the arguments leaves the remaining ones in their default
    // state, although the handler still receives the full count.
    if (w >= count) break;
    args[i] = Decode(ctx, rec, rec.code[size_t(w)], false);
  }

  const CommandTableEntry* entry = &table.entries[size_t(row)];
  // While an interrupt line runs, only rows whose flag is 1 are executed; the others are passed
  // over like the terminator.
  if (ctx.interruptLine.load() == 1 && entry->flag != 1) entry = &table.Terminator();
  // Set before the handler runs, so that a jump, a return or a block skip can replace it. Setting
  // it afterwards would undo them.
  rec.next = int32_t(next);

  if (entry == &table.Terminator()) return;
  const SpecialRows& special = GetSpecialRows();
  // The target stays armed on this path, so that the result of the command that follows reaches
  // it. Disarming here would lose the value of an assigned call.
  if (row == special.assign && n == 0) return;  // the placeholder before an assigned call

  std::optional<ScriptValue> result;
  bool called = false;
  if (entry->handler) {
    // Handlers find their record through ctx.executing. The former value is put back so that an
    // execution nested inside another handler leaves the outer one intact.
    ScriptRecord* previous = ctx.executing;
    ctx.executing = &rec;
    result = entry->handler(ctx, int32_t(n), args);
    ctx.executing = previous;
    called = true;
  } else if (!g_unboundReported[size_t(row)].exchange(true)) {
    LogAlways("command \"%s\" (row %d) is not built yet", entry->name, int(row));
  }
  // The handler may have removed this record from the stack; from here on rec is used only when it
  // is still there.
  if (!IsOnStack(ctx, &rec)) return;

  if (called && special.IsTextOutput(row)) {
    if (TextRemains(rec, int32_t(n), args)) {
      // Leaving next at the same statement makes the step loop run this output again until its
      // texts are used up; the offsets are cleared only then.
      rec.next = rec.pc;
      rec.repeating = 1;
    } else {
      rec.textOffsets.fill(0);
      rec.repeating = 0;
    }
  }
  // A row whose subsystem is not bound acts as a command that returned nothing.
  if (rec.targetArmed && result) StoreResult(ctx, rec, *result);
  // An armed target serves one command, even when that command returned nothing to store.
  rec.targetArmed = 0;
}

// Words that are neither commands nor targets move the record on by one, the default set here. A
// target is only remembered; its value comes from a later command.
void ExecuteStatement(ScriptContext& ctx, ScriptRecord& rec) {
  const int64_t pc = rec.pc;
  rec.next = rec.pc + 1;
  if (pc < 0 || pc >= rec.CodeCount()) return;
  uint32_t index = rec.code[size_t(pc)];
  if (index >= rec.operands.size()) return;  // not an operand: nothing to execute
  OperandRecord& op = rec.operands[index];
  if (IsAssignmentTargetType(op.type)) {
    rec.targetArmed = 1;
    rec.targetOperand = index;
    return;
  }
  switch (op.type) {
    case OPERAND_COMMAND:
      ExecuteCommand(ctx, rec, op);
      return;
    case OPERAND_TOKEN:
      // A token between a target and a command breaks the assignment.
      rec.targetArmed = 0;
      if (std::strcmp(PoolText(rec, op.a), "else") == 0) {
        const OperandRecord* brace = OperandAtWord(rec, pc + 1);
        if (brace && brace->type == OPERAND_TOKEN &&
            std::strcmp(PoolText(rec, brace->a), "{") == 0) {
          // The opening brace's cell holds the position of its partner, so one more lands behind
          // the block: a partner at 30 gives 31.
          int64_t target = int64_t(PoolCellValue(rec, brace->b)) + 1;
          // An unmatched brace skips nothing.
          if (target >= 1 && target <= rec.CodeCount()) rec.next = int32_t(target);
        }
      }
      return;
    case OPERAND_STRING:
    case OPERAND_STRING_CONSTANT:
      rec.targetArmed = 0;
      return;
    default:
      return;
  }
}

// Decide and the left button end only the modes whose setting asks for it, while window erase and
// the right button end all three.
void ApplyCancelRule(ScriptContext& ctx) {
  SystemData& sd = *ctx.system;
  ScriptHost& host = ctx.host;
  for (PressKind k : {PressKind::Decide, PressKind::LeftButton}) {
    if (host.IsPressPending(ctx, k)) {
      if (sd.AutoModeCancelLKey == 1) sd.AutoFlag = 0;
      if (sd.AlreadySkipModeCancelLKey == 1) sd.ReadSkipFlag = 0;
      if (sd.SkipModeCancelLKey == 1) sd.SkipFlag = 0;
    }
  }
  for (PressKind k : {PressKind::WindowErase, PressKind::RightButton}) {
    if (host.IsPressPending(ctx, k)) {
      sd.SkipFlag = 0;
      sd.ReadSkipFlag = 0;
      sd.AutoFlag = 0;
    }
  }
  // Only these two presses are used up here. Decide and the left button stay pending, since
  // DefaultIsSkipping looks at them too.
  host.AcknowledgePress(ctx, PressKind::WindowErase);
  host.AcknowledgePress(ctx, PressKind::RightButton);
  // Skip wins over read-skip and read-skip over auto: with SkipFlag and AutoFlag both set,
  // AutoFlag is cleared. The host is told the outcome only after this, so it does not see a
  // combination ruled out here.
  if (sd.ModeExclusive) {
    if (sd.SkipFlag) {
      sd.ReadSkipFlag = 0;
      sd.AutoFlag = 0;
    } else if (sd.ReadSkipFlag) {
      sd.SkipFlag = 0;
      sd.AutoFlag = 0;
    } else if (sd.AutoFlag) {
      sd.SkipFlag = 0;
      sd.ReadSkipFlag = 0;
    }
  }
  host.ApplySkipAutoModes(ctx, sd.AutoFlag != 0, sd.ReadSkipFlag != 0, sd.SkipFlag != 0);
}

// skipSilenced records that the silence was made here. A group that was already silent when
// skipping began is not marked, and so is not switched back on when skipping ends.
void ApplySkipSilence(ScriptContext& ctx, const ScriptRecord& rec) {
  SystemData& sd = *ctx.system;
  if (sd.SoundGroupNumberToSkipSilent < 0) return;
  // The group silenced for skipping is always group 3, whatever the setting's number.
  constexpr uint32_t kGroup = 3;
  int state = ctx.host.SoundGroupSilentState(ctx, kGroup);
  if (state < 0) return;
  bool want = rec.skipMode != 0 &&
              (sd.SkipFlag != 0 || (sd.ReadSkipFlag != 0 && ctx.currentWordAlreadyRead != 0) ||
               sd.SkipNoDraw != 0 || ctx.host.IsKeyInSkipDown(ctx));
  if (want) {
    if (!ctx.skipSilenced && state == 0) {
      ctx.host.SetSoundGroupSilent(ctx, kGroup, true);
      ctx.skipSilenced = 1;
    }
  } else if (ctx.skipSilenced) {
    ctx.skipSilenced = 0;
    ctx.host.SetSoundGroupSilent(ctx, kGroup, false);
  }
}

}  // namespace

// ExecuteStatement arms a target for these types. OPERAND_FLAG_TABLE is among them, though
// StoreResult writes nothing for it.
bool IsAssignmentTargetType(uint32_t type) {
  switch (type) {
    case OPERAND_NAMED_INTEGER:
    case OPERAND_INT_CONSTANT:
    case OPERAND_FLAG_TABLE:
    case OPERAND_NAMED_STRING:
    case OPERAND_INDEXED_FLAG:
    case OPERAND_INDEXED_STRING:
    case OPERAND_SLOT:
    case OPERAND_SLOT_INTEGER:
    case OPERAND_SLOT_STRING:
      return true;
    default:
      return false;
  }
}

bool StopRequested(const ScriptContext& ctx) { return WaitAbortRequested(*ctx.system); }

// The top record's skipMode 0 rules out skipping altogether, even a forced one. The read-skip part
// depends on currentWordAlreadyRead, which ExecuteScriptStep sets before it asks the host.
bool DefaultIsSkipping(ScriptContext& ctx) {
  if (!ctx.top || ctx.top->skipMode == 0) return false;
  SystemData& sd = *ctx.system;
  return sd.SkipFlag != 0 || (sd.ReadSkipFlag != 0 && ctx.currentWordAlreadyRead != 0) ||
         ctx.host.IsPressPending(ctx, PressKind::Decide) ||
         ctx.host.IsPressPending(ctx, PressKind::LeftButton) || ctx.host.IsKeyInSkipDown(ctx) ||
         sd.SkipNoDraw != 0 || ctx.forcedSkip != 0;
}

ScriptArg DecodeArgument(ScriptContext& ctx, ScriptRecord& rec, uint32_t operandIndex) {
  return Decode(ctx, rec, operandIndex, false);
}

// Unlike DecodeArgument, this creates no storage and reports a string that was never set as having
// no value.
ScriptArg ResolveOperand(ScriptContext& ctx, ScriptRecord& rec, uint32_t operandIndex) {
  return Decode(ctx, rec, operandIndex, true);
}

void ResetUnboundRowReports() {
  for (std::atomic<bool>& reported : g_unboundReported) reported.store(false);
}

// Runs the top record until it ends, leaves the stack or has another record above it, all of which
// return true; false comes only from a stop request.
bool ExecuteScriptStep(ScriptContext& ctx) {
  ScriptRecord* rec = ctx.top;
  if (!rec) return true;
  if (rec->pc < 0) rec->pc = rec->CodeCount();  // a position outside the code ends the record
  if (rec->pc >= rec->CodeCount()) return true;
  for (;;) {
    PublishUiState(ctx);
    ParkAtBoundary(ctx, *rec);
    ApplyCancelRule(ctx);

    if (rec->repeating) {
      // A repeated output keeps the byte its first step saw.
      ctx.currentWordAlreadyRead = rec->repeatAlreadyRead;
    } else {
      ctx.currentWordAlreadyRead = 0;
      // The byte is read before it is marked, so a first visit sees 0 and a later one 1. Without
      // the copy in repeatAlreadyRead, the second step of a new text would find its own mark and
      // count as already read.
      if (rec->alreadyRead && rec->pc >= 0 && uint32_t(rec->pc) < rec->alreadyReadSize) {
        ctx.currentWordAlreadyRead = rec->alreadyRead[rec->pc];
        rec->alreadyRead[rec->pc] = 1;
      }
      rec->repeatAlreadyRead = ctx.currentWordAlreadyRead;
    }
    // `repeating` stays readable by the handler: a text output's first step is the one
    // the interpreter did not arm as a repetition. The output rows set it again below.

    bool skipping = ctx.host.IsSkipping(ctx);
    // A record with skipMode 2 is dropped as a whole when skipping, without running its statement.
    if (skipping && rec->skipMode == 2) {
      rec->pc = rec->CodeCount();
      rec->repeating = 0;
      return true;
    }
    ctx.host.SetLayerTimeScale(
        ctx, skipping && rec->skipMode == 1 ? double(ctx.system->SkipScrollSpeed) : 1.0);
    ApplySkipSilence(ctx, *rec);

    ExecuteStatement(ctx, *rec);
    if (!IsOnStack(ctx, rec)) return true;
    // A statement that moved on is no longer a repetition; only an output that left next at its
    // own position keeps the flag.
    if (rec->next != rec->pc) rec->repeating = 0;
    rec->pc = rec->next;
    if (rec->pc < 0 || rec->pc > rec->CodeCount()) rec->pc = rec->CodeCount();

    // Asked again because the state may have changed while the statement ran, for example through
    // a press during a wait.
    if (ctx.host.IsSkipping(ctx) && rec->skipMode == 2) {
      rec->pc = rec->CodeCount();
      rec->repeating = 0;
      return true;
    }
    // A record loaded by the statement runs first. pc has already been moved on, so this record
    // later resumes behind the statement that loaded it.
    if (rec->above) return true;
    if (StopRequested(ctx)) return false;
    if (rec->pc >= rec->CodeCount()) return true;
  }
}

}  // namespace quox
