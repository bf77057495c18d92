/*
 * Checks the three steps by which the program keeps to one instance per game directory. A
 * directory is turned into one flat file name, a folder for the lock file is chosen from the
 * environment, and Acquire takes the named lock in that folder. An empty folder string means that
 * no folder is usable, and Acquire answers it with Unavailable, so the result of one step can be
 * handed straight to the next.
 */
#include "app/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/text.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quox {
namespace {

namespace fs = std::filesystem;

TEST(InstanceLockName, ReplacesSeparatorsAndFitsOneFileName) {
  struct Row {
    std::string dir, name;
  } rows[] = {
      {"/", "QuoxSystemRunning-_"},
      {"/home/u/Games/Title", "QuoxSystemRunning-_home_u_Games_Title"},
      {"/home/u/ゲーム", "QuoxSystemRunning-_home_u_ゲーム"},
  };
  for (const Row& r : rows) EXPECT_EQ(InstanceLockName(r.dir), r.name) << r.dir;

  // 255 bytes exactly at the limit stay as they are.
  std::string fits = "/" + std::string(kInstanceLockNameMax - 19, 'a');
  // The prefix takes 18 bytes and the leading "/" becomes one "_", which leaves the limit minus 19
  // bytes for the letters.
  EXPECT_EQ(InstanceLockName(fits).size(), kInstanceLockNameMax);
  EXPECT_EQ(InstanceLockName(fits), "QuoxSystemRunning-_" + fits.substr(1));
}

TEST(InstanceLockName, LongDirectoriesKeepTheirTailAndStayDistinct) {
  const std::string tail = "/the/last/part/of/the/path";
  const std::string a = "/x" + std::string(300, 'a') + tail;
  const std::string b = "/y" + std::string(300, 'a') + tail;
  const std::string na = InstanceLockName(a), nb = InstanceLockName(b);
  // Each directory has 2 + 300 + 26 = 328 bytes, too many once the prefix is added. In plain ASCII
  // a cut can fall at any byte, so the shortened name fills the limit exactly.
  EXPECT_EQ(na.size(), kInstanceLockNameMax);
  EXPECT_EQ(na.rfind("QuoxSystemRunning-", 0), 0u);
  EXPECT_TRUE(na.ends_with("_the_last_part_of_the_path"));
  // Same tail, different fronts: the hash of the whole directory tells them apart.
  EXPECT_NE(na, nb);
  EXPECT_EQ(InstanceLockName(a), na);

  // A cut never starts inside a multi-byte character.
  const std::string wide = "/" + std::string(100, 'a');
  std::string japanese = wide;
  for (int i = 0; i < 100; ++i) japanese += "あ";
  const std::string nj = InstanceLockName(japanese);
  // The directory has 101 + 300 = 401 bytes. Moving the cut to the start of a three-byte character
  // can leave the name just under the limit, hence "at most" here.
  EXPECT_LE(nj.size(), kInstanceLockNameMax);
  EXPECT_TRUE(IsValidUtf8(nj));
  EXPECT_TRUE(nj.ends_with("あああ"));
}

TEST(InstanceLock, SecondHolderIsRefusedUntilTheFirstReleases) {
  test::ScopedTempDir dir;
  InstanceLock first, second;
  EXPECT_EQ(first.Acquire(dir.path(), "QuoxSystemRunning-_g"), InstanceLockResult::Acquired);
  EXPECT_TRUE(first.Held());
  // Both holders live in one process, so the lock has to conflict between two objects and not just
  // between two processes.
  EXPECT_EQ(second.Acquire(dir.path(), "QuoxSystemRunning-_g"), InstanceLockResult::AlreadyRunning);
  EXPECT_FALSE(second.Held());
  // Another directory's lock is independent.
  InstanceLock other;
  EXPECT_EQ(other.Acquire(dir.path(), "QuoxSystemRunning-_h"), InstanceLockResult::Acquired);
  first.Release();
  EXPECT_EQ(second.Acquire(dir.path(), "QuoxSystemRunning-_g"), InstanceLockResult::Acquired);

  InstanceLock broken;
  // A missing folder, a name that is really a path and an empty folder tell nothing about another
  // instance, so they must not come back as AlreadyRunning.
  EXPECT_EQ(broken.Acquire(dir.path() + "/missing", "x"), InstanceLockResult::Unavailable);
  EXPECT_EQ(broken.Acquire(dir.path(), "a/b"), InstanceLockResult::Unavailable);
  EXPECT_EQ(broken.Acquire("", "x"), InstanceLockResult::Unavailable);
}

using test::ScopedEnv;

TEST(InstanceLockDirectory, RuntimeDirectoryElseAPrivateFolderUnderTemp) {
  test::ScopedTempDir dir;
  {
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().c_str());
    EXPECT_EQ(InstanceLockDirectory(), dir.path());
  }
  // The runtime directory takes precedence, so it has to be out of the way before TMPDIR is looked
  // at.
  ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
  ScopedEnv tmp("TMPDIR", dir.path().c_str());
  const std::string expected = dir.path() + "/quox-" + std::to_string(getuid());
  EXPECT_EQ(InstanceLockDirectory(), expected);
  struct stat st {};
  ASSERT_EQ(stat(expected.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(InstanceLockDirectory(), expected);  // an existing private folder is reused

  // A folder that others may write to is not trusted with the lock.
  chmod(expected.c_str(), 0777);
  EXPECT_EQ(InstanceLockDirectory(), "");
  // fs::remove deletes a directory only when it is empty; the name must be free before the link
  // can take it.
  fs::remove(expected);
  fs::create_directory_symlink(dir.path(), expected);
  EXPECT_EQ(InstanceLockDirectory(), "");
}

}  // namespace
}  // namespace quox
