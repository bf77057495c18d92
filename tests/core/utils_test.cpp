/*
 * Checks the text, random-number, display-mode, file and clock helpers, mostly through tables of
 * inputs and expected results. Several text cases hold double-byte characters, among them 0x95
 * 0x5C, whose second byte equals a backslash, so a scan byte by byte would give other answers. The
 * random tests seed the shared generator before drawing, because each draw depends on the state
 * left by the one before. The display-mode fixture swaps in a made-up mode list and takes it out
 * again after each test. The file tests create entries by relative name inside a temporary
 * directory and then look them up through the helpers.
 */
#include "core/utils.h"

#include <gtest/gtest.h>
#include <time.h>

#include <climits>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/random.h"
#include "platform/window/display.h"
#include "support/archive_writer.h"
#include "support/temp_dir.h"

namespace quox {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::WriteBytes;

TEST(GetCommandLineWordTest, Table) {
  struct Case {
    const char* line;
    int n;
    const char* word;
    int count;
  };
  // Words are numbered from 1. Quotes are dropped and may open in the middle of a word: x"y z"w is
  // the single word "xy zw", its inner space kept.
  const Case cases[] = {
      {"game.exe  -windowconfig", 2, "-windowconfig", 2},
      {"game.exe  -windowconfig", 1, "game.exe", 2},
      {"\"a b\" c", 1, "a b", 2},
      {"\"a b\" c", 2, "c", 2},
      {"  x\"y z\"w  ", 1, "xy zw", 1},
      {"one two", 3, "", 2},
      {"", 1, "", 0},
      {"\x95\x5C \x82\xA0", 2, "\x82\xA0", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " #" + std::to_string(c.n));
    char buf[32];
    // Starting at -1 shows that the count is written even for the empty line, where 0 is expected.
    int count = -1;
    int r = GetCommandLineWord(c.line, c.n, buf, sizeof(buf), &count);
    EXPECT_STREQ(buf, c.word);
    // The result includes the terminator: "game.exe" has 8 characters and gives 9, and a word
    // number past the end gives 1 with an empty buffer.
    EXPECT_EQ(r, int(std::string(c.word).size()) + 1);
    EXPECT_EQ(count, c.count);
  }
}

TEST(GetCommandLineWordTest, WithoutBufferAndWithSmallBuffer) {
  int count = 0;
  // Without a buffer the result is 0, but the words are still counted.
  EXPECT_EQ(GetCommandLineWord("a b c", 1, nullptr, 0, &count), 0);
  EXPECT_EQ(count, 3);
  char buf[4];
  // A cut word reports what was stored, three characters and the terminator, and not the 7 bytes
  // that "abcdef" would need.
  EXPECT_EQ(GetCommandLineWord("abcdef", 1, buf, sizeof(buf), nullptr), 4);
  EXPECT_STREQ(buf, "abc");
  // A double-byte character that does not fit whole is left out.
  EXPECT_EQ(GetCommandLineWord("ab\x82\xA0", 1, buf, 4, nullptr), 3);
  EXPECT_STREQ(buf, "ab");
  // The cut is final: a shorter character after it is not copied in its place.
  EXPECT_EQ(GetCommandLineWord("ab\x82\xA0"
                               "c d",
                               1, buf, 4, nullptr),
            3);
  // One byte was still free after "ab", so the 'c' would have fitted; copying it would have joined
  // characters that are not neighbours in the text.
  EXPECT_STREQ(buf, "ab");
}

TEST(GetSeparatedFieldTest, Table) {
  struct Case {
    const char* text;
    char sep;
    int n;
    int result;
    const char* field;
  };
  // Fields are numbered from 0. The result tells an empty field from a missing one: "a\t" has an
  // empty field 1 and gives 1, while a field past the last gives 0.
  const Case cases[] = {
      {"x.wav\ty.wav", '\t', 0, 6, "x.wav"},
      {"x.wav\ty.wav", '\t', 1, 6, "y.wav"},
      {"x.wav\ty.wav", '\t', 2, 0, ""},
      {"a\t\tb", '\t', 1, 1, ""},
      {"a\t\tb", '\t', 2, 2, "b"},
      {"a\t", '\t', 1, 1, ""},
      {"", '\t', 0, 1, ""},
      // 0x95 0x5C is one character whose trail byte is '\'.
      {"\x95\x5C\\b", '\\', 0, 3, "\x95\x5C"},
      {"\x95\x5C\\b", '\\', 1, 2, "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " #" + std::to_string(c.n));
    // The old content shows that a missing field still empties the buffer.
    char buf[16] = "junk";
    EXPECT_EQ(GetSeparatedField(c.text, buf, sizeof(buf), c.sep, c.n), c.result);
    EXPECT_STREQ(buf, c.field);
    EXPECT_EQ(GetSeparatedField(c.text, nullptr, 0, c.sep, c.n), c.result);
  }
  char small[3];
  // Here the result is the full size, 6 characters plus the terminator, although only "ab" fitted.
  // GetCommandLineWord instead reports the size after the cut.
  EXPECT_EQ(GetSeparatedField("abcdef,g", small, sizeof(small), ',', 0), 7);
  EXPECT_STREQ(small, "ab");
}

TEST(FindCharDBCSTest, SkipsTrailBytes) {
  // Bytes 0 and 1 form one character, so the first real backslash is at offset 2.
  const char* text = "\x95\x5C\\x";
  EXPECT_EQ(FindCharDBCS(text, '\\'), text + 2);
  EXPECT_EQ(FindCharDBCS(text, 'x'), text + 3);
  EXPECT_EQ(FindCharDBCS("\x95\x5C", '\\'), nullptr);
  EXPECT_EQ(FindCharDBCS("abc", 'z'), nullptr);
  // A lead byte at the very end does not step over the terminator.
  EXPECT_EQ(FindCharDBCS("a\x95", 'z'), nullptr);
}

TEST(ReadTextLineTest, Table) {
  struct Case {
    const char* text;
    int limit;
    const char* line;
    size_t next;  // offset of the returned position
  };
  // "\r\n" and "\n\r" each end one line, so both bytes are stepped over; of two equal bytes only
  // the first is, which leaves an empty line for the next call. When the limit stops the copy, the
  // position stays inside the line: "ab\n" with limit 1 gives "a" and offset 1.
  const Case cases[] = {
      {"ab\rcd", 100, "ab", 3},
      {"ab\r\ncd", 100, "ab", 4},
      {"ab\n\rcd", 100, "ab", 4},
      {"ab\ncd", 100, "ab", 3},
      {"ab\n\ncd", 100, "ab", 3},
      {"ab\n", 1, "a", 1},
      {"ab", 100, "ab", 2},
      {"", 100, "", 0},
      {"\x82\xA0x\n", 1, "\x82\xA0", 2},  // a double-byte character counts as one
      {"\r\n", 100, "", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    char buf[16] = "junk";
    const char* next = ReadTextLine(c.text, buf, sizeof(buf), c.limit);
    EXPECT_STREQ(buf, c.line);
    EXPECT_EQ(size_t(next - c.text), c.next);
  }
}

TEST(ReadTextLineTest, BufferCapacityBoundsTheCopy) {
  const char* text = "abc\n";
  char buf[2];
  const char* next = ReadTextLine(text, buf, sizeof(buf), 100);
  EXPECT_STREQ(buf, "a");
  EXPECT_EQ(next, text + 1);
  const char* dbcs = "\x82\xA0\n";
  next = ReadTextLine(dbcs, buf, sizeof(buf), 100);
  EXPECT_STREQ(buf, "");
  // The character needs two bytes plus the terminator, so nothing is copied and the position does
  // not move. A caller looping over such text needs at least three bytes of buffer to get on.
  EXPECT_EQ(next, dbcs);
}

// The generator's formula, written out independently of the platform's.
struct ReferenceRand {
  uint32_t state;
  int operator()() {
    // Unsigned arithmetic wraps modulo 2^32, which the formula relies on. From state 1 the new
    // state is 2745024, and its upper part gives 41.
    state = state * 214013u + 2531011u;
    return int((state >> 16) & 0x7FFF);
  }
};

TEST(RandomRangeTest, EmptyAndTinyRanges) {
  SRand(1);
  EXPECT_EQ(RandomRange(5, 5), 5);
  // With reversed bounds the second one is returned.
  EXPECT_EQ(RandomRange(7, 3), 3);
  std::set<int> seen;
  for (int i = 0; i < 200; ++i) seen.insert(RandomRange(0, 1));
  EXPECT_EQ(seen, (std::set<int>{0, 1}));
}

TEST(RandomRangeTest, OrdinaryRangesKeepTheTwoCallDraw) {
  const std::pair<int, int> ranges[] = {{0, 99}, {-50, 100}, {-640, 1280}, {0, 0x3FFF0000}};
  for (auto [low, high] : ranges) {
    SCOPED_TRACE(std::to_string(low) + ".." + std::to_string(high));
    SRand(12345);
    ReferenceRand ref{12345};
    const int64_t range = int64_t(high) - low + 1;
    for (int i = 0; i < 500; ++i) {
      int64_t r;
      // A value within range of the top, 0x7FFF7FFF, is drawn again. Each retry uses up two more
      // draws, so the reference must reject exactly the same values as RandomRange or the two
      // sequences drift apart.
      do {
        r = int64_t(ref()) * 65536 + ref();
      } while (r >= 0x7FFF7FFF - range);
      ASSERT_EQ(RandomRange(low, high), int(low + r % range)) << "draw " << i;
    }
  }
}

TEST(RandomRangeTest, HugeRangesEndAndStayInside) {
  // For {0, 0x7FFF7FFE} the range is 0x7FFF7FFF, so the rejection limit of the test above would be
  // 0 and its loop would never end. The wider ranges push that limit below 0.
  const std::pair<int, int> ranges[] = {
      {INT_MIN, INT_MAX}, {0, 0x7FFF7FFE}, {0, 0x7FFF7FFF}, {-1, INT_MAX}, {INT_MIN, 0}};
  SRand(7);
  for (auto [low, high] : ranges) {
    SCOPED_TRACE(std::to_string(low) + ".." + std::to_string(high));
    std::set<int> seen;
    for (int i = 0; i < 200; ++i) {
      int v = RandomRange(low, high);
      ASSERT_GE(v, low);
      ASSERT_LE(v, high);
      seen.insert(v);
    }
    // Leaves room for a few repeats but fails if the draws gather on a small part of the range.
    EXPECT_GT(seen.size(), 190u);
  }
}

class DisplayModeTest : public ::testing::Test {
 protected:
  void Use(std::vector<DisplayMode> modes) {
    // The list is captured by value because the enumerator is called after Use has returned. An
    // index past the list returns false.
    SetDisplayModeEnumerator([modes](int i, DisplayMode& m) {
      if (i < 0 || size_t(i) >= modes.size()) return false;
      m = modes[size_t(i)];
      return true;
    });
  }
  void TearDown() override { SetDisplayModeEnumerator(nullptr); }
};

TEST_F(DisplayModeTest, Table) {
  struct Case {
    const char* what;
    std::vector<DisplayMode> modes;
    int w, h;
    bool found;
    int outW, outH;
  };
  // A mode must be large enough both ways, and the least width plus height wins: 1024 + 768 = 1792
  // beats 1280 + 720 = 2000. Both sums in the tie are 1700, so the earlier mode stays.
  const std::vector<Case> cases = {
      {"exact mode after larger ones",
       {{1280, 1024, 32}, {800, 600, 32}, {640, 480, 32}},
       640,
       480,
       true,
       640,
       480},
      {"least sum", {{1280, 720, 32}, {1024, 768, 32}}, 800, 600, true, 1024, 768},
      {"first among equal sums", {{1000, 700, 32}, {900, 800, 16}}, 800, 600, true, 1000, 700},
      {"depths other than 16, 24, 32 do not count",
       {{640, 480, 8}, {640, 480, 15}, {800, 600, 24}},
       640,
       480,
       true,
       800,
       600},
      {"too small in one direction", {{1024, 500, 32}, {600, 800, 32}}, 640, 600, false, 0, 0},
      {"no modes", {}, 640, 480, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Use(c.modes);
    int w = 0, h = 0;
    EXPECT_EQ(FindDisplayMode(&w, &h, c.w, c.h), c.found);
    EXPECT_EQ(w, c.outW);
    EXPECT_EQ(h, c.outH);
  }
}

class FileUtilsTest : public ::testing::Test {
 protected:
  // The relative names in these tests resolve inside this directory, as the checks through its
  // full path show.
  test::ScopedTempDir dir_;
};

TEST_F(FileUtilsTest, FileAndDirectoryTests) {
  ASSERT_TRUE(WriteBytes("Save01.dat", Bytes("x")));
  fs::create_directory("Folder");
  EXPECT_TRUE(FileExists("save01.DAT"));
  EXPECT_TRUE(FileExists("save*.dat"));
  EXPECT_TRUE(FileExists("save??.dat"));
  EXPECT_FALSE(FileExists("folder"));
  EXPECT_FALSE(FileExists("nothing*.dat"));
  EXPECT_FALSE(FileExists(""));
  EXPECT_TRUE(DirectoryExists("folder"));
  EXPECT_TRUE(DirectoryExists("FOLDER\\"));
  EXPECT_FALSE(DirectoryExists("save01.dat"));
  EXPECT_FALSE(DirectoryExists("missing\\"));
  EXPECT_TRUE(DirectoryExists((dir_.path() + "/folder").c_str()));
}

TEST_F(FileUtilsTest, CreateDirectoryRecursiveMakesEveryPrefix) {
  EXPECT_TRUE(CreateDirectoryRecursive("a\\b\\"));
  EXPECT_TRUE(fs::is_directory("a"));
  EXPECT_TRUE(fs::is_directory("a/b"));
  EXPECT_TRUE(CreateDirectoryRecursive("a\\b\\"));   // exists already
  EXPECT_TRUE(CreateDirectoryRecursive("A\\b\\c"));  // parents exist: made at once
  // "A" matched the existing "a", so no second tree was made.
  EXPECT_TRUE(fs::is_directory("a/b/c"));
  std::string abs = dir_.path() + "/p/q/";
  EXPECT_TRUE(CreateDirectoryRecursive(abs.c_str()));
  EXPECT_TRUE(fs::is_directory("p/q"));
}

TEST_F(FileUtilsTest, CreateDirectoryRecursiveReportsWhatItCouldNotMake) {
  // Without a trailing '\' the last component is only tried before its parents exist.
  EXPECT_FALSE(CreateDirectoryRecursive("x\\y"));
  // A failed call keeps the parents it had already made.
  EXPECT_TRUE(fs::is_directory("x"));
  EXPECT_FALSE(fs::exists("x/y"));
  // A file in the way.
  ASSERT_TRUE(WriteBytes("file", Bytes("x")));
  EXPECT_FALSE(CreateDirectoryRecursive("file\\sub\\"));
}

TEST_F(FileUtilsTest, LocalFileTimes) {
  ASSERT_TRUE(WriteBytes("t.bin", Bytes("x")));
  LocalFileTime c = 0, a = 0, w = 0;
  ASSERT_TRUE(GetLocalFileTimes("T.BIN", &c, &a, &w));
  time_t now = time(nullptr);
  struct tm parts;
  localtime_r(&now, &parts);
  // Seconds are moved to local time and turned into units of 100 ns; the constant then shifts the
  // origin. An offset of one hour adds 36000000000.
  const int64_t expected = (int64_t(now) + parts.tm_gmtoff) * 10000000 + 116444736000000000LL;
  EXPECT_LT(std::llabs(int64_t(w) - expected), 600LL * 10000000);
  EXPECT_NE(c, 0u);
  EXPECT_NE(a, 0u);
  EXPECT_TRUE(GetLocalFileTimes("t.bin", nullptr, nullptr, &w));

  // A value other than 0 shows that a failed call clears its output.
  w = 123;
  EXPECT_FALSE(GetLocalFileTimes("missing.bin", nullptr, nullptr, &w));
  EXPECT_EQ(w, 0u);
  fs::create_directory("dir");
  EXPECT_FALSE(GetLocalFileTimes("dir", nullptr, nullptr, &w));
}

TEST(GetLocalTimePartsTest, MatchesTheClock) {
  int y, mo, d, h, mi, s, ms, wd;
  time_t before = time(nullptr);
  ASSERT_TRUE(GetLocalTimeParts(&y, &mo, &d, &h, &mi, &s, &ms, &wd));
  struct tm parts;
  localtime_r(&before, &parts);
  EXPECT_EQ(y, parts.tm_year + 1900);
  EXPECT_GE(mo, 1);
  EXPECT_LE(mo, 12);
  EXPECT_GE(d, 1);
  EXPECT_LE(d, 31);
  EXPECT_GE(ms, 0);
  EXPECT_LE(ms, 999);
  EXPECT_GE(wd, 0);
  EXPECT_LE(wd, 6);
  // Every output is optional.
  EXPECT_TRUE(
      GetLocalTimeParts(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

}  // namespace
}  // namespace quox
