/*
 * Checks how SystemData gets its settings: built-in defaults first, then Default.INI lines laid
 * over them. Most tests make a fresh object with MakeDefaults, feed it text through Apply and
 * compare fields, so a rejected line shows up as a field still at its default. The time source,
 * cursor loader and archive list live outside the object, so tests that change them put them back
 * or reset them.
 */
#include "core/system_data.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/archive.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "platform/widgets/msgbox.h"
#include "support/archive_writer.h"
#include "support/temp_dir.h"

namespace quox {
namespace {

std::unique_ptr<SystemData> MakeDefaults() {
  auto d = std::make_unique<SystemData>();
  d->SetDefaults(nullptr);
  return d;
}

// Passes the text with its full size instead of as a C string, so a zero byte inside it reaches
// the parser.
void Apply(SystemData& d, const std::string& text) {
  ApplyDefaultIni(d, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Copies the first count entries, so number and order of the codes are compared but not what lies
// past count.
std::vector<int32_t> Codes(const KeySet& k) { return {k.codes, k.codes + k.count}; }
std::vector<int32_t> Codes(const SharedKeySet& k) { return Codes(k.Get()); }

TEST(SystemDataTest, DefaultsThatOtherPartsRelyOn) {
  // The fake clock has to be in place before MakeDefaults, because the defaults stamp
  // PlayTimeStart with the current time.
  FakeTimeSource clock(0x12345678u);
  ScopedTimeSource scoped(&clock);
  auto d = MakeDefaults();
  EXPECT_EQ(Codes(d->KeyInSkip), std::vector<int32_t>({17}));
  EXPECT_EQ(Codes(d->Skip), std::vector<int32_t>());
  EXPECT_EQ(Codes(d->Decide), std::vector<int32_t>({13}));
  EXPECT_EQ(Codes(d->WindowErase), std::vector<int32_t>({32}));
  EXPECT_EQ(Codes(d->HistoryMode), std::vector<int32_t>({37, 33}));
  EXPECT_EQ(Codes(d->SelectPrev), std::vector<int32_t>({38}));
  EXPECT_EQ(Codes(d->SelectNext), std::vector<int32_t>({40}));
  EXPECT_EQ(Codes(d->SelectLeft), std::vector<int32_t>({37}));
  EXPECT_EQ(Codes(d->SelectRight), std::vector<int32_t>({39}));
  EXPECT_EQ(std::vector<int32_t>(d->HistoryViewKeys, d->HistoryViewKeys + 4),
            std::vector<int32_t>({37, 39, 33, 34}));
  EXPECT_EQ(d->TextSpeed, 30);
  EXPECT_EQ(d->AutoSpeed, 1000);
  EXPECT_EQ(d->TransitionMode, 2);
  EXPECT_EQ(d->DefaultFontEffect, 2);
  EXPECT_EQ(d->SelectDisplay[0], 0x030303);
  EXPECT_EQ(d->SelectDisplay[1], 0xFFFFFF);
  EXPECT_EQ(d->SelectDisplay[3], -1);
  EXPECT_EQ(d->SelectDisplay[11], 30);
  EXPECT_EQ(d->WindowSize[0], 640);
  EXPECT_EQ(d->WindowClientHeight, 480);
  EXPECT_EQ(d->SaveDataIntoHistoryData, 1);
  EXPECT_EQ(d->HistoryRowsMargin, 30);
  EXPECT_EQ(d->HistorySoundIconPositionType, 9);
  EXPECT_EQ(d->FontBorderThickSize, 2);
  EXPECT_EQ(d->AlreadySkipModeCancelLKey, 1);
  EXPECT_EQ(d->TextAlreadyColor, -1);
  EXPECT_EQ(d->HistoryFontEffectSet, -1);
  EXPECT_EQ(d->SkipScrollSpeed, 1);
  EXPECT_EQ(d->SelectIsCenterIndicateOn, 1);
  EXPECT_EQ(d->SoundGroupNumberToSkipSilent, -1);
  EXPECT_EQ(d->NormalCursor, SystemArrowCursor());
  EXPECT_EQ(d->SelectCursor, nullptr);
  EXPECT_EQ(d->PlayTimeStart, 0x12345678u);
  EXPECT_EQ(Cp932ToUtf8(d->LineHeadManageCharacter), "、。」』］】）！？　っッァィゥェォ");
  EXPECT_TRUE(d->SaveDataDirectory.empty());
}

// The results are those of strtol with base 0 where long has 32 bits; a 64-bit long would give
// 2147483648 for that text instead of stopping at INT32_MAX. A leading 0 means octal, so "08" ends
// before the 8 and gives 0. Out-of-range text is clamped, not wrapped: "0xFFFFFFFF" gives
// INT32_MAX, not -1.
TEST(SystemDataTest, ParseLong32EmulatesStrtolOnA32BitLong) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"10", 10},
      {"0x10", 16},
      {"0X1f", 31},
      {"010", 8},
      {"08", 0},
      {"0x", 0},
      {"-5", -5},
      {"+7", 7},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {"2147483647", INT32_MAX},
      {"2147483648", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"-2147483649", INT32_MIN},
      {"0xFFFFFFFF", INT32_MAX},
      {"-0x80000000", INT32_MIN},
      {"99999999999999999999999", INT32_MAX},
      {"-99999999999999999999999", INT32_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseLong32(c.text), c.value) << c.text;
}

// Keys match by exact case and need an equals sign right after them; otherwise the line has no
// effect and parsing goes on with the next one. Numbers may be parted by a comma, a space or a
// tab, and WindowSize with a single number is dropped whole, leaving 640.
TEST(SystemDataTest, DefaultIniLines) {
  // Makes 1200 bytes of two-byte characters. The key and equals sign take 26 bytes, so a 1023-byte
  // line leaves 997; the odd last byte would split a character, so 498 characters or 996 bytes are
  // expected.
  std::string longDbcs;
  for (int i = 0; i < 600; ++i) longDbcs += "\x82\xa0";  // "あ" in CP932
  // Twenty numbers go in and the first sixteen are expected back: one line adds at most sixteen
  // values.
  std::string sixteenPlus = "SpriteWithoutGraphicAttribute =";
  for (int i = 1; i <= 20; ++i) sixteenPlus += " " + std::to_string(i);
  std::vector<int32_t> firstSixteen;
  for (int i = 1; i <= 16; ++i) firstSixteen.push_back(i);

  // The check is a std::function, not a plain function pointer, because one of the checks captures
  // firstSixteen.
  struct Case {
    std::string ini;
    std::function<void(const SystemData&)> check;
  };
  // An empty value does not mean the same for all keys: it takes FileWriteFalseContinue from 1 to
  // 0 and SaveDataIntoHistoryData from its default 1 to 0, but leaves ModeExclusive at 1 and
  // HistoryRowsMargin at 30. Unusual numbers differ too: TransitionWaitType turns 7 and -1 into 2,
  // while FileWriteFalseContinue stores 7 as 1.
  const std::vector<Case> cases = {
      {"WindowSize = 800, 600 // comment",
       [](const SystemData& d) {
         EXPECT_EQ(d.WindowSize[0], 800);
         EXPECT_EQ(d.WindowSize[1], 600);
         EXPECT_EQ(d.WindowClientWidth, 800);
         EXPECT_EQ(d.WindowClientHeight, 600);
       }},
      {"WindowSize=1024\t768", [](const SystemData& d) { EXPECT_EQ(d.WindowClientWidth, 1024); }},
      {"windowsize = 800 600", [](const SystemData& d) { EXPECT_EQ(d.WindowSize[0], 640); }},
      {"WindowSize 800 600", [](const SystemData& d) { EXPECT_EQ(d.WindowSize[0], 640); }},
      {"WindowSize = 800", [](const SystemData& d) { EXPECT_EQ(d.WindowSize[0], 640); }},
      {"// WindowSize = 800 600", [](const SystemData& d) { EXPECT_EQ(d.WindowSize[0], 640); }},
      {"= 800 600", [](const SystemData& d) { EXPECT_EQ(d.WindowSize[0], 640); }},
      {"HistoryLineMargin X = 5", [](const SystemData& d) { EXPECT_EQ(d.HistoryLineMargin, 0); }},
      {"UnknownKey = 1\nHistoryLineMargin = 5",
       [](const SystemData& d) { EXPECT_EQ(d.HistoryLineMargin, 5); }},
      {"SkipScrollSpeed = 0", [](const SystemData& d) { EXPECT_EQ(d.SkipScrollSpeed, 1); }},
      {"SkipScrollSpeed = -3", [](const SystemData& d) { EXPECT_EQ(d.SkipScrollSpeed, 1); }},
      {"TransitionWaitType = 1", [](const SystemData& d) { EXPECT_EQ(d.TransitionWaitType, 1); }},
      {"TransitionWaitType = 7", [](const SystemData& d) { EXPECT_EQ(d.TransitionWaitType, 2); }},
      {"TransitionWaitType = -1", [](const SystemData& d) { EXPECT_EQ(d.TransitionWaitType, 2); }},
      {"SkipScrollSpeed = 0x10", [](const SystemData& d) { EXPECT_EQ(d.SkipScrollSpeed, 16); }},
      {"HistoryRowsMargin = 010", [](const SystemData& d) { EXPECT_EQ(d.HistoryRowsMargin, 8); }},
      {"HistoryRowsMargin =", [](const SystemData& d) { EXPECT_EQ(d.HistoryRowsMargin, 30); }},
      {"SoundGroupNumberToSkipSilent = 99999999999",
       [](const SystemData& d) { EXPECT_EQ(d.SoundGroupNumberToSkipSilent, INT32_MAX); }},
      {"FileWriteFalseContinue = 1\nFileWriteFalseContinue =",
       [](const SystemData& d) { EXPECT_EQ(d.FileWriteFalseContinue, 0); }},
      {"FileWriteFalseContinue = 7",
       [](const SystemData& d) { EXPECT_EQ(d.FileWriteFalseContinue, 1); }},
      {"ModeExclusive = 1\nModeExclusive =",
       [](const SystemData& d) { EXPECT_EQ(d.ModeExclusive, 1); }},
      {"SaveDataIntoHistoryData =",
       [](const SystemData& d) { EXPECT_EQ(d.SaveDataIntoHistoryData, 0); }},
      {"SelectPointSaveDataEnable = 1",
       [](const SystemData& d) { EXPECT_EQ(d.SaveDataIntoSelectPointData, 1); }},
      {"SoundVolumeType = 1\r\n", [](const SystemData& d) { EXPECT_EQ(d.SoundVolumeType, 1); }},
      {"HistorySoundIconPositionSet = 3, -4",
       [](const SystemData& d) {
         EXPECT_EQ(d.HistorySoundIconPositionSet[0], 3);
         EXPECT_EQ(d.HistorySoundIconPositionSet[1], -4);
       }},
      {"SaveDataWithoutGraphicLayer = 1 2\r\n\r\nSaveDataWithoutGraphicLayer = 0x3",
       [](const SystemData& d) {
         // Lines with the same key add to the list instead of replacing it, so 1 2 and then 0x3
         // give three entries; the empty line between them is skipped.
         EXPECT_EQ(d.SaveDataWithoutGraphicLayer, std::vector<int32_t>({1, 2, 3}));
       }},
      {sixteenPlus,
       [firstSixteen](const SystemData& d) {
         EXPECT_EQ(d.SpriteWithoutGraphicAttribute, firstSixteen);
       }},
      // Lines end at CR as well as LF; a zero byte ends the text.
      {"HistoryFixedRows = 3\rHistoryLineMargin = 4",
       [](const SystemData& d) {
         EXPECT_EQ(d.HistoryFixedRows, 3);
         EXPECT_EQ(d.HistoryLineMargin, 4);
       }},
      {std::string("HistoryFixedRows = 3\0\nHistoryLineMargin = 4", 43),
       [](const SystemData& d) {
         // The length 43 is spelled out because a std::string made from the bare literal would end
         // at the zero byte. It is 20 bytes, the zero, a line feed and 21 bytes.
         EXPECT_EQ(d.HistoryFixedRows, 3);
         EXPECT_EQ(d.HistoryLineMargin, 0);
       }},
      // A lead byte takes the next byte with it: neither "," nor "/" nor " " after one
      // separates or starts a comment.
      {"LineHeadManageCharacter = \x81,\x81/\x81/ second",
       [](const SystemData& d) { EXPECT_EQ(d.LineHeadManageCharacter, "\x81,\x81/\x81/"); }},
      {"LineHeadManageCharacter = \x81\x42\x81\x41 // comment",
       [](const SystemData& d) { EXPECT_EQ(d.LineHeadManageCharacter, "\x81\x42\x81\x41"); }},
      // A line keeps 1023 bytes, cut before a double-byte character that would straddle.
      {"LineHeadManageCharacter = " + longDbcs,
       [](const SystemData& d) { EXPECT_EQ(d.LineHeadManageCharacter.size(), 996u); }},
      {"NomalCursor = arrow.cur\nSelectCursor = hand.cur",
       [](const SystemData& d) {
         // Names from the INI text are kept apart from the names of loaded cursors. The last two
         // cases mark the limit: 259 bytes are stored whole, 260 are refused whole, not cut.
         EXPECT_STREQ(d.IniNormalCursorName, "arrow.cur");
         EXPECT_STREQ(d.IniSelectCursorName, "hand.cur");
         EXPECT_EQ(d.NormalCursor, SystemArrowCursor());  // nothing loads the file yet
         EXPECT_STREQ(d.NormalCursorName, "");
       }},
      {"NomalCursor = " + std::string(259, 'c'),
       [](const SystemData& d) { EXPECT_EQ(std::string(d.IniNormalCursorName).size(), 259u); }},
      {"NomalCursor = " + std::string(260, 'c'),
       [](const SystemData& d) { EXPECT_STREQ(d.IniNormalCursorName, ""); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini.substr(0, 80));
    auto d = MakeDefaults();
    Apply(*d, c.ini);
    c.check(*d);
  }
}

TEST(SystemDataTest, CursorLoaderMakesTheIniCursorCurrent) {
  static uint8_t fakeCursor;
  CursorLoader previous = SetCursorLoader([](const char* name) -> CursorHandle {
    return std::string(name) == "ok.cur" ? &fakeCursor : nullptr;
  });
  auto d = MakeDefaults();
  Apply(*d, "NomalCursor = ok.cur\nSelectCursor = bad.cur");
  EXPECT_EQ(d->NormalCursor, &fakeCursor);
  EXPECT_STREQ(d->NormalCursorName, "ok.cur");
  EXPECT_EQ(d->SelectCursor, nullptr);  // failed load keeps the old handle and name
  EXPECT_STREQ(d->SelectCursorName, "");
  EXPECT_STREQ(d->IniSelectCursorName, "bad.cur");
  // Puts the previous loader back, as other tests expect an INI cursor name to load nothing. An
  // ASSERT above could return before this line and leave the fake loader in place.
  SetCursorLoader(std::move(previous));
}

// A directory that exists is taken without a question; otherwise the user is asked before it is
// created. Cancel or a failed creation still stores the path. A separator is added at the end
// unless the value already has one.
TEST(SystemDataTest, SaveDataDirectory) {
  test::ScopedTempDir dir;
  std::filesystem::create_directory("present");
  ASSERT_TRUE(test::WriteBytes("blocker", test::Bytes("a file")));
  const uint32_t kQuestion = MB_ICONINFORMATION | MB_OKCANCEL;

  struct Case {
    std::string value;
    std::vector<int> answers;
    std::string expectDir;  // SaveDataDirectory afterwards
    std::vector<uint32_t> boxTypes;
    bool created;  // the directory exists afterwards
  } cases[] = {
      {"present", {}, "present\\", {}, true},
      {"present\\", {}, "present\\", {}, true},
      {"save", {IDOK}, "save\\", {kQuestion}, true},
      {"a\\b\\c", {IDOK}, "a\\b\\c\\", {kQuestion}, true},
      {"later", {IDCANCEL}, "later\\", {kQuestion}, false},
      {"blocker\\sub", {IDOK}, "blocker\\sub\\", {kQuestion, MB_ICONSTOP}, false},
      // "ソ" ends with the byte of '\' but is one character: a separator is still added.
      {"\x83\x5c", {IDCANCEL}, "\x83\x5c\\", {kQuestion}, false},
      {std::string(259, 'p'), {IDCANCEL}, std::string(259, 'p') + "\\", {kQuestion}, false},
      {std::string(260, 'p'), {}, "", {}, false},  // too long: ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.substr(0, 40));
    // Must exist before Apply, since the boxes come up while the INI text is applied and take
    // their answers from this queue.
    RecordingMessageBoxes boxes;
    for (int a : c.answers) boxes.QueueAnswer(a);
    auto d = MakeDefaults();
    Apply(*d, "SaveDataDirectory = " + c.value);
    EXPECT_EQ(d->SaveDataDirectory, c.expectDir);
    ASSERT_EQ(boxes.Count(), c.boxTypes.size());
    for (size_t i = 0; i < c.boxTypes.size(); ++i) EXPECT_EQ(boxes.Boxes()[i].type, c.boxTypes[i]);
    if (!c.boxTypes.empty()) {
      EXPECT_NE(boxes.Boxes()[0].text.find(c.expectDir), std::string::npos);
      EXPECT_EQ(boxes.TitleUtf8(0), kConfirmBoxTitleUtf8);
    }
    if (c.boxTypes.size() == 2) {
      EXPECT_EQ(boxes.Boxes()[1].text, "Directory Create Error [" + c.expectDir + "]");
      EXPECT_EQ(boxes.Boxes()[1].title, "Error");
    }
    // The 259-byte name is left out: it exceeds the 255 bytes common file systems allow for one
    // name, and is_directory would throw instead of returning false.
    if (!c.expectDir.empty() && c.expectDir.size() < 100) {
      std::string real = c.expectDir.substr(0, c.expectDir.size() - 1);
      for (char& ch : real)
        if (ch == '\\') ch = '/';
      EXPECT_EQ(std::filesystem::is_directory(real), c.created);
    }
  }
}

TEST(SystemDataTest, LoadDefaultIniPrefersTheArchivesOverTheDisk) {
  test::ScopedTempDir dir;
  {
    auto d = MakeDefaults();
    ResetArchives();
    EXPECT_FALSE(d->LoadDefaultIni());
    EXPECT_EQ(d->HistoryFixedRows, 0);
  }
  ASSERT_TRUE(test::WriteBytes("Default.INI", test::Bytes("HistoryFixedRows = 6\n")));
  {
    auto d = MakeDefaults();
    EXPECT_TRUE(d->LoadDefaultIni());
    EXPECT_EQ(d->HistoryFixedRows, 6);
  }
  ASSERT_TRUE(test::WriteArchive(
      "data01.qxc", {{"default.ini", test::Bytes("HistoryFixedRows = 5\nFontBorderThickSize=4")}}));
  // The archive appeared after the earlier loads, so the archive list is reset before the next
  // lookup.
  ResetArchives();
  {
    auto d = MakeDefaults();
    EXPECT_TRUE(d->LoadDefaultIni());
    // The file on disk with 6 is still there, so 5 shows that the archive was read. The second
    // setting has no line end after it, yet it counts.
    EXPECT_EQ(d->HistoryFixedRows, 5);
    EXPECT_EQ(d->FontBorderThickSize, 4);
  }
  // The temporary directory is about to go away, so its archive must not stay listed for later
  // tests.
  ResetArchives();
}

}  // namespace
}  // namespace quox
