// Arguments for direct handler calls whose integer cells and texts stay where they are
// for the lifetime of the list, so that a test may change a cell while a handler runs.
//
//   FixedArgs a;
//   a.Int(1).Str("name");
//   handler(ctx, a.argc(), a.argv());
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "script/command_table.h"
#include "script/script_context.h"

namespace quox::test {

struct FixedArgs {
  std::deque<int32_t> cells;
  std::deque<std::string> texts;
  std::vector<ScriptArg> list;

  FixedArgs& Int(int32_t v) {
    cells.push_back(v);
    ScriptArg a;
    a.kind = ArgKind::Integer;
    a.operandType = OPERAND_INT_CONSTANT;
    a.cell = IntCell::AtWord(&cells.back());
    list.push_back(a);
    return *this;
  }
  FixedArgs& Str(std::string_view s) {
    texts.emplace_back(s);
    ScriptArg a;
    a.kind = ArgKind::String;
    a.operandType = OPERAND_STRING_CONSTANT;
    a.text = texts.back().c_str();
    list.push_back(a);
    return *this;
  }
  int32_t argc() const { return static_cast<int32_t>(list.size()); }
  const ScriptArg* argv() const { return list.data(); }
};

}  // namespace quox::test
