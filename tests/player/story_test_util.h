// Direct calls of the story-text commands by name: an argument list whose cells and texts
// live as long as it does, and the handler of a row of a table with every binder.
#pragma once
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_binding.h"
#include "script/command_table.h"
#include "support/fixed_args.h"

namespace quox::story_test {

using Args = test::FixedArgs;

inline const CommandTable& BoundTable() {
  static const CommandTable table = [] {
    CommandTable t = MakeCommandTable();
    BindAllCommands(t);
    return t;
  }();
  return table;
}

inline ScriptCommandHandler Handler(std::string_view name) {
  const CommandTable& t = BoundTable();
  const int32_t row = FindCommandIndex(t, name);
  EXPECT_LT(row, kCommandCount) << name;
  ScriptCommandHandler h = row < kCommandCount ? t.entries[size_t(row)].handler : nullptr;
  EXPECT_NE(h, nullptr) << name << " is not bound";
  return h;
}

inline std::optional<ScriptValue> Call(ScriptContext& ctx, std::string_view name,
                                       const Args& a = Args()) {
  ScriptCommandHandler h = Handler(name);
  if (!h) return std::nullopt;
  return h(ctx, a.argc(), a.argv());
}

// The integer a command returns; INT_MIN + 1 (and a failure) when it returns none.
inline int32_t CallInt(ScriptContext& ctx, std::string_view name, const Args& a = Args()) {
  std::optional<ScriptValue> v = Call(ctx, name, a);
  EXPECT_TRUE(v && v->kind == VALUE_INTEGER) << name;
  return v && v->kind == VALUE_INTEGER ? v->number : INT_MIN + 1;
}

}  // namespace quox::story_test
