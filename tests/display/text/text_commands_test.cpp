// The font and text-window commands through the command table, on a real layer list.
#include "display/text/text_commands.h"

#include <gtest/gtest.h>

#include "../scene_test_util.h"
#include "core/font_records.h"
#include "core/system_data.h"
#include "display/scene/layer.h"
#include "display/scene/layer_manager.h"
#include "display/text/font_slot.h"
#include "platform/text.h"

namespace quox {
namespace {

// Arguments for a handler: integers and strings in storage of their own.
struct Args {
  // Room for 64 arguments is set aside up front because each entry of `list` points into `ints` or
  // `texts`. Neither vector grows afterwards, so those pointers hold while the object lives. A
  // handler call may take at most 64 arguments from here.
  std::vector<int32_t> ints = std::vector<int32_t>(64);
  std::vector<std::string> texts = std::vector<std::string>(64);
  std::vector<ScriptArg> list;
  Args& Int(int32_t v) {
    ints[list.size()] = v;
    ScriptArg a;
    a.kind = ArgKind::Integer;
    // The value sits at the argument's own position, so `list.size()` must be read before the
    // push. The second argument uses `ints[1]` even if the first was a string.
    a.cell = IntCell::AtWord(&ints[list.size()]);
    list.push_back(a);
    return *this;
  }
  Args& Text(std::string t) {
    texts[list.size()] = std::move(t);
    ScriptArg a;
    a.kind = ArgKind::String;
    a.text = texts[list.size()].c_str();
    list.push_back(a);
    return *this;
  }
};

class TextCommandsTest : public ::testing::Test {
 protected:
  // The layer manager and the script context both take the raw pointer of `sys`, so `sys` has to
  // stay declared ahead of them.
  TextCommandsTest()
      : sys(test::SmallScreen(640, 480)), m(sys.get()), table(MakeCommandTable()), ctx(sys.get()) {
    sys->SetDefaults(nullptr);
    ResetFontRecords(FontRecords());
    BindTextCommands(table);
    ctx.layerList = &m;
    // Handlers look a layer up through this hook, so a number that `m` does not hold comes back to
    // them as a missing layer.
    ctx.host.FindLayer = [this](ScriptContext&, uint32_t n) { return m.FindLayer(int32_t(n)); };
  }
  ~TextCommandsTest() override {
    // The font records and slots are shared by the whole program and outlive the fixture, so they
    // are put back for the next test.
    ResetFontRecords(FontRecords());
    for (FontSlot& s : FontSlots()) s = FontSlot();
  }
  // Looks the name up, checks that a handler is bound, and expects the handler to give no result.
  // A failed ASSERT leaves only this helper, and the test body goes on.
  void Run(const char* name, const Args& a) {
    const int32_t i = FindCommandIndex(table, name);
    ASSERT_LT(i, kCommandCount) << name;
    ASSERT_NE(table.entries[size_t(i)].handler, nullptr) << name;
    EXPECT_FALSE(
        table.entries[size_t(i)].handler(ctx, int32_t(a.list.size()), a.list.data()).has_value());
  }

  std::unique_ptr<SystemData> sys;
  LayerManager m;
  CommandTable table;
  ScriptContext ctx;
};

TEST_F(TextCommandsTest, DefaultFontSetForms) {
  struct Case {
    // The count of numbers picks the form: two, three, four or five. Without a width the font's
    // width is 0. For 24, 20, 400 the expected cell is 24 wide, from the height, and 20 high, from
    // the width.
    std::vector<int32_t> numbers;  // height, [width,] weight [, cell width, cell height]
    int32_t height, width, weight, cellWidth, cellHeight;
  } cases[] = {
      {{24, 400}, 24, 0, 400, 24, 24},
      {{24, 20, 400}, 24, 20, 400, 24, 20},
      {{24, 400, 26, 28}, 24, 0, 400, 26, 28},
      {{30, 12, 700, 26, 28}, 30, 12, 700, 26, 28},
  };
  for (const Case& c : cases) {
    // Starting each row from fresh records keeps a value left by the row before from passing for
    // this one's.
    ResetFontRecords(FontRecords());
    Args a;
    a.Int(2).Text(Cp932Literal("ＭＳ 明朝"));
    for (int32_t n : c.numbers) a.Int(n);
    Run("DefaultFontSet", a);
    const FontRecord& r = FontRecords()[2];
    EXPECT_EQ(r.font.height, c.height);
    EXPECT_EQ(r.font.width, c.width);
    EXPECT_EQ(r.font.weight, c.weight);
    EXPECT_EQ(r.cellWidth, c.cellWidth);
    EXPECT_EQ(r.cellHeight, c.cellHeight);
    EXPECT_EQ(std::string(r.font.faceName), Cp932Literal("ＭＳ 明朝"));
    EXPECT_EQ(r.font.charSet, kShiftJisCharSet);  // the other fields stay
    EXPECT_TRUE(FontSlots()[2].ready);
  }
}

TEST_F(TextCommandsTest, DefaultFontSetRefusesBadSlotsAndCountsAndCutsLongFaces) {
  // A copy, not a reference: the refused commands below are compared with the table as it stood
  // before them.
  const FontRecordTable before = FontRecords();
  for (int32_t slot : {16, -1, INT32_MIN})
    Run("DefaultFontSet", Args().Int(slot).Text("x").Int(9).Int(400));
  // One number is too few and the six on the next line are too many; the accepted forms take two
  // to five.
  Run("DefaultFontSet", Args().Int(1).Text("x").Int(9));
  Run("DefaultFontSet", Args().Int(1).Text("x").Int(9).Int(1).Int(1).Int(1).Int(1).Int(1));
  for (int i = 0; i < kFontSlotCount; ++i) {
    EXPECT_EQ(FontRecords()[size_t(i)].font.height, before[size_t(i)].font.height);
    EXPECT_EQ(FontRecords()[size_t(i)].cellWidth, before[size_t(i)].cellWidth);
  }
  // 40 bytes: 30 letters, then "あ" that would straddle byte 31, then more.
  const std::string face = std::string(30, 'F') + Cp932Literal("あ") + "12345678";
  // A face holds 31 bytes. The two-byte character would fill bytes 31 and 32, so it is dropped
  // whole and 30 letters remain. After 29 letters the same character ends exactly at byte 31 and
  // stays.
  Run("DefaultFontSet", Args().Int(4).Text(face).Int(24).Int(400));
  EXPECT_EQ(std::string(FontRecords()[4].font.faceName), std::string(30, 'F'));
  EXPECT_EQ(CutFaceName(std::string(29, 'F') + Cp932Literal("あ") + "x"),
            std::string(29, 'F') + Cp932Literal("あ"));
  EXPECT_EQ(CutFaceName(std::string(40, 'a')), std::string(31, 'a'));
  // The font menu's face goes to every slot, cut the same way.
  SetFaceOfAllFontSlots(face);
  for (int i = 0; i < kFontSlotCount; ++i) {
    EXPECT_EQ(std::string(FontRecords()[size_t(i)].font.faceName), std::string(30, 'F'));
    EXPECT_TRUE(FontSlots()[size_t(i)].ready);
  }
}

TEST_F(TextCommandsTest, FontSetAndTheRendererDefaults) {
  Layer* l = m.CreateLayer(11);
  Run("FontSet", Args().Int(11).Int(3));
  EXPECT_EQ(l->fontSlot, 3);
  // Slot 16, slot -1, a layer that does not exist and a missing slot number are each ignored, so
  // layer 11 still has slot 3 below.
  Run("FontSet", Args().Int(11).Int(16));
  Run("FontSet", Args().Int(11).Int(-1));
  Run("FontSet", Args().Int(12).Int(5));
  Run("FontSet", Args().Int(11));
  EXPECT_EQ(l->fontSlot, 3);

  // The stored effect is the argument plus one, and the largest integer wraps round to the
  // smallest. Called with no argument, the command leaves the last value alone.
  struct Effect {
    int32_t n, want;
  } effects[] = {{0, 1}, {1, 2}, {4, 5}, {INT32_MAX, INT32_MIN}};
  for (const Effect& e : effects) {
    Run("DefaultFontEffect", Args().Int(e.n));
    EXPECT_EQ(sys->DefaultFontEffect, e.want);
  }
  Run("DefaultFontEffect", Args());
  EXPECT_EQ(sys->DefaultFontEffect, INT32_MIN);

  // Values from 0 to 0xFFFFFF are stored as they are; those outside, on either side, become -1.
  struct Colour {
    int32_t rgb, want;
  } colours[] = {{0x123456, 0x123456}, {0, 0}, {0xFFFFFF, 0xFFFFFF}, {-5, -1}, {0x1000000, -1}};
  for (const Colour& c : colours) {
    Run("DefaultTextShadowColor", Args().Int(c.rgb));
    Run("DefaultTextBorderColor", Args().Int(c.rgb));
    EXPECT_EQ(sys->DefaultTextShadowColor, c.want);
    EXPECT_EQ(sys->DefaultTextBorderColor, c.want);
  }
}

TEST_F(TextCommandsTest, TextWindowSetToAMissingLayerKeepsTheOldWindow) {
  Layer* ten = m.CreateLayer(10);
  Layer* eleven = m.CreateLayer(11);
  // Marks that no command here would write, so the checks below can tell a kept rectangle and
  // cursor from ones set afresh.
  eleven->textRect[2] = 300;
  eleven->textCursor[0] = 77;
  Run("TextWindowSet", Args().Int(10));
  EXPECT_EQ(ctx.TextWindowLayer(), ten);
  Run("TextWindowSet", Args().Int(99).Int(1).Int(2).Int(3).Int(4));
  EXPECT_EQ(ctx.TextWindowLayer(), ten);
  // The old window goes away: nothing reaches it any more.
  m.DeleteLayer(10);
  EXPECT_EQ(ctx.TextWindowLayer(), nullptr);
  Run("TextWindowSet", Args().Int(99));
  EXPECT_EQ(ctx.TextWindowLayer(), nullptr);
  // Without a rectangle the layer keeps its own rectangle and cursor.
  Run("TextWindowSet", Args().Int(11));
  EXPECT_EQ(ctx.TextWindowLayer(), eleven);
  EXPECT_EQ(eleven->textRect[2], 300);
  EXPECT_EQ(eleven->textCursor[0], 77);
  // With a rectangle, the cursor and the last output position start at its left and top, 8 and 6,
  // in place of the 77 set above.
  Run("TextWindowSet", Args().Int(11).Int(8).Int(6).Int(400).Int(90));
  EXPECT_EQ(eleven->textRect[2], 400);
  EXPECT_EQ(eleven->textCursor[0], 8);
  EXPECT_EQ(eleven->lastOutput[1], 6);
}

TEST_F(TextCommandsTest, NameWindowSet) {
  Layer* l = m.CreateLayer(12);
  Run("NameWindowSet", Args().Int(40).Int(1).Int(2).Int(3).Int(4));
  EXPECT_EQ(ctx.nameWindowLayerNumber, 40u);  // the number changes even without the layer
  Run("NameWindowSet", Args().Int(12).Int(5).Int(6).Int(200).Int(30));
  EXPECT_EQ(ctx.nameWindowLayerNumber, 12u);
  EXPECT_EQ(l->textRect[0], 5);
  EXPECT_EQ(l->textCursor[1], 6);
}

TEST_F(TextCommandsTest, TextWindowGroupHoldsSixteenWithoutRepeats) {
  Run("DefaultTextWindowGroup", Args().Int(10).Int(12));
  AppendToDefaultTextWindowGroup(*sys, 10);  // what the start loop does at a restart
  ASSERT_EQ(sys->DefaultTextWindowGroupCount, 2);
  EXPECT_EQ(sys->DefaultTextWindowGroup[0], 10);
  EXPECT_EQ(sys->DefaultTextWindowGroup[1], 12);
  Args many;
  // Gives 0, 1, 0, 3, 0, 5 and so on up to 19. The last argument still gets in, so the limit of
  // sixteen counts the entries kept and not the arguments read.
  for (int32_t n = 0; n < 20; ++n) many.Int(n % 2 ? n : 0);
  Run("DefaultTextWindowGroup", many);
  ASSERT_EQ(sys->DefaultTextWindowGroupCount, 11);  // 0 and the ten odd numbers
  EXPECT_EQ(sys->DefaultTextWindowGroup[10], 19);
  // Twenty different numbers: 0 to 15 fill the group and 16 to 19 are dropped. Each call starts
  // the group afresh, which is why a call without arguments empties it.
  Args twenty;
  for (int32_t n = 0; n < 20; ++n) twenty.Int(n);
  Run("DefaultTextWindowGroup", twenty);
  ASSERT_EQ(sys->DefaultTextWindowGroupCount, 16);
  EXPECT_EQ(sys->DefaultTextWindowGroup[15], 15);
  Run("DefaultTextWindowGroup", Args());
  EXPECT_EQ(sys->DefaultTextWindowGroupCount, 0);
}

}  // namespace
}  // namespace quox
