/*
 * Exercises saving and loading through images and slot files: damaged files, short headers, slot
 * copies, comments and the script commands for slots. CheckSaveImage judges the bytes and
 * RestoreSaveImage applies them, while LoadSlot works from a slot's file and must leave the game
 * alone when that file is refused. Several tests use Flag[1] as a marker, changing it between
 * saves so that its value after a load tells which state came back. Slot 0 and the snapshot are
 * files of their own that other saves embed or copy, so the order of saves and deletions within a
 * test matters.
 */
#include <algorithm>
#include <functional>

#include "platform/text.h"
#include "player/player_test_util.h"
#include "player/save/save_commands.h"
#include "player/save/save_file.h"
#include "save_test_util.h"
#include "support/fake_glyph_renderer.h"

namespace quox::test {
namespace {

using SaveLoad = SaveFixture;

// A file the builder makes: Flag[1] = 11, one layer with a kind-1 sprite showing layer 3,
// one script record, one sound record. Each case breaks it in one place.
struct Hostile {
  // Shown in the failure trace, and also compared by its text in the loop below to exempt one
  // case, so the two spellings must agree.
  const char* what;
  // Runs before Build, for content that the default file lacks.
  std::function<void(SaveFileBuilder&)> build;
  // Runs after Build on the finished bytes, with the offsets that the builder noted.
  std::function<void(std::vector<uint8_t>&, const SaveFileBuilder::Offsets&)> damage;
};

TEST_F(SaveLoad, HostileFilesAreRefusedAndTheGameIsUnchanged) {
  auto none = [](SaveFileBuilder&) {};
  const Hostile cases[] = {
      {"header only", none, [](auto& f, auto&) { f.resize(72); }},
      {"comment outside the file", none, [](auto& f, auto&) { PatchU32(f, 16, 0xFFFFFFF0); }},
      {"no script state", none, [](auto& f, auto&) { PatchU32(f, 36, 0); }},
      {"state beyond the file in 64 bits", none,
       [](auto& f, auto&) {
         // 0xFFFFFFF0 + 0x20 is 0x100000010, which wraps to 0x10 in 32 bits and would then look
         // like an end inside the file. The sum has to be taken in 64 bits.
         PatchU32(f, 32, 0xFFFFFFF0);
         PatchU32(f, 36, 0x20);
       }},
      {"Flag block outside", none,
       [](auto& f, auto& at) { PatchU32(f, at.state + 20, uint32_t(f.size()) - 8); }},
      {"String table outside", none,
       [](auto& f, auto& at) { PatchU32(f, at.state + 272, uint32_t(f.size()) - 8); }},
      {"unterminated String text", [](SaveFileBuilder& b) { b.strings[3] = "abc"; },
       [](auto& f, auto& at) { f[at.stringTable - 1] = 'x'; }},
      {"layer chained backwards", none,
       [](auto& f, auto& at) { PatchU32(f, at.layers[0] + 4, at.layers[0]); }},
      {"layer count 0x7FFFFFFF", none,
       [](auto& f, auto& at) { PatchU32(f, at.state + 40, 0x7FFFFFFF); }},
      {"1000 sprite records", none,
       [](auto& f, auto& at) { PatchU32(f, at.layers[0] + 112, 1000); }},
      {"sprite record of size 0", none,
       [](auto& f, auto& at) { PatchU32(f, ReadU32(f, at.layers[0] + 108), 0); }},
      {"sprite record of 11 bytes", none,
       [](auto& f, auto& at) { PatchU32(f, ReadU32(f, at.layers[0] + 108), 11); }},
      {"sprite cells outside", none,
       [](auto& f, auto& at) {
         const uint32_t sp = ReadU32(f, at.layers[0] + 108);
         // The claimed 64 bytes begin 16 before the end of the file: the start is inside, the last
         // 48 bytes are not.
         PatchU32(f, sp + 112, uint32_t(f.size()) - 16);
         PatchU32(f, sp + 116, 64);
       }},
      {"script record chained backwards", none,
       [](auto& f, auto& at) { PatchU32(f, at.scripts[0] + 4, at.scripts[0] + 79); }},
      {"script tables failing their check",
       [](SaveFileBuilder& b) { b.scripts = {SaveFileBuilder::ScriptRecordWithTables(0, 1000)}; },
       [](auto&, auto&) {}},
      {"script slot count huge", none,
       [](auto& f, auto& at) { PatchU32(f, at.scripts[0] + 68, 0x7FFFFFFF); }},
      {"sound record pointing back", none,
       [](auto& f, auto& at) { PatchU32(f, at.sounds[0] + 4, at.sounds[0]); }},
      {"sound names unterminated", none, [](auto& f, auto& at) { f[at.sounds[0] + 32 + 7] = 'x'; }},
      {"history page longer than its section",
       [](SaveFileBuilder& b) {
         // The page has two items; the damage then claims three, more than the section holds.
         b.pages = {{2, ""}};
       },
       [](auto& f, auto& at) { PatchU32(f, at.history, 3); }},
      {"history voice unterminated",
       [](SaveFileBuilder& b) {
         // The voice name is the last thing in the file, so the final byte is its terminator.
         b.pages = {{0, "v.ogg"}};
       },
       [](auto& f, auto&) { f.back() = 'x'; }},
      {"cursor name outside", none,
       [](auto& f, auto& at) { PatchU32(f, at.state + 316, uint32_t(f.size())); }},
  };
  UseLayers();
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.what);
    SaveFileBuilder b;
    b.flags[1] = 11;
    b.AddLayer(SaveFileBuilder::LayerRecord(5, {{1, 120, 3}}));
    b.AddScript(SaveFileBuilder::ScriptRecordWithTables(2));
    b.AddSound(SaveFileBuilder::SoundRecord(4, "x.wav"));
    c.build(b);
    std::vector<uint8_t> f = b.Build();
    // The file must pass before it is damaged, or its refusal would prove nothing. The exempt case
    // is broken by its build step already.
    ASSERT_TRUE(CheckSaveImage(f, nullptr) ||
                std::string(c.what) == "script tables failing their check");
    c.damage(f, b.at);
    std::string why;
    EXPECT_FALSE(CheckSaveImage(f, &why));
    EXPECT_FALSE(why.empty());

    // The same bytes now go through a real slot, while the game holds values that differ from the
    // file's: Flag[1] is 99 against 11, and layer 8 exists instead of layer 5. None of this may
    // change.
    WriteFile("savedata.007", f);
    ctx().Flag[1] = 99;
    h_.Load("start.qxs");
    ScriptRecord* top = ctx().top;
    layers_.CreateLayer(8);
    // Emptied so that the count below covers this load alone.
    h_.boxes().Clear();
    EXPECT_FALSE(LoadSlot(ctx(), 7));
    EXPECT_EQ(ctx().Flag[1], 99);
    EXPECT_EQ(ctx().top, top);
    EXPECT_NE(layers_.FindLayer(8), nullptr);
    EXPECT_EQ(layers_.FindLayer(5), nullptr);
    ASSERT_EQ(h_.boxes().Count(), 1u);
    EXPECT_EQ(h_.boxes().TitleUtf8(0), "SaveData Load Error");
    EXPECT_NE(h_.boxes().TextUtf8(0).find("セーブデータを読み込めませんでした。"),
              std::string::npos);
    // The context lives on through the whole loop, so each case hands an empty script stack and
    // layer list to the next.
    PopAllScriptRecords(ctx());
    layers_.DeleteAllLayers();
  }
}

TEST_F(SaveLoad, BuiltFileRestoresItsRecords) {
  UseLayers();
  SaveFileBuilder b;
  b.flags[1] = 11;
  b.strings[2] = "two";
  // Each triple is a sprite's kind, record size and source layer. The 140-byte record is longer
  // than the 120 bytes the writer makes, and the load accepts it.
  b.AddLayer(SaveFileBuilder::LayerRecord(5, {{1, 120, 3}, {0, 120, -1}, {1, 140, -1}}));
  b.AddScript(SaveFileBuilder::ScriptRecordWithTables(2));
  const std::vector<uint8_t> f = b.Build();
  ASSERT_TRUE(CheckSaveImage(f, nullptr));
  RestoreSaveImage(ctx(), f);
  EXPECT_EQ(ctx().Flag[1], 11);
  EXPECT_EQ(*ctx().String[2], "two");
  Layer* l = layers_.FindLayer(5);
  ASSERT_NE(l, nullptr);
  // A kind-0 record is passed over; the source 3 is made; a source of -1 makes no layer.
  ASSERT_EQ(l->spriteCount, 2);
  ASSERT_NE(layers_.FindLayer(3), nullptr);
  // The builder was given no record for layer 3; the load makes the layer so that the sprite has
  // an image to point to.
  EXPECT_EQ(l->sprites[0]->source, &layers_.FindLayer(3)->image);
  EXPECT_EQ(l->sprites[1]->source, nullptr);
  EXPECT_EQ(layers_.FindLayer(-1), nullptr);
  EXPECT_EQ(l->image.type, kGraphicEmpty);  // no name: no picture
  ASSERT_NE(ctx().top, nullptr);
  EXPECT_EQ(ctx().top->CodeCount(), 2);
  EXPECT_EQ(ctx().top->SlotCount(), 2);
}

// A 24-byte header ends just before word 6, the Flag block's size at +24. Missing offsets and
// sizes count as 0, while another field past the end, such as selectFunctionMask, keeps the value
// the game has.
TEST_F(SaveLoad, ShortStateHeaderZeroesMissingOffsetsAndKeepsOtherFields) {
  SaveFileBuilder b;
  b.flags[1] = 11;
  b.stateHeaderSize = 24;  // up to the Flag block's offset, without its size
  const std::vector<uint8_t> f = b.Build();
  ASSERT_TRUE(CheckSaveImage(f, nullptr));
  ctx().selectFunctionMask = 0x12;
  // Not zero, so that the clearing of the Flags can be seen.
  ctx().Flag[1] = 5;
  ctx().scriptStateHeader[6] = 262144;  // left from an earlier save: must not be used
  RestoreSaveImage(ctx(), f);
  EXPECT_EQ(ctx().Flag[1], 0);  // no Flag size: nothing copied, all cleared
  EXPECT_EQ(ctx().selectFunctionMask, 0x12u);
  EXPECT_EQ(ctx().scriptStateHeader[6], 0u);
}

TEST_F(SaveLoad, SlotFilesSelectPointAndSnapshot) {
  SystemData& s = sd();
  // With this set, saving slot 5 embeds the whole file of slot 0, and loading slot 5 writes that
  // copy back, so the select point returns together with the game.
  s.SaveDataIntoSelectPointData = 1;
  ctx().Flag[1] = 1;
  ASSERT_TRUE(SaveSlot(ctx(), 0));  // the select point
  ctx().Flag[1] = 2;
  ASSERT_TRUE(SaveSlotWithComment(ctx(), 5, "five"));
  std::vector<uint8_t> slot0, slot5;
  ASSERT_TRUE(ReadDiskFile("savedata.000", slot0));
  ASSERT_TRUE(ReadDiskFile("savedata.005", slot5));
  EXPECT_EQ(ReadU32(slot5, 60), slot0.size());
  // Header +56 gives the start of the embedded copy and +60 its size; it is the last part of the
  // file and runs to the end.
  EXPECT_EQ(std::vector<uint8_t>(slot5.begin() + ReadU32(slot5, 56), slot5.end()), slot0);
  std::string comment;
  EXPECT_TRUE(GetSaveDataComment(s, 5, comment));
  EXPECT_EQ(comment, "five");

  ctx().Flag[1] = 3;
  // Deleted first, so that the slot 0 file found after the load must have come out of slot 5.
  ASSERT_TRUE(DeleteSaveData(s, 0));
  ASSERT_TRUE(LoadSlot(ctx(), 5));
  EXPECT_EQ(ctx().Flag[1], 2);
  std::vector<uint8_t> back;
  ASSERT_TRUE(ReadDiskFile("savedata.000", back));  // the embedded copy is slot 0 again
  EXPECT_EQ(back, slot0);
  ASSERT_TRUE(LoadSlot(ctx(), 0));  // loading slot 0 itself leaves none behind
  EXPECT_EQ(ctx().Flag[1], 1);
  EXPECT_FALSE(SaveSlotExists(s, 0));
  EXPECT_FALSE(LoadSlot(ctx(), 42));  // missing: the load box, nothing else
}

// The flushes of the atomic write, by the target file's name.
std::vector<std::string>& Flushed() {
  // The hook below captures nothing, so it reaches the list through this function. The list
  // outlives a test, which is why the test clears it before use.
  static std::vector<std::string> names;
  return names;
}

// Slot 0 and the snapshot are renamed into place without waiting on the disk; every other
// save file, and the slot 0 copy taken into a slot, is flushed.
TEST_F(SaveLoad, OnlyTheSelectPointAndTheSnapshotSkipTheFlush) {
  SystemData& s = sd();
  s.SaveDataIntoSelectPointData = 1;
  Flushed().clear();
  SetAtomicWriteFlushHook([](const char* path) {
    const std::string p = path;
    // Keeps the part after the last slash. Without a slash rfind gives npos, and npos + 1 is 0, so
    // the whole name is kept.
    Flushed().push_back(p.substr(p.rfind('/') + 1));
  });
  ASSERT_TRUE(SaveSlot(ctx(), 0));
  // The script save into slot 6 further down copies this file, so it has to exist by then.
  ASSERT_TRUE(SaveNamedFile(ctx(), kSnapshotFileName, nullptr));
  ASSERT_TRUE(SaveSlotWithComment(ctx(), 4, "four"));
  ASSERT_TRUE(SaveNamedFile(ctx(), "other.sav", nullptr));
  // Removed so that the load of slot 4 has to write slot 0 again.
  ASSERT_TRUE(DeleteSaveData(s, 0));
  ASSERT_TRUE(LoadSlot(ctx(), 4));  // writes slot 0 back from slot 4
  ctx().selectionKind = 1;
  EXPECT_TRUE(SaveSlotFromScript(ctx(), 6, "six"));  // copies the snapshot into slot 6
  ctx().selectionKind = 0;
  // Taken off once the last write is done, so that writes of later tests are not recorded.
  SetAtomicWriteFlushHook(nullptr);
  EXPECT_TRUE(SaveSlotExists(s, 0));
  std::vector<uint8_t> snapshot;
  EXPECT_TRUE(ReadDiskFile(SaveDirFileName(s, kSnapshotFileName), snapshot));
  EXPECT_FALSE(snapshot.empty());
  for (const std::string& name : Flushed()) {
    EXPECT_NE(name, "savedata.000");
    EXPECT_NE(name, kSnapshotFileName);
  }
  EXPECT_EQ(std::count(Flushed().begin(), Flushed().end(), "savedata.004"), 1);
  EXPECT_EQ(std::count(Flushed().begin(), Flushed().end(), "other.sav"), 1);
  // Slot 6 gets both a copy and a new comment, so the test asks for at least one flush and not for
  // an exact count.
  EXPECT_GE(std::count(Flushed().begin(), Flushed().end(), "savedata.006"), 1);
}

// While selectionKind is 1 a script save copies the snapshot and puts the new comment on it,
// instead of saving the live game. Flag[1] is 1 in the snapshot and 2 in the game, so a load that
// gives 1 shows which of them was stored.
TEST_F(SaveLoad, ScriptSaveDuringAChoiceCopiesTheSnapshot) {
  SystemData& s = sd();
  ctx().Flag[1] = 1;
  ASSERT_TRUE(SaveNamedFile(ctx(), kSnapshotFileName, nullptr));
  ctx().Flag[1] = 2;
  ctx().selectionKind = 1;
  EXPECT_TRUE(SaveSlotFromScript(ctx(), 3, "x"));
  std::string comment;
  EXPECT_TRUE(GetSaveDataComment(s, 3, comment));
  EXPECT_EQ(comment, "x");
  ASSERT_TRUE(LoadSlot(ctx(), 3));
  EXPECT_EQ(ctx().Flag[1], 1);  // the state before the choice
  // Set again so that the next save takes the same path whatever the load did to this field.
  ctx().selectionKind = 1;

  // Without a snapshot nothing is re-commented and the write box shows.
  ASSERT_TRUE(DeleteSaveDirFile(s, kSnapshotFileName));
  h_.boxes().Clear();
  EXPECT_FALSE(SaveSlotFromScript(ctx(), 3, "y"));
  // The failed save must leave slot 3 as it was, with its earlier comment.
  EXPECT_TRUE(GetSaveDataComment(s, 3, comment));
  EXPECT_EQ(comment, "x");
  ASSERT_EQ(h_.boxes().Count(), 1u);
  EXPECT_EQ(h_.boxes().TitleUtf8(0), "SaveData Write Error");
  ctx().selectionKind = 0;
}

// Changing a comment writes to the file, yet its last write time must stay; a copy takes over the
// time of its source.
TEST_F(SaveLoad, CommentChangeKeepsTheDateAndCopiesKeepTheSource) {
  SystemData& s = sd();
  ASSERT_TRUE(SaveSlot(ctx(), 1));
  // Nanoseconds since 1970. The product is 10^18, which fits in 64 bits but not in 32, hence the
  // cast before multiplying.
  const int64_t old = int64_t(1000000000) * 1000000000;  // 2001
  ASSERT_TRUE(SetDiskFileLastWriteTime("savedata.001", old));
  ASSERT_TRUE(SetSaveDataComment(s, 1, "new"));
  DiskFileTimes t;
  ASSERT_TRUE(GetDiskFileTimes("savedata.001", t));
  EXPECT_EQ(t.lastWrite, old);
  std::string comment;
  EXPECT_TRUE(GetSaveDataComment(s, 1, comment));
  EXPECT_EQ(comment, "new");
  ASSERT_TRUE(CopySaveData(s, 1, 2));
  ASSERT_TRUE(CopySaveData(s, 2, 2));  // onto itself
  ASSERT_TRUE(GetDiskFileTimes("savedata.002", t));
  EXPECT_EQ(t.lastWrite, old);
  std::string why;
  EXPECT_TRUE(CheckSaveSlot(s, 2, &why)) << why;
  // A file without the magic gets no comment.
  WriteFile("savedata.004", std::vector<uint8_t>(100, 'x'));
  EXPECT_FALSE(SetSaveDataComment(s, 4, "c"));
  // A header-only file reads as present but empty; its comment was not read.
  WriteFile("savedata.006", std::vector<uint8_t>(72, 0));
  // Both strings hold old text at this point, "new" and "x", so empty results show that the call
  // clears them.
  std::string second = "x";
  EXPECT_TRUE(GetSaveDataTexts(s, 6, comment, second));
  EXPECT_EQ(comment + second, "");
  EXPECT_FALSE(GetSaveDataComment(s, 6, comment));
}

// The comment is 254 + 2 = 256 bytes. A cut at 255 would leave half a character, so the whole
// character goes, and 254 bytes plus the terminator give the stored size of 255.
TEST_F(SaveLoad, LongCommentIsCutOnACharacterBoundary) {
  const std::string kanji = Cp932Literal("あ");
  std::string comment(254, 'a');
  comment += kanji;  // bytes 254 and 255: the character would end past 255
  const std::vector<uint8_t> f = Image(comment.c_str());
  EXPECT_EQ(ReadU32(f, 20), 255u);
}

// Without script data a record loads its script again by name; a pc that points into the
// arguments moves on to the next statement.
TEST_F(SaveLoad, WithoutScriptDataTheScriptIsReloadedByName) {
  sd().SaveDataWithoutScriptData = 1;
  QxsBuilder b;
  b.Command("LF", {b.IntConst(1)});  // words 0-2
  b.Command("LF", {b.IntConst(2)});  // words 3-5
  h_.AddScript("s.qxs", b);
  // A pc of 1 lies inside the first statement, words 0-2, and moves on to 3. A pc of 3 already
  // begins a statement and stays.
  for (auto [saved, restored] : {std::pair{1, 3}, {3, 3}}) {
    ScriptRecord* rec = h_.Load("s.qxs");
    rec->pc = saved;
    const std::vector<uint8_t> f = Image();
    // Read from the inside out: header +32 leads to the state, state +44 to the script record, and
    // the word at +20 of that record is 0.
    EXPECT_EQ(ReadU32(f, ReadU32(f, ReadU32(f, 32) + 44) + 20), 0u);  // no code stored
    ASSERT_TRUE(CheckSaveImage(f, nullptr));
    RestoreSaveImage(ctx(), f);
    ASSERT_NE(ctx().top, nullptr);
    EXPECT_EQ(ctx().top->name, "s.qxs");
    EXPECT_EQ(ctx().top->CodeCount(), 6);
    EXPECT_EQ(ctx().top->pc, restored) << saved;
    PopAllScriptRecords(ctx());
  }
}

TEST_F(SaveLoad, ALayerLeftOutOfSavesSurvivesALoad) {
  UseLayers();
  layers_.CreateLayer(3)->SetPosition(30, 0);
  layers_.CreateLayer(4);
  const std::vector<uint8_t> f = Image();
  // Set after the image is built, so it is the load that honours the list. Layer 3 comes back from
  // the file, layer 7 is listed and kept, and layer 8, neither stored nor listed, is deleted.
  sd().SaveDataWithoutGraphicLayer = {7};
  layers_.DeleteLayer(3);
  layers_.CreateLayer(7)->SetPosition(70, 0);
  layers_.CreateLayer(8);
  RestoreSaveImage(ctx(), f);
  ASSERT_NE(layers_.FindLayer(3), nullptr);
  EXPECT_EQ(layers_.FindLayer(3)->x, 30);
  ASSERT_NE(layers_.FindLayer(7), nullptr);  // untouched, not recreated
  EXPECT_EQ(layers_.FindLayer(7)->x, 70);
  EXPECT_EQ(layers_.FindLayer(8), nullptr);
}

// Calls a command's handler directly, without a script. The name must be in the table, because the
// row found is used as an index as it stands.
std::optional<ScriptValue> RunCommand(ScriptHarness& h, const char* name, const Args& args) {
  const int32_t row = FindCommandIndex(h.table(), name);
  return h.table().entries[size_t(row)].handler(h.ctx(), args.count(), args.data());
}

TEST_F(SaveLoad, SlotPictureWithTheDefaultLayout) {
  FakeGlyphRenderer glyphs;
  UseLayers();
  sd().WindowTitle = "title";
  ASSERT_TRUE(SaveSlotWithComment(ctx(), 3, "comment"));
  layers_.CreateLayer(50)->SetPosition(1, 1);
  // Slot 4 has no file: the command returns 0 and must leave layer 50 where it is.
  auto missing = RunCommand(h_, "GraphicCreateSaveData", Args{50, 4, 100, 200});
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->number, 0);
  EXPECT_EQ(layers_.FindLayer(50)->x, 1);  // untouched
  auto made = RunCommand(h_, "GraphicCreateSaveData", Args{50, 3, 100, 200});
  ASSERT_TRUE(made);
  EXPECT_EQ(made->number, 1);
  Layer* l = layers_.FindLayer(50);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->x, 100);
  EXPECT_EQ(l->y, 200);
  EXPECT_EQ(l->visible, 1);
  // The picture comes first, then the date, the title and the comment as text.
  ASSERT_EQ(l->spriteCount, 4);
  const Sprite& picture = *l->sprites[0];
  EXPECT_EQ(picture.kind, kSpriteOwnedPicture);
  EXPECT_EQ(std::make_pair(picture.x, picture.y), std::make_pair(5, 5));
  EXPECT_EQ(std::make_pair(picture.width, picture.height), std::make_pair(80, 60));
  // The three texts form one column right of the picture, 20 pixels apart, with the first level
  // with the picture's top.
  const std::pair<int, int> at[] = {{140, 5}, {140, 25}, {140, 45}};
  for (int i = 0; i < 3; ++i) {
    const Sprite& s = *l->sprites[size_t(i) + 1];
    EXPECT_EQ(std::make_pair(s.x, s.y), at[i]) << i;
    EXPECT_EQ(s.drawable, 1);
  }
  EXPECT_EQ(*l->sprites[2]->text, "title");
  EXPECT_EQ(*l->sprites[3]->text, "comment");
  // The date: year/month/day hour:minute.
  ASSERT_TRUE(l->sprites[1]->text);
  EXPECT_EQ(l->sprites[1]->text->size(), 16u);
  EXPECT_EQ((*l->sprites[1]->text)[4], '/');
}

// The command only records a request and its slot; it loads nothing itself. A missing slot or a
// file that fails the check leaves the request flag at 0.
TEST_F(SaveLoad, SaveDataLoadChecksTheSlotBeforeRequesting) {
  EXPECT_TRUE(RunCommand(h_, "SaveDataLoad", Args{99}) == std::nullopt);
  EXPECT_EQ(sd().LoadRequestFlag, 0);
  // A file that exists but holds nothing valid, unlike slot 99, which has no file.
  WriteFile("savedata.008", std::vector<uint8_t>(100, 0));
  h_.boxes().Clear();
  RunCommand(h_, "SaveDataLoad", Args{8});
  EXPECT_EQ(sd().LoadRequestFlag, 0);
  EXPECT_EQ(h_.boxes().Count(), 1u);
  ASSERT_TRUE(SaveSlot(ctx(), 8));
  RunCommand(h_, "SaveDataLoad", Args{8});
  EXPECT_EQ(sd().LoadRequestFlag, 1);
  EXPECT_EQ(sd().LoadRequestSlot, 8);
  sd().LoadRequestFlag = 0;
}

// A conversion that is not known, or has no value left, stays in the result as plain text. So "%s
// and %n" comes back unchanged although two values are given, and "%d %d %d" with the single value
// 7 gives "7 %d %d".
TEST(SaveDateFormat, OnlyTheKnownConversionsTakeValues) {
  struct Case {
    const char* format;
    std::vector<int32_t> values;
    const char* want;
  };
  const Case cases[] = {
      {"%4.4d/%2.2d/%2.2d %2.2d:%2.2d", {2026, 3, 4, 5, 6}, "2026/03/04 05:06"},
      {"%2.2d/%2.2d", {3, 4}, "03/04"},
      {"%s and %n", {1, 2}, "%s and %n"},
      {"%5$d", {1}, "%5$d"},
      {"%d %d %d", {7}, "7 %d %d"},
      {"100%% %x %X %o %u %i %-4d|", {255, 255, 8, 3, -2, 5}, "100% ff FF 10 3 -2 5   |"},
      {"%300d", {1}, "%300d"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatSaveDate(c.format, c.values), c.want) << c.format;
  // The result stops at 255 bytes, here by cutting plain text. A width of 255 is still carried
  // out, while the 300 in the table above is left as text.
  EXPECT_EQ(FormatSaveDate(std::string(300, 'z'), {}).size(), 255u);
  EXPECT_EQ(FormatSaveDate("%255d", {1}).size(), 255u);
}

}  // namespace
}  // namespace quox::test
