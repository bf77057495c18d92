/*
 * Moves control between script records and out of the game. Calls and jumps load a record with
 * LoadScriptByName and place it at a label through StartAtLabel; the difference lies in the
 * calling record, whose next position stays as it is for a call and goes to the end for a jump to
 * another file. The interpreter copies next into pc after the handler returns, so that is where a
 * handler steers its own record. Restart and exit hand their work to the UI through requests.
 * Labels that are not found and operands of the wrong type are reported in a message box.
 */
#include "script/flow_commands.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/system_data.h"
#include "platform/widgets/msgbox.h"
#include "script/command_table.h"

namespace quox {

namespace {

// Replaces each "%s" of the format by the next part, in order.
std::string Fill(std::string_view format, std::initializer_list<std::string_view> parts) {
  // Inserted parts are not scanned again, so a label that itself contains "%s" appears unchanged.
  // When the parts run out, a further "%s" is copied as it stands.
  std::string out;
  auto it = parts.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's' && it != parts.end()) {
      out += *it++;
      // Steps over the "s"; the loop's own increment steps over the "%".
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

void LabelBox(const std::string& text) {
  MessageBox(nullptr, text, "Label Error", MB_OK | MB_ICONSTOP);
}

bool IsStringOperand(const ScriptArg& a) {
  switch (a.operandType) {
    case OPERAND_STRING:
    case OPERAND_STRING_CONSTANT:
    case OPERAND_NAMED_STRING:
    case OPERAND_INDEXED_STRING:
      return true;
    default:
      return false;
  }
}

// A label cell is usable when it names a word of the code (or its end).
bool UsableTarget(const ScriptRecord& rec, int32_t cell) {
  // The end counts as a target, since a record placed there simply finishes: with 40 words of
  // code, 40 is accepted and 41 is not.
  return cell >= 0 && cell <= rec.CodeCount();
}

// Starts rec at the first token (type 1) operand whose text is label. False when there is
// none or its cell is not a usable target; the record then ends at once.
bool StartAtLabel(ScriptRecord& rec, std::string_view label) {
  for (const OperandRecord& op : rec.operands) {
    if (op.type != OPERAND_TOKEN || label != PoolText(rec, op.a)) continue;
    int32_t cell = PoolCellValue(rec, op.b);
    // A match with an unusable cell ends the search; a later operand with the same text is not
    // tried.
    if (!UsableTarget(rec, cell)) break;
    rec.pc = rec.next = cell;
    return true;
  }
  // The record is already loaded at this point, so it is put at its end rather than left to run
  // from its first word.
  rec.pc = rec.next = rec.CodeCount();
  return false;
}

void ParameterErrorBox(const std::string& scriptName) {
  LabelBox(
      // "Scripte[" in the boxes of this file is written as the games spell it.
      Fill("ScriptJump Parameter Error\n\nCommand[ScriptJump]\nScripte[%s]\n\n"
           "Parameter is NotLabelType and NotStringType",
           {scriptName}));
}

}  // namespace

// The caller's next position is untouched, so it goes on behind the call once the loaded record
// has finished. With one token argument the caller's own script is loaded a second time, as a
// separate record, and started at the label. After a label error that record ends at once and the
// caller continues.
std::optional<ScriptValue> CmdScriptCall(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  ScriptRecord* cur = ExecutingRecord(ctx);
  if (!cur) return std::nullopt;
  // The names are copied before any loading, so that the load and the error texts do not depend on
  // storage reached through the record or the arguments.
  const std::string caller = cur->name;
  if (argc == 1) {
    if (args[0].operandType == OPERAND_TOKEN) {
      const std::string label(args[0].Text());
      ScriptRecord* rec = LoadScriptByName(ctx, caller.c_str());
      if (!StartAtLabel(*rec, label))
        LabelBox(
            Fill("ScriptCall Label Not Found\n\nCommand[ScriptCall]\nScripte[%s]\n\nCallLabel[%s]",
                 {caller, label}));
    } else if (IsStringOperand(args[0])) {
      const std::string file(args[0].Text());
      LoadScriptByName(ctx, file.c_str());
    } else {
      ParameterErrorBox(caller);
    }
  } else if (argc == 2) {
    if (!args[0].IsString()) {
      ParameterErrorBox(caller);
      return std::nullopt;
    }
    const std::string file(args[0].Text());
    const std::string label(args[1].Text());
    ScriptRecord* rec = LoadScriptByName(ctx, file.c_str());
    if (!StartAtLabel(*rec, label))
      LabelBox(
          Fill("ScriptCall Label Not Found\n\nCommand[ScriptCall]\nScripte[%s]\n\n"
               "CallFile[%s]\nCallLabel[%s]",
               {caller, file, label}));
  }
  return std::nullopt;
}

// A label in the same script only moves next, without loading a record. A jump to another file
// loads that record and sends the caller to its end, so nothing behind the jump is executed.
std::optional<ScriptValue> CmdScriptJump(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  ScriptRecord* cur = ExecutingRecord(ctx);
  if (!cur) return std::nullopt;
  const std::string caller = cur->name;
  if (argc == 1) {
    if (args[0].operandType == OPERAND_TOKEN) {
      int32_t cell = -1;
      // The label's position is in cell b of the operand itself, which the argument does not
      // carry; operandIndex leads back to it. The -1 stays when the index is out of range and
      // fails UsableTarget.
      if (args[0].operandIndex < cur->operands.size())
        cell = PoolCellValue(*cur, cur->operands[args[0].operandIndex].b);
      if (UsableTarget(*cur, cell)) {
        cur->next = cell;
      } else {
        LabelBox(
            Fill("ScriptJump Label Not Found\n\nCommand[ScriptJump]\nScripte[%s]\n\nJumpLabel[%s]",
                 {caller, args[0].Text()}));
      }
    } else if (IsStringOperand(args[0])) {
      const std::string file(args[0].Text());
      LoadScriptByName(ctx, file.c_str());
      cur->next = cur->CodeCount();
    } else {
      ParameterErrorBox(caller);
    }
  } else if (argc == 2) {
    if (!args[0].IsString()) {
      ParameterErrorBox(caller);
      return std::nullopt;
    }
    const std::string file(args[0].Text());
    const std::string label(args[1].Text());
    ScriptRecord* rec = LoadScriptByName(ctx, file.c_str());
    if (StartAtLabel(*rec, label)) {
      // Only a label that was found ends the caller. Otherwise the box is shown and the caller
      // goes on with its next statement.
      cur->next = cur->CodeCount();
    } else {
      LabelBox(
          Fill("ScriptJump Label Not Found\n\nCommand[ScriptJump]\nScripte[%s]\n\n"
               "JumpFile[%s]\nJumpLabel[%s]",
               {caller, file, label}));
    }
  }
  return std::nullopt;
}

// Any argument count other than one gives a value of no kind instead of an integer.
std::optional<ScriptValue> CmdReturn(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  ScriptRecord* cur = ExecutingRecord(ctx);
  if (cur) cur->next = cur->CodeCount();
  if (argc == 1) return ScriptValue::Integer(args[0].Int());
  return ScriptValue::None();
}

std::optional<ScriptValue> CmdRestart(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  int32_t n = argc >= 1 ? args[0].Int() : 0;
  // The script name is stored before the request goes out, because the UI side may act on it
  // before the call returns. Without a second argument a name stored earlier remains.
  if (argc >= 2) ctx.pendingRestartScript = std::string(args[1].Text());
  ctx.host.SendUiRequest(ctx, UiRequest::MenuCommand, kMenuReturnToTitle, n);
  return std::nullopt;
}

// Without an argument, or with 0, only the closing of the window is requested and the records keep
// their positions. A nonzero argument sets ExitFlag first and then requests the two saves.
std::optional<ScriptValue> CmdScriptExit(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (argc >= 1 && args[0].Int() != 0) {
    ctx.system->ExitFlag = 1;
    ctx.host.SendUiRequest(ctx, UiRequest::SaveSystemFile, 0, 0);
    ctx.host.SendUiRequest(ctx, UiRequest::SaveAlreadyRead, 0, 0);
    for (ScriptRecord* r = ctx.bottom; r; r = r->above) r->next = r->CodeCount();
  } else {
    ctx.host.SendUiRequest(ctx, UiRequest::CloseGameWindow, 0, 0);
  }
  return std::nullopt;
}

namespace {

const CommandBinding kFlowCommands[] = {
    {"ScriptCall", CmdScriptCall}, {"ScriptJump", CmdScriptJump}, {"Return", CmdReturn},
    {"Restart", CmdRestart},       {"ScriptExit", CmdScriptExit},
};

}  // namespace

// Handlers are found by name through the table, so a new flow command needs a row in
// kFlowCommands.
void BindFlowCommands(CommandTable& table) { BindCommandList(table, kFlowCommands); }

}  // namespace quox
