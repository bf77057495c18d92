// A text start.qxs in a temporary game directory, compiled by the engine's own compiler
// through the real loader, run by the interpreter and run loop: it computes, branches
// (if/else), calls a second text script, jumps to a label and ends with ScriptExit(1),
// which writes Already.dat. The marks in that file pin the compiled word layout.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/text.h"
#include "script/already_read.h"
#include "support/script_harness.h"

namespace quox {
namespace {

std::vector<uint8_t> Bytes(const std::string& utf8) {
  std::string cp932 = Utf8ToCp932(utf8);
  return std::vector<uint8_t>(cp932.begin(), cp932.end());
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t b[4];
  StoreU32LE(b, v);
  out.insert(out.end(), b, b + 4);
}

// One-byte marks for the statement heads that ran, in a script of count code words.
std::vector<uint8_t> Marks(uint32_t count, std::initializer_list<uint32_t> ran) {
  std::vector<uint8_t> marks(count, 0);
  for (uint32_t w : ran) marks.at(w) = 1;
  return marks;
}

TEST(CompilerEndToEnd, TextScriptsRunAndLeaveTheirAlreadyReadMarks) {
  test::ScriptHarness h;
  h.AddScript("start.qxs", Bytes("// 最初のスクリプト\r\n"
                                 "Flag[1] = 2 + 3 * 4\r\n"  // words 0-7
                                 "if (Flag[1] > 10) {\r\n"  // 8-13 the condition, 14-16 if, 17 {
                                 "\tFlag[2] = 1\r\n"        // 18-21
                                 "} else {\r\n"             // 22 }, 23 else, 24 {
                                 "\tFlag[2] = 2\r\n"        // 25-28
                                 "}\r\n"                    // 29
                                 "ScriptCall(\"sub.qxs\")\r\n"            // 30-32
                                 "ScriptJump(SKIP)\r\n"                   // 33-35
                                 "Flag[6] = 1\r\n"                        // 36-39
                                 "SKIP:\r\n"                              // 40
                                 "Flag[4] = Flag[3] + 1\r\n"              // 41-46
                                 "ScriptExit(1)\r\n"                      // 47-49
                                 "Flag[5] = 99\r\n"));                    // 50-53
  h.AddScript("sub.qxs", Bytes("Flag[3] = 40 // 呼ばれた\nReturn()\n"));  // 0-3, 4-5

  h.Run("start.qxs");

  EXPECT_EQ(h.boxes().Count(), 0u) << (h.boxes().Count() ? h.boxes().TextUtf8(0) : "");
  EXPECT_EQ(h.ctx().Flag[1], 14);
  EXPECT_EQ(h.ctx().Flag[2], 1);
  EXPECT_EQ(h.ctx().Flag[3], 40);
  EXPECT_EQ(h.ctx().Flag[4], 41);
  EXPECT_EQ(h.ctx().Flag[5], 0);
  EXPECT_EQ(h.ctx().Flag[6], 0);

  // Header, then each record's name and marks, then the index.
  std::vector<uint8_t> expected = Bytes("QXALREADY01");
  expected.push_back(0);
  Put32(expected, 2);
  Put32(expected, 98);
  std::vector<uint8_t> startName = Bytes("start.qxs"), subName = Bytes("sub.qxs");
  expected.insert(expected.end(), startName.begin(), startName.end());
  expected.push_back(0);
  std::vector<uint8_t> startMarks =
      Marks(54, {0, 1, 8, 9, 14, 17, 18, 19, 22, 23, 30, 33, 40, 41, 42, 47});
  expected.insert(expected.end(), startMarks.begin(), startMarks.end());
  expected.insert(expected.end(), subName.begin(), subName.end());
  expected.push_back(0);
  std::vector<uint8_t> subMarks = Marks(6, {0, 1, 4});
  expected.insert(expected.end(), subMarks.begin(), subMarks.end());
  ASSERT_EQ(expected.size(), 98u);
  for (uint32_t v : {20u, 10u, 54u, 30u, 84u, 8u, 6u, 92u}) Put32(expected, v);

  std::ifstream in(AlreadyReadPath(h.store()), std::ios::binary);
  ASSERT_TRUE(in) << AlreadyReadPath(h.store());
  std::vector<uint8_t> written((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
  EXPECT_EQ(written, expected);
}

}  // namespace
}  // namespace quox
