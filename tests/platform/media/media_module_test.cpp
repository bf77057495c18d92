// The media module's loader: the module beside the test program loads and answers, and a
// missing or foreign file gives a reason instead of a table.
#include "platform/media/media_module.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace quox {
namespace {

TEST(MediaModuleTest, TheModuleBesideTheProgramLoads) {
  std::string reason;
  const MediaModuleTable* table = MediaModule(&reason);
  ASSERT_NE(table, nullptr) << reason;
  EXPECT_EQ(table->version, kMediaModuleVersion);
  // A file that is no movie is refused through the table with the decoder's reason.
  char text[256] = {};
  EXPECT_EQ(table->movieOpen("/nonexistent/none.mpg", false, text, sizeof text), nullptr);
  EXPECT_STRNE(text, "");
  // The same answer again, without a second load.
  EXPECT_EQ(MediaModule(nullptr), table);
}

TEST(MediaModuleTest, MissingOrForeignFilesGiveAReason) {
  test::ScopedTempDir dir;
  const std::string junk = dir.path() + "/" + kMediaModuleFileName;
  std::ofstream(junk) << "not a shared library";
  for (const std::string& path : {dir.path() + "/absent.so", junk}) {
    std::string reason;
    EXPECT_EQ(LoadMediaModuleFile(path, &reason), nullptr) << path;
    EXPECT_NE(reason.find("the media module cannot be loaded"), std::string::npos) << reason;
  }
}

}  // namespace
}  // namespace quox
