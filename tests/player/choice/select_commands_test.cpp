/*
 * Runs one-line scripts and small choice blocks, then compares the settings they leave in the
 * system data, the script context and the choice's own state with expected values. Most tests walk
 * a table of cases and call Reset before each, so that one case's settings cannot pass for the
 * next one's. Callbacks and keys are queued with At and Key before RunText, because RunText
 * returns after the script has ended and its choice is over.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "choice_test_util.h"
#include "player/choice/select_block.h"
#include "script/utility_commands.h"

namespace quox {
namespace {

using test::ChoiceTest;

class SelectCommandsTest : public ChoiceTest {
 protected:
  // The range is half-open: `to` is left out, so callers pass the index after the last value they
  // want.
  std::vector<int32_t> Display(int from, int to) {
    return std::vector<int32_t>(sd().SelectDisplay + from, sd().SelectDisplay + to);
  }
};

// The script names focus before normal, the array holds normal first: SelectMode(0, 1, 2, 3, 4) is
// stored as 2, 1, 4, 3. A cursor graphic counts only together with its pattern, and mode 3 ends as
// mode 0 with the same colours as no argument.
TEST_F(SelectCommandsTest, SelectModeSetsTheLooksOfItsMode) {
  struct Case {
    const char* line;
    std::vector<int32_t> display;  // normal, focus, already normal, already focus, mode,
                                   // cursor graphic, cursor pattern
  } cases[] = {
      {"SelectMode(0)", {-1, 0xF2D51F, -1, -1, 0, 0, 0}},
      {"SelectMode(0, 1, 2, 3, 4)", {2, 1, 4, 3, 0, 0, 0}},
      {"SelectMode(1)", {0x030303, 0xFFFFFF, -1, -1, 1, 0, 0}},
      {"SelectMode(2, 7)", {0x030303, 0xFFFFFF, -1, -1, 2, 0, 0}},
      {"SelectMode(2, 7, 8)", {0x030303, 0xFFFFFF, -1, -1, 2, 7, 8}},
      {"SelectMode(3)", {0x030303, 0xFFFFFF, -1, -1, 0, 0, 0}},
      {"SelectMode()", {0x030303, 0xFFFFFF, -1, -1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    Reset();
    ASSERT_TRUE(RunText(c.line));
    EXPECT_EQ(Display(kSelectNormalColour, kSelectChoiceGraphic), c.display) << c.line;
  }
}

TEST_F(SelectCommandsTest, SelectPositionAndSelectTransitionSetByArgumentCount) {
  struct Case {
    const char* line;
    std::vector<int32_t> display;  // graphic, x, y offsets, x, y steps
  } cases[] = {
      {"SelectPosition(5, 1, 2, 3, 4)\nSelectPosition()", {5, 0, 0, 0, 28}},
      {"SelectPosition(5)", {5, 0, 0, 0, 28}},
      {"SelectPosition(5, 1, 2)", {5, 1, 2, 0, 28}},
      {"SelectPosition(5, 1, 2, 3, 4)", {5, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    Reset();
    FontRecords()[3].font.height = 28;  // the text window's slot: its description's height
    // Differs from the font height, so a line step taken from the cell height would show as 40
    // instead of 28.
    FontRecords()[3].cellHeight = 40;
    layers_.FindLayer(10)->fontSlot = 3;
    ASSERT_TRUE(RunText(c.line));
    EXPECT_EQ(Display(kSelectChoiceGraphic, kSelectStepY + 1), c.display) << c.line;
  }

  struct Transition {
    const char* line;
    int32_t kind, time;
  } transitions[] = {
      {"SelectTransitionSet()", 0, -1},
      {"SelectTransitionSet(5)", 5, -1},
      {"SelectTransitionSet(5, 300)", 5, 300},
      {"SelectTransitionSet(5, 300, 1)", 2, -1},
  };
  // No Reset here: both fields are put back by hand. The three-argument form is expected to end
  // with the same pair, 2 and -1.
  for (const Transition& t : transitions) {
    ctx().selectionTransitionType = 2;
    ctx().selectionTransitionTime = -1;
    ASSERT_TRUE(RunText(t.line));
    EXPECT_EQ(ctx().selectionTransitionType, t.kind) << t.line;
    EXPECT_EQ(ctx().selectionTransitionTime, t.time) << t.line;
  }
}

TEST_F(SelectCommandsTest, TimedChoicesLeaveTheirTimeForTTE) {
  struct Case {
    const char* command;
    uint32_t tte;
  } cases[] = {
      {"SelectTTE(12345)", 12345},
      {"SelectTTELoop(12345)", 2345},
      {"SelectTTELoop(10000)", 1},
      {"MouseSelectTTE(700)", 700},
  };
  // The loop form keeps the remainder of 10000, so 12345 leaves 2345, but a remainder of 0 becomes
  // 1. No key is queued, so the choice runs out and gives 0.
  for (const Case& c : cases) {
    Reset();
    ASSERT_TRUE(RunText(std::string("Flag[0] = ") + c.command + "\n{\nCase(\"A\") { }\n}\n"));
    EXPECT_EQ(TteValue(), c.tte) << c.command;
    EXPECT_EQ(ctx().Flag[0], 0) << c.command;
    EXPECT_EQ(SelectState().tteMeasuring, 0) << c.command;
  }
}

TEST_F(SelectCommandsTest, MouseSelectSavesAndTellsItsKindWhileItWaits) {
  sd().SaveEnableMode = 1;
  uint32_t kindSeen = 0;
  // The kind has to be read during the wait, since it is 0 again once the choice has ended.
  At(0, [&] { kindSeen = ctx().selectionKind.load(); });
  // "MouseSelect(-1, 2)" starts on the item numbered 1.
  Key(0, VK_RETURN);
  ASSERT_TRUE(RunText(
      "Flag[0] = MouseSelect(-1, 2)\n{\nMouseCase(0, 0, 9, 9) { }\nMouseCase(20, 0, 29, 9) { }\n}\n"
      "Flag[1] = MouseSelectFunctionGet(0x21)\nFlag[2] = SelectFunctionGet()\n"
      "SelectFunctionSet(3)\nFlag[3] = SelectID()\nFlag[4] = SelectID(8)"));
  EXPECT_EQ(kindSeen, 2u);
  EXPECT_EQ(ctx().selectionKind.load(), 0u);
  EXPECT_EQ(ctx().Flag[0], 2);
  // The command's own select-point save and snapshot, then the engine's select point.
  EXPECT_EQ(selectPointSaves_, 2);
  EXPECT_EQ(snapshots_, 1);
  EXPECT_EQ(ctx().Flag[1], 0x21);
  EXPECT_EQ(ctx().mouseSelectFunctionMask, 0x21u);
  // Read before SelectFunctionSet(3) ran, hence 0x7F here and 3 in the mask below. The mouse mask
  // is separate and keeps 0x21.
  EXPECT_EQ(ctx().Flag[2], 0x7F);
  EXPECT_EQ(ctx().selectFunctionMask, 3u);
  EXPECT_EQ(ctx().Flag[3], -1);
  EXPECT_EQ(ctx().Flag[4], 8);
}

}  // namespace
}  // namespace quox
