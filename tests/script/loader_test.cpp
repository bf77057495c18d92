/*
 * Checks how script files become tables that can be run, and what is refused on the way. Tests
 * build a file image with QxsBuilder, often change single header or operand fields, and pass it to
 * ParseCompiledScript for a yes or no with a reason, or load it through a ScriptHarness to see the
 * record and the message boxes. A refused file still yields a record, but an empty one with no
 * code and no name. Other tests cover where the bytes come from: an archive, the disk, memory, or
 * a text script that is compiled first.
 */
#include "script/loader.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/bytes.h"
#include "support/archive_writer.h"
#include "support/script_harness.h"

namespace quox {
namespace {

using test::QxsBuilder;
using test::QxsBuildOptions;
using test::ScriptHarness;

// Header field offsets.
constexpr size_t kFlagAt = 6, kCodeOffsetAt = 16, kCodeCountAt = 20, kOperandOffsetAt = 24,
                 kOperandCountAt = 28, kPoolOffsetAt = 32, kPoolSizeAt = 36, kSlotCountAt = 40;

// Overwrites four bytes in little-endian order without a range check, so at + 4 must not exceed
// the size.
void Patch(std::vector<uint8_t>& bytes, size_t at, uint32_t v) { StoreU32LE(bytes.data() + at, v); }

// Five code words and five operands. Tests patch operands 1 and 2 by index, so the order in which
// they are made here matters. Slot 2 means that the slot count must be at least 3.
QxsBuilder SmallScript() {
  QxsBuilder b;
  b.Command("Wait", {b.IntConst(5), b.StrConst("text")});
  b.Word(b.Slot(2));
  return b;
}

// The slot count fills bytes 40 to 43 of the header, so a header length of 44 is the shortest that
// covers it. With 40 it counts as 0, although a 3 stands in the file.
TEST(LoaderTest, HeaderLengthDecidesWhetherTheSlotCountIsRead) {
  struct Case {
    uint32_t headerLength;
    uint32_t slots;
  } cases[] = {{48, 3}, {44, 3}, {40, 0}, {200, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headerLength);
    QxsBuildOptions o;
    o.headerLength = c.headerLength;
    o.slotCount = 3;
    CompiledTables t;
    std::string why;
    auto bytes = SmallScript().Build(o);  // the slot count 3 is in the file either way
    bool ok = ParseCompiledScript(bytes, t, &why);
    if (c.slots == 0) {
      // A slot operand numbered 2 with no slots read is refused.
      EXPECT_FALSE(ok);
      EXPECT_EQ(why, "slot number outside the slots");
    } else {
      ASSERT_TRUE(ok) << why;
      EXPECT_EQ(t.slotCount, c.slots);
    }
  }
  // Header length 40 with no slot operand loads with no slots.
  QxsBuilder b;
  b.Command("Wait", {b.IntConst(1)});
  QxsBuildOptions o;
  o.headerLength = 40;
  // Present in the file but beyond the stated header length, so the result below is 0 and not 7.
  o.slotCount = 7;
  CompiledTables t;
  ASSERT_TRUE(ParseCompiledScript(b.Build(o), t));
  EXPECT_EQ(t.slotCount, 0u);
}

TEST(LoaderTest, PoolIsUnscrambledOnlyForFlagOne) {
  for (uint16_t flag : {uint16_t(0), uint16_t(1), uint16_t(2)}) {
    SCOPED_TRACE(flag);
    QxsBuilder b;
    uint32_t s = b.StrConst("abc");
    b.Command("X", {s});
    QxsBuildOptions o;
    o.scramble = flag == 1;
    auto bytes = b.Build(o);
    // Set by hand so that the value 2 can be tried too; the three values fit in one byte.
    bytes[kFlagAt] = uint8_t(flag);
    // The file's pool bytes as stored.
    uint32_t poolOffset = LoadU32LE(bytes.data() + kPoolOffsetAt);
    // The b field of a string operand is the offset of its text in the pool.
    uint32_t textAt = b.tables().operands[s].b;
    uint8_t stored = bytes[poolOffset + textAt];
    EXPECT_EQ(stored, flag == 1 ? uint8_t('a' ^ kPoolScrambleKey) : uint8_t('a'));
    CompiledTables t;
    ASSERT_TRUE(ParseCompiledScript(bytes, t));
    EXPECT_EQ(t.pool[textAt], 'a');
  }
}

TEST(LoaderTest, OnlyThreeMagicBytesAreCompared) {
  auto bytes = SmallScript().Build();
  // Changing bytes 3 and 4 does no harm, while a change to byte 2 further down is refused.
  bytes[3] = '!';
  bytes[4] = 'x';
  CompiledTables t;
  EXPECT_TRUE(ParseCompiledScript(bytes, t));
  bytes[2] = 'Z';
  EXPECT_FALSE(ParseCompiledScript(bytes, t));
}

TEST(LoaderTest, CommandCachesAreClearedAtLoad) {
  QxsBuilder b;
  b.Command("Wait", {});
  // Puts a leftover value into the file's command operand. CommandName has to give the same index
  // here and in the check below.
  b.tables().operands[b.CommandName("Wait")].c = 77;
  CompiledTables t;
  ASSERT_TRUE(ParseCompiledScript(b.Build(), t));
  EXPECT_EQ(t.operands[b.CommandName("Wait")].c, 0u);
}

// Each row damages one good file in one way. The load must then leave an empty record and show
// exactly one box.
TEST(LoaderTest, StructuralFaultsAreRefusedWithABoxNamingTheFile) {
  struct Case {
    const char* what;
    void (*patch)(std::vector<uint8_t>&, const QxsBuilder&);
  };
  // Several values aim at 32-bit overflow: 0x40000001 words of four bytes come to 4 when the
  // product wraps, which would look like a tiny code block. The slot number row sets the count to
  // 2 while the script uses slot 2.
  const Case cases[] = {
      {"code outside", [](auto& v, auto&) { Patch(v, kCodeOffsetAt, uint32_t(v.size()) - 4); }},
      {"code count overflow", [](auto& v, auto&) { Patch(v, kCodeCountAt, 0x40000001u); }},
      {"operands outside", [](auto& v, auto&) { Patch(v, kOperandCountAt, 1000); }},
      {"operand offset huge", [](auto& v, auto&) { Patch(v, kOperandOffsetAt, 0xFFFFFFF0u); }},
      {"pool outside",
       [](auto& v, auto&) { Patch(v, kPoolSizeAt, LoadU32LE(v.data() + kPoolSizeAt) + 1); }},
      {"pool offset wraps", [](auto& v, auto&) { Patch(v, kPoolOffsetAt, 0xFFFFFFFFu); }},
      {"short header", [](auto& v, auto&) { v.resize(30); }},
      {"slot count huge", [](auto& v, auto&) { Patch(v, kSlotCountAt, 0xFFFFFFFFu); }},
      // Each slot needs a slot operand of its own; SmallScript has 5 operands.
      {"slot count above the operand count", [](auto& v, auto&) { Patch(v, kSlotCountAt, 6); }},
      {"every count huge",
       [](auto& v, auto&) {
         for (size_t at : {kCodeCountAt, kOperandCountAt, kPoolSizeAt, kSlotCountAt})
           Patch(v, at, 0xFFFFFFF0u);
       }},
      {"slot number not below count", [](auto& v, auto&) { Patch(v, kSlotCountAt, 2); }},
      {"text offset outside pool",
       [](auto& v, auto& b) {
         // The StrConst operand (index 2): its b field.
         uint32_t ops = LoadU32LE(v.data() + kOperandOffsetAt);
         // Operands are 16 bytes long with b at byte 8, so operand 2 has it at 2 * 16 + 8 = 40. A
         // text may start at the pool's end, so one past that is the first offset refused.
         Patch(v, ops + 2 * 16 + 8, uint32_t(b.tables().pool.size()) + 1);
       }},
      {"cell needs four bytes",
       [](auto& v, auto& b) {
         uint32_t ops = LoadU32LE(v.data() + kOperandOffsetAt);
         // Leaves three bytes between the cell's start and the end of the pool, one too few for an
         // integer.
         Patch(v, ops + 1 * 16 + 8, uint32_t(b.tables().pool.size()) - 3);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptHarness h;
    QxsBuilder b = SmallScript();  // operand 1: IntConst, 2: StrConst, 3: command, 4: slot
    auto bytes = b.Build();
    // The patches above rely on these two positions; if the builder numbered its operands
    // differently, they would damage the wrong one.
    ASSERT_EQ(b.tables().operands[1].type, OPERAND_INT_CONSTANT);
    ASSERT_EQ(b.tables().operands[2].type, OPERAND_STRING_CONSTANT);
    c.patch(bytes, b);
    h.AddScript("bad.qxs", bytes);
    ScriptRecord* rec = h.Load("bad.qxs");
    EXPECT_EQ(rec->CodeCount(), 0);
    EXPECT_TRUE(rec->name.empty());
    EXPECT_EQ(rec->alreadyRead, nullptr);
    ASSERT_EQ(h.boxes().Count(), 1u);
    EXPECT_EQ(h.boxes().TitleUtf8(0), "Script Format Error");
    EXPECT_NE(h.boxes().TextUtf8(0).find("Scripte[bad.qxs]"), std::string::npos);
    EXPECT_EQ(h.boxes().Boxes()[0].type, MB_OK | MB_ICONSTOP);
  }
}

TEST(LoaderTest, ATextMayStartAtThePoolEndAndReadsTheGuard) {
  ScriptHarness h;
  QxsBuilder b;
  uint32_t s = b.StrConst("x");
  b.Command("Wait", {s});
  // The offset equals the pool size, so it points just behind the last pool byte.
  b.tables().operands[s].b = uint32_t(b.tables().pool.size());
  h.AddScript("a.qxs", b);
  ScriptRecord* rec = h.Load("a.qxs");
  ASSERT_EQ(rec->CodeCount(), 3);
  EXPECT_STREQ(PoolText(*rec, b.tables().operands[s].b), "");
  EXPECT_EQ(h.boxes().Count(), 0u);
}

// Loads one script under two spellings. Pool and slots belong to each record, so a change in one
// does not reach the other, while the already-read bytes are found by name without regard to case
// and are shared.
TEST(LoaderTest, TwoLoadsAreIndependentButShareTheAlreadyReadBytes) {
  ScriptHarness h;
  QxsBuilder b;
  uint32_t n = b.NamedInt("x", 1);
  b.Command("Wait", {n});
  b.Word(b.Slot(0));
  h.AddScript("twice.qxs", b);
  ScriptRecord* r1 = h.Load("twice.qxs");
  ScriptRecord* r2 = h.Load("TWICE.QXS");
  ASSERT_EQ(r1->CodeCount(), 4);
  ASSERT_EQ(r2->CodeCount(), 4);
  EXPECT_EQ(r2->name, "TWICE.QXS");
  EXPECT_NE(r1->alreadyRead, nullptr);
  EXPECT_EQ(r1->alreadyRead, r2->alreadyRead);
  PoolCell(*r1, b.tables().operands[n].b).Set(42);
  r1->slots[0].number = 3;
  EXPECT_EQ(PoolCellValue(*r2, b.tables().operands[n].b), 1);
  EXPECT_EQ(r2->slots[0].number, 0);
  EXPECT_EQ(h.store().nodes.size(), 1u);
}

TEST(LoaderTest, ArchivesComeBeforeTheDisk) {
  ScriptHarness h;
  QxsBuilder fromDisk, fromArchive;
  fromDisk.Command("Wait", {});
  fromArchive.Command("Wait", {}).Command("Wait", {});
  h.AddScript("sub.qxs", fromDisk);
  // The archive's version has two commands, or 4 words, against 2 words on disk, so the code count
  // tells which one was loaded.
  ASSERT_TRUE(test::WriteArchive("data01.qxc", {{"SUB.QXS", fromArchive.Build()}}));
  ScriptRecord* rec = h.Load("sub.qxs");
  EXPECT_EQ(rec->CodeCount(), 4);
}

TEST(LoaderTest, MissingFileAsksAndRetries) {
  ScriptHarness h;
  // Answers are queued before the load because the boxes come up inside it. Retry leads to a
  // second attempt and a second box; ignore then ends it with an empty record.
  h.boxes().QueueAnswer(IDRETRY);
  h.boxes().QueueAnswer(IDIGNORE);
  ScriptRecord* rec = h.Load("missing.qxs");
  EXPECT_EQ(rec->CodeCount(), 0);
  ASSERT_EQ(h.boxes().Count(), 2u);
  // The text is compared only up to "errorcomment:", since rfind with position 0 matches just at
  // the start. Error code 2 is the Windows code for a file that was not found.
  EXPECT_EQ(h.boxes().TitleUtf8(0), "File Access Error");
  EXPECT_EQ(h.boxes().TextUtf8(0).rfind("filename:missing.qxs\nerrorcode:2\n\nerrorcomment:", 0),
            0u)
      << h.boxes().TextUtf8(0);
  EXPECT_EQ(h.boxes().Boxes()[0].type, MB_ABORTRETRYIGNORE | MB_ICONSTOP);
}

TEST(LoaderTest, BytesInMemoryLoadAsAFileOfThatNameWould) {
  ScriptHarness h;
  CompiledTables parsed;
  // Parsed separately as the yardstick for the code that the record should hold.
  ASSERT_TRUE(ParseCompiledScript(SmallScript().Build(), parsed));
  ScriptRecord* rec = PushScriptRecord(h.ctx());
  EXPECT_TRUE(LoadScriptBytes(h.ctx(), *rec, "mem.qxs", SmallScript().Build()));
  EXPECT_EQ(rec->name, "mem.qxs");
  EXPECT_EQ(rec->code, parsed.code);
  EXPECT_NE(rec->alreadyRead, nullptr);

  ScriptRecord* text = PushScriptRecord(h.ctx());
  // The name decides the path here as well: the .txt bytes are script source and have to be
  // compiled, not parsed.
  EXPECT_TRUE(LoadScriptBytes(h.ctx(), *text, "mem.txt", test::Bytes("Flag[1] = 3\n")));
  EXPECT_GT(text->CodeCount(), 0);

  std::vector<uint8_t> broken = SmallScript().Build();
  // Only one word fits behind this offset, while the script has five.
  Patch(broken, kCodeOffsetAt, uint32_t(broken.size()) - 4);
  ScriptRecord* bad = PushScriptRecord(h.ctx());
  EXPECT_FALSE(LoadScriptBytes(h.ctx(), *bad, "bad.qxs", std::move(broken)));
  EXPECT_EQ(bad->CodeCount(), 0);
  ASSERT_EQ(h.boxes().Count(), 1u);
  EXPECT_EQ(h.boxes().TitleUtf8(0), "Script Format Error");
}

TEST(LoaderTest, ValidateAcceptsWhatTheWriterBuilds) {
  QxsBuilder b = SmallScript();
  CompiledTables t = b.tables();
  // The highest slot used is number 2, so 3 is the smallest count that passes and 2 fails.
  t.slotCount = 3;
  EXPECT_TRUE(ValidateScriptTables(t));
  t.slotCount = 2;
  EXPECT_FALSE(ValidateScriptTables(t));
  // As many slots as operands is what a file can hold; one more is refused.
  t.slotCount = uint32_t(t.operands.size());
  EXPECT_TRUE(ValidateScriptTables(t));
  ++t.slotCount;
  std::string why;
  EXPECT_FALSE(ValidateScriptTables(t, &why));
  EXPECT_EQ(why, "slot count too large");
}

}  // namespace
}  // namespace quox

namespace quox {
namespace {

// A good text script runs and sets its flag. One with an unclosed quote gives an empty record and
// a box that names the file.
TEST(LoaderTextPathTest, TextScriptsGoThroughTheCompiler) {
  test::ScriptHarness h;
  test::WriteBytes("good.txt", test::Bytes("Flag[1] = 3\n"));
  h.Run("good.txt");
  EXPECT_EQ(h.ctx().Flag[1], 3);
  EXPECT_EQ(h.boxes().Count(), 0u);

  test::WriteBytes("bad.txt", test::Bytes("StrOut(\"a)\n"));
  ScriptRecord* rec = h.Load("bad.txt");
  EXPECT_EQ(rec->CodeCount(), 0);
  EXPECT_TRUE(rec->name.empty());
  ASSERT_GE(h.boxes().Count(), 1u);
  size_t last = h.boxes().Count() - 1;  // the compiler's own check reports first
  EXPECT_EQ(h.boxes().TextUtf8(last), "Script Convert Error\n\nScripte[bad.txt]");
  EXPECT_EQ(h.boxes().TitleUtf8(last), "Script Convert Error");
  EXPECT_EQ(h.boxes().Boxes()[last].type, MB_OK | MB_ICONSTOP);
}

// A text script far past a quarter million slots (two to a line here): it compiles, loads
// and runs its last line. 64 MB in an optimised build; 6 MB otherwise, which keeps the
// sanitizer build quick and is still past that count.
TEST(LoaderTextPathTest, ABigTextScriptCompilesLoadsAndRunsItsLastLine) {
#ifdef NDEBUG
  // Widened to size_t before the shift, so the arithmetic is not done in int.
  constexpr size_t kBytes = size_t(64) << 20;
#else
  constexpr size_t kBytes = size_t(6) << 20;
#endif
  // 36 bytes with the line end. 6 MB hold about 174,700 such lines, and two slots each make
  // roughly 349,000, above the 262,144 checked below.
  const std::string line = "Flag[3] = Random(10) + Flag[2] * 3\r\n";
  // Jumps over the whole body, so the run itself stays short whatever the size.
  std::string script = "ScriptJump(LAST)\r\n";
  // The extra room covers the last line, which may overshoot the target, and the 23 bytes added
  // after the loop.
  script.reserve(kBytes + line.size() + 64);
  while (script.size() < kBytes) script += line;
  script += "LAST:\r\nFlag[7] = 4242\r\n";

  ScriptHarness h;
  h.AddScript("big.txt", std::vector<uint8_t>(script.begin(), script.end()));
  // Assigning a new string gives the big buffer back before the load; clear() may keep it.
  script = std::string();
  ScriptRecord* rec = h.Load("big.txt");
  ASSERT_GT(rec->CodeCount(), 0);
  EXPECT_GT(rec->SlotCount(), 1 << 18);
  h.RunLoaded();
  EXPECT_EQ(h.boxes().Count(), 0u) << (h.boxes().Count() ? h.boxes().TextUtf8(0) : "");
  EXPECT_EQ(h.ctx().Flag[7], 4242);
  EXPECT_EQ(h.ctx().Flag[3], 0);  // jumped over
}

}  // namespace
}  // namespace quox
