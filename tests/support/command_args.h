// Arguments for direct command calls, and a call by the command's name through a table:
//
//   Args a;
//   a.Int(1).Str("file.cur");
//   std::optional<ScriptValue> v = CallCommand(table, "CursorLoad", ctx, a);
#pragma once
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "script/command_table.h"
#include "script/script_context.h"

namespace quox::test {

// Copyable: the argument array is built again, over this object's own cells and texts,
// by each argv() call.
struct Args {
  struct Item {
    bool isString = false;
    int32_t number = 0;
    std::string text;
  };
  std::vector<Item> items;
  mutable std::deque<int32_t> cells;
  mutable std::vector<ScriptArg> list;

  Args& Int(int32_t v) {
    items.push_back(Item{false, v, {}});
    return *this;
  }
  Args& Str(std::string_view s) {
    items.push_back(Item{true, 0, std::string(s)});
    return *this;
  }
  int32_t argc() const { return static_cast<int32_t>(items.size()); }
  const ScriptArg* argv() const {
    cells.clear();
    list.clear();
    for (const Item& item : items) {
      ScriptArg a;
      if (item.isString) {
        a.kind = ArgKind::String;
        a.operandType = OPERAND_STRING_CONSTANT;
        a.text = item.text.c_str();
      } else {
        cells.push_back(item.number);
        a.kind = ArgKind::Integer;
        a.operandType = OPERAND_INT_CONSTANT;
        a.cell = IntCell::AtWord(&cells.back());
      }
      list.push_back(a);
    }
    return list.data();
  }
};

// Runs the row of that name; nullopt also when the row has no handler.
inline std::optional<ScriptValue> CallCommand(const CommandTable& table, std::string_view name,
                                              ScriptContext& ctx, const Args& args) {
  const int32_t row = FindCommandIndex(table, name);
  if (row >= kCommandCount || !table.entries[size_t(row)].handler) return std::nullopt;
  const ScriptArg* argv = args.argv();
  return table.entries[size_t(row)].handler(ctx, args.argc(), argv);
}

// "-" for no value, the number for an integer, "'text'" for a string.
inline std::string Shown(const std::optional<ScriptValue>& v) {
  if (!v) return "-";
  if (v->kind == VALUE_STRING) return "'" + v->string + "'";
  return std::to_string(v->number);
}

}  // namespace quox::test
