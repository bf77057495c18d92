// Archive extraction and the file checks: their argument forms against a fixture archive,
// the save-file dialog through a fake runner, the dialog's name limit, and a write that
// fails leaving the old file whole.
#include "app/file_commands.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/archive.h"
#include "core/system_data.h"
#include "display/window/display_host.h"
#include "display/window/game_window.h"
#include "platform/text.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/msgbox.h"
#include "platform/window/ui.h"
#include "support/archive_writer.h"
#include "support/command_args.h"
#include "support/headless_window.h"
#include "support/temp_dir.h"

namespace quox {
namespace {

using test::Args;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class FileCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GetSystemData().SetDefaults(nullptr);
    ASSERT_NO_FATAL_FAILURE(test::OpenHeadlessWindow(window_, host_));
    table_ = MakeCommandTable();
    BindFileCommands(table_);
    ASSERT_TRUE(test::WriteArchive(
        "data01.qxc", {{"bonus.bmp", test::Bytes("BONUS-DATA")}, {"Wall.txt", test::Bytes("W")}}));
    ResetArchives();
    ASSERT_TRUE(test::WriteBytes("ondisk.txt", test::Bytes("disk")));
    mkdir("save", 0755);
    ASSERT_TRUE(test::WriteBytes("save/a1.dat", test::Bytes("1")));
  }
  void TearDown() override {
    SetSaveFileDialogRunner(nullptr);
    test::CloseHeadlessWindow(window_, host_);
    ResetArchives();
    GetSystemData().SetDefaults(nullptr);
  }
  std::string Call(const char* name, const Args& a = Args()) {
    return test::Shown(test::CallCommand(table_, name, ctx_, a));
  }

  test::ScopedTempDir dir_;
  RecordingMessageBoxes boxes_;
  std::unique_ptr<classMainWindow> window_;
  std::unique_ptr<ScopedDisplayHost> host_;
  CommandTable table_;
  ScriptContext ctx_;
};

TEST_F(FileCommandsTest, ArgumentFormsAndResults) {
  int dialogs = 0;
  SetSaveFileDialogRunner([&](SaveFileRequest&) {
    ++dialogs;
    return false;
  });
  struct Row {
    const char* command;
    Args args;
    const char* result;
    size_t boxes;  // boxes shown so far
  } rows[] = {
      {"FileExtract", Args(), "0", 0},
      {"FileExtractDialog", Args(), "0", 0},
      {"FileExistCheck", Args(), "0", 0},
      {"FileExistCheckFromQXC", Args(), "0", 0},
      {"FileExtract", Args().Str("bonus.bmp"), "1", 0},
      {"FileExtract", Args().Str("BONUS.BMP").Str("copy.bin"), "1", 0},
      {"FileExtract", Args().Str("missing.bmp"), "0", 1},
      // Only the archives are searched, not the disk.
      {"FileExtract", Args().Str("ondisk.txt").Str("x.txt"), "0", 2},
      {"FileExtractDialog", Args().Str("bonus.bmp"), "0", 2},  // cancelled
      {"FileExistCheck", Args().Str("ondisk.txt"), "1", 2},
      {"FileExistCheck", Args().Str("save"), "0", 2},  // a directory
      {"FileExistCheck", Args().Str("save\\*.dat"), "1", 2},
      {"FileExistCheck", Args().Str("save\\*.sav"), "0", 2},
      {"FileExistCheckFromQXC", Args().Str("wall.TXT"), "1", 2},
      {"FileExistCheckFromQXC", Args().Str("ondisk.txt"), "0", 2},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(Call(r.command, r.args), r.result) << r.command << " " << r.args.argc();
    EXPECT_EQ(boxes_.Count(), r.boxes) << r.command;
  }
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(ReadAll("bonus.bmp"), "BONUS-DATA");
  EXPECT_EQ(ReadAll("copy.bin"), "BONUS-DATA");
  EXPECT_EQ(boxes_.TitleUtf8(0), "ComponentFile Access Error");
  EXPECT_EQ(boxes_.TextUtf8(0), "filename:missing.bmp\n");
  EXPECT_EQ(boxes_.Boxes()[0].type, uint32_t(MB_ICONEXCLAMATION | MB_OK));
}

TEST_F(FileCommandsTest, TheDialogOffersTheNameAndWritesWhereThePlayerChose) {
  SaveFileRequest seen;
  std::string choice = dir_.path() + "/chosen/out.bmp";
  mkdir("chosen", 0755);
  SetSaveFileDialogRunner([&](SaveFileRequest& r) {
    seen = r;
    r.chosenPath = choice;
    return true;
  });
  EXPECT_EQ(Call("FileExtractDialog", Args().Str("bonus.bmp")), "1");
  EXPECT_EQ(seen.initialName, "bonus.bmp");
  EXPECT_EQ(Cp932ToUtf8(seen.title), "ファイル出力先の選択");
  EXPECT_EQ(seen.flags, OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST);
  EXPECT_EQ(seen.owner, window_->Handle());
  EXPECT_EQ(ReadAll(choice), "BONUS-DATA");

  // The destination is the initial name; the chosen path is taken as it stands, so a
  // name with a backslash is not read as a game path.
  choice = dir_.path() + "/chosen/a\\b.bmp";
  EXPECT_EQ(Call("FileExtractDialog", Args().Str("bonus.bmp").Str("wall.bmp")), "1");
  EXPECT_EQ(seen.initialName, "wall.bmp");
  EXPECT_EQ(ReadAll(choice), "BONUS-DATA");

  // A destination of 2049 bytes or more is refused before any dialog.
  seen = SaveFileRequest{};
  EXPECT_EQ(Call("FileExtractDialog", Args().Str("bonus.bmp").Str(std::string(2049, 'a'))), "0");
  EXPECT_TRUE(seen.title.empty());
  EXPECT_EQ(Call("FileExtractDialog", Args().Str("bonus.bmp").Str(std::string(2048, 'a'))), "1");
  EXPECT_EQ(seen.initialName.size(), 2048u);
  // A chosen path of 256 UTF-16 units or more is not written.
  choice = dir_.path() + "/" + std::string(300, 'b');
  EXPECT_EQ(Call("FileExtractDialog", Args().Str("bonus.bmp")), "0");
}

TEST_F(FileCommandsTest, AFailedWriteLeavesTheOldFileWhole) {
  ASSERT_TRUE(test::WriteBytes("old.bin", test::Bytes("OLD")));
  // Writes past four bytes fail (the old file is smaller, so it stays readable).
  struct rlimit before;
  getrlimit(RLIMIT_FSIZE, &before);
  struct rlimit small = before;
  small.rlim_cur = 4;
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string result = Call("FileExtract", Args().Str("bonus.bmp").Str("old.bin"));
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(result, "0");
  EXPECT_EQ(ReadAll("old.bin"), "OLD");
  EXPECT_EQ(boxes_.Count(), 0u);
}

}  // namespace
}  // namespace quox
