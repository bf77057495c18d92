/*
 * Checks how System.cn, which carries flags, strings, fonts and settings from run to run, is read
 * and written. FixtureFile writes such a file by hand, so parsing is tested against bytes that
 * BuildSystemFile did not make, and some tests then change a few of those bytes. Whether the file
 * was loaded or found unreadable is global state: a save writes nothing before a load, and nothing
 * after a load that could not read the file. The failure tests replace the reader, queue message
 * box answers and measure waiting on a fake clock.
 */
#include "core/system_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/widgets/msgbox.h"
#include "support/archive_writer.h"
#include "support/temp_dir.h"

namespace quox {
namespace {

namespace fs = std::filesystem;

// A System.cn written field by field from the layout: header, GlobalFlag block, string
// bodies, string table, font block (record size 76), protagonist name.
std::vector<uint8_t> FixtureFile() {
  ByteWriter w;
  // Room for the 31 header fields of four bytes, filled in at the end, when the offsets of the
  // blocks are known.
  w.Zeros(124);
  const uint32_t flags = uint32_t(w.size());
  for (int i = 0; i < 10000; ++i) w.I32(i == 0 ? -1 : i == 9999 ? 42 : i % 7);
  const uint32_t abc = uint32_t(w.size());
  // A string body ends in two zero bytes and its stored length counts them, so abc takes 5.
  w.Bytes("abc\0\0", 5);
  const uint32_t nihon = uint32_t(w.size());
  w.Bytes("\x93\xfa\x96\x7b\0\0", 6);  // "日本"
  const uint32_t table = uint32_t(w.size());
  // Each entry is an offset and a length, 8 bytes, so the table takes 80000. An unused entry is 0,
  // 0.
  for (int i = 0; i < 10000; ++i) {
    w.U32(i == 0 ? abc : i == 9999 ? nihon : 0);
    w.U32(i == 0 ? 5 : i == 9999 ? 6 : 0);
  }
  const uint32_t fonts = uint32_t(w.size());
  // The block starts with the size of one record. A record is 28 bytes of numbers, a 32-byte face
  // name, two 4-byte cell sizes and 8 bytes of padding, 76 in all; 16 of them with the size word
  // make 1220.
  w.U32(76);
  for (int slot = 0; slot < 16; ++slot) {
    if (slot > 1) {
      w.Zeros(76);
      continue;
    }
    char face[32] = {};
    std::strcpy(face, slot == 0 ? "IPAGothic" : "M");
    w.I32(slot == 0 ? 30 : -16);   // height
    w.I32(slot == 0 ? 0 : 8);      // width
    w.I32(0);                      // escapement
    w.I32(0);                      // orientation
    w.I32(slot == 0 ? 700 : 400);  // weight
    w.U8(slot);                    // italic
    w.U8(0);                       // underline
    w.U8(0);                       // strike-out
    w.U8(128);                     // character set
    w.U8(0);
    w.U8(0);
    w.U8(2);     // quality
    w.U8(0x31);  // pitch and family
    w.Bytes(face, 32);
    w.I32(slot == 0 ? 20 : 16);  // cell width
    w.I32(slot == 0 ? 22 : 18);  // cell height
    w.Zeros(8);
  }
  const uint32_t fontSize = uint32_t(w.size()) - fonts;
  const uint32_t name = uint32_t(w.size());
  w.Bytes("\x91\xbe\x98\x59\0", 5);  // "太郎"
  // Field i lies at byte 4 * i, which is where the byte positions in other tests come from: header
  // size at 16, flag offset at 24, font offset at 32, TextSpeed at 44, name offset at 68, table
  // offset at 80, play time at 88.
  const uint32_t header[31] = {0,
                               0,
                               0,
                               0,
                               124,
                               0,
                               flags,
                               40000,
                               fonts,
                               fontSize,
                               1,             // FullScreen
                               45,            // TextSpeed
                               uint32_t(-1),  // TransitionMode
                               11,
                               12,  // kept values
                               1,
                               0,  // selection bytes
                               name,
                               5,
                               1,  // DefaultKeyinSoundStop
                               table,
                               80000,
                               3600,  // play time
                               13,    // third kept value
                               0,
                               1,  // display options
                               1024,
                               768,
                               2,  // chosen full-screen size and mode
                               800,
                               600};  // kept client size
  for (int i = 0; i < 31; ++i) w.PatchU32(size_t(i) * 4, header[i]);
  return w.Take();
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> out;
  EXPECT_TRUE(ReadDiskFile(path, out)) << path;
  return out;
}

std::vector<std::string> DirectoryNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

FontRecordTable ZeroFonts() { return FontRecordTable{}; }

class SystemFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before SetDefaults, which stamps PlayTimeStart from the clock; a stamp from another
    // clock would upset the play time in saved files.
    previousClock_ = SetTimeSource(&clock_);
    ResetSystemFileState();
    // A stored record with height 0 leaves its slot as it was. Starting from zero keeps slots 2 to
    // 15 empty after the fixture is loaded; with defaults in them, saving would write full records
    // and the byte comparison would fail.
    FontRecords() = ZeroFonts();
    data_ = std::make_unique<SystemData>();
    data_->SetDefaults(nullptr);
  }
  // The hooks, the load state, the font table and the time source outlive the test, so all are put
  // back. In particular, clock_ is destroyed with the fixture, and a pointer to it must not stay
  // installed.
  void TearDown() override {
    SetSystemFileReader(nullptr);
    SetSystemFileAbortHook(nullptr);
    ResetSystemFileState();
    ResetFontRecords(FontRecords());
    SetTimeSource(previousClock_);
  }

  FakeTimeSource clock_{0x7FFFF000u};
  TimeSource* previousClock_ = nullptr;
  std::unique_ptr<SystemData> data_;
};

TEST_F(SystemFileTest, LoadThenSaveReproducesTheFileByteForByte) {
  test::ScopedTempDir dir;
  const std::vector<uint8_t> fixture = FixtureFile();
  ASSERT_TRUE(test::WriteBytes("System.cn", fixture));
  SystemData& d = *data_;
  ASSERT_TRUE(d.LoadSystemFile());
  EXPECT_TRUE(IsSystemFileLoaded());
  EXPECT_EQ(d.GlobalFlag[0], -1);
  EXPECT_EQ(d.GlobalFlag[9999], 42);
  EXPECT_EQ(d.GlobalString[0], "abc");
  EXPECT_EQ(d.GlobalString[9999], "\x93\xfa\x96\x7b");
  EXPECT_EQ(d.ProtagonistName, "\x91\xbe\x98\x59");
  EXPECT_EQ(d.FullScreen, 1);
  EXPECT_EQ(d.TextSpeed, 45);
  EXPECT_EQ(d.TransitionMode, -1);
  EXPECT_EQ(d.KeptValue2, 12);
  EXPECT_EQ(d.SelectionByte1, 1);
  EXPECT_EQ(d.DefaultKeyinSoundStop, 1);
  EXPECT_EQ(d.PlayTime, 3600);
  EXPECT_EQ(d.KeptValue3, 13);
  EXPECT_EQ(d.VerticalSync, 1);
  EXPECT_EQ(d.ChosenFullScreenHeight, 768);
  EXPECT_EQ(d.FullScreenSizeMode, 2);
  EXPECT_EQ(d.KeptClientWidth, 800);
  const FontRecordTable& fonts = FontRecords();
  EXPECT_EQ(fonts[0].font.height, 30);
  EXPECT_EQ(fonts[0].font.weight, 700);
  EXPECT_STREQ(fonts[0].font.faceName, "IPAGothic");
  EXPECT_EQ(fonts[0].cellWidth, 20);
  EXPECT_EQ(fonts[1].font.italic, 1);
  EXPECT_EQ(fonts[1].cellHeight, 18);
  EXPECT_EQ(fonts[2].font.height, 0);

  clock_.Advance(999);  // less than a second: the play time stays
  ASSERT_TRUE(d.SaveSystemFile());
  EXPECT_EQ(ReadAll("System.cn"), fixture);
  // No ".bak" and no temporary file remain.
  EXPECT_EQ(DirectoryNames(dir.path()), std::vector<std::string>({"System.cn"}));
}

TEST_F(SystemFileTest, BuiltLayout) {
  SystemData& d = *data_;
  d.GlobalString[3] = "abc";
  d.PlayTime = 100;
  // The clock value passed below is smaller than this stamp, so the difference has to be taken in
  // unsigned 32-bit arithmetic.
  d.PlayTimeStart = 0xFFFFF000u;
  FontRecordTable fonts = ZeroFonts();
  fonts[4] = DefaultFontRecord();
  // The clock wrapped since the start stamp: 0x1FA0 ms = 8 s.
  std::vector<uint8_t> b = BuildSystemFile(d, fonts, 0x00000FA0u);
  ASSERT_GE(b.size(), 124u);
  EXPECT_EQ(LoadU32LE(&b[16]), 124u);
  EXPECT_EQ(LoadU32LE(&b[24]), 124u);
  EXPECT_EQ(LoadU32LE(&b[28]), 40000u);
  // 8096 ms count as 8 whole seconds, added to the stored 100.
  EXPECT_EQ(LoadU32LE(&b[88]), 108u);
  // "abc" is a, b, c and two zero bytes, length 5; empty entries are 0, 0.
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 40124, b.begin() + 40129),
            std::vector<uint8_t>({'a', 'b', 'c', 0, 0}));
  const uint32_t table = LoadU32LE(&b[80]);
  // The header's 124 bytes and 40000 of flags put the first string at 40124; its 5 bytes end at
  // 40129, where the table starts with no padding.
  EXPECT_EQ(table, 40129u);
  EXPECT_EQ(LoadU32LE(&b[84]), 80000u);
  EXPECT_EQ(LoadU32LE(&b[table + 3 * 8]), 40124u);
  EXPECT_EQ(LoadU32LE(&b[table + 3 * 8 + 4]), 5u);
  EXPECT_EQ(LoadU32LE(&b[table]), 0u);
  EXPECT_EQ(LoadU32LE(&b[table + 4]), 0u);
  const uint32_t font = LoadU32LE(&b[32]);
  EXPECT_EQ(font, table + 80000);
  EXPECT_EQ(LoadU32LE(&b[36]), 4u + 16 * 76);
  EXPECT_EQ(LoadU32LE(&b[font]), 76u);
  // Skips the record size and four records. Inside a record the character set is byte 23, after
  // five 4-byte numbers and three flags; the cell sizes start at 60, after the face name.
  const uint8_t* rec4 = &b[font + 4 + 4 * 76];
  EXPECT_EQ(LoadI32LE(rec4), 24);
  EXPECT_EQ(rec4[23], 128);  // character set
  EXPECT_EQ(LoadI32LE(rec4 + 60), 24);
  EXPECT_EQ(LoadI32LE(rec4 + 64), 24);
  // A slot with height 0 is an all-zero record.
  EXPECT_EQ(std::vector<uint8_t>(&b[font + 4], &b[font + 4 + 76]), std::vector<uint8_t>(76, 0));
  // The empty protagonist name is its terminating zero.
  EXPECT_EQ(LoadU32LE(&b[68]), font + 1220);
  EXPECT_EQ(LoadU32LE(&b[72]), 1u);
  EXPECT_EQ(b.size(), font + 1220 + 1);
}

TEST_F(SystemFileTest, ShortHeaderReadsLaterFieldsAsZero) {
  std::vector<uint8_t> bytes = FixtureFile();
  // A header size of 88 ends just before the play time. The bytes from there on are still in the
  // file, but they must be taken as missing and read as 0.
  StoreU32LE(&bytes[16], 88);
  FontRecordTable fonts = ZeroFonts();
  ParseSystemFile(bytes, *data_, fonts);
  EXPECT_EQ(data_->TextSpeed, 45);
  EXPECT_EQ(data_->GlobalString[0], "abc");  // table offset and size lie before 88
  EXPECT_EQ(data_->ProtagonistName, "\x91\xbe\x98\x59");
  EXPECT_EQ(data_->PlayTime, 0);
  EXPECT_EQ(data_->KeptValue3, 0);
  EXPECT_EQ(data_->VerticalSync, 0);
  EXPECT_EQ(data_->ChosenFullScreenWidth, 0);
  EXPECT_EQ(data_->KeptClientHeight, 0);
}

TEST_F(SystemFileTest, AnUnknownTransitionModeIsReadAsFullQuality) {
  for (int32_t stored : {-1, 0, 1, 2, 3, -2, INT32_MIN}) {
    std::vector<uint8_t> bytes = FixtureFile();
    StoreU32LE(&bytes[48], uint32_t(stored));
    FontRecordTable fonts = ZeroFonts();
    ParseSystemFile(bytes, *data_, fonts);
    // Values from -1 to 2 are kept as stored, while 3, -2 and INT32_MIN become 2.
    EXPECT_EQ(data_->TransitionMode, stored >= -1 && stored <= 2 ? stored : 2) << stored;
  }
}

TEST_F(SystemFileTest, OlderSixHundredByteFontBlock) {
  ByteWriter w;
  w.Zeros(124);
  const uint32_t fonts = uint32_t(w.size());
  // Ten records of 60 bytes, with no record size in front and no cell sizes.
  for (int i = 0; i < 10; ++i) {
    w.I32(i == 3 ? 0 : 100 + i);  // height; slot 3 is left alone
    w.Zeros(56);
  }
  w.PatchU32(16, 124);
  w.PatchU32(32, fonts);
  w.PatchU32(36, 600);
  FontRecordTable table;
  ResetFontRecords(table);
  // This block reaches just the first ten slots; the marker shows that a slot beyond them is not
  // reset.
  table[12].font.height = 77;
  ParseSystemFile(w.bytes(), *data_, table);
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    // Slot 3 has a stored height of 0 and keeps the default height 24 and character set 128; the
    // other nine take theirs from the file, so their character set becomes 0.
    EXPECT_EQ(table[i].font.height, i == 3 ? 24 : 100 + i);
    EXPECT_EQ(table[i].font.charSet, i == 3 ? 128 : 0);
    EXPECT_EQ(table[i].cellWidth, 24);  // cell sizes stay
    EXPECT_EQ(table[i].cellHeight, 24);
  }
  EXPECT_EQ(table[10].font.height, 24);
  EXPECT_EQ(table[12].font.height, 77);
}

// Each case damages a copy of a good file. A block that does not fit in the file is skipped: flags
// then become 0, while strings, name and fonts keep what they had. Header fields that lie past the
// end read as 0.
TEST_F(SystemFileTest, HostileFilesReadNothingOutsideTheFile) {
  const std::vector<uint8_t> good = FixtureFile();
  const size_t fontOffset = LoadU32LE(&good[32]);
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> mutate;
    std::function<void(const SystemData&, const FontRecordTable&)> check;
  } cases[] = {
      {"empty file", [](std::vector<uint8_t>& b) { b.clear(); },
       [](const SystemData& d, const FontRecordTable& f) {
         // An empty file reads as zeros, not defaults: TextSpeed goes from 30 to 0.
         EXPECT_EQ(d.TextSpeed, 0);
         EXPECT_EQ(d.GlobalString[1], "keep");
         EXPECT_EQ(f[0].font.height, 24);
       }},
      {"cut inside the header", [](std::vector<uint8_t>& b) { b.resize(100); },
       [](const SystemData& d, const FontRecordTable&) {
         // 100 bytes still hold TextSpeed at 44 and the play time at 88, but not the full-screen
         // width at 104.
         EXPECT_EQ(d.TextSpeed, 45);
         EXPECT_EQ(d.PlayTime, 3600);
         EXPECT_EQ(d.ChosenFullScreenWidth, 0);
         EXPECT_EQ(d.GlobalFlag[0], 0);
         EXPECT_EQ(d.GlobalString[1], "keep");
         EXPECT_EQ(d.ProtagonistName, "hero");
       }},
      {"cut inside the flags", [](std::vector<uint8_t>& b) { b.resize(20000); },
       [](const SystemData& d, const FontRecordTable& f) {
         // The flags start at 124 and need 40000 bytes; in a file of 20000 the block is dropped as
         // a whole, so flag 0 is 0 and not -1.
         EXPECT_EQ(d.GlobalFlag[0], 0);
         EXPECT_EQ(d.PlayTime, 3600);
         EXPECT_EQ(f[0].font.height, 24);
       }},
      {"flag block past the end", [](std::vector<uint8_t>& b) { StoreU32LE(&b[24], 0xFFFFFF00u); },
       [](const SystemData& d, const FontRecordTable&) {
         // In 32 bits, 0xFFFFFF00 plus 40000 wraps to 39744, which lies inside the file, so a
         // bounds check on that sum would pass.
         EXPECT_EQ(d.GlobalFlag[0], 0);
         EXPECT_EQ(d.GlobalString[0], "abc");
       }},
      {"huge flag size", [](std::vector<uint8_t>& b) { StoreU32LE(&b[28], 0xFFFFFFFFu); },
       [](const SystemData& d, const FontRecordTable&) { EXPECT_EQ(d.GlobalFlag[9999], 0); }},
      {"short flag block", [](std::vector<uint8_t>& b) { StoreU32LE(&b[28], 6); },
       [](const SystemData& d, const FontRecordTable&) {
         // A block shorter than the full one is still used: 6 bytes fill flag 0 and the low half
         // of flag 1, and the rest are 0.
         EXPECT_EQ(d.GlobalFlag[0], -1);
         EXPECT_EQ(d.GlobalFlag[1], 1);  // two bytes of the second value: 01 00
         EXPECT_EQ(d.GlobalFlag[2], 0);
       }},
      {"table offset wraps",
       [](std::vector<uint8_t>& b) {
         StoreU32LE(&b[80], 0xFFFFFFF0u);
         StoreU32LE(&b[84], 0x20);
       },
       [](const SystemData& d, const FontRecordTable&) {
         // 0xFFFFFFF0 plus 0x20 would wrap to 0x10. The table is not read at all, so the old
         // string survives.
         EXPECT_EQ(d.GlobalString[1], "keep");
         EXPECT_EQ(d.GlobalString[0], "");
       }},
      {"string entry past the end",
       [](std::vector<uint8_t>& b) {
         size_t table = LoadU32LE(&b[80]);
         StoreU32LE(&b[table + 4], 0x7FFFFFFF);  // entry 0 length
       },
       [](const SystemData& d, const FontRecordTable&) {
         // One bad entry is emptied alone; the entry at the other end of the table still loads.
         EXPECT_EQ(d.GlobalString[0], "");
         EXPECT_EQ(d.GlobalString[1], "");  // the table was read: old strings freed
         EXPECT_EQ(d.GlobalString[9999], "\x93\xfa\x96\x7b");
       }},
      {"string without its zero bytes",
       [](std::vector<uint8_t>& b) {
         size_t table = LoadU32LE(&b[80]);
         StoreU32LE(&b[table + 4], 2);
       },
       [](const SystemData& d, const FontRecordTable&) { EXPECT_EQ(d.GlobalString[0], "ab"); }},
      {"font record size 0",
       [fontOffset](std::vector<uint8_t>& b) { StoreU32LE(&b[fontOffset], 0); },
       [](const SystemData&, const FontRecordTable& f) { EXPECT_EQ(f[0].font.height, 24); }},
      {"font record size 67",
       [fontOffset](std::vector<uint8_t>& b) { StoreU32LE(&b[fontOffset], 67); },
       [](const SystemData&, const FontRecordTable& f) { EXPECT_EQ(f[0].font.height, 24); }},
      {"font record size huge",
       [fontOffset](std::vector<uint8_t>& b) { StoreU32LE(&b[fontOffset], 0xFFFFFFF0u); },
       [](const SystemData&, const FontRecordTable& f) { EXPECT_EQ(f[0].font.height, 24); }},
      {"font record size 68 reads more records",
       [fontOffset](std::vector<uint8_t>& b) { StoreU32LE(&b[fontOffset], 68); },
       [](const SystemData&, const FontRecordTable& f) {
         // 68 is the smallest record size accepted, as it just covers the cell sizes; 67 is
         // refused.
         EXPECT_EQ(f[0].font.height, 30);
         EXPECT_EQ(f[0].cellHeight, 22);
         // Record 1 now starts 8 bytes early, inside record 0's padding: height 0.
         EXPECT_EQ(f[1].font.height, 24);
       }},
      {"font block size 2", [](std::vector<uint8_t>& b) { StoreU32LE(&b[36], 2); },
       [](const SystemData&, const FontRecordTable& f) { EXPECT_EQ(f[0].font.height, 24); }},
      {"font block past the end", [](std::vector<uint8_t>& b) { StoreU32LE(&b[36], 0x10000000); },
       [](const SystemData&, const FontRecordTable& f) { EXPECT_EQ(f[0].font.height, 24); }},
      {"face name without terminator",
       [fontOffset](std::vector<uint8_t>& b) { std::memset(&b[fontOffset + 4 + 28], 'x', 32); },
       [](const SystemData&, const FontRecordTable& f) {
         // The last of the 32 bytes becomes the terminator, so 31 remain.
         EXPECT_EQ(std::strlen(f[0].font.faceName), 31u);
       }},
      {"name length huge", [](std::vector<uint8_t>& b) { StoreU32LE(&b[72], 0xFFFFFFFFu); },
       [](const SystemData& d, const FontRecordTable&) { EXPECT_EQ(d.ProtagonistName, "hero"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = std::make_unique<SystemData>();
    d->SetDefaults(nullptr);
    // Values that the fixture does not hold, so a check can tell old data that was kept from data
    // that was cleared or loaded.
    d->GlobalString[1] = "keep";
    d->ProtagonistName = "hero";
    FontRecordTable fonts;
    ResetFontRecords(fonts);
    std::vector<uint8_t> bytes = good;
    c.mutate(bytes);
    bytes.shrink_to_fit();  // so that ASan sees any read past the end
    ParseSystemFile(bytes, *d, fonts);
    c.check(*d, fonts);
  }
}

TEST_F(SystemFileTest, MissingFileKeepsDefaultsAndTheFirstWriteCreatesIt) {
  test::ScopedTempDir dir;
  // Loading clears the flags even when there is no file, while settings such as TextSpeed keep
  // their defaults.
  data_->GlobalFlag[5] = 9;
  EXPECT_FALSE(data_->LoadSystemFile());
  // A missing file counts as loaded, which lets the next write create it.
  EXPECT_TRUE(IsSystemFileLoaded());
  EXPECT_FALSE(IsSystemFileUnreadable());
  EXPECT_EQ(data_->GlobalFlag[5], 0);
  EXPECT_EQ(data_->TextSpeed, 30);
  EXPECT_TRUE(data_->TestSystemFileWritable());
  EXPECT_EQ(DirectoryNames(dir.path()), std::vector<std::string>({"System.cn"}));
}

TEST_F(SystemFileTest, NothingIsWrittenBeforeTheLoad) {
  test::ScopedTempDir dir;
  // Reports success without writing, so a save that comes too early cannot replace an existing
  // file with defaults.
  EXPECT_TRUE(data_->SaveSystemFile());
  EXPECT_TRUE(DirectoryNames(dir.path()).empty());
}

TEST_F(SystemFileTest, SaveDirectoryAndCaseInsensitiveName) {
  test::ScopedTempDir dir;
  fs::create_directory("Save");
  ASSERT_TRUE(test::WriteBytes("Save/SYSTEM.CN", FixtureFile()));
  data_->SaveDataDirectory = "save\\";
  ASSERT_TRUE(data_->LoadSystemFile());
  EXPECT_EQ(data_->TextSpeed, 45);
  data_->TextSpeed = 10;
  ASSERT_TRUE(data_->SaveSystemFile());
  std::vector<uint8_t> written = ReadAll("Save/SYSTEM.CN");
  ASSERT_GE(written.size(), 48u);
  EXPECT_EQ(LoadU32LE(&written[44]), 10u);
  // Saving goes to the file under the name it already has; a second file named System.cn would
  // show up here.
  EXPECT_EQ(DirectoryNames(dir.path() + "/Save"), std::vector<std::string>({"SYSTEM.CN"}));
}

// A reader that fails a number of times with "access denied", then reads the disk.
struct FailingReader {
  // The count goes down just while it is positive, so -1 makes the reader fail for good.
  int failures;
  // Shared, because std::function keeps a copy of the lambda; the test can read the count while
  // that copy adds to it.
  std::shared_ptr<int> calls = std::make_shared<int>(0);
  SystemFileReader Make() {
    auto remaining = std::make_shared<int>(failures);
    auto count = calls;
    return [remaining, count](const std::string& path, std::vector<uint8_t>& out) {
      ++*count;
      if (*remaining != 0) {
        if (*remaining > 0) --*remaining;
        // The reason for the failure is taken from here; the box text shows it as errorcode:5.
        SetLastErrorCode(ERROR_ACCESS_DENIED);
        return false;
      }
      return ReadDiskFile(path, out);
    };
  }
};

int g_abortCode = 0;

TEST_F(SystemFileTest, UnreadableFileIsIgnoredAndNeverReplaced) {
  test::ScopedTempDir dir;
  const std::vector<uint8_t> fixture = FixtureFile();
  ASSERT_TRUE(test::WriteBytes("System.cn", fixture));
  FailingReader reader{-1};
  SetSystemFileReader(reader.Make());
  RecordingMessageBoxes boxes;
  boxes.QueueAnswer(IDIGNORE);
  const uint32_t start = clock_.Now();
  data_->GlobalFlag[7] = 3;
  EXPECT_FALSE(data_->LoadSystemFile());
  EXPECT_EQ(*reader.calls, 10);
  // Nine pauses for ten tries: none follows the last one.
  EXPECT_EQ(clock_.Now() - start, 900u);  // 100 ms between the ten tries
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].type, MB_ICONEXCLAMATION | MB_ABORTRETRYIGNORE);
  EXPECT_EQ(boxes.Boxes()[0].title, "File Access Error");
  EXPECT_EQ(boxes.Boxes()[0].text, "filename:System.cn\nerrorcode:5\n\nerrorcomment:" +
                                       SystemErrorText(ERROR_ACCESS_DENIED) + "\n");
  EXPECT_EQ(data_->GlobalFlag[7], 0);
  EXPECT_EQ(data_->TextSpeed, 30);
  EXPECT_TRUE(IsSystemFileLoaded());
  EXPECT_TRUE(IsSystemFileUnreadable());

  // The write test and later writes succeed without touching the kept file.
  data_->GlobalFlag[7] = 5;
  // Success is reported although nothing is stored; writing would destroy a file whose contents
  // may still be good.
  EXPECT_TRUE(data_->TestSystemFileWritable());
  EXPECT_TRUE(data_->SaveSystemFile());
  EXPECT_EQ(ReadAll("System.cn"), fixture);
  EXPECT_EQ(DirectoryNames(dir.path()), std::vector<std::string>({"System.cn"}));
  EXPECT_EQ(boxes.Count(), 1u);
}

TEST_F(SystemFileTest, ReadRetryAbortAndSilentGiveUp) {
  test::ScopedTempDir dir;
  ASSERT_TRUE(test::WriteBytes("System.cn", FixtureFile()));
  {
    SCOPED_TRACE("Retry starts ten more tries");
    // The blocks share one fixture, and the load state from one would carry into the next.
    ResetSystemFileState();
    // Ten tries fail and bring up the box; after Retry two more fail and the thirteenth call reads
    // the file.
    FailingReader reader{12};
    SetSystemFileReader(reader.Make());
    RecordingMessageBoxes boxes;
    boxes.QueueAnswer(IDRETRY);
    EXPECT_TRUE(data_->LoadSystemFile());
    EXPECT_EQ(*reader.calls, 13);
    EXPECT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(data_->TextSpeed, 45);
    EXPECT_FALSE(IsSystemFileUnreadable());
  }
  {
    SCOPED_TRACE("Abort ends the process");
    ResetSystemFileState();
    g_abortCode = 0;
    // Takes the place of ending the process, so the test runs on; the load then returns false.
    SetSystemFileAbortHook([](int code) { g_abortCode = code; });
    FailingReader reader{-1};
    SetSystemFileReader(reader.Make());
    RecordingMessageBoxes boxes;
    boxes.QueueAnswer(IDABORT);
    EXPECT_FALSE(data_->LoadSystemFile());
    EXPECT_EQ(g_abortCode, 1);
  }
  {
    SCOPED_TRACE("FileWriteFalseContinue gives up at the first failure, silently");
    ResetSystemFileState();
    // With this setting there is no second try and no question, but the file still counts as
    // unreadable and is not overwritten.
    data_->FileWriteFalseContinue = 1;
    FailingReader reader{-1};
    SetSystemFileReader(reader.Make());
    RecordingMessageBoxes boxes;
    EXPECT_FALSE(data_->LoadSystemFile());
    EXPECT_EQ(*reader.calls, 1);
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_TRUE(IsSystemFileUnreadable());
    EXPECT_TRUE(data_->SaveSystemFile());
    EXPECT_EQ(ReadAll("System.cn"), FixtureFile());
  }
}

TEST_F(SystemFileTest, PermissionDeniedOnDisk) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads files whatever their mode";
  test::ScopedTempDir dir;
  ASSERT_TRUE(test::WriteBytes("System.cn", FixtureFile()));
  ASSERT_EQ(chmod("System.cn", 0), 0);
  RecordingMessageBoxes boxes;
  boxes.QueueAnswer(IDIGNORE);
  EXPECT_FALSE(data_->LoadSystemFile());
  EXPECT_EQ(boxes.Count(), 1u);
  EXPECT_TRUE(data_->SaveSystemFile());
  // The mode goes back first, or ReadAll could not open the file. Replacing a file by rename needs
  // rights on the directory alone, so mode 0 by itself would not have kept the old bytes.
  chmod("System.cn", 0644);
  EXPECT_EQ(ReadAll("System.cn"), FixtureFile());
}

TEST_F(SystemFileTest, WriteFailures) {
  test::ScopedTempDir dir;
  // A regular file where the save directory should be: nothing can be created in it.
  ASSERT_TRUE(test::WriteBytes("blocker", test::Bytes("x")));
  data_->SaveDataDirectory = "blocker\\";
  // Needed although it fails: before a load, SaveSystemFile returns true without writing, and the
  // failures below would not happen.
  EXPECT_FALSE(data_->LoadSystemFile());
  {
    SCOPED_TRACE("FileWriteFalseContinue: false at once, no box");
    data_->FileWriteFalseContinue = 1;
    RecordingMessageBoxes boxes;
    const uint32_t start = clock_.Now();
    EXPECT_FALSE(data_->SaveSystemFile());
    EXPECT_FALSE(data_->TestSystemFileWritable());
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_EQ(clock_.Now(), start);
  }
  {
    SCOPED_TRACE("Retry, then Cancel");
    data_->FileWriteFalseContinue = 0;
    RecordingMessageBoxes boxes;
    boxes.QueueAnswer(IDRETRY);
    boxes.QueueAnswer(IDCANCEL);
    const uint32_t start = clock_.Now();
    EXPECT_FALSE(data_->SaveSystemFile());
    // Each round pauses nine times for 100 ms, so Retry followed by Cancel takes 2 * 900.
    EXPECT_EQ(clock_.Now() - start, 1800u);  // two rounds of ten tries
    ASSERT_EQ(boxes.Count(), 2u);
    EXPECT_EQ(boxes.Boxes()[0].type, MB_ICONEXCLAMATION | MB_RETRYCANCEL);
    EXPECT_EQ(boxes.Boxes()[0].title, "File Access Error");
    // A rfind result of 0 means that the text starts with this prefix; the error code after it is
    // left open.
    EXPECT_EQ(boxes.Boxes()[0].text.rfind("filename:blocker\\System.cn\nerrorcode:", 0), 0u);
  }
}

}  // namespace
}  // namespace quox
