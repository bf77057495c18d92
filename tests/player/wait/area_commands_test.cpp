/*
 * Runs the commands that set up click areas, script areas, key sets, mode icons and the sub-menu
 * script, then checks the state they leave in the script context, the system data and the window.
 * A few tests also call the C++ helpers behind them directly, to build select items, match keys or
 * show icons. Within a test the calls build on each other: ids, list positions and layers set up
 * early are used again later, so their order matters. Refused argument counts are seen through
 * recorded message boxes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../player_test_util.h"
#include "display/scene/sprite.h"
#include "platform/widgets/msgbox.h"
#include "player/wait/click_areas.h"
#include "player/wait/selecter.h"

namespace quox {
namespace {

using test::Args;
using test::PlayerFixture;

class AreaTest : public PlayerFixture {
 protected:
  // Makes each argument equal to its position, so Numbers(5) is 1, 2, 3, 4, 5 and a wrong value in
  // a field tells which argument landed there.
  Args Numbers(int32_t n, int32_t from = 1) {
    Args a;
    for (int32_t i = 0; i < n; ++i) a.Int(from + i);
    return a;
  }
  RecordingMessageBoxes boxes_;
};

TEST_F(AreaTest, EveryArgumentCountOfTheAreaForms) {
  struct Case {
    int32_t count;
    bool box;
    // Values are given in field order, with enabled first; fields left out keep the record's
    // defaults. With 11 arguments the field before the last one read stays -1; with 12 it takes
    // argument 12, while argument 11 keeps its place after it. The same holds for 14 and 15, and a
    // sixteenth argument is accepted but not stored.
    AreaRecord want;
  };
  // Arguments 1, 2, 3, ... in order.
  const Case cases[] = {
      {0, false, AreaRecord{}},
      {3, true, AreaRecord{}},
      {5, false, AreaRecord{1, 1, 2, 3, 4, 5}},
      {6, true, AreaRecord{1, 1, 2, 3, 4, 5}},
      {11, false, AreaRecord{1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, -1, 11}},
      {12, false, AreaRecord{1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 11}},
      {13, true, AreaRecord{1, 1, 2, 3, 4, 5}},
      {14, false, AreaRecord{1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, -1, 11, 12, 13, 14}},
      {15, false, AreaRecord{1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 11, 13, 14, 15}},
      {16, false, AreaRecord{1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 11, 13, 14, 15}},
      {17, true, AreaRecord{1, 1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    // 7 is a value no form writes, so a form that left the flag alone would be noticed.
    ctx().clickAreas[kAreaSkip].enabled = 7;  // reset by every form
    // The boxes add up over the cases, so each case is judged by the difference, and its own box
    // is the one at this index.
    const size_t before = boxes_.Count();
    Run("AreaSetSkip", Numbers(c.count));
    const AreaRecord& r = ctx().clickAreas[kAreaSkip];
    const int32_t* got = &r.enabled;
    const int32_t* want = &c.want.enabled;
    // The 17 must match the number of fields in the record; a field added or moved also shifts the
    // positional values in the table.
    for (int i = 0; i < 17; ++i) EXPECT_EQ(got[i], want[i]) << c.count << " field " << i;
    ASSERT_EQ(boxes_.Count(), before + (c.box ? 1 : 0)) << c.count;
    if (c.box) {
      EXPECT_EQ(boxes_.TitleUtf8(before), "error");
      EXPECT_EQ(boxes_.TextUtf8(before),
                "Command parameter counts no support\n\nCommand         :AreaSetSkip()\n"
                "parameter counts:" +
                    std::to_string(c.count));
    }
  }
  // A refused count of six or more keeps the area on with what it read first.
  EXPECT_EQ(Run("AreaSetSkipCheck")->number, 1);
  // The form without arguments switches the area off, and five arguments are enough to switch it
  // on again.
  Run("AreaSetSkip");
  EXPECT_EQ(Run("AreaSetSkipCheck")->number, 0);
  Run("AreaSetSkip", Numbers(5));
  EXPECT_EQ(Run("AreaSetSkipCheck")->number, 1);
}

TEST_F(AreaTest, ScrollBarsWidenByTheirSpriteY) {
  const std::pair<const char*, int> bars[] = {{"AreaSetHistoryScrollBarH", kAreaHistoryScrollBarH},
                                              {"AreaSetHistoryScrollBarV", kAreaHistoryScrollBarV}};
  for (const auto& [name, index] : bars) {
    // The eighth argument, 4, is the sprite's y. It moves the top up from 20 to 16 and the bottom
    // down from 40 to 44, while left and right stay. The horizontal and the vertical bar are
    // treated alike.
    Run(name, Args{1, 10, 20, 30, 40, 2, 0, 4, 0, 0, 0});
    const AreaRecord& r = ctx().clickAreas[size_t(index)];
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 16);
    EXPECT_EQ(r.right, 30);
    EXPECT_EQ(r.bottom, 44);
  }
}

TEST_F(AreaTest, ScriptAreasAndKeySets) {
  // The id and the name leave five numbers, which make a complete area, so it is switched on.
  Run("AreaSetMouseLeftScript", Args().Int(7).Str("menu.qxs").Int(1).Int(0).Int(0).Int(9).Int(9));
  ASSERT_EQ(ctx().scriptAreas.size(), 1u);
  EXPECT_EQ(*ctx().scriptAreas[0].script, "menu.qxs");
  EXPECT_EQ(ctx().scriptAreas[0].area.enabled, 1);
  // Six arguments on the same id: the area goes off, the script name stays.
  Run("AreaSetMouseLeftScript", Args().Int(7).Str("other.qxs").Int(1).Int(0).Int(0).Int(9));
  EXPECT_EQ(*ctx().scriptAreas[0].script, "menu.qxs");
  EXPECT_EQ(ctx().scriptAreas[0].area.enabled, 0);
  // A missing name copies nothing.
  Run("AreaSetMouseLeftScript", Args().Int(7).None().Int(1).Int(0).Int(0).Int(9).Int(9));
  EXPECT_EQ(*ctx().scriptAreas[0].script, "menu.qxs");

  // A new id is added at the end of the list. The indexes used in this test rely on that: ids 7,
  // 8, 9 and 10 stand at 0, 1, 2 and 3.
  Run("AreaSetMouseAreaScript", Args().Int(8).Str("hover.qxs").Int(1).Int(0).Int(0).Int(9).Int(9));
  EXPECT_EQ(ctx().scriptAreas[1].hover, 1);
  EXPECT_EQ(ctx().scriptAreas[1].area.flags, kAreaKeepsSounds);

  // After the id and the name come the two sounds, and the rest are keys: six arguments give two
  // keys. No rectangle is passed, so the area itself stays off.
  Run("KeySetScript", Args().Int(9).Str("keys.qxs").Int(3).Int(4).Int('A').Int('B'));
  const ScriptArea& k = ctx().scriptAreas[2];
  EXPECT_EQ(k.keys.count, 2);
  EXPECT_EQ(k.keys.codes[1], 'B');
  EXPECT_EQ(k.area.decideSound, 3);
  EXPECT_EQ(k.area.refusedSound, 4);
  EXPECT_EQ(k.area.enabled, 0);
  // More than seven arguments keep the keys.
  Run("AreaSetKeyInScript",
      Args().Int(9).Str("keys.qxs").Int(3).Int(4).Int('X').Int('Y').Int('Z').Int(1));
  EXPECT_EQ(ctx().scriptAreas[2].keys.count, 2);

  // Without the id there are eleven numbers, read as in the 11-argument form above: the third
  // pattern stays -1, and the eleventh number, 33, becomes the focus sound.
  Run("AreaSetIndicate", Args{10, 1, 0, 0, 5, 5, 2, 0, 0, 1, 2, 33});
  const ScriptArea& ind = ctx().scriptAreas[3];
  EXPECT_EQ(*ind.script, "");
  EXPECT_EQ(ind.area.thirdPattern, -1);
  EXPECT_EQ(ind.area.focusSound, 33);
  EXPECT_EQ(ind.area.decideSound, -1);
  Run("AreaSetIndicate", Args{10, 1, 0, 0, 5, 5, 2, 0});  // 8: the box with 7
  const std::string text = boxes_.TextUtf8(boxes_.Count() - 1);
  // The box reports the count without the id, so eight arguments are shown as 7.
  EXPECT_EQ(text.substr(text.size() - 2), ":7");

  Run("AreaSetDelete", Args{8});
  Run("AreaSetDelete", Args{99});  // not there: nothing
  ASSERT_EQ(ctx().scriptAreas.size(), 3u);
  // The list closes up after a deletion: id 9 moves from index 2 to index 1.
  EXPECT_EQ(ctx().scriptAreas[1].id, 9);
}

TEST_F(AreaTest, SystemKeySetsTakeTheNonZeroKeys) {
  // The zero is left out and the others move together, so 32 becomes the second code.
  Run("SystemKeySetDecide", Args{13, 0, 32});
  EXPECT_EQ(sd().Decide.Get().count, 2);
  EXPECT_EQ(sd().Decide.Get().codes[0], 13);
  EXPECT_EQ(sd().Decide.Get().codes[1], 32);
  Run("SystemKeySetDecide");  // no argument: nothing
  EXPECT_EQ(sd().Decide.Get().count, 2);
  Run("SystemKeySetKeyInSkip", Args{'S'});
  EXPECT_TRUE(KeySetContains(sd().KeyInSkip, 'S'));
  // The command replaces the set and does not add to it: S is the only key passed, and Ctrl is not
  // in the result.
  EXPECT_FALSE(KeySetContains(sd().KeyInSkip, VK_CONTROL));

  KeySet set;
  KeySetSetPair(set, 0, 'A');  // a zero key counts but never matches
  EXPECT_EQ(set.count, 2);
  EXPECT_FALSE(KeySetContains(set, 0));
  // One held key of the set is enough. It is released again below, which also shows that the
  // result follows the current key state.
  SetAsyncKeyDown('A', true);
  EXPECT_TRUE(KeySetIsAnyDown(set));
  SetAsyncKeyDown('A', false);
  EXPECT_FALSE(KeySetIsAnyDown(set));
}

// The engine thread changes a key set while the UI thread matches keys against it: every
// read sees one whole set, never a cleared or half-filled one.
TEST_F(AreaTest, SystemKeySetsChangeWholeWhileAnotherThreadReads) {
  // Filled before the thread starts, so that even the first read finds one of the two sets the
  // loop accepts.
  Run("SystemKeySetDecide", Args{65, 66, 67});
  std::atomic<bool> stop{false};
  std::thread engine([&] {
    for (int i = 1; !stop; ++i)
      Run("SystemKeySetDecide", i % 2 ? Args{13, 32, 90} : Args{65, 66, 67});
  });
  int changes = 0;
  int32_t last = 0;
  // Ends after 200 changes or 20000 reads, whichever comes first, so the test stays bounded even
  // if the other thread gets little time.
  for (int i = 0; i < 20000 && changes < 200; ++i) {
    // One copy is taken and all checks use it. Calling Get for each code could mix two sets that
    // are each whole.
    const KeySet got = sd().Decide.Get();
    ASSERT_EQ(got.count, 3);
    const bool first = got.codes[0] == 13 && got.codes[1] == 32 && got.codes[2] == 90;
    const bool second = got.codes[0] == 65 && got.codes[1] == 66 && got.codes[2] == 67;
    ASSERT_TRUE(first || second) << got.codes[0] << " " << got.codes[1] << " " << got.codes[2];
    if (got.codes[0] != last) ++changes;
    last = got.codes[0];
  }
  // Must come before the join, because the thread's loop ends only on this flag.
  stop = true;
  engine.join();
}

TEST_F(AreaTest, BuildSelectItemOnlyOnVisibleLayersWithLooksFromTheBase) {
  Layer* display = AddLayer(20, true, 100, 50);
  AddLayer(21, false);
  AreaRecord def;
  ParseAreaRecord(def, "t", 11,
                  std::array<int32_t, 11>{20, 0, 0, 10, 10, 99, 3, 4, 0, 1, -1}.data());
  classSelecter sel(&window_, &ctx());
  LookSpriteList list;
  SelectItem* item = BuildSelectItem(def, 5, 1, 0, ctx(), sel, list, false);
  ASSERT_NE(item, nullptr);
  // The area is placed relative to its layer at (100, 50): left is 100 + 0 and bottom is 50 + 10.
  EXPECT_EQ(item->rect.left, 100);
  EXPECT_EQ(item->rect.bottom, 60);
  EXPECT_EQ(item->handCursor, 1);
  // No base layer 99: two empty look sprites all the same.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(item->normalLook->source, nullptr);
  EXPECT_TRUE(display->ContainsSprite(item->focusedLook));

  def.graphic = 21;  // hidden
  EXPECT_EQ(BuildSelectItem(def, 6, 1, 0, ctx(), sel, list, false), nullptr);
  def.graphic = 22;  // missing
  EXPECT_EQ(BuildSelectItem(def, 6, 1, 0, ctx(), sel, list, false), nullptr);

  // A sprite is removed only from the layer that still holds it.
  layers_.DeleteLayer(20);
  // The new layer has the same number but not the old sprites, so finding a layer by number does
  // not prove that it holds them. The list must be emptied all the same.
  AddLayer(20);
  RemoveAllSprites(ctx(), list);
  EXPECT_TRUE(list.empty());
}

TEST_F(AreaTest, ModeIconsShowOnceAndComeBackAfterTheirLayerWent) {
  Layer* base = AddLayer(30, false);
  ASSERT_TRUE(base->image.Create(8, 8, 32));
  ASSERT_TRUE(base->image.SetSingleCell(0, 0, 8, 8, 0, 0, 0, 0));
  Layer* display = AddLayer(31);
  // The icon appears on layer 31 and takes its image from layer 30, which may itself be hidden.
  Run("IconSetSkip", Args{31, 2, 3, 30, 0});
  ShowSkipModeIcon(ctx());
  EXPECT_TRUE(IsModeIconShown(ctx(), kIconSkip));
  EXPECT_EQ(display->spriteCount, 1);
  // Showing an icon that is already shown must not add a second sprite.
  ShowSkipModeIcon(ctx());
  EXPECT_EQ(display->spriteCount, 1);
  HideSkipModeIcon(ctx());
  EXPECT_FALSE(IsModeIconShown(ctx(), kIconSkip));
  EXPECT_EQ(display->spriteCount, 0);

  ShowSkipModeIcon(ctx());
  layers_.DeleteLayer(31);
  // The old pointer died with its layer, so it is fetched again. The new layer 31 starts without
  // the icon, which can then be shown without hiding it first.
  display = AddLayer(31);
  EXPECT_FALSE(IsModeIconShown(ctx(), kIconSkip));  // its layer went
  ShowSkipModeIcon(ctx());
  EXPECT_EQ(display->spriteCount, 1);

  // Five zeros clear the icon's settings. The three-argument call after it stores nothing, so the
  // settings are still empty at the end.
  Run("IconSetSkip", Args{0, 0, 0, 0, 0});
  EXPECT_FALSE(IsModeIconShown(ctx(), kIconSkip));
  Run("IconSetSkip", Args{31, 2, 3});  // fewer than five: nothing
  EXPECT_TRUE(GetModeIcon(kIconSkip).Empty());
}

TEST_F(AreaTest, SubMenuScriptTakesThePopUpMenuAndGivesItBack) {
  // Only the address of this variable matters; it lets the test recognise the same menu when it
  // comes back.
  int menu = 0;
  window_.popupMenu = &menu;
  Run("SubMenuScript", Args().Str("sub.qxs").Int(1));
  EXPECT_EQ(*ctx().subMenuScript, "sub.qxs");
  EXPECT_EQ(ctx().subMenu, 1);
  EXPECT_EQ(window_.popupMenu.load(), nullptr);
  // An empty name drops the script but keeps the window without its menu. Only the call without
  // arguments puts the menu back.
  Run("SubMenuScript", Args().Str(""));
  EXPECT_FALSE(ctx().subMenuScript.has_value());
  EXPECT_EQ(window_.popupMenu.load(), nullptr);
  Run("SubMenuScript");
  EXPECT_EQ(window_.popupMenu.load(), &menu);
}

}  // namespace
}  // namespace quox
