/*
 * Exercises the store of read marks, from lookups in memory to the file Already.dat and the script
 * command that writes it. A lookup finds or creates a byte array under a script name and a size.
 * Serializing turns those nodes into one block of bytes, and parsing builds them again from such a
 * block. Choice memory sits on the same arrays under names that begin with a dot. The tests that
 * touch the disk, message boxes or clock go through ScriptHarness; the others use a bare store.
 */
#include "script/already_read.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/bytes.h"
#include "platform/files.h"
#include "support/archive_writer.h"
#include "support/script_harness.h"

namespace quox {
namespace {

using test::ScriptHarness;

// Spells out the number with the least significant byte first, so the expected file does not
// depend on the host's byte order: U32(48) gives {48, 0, 0, 0}.
std::vector<uint8_t> U32(uint32_t v) {
  return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& part) {
  out.insert(out.end(), part.begin(), part.end());
}
// Takes a string_view with an explicit length, because the magic and the names carry a zero byte
// that a plain C string would lose.
void Append(std::vector<uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

// The layout is a 20-byte header (12 bytes of magic, record count, index offset), then name and
// data of the records one after the other, then the index with four numbers for a record.
TEST(AlreadyReadTest, SerializesByteForByte) {
  AlreadyReadStore store;
  uint8_t* a = GetAlreadyReadArray(store, "a.qxs", 3);
  a[0] = 1;
  a[2] = 1;
  GetAlreadyReadArray(store, "", 4);          // empty name: not written
  GetAlreadyReadArray(store, "zero.qxs", 0);  // size 0: not written
  uint8_t* c = GetAlreadyReadArray(store, ".SELECTCOUNT:7", 4);
  c[0] = 5;

  std::vector<uint8_t> want;
  Append(want, std::string_view("QXALREADY01\0", 12));
  Append(want, U32(2));
  // The index starts behind the last data byte: 20 + 6 + 3 + 15 + 4 = 48. The name lengths 6 and
  // 15 include the closing zero.
  Append(want, U32(20 + 6 + 3 + 15 + 4));
  Append(want, std::string_view("a.qxs\0", 6));            // 20
  Append(want, {1, 0, 1});                                 // 26
  Append(want, std::string_view(".SELECTCOUNT:7\0", 15));  // 29
  Append(want, {5, 0, 0, 0});                              // 44
  // An index entry holds name offset, name length, data size and data offset, so the first one
  // reads 20, 6, 3, 26. All offsets count from the start of the file.
  for (uint32_t v : {20u, 6u, 3u, 26u, 29u, 15u, 4u, 44u}) Append(want, U32(v));
  EXPECT_EQ(SerializeAlreadyRead(store), want);
}

TEST(AlreadyReadTest, KeyIgnoresAsciiCaseButNotSizeOrTrailBytes) {
  AlreadyReadStore store;
  uint8_t* a = GetAlreadyReadArray(store, "Start.qxs", 10);
  EXPECT_EQ(GetAlreadyReadArray(store, "START.QXS", 10), a);
  // The size is part of the key: a script whose length changed gets a fresh array instead of marks
  // that belong to other positions.
  EXPECT_NE(GetAlreadyReadArray(store, "start.qxs", 11), a);
  // 0x82 0x61 and 0x82 0x41 are two different double-byte characters.
  uint8_t* w = GetAlreadyReadArray(store, "\x82\x61.qxs", 4);
  EXPECT_NE(GetAlreadyReadArray(store, "\x82\x41.qxs", 4), w);
  EXPECT_EQ(store.nodes.size(), 4u);
  // Arrays are zeroed when created, so an unread position needs no separate setup.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(a[i], 0);
}

TEST(AlreadyReadTest, NewArraysWaitForAWriterHoldingTheLock) {
  // The list must not grow while the UI thread writes it.
  AlreadyReadStore store;
  GetAlreadyReadArray(store, "a.qxs", 2);
  std::atomic<bool> added{false};
  // Declared outside the locked block so that the join comes after the lock is released. Joining
  // while the guard still lives would deadlock, since the engine thread waits for that same lock.
  std::thread engine;
  {
    std::lock_guard<CriticalSection> writer(store.lock);
    engine = std::thread([&] {
      GetAlreadyReadArray(store, "b.qxs", 2);
      added = true;
    });
    // Gives the engine thread time to reach the lock. An insert that did not wait would show in
    // both checks below.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(added.load());
    EXPECT_EQ(store.nodes.size(), 1u);
  }
  engine.join();
  EXPECT_TRUE(added.load());
  EXPECT_EQ(store.nodes.size(), 2u);
}

TEST(AlreadyReadTest, FileRoundTripKeepsBothSizesOfAChangedScript) {
  ScriptHarness h;
  AlreadyReadStore& store = h.store();
  uint8_t* old = GetAlreadyReadArray(store, "s.qxs", 120);
  old[119] = 1;
  uint8_t* now = GetAlreadyReadArray(store, "s.qxs", 130);
  now[0] = 1;
  ASSERT_TRUE(WriteAlreadyReadFile(store));
  std::vector<uint8_t> file;
  ASSERT_TRUE(ReadDiskFile("Already.dat", file));
  // The file holds exactly the serialized bytes, with nothing added around them.
  EXPECT_EQ(file, SerializeAlreadyRead(store));

  AlreadyReadStore back;
  ASSERT_TRUE(ReadAlreadyReadFile(back));
  ASSERT_EQ(back.nodes.size(), 2u);
  // These lookups hit the loaded nodes even in another letter case. A miss would create a zeroed
  // array, and the mark would read 0.
  EXPECT_EQ(GetAlreadyReadArray(back, "S.QXS", 120)[119], 1);
  EXPECT_EQ(GetAlreadyReadArray(back, "S.QXS", 130)[0], 1);
  // Equal bytes also prove that loading keeps the order of the nodes.
  EXPECT_EQ(SerializeAlreadyRead(back), file);
  // A store that already holds nodes does not read again.
  EXPECT_TRUE(ReadAlreadyReadFile(back));
  EXPECT_EQ(back.nodes.size(), 2u);
}

TEST(AlreadyReadTest, SaveDirectoryIsUsed) {
  ScriptHarness h;
  ASSERT_TRUE(CreateDiskDirectory("save"));
  // The value brings its own trailing backslash; the file name follows directly behind it.
  h.store().directory = "save\\";
  GetAlreadyReadArray(h.store(), "x", 1);
  EXPECT_TRUE(WriteAlreadyReadFile(h.store()));
  EXPECT_EQ(GetDiskEntryKind("save\\Already.dat"), DiskEntryKind::File);
  EXPECT_EQ(GetDiskEntryKind("Already.dat"), DiskEntryKind::None);
}

TEST(AlreadyReadTest, EmptyStoreLeavesAnExistingFileAlone) {
  ScriptHarness h;
  ASSERT_TRUE(test::WriteBytes("Already.dat", {'o', 'l', 'd'}));
  // With no nodes there is nothing to save, and that counts as success. Writing an empty file here
  // would wipe the marks of earlier sessions.
  EXPECT_TRUE(WriteAlreadyReadFile(h.store()));
  std::vector<uint8_t> file;
  ASSERT_TRUE(ReadDiskFile("Already.dat", file));
  EXPECT_EQ(file, (std::vector<uint8_t>{'o', 'l', 'd'}));
}

TEST(AlreadyReadTest, ForeignOrBrokenFilesAreRefusedOrSkippedSilently) {
  // A good file with one record: "ab" + 2 data bytes.
  auto good = [] {
    std::vector<uint8_t> f;
    Append(f, std::string_view("QXALREADY01\0", 12));
    Append(f, U32(1));
    // The index begins at 20 + 3 + 2 = 25, so the patches below hit the name offset at 25 and the
    // data size at 33. The whole file is 41 bytes long.
    Append(f, U32(25));
    Append(f, std::string_view("ab\0", 3));  // 20
    Append(f, {7, 8});                       // 23
    for (uint32_t v : {20u, 3u, 2u, 23u}) Append(f, U32(v));
    return f;
  };
  struct Case {
    const char* what;
    void (*patch)(std::vector<uint8_t>&);
    bool accepted;
    size_t nodes;
  };
  // Damage to the header or the index bounds refuses the file, while a bad record is dropped and
  // the file still accepted. Two values probe 32-bit overflow: 0x10000001 entries of 16 bytes wrap
  // to 16, and a data size of 0xFFFFFFFF added to offset 23 wraps to 22.
  const Case cases[] = {
      {"good", [](std::vector<uint8_t>&) {}, true, 1},
      {"19 bytes", [](std::vector<uint8_t>& f) { f.resize(19); }, false, 0},
      {"other magic", [](std::vector<uint8_t>& f) { f[10] = '2'; }, false, 0},
      {"index outside", [](std::vector<uint8_t>& f) { StoreU32LE(f.data() + 16, 30); }, false, 0},
      {"count too large", [](std::vector<uint8_t>& f) { StoreU32LE(f.data() + 12, 0x10000001); },
       false, 0},
      {"name outside", [](std::vector<uint8_t>& f) { StoreU32LE(f.data() + 25, 4000); }, true, 0},
      {"data outside", [](std::vector<uint8_t>& f) { StoreU32LE(f.data() + 33, 0xFFFFFFFF); }, true,
       0},
      {"size past end", [](std::vector<uint8_t>& f) { StoreU32LE(f.data() + 33, 24); }, true, 0},
      {"unterminated name",
       [](std::vector<uint8_t>& f) {
         f.push_back('z');  // the last byte of the file, with no zero behind it
         // The name now starts at byte 41 of a 42-byte file, so a search for its zero would run
         // past the end.
         StoreU32LE(f.data() + 25, uint32_t(f.size() - 1));
       },
       true, 0},
      {"zero name offset", [](std::vector<uint8_t>& f) { StoreU32LE(f.data() + 25, 0); }, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> f = good();
    c.patch(f);
    AlreadyReadStore store;
    EXPECT_EQ(ParseAlreadyRead(store, f), c.accepted);
    EXPECT_EQ(store.nodes.size(), c.nodes);
  }
  // Through the file: no message for a short or foreign file.
  ScriptHarness h;
  ASSERT_TRUE(test::WriteBytes("Already.dat", std::vector<uint8_t>(19, 'Q')));
  EXPECT_FALSE(ReadAlreadyReadFile(h.store()));
  EXPECT_EQ(h.boxes().Count(), 0u);
  AlreadyReadStore fine;
  EXPECT_TRUE(ParseAlreadyRead(fine, good()));
  EXPECT_EQ(GetAlreadyReadArray(fine, "AB", 2)[1], 8);
}

// The node ".SELECTCOUNT:n" stores the capacity of choice n as a 4-byte number, and ".SELECT:n" of
// exactly that size holds one byte per item.
TEST(AlreadyReadTest, ChoiceMemoryGrows) {
  AlreadyReadStore store;
  EXPECT_FALSE(IsChoiceSelected(store, 3, 0));
  ASSERT_EQ(store.nodes.size(), 1u);  // ".SELECTCOUNT:3" of 0 stays behind
  EXPECT_EQ(store.nodes[0]->name, ".SELECTCOUNT:3");
  EXPECT_EQ(store.nodes[0]->size, 4u);
  EXPECT_EQ(LoadU32LE(store.nodes[0]->data.get()), 0u);

  SetChoiceSelected(store, 3, 3, 1, 1);
  // Three items still get a capacity of 5, the minimum; the count node is updated in place.
  EXPECT_EQ(LoadU32LE(store.nodes[0]->data.get()), 5u);
  uint8_t* five = GetAlreadyReadArray(store, ".SELECT:3", 5);
  EXPECT_EQ(five[1], 1);
  EXPECT_TRUE(IsChoiceSelected(store, 3, 1));
  EXPECT_FALSE(IsChoiceSelected(store, 3, 0));
  // Item 5 is the first one beyond a capacity of 5 and reads as not selected.
  EXPECT_FALSE(IsChoiceSelected(store, 3, 5));

  SetChoiceSelected(store, 3, 8, 7, 1);
  EXPECT_EQ(LoadU32LE(store.nodes[0]->data.get()), 8u);
  uint8_t* eight = GetAlreadyReadArray(store, ".SELECT:3", 8);
  EXPECT_EQ(eight[1], 1);  // copied from the old array
  EXPECT_EQ(eight[7], 1);
  EXPECT_TRUE(IsChoiceSelected(store, 3, 7));
  // The count, the 5-byte array and the 8-byte array. Since the size belongs to the key, growing
  // creates a second node and copies the old marks into it.
  EXPECT_EQ(store.nodes.size(), 3u);  // the 5-byte array stays

  // An item beyond the count, or a negative one, changes nothing.
  SetChoiceSelected(store, 3, 2, 3, 1);
  SetChoiceSelected(store, 3, 8, -1, 1);
  EXPECT_EQ(store.nodes.size(), 3u);
}

TEST(AlreadyReadTest, AHugeStoredCapacityIsNotAllocated) {
  AlreadyReadStore store;
  StoreU32LE(GetAlreadyReadArray(store, ".SELECTCOUNT:1", 4), 0xFFFFFFF0u);
  EXPECT_FALSE(IsChoiceSelected(store, 1, 3));
  // The query must not create the ".SELECT:1" array, which would take almost 4 GB at this stored
  // capacity.
  EXPECT_EQ(store.nodes.size(), 1u);
  SetChoiceSelected(store, 1, 4, 2, 1);  // starts over at the minimum size
  EXPECT_TRUE(IsChoiceSelected(store, 1, 2));
  EXPECT_EQ(GetAlreadyReadArray(store, ".SELECTCOUNT:1", 4)[0], 5);
}

TEST(AlreadyReadTest, AlreadyDataWriteReportsTheWriterResult) {
  ScriptHarness h;
  GetAlreadyReadArray(h.store(), "x", 1);
  auto r = CmdAlreadyDataWrite(h.ctx(), 0, nullptr);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->number, 1);
  EXPECT_EQ(GetDiskEntryKind("Already.dat"), DiskEntryKind::File);

  // An unwritable directory: ten tries 100 ms apart, then Retry/Cancel (Cancel).
  h.store().directory = "no\\such\\dir\\";
  uint32_t before = h.clock().Now();
  r = CmdAlreadyDataWrite(h.ctx(), 0, nullptr);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->number, 0);
  // Ten waits of 100 ms, measured on the harness clock.
  EXPECT_EQ(h.clock().Now() - before, 1000u);
  ASSERT_EQ(h.boxes().Count(), 1u);
  EXPECT_EQ(h.boxes().TitleUtf8(0), "File Access Error");
  EXPECT_EQ(h.boxes().Boxes()[0].type, MB_RETRYCANCEL | MB_ICONEXCLAMATION);
  // rfind with position 0 tests for a prefix, which leaves the error code behind it open.
  EXPECT_EQ(h.boxes().TextUtf8(0).rfind("filename:no\\such\\dir\\Already.dat\nerrorcode:", 0), 0u);

  // Quiet: gives up at the first failure without a box.
  h.store().quiet = 1;
  r = CmdAlreadyDataWrite(h.ctx(), 0, nullptr);
  EXPECT_EQ(r->number, 0);
  // Still the one box from the failure before.
  EXPECT_EQ(h.boxes().Count(), 1u);
  // Arguments are not accepted.
  ScriptArg arg;
  EXPECT_FALSE(CmdAlreadyDataWrite(h.ctx(), 1, &arg));
}

}  // namespace
}  // namespace quox
