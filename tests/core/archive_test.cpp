/*
 * Checks how game files are found in numbered archives and, through ReadGameFile, on disk. Small
 * archives are written by the test helpers and read back through free functions that share a set
 * of loaded indexes, which lasts until ResetArchives. An index is loaded on the first lookup,
 * while member data is read from the file each time, so a file changed in between shows which of
 * the two is in use. The last part damages indexes on purpose and checks that the damage stays
 * confined.
 */
#include "core/archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/bytes.h"
#include "support/archive_writer.h"
#include "support/temp_dir.h"

namespace quox {
namespace {

using test::Bytes;
using test::WriteArchive;
using test::WriteBytes;

// The loaded indexes outlive a single test, so they are dropped on both sides of each one.
// TearDown runs before dir_ is destroyed, so the reset happens while the archives still exist.
class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetArchives(); }
  void TearDown() override { ResetArchives(); }

  // Returns a marker for a failed read, since an empty string is also the valid content of an
  // empty member.
  std::string ReadString(const char* name) {
    std::vector<uint8_t> v;
    if (!ReadArchiveFileToVector(name, v)) return "<missing>";
    return std::string(v.begin(), v.end());
  }

  test::ScopedTempDir dir_;
};

TEST_F(ArchiveTest, LaterArchiveWinsAndOthersStillServe) {
  ASSERT_TRUE(WriteArchive("data03.qxc", {{"same.txt", Bytes("from03")}, {"only03", Bytes("a")}}));
  ASSERT_TRUE(WriteArchive("data07.qxc", {{"same.txt", Bytes("from07")}}));
  // Both archives hold this name and data07 is asked ahead of data03; a name it lacks is still
  // looked up in the other.
  EXPECT_EQ(ReadString("same.txt"), "from07");
  EXPECT_EQ(ReadString("only03"), "a");
  EXPECT_EQ(ReadString("nowhere"), "<missing>");
}

TEST_F(ArchiveTest, ArchiveFileNameFoundWithoutCase) {
  ASSERT_TRUE(WriteArchive("DATA01.QXC", {{"m", Bytes("x")}}));
  EXPECT_EQ(ReadString("m"), "x");
}

TEST_F(ArchiveTest, MemberNameMatchesWithoutAsciiCase) {
  ASSERT_TRUE(WriteArchive("data01.qxc", {{"bg\\title.bmp", Bytes("pic")}}));
  EXPECT_EQ(ReadString("BG\\Title.BMP"), "pic");
  // Only ASCII case is ignored in member names. A slash does not match the stored backslash.
  EXPECT_EQ(ReadString("bg/title.bmp"), "<missing>");
}

TEST_F(ArchiveTest, TrailBytesAreNotFolded) {
  // 0x83 0x41 and 0x83 0x61 are two different double-byte characters.
  ASSERT_TRUE(WriteArchive("data01.qxc", {{"\x83\x41.txt", Bytes("katakana")}}));
  // The second bytes are the ASCII codes of "A" and "a", so folding byte by byte would make the
  // two names equal. The extension behind the character is still matched without case.
  EXPECT_EQ(ReadString("\x83\x41.TXT"), "katakana");
  EXPECT_EQ(ReadString("\x83\x61.txt"), "<missing>");
}

TEST_F(ArchiveTest, FirstOfDuplicateNamesWins) {
  // Names that differ only in case count as duplicates, and the order in the index decides, even
  // for a spelling that matches neither exactly.
  ASSERT_TRUE(WriteArchive("data01.qxc", {{"dup", Bytes("first")}, {"DUP", Bytes("second")}}));
  EXPECT_EQ(ReadString("dup"), "first");
  EXPECT_EQ(ReadString("Dup"), "first");
}

TEST_F(ArchiveTest, BufferHasZeroBehindDataAndEmptyMemberGivesOneZeroByte) {
  ASSERT_TRUE(WriteArchive("data01.qxc", {{"empty", {}}, {"abc", Bytes("abc")}}));
  std::unique_ptr<uint8_t[]> buffer;
  // Starts at a wrong value so that the 0 below must have been written by the call.
  uint32_t size = 99;
  ASSERT_TRUE(ReadArchiveFile("empty", &buffer, &size));
  EXPECT_EQ(size, 0u);
  ASSERT_TRUE(buffer);
  EXPECT_EQ(buffer[0], 0);

  ASSERT_TRUE(ReadArchiveFile("abc", &buffer, &size));
  EXPECT_EQ(size, 3u);
  // This string is built up to the first zero byte, so it depends on the zero behind the data,
  // which the reported size of 3 does not count.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.get())), "abc");

  // The old content must be gone after a successful read of an empty member.
  std::vector<uint8_t> v{1, 2};
  EXPECT_TRUE(ReadArchiveFileToVector("empty", v));
  EXPECT_TRUE(v.empty());
}

TEST_F(ArchiveTest, NullBufferOnlyTellsWhetherTheMemberExists) {
  ASSERT_TRUE(WriteArchive("data02.qxc", {{"here", Bytes("12345")}}));
  uint32_t size = 0;
  // Without a buffer the size is still reported, so a caller can ask for it without fetching the
  // data.
  EXPECT_TRUE(ReadArchiveFile("here", nullptr, &size));
  EXPECT_EQ(size, 5u);
  EXPECT_TRUE(ReadArchiveFile("HERE", nullptr, nullptr));
  EXPECT_FALSE(ReadArchiveFile("gone", nullptr, nullptr));
  EXPECT_FALSE(ReadArchiveFile(nullptr, nullptr, nullptr));
  std::vector<uint8_t> v;
  EXPECT_FALSE(ReadArchiveFileToVector(nullptr, v));
}

TEST_F(ArchiveTest, NoArchivesAtAll) {
  std::vector<uint8_t> v;
  EXPECT_FALSE(ReadArchiveFileToVector("start.qxs", v));
  EXPECT_FALSE(ReadArchiveFile("start.qxs", nullptr, nullptr));
}

TEST_F(ArchiveTest, IndexIsKeptUntilReset) {
  ASSERT_TRUE(WriteArchive("data01.qxc", {{"a", Bytes("one")}}));
  EXPECT_EQ(ReadString("a"), "one");
  // A new archive under the same name is not seen until the indexes are reset: the old
  // index still names "a" (its data is re-read from the file, here at other offsets).
  ASSERT_TRUE(WriteArchive("data01.qxc", {{"b", Bytes("two")}}));
  EXPECT_EQ(ReadString("b"), "<missing>");
  // After the reset the next lookup reads the index from disk again: the new name appears and the
  // old one is gone.
  ResetArchives();
  EXPECT_EQ(ReadString("b"), "two");
  EXPECT_EQ(ReadString("a"), "<missing>");
}

TEST_F(ArchiveTest, MemberCutOffAfterLoadingFallsBackToOlderArchive) {
  ASSERT_TRUE(WriteArchive("data02.qxc", {{"x", Bytes("old")}}));
  std::vector<uint8_t> newer = test::BuildArchive({{"x", Bytes("newer data")}});
  ASSERT_TRUE(WriteBytes("data05.qxc", newer));
  EXPECT_EQ(ReadString("x"), "newer data");
  // Cut the file inside the member's data: the loaded index now points past the end.
  std::filesystem::resize_file("data05.qxc", 30);
  EXPECT_EQ(ReadString("x"), "old");
  std::unique_ptr<uint8_t[]> buffer;
  uint32_t size = 0;
  ASSERT_TRUE(ReadArchiveFile("x", &buffer, &size));
  // The size belongs to the older "old"; nothing of the failed 10-byte read may remain in it.
  EXPECT_EQ(size, 3u);
}

// Eight threads make their first lookup against an index that is not loaded yet. Each thread
// writes only its own slot of ok, so the counters need no lock, and they are read after all
// threads have joined.
TEST_F(ArchiveTest, ConcurrentFirstLookupsLoadOnce) {
  std::vector<test::ArchiveMember> members;
  for (int i = 0; i < 2000; ++i)
    members.push_back({"m" + std::to_string(i), Bytes(std::to_string(i))});
  ASSERT_TRUE(WriteArchive("data04.qxc", members));
  std::vector<std::thread> threads;
  std::vector<int> ok(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &ok] {
      // A step of 97 gives each thread 21 names spread over the 2000 members.
      for (int i = t; i < 2000; i += 97) {
        std::vector<uint8_t> v;
        std::string name = "M" + std::to_string(i);
        if (ReadArchiveFileToVector(name.c_str(), v) &&
            std::string(v.begin(), v.end()) == std::to_string(i)) {
          ++ok[t];
        } else {
          // At most 20 later successes can follow, so one failure keeps the count below zero for
          // good.
          ok[t] = -100000;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_GT(ok[t], 0) << "thread " << t;
}

TEST_F(ArchiveTest, ReadGameFileTakesArchiveThenDisk) {
  ASSERT_TRUE(WriteArchive("data01.qxc", {{"both.txt", Bytes("archive")}}));
  ASSERT_TRUE(WriteBytes("both.txt", Bytes("disk")));
  ASSERT_TRUE(WriteBytes("Plain.TXT", Bytes("plain")));
  std::filesystem::create_directory("Sub");
  ASSERT_TRUE(WriteBytes("Sub/Inner.dat", Bytes("inner")));
  std::vector<uint8_t> v;
  ASSERT_TRUE(ReadGameFile("both.txt", v));
  EXPECT_EQ(std::string(v.begin(), v.end()), "archive");
  ASSERT_TRUE(ReadGameFile("plain.txt", v));
  EXPECT_EQ(std::string(v.begin(), v.end()), "plain");
  // On disk a backslash separates folders and each part of the path is matched without case,
  // unlike the byte-for-byte separators inside an archive.
  ASSERT_TRUE(ReadGameFile("sub\\inner.DAT", v));
  EXPECT_EQ(std::string(v.begin(), v.end()), "inner");
  EXPECT_FALSE(ReadGameFile("missing.txt", v));
  EXPECT_FALSE(ReadGameFile(nullptr, v));
}

TEST_F(ArchiveTest, ArchiveObjectDirectly) {
  ASSERT_TRUE(WriteArchive("mine.qxc", {{"a", Bytes("1")}, {"b", Bytes("22")}}));
  Archive a;
  a.SetFileName("mine.qxc");
  std::vector<uint8_t> v;
  // No explicit load is needed: the first read brings in the index and sets indexLoaded.
  EXPECT_TRUE(a.ReadEntryToVector("B", v));
  EXPECT_EQ(v.size(), 2u);
  EXPECT_TRUE(a.indexLoaded.load());
  EXPECT_EQ(a.entryCount, 2);
  ASSERT_EQ(a.entries.size(), 2u);
  EXPECT_EQ(a.entries[1].name, "b");
  // Freeing returns the object to its unloaded state but keeps the file name, so the next read can
  // load the index again.
  a.FreeIndex();
  EXPECT_EQ(a.entryCount, 0);
  EXPECT_TRUE(a.entries.empty());
  EXPECT_TRUE(a.ReadEntryToVector("a", v));  // loads again
  ASSERT_TRUE(WriteArchive("mine.qxc", {{"c", Bytes("3")}}));
  // An explicit load replaces an index that is already there, without FreeIndex first.
  a.LoadIndex();  // reads the changed file at once
  EXPECT_EQ(a.entryCount, 1);
  EXPECT_TRUE(a.ReadEntryToVector("C", v));

  Archive missing;
  missing.SetFileName("absent.qxc");
  EXPECT_FALSE(missing.ReadEntry("a", nullptr, nullptr));
  EXPECT_EQ(missing.entryCount, 0);
}

TEST(ArchiveEntryTest, SetNameStopsAtZero) {
  ArchiveEntry e;
  // The length is given because a plain literal would already end at the zero, and SetName would
  // never see the bytes behind it.
  e.SetName(std::string_view("ab\0cd", 5));
  EXPECT_EQ(e.name, "ab");
}

// Hostile indexes. Each case edits a two-member archive ("good" then "bad"); the good
// member must still read unless the case breaks the whole index, and nothing is read from
// outside the file (ASan would see it).
struct HostileCase {
  const char* what;
  std::function<void(std::vector<uint8_t>&)> edit;
  // False for damage that leaves no way to find the index, which takes the good member down as
  // well.
  bool goodReadable;
};

// Byte positions of two little-endian 32-bit fields. The second ends at byte 24, so a file of 23
// bytes has no complete header.
constexpr size_t kHeaderIndexOffset = 16;
constexpr size_t kHeaderIndexSize = 20;

// Reads the offset from the bytes as they are now, so a case that also changes the header has to
// set its entry fields first.
size_t IndexOffset(const std::vector<uint8_t>& f) {
  return LoadU32LE(f.data() + kHeaderIndexOffset);
}
// Field k (0 name offset, 1 name length, 2 data offset, 3 data size) of the second entry.
void SetBadField(std::vector<uint8_t>& f, int k, uint32_t v) {
  // An entry takes 20 bytes, so the 20 steps over "good". The data size, k = 3, lies 32 bytes from
  // the start of the index.
  StoreU32LE(f.data() + IndexOffset(f) + 20 + 4 * k, v);
}

TEST_F(ArchiveTest, HostileIndexesRefuseOnlyTheBadMember) {
  const uint32_t kBig = 0xFFFFFF00u;
  // An index size of 39 holds one whole entry and 19 stray bytes, so only "good" remains. An index
  // offset of 0xFFFFFFF0 plus 40 bytes would wrap to 24 in 32 bits, which lies inside the file, so
  // the sum needs a wider type.
  const std::vector<HostileCase> cases = {
      {"data runs past the file", [](auto& f) { SetBadField(f, 3, uint32_t(f.size())); }, true},
      {"data offset past the file", [](auto& f) { SetBadField(f, 2, uint32_t(f.size()) + 1); },
       true},
      {"data offset + size wraps 32 bits",
       [kBig](auto& f) {
         // 0xFFFFFF00 + 0x200 is 0x100 in 32 bits, an end that lies before its own start.
         SetBadField(f, 2, kBig);
         SetBadField(f, 3, 0x200);
       },
       true},
      {"data size 0xFFFFFFFF",
       [](auto& f) {
         // From offset 0 the sum itself does not overflow, but one more byte for the closing zero
         // would turn a 32-bit buffer size into 0.
         SetBadField(f, 2, 0);
         SetBadField(f, 3, 0xFFFFFFFFu);
       },
       true},
      {"name not terminated inside its length", [](auto& f) { SetBadField(f, 1, 3); }, true},
      {"name length 0", [](auto& f) { SetBadField(f, 1, 0); }, true},
      {"name runs past the file", [](auto& f) { SetBadField(f, 1, uint32_t(f.size())); }, true},
      {"name offset + length wraps",
       [kBig](auto& f) {
         SetBadField(f, 0, kBig);
         SetBadField(f, 1, 0x200);
       },
       true},
      {"name offset at the very end", [](auto& f) { SetBadField(f, 0, uint32_t(f.size())); }, true},
      {"index size not a multiple of 20",
       [](auto& f) { StoreU32LE(f.data() + kHeaderIndexSize, 39); }, true},
      {"index size past a file cut inside the second entry",
       [](auto& f) {
         // This size claims over 214 million entries, so the count has to be bounded by the bytes
         // the file really has. The size is stored before the cut.
         StoreU32LE(f.data() + kHeaderIndexSize, 0xFFFFFFF0u);
         f.resize(f.size() - 5);
       },
       true},
      {"index cut inside the second entry", [](auto& f) { f.resize(f.size() - 5); }, true},
      {"index offset past the file",
       [](auto& f) { StoreU32LE(f.data() + kHeaderIndexOffset, uint32_t(f.size()) + 8); }, false},
      {"index offset wraps with its size",
       [](auto& f) { StoreU32LE(f.data() + kHeaderIndexOffset, 0xFFFFFFF0u); }, false},
      {"header cut short", [](auto& f) { f.resize(23); }, false},
      {"empty file", [](auto& f) { f.clear(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case reuses the same file name, so without a reset the index of the previous case would
    // answer.
    ResetArchives();
    std::vector<uint8_t> f = test::BuildArchive({{"good", Bytes("fine")}, {"bad", Bytes("evil")}});
    c.edit(f);
    ASSERT_TRUE(WriteBytes("data01.qxc", f));
    EXPECT_EQ(ReadString("good"), c.goodReadable ? "fine" : "<missing>");
    EXPECT_EQ(ReadString("bad"), "<missing>");
    std::unique_ptr<uint8_t[]> buffer;
    uint32_t size = 0;
    EXPECT_FALSE(ReadArchiveFile("bad", &buffer, &size));
  }
}

TEST(ParseArchiveIndexTest, ReadsFromMemory) {
  std::vector<uint8_t> f = test::BuildArchive({{"one", Bytes("1")}, {"two", Bytes("22")}});
  // The parser sees the archive only through this callback, which returns how many bytes it
  // copied: fewer than asked for near the end, 0 from the end on.
  auto readAt = [&f](uint64_t offset, void* out, size_t count) -> size_t {
    // Must come first, since the unsigned subtraction below would wrap for an offset past the end.
    if (offset >= f.size()) return 0;
    size_t n = std::min<size_t>(count, f.size() - size_t(offset));
    std::memcpy(out, f.data() + offset, n);
    return n;
  };
  auto entries = ParseArchiveIndex(f.size(), readAt);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "one");
  EXPECT_EQ(entries[1].name, "two");
  EXPECT_EQ(entries[1].dataSize, 2u);
  // Data offsets count from the start of the file, not from the end of the header.
  EXPECT_EQ(f[entries[1].dataOffset], '2');
}

}  // namespace
}  // namespace quox
