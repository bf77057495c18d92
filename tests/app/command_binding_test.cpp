// Every subsystem's binding list names real rows and binds each row once; a list with a
// misspelt name or a second binding of a row is reported.
#include "app/command_binding.h"

#include <gtest/gtest.h>

#include "script/command_table.h"

namespace quox {
namespace {

std::optional<ScriptValue> Nothing(ScriptContext&, int32_t, const ScriptArg*) {
  return std::nullopt;
}

TEST(CommandBinding, TheProgramsBindersNameRealRowsOnce) {
  CommandTable table = MakeCommandTable();
  BindAllCommands(table);
  EXPECT_TRUE(table.bindingProblems.empty()) << ::testing::PrintToString(table.bindingProblems);
  EXPECT_NE(table.entries[size_t(FindCommandIndex(table, "ScriptCall"))].handler, nullptr);
}

TEST(CommandBinding, ReportsUnknownNamesAndRowsBoundTwice) {
  const CommandBinding list[] = {{"Wiat", Nothing}, {"Wait", Nothing}, {"Wait", Nothing}};
  CommandTable table = MakeCommandTable();
  BindCommandList(table, list);
  ASSERT_EQ(table.bindingProblems.size(), 2u);
  EXPECT_NE(table.bindingProblems[0].find("\"Wiat\" is no command"), std::string::npos);
  EXPECT_NE(table.bindingProblems[1].find("\"Wait\""), std::string::npos);
  EXPECT_NE(table.bindingProblems[1].find("bound twice"), std::string::npos);
  // Both rows of "Execute" are bound by one line without a report.
  CommandTable second = MakeCommandTable();
  const CommandBinding execute[] = {{"Execute", Nothing}};
  BindCommandList(second, execute);
  EXPECT_TRUE(second.bindingProblems.empty());
}

TEST(CommandBinding, SpecialRowsComeFromTheTable) {
  const SpecialRows& rows = GetSpecialRows();
  const CommandTable table = MakeCommandTable();
  EXPECT_STREQ(table.entries[size_t(rows.assign)].name, "=");
  EXPECT_STREQ(table.entries[size_t(rows.nameOut)].name, "NameOut");
  EXPECT_TRUE(rows.IsTextOutput(FindCommandIndex(table, "StrOutNWC")));
  EXPECT_FALSE(rows.IsTextOutput(rows.assign));
}

}  // namespace
}  // namespace quox
