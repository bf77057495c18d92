/*
 * Feeds choice blocks to the script engine and checks the items, sprites, colours and error boxes
 * their keywords produce. Items and sprites exist just while the choice waits, so callbacks queued
 * with At copy what they need during that wait and the assertions follow after RunText. Items,
 * sprites and boxes are turned into strings, which lets one comparison cover a whole block and
 * print a readable difference. The later tests go through the items' looks: where they stand,
 * which picture or colour they take, and what happens when their layer is deleted.
 */
#include "player/choice/select_keywords.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "choice_test_util.h"
#include "display/scene/sprite.h"
#include "platform/widgets/msgbox.h"

namespace quox {
namespace {

using test::ChoiceTest;

// One line per item of the waiter after the area outside the choices: the number, the
// kind, the rectangle and what is set.
std::vector<std::string> Describe(const classSelecter& s) {
  std::vector<std::string> lines;
  if (s.tabEnabled) lines.push_back("tab");
  for (const SelectItem* it = s.First(); it; it = it->next) {
    // The area outside the choices has a negative id and would otherwise head each list.
    if (it->id < 0) continue;
    std::ostringstream o;
    o << it->id << " k" << it->kind;
    const Rect& r = it->rect;
    // A rectangle spanning the whole int range stands for the entire screen and is printed as
    // "all".
    if (r.left == INT_MIN && r.top == INT_MIN && r.right == INT_MAX && r.bottom == INT_MAX)
      o << " all";
    else
      o << " [" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "]";
    // A flag is printed when set, so a flag that is set by mistake fails the comparison just as a
    // missing one does.
    if (it->handCursor) o << " hand";
    if (it->disabled) o << " disabled";
    if (it->notDecidable) o << " undecidable";
    if (it->noKeyboardNavigation) o << " nonav";
    if (it->decideOnHover) o << " hover";
    if (it->loopingFocusSound) o << " loop";
    if (it->held) o << " held";
    if (it->keyOverPrevious) o << " over-prev";
    if (it->keyOverNext) o << " over-next";
    if (it->kind == kItemMouse) o << " mouse=" << it->mouseCode;
    if (it->kind == kItemMessage) o << " msg=" << it->message;
    if (it->kind == kItemCombo) o << " rel=" << it->relativeIndex;
    if (it->kind == kItemSequence || it->kind == kItemCombo) {
      o << " keys=";
      // A sequence ends at its first 0, or at kSequenceLength when all places are filled. The
      // stored order is the reverse of the script's: KeyTableCase(38, 38, 40, 40) prints
      // 40,40,38,38.
      for (int i = 0; i < kSequenceLength && it->keySequence[i]; ++i)
        o << (i ? "," : "") << it->keySequence[i];
    }
    if (it->focusSound != kNoSound) o << " fs=" << it->focusSound;
    if (it->decideSound != kNoSound) o << " ds=" << it->decideSound;
    lines.push_back(o.str());
  }
  return lines;
}

// Expected text of a missing-layer box, compared as a whole, so spelling and line breaks count.
// `line` is the item's number plus one, not the line of the script: MouseCase2 in the second case
// stands on the block's fourth line but is item 1, so it reports 2.
std::string Box(const char* what, const char* command, int layer, int line) {
  return std::string(what) + " Layer Not Found\n\nCommand[" + command +
         "]\nScripte[start.qxs]\n\nGraphicLayerNumber[" + std::to_string(layer) + "]\nSelectLine[" +
         std::to_string(line) + "]";
}

class ChoiceKeywordTest : public ChoiceTest {
 protected:
  // Runs the block under "Select(1)" and describes the waiter while it waits.
  std::vector<std::string> Items(const std::string& block, const std::string& before = "") {
    // Stays empty if there is no waiter at time 0, which then fails the caller's comparison.
    std::vector<std::string> items;
    // Queued before the run because RunText comes back after the choice has gone. Select(1) times
    // out by itself, so no key is needed.
    At(0, [&] {
      if (classSelecter* s = Waiter()) items = Describe(*s);
    });
    EXPECT_TRUE(RunText(before + "\nFlag[0] = Select(1)\n{\n" + block + "\n}\n")) << block;
    return items;
  }
  std::vector<std::string> Boxes() {
    std::vector<std::string> out;
    for (size_t i = 0; i < h_.boxes().Count(); ++i)
      out.push_back(h_.boxes().TitleUtf8(i) + ": " + h_.boxes().TextUtf8(i));
    return out;
  }
};

// Layers 40 and 41 are not made here, so keywords that draw from them report boxes yet still build
// their items. Numbers show which forms count: KeyTableCase(0, 5), SelectingKey(2, 0) and
// TimeInterrupt() without a time take none, so the next keyword gets the number they would have
// had. A MouseCase with an incomplete rectangle gets -1 on all sides, while MouseKeyCase without
// one covers everything.
TEST_F(ChoiceKeywordTest, KeywordFormsBuildTheirItemsAndBoxes) {
  const std::string title = "Graphic Layer Error: ";
  struct Case {
    const char* block;
    std::vector<std::string> items;
    std::vector<std::string> boxes;
  } cases[] = {
      {"MouseCase(1, 2, 3, 4, 40, 41, 0, 0, 0, 1, 7, -1, 0x4D) { }",
       {"0 k0 [1,2,3,4] undecidable nonav hover fs=7"},
       {title + Box("Display Graphic", "MouseCase", 40, 1),
        title + Box("Sprite Base Graphic", "MouseCase", 41, 1)}},
      {"SelectDisable(1)\nMouseCase(0, 0, 9, 9) { }\nSelectDisable()\n"
       "MouseCase2(0, 0, 0, 9, 9, 40, 11, 0, 0, 0, 1, 2, -1, 3, 0xC0) { }\nMouseCase(5, 5, 6) { }",
       {"0 k0 [0,0,9,9] hand nonav", "1 k0 [0,0,9,9] disabled loop ds=3",
        "2 k0 [-1,-1,-1,-1] hand"},
       {title + Box("Display Graphic", "MouseCase", 40, 2)}},
      {"MouseKeyCase(2) { }\nMouseKeyCase(1, 0, 0, 99, 99) { }\nMouseKeyCase(6) { }\n"
       "MouseKeyCase(3, 0, 0, 0, 0, 40, 41, 0, 0, 0, 1, -1, -1, 0x20) { }",
       {"0 k1 all mouse=2", "1 k1 [0,0,99,99] nonav mouse=1", "2 k1 [0,0,0,0] nonav held mouse=3"},
       {}},
      {"KeyTableCase(38, 38, 40, 40) { }\nKeyTableCase(0, 5) { }\nSelectingKey(-1, 17, 83) { }\n"
       "SelectingKey(2, 0) { }\nWindowMessageCase(1234) { }",
       {"0 k3 [0,0,0,0] keys=40,40,38,38", "1 k7 [0,0,0,0] rel=-1 keys=83,17",
        "2 k4 [0,0,0,0] msg=1234"},
       {}},
      {"KeyOverPrev() { }\nKeyOverNext() { }\nCursorMoveTypeIndex() { }\n"
       "CursorMoveTypeAuto(5) { }\nTabGrurpCheng()",
       {"tab", "0 k0 [0,0,0,0] over-prev", "1 k0 [0,0,0,0] over-next", "2 k9 [0,0,0,0]",
        "3 k10 [0,0,0,0]"},
       {}},
      {"IndicateCase(0, 0, 9, 9, 40, 41, 0, 0, 0, 1, 4) { }\nIndicateUsualCase(40, 41, 0, 0, 1) { "
       "}\n"
       "TogetherIndicateCase(40, 41, 0, 0, 0, 1) { }\nTimeInterrupt() { }\nWindowMessageCase(5) { "
       "}",
       {"0 k5 [0,0,9,9] disabled nonav fs=4", "1 k5 all disabled nonav", "2 k6 all disabled nonav",
        "3 k4 [0,0,0,0] msg=5"},
       {}},
      // The 3-argument form builds nothing but takes its number.
      {"Case(\"A\") { }\nAlreadyIndicatePreceding(40, 41, 0, 1)\n"
       "AlreadyIndicatePreceding(1, 2, 3)\nCase2(1, \"B\", 1, 1, 5, 6, 7) { }",
       {"0 k0 [0,-10,640,50] hand", "3 k0 [0,-14,640,46] hand"},
       {title + Box("Display Graphic", "AlreadyIndicatePreceding", 40, 2),
        title + Box("Sprite Base Graphic", "AlreadyIndicatePreceding", 41, 2)}},
      // "=" lines: later keywords see the value; a text for a number is refused.
      {"Flag[1] = 2 + 3\nCase2(Flag[1], \"X\") { }\nFlag[2] = \"abc\"\nFlag[3] = Flag[1] * 2",
       {"0 k0 [0,-10,640,50] hand"},
       {"Select Error: Select Calculate To String"}},
  };
  for (const Case& c : cases) {
    Reset();
    // Items has to run before Boxes, since its run is what raises them. The lists hold one case's
    // boxes alone, so this relies on Reset emptying them.
    EXPECT_EQ(Items(c.block), c.items) << c.block;
    EXPECT_EQ(Boxes(), c.boxes) << c.block;
  }
  // These flags come from the last row of the table, so that row has to stay last: 2 + 3 gives 5,
  // the refused text leaves 0, and 5 * 2 gives 10.
  EXPECT_EQ(ctx().Flag[1], 5);
  EXPECT_EQ(ctx().Flag[2], 0);
  EXPECT_EQ(ctx().Flag[3], 10);
}

// The text of each text sprite of the layer with its place.
std::vector<std::string> Texts(Layer* layer) {
  std::vector<std::string> out;
  // A missing layer counts as one without texts.
  if (!layer) return out;
  for (int32_t i = 0; i < layer->spriteCount; ++i) {
    const Sprite* s = layer->sprites[size_t(i)].get();
    if (s && s->text)
      out.push_back(*s->text + "@" + std::to_string(s->x) + "," + std::to_string(s->y) +
                    (s->drawable ? "" : " hidden"));
  }
  return out;
}

// A text choice makes two sprites at the same place, the normal look and a hidden focused one.
// Lines follow each other by the step: 5 and 29 with font height 24, 5 and 36 with the explicit
// step 31, and the item rectangles move down by the same amount.
TEST_F(ChoiceKeywordTest, TextChoicesStandOnTheirLinesOfTheChoiceLayer) {
  struct Case {
    const char* position;
    int32_t cursorX;
    int32_t layer;
    std::vector<std::string> texts;
    std::vector<std::string> items;
  } cases[] = {
      // The text window (10 at (24, 382), text rectangle (10, 5, 586, 78)), font height 24.
      {"SelectPosition(10)",
       10,
       10,
       {"A@10,5", "A@10,5 hidden", "B@10,29", "B@10,29 hidden"},
       {"0 k0 [24,382,610,411] hand", "1 k0 [24,406,610,435] hand"}},
      // A cursor inside the line: the choices start on the next one.
      {"SelectPosition(10)",
       46,
       10,
       {"A@10,29", "A@10,29 hidden", "B@10,53", "B@10,53 hidden"},
       {"0 k0 [24,406,610,435] hand", "1 k0 [24,430,610,459] hand"}},
      // A layer made for the choices: at (0, 0), without a text rectangle, the game's width.
      {"SelectPosition(0, 0, 0, 0, 31)",
       10,
       0,
       {"A@10,5", "A@10,5 hidden", "B@10,36", "B@10,36 hidden"},
       {"0 k0 [0,-10,640,51] hand", "1 k0 [0,21,640,82] hand"}},
  };
  for (const Case& c : cases) {
    Reset();
    // 10 is the left edge of the text rectangle, so the line is still empty. 46 lies inside the
    // line and moves the first choice from 5 to 5 + 24 = 29.
    layers_.FindLayer(10)->textCursor[0] = c.cursorX;
    std::vector<std::string> texts;
    // Copied during the wait, because the sprites are removed together with the choice.
    At(0, [&] { texts = Texts(layers_.FindLayer(c.layer)); });
    EXPECT_EQ(Items("Case(\"A\") { }\nCase(\"B\") { }", c.position), c.items) << c.position;
    EXPECT_EQ(texts, c.texts) << c.position;
    const Layer* made = layers_.FindLayer(c.layer);
    // Stops before the pointer is used below. The layer itself outlives the choice and stays
    // visible, though its texts are gone.
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->visible, 1);
    // The choice's sprites are gone with it.
    EXPECT_TRUE(Texts(layers_.FindLayer(c.layer)).empty()) << c.position;
  }
}

TEST_F(ChoiceKeywordTest, ATimerBranchMayDeleteTheChoiceLayer) {
  // The looks on the deleted layer are dropped from the items before anything uses them.
  bool looksDropped = false;
  // At 150 the branch due at 100 has deleted the layer and the choice is still waiting.
  At(150, [&] {
    classSelecter* s = Waiter();
    looksDropped = s && !layers_.FindLayer(0) && s->FindItem(0) && !s->FindItem(0)->normalLook &&
                   !s->FindItem(1)->focusedLook;
  });
  // Shows that the choice still works without its looks: two steps down and Enter take the second
  // item.
  Keys(150, {VK_DOWN, VK_DOWN, VK_RETURN});
  ASSERT_TRUE(
      RunText("Flag[0] = Select()\n{\nCase(\"A\") { }\nCase(\"B\") { }\n"
              "TimeInterrupt(100) { GraphicDelete(0) }\n}\n"));
  EXPECT_TRUE(looksDropped);
  EXPECT_EQ(ctx().Flag[0], 2);
}

TEST_F(ChoiceKeywordTest, AChoiceTakenBeforeShowsInTheAlreadyColours) {
  const std::string block = "{\nCase(\"A\") { }\nCase(\"B\") { }\n}\n";
  uint32_t colours[4] = {};
  // Takes B in the first choice, which marks item 1 as taken under id 3. This happens at time 0,
  // so the callback at 10 meets the second choice.
  Keys(0, {VK_DOWN, VK_DOWN, VK_RETURN});
  At(10, [&] {
    classSelecter* s = Waiter();
    if (!s) return;
    colours[0] = s->FindItem(0)->normalLook->colour;
    colours[1] = s->FindItem(0)->focusedLook->colour;
    colours[2] = s->FindItem(1)->normalLook->colour;
    colours[3] = s->FindItem(1)->focusedLook->colour;
  });
  Keys(10, {VK_DOWN, VK_RETURN});
  // Focus, normal, already focus, already normal.
  ASSERT_TRUE(
      RunText("SelectMode(0, 0x111111, 0x222222, 0x333333, 0x444444)\nSelectID(3)\n"
              "Flag[0] = Select()\n" +
              block + "Flag[2] = SelectID()\nSelectID(3)\nFlag[1] = Select()\n" + block));
  EXPECT_EQ(ctx().Flag[0], 2);
  EXPECT_EQ(ctx().Flag[1], 1);
  EXPECT_EQ(ctx().Flag[2], -1);  // a choice of the block clears the id
  // SelectMode names focus before normal, so A's normal look has the second colour and its focused
  // look the first. B, taken before, has the fourth and the third.
  EXPECT_EQ(colours[0], 0x222222u);
  EXPECT_EQ(colours[1], 0x111111u);
  EXPECT_EQ(colours[2], 0x444444u);
  EXPECT_EQ(colours[3], 0x333333u);
}

TEST_F(ChoiceKeywordTest, PictureLooksComeFromTheBaseLayersCharacters) {
  // Layer 40 holds three characters of one 4 x 4 cell each; the looks go on layer 11.
  Layer* base = layers_.CreateLayer(40);
  // Three cells side by side start at x 0, 4 and 8, so the left edge of a sprite's source
  // rectangle tells which character it shows.
  base->image.Create(12, 4, 32);
  GraphicCell cell;
  cell.width = cell.height = 4;
  std::vector<GraphicCell> table;
  for (int32_t i = 0; i < 3; ++i) {
    cell.x = 4 * i;
    table.push_back(cell);
    // An empty entry follows each character's single cell, so the six entries make three
    // characters.
    table.push_back(GraphicCell{});
  }
  base->image.SetCellTable(table);
  // Prints source left edge, position, visibility and layer; "8@30,40 layer 11" is character 2
  // drawn at (30, 40). A look that was not made prints "none".
  auto look = [](const Sprite* s) {
    if (!s) return std::string("none");
    return std::to_string(s->sourceRect.left) + "@" + std::to_string(s->x) + "," +
           std::to_string(s->y) + (s->drawable ? "" : " hidden") + " layer " +
           std::to_string(s->owner ? s->owner->number : -1);
  };
  std::vector<std::string> looks;
  int32_t delayedMode = 0;
  std::vector<int32_t> delayedCells;
  At(0, [&] {
    classSelecter* s = Waiter();
    if (!s) return;
    for (int32_t id = 0; id < 3; ++id) {
      const SelectItem* it = s->FindItem(id);
      looks.push_back(look(it->normalLook) + " | " + look(it->focusedLook) + " | " +
                      look(it->disabledLook));
    }
    // The width and duration of a cell are added to give one number: the waiting cell has 500 ms
    // and no width, giving 500, and the character's cell has width 4 and no duration, giving 4.
    const Sprite* delayed = s->FindItem(3)->focusedLook;
    delayedMode = delayed->playMode;
    for (const GraphicCell& c : delayed->cells) delayedCells.push_back(c.duration + c.width);
    // The already picture of the preceding (not taken) item: the not-yet pattern.
    for (int32_t i = 0; i < layers_.FindLayer(11)->spriteCount; ++i)
      if (layers_.FindLayer(11)->sprites[size_t(i)]->x == 70)
        looks.push_back(look(layers_.FindLayer(11)->sprites[size_t(i)].get()));
  });
  Items(
      "MouseCase(0, 0, 9, 9, 11, 40, 10, 20, 0, 1) { }\n"
      "MouseCase2(0, 0, 0, 9, 9, 11, 40, 30, 40, 0, 1, 2) { }\n"
      "MouseCase2Already(1, 0, 0, 9, 9, 11, 40, 50, 60, 0, 1, 2, 2, 1, 0) { }\n"
      "IndicateUsualTimeCase(11, 40, 0, 0, 1, 500) { }\n"
      "AlreadyIndicatePreceding(11, 40, 70, 80, 2, 0)");
  // The second item's condition is 0, so its disabled character 2 is drawn and the other two looks
  // are hidden. The third has condition 1 and shows its normal character instead.
  EXPECT_EQ(looks, (std::vector<std::string>{
                       "0@10,20 layer 11 | 4@10,20 hidden layer 11 | none",
                       "0@30,40 hidden layer 11 | 4@30,40 hidden layer 11 | 8@30,40 layer 11",
                       "0@50,60 layer 11 | 4@50,60 hidden layer 11 | 8@50,60 hidden layer 11",
                       "8@70,80 layer 11",
                   }));
  // Once forward: an empty first cell of 500 ms, then the character's own cell.
  EXPECT_EQ(delayedMode, 4);
  EXPECT_EQ(delayedCells, (std::vector<int32_t>{500, 4}));
}

}  // namespace
}  // namespace quox
