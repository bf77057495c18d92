// What compiled text scripts do when the real loader and interpreter run them: the
// encodings of assignments, embedded calls, indexes and blocks must mean what they say.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"
#include "support/script_harness.h"

namespace quox {
namespace {

// Scripts are handed to the loader as CP932 bytes; raw UTF-8 would change the double-byte
// literals.
std::vector<uint8_t> Bytes(const std::string& utf8) {
  std::string cp932 = Utf8ToCp932(utf8);
  return std::vector<uint8_t>(cp932.begin(), cp932.end());
}

// The values tell apart possible readings. 10 - 4 - 3 gives 3 from the left but would give 9 from
// the right. In the ScriptCall case SUB raises 1 to 2, Return() goes back behind the call, and the
// multiplication makes 20.
TEST(CompiledTextRuns, FlagResults) {
  struct Case {
    const char* source;
    int flag;
    int32_t expected;
  };
  const Case cases[] = {
      {"Flag[1] = 2 + 3 * 4", 1, 14},
      {"Flag[1] = (2 + 3) * 4", 1, 20},
      {"Flag[1] = 10 - 4 - 3", 1, 3},
      {"Flag[2] = 7 Flag[3] = Flag[2] * 2 + 1", 3, 15},
      {"Flag[2] = 5 Flag[1] = -Flag[2]", 1, -5},
      {"Flag[1] = 3 - -5", 1, 8},
      {"Flag[1] = 1 < 2 = 1", 1, 1},
      {"Flag[5] = 1 Flag[Flag[5] + 1] = 3", 2, 3},
      {"Flag[5] = 9 Flag[2] = 4 Flag[1] = Flag[Flag[2] + 1]", 1, 9},
      {"x = 5 Flag[1] = 2", 1, 2},
      {"Flag[1] = 7 Flag[1] = Random(0)", 1, 0},
      {"Flag[1] = StringLength(\"abcd\") + 1", 1, 5},
      {"if (Flag[9] = 0) { Flag[1] = 1 } else { Flag[1] = 2 }", 1, 1},
      {"if (Flag[9] > 3) { Flag[1] = 1 } else { Flag[1] = 2 }", 1, 2},
      {"If (0) { Flag[1] = 1 } Flag[2] = 1", 1, 0},
      {"If (0) Flag[1] = 1", 1, 1},  // no block: nothing is skipped
      // An "else if" chain is evaluated even after an earlier branch ran.
      {"if (1) { Flag[1] = 1 } else if (1) { Flag[1] = Flag[1] + 10 }", 1, 11},
      {"Flag[1] = 1 ScriptJump(END) Flag[1] = 2 END", 1, 1},
      {"Flag[1] = 1 ScriptCall(SUB) Flag[1] = Flag[1] * 10 ScriptJump(END) SUB: Flag[1] = Flag[1] "
       "+ 1 "
       "Return() END",
       1, 20},
  };
  for (const Case& c : cases) {
    // A new harness for each case keeps flags from leaking over. Conditions such as Flag[9] = 0
    // count on a flag that was not set being 0.
    test::ScriptHarness h;
    h.AddScript("start.qxs", Bytes(c.source));
    h.Run("start.qxs");
    EXPECT_EQ(h.ctx().Flag[c.flag], c.expected) << c.source;
  }
}

// A number adds nothing to a string, so "x" + 5 stays "x". Joining two strings that were not set
// leaves the old value of the target in place.
TEST(CompiledTextRuns, StringResults) {
  struct Case {
    const char* source;
    const char* expected;
  };
  const Case cases[] = {
      {"String[2] = \"c\" String[1] = \"ab\" + String[2]", "abc"},
      {"String[1] = \"x\" + 5", "x"},
      {"String[1] = \"old\" String[1] = String[2] + String[3]", "old"},
      {"String[1] = \"ラーメン\" + \"＋\"", "ラーメン＋"},
      {"String[1] = \"abc\" if (String[1] + \"x\" = \"abcx\") { String[1] = \"yes\" }", "yes"},
  };
  for (const Case& c : cases) {
    test::ScriptHarness h;
    h.AddScript("start.qxs", Bytes(c.source));
    h.Run("start.qxs");
    // The entry can be empty when nothing was assigned, so this has to stop the test before the
    // dereference below.
    ASSERT_TRUE(h.ctx().String[1]) << c.source;
    EXPECT_EQ(Cp932ToUtf8(*h.ctx().String[1]), c.expected) << c.source;
  }
}

}  // namespace
}  // namespace quox
