// The widget models on offscreen pictures with the fixed-cell font: the edit field on
// CP932 text, dialog layout and focus order, and menu navigation with the messages the
// owner sees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/edit_field.h"
#include "platform/widgets/popup_menu.h"
#include "platform/widgets/widget_dialog.h"
#include "platform/widgets/widget_draw.h"
#include "platform/window/input.h"

namespace quox {
namespace {

// A 4 x 8 cell font for every widget in these tests.
struct FixedFontScope {
  FixedFontScope() {
    SetWidgetFontFactory([](int32_t) { return std::make_unique<FixedCellFont>(4, 8); });
  }
  ~FixedFontScope() { SetWidgetFontFactory(nullptr); }
};

std::string Utf8(const std::string& cp932) { return Cp932ToUtf8(cp932); }

TEST(EditField, InsertDeleteAndSelectionStepOverDoubleByteCharacters) {
  EditField e;
  e.SetLimit(26);
  EXPECT_TRUE(e.Insert(Cp932Literal("あいa")));
  EXPECT_EQ(e.Caret(), 5u);
  e.Key(VK_LEFT, false, false);
  e.Key(VK_LEFT, false, false);  // over "a", then over "い" whole
  EXPECT_EQ(e.Caret(), 2u);
  e.Key(VK_BACK, false, false);  // "あ" goes whole
  EXPECT_EQ(Utf8(e.Text()), "いa");
  EXPECT_EQ(e.Caret(), 0u);
  e.Key(VK_DELETE, false, false);
  EXPECT_EQ(Utf8(e.Text()), "a");
  // Shift extends the selection; typing replaces it.
  e.SetText(Cp932Literal("かきく"));
  e.Key(VK_HOME, false, false);
  e.Key(VK_RIGHT, true, false);
  e.Key(VK_RIGHT, true, false);
  EXPECT_EQ(e.SelectionStart(), 0u);
  EXPECT_EQ(e.SelectionEnd(), 4u);
  EXPECT_TRUE(e.Insert("x"));
  EXPECT_EQ(Utf8(e.Text()), "xく");
  // A selection set in the middle of a character moves back onto its start.
  e.SetSelection(2, 2);
  EXPECT_EQ(e.SelectionStart(), 1u);
  EXPECT_EQ(e.SelectionEnd(), 1u);
  e.Key('A', false, true);
  EXPECT_EQ(e.SelectionEnd(), 3u);
}

TEST(EditField, TheByteLimitTakesNoHalfCharacter) {
  EditField e;
  e.SetLimit(26);
  // 13 full-width characters fill it; the 14th is refused.
  std::string thirteen;
  for (int i = 0; i < 13; ++i) thirteen += Cp932Literal("あ");
  EXPECT_TRUE(e.Insert(thirteen));
  EXPECT_FALSE(e.Insert(Cp932Literal("い")));
  EXPECT_FALSE(e.Insert("b"));
  EXPECT_EQ(e.Text().size(), 26u);
  // With one byte left, a double-byte character does not go in by half.
  e.Key(VK_BACK, false, false);
  EXPECT_TRUE(e.Insert("b"));
  EXPECT_FALSE(e.Insert(Cp932Literal("う")));
  EXPECT_EQ(e.Text().size(), 25u);
  // Pasting more than fits keeps the characters that fit whole.
  e.SetText("");
  EXPECT_TRUE(e.Insert(std::string(25, 'z') + Cp932Literal("えお")));
  EXPECT_EQ(e.Text(), std::string(25, 'z'));
  // Replacing a selection counts the freed bytes.
  e.SetSelection(0, 25);
  EXPECT_TRUE(e.Insert(thirteen + "c"));
  EXPECT_EQ(e.Text(), thirteen);
  // Control characters are not typed.
  e.SetText("");
  EXPECT_FALSE(e.Insert("\t"));
}

TEST(EditField, DrawsSelectionCompositionAndCaretInPlace) {
  FixedCellFont font(4, 8);
  EditField e;
  e.SetText("ab");
  e.SetSelection(1, 2);
  WidgetPicture pic;
  pic.Create(40, 8, 0xFFFFFFFF);
  e.Draw(pic, {0, 0, 40, 8}, font, 0xFF000000, 0xFF0000FF, 0xFFFFFFFF, false);
  EXPECT_EQ(pic.At(1, 1), 0xFF000000u);  // "a"
  EXPECT_EQ(pic.At(4, 0), 0xFF0000FFu);  // the selected cell's highlight
  EXPECT_EQ(pic.At(5, 1), 0xFFFFFFFFu);  // "b" in the highlight text colour
  // Composing: "あ" stands at the caret (after "b"), underlined; the selection is hidden.
  e.SetComposition(Cp932Literal("あ"));
  pic.Create(40, 8, 0xFFFFFFFF);
  e.Draw(pic, {0, 0, 40, 8}, font, 0xFF000000, 0xFF0000FF, 0xFFFFFFFF, true);
  EXPECT_EQ(pic.At(5, 1), 0xFF000000u);
  EXPECT_EQ(pic.At(9, 1), 0xFF000000u);   // the composition's block
  EXPECT_EQ(pic.At(12, 7), 0xFF000000u);  // its underline
  EXPECT_EQ(pic.At(16, 3), 0xFF000000u);  // the caret after it
  EXPECT_EQ(pic.At(20, 3), 0xFFFFFFFFu);
}

// Dialog 222's template, as the input dialog has it.
DialogTemplate InputTemplate() {
  DialogTemplate d;
  d.title = "T";
  d.fontPoints = 16;
  d.width = 135;
  d.height = 69;
  d.controls = {
      {ControlKind::Static, 1022, "prompt", 7, 7, 121, 8},
      {ControlKind::Edit, 1019, "", 7, 26, 121, 12},
      {ControlKind::DefPushButton, IDC_OK, "OK", 7, 48, 50, 14},
      {ControlKind::PushButton, IDC_CANCEL, "Cancel", 78, 48, 50, 14},
  };
  return d;
}

TEST(DialogState, LaysOutInDialogUnitsOfItsFontAndMovesFocusInTemplateOrder) {
  FixedFontScope fixed;
  std::vector<int> commands;
  DialogState d(InputTemplate(), [&](DialogBox& box, uint32_t m, WPARAM wp, LPARAM) {
    if (m == WM_COMMAND) {
      commands.push_back(LoWord(wp));
      if (LoWord(wp) == IDC_OK || LoWord(wp) == IDC_CANCEL) box.EndDialog(LoWord(wp));
    }
    return true;
  });
  // A unit is a quarter of a 4-pixel character across and an eighth of 8 pixels down.
  EXPECT_EQ(d.Width(), 135);
  EXPECT_EQ(d.Height(), d.TitleHeight() + 69);
  const Rect edit = d.ControlRect(1019);
  EXPECT_EQ(edit.left, 7);
  EXPECT_EQ(edit.top, d.TitleHeight() + 26);
  EXPECT_EQ(edit.right, 128);
  EXPECT_EQ(edit.bottom, d.TitleHeight() + 38);
  EXPECT_EQ(d.ControlRect(IDC_CANCEL).left, 78);
  d.Init(0);
  // The static text takes no focus: the edit field is first, then OK, Cancel, around.
  EXPECT_EQ(d.FocusedId(), 1019);
  d.KeyDown(VK_TAB, false, false, false);
  EXPECT_EQ(d.FocusedId(), IDC_OK);
  d.KeyDown(VK_TAB, false, false, false);
  EXPECT_EQ(d.FocusedId(), IDC_CANCEL);
  d.KeyDown(VK_TAB, false, false, false);
  EXPECT_EQ(d.FocusedId(), 1019);
  d.KeyDown(VK_TAB, true, false, false);
  EXPECT_EQ(d.FocusedId(), IDC_CANCEL);
  // Space on Cancel presses it.
  d.KeyDown(VK_SPACE, false, false, false);
  EXPECT_TRUE(d.Ended());
  EXPECT_EQ(d.Result(), IDC_CANCEL);
}

TEST(DialogState, EnterPressesTheDefaultButtonAndTextGoesToTheField) {
  FixedFontScope fixed;
  std::string seen;
  DialogState d(InputTemplate(), [&](DialogBox& box, uint32_t m, WPARAM wp, LPARAM) {
    if (m == WM_INITDIALOG) box.LimitText(1019, 4);
    if (m == WM_COMMAND && LoWord(wp) == IDC_OK) {
      seen = box.GetItemText(1019);
      box.EndDialog(1);
    }
    return true;
  });
  d.Init(0);
  d.TextInput("abc");
  d.TextInput(Cp932Literal("あ"));  // one byte left: refused whole
  d.Composition(Cp932Literal("い"));
  EXPECT_EQ(d.FocusedEdit()->Composition(), Cp932Literal("い"));
  d.TextInput("d");
  d.KeyDown(VK_RETURN, false, false, false);
  EXPECT_TRUE(d.Ended());
  EXPECT_EQ(d.Result(), 1);
  EXPECT_EQ(seen, "abcd");
  // A click on a button presses it; Esc is Cancel.
  DialogState e(InputTemplate(), [&](DialogBox& box, uint32_t m, WPARAM wp, LPARAM) {
    if (m == WM_COMMAND && (LoWord(wp) == IDC_OK || LoWord(wp) == IDC_CANCEL))
      box.EndDialog(LoWord(wp));
    return true;
  });
  e.Init(0);
  const Rect ok = e.ControlRect(IDC_OK);
  e.MouseDown({ok.left + 2, ok.top + 2});
  EXPECT_EQ(e.Result(), IDC_OK);
}

TEST(DialogState, RadioGroupsAndTheDropDownList) {
  FixedFontScope fixed;
  DialogTemplate t;
  t.width = 100;
  t.height = 80;
  t.controls = {
      {ControlKind::GroupBox, 0, "g", 2, 2, 96, 40},
      {ControlKind::RadioButton, 11, "a", 5, 10, 40, 8},
      {ControlKind::RadioButton, 12, "b", 5, 20, 40, 8},
      {ControlKind::RadioButton, 17, "c", 5, 30, 40, 8},
      {ControlKind::DropDownList, 20, "", 50, 30, 40, 60},
      {ControlKind::DefPushButton, IDC_OK, "OK", 5, 60, 30, 12},
  };
  std::vector<std::pair<int, int>> commands;
  DialogState d(t, [&](DialogBox& box, uint32_t m, WPARAM wp, LPARAM) {
    if (m == WM_INITDIALOG) {
      box.CheckRadioButton(11, 17, 12);
      box.AddListEntry(20, "640x480");
      box.AddListEntry(20, "800x600");
    }
    if (m == WM_COMMAND) commands.push_back({LoWord(wp), HiWord(wp)});
    return true;
  });
  d.Init(0);
  // The group is one stop: its checked button.
  EXPECT_EQ(d.FocusedId(), 12);
  d.KeyDown(VK_DOWN, false, false, false);
  EXPECT_EQ(d.FocusedId(), 17);
  EXPECT_TRUE(d.IsButtonChecked(17));
  EXPECT_FALSE(d.IsButtonChecked(12));
  d.KeyDown(VK_DOWN, false, false, false);  // the last of the group stays
  EXPECT_EQ(d.FocusedId(), 17);
  d.KeyDown(VK_TAB, false, false, false);
  EXPECT_EQ(d.FocusedId(), 20);
  EXPECT_EQ(d.GetListSelection(20), -1);
  d.KeyDown(VK_DOWN, false, false, false);
  d.KeyDown(VK_DOWN, false, false, false);
  d.KeyDown(VK_DOWN, false, false, false);
  EXPECT_EQ(d.GetListSelection(20), 1);
  // Open with a click, choose the first entry with another.
  const Rect list = d.ControlRect(20);
  d.MouseDown({list.left + 1, list.top + 1});
  d.MouseDown({list.left + 2, list.top + 8 + 4 + 3});  // under the 12-pixel field
  EXPECT_EQ(d.GetListSelection(20), 0);
  const std::vector<std::pair<int, int>> expected = {
      {17, BN_CLICKED}, {20, CBN_SELCHANGE}, {20, CBN_SELCHANGE}, {20, CBN_SELCHANGE}};
  EXPECT_EQ(commands, expected);
  // A click on a radio button checks it.
  const Rect a = d.ControlRect(11);
  d.MouseDown({a.left + 1, a.top + 1});
  EXPECT_TRUE(d.IsButtonChecked(11));
  EXPECT_FALSE(d.IsButtonChecked(17));
}

struct MenuFixture {
  MenuFixture() {
    root.AppendItem(101, "one");
    root.AppendSeparator();
    PopupMenu* sub = root.AppendSubmenu("more", nullptr);
    sub->AppendItem(201, "sub-a");
    sub->AppendItem(202, "sub-b", MF_GRAYED);
    sub->AppendItem(203, "sub-c", MF_CHECKED);
    root.AppendItem(102, "two", MF_GRAYED);
    root.AppendItem(103, "three");
  }
  MenuTracker Track(Point at = {10, 10}, uint32_t flags = 0) {
    return MenuTracker(root, at, flags, Rect{0, 0, 400, 300},
                       [this](uint32_t m, WPARAM wp, LPARAM lp) {
                         messages.push_back(m);
                         if (m == WM_INITMENUPOPUP) opened.push_back(wp);
                         if (m == WM_COMMAND) command = LoWord(wp);
                         (void)lp;
                       });
  }
  PopupMenu root;
  std::vector<uint32_t> messages;
  std::vector<WPARAM> opened;
  int command = 0;
};

TEST(MenuTracker, KeyboardNavigationSkipsSeparatorsAndOpensSubmenus) {
  FixedFontScope fixed;
  MenuFixture f;
  MenuTracker t = f.Track();
  t.KeyDown(VK_DOWN);
  EXPECT_EQ(t.Highlighted(), 0);
  t.KeyDown(VK_DOWN);  // over the separator
  EXPECT_EQ(t.Highlighted(), 2);
  t.KeyDown(VK_RIGHT);
  ASSERT_EQ(t.OpenLevels(), 2u);
  EXPECT_EQ(t.Highlighted(), 0);
  t.KeyDown(VK_DOWN);
  t.KeyDown(VK_RETURN);  // greyed: nothing
  EXPECT_FALSE(t.Done());
  t.KeyDown(VK_LEFT);
  EXPECT_EQ(t.OpenLevels(), 1u);
  t.KeyDown(VK_RETURN);  // "more" again, by Enter
  t.KeyDown(VK_UP);      // wraps to "sub-c"
  t.KeyDown(VK_RETURN);
  ASSERT_TRUE(t.Done());
  EXPECT_EQ(t.Chosen(), 203u);
  const std::vector<uint32_t> order = {WM_ENTERMENULOOP, WM_INITMENUPOPUP, WM_INITMENUPOPUP,
                                       WM_INITMENUPOPUP, WM_EXITMENULOOP,  WM_COMMAND};
  EXPECT_EQ(f.messages, order);
  EXPECT_EQ(f.opened[0], reinterpret_cast<WPARAM>(&f.root));
  EXPECT_EQ(f.opened[1], reinterpret_cast<WPARAM>(f.root.items[2].submenu.get()));
  EXPECT_EQ(f.command, 203);
}

TEST(MenuTracker, EscapeClosesLevelByLevelAndTheMouseChooses) {
  FixedFontScope fixed;
  MenuFixture f;
  {
    MenuTracker t = f.Track();
    t.KeyDown(VK_DOWN);
    t.KeyDown(VK_DOWN);
    t.KeyDown(VK_RIGHT);
    t.KeyDown(VK_ESCAPE);
    EXPECT_FALSE(t.Done());
    t.KeyDown(VK_ESCAPE);
    EXPECT_TRUE(t.Done());
    EXPECT_EQ(t.Chosen(), 0u);
    EXPECT_EQ(f.messages.back(), uint32_t(WM_EXITMENULOOP));
  }
  f.messages.clear();
  MenuTracker t = f.Track({390, 290}, 0);
  // Kept inside the bounds.
  EXPECT_LE(t.LevelRect(0).right, 400);
  EXPECT_LE(t.LevelRect(0).bottom, 300);
  // Hovering "more" opens it; a click on greyed "two" does nothing; on "three" chooses.
  const Rect more = t.ItemRect(0, 2);
  t.MouseMove({more.left + 3, more.top + 3});
  EXPECT_EQ(t.OpenLevels(), 2u);
  const Rect two = t.ItemRect(0, 3);
  t.MouseDown({two.left + 3, two.top + 3});
  EXPECT_FALSE(t.Done());
  const Rect three = t.ItemRect(0, 4);
  t.MouseMove({three.left + 3, three.top + 3});
  EXPECT_EQ(t.OpenLevels(), 1u);
  t.MouseDown({three.left + 3, three.top + 3});
  EXPECT_TRUE(t.Done());
  EXPECT_EQ(f.command, 103);
  // Alignment flags place the menu against the point.
  MenuTracker r = f.Track({200, 200}, TPM_RIGHTALIGN | TPM_BOTTOMALIGN);
  EXPECT_EQ(r.LevelRect(0).right, 200);
  EXPECT_EQ(r.LevelRect(0).bottom, 200);
  r.MouseDown({0, 0});  // outside: closes
  EXPECT_TRUE(r.Done());
  EXPECT_EQ(r.Chosen(), 0u);
}

TEST(MenuTracker, AnAmpersandMarksTheItemsKey) {
  FixedFontScope fixed;
  PopupMenu menu;
  menu.AppendItem(1, Cp932Literal("セーブ(&S)"));
  menu.AppendItem(2, "&&Load(&L)");
  MenuTracker t(menu, {0, 0}, 0, Rect{0, 0, 400, 300}, nullptr);
  // The "&" is not drawn: "セーブ(S)" is three double-byte and three single cells wide,
  // with the check and arrow columns and the frame around it.
  EXPECT_EQ(t.LevelRect(0).right - t.LevelRect(0).left, 3 * 8 + 3 * 4 + 20 + 18 + 4);
  t.KeyDown('L');
  ASSERT_TRUE(t.Done());
  EXPECT_EQ(t.Chosen(), 2u);
}

TEST(PopupMenu, ItemStatesByIdThroughSubmenus) {
  MenuFixture f;
  EXPECT_TRUE(f.root.CheckItem(201, true));
  EXPECT_TRUE(f.root.FindItem(201)->flags & MF_CHECKED);
  EXPECT_TRUE(f.root.EnableItem(102, true));
  EXPECT_FALSE(f.root.FindItem(102)->flags & MF_GRAYED);
  EXPECT_TRUE(f.root.SetItemText(203, "x"));
  EXPECT_EQ(f.root.FindItem(203)->text, "x");
  EXPECT_FALSE(f.root.CheckItem(999, true));
}

}  // namespace
}  // namespace quox

namespace quox {
namespace {

TEST(MenuTracker, AMenuTallerThanItsBoundsScrollsSoThatEveryItemIsReachable) {
  PopupMenu menu;
  for (uint32_t i = 0; i < 100; ++i) menu.AppendItem(1000 + i, "face " + std::to_string(i));
  uint32_t chosen = 0;
  MenuTracker t(menu, Point{10, 10}, 0, Rect{0, 0, 400, 300}, [&](uint32_t m, WPARAM wp, LPARAM) {
    if (m == WM_COMMAND) chosen = LoWord(wp);
  });
  const Rect r = t.LevelRect(0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.bottom, 300);
  // Up from nothing goes to the last item, which is scrolled into view and can be clicked.
  t.KeyDown(VK_UP);
  EXPECT_EQ(t.Highlighted(), 99);
  const Rect last = t.ItemRect(0, 99);
  EXPECT_GE(last.top, r.top);
  EXPECT_LE(last.bottom, r.bottom);
  // Down wraps to the first, shown at the top again; the wheel scrolls without choosing.
  t.KeyDown(VK_DOWN);
  EXPECT_EQ(t.Highlighted(), 0);
  EXPECT_EQ(t.ItemRect(0, 0).top, r.top + 2);
  t.Scroll(1000);
  const Rect end = t.ItemRect(0, 99);
  EXPECT_LE(end.bottom, r.bottom);
  t.MouseDown(Point{end.left + 5, (end.top + end.bottom) / 2});
  EXPECT_EQ(chosen, 1099u);
}

}  // namespace
}  // namespace quox

namespace quox {
namespace {

TEST(WidgetPicture, RectanglesPastItsEdgesFillOnlyThePixelsInside) {
  struct Case {
    Rect r;
    int inside;  // pixels of the 4 x 3 picture the frame and the fill may touch
  };
  const Case cases[] = {
      {{1, 1, 3, 2}, 2},  {{-2, -2, 2, 2}, 4}, {{3, 0, 9, 3}, 3}, {{4, 0, 9, 3}, 0},
      {{7, 1, 12, 2}, 0}, {{-9, 0, -1, 3}, 0}, {{0, 5, 4, 9}, 0}, {{0, 0, 4, 3}, 12},
  };
  for (const Case& c : cases) {
    for (bool frame : {false, true}) {
      WidgetPicture pic;
      pic.Create(4, 3, 0);
      if (frame)
        pic.FrameRect(c.r, 1);
      else
        pic.FillRect(c.r, 1);
      ASSERT_EQ(pic.pixels.size(), 12u);
      int set = 0;
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
          const bool in = x >= c.r.left && x < c.r.right && y >= c.r.top && y < c.r.bottom;
          if (pic.At(x, y)) {
            ++set;
            EXPECT_TRUE(in) << c.r.left << "," << c.r.top << " pixel " << x << "," << y;
          }
        }
      EXPECT_LE(set, c.inside) << c.r.left << "," << c.r.top;
      if (!frame) {
        EXPECT_EQ(set, c.inside) << c.r.left << "," << c.r.top;
      }
    }
  }
}

}  // namespace
}  // namespace quox
