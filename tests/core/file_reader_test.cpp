/*
 * Checks a file reader that finds names without regard to case, refuses files above a size limit
 * and can report a failed open in a message box with Retry and Cancel. Failures also leave an
 * error code behind, which the tests compare with the one shown in the box. Message boxes are
 * recorded or answered by a handler, so no window is needed.
 */
#include "core/file_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/widgets/msgbox.h"
#include "platform/winapi.h"
#include "support/archive_writer.h"
#include "support/temp_dir.h"

namespace quox {
namespace {

using test::Bytes;
using test::WriteBytes;

class FileReaderTest : public ::testing::Test {
 protected:
  test::ScopedTempDir dir_;
};

TEST_F(FileReaderTest, ClosedReaderDoesNothing) {
  FileReader r;
  char buf[4];
  EXPECT_FALSE(r.IsOpen());
  EXPECT_EQ(r.Read(buf, sizeof(buf)), 0u);
  EXPECT_FALSE(r.Seek(0, FileReader::SeekBegin));
  EXPECT_EQ(r.GetSize(), 0);
}

TEST_F(FileReaderTest, ReadSeekAndSize) {
  ASSERT_TRUE(WriteBytes("Data.Bin", Bytes("abcde")));
  FileReader r;
  ASSERT_TRUE(r.Open("data.bin", false));  // found without regard to case
  EXPECT_TRUE(r.IsOpen());
  // The refused second open leaves the first file usable, as the reads below show.
  EXPECT_FALSE(r.Open("data.bin", false)) << "already open";
  EXPECT_EQ(r.GetSize(), 5);
  char buf[8] = {};
  ASSERT_TRUE(r.Seek(2, FileReader::SeekBegin));
  // From position 2 only three of the eight bytes asked for exist; a short count is no error.
  EXPECT_EQ(r.Read(buf, sizeof(buf)), 3u);
  EXPECT_EQ(std::string(buf, 3), "cde");
  // Four back from the end of five bytes is position 1, and one step on is position 2, where "cd"
  // starts.
  ASSERT_TRUE(r.Seek(-4, FileReader::SeekEnd));
  ASSERT_TRUE(r.Seek(1, FileReader::SeekCurrent));
  EXPECT_EQ(r.Read(buf, 2), 2u);
  EXPECT_EQ(std::string(buf, 2), "cd");
  // 7 is none of the three origins.
  EXPECT_FALSE(r.Seek(0, 7));
  r.Close();
  EXPECT_FALSE(r.IsOpen());
  EXPECT_EQ(r.GetSize(), 0);
}

TEST_F(FileReaderTest, MissingFileWithoutBoxFailsQuietly) {
  RecordingMessageBoxes boxes;
  FileReader r;
  EXPECT_FALSE(r.Open("missing.bin", false));
  EXPECT_EQ(GetLastErrorCode(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(boxes.Count(), 0u);
  EXPECT_FALSE(r.Open(nullptr, false));
}

TEST_F(FileReaderTest, BoxShowsNameCodeAndTextAndCancelGivesUp) {
  RecordingMessageBoxes boxes;
  boxes.QueueAnswer(IDCANCEL);
  FileReader r;
  EXPECT_FALSE(r.Open("missing.bin", true));
  ASSERT_EQ(boxes.Count(), 1u);
  auto box = boxes.Boxes()[0];
  EXPECT_EQ(boxes.TitleUtf8(0), "ReadFile Access Error");
  EXPECT_EQ(box.text, "filename:missing.bin\nerrorcode:2\n\nerrorcomment:" +
                          SystemErrorText(ERROR_FILE_NOT_FOUND) + "\n");
  EXPECT_EQ(box.type, MB_ICONEXCLAMATION | MB_RETRYCANCEL);
  EXPECT_EQ(box.owner, nullptr);
}

TEST_F(FileReaderTest, RetryOpensAgain) {
  int shown = 0;
  auto previous = SetMessageBoxHandler([&shown](const MessageBoxRequest&) {
    ++shown;
    // The first open fails and shows box 1, the retry fails and shows box 2, and the file appears
    // while that box is up. The next retry succeeds, so two boxes are counted.
    if (shown == 2) WriteBytes("late.bin", Bytes("now"));
    return IDRETRY;
  });
  FileReader r;
  EXPECT_TRUE(r.Open("late.bin", true));
  EXPECT_EQ(shown, 2);
  // The handler is shared and holds a reference to the local counter, so it must not stay
  // installed after the test.
  SetMessageBoxHandler(previous);
}

TEST_F(FileReaderTest, SizeLimitRefusesLargerFilesWithOutOfMemory) {
  ASSERT_TRUE(WriteBytes("ten.bin", std::vector<uint8_t>(10, 1)));
  ASSERT_TRUE(WriteBytes("eleven.bin", std::vector<uint8_t>(11, 1)));
  {
    FileReader r;
    // The limit is checked during Open, so it has to be set before; a file of exactly that size
    // still passes.
    r.sizeLimit = 10;
    EXPECT_TRUE(r.Open("ten.bin", false));
  }
  {
    FileReader r;
    r.sizeLimit = 10;
    EXPECT_FALSE(r.Open("eleven.bin", false));
    EXPECT_EQ(GetLastErrorCode(), ERROR_OUTOFMEMORY);
    // A file refused for its size does not stay open.
    EXPECT_FALSE(r.IsOpen());
  }
  {
    RecordingMessageBoxes boxes;
    FileReader r;
    r.sizeLimit = 10;
    EXPECT_FALSE(r.Open("eleven.bin", true));  // the default answer cancels
    ASSERT_EQ(boxes.Count(), 1u);
    // 14 is ERROR_OUTOFMEMORY, so the box names the size limit's code rather than a missing file.
    EXPECT_NE(boxes.Boxes()[0].text.find("errorcode:14\n"), std::string::npos);
  }
  {
    FileReader r;
    EXPECT_TRUE(r.OpenLimited("eleven.bin", false));
    // OpenLimited sets the limit itself, to the largest signed 32-bit value.
    EXPECT_EQ(r.sizeLimit, 0x7FFFFFFFu);
  }
}

}  // namespace
}  // namespace quox
