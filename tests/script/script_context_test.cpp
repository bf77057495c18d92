/*
 * Checks the state a script runs on: the linked stack of script records, the context that owns it
 * together with its variable storage, and the table that maps command names to rows, flags and
 * handlers. Context tests build a fresh SystemData first, because each ScriptContext is
 * constructed from its address. Table tests work on a table returned by MakeCommandTable, look
 * rows up by name and then compare them with fixed row numbers. The order of rows is therefore
 * part of what is tested. The last test covers IntCell, which reads and writes integers at
 * arbitrary byte addresses.
 */
#include "script/script_context.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/system_data.h"
#include "script/command_table.h"

namespace quox {
namespace {

// The stack is a doubly linked list: below leads towards bottom, above towards top, and an empty
// stack has both ends null. Popping takes any record on the stack, not just the top one, and
// returns false for a record that is not on it.
TEST(ScriptContextTest, PushAndPopKeepTheLinksAndEnds) {
  SystemData sd;
  ScriptContext ctx(&sd);
  ScriptRecord* a = PushScriptRecord(ctx);
  EXPECT_EQ(ctx.bottom, a);
  EXPECT_EQ(ctx.top, a);
  ScriptRecord* b = PushScriptRecord(ctx);
  ScriptRecord* c = PushScriptRecord(ctx);
  EXPECT_EQ(b->below, a);
  EXPECT_EQ(a->above, b);

  // Popping from the middle joins the neighbours.
  EXPECT_TRUE(PopScriptRecord(ctx, b));
  EXPECT_EQ(c->below, a);
  EXPECT_EQ(a->above, c);
  EXPECT_EQ(ctx.bottom, a);
  EXPECT_EQ(ctx.top, c);
  // b is used here purely as a pointer value to search for; the test does not look inside it after
  // its pop.
  EXPECT_FALSE(PopScriptRecord(ctx, b));  // no longer on the stack
  EXPECT_TRUE(PopScriptRecord(ctx, c));
  EXPECT_TRUE(PopScriptRecord(ctx, a));
  EXPECT_EQ(ctx.bottom, nullptr);
  EXPECT_EQ(ctx.top, nullptr);
  EXPECT_FALSE(PopScriptRecord(ctx, a));
}

// The fields a new record does not inherit start at zero, so a choice or an armed target of the
// calling script does not leak into the called one.
TEST(ScriptContextTest, NewRecordInheritsSkipModeAndSubMenuBytesOnly) {
  SystemData sd;
  ScriptContext ctx(&sd);
  ScriptRecord* a = PushScriptRecord(ctx);
  a->skipMode = 2;
  a->subMenuEnable = 1;
  a->inSubMenu = 1;
  a->choiceId = 9;
  a->targetArmed = 1;
  ScriptRecord* b = PushScriptRecord(ctx);
  EXPECT_EQ(b->skipMode, 2u);
  EXPECT_EQ(b->subMenuEnable, 1);
  EXPECT_EQ(b->inSubMenu, 1);
  EXPECT_EQ(b->choiceId, 0);
  EXPECT_EQ(b->targetArmed, 0);
  EXPECT_EQ(b->pc, 0);
  EXPECT_TRUE(b->code.empty());
}

// FreeScript unloads the script but leaves the reading mode alone. The alreadyRead pointer here
// refers to a local array, so the record must neither release it nor clear it.
TEST(ScriptContextTest, FreeScriptKeepsAlreadyReadPointerAndModes) {
  ScriptRecord rec;
  uint8_t bytes[3] = {};
  rec.name = "a.qxs";
  rec.code = {1, 2, 3};
  rec.pc = 2;
  rec.next = 3;
  rec.slots.resize(2);
  rec.slots[0].kind = VALUE_STRING;
  rec.slots[0].string = "x";
  rec.textOffsets[3] = 7;
  rec.choiceId = 4;
  rec.choiceIdSet = 1;
  rec.skipMode = 1;
  rec.alreadyRead = bytes;
  rec.FreeScript();
  EXPECT_TRUE(rec.name.empty());
  EXPECT_EQ(rec.CodeCount(), 0);
  EXPECT_EQ(rec.SlotCount(), 0);
  EXPECT_EQ(rec.pc, 0);
  EXPECT_EQ(rec.next, 0);
  EXPECT_EQ(rec.textOffsets[3], 0);
  EXPECT_EQ(rec.choiceIdSet, 0u);
  EXPECT_EQ(rec.alreadyRead, bytes);
  EXPECT_EQ(rec.skipMode, 1u);
}

TEST(ScriptContextTest, ConstructionSetsMasksAndPauseEvent) {
  SystemData sd;
  ScriptContext ctx(&sd);
  EXPECT_EQ(ctx.selectFunctionMask, 0x7Fu);
  EXPECT_EQ(ctx.mouseSelectFunctionMask, 0u);
  EXPECT_EQ(ctx.keyWaitFunctionMask, 0x7FFu);
  EXPECT_EQ(ctx.historyPageSize, 2u);
  EXPECT_EQ(ctx.selectionTransitionType, 2);
  EXPECT_EQ(ctx.selectionTransitionTime, -1);
  ASSERT_TRUE(ctx.PauseEvent);
  EXPECT_TRUE(ctx.PauseEvent->IsSet());
  EXPECT_EQ(ctx.Flag.size(), size_t(kFlagCount));
  EXPECT_EQ(ctx.String.size(), size_t(kStringCount));
}

TEST(ScriptContextTest, VariableStorageOfAnEndedContextIsTakenOver) {
  SystemData sd;
  std::vector<int32_t> flags;
  std::vector<std::unique_ptr<std::string>> strings;
  {
    ScriptContext first(&sd);
    // Moving the vectors out before the first context ends keeps their buffers alive past its
    // destructor.
    flags = std::move(first.Flag);
    strings = std::move(first.String);
  }
  // The addresses are noted before the second move. A moved vector hands over its buffer, so equal
  // addresses afterwards prove that nothing was copied or allocated again.
  const int32_t* flagBuffer = flags.data();
  const void* stringBuffer = strings.data();
  ScriptContext second(&sd, std::move(flags), std::move(strings));
  EXPECT_EQ(second.Flag.data(), flagBuffer);
  EXPECT_EQ(static_cast<const void*>(second.String.data()), stringBuffer);
  EXPECT_EQ(second.keyWaitFunctionMask, 0x7FFu);
  ASSERT_TRUE(second.PauseEvent);

  // Storage of another size (here none) is allocated anew, cleared.
  std::vector<int32_t> shortFlags(3, 7);
  // Three flags holding 7 do not match kFlagCount, so the context makes its own storage. Flag[0]
  // reading 0 shows that the old contents were not carried over either.
  ScriptContext third(&sd, std::move(shortFlags), {});
  ASSERT_EQ(third.Flag.size(), size_t(kFlagCount));
  ASSERT_EQ(third.String.size(), size_t(kStringCount));
  EXPECT_EQ(third.Flag[0], 0);
  EXPECT_EQ(third.String[0], nullptr);
}

TEST(ScriptContextTest, TextWindowLayerNeedsALayerListAndAFoundLayer) {
  SystemData sd;
  ScriptContext ctx(&sd);
  EXPECT_FALSE(ctx.SetTextWindowLayer(5));
  EXPECT_EQ(ctx.textWindowLayerNumber, 0u);

  // These two integers merely lend distinct non-null addresses; nothing may be read through the
  // cast pointers. They are static so that the lambda can use them without a capture.
  static int fakeList, fakeLayer;
  ctx.layerList = reinterpret_cast<LayerManager*>(&fakeList);
  ctx.host.FindLayer = [](ScriptContext&, uint32_t n) -> Layer* {
    return n == 10 ? reinterpret_cast<Layer*>(&fakeLayer) : nullptr;
  };
  EXPECT_EQ(ctx.TextWindowLayer(), nullptr);  // none held yet
  EXPECT_TRUE(ctx.SetTextWindowLayer(10));
  EXPECT_EQ(ctx.TextWindowLayer(), reinterpret_cast<Layer*>(&fakeLayer));
  EXPECT_FALSE(ctx.SetTextWindowLayer(11));
  // A failed request still records its number, 11, while the layer found for 10 stays in use.
  // Looking up 11 would give null here, so the held layer has to be tracked apart from the
  // requested number.
  EXPECT_EQ(ctx.textWindowLayerNumber, 11u);
  EXPECT_EQ(ctx.TextWindowLayer(), reinterpret_cast<Layer*>(&fakeLayer));  // text stays
  // The held layer deleted: the lookup finds nothing instead of a freed layer.
  ctx.host.FindLayer = [](ScriptContext&, uint32_t) -> Layer* { return nullptr; };
  EXPECT_EQ(ctx.TextWindowLayer(), nullptr);
}

TEST(CommandTableTest, RowsLookupAndFlags) {
  CommandTable t = MakeCommandTable();
  struct Case {
    const char* name;
    int32_t row;
    uint32_t flag;
  };
  const Case cases[] = {
      {"StrOut", 0, 0},       {"=", 4, 1},
      {"if", 6, 1},           {"ScriptCall", 63, 1},
      {"ScriptJump", 64, 0},  {"Return", 107, 1},
      {"Restart", 108, 0},    {"Wait", 156, 0},
      {"ScriptExit", 218, 0}, {"AlreadyDataWrite", 337, 0},
      {"Execute", 356, 0},    {"GamePart_PlayMusic", 359, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindCommandIndex(t, c.name), c.row);
    EXPECT_EQ(t.entries[size_t(c.row)].flag, c.flag);
  }
  // "Execute" has two rows, 356 and 358. The lookup above yields 356, the first match.
  EXPECT_STREQ(t.entries[358].name, "Execute");
  // Case matters; unknown names find the terminator.
  EXPECT_EQ(FindCommandIndex(t, "execute"), kCommandCount);
  EXPECT_EQ(FindCommandIndex(t, ""), kCommandCount);
  EXPECT_STREQ(t.Terminator().name, "");
  EXPECT_EQ(t.Terminator().handler, nullptr);
  EXPECT_EQ(t.Terminator().flag, 0u);
}

TEST(CommandTableTest, InterruptFlagsChangeOnlyAtTheTableBoundaries) {
  // The rows where the flag differs from the row before, and the number of flag-1 rows: a
  // row inserted, dropped or given the wrong flag moves one of them.
  const std::vector<int32_t> boundaries = {
      4,   8,   15,  18,  19,  31,  32,  49,  51,  60,  62,  64,  65,  67,  69,  83,  84,  89,
      101, 102, 103, 108, 113, 114, 158, 163, 184, 190, 191, 202, 207, 210, 212, 218, 219, 224,
      225, 227, 228, 232, 233, 254, 263, 271, 272, 273, 274, 276, 338, 343, 347, 348, 350, 356};
  CommandTable t = MakeCommandTable();
  std::vector<int32_t> seen;
  // The loop starts at row 1 because it compares each row with the one before, so row 0 is counted
  // here.
  int flagged = t.entries[0].flag;
  for (int32_t i = 1; i < kCommandCount; ++i) {
    if (t.entries[size_t(i)].flag != t.entries[size_t(i - 1)].flag) seen.push_back(i);
    flagged += int(t.entries[size_t(i)].flag);
  }
  // Row 0 has flag 0 and each boundary flips the flag: rows 4 to 7 carry 1, rows 8 to 14 carry 0,
  // and so on. Adding up the runs that carry 1 gives the 161 checked next.
  EXPECT_EQ(seen, boundaries);
  EXPECT_EQ(flagged, 161);
  // Every name is unique except the two "Execute" rows.
  std::set<std::string> names;
  for (int32_t i = 0; i < kCommandCount; ++i) names.insert(t.entries[size_t(i)].name);
  EXPECT_EQ(names.size(), size_t(kCommandCount - 1));
  // The names at the boundaries, first and last of their runs.
  const std::pair<int32_t, const char*> samples[] = {{3, "NameOut"},
                                                     {15, "RubyFontSet"},
                                                     {31, "GraphicTransmittanceScrollWait"},
                                                     {58, "GraphicRasterScroll"},
                                                     {94, "HistoryMode"},
                                                     {129, "MouseCase"},
                                                     {151, "CursorMoveTypeAuto"},
                                                     {182, "AlreadySkipModeCancelLKey"},
                                                     {201, "NumberToString"},
                                                     {247, "FullScreenModeGet"},
                                                     {316, "SubMenuScript"},
                                                     {357, "ExclusiveCheck"}};
  for (const auto& [row, name] : samples) EXPECT_STREQ(t.entries[size_t(row)].name, name) << row;
}

TEST(CommandTableTest, BindingExecuteBindsBothRows) {
  CommandTable t = MakeCommandTable();
  // The return type is spelled out because "return {}" leaves a lambda nothing to deduce it from.
  // Without captures it converts to a plain function pointer.
  auto h = [](ScriptContext&, int32_t, const ScriptArg*) -> std::optional<ScriptValue> {
    return {};
  };
  // Binding has to visit all rows of that name. Stopping at the first match, as the lookup does,
  // would leave row 358 without a handler.
  EXPECT_TRUE(BindCommand(t, "Execute", h));
  EXPECT_NE(t.entries[356].handler, nullptr);
  EXPECT_NE(t.entries[358].handler, nullptr);
  EXPECT_FALSE(BindCommand(t, "NoSuchCommand", h));
  BindScriptCoreCommands(t);
  for (const char* name :
       {"ScriptCall", "ScriptJump", "Return", "Restart", "ScriptExit", "AlreadyDataWrite"})
    EXPECT_NE(t.entries[size_t(FindCommandIndex(t, name))].handler, nullptr) << name;
}

TEST(IntCellTest, ReadsAndWritesUnalignedLittleEndian) {
  uint8_t bytes[7] = {0xAA, 0x78, 0x56, 0x34, 0x12, 0xBB, 0xCC};
  // Starting at the second byte makes the address odd. The bytes 78 56 34 12 read lowest first as
  // 0x12345678, and -2 is stored as FE FF FF FF, with AA and BB on either side untouched.
  IntCell c = IntCell::AtBytes(bytes + 1);
  EXPECT_EQ(c.Get(), 0x12345678);
  c.Set(-2);
  EXPECT_EQ(bytes[0], 0xAA);
  EXPECT_EQ(bytes[1], 0xFE);
  EXPECT_EQ(bytes[4], 0xFF);
  EXPECT_EQ(bytes[5], 0xBB);
  // A default cell refers to no bytes; reading it gives 0 instead of following a null pointer.
  EXPECT_FALSE(IntCell().valid());
  EXPECT_EQ(IntCell().Get(), 0);
}

}  // namespace
}  // namespace quox
