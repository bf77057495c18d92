#include "platform/text.h"

#include <gtest/gtest.h>

namespace quox {
namespace {

TEST(Cp932, LeadBytesAreFixed) {
  struct Case {
    uint8_t b;
    bool lead;
  } cases[] = {{0x80, false}, {0x81, true}, {0x9F, true},  {0xA0, false}, {0xDF, false},
               {0xE0, true},  {0xFC, true}, {0xFD, false}, {'A', false}};
  for (const auto& c : cases) EXPECT_EQ(IsDBCSLeadByte(c.b), c.lead) << int(c.b);
}

TEST(Cp932, ConvertsBothWaysIncludingBackslashAndNecRows) {
  // "表" ends with 0x5C; "①" is in the NEC row; 0x5C alone is a backslash in CP932.
  const std::string cp932 = "\x95\x5C\x87\x40\\~";
  EXPECT_EQ(Cp932ToUtf8(cp932), "表①\\~");
  EXPECT_EQ(Utf8ToCp932("表①\\~"), cp932);
  EXPECT_TRUE(IsValidCp932(cp932));
  EXPECT_FALSE(IsValidCp932("\x81"));  // cut double-byte character
  EXPECT_EQ(Cp932Literal("主人公"), "\x8E\xE5\x90\x6C\x8C\xF6");
}

TEST(Cp932, CaseFoldingSkipsTrailBytes) {
  // 0x83 0x41 is "ア": its trail byte is 'A' and must stay.
  EXPECT_EQ(FoldCaseCp932("AB\x83\x41Z"), "ab\x83\x41z");
  EXPECT_TRUE(EqualsNoCaseCp932("BG\\Title.BMP", "bg\\title.bmp"));
  EXPECT_FALSE(EqualsNoCaseCp932("\x83\x41", "\x83\x61"));
  EXPECT_EQ(HashNoCaseCp932("Data\x83\x41"), HashNoCaseCp932("dATA\x83\x41"));
  EXPECT_NE(HashNoCaseCp932("\x83\x41"), HashNoCaseCp932("\x83\x61"));
  EXPECT_EQ(CharLengthAt("\x83", 0), 1u);  // a lead byte at the end stands alone
}

}  // namespace
}  // namespace quox
