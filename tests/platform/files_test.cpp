#include "platform/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/errors.h"
#include "platform/text.h"
#include "platform/winapi.h"
#include "support/temp_dir.h"

namespace quox {
namespace {

void Touch(const std::string& path, const std::string& body = "x") {
  std::ofstream(path, std::ios::binary) << body;
}

std::string Slurp(const std::string& gameName) {
  std::vector<uint8_t> b;
  if (!ReadDiskFile(gameName, b)) return "<missing>";
  return std::string(b.begin(), b.end());
}

TEST(DiskLookup, MatchesComponentsWithoutCaseAndMapsBackslashes) {
  test::ScopedTempDir dir;
  ::mkdir("Bg", 0777);
  Touch("Bg/Title.BMP", "pic");
  EXPECT_EQ(Slurp("bg\\title.bmp"), "pic");
  EXPECT_EQ(Slurp("BG/TITLE.bmp"), "pic");
  EXPECT_EQ(GetDiskEntryKind("BG"), DiskEntryKind::Directory);
  EXPECT_EQ(GetDiskEntryKind("bg\\title.bmp"), DiskEntryKind::File);
  EXPECT_FALSE(FindDiskPath("bg\\none.bmp").has_value());
  EXPECT_EQ(GetLastErrorCode(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(FindDiskPath("nodir\\x").has_value());
  EXPECT_EQ(GetLastErrorCode(), ERROR_PATH_NOT_FOUND);
}

TEST(DiskLookup, FindsJapaneseNamesStoredAsUtf8OrCp932) {
  test::ScopedTempDir dir;
  // "表示" has 0x5C as a trail byte, which is not a separator.
  const std::string cp932 = Utf8ToCp932("表示.txt");
  Touch("表示.txt", "utf8");
  EXPECT_EQ(Slurp(cp932), "utf8");
  const std::string raw = Utf8ToCp932("背景");
  ::mkdir(raw.c_str(), 0777);
  Touch(raw + "/A.txt", "raw");
  EXPECT_EQ(Slurp(raw + "\\a.TXT"), "raw");
}

TEST(AtomicWrite, ReplacesTheFileAndLeavesNoTemporaryBehind) {
  test::ScopedTempDir dir;
  Touch("System.cn", "old");
  ::chmod("System.cn", 0640);
  const uint8_t bytes[] = {'n', 'e', 'w'};
  ASSERT_TRUE(AtomicWriteFile("system.cn", bytes));
  EXPECT_EQ(Slurp("System.cn"), "new");
  struct stat st;
  ASSERT_EQ(::stat("System.cn", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  auto all = FindDiskMatches("*");
  ASSERT_EQ(all.size(), 1u);
}

int g_flushes = 0;

// Skipping the flush still replaces the file by a rename and leaves no temporary; the
// default write flushes once.
TEST(AtomicWrite, SkippedFlushStillRenames) {
  test::ScopedTempDir dir;
  Touch("savedata.000", "old");
  g_flushes = 0;
  SetAtomicWriteFlushHook([](const char*) { ++g_flushes; });
  const uint8_t bytes[] = {'n', 'e', 'w'};
  ASSERT_TRUE(AtomicWriteFile("savedata.000", bytes, AtomicFlush::Skip));
  EXPECT_EQ(g_flushes, 0);
  EXPECT_EQ(Slurp("savedata.000"), "new");
  EXPECT_EQ(FindDiskMatches("*").size(), 1u);
  ASSERT_TRUE(AtomicWriteFile("savedata.001", bytes));
  EXPECT_EQ(g_flushes, 1);
  SetAtomicWriteFlushHook(nullptr);
  EXPECT_EQ(Slurp("savedata.001"), "new");
}

TEST(AtomicWrite, FailureLeavesTheOldFile) {
  test::ScopedTempDir dir;
  ::mkdir("ro", 0777);
  Touch("ro/save.dat", "old");
  const uint8_t bytes[] = {1, 2, 3};
  // Writing into a missing directory fails cleanly.
  EXPECT_FALSE(AtomicWriteFile("missing\\save.dat", bytes));
  // A directory in the way of the rename fails and removes the temporary file.
  ::mkdir("ro/dir.dat", 0777);
  EXPECT_FALSE(AtomicWriteFile("ro\\dir.dat", bytes));
  EXPECT_EQ(FindDiskMatches("ro\\*").size(), 2u);
  EXPECT_EQ(Slurp("ro\\save.dat"), "old");
}

// A write killed between its temporary file and the rename (a child process that kills
// itself there) leaves the old file and one temporary; the start-up clean-up removes that
// one and nothing that merely looks like it.
TEST(AtomicWrite, AWriteKilledBeforeItsRenameLeavesATemporaryThatTheCleanUpRemoves) {
  test::ScopedTempDir dir;
  Touch("save01.dat", "old");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SetAtomicWriteBeforeRenameHook([](const char*) { ::raise(SIGKILL); });
    const uint8_t bytes[] = {'n', 'e', 'w'};
    AtomicWriteFile("save01.dat", bytes);
    ::_exit(0);  // not reached
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(Slurp("save01.dat"), "old");
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator("."))
    left.push_back(e.path().filename().string());
  ASSERT_EQ(left.size(), 2u);
  const std::string stale = left[0].find(".tmp.") != std::string::npos ? left[0] : left[1];
  EXPECT_EQ(stale.rfind(".save01.dat.tmp.", 0), 0u) << stale;
  EXPECT_EQ(Slurp(stale), "new");

  // Near misses stay: other suffix lengths or characters, no leading dot, no name, a
  // directory of the pattern.
  const char* kept[] = {".save01.dat.tmp.ABC12",
                        ".save01.dat.tmp.ABC1234",
                        ".save01.dat.tmp.AB-123",
                        "save01.dat.tmp.ABC123",
                        "..tmp.ABC123",
                        ".a.tmp.ABC123.bak",
                        ".notes.tmp"};
  for (const char* name : kept) Touch(name);
  ::mkdir(".d.tmp.ABC123", 0777);
  Touch(".System.cn.tmp.q1W2e3");
  EXPECT_EQ(RemoveStaleAtomicWriteFiles(""), 2);
  for (const char* name : kept) EXPECT_EQ(GetDiskEntryKind(name), DiskEntryKind::File) << name;
  EXPECT_EQ(GetDiskEntryKind(".d.tmp.ABC123"), DiskEntryKind::Directory);
  EXPECT_EQ(GetDiskEntryKind(stale), DiskEntryKind::None);
  EXPECT_EQ(GetDiskEntryKind(".System.cn.tmp.q1W2e3"), DiskEntryKind::None);
  EXPECT_EQ(Slurp("save01.dat"), "old");
  // A directory given by path works the same.
  ::mkdir("saves", 0777);
  Touch("saves/.a.dat.tmp.zzzzzz");
  EXPECT_EQ(RemoveStaleAtomicWriteFiles(dir.path() + "/saves"), 1);
}

TEST(DiskMatches, WildcardsWithoutCaseAndDirectoriesFlagged) {
  test::ScopedTempDir dir;
  ::mkdir("save", 0777);
  Touch("save/a.DAT");
  Touch("save/b.txt");
  ::mkdir("save/sub.dat", 0777);
  auto m = FindDiskMatches("SAVE\\*.dat");
  ASSERT_EQ(m.size(), 2u);
  EXPECT_FALSE(m[0].isDirectory);
  EXPECT_TRUE(m[1].isDirectory);
  EXPECT_EQ(FindDiskMatches("save\\?.txt").size(), 1u);
  EXPECT_EQ(FindDiskMatches("save\\*.bmp").size(), 0u);
}

TEST(DiskFile, ReadSeekSizeAndCopy) {
  test::ScopedTempDir dir;
  Touch("f.bin", "0123456789");
  DiskFile f;
  ASSERT_TRUE(f.OpenRead("F.BIN"));
  EXPECT_FALSE(f.OpenRead("F.BIN"));  // already open
  EXPECT_EQ(f.Size(), 10);
  ASSERT_TRUE(f.Seek(-3, 2));
  char buf[8] = {};
  EXPECT_EQ(f.Read(buf, sizeof buf), 3u);
  EXPECT_STREQ(buf, "789");
  f.Close();
  ASSERT_TRUE(CopyDiskFile("f.bin", "f.bin.bak"));
  EXPECT_EQ(Slurp("f.bin.bak"), "0123456789");
  EXPECT_TRUE(DeleteDiskFile("F.bin.BAK"));
  EXPECT_EQ(GetDiskEntryKind("f.bin.bak"), DiskEntryKind::None);
  EXPECT_TRUE(CreateDiskDirectory("newdir"));
  EXPECT_FALSE(CreateDiskDirectory("NEWDIR"));
  DiskFileTimes t;
  EXPECT_TRUE(GetDiskFileTimes("f.bin", t));
  EXPECT_GT(t.lastWrite, 0);
}

}  // namespace
}  // namespace quox
