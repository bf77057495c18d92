// The optional converter in front of the compiler. Building a real converter library in a
// test needs its own build target, so the result rules are tested through an installed
// entry function; the library lookup is tested for the cases that need no library.
#include "script/compiler/preconvert.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace quox {
namespace {

struct Call {
  std::string name;
  std::string text;
  uint32_t reserved = 99;
  bool outsCleared = false;
  int calls = 0;
};
Call g_call;
uint32_t g_result = 0;
const char* g_replacement = nullptr;  // copied into malloc'ed memory when set
uint32_t g_claimedExtra = 0;          // added to the reported size

uint32_t FakeConverter(const char* name, const uint8_t* text, uint32_t size, uint32_t reserved,
                       void** replacement, uint32_t* replacementSize) {
  g_call.calls++;
  g_call.name = name;
  g_call.text.assign(reinterpret_cast<const char*>(text), size);
  g_call.reserved = reserved;
  g_call.outsCleared = *replacement == nullptr && *replacementSize == 0;
  if (g_replacement) {
    size_t n = std::strlen(g_replacement);
    void* block = std::malloc(n ? n : 1);
    std::memcpy(block, g_replacement, n);
    *replacement = block;
    *replacementSize = static_cast<uint32_t>(n) + g_claimedExtra;
  }
  return g_result;
}

class PreConvertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_call = Call{};
    g_replacement = nullptr;
    g_claimedExtra = 0;
    previous_ = SetScriptPreConvertFunction(FakeConverter);
  }
  void TearDown() override { SetScriptPreConvertFunction(previous_); }
  ScriptPreConvertFunction previous_ = nullptr;
};

TEST_F(PreConvertTest, ResultRules) {
  struct Case {
    const char* what;
    uint32_t result;
    const char* replacement;
    const char* expected;
  };
  // A replacement not taken must still be freed (the leak checker sees it otherwise).
  const Case cases[] = {
      {"1 with a replacement replaces the text", 1, "LF()", "LF()"},
      {"only the low byte counts", 0x0301, "KeyWait()", "KeyWait()"},
      {"0 keeps the text and frees the block", 0, "LF()", "original"},
      {"a low byte of 2 keeps the text", 0x102, "LF()", "original"},
      {"1 without a replacement keeps the text", 1, nullptr, "original"},
      {"an empty replacement empties the text", 1, "", ""},
  };
  for (const Case& c : cases) {
    g_result = c.result;
    g_replacement = c.replacement;
    std::string text = "original";
    PreConvertScript("start.qxs", text);
    EXPECT_EQ(text, c.expected) << c.what;
  }
  EXPECT_EQ(g_call.name, "start.qxs");
  EXPECT_EQ(g_call.text, "original");
  EXPECT_EQ(g_call.reserved, 0u);
  EXPECT_TRUE(g_call.outsCleared);
}

TEST_F(PreConvertTest, ASizeBeyondTheBlockIsNotTrusted) {
  g_result = 1;
  g_replacement = "LF()";
  g_claimedExtra = 1u << 20;
  std::string text = "original";
  PreConvertScript("a.qxs", text);
  EXPECT_EQ(text, "original");
}

TEST_F(PreConvertTest, NoConverterNoCall) {
  SetScriptPreConvertFunction(nullptr);
  std::string text = "original";
  PreConvertScript("a.qxs", text);
  EXPECT_EQ(text, "original");
  EXPECT_EQ(g_call.calls, 0);
}

TEST(PreConvertLibrary, AbsentOrBrokenLibraryLeavesNoConverter) {
  ScriptPreConvertFunction previous = SetScriptPreConvertFunction(nullptr);
  test::ScopedTempDir dir;
  LoadScriptConverter();  // no file
  std::string text = "x";
  PreConvertScript("a.qxs", text);
  EXPECT_EQ(text, "x");
  { std::ofstream("Text2qxs.so") << "not a shared library"; }
  LoadScriptConverter();  // does not load
  PreConvertScript("a.qxs", text);
  EXPECT_EQ(text, "x");
  UnloadScriptConverter();
  SetScriptPreConvertFunction(previous);
}

TEST(PreConvertLibrary, ALibraryWithoutTheEntryIsClosedAgain) {
  const char* anyLibrary = "/usr/lib/x86_64-linux-gnu/libz.so.1";
  std::ifstream in(anyLibrary, std::ios::binary);
  if (!in) GTEST_SKIP() << "no " << anyLibrary;
  ScriptPreConvertFunction previous = SetScriptPreConvertFunction(nullptr);
  test::ScopedTempDir dir;
  { std::ofstream("Text2qxs.so", std::ios::binary) << in.rdbuf(); }
  LoadScriptConverter();
  EXPECT_EQ(SetScriptPreConvertFunction(nullptr), nullptr);
  UnloadScriptConverter();
  SetScriptPreConvertFunction(previous);
}

}  // namespace
}  // namespace quox
