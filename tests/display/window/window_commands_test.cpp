// The window, cursor, mouse and dialog commands against a game window on the dummy video
// driver: their argument forms and results, the input dialog through a fake dialog
// runner, the pointer mapping, and the size changes being in place when they return.
#include "display/window/window_commands.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/system_data.h"
#include "display/image/cursor_file.h"
#include "display/window/display_host.h"
#include "display/window/game_window.h"
#include "platform/text.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/msgbox.h"
#include "platform/window/input.h"
#include "platform/window/ui.h"
#include "platform/window/window.h"
#include "support/archive_writer.h"
#include "support/command_args.h"
#include "support/headless_window.h"
#include "support/image_writers.h"
#include "support/temp_dir.h"

namespace quox {
namespace {

using test::Args;
using test::Shown;

// Plays a dialog without a display: WM_INITDIALOG, then what the test types and presses.
class FakeDialog : public DialogBox {
 public:
  // Only records the value; the runner hands it back as the dialog's result once the procedure has
  // returned.
  void EndDialog(intptr_t r) override { result = r; }
  std::string GetItemText(int id) override { return texts[id]; }
  void SetItemText(int id, const std::string& t) override { texts[id] = t; }
  // The group's first and last ids are ignored: one checked id is kept, so checking a button
  // unchecks the previous one.
  void CheckRadioButton(int, int, int id) override { checked = id; }
  bool IsButtonChecked(int id) override { return checked == id; }
  int AddListEntry(int, const std::string& t) override {
    entries.push_back(t);
    return int(entries.size()) - 1;
  }
  void SetListSelection(int, int i) override { selection = i; }
  int GetListSelection(int) override { return selection; }
  void LimitText(int id, size_t bytes) override { limits[id] = bytes; }

  // Stays -1 when the procedure never ends the dialog, so a press that went unhandled differs from
  // a result of 0 or 1.
  intptr_t result = -1;
  std::map<int, std::string> texts;
  std::map<int, size_t> limits;
  std::vector<std::string> entries;
  int checked = 0, selection = -1;
};

// Runs commands by name through a freshly bound table against an open headless window. The system
// data is one object for the whole process, so it is reset both before and after each test;
// otherwise a cursor name or window size set in one test would reach the next.
class WindowCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sd().SetDefaults(nullptr);
    // A fatal failure inside the helper returns from the helper alone; the macro makes SetUp stop
    // too, before a missing window is used.
    ASSERT_NO_FATAL_FAILURE(test::OpenHeadlessWindow(window_, host_));
    table_ = MakeCommandTable();
    BindWindowCommands(table_);
    ctx_.system = &sd();
    sd().ExitNoMessage = 1;
  }
  void TearDown() override {
    // The runner may capture a test's locals by reference, so it must not outlive the test.
    SetDialogRunner(nullptr);
    test::CloseHeadlessWindow(window_, host_);
    sd().SetDefaults(nullptr);
  }
  static SystemData& sd() { return GetSystemData(); }
  // Gives the result as text: numbers as digits, strings in single quotes, "-" where the command
  // yields no value.
  std::string Call(const char* name, const Args& a = Args()) {
    return Shown(test::CallCommand(table_, name, ctx_, a));
  }

  // Members are destroyed in reverse order, so the host and the window go before the box recorder
  // and the directory.
  test::ScopedTempDir dir_;
  RecordingMessageBoxes boxes_;
  std::unique_ptr<classMainWindow> window_;
  std::unique_ptr<ScopedDisplayHost> host_;
  CommandTable table_;
  ScriptContext ctx_;
};

TEST_F(WindowCommandsTest, ArgumentFormsAndResults) {
  // Held down before the rows run: MouseKeyGet without an argument then gives 1, while 2 and 4 ask
  // for something else and give 0.
  window_->leftInput.Press(false);
  struct Row {
    const char* command;
    Args args;
    const char* result;
  } rows[] = {
      {"Confirmation", Args(), "0"},
      {"Confirmation", Args().Str("c").Str("t").Int(5), "0"},
      {"MouseKeyGet", Args(), "1"},
      {"MouseKeyGet", Args().Int(2), "0"},
      {"MouseKeyGet", Args().Int(4), "0"},
      {"CursorAutoHide", Args(), "0"},
      {"CursorAutoHide", Args().Int(3000), "3000"},
      {"CursorAutoHide", Args(), "3000"},
      {"DebugModeCheck", Args(), "0"},
      {"ExclusiveCheck", Args(), "0"},
      {"ExclusiveCheck",
       Args().Int(0).Int(0).Int(0).Int(0).Int(0).Int(0).Int(0).Int(0).Int(0).Int(0).Int(0), "1"},
      {"ExclusiveCheck",
       Args().Int(0).Int(0).Int(0).Int(0).Int(0).Int(0).Int(0).Int(0).Int(0).Int(0).Int(256),
       "1"},  // bytes keep their low eight bits
      {"ExclusiveCheck",
       Args().Int(0).Int(0x10000).Int(0).Int(0).Int(0).Int(0).Int(0).Int(0).Int(0).Int(0).Int(0),
       "1"},  // and the 16-bit values their low sixteen
      {"ExclusiveCheck",
       Args().Int(1).Int(0).Int(0).Int(0).Int(0).Int(0).Int(0).Int(0).Int(0).Int(0).Int(0), "0"},
      {"WindowSizeVariableSet", Args(), "0"},
      {"WindowSizeVariableSet", Args().Int(7), "1"},
      {"WindowAutoRegionMode", Args(), "-"},
      {"WindowSizeSet", Args().Int(300), "-"},
      {"MousePointSet", Args().Int(3), "-"},
      {"CursorLoad", Args(), "-"},
      {"CursorLoad", Args().Int(2).Str("a.cur"), "-"},
      {"CursorShow", Args(), "-"},
      {"InputDialogGetText", Args(), "''"},
  };
  // The rows share one window and run in order: CursorAutoHide reads 0, is set to 3000, then reads
  // 3000 back.
  for (const Row& r : rows) EXPECT_EQ(Call(r.command, r.args), r.result) << r.command;
  // Confirmation without arguments or with kind 5 must give 0 without opening a box; no answer is
  // queued for one.
  EXPECT_EQ(boxes_.Count(), 0u);
  // Left by the row that passed 7: a nonzero value turns the sizing frame on.
  EXPECT_EQ(window_->style & WS_THICKFRAME, WS_THICKFRAME);
  EXPECT_EQ(window_->autoRegion.load(), 0);
  // The row without an argument left the mode at 0; here 2 is stored as 1.
  EXPECT_EQ(Call("WindowAutoRegionMode", Args().Int(2)), "-");
  EXPECT_EQ(window_->autoRegion.load(), 1);
}

TEST_F(WindowCommandsTest, ConfirmationBoxesByKind) {
  struct Row {
    Args args;
    int answer;
    uint32_t buttons;
    const char* title;
    const char* result;
  } rows[] = {
      {Args().Str("text"), IDOK, MB_OKCANCEL, "確認", "1"},
      {Args().Str("text"), IDCANCEL, MB_OKCANCEL, "確認", "0"},
      {Args().Str("cap").Str("text").Int(1), IDOK, MB_OK, "cap", "1"},
      {Args().Str("cap").Str("text").Int(2), IDYES, MB_YESNO, "cap", "1"},
      {Args().Str("cap").Str("text").Int(2), IDNO, MB_YESNO, "cap", "0"},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    // Queued before the call, because the command takes the answer while it runs.
    boxes_.QueueAnswer(rows[i].answer);
    EXPECT_EQ(Call("Confirmation", rows[i].args), rows[i].result) << i;
    ASSERT_EQ(boxes_.Count(), i + 1);
    // The low four bits of the type hold the button set; icon and default-button flags lie above
    // them.
    EXPECT_EQ(boxes_.Boxes()[i].type & 0xF, rows[i].buttons) << i;
    EXPECT_EQ(boxes_.TitleUtf8(i), rows[i].title) << i;
    EXPECT_EQ(boxes_.TextUtf8(i), "text") << i;
  }
}

TEST_F(WindowCommandsTest, InputDialogFillsTheFieldAndKeepsTheTextOnCancel) {
  std::vector<std::string> seenPrompts;
  std::string typed;
  int press = IDC_OK;
  // Captures by reference, so changing `typed` and `press` between calls steers the next dialog
  // without setting a new runner.
  SetDialogRunner([&](WindowHandle owner, const DialogTemplate& t, DialogProc proc, LPARAM p) {
    EXPECT_EQ(owner, window_->Handle());
    EXPECT_EQ(Cp932ToUtf8(t.title), "確認");
    EXPECT_EQ(t.width, 135);
    FakeDialog d;
    // `p` must be passed on unchanged: it is how the command's data reaches the procedure, which
    // then fills in the limit, prompt and initial text checked below.
    proc(d, WM_INITDIALOG, 0, p);
    EXPECT_EQ(d.limits[1019], 26u);
    seenPrompts.push_back(Cp932ToUtf8(d.texts[1022]));
    EXPECT_EQ(d.texts[1019], "init");
    d.texts[1019] = typed;
    // The control's id goes in the low word and the notification code in the high word.
    proc(d, WM_COMMAND, MakeWParam(press, BN_CLICKED), 0);
    return d.result;
  });
  typed = "abc";
  EXPECT_EQ(Call("InputDialog", Args().Str("init")), "1");
  EXPECT_EQ(Call("InputDialogGetText"), "'abc'");
  press = IDC_CANCEL;
  EXPECT_EQ(Call("InputDialog", Args().Str("init").Str(Cp932Literal("名前"))), "0");
  // The field held "abc" at the press, so this shows that cancelling does not read it; the text is
  // this call's initial one, not the "abc" accepted earlier.
  EXPECT_EQ(Call("InputDialogGetText"), "'init'");
  ASSERT_EQ(seenPrompts.size(), 2u);
  EXPECT_EQ(seenPrompts[0], "文字を入力してください");
  EXPECT_EQ(seenPrompts[1], "名前");

  // Texts past the 2048-byte buffers are cut on a character boundary.
  std::string longText(2046, 'a');
  // 2046 + 2 bytes make 2048, which leaves no room for the terminating zero. Dropping one byte
  // would keep half a character, so both go.
  longText += Cp932Literal("あ");
  press = IDC_CANCEL;
  // Never calls the dialog procedure, so the text checked afterwards is what the command itself
  // stored.
  SetDialogRunner([&](WindowHandle, const DialogTemplate&, DialogProc, LPARAM) { return 2; });
  EXPECT_EQ(Call("InputDialog", Args().Str(longText)), "0");
  EXPECT_EQ(GetInputDialogState().text, std::string(2046, 'a'));
}

TEST_F(WindowCommandsTest, SizeChangesAreInPlaceWhenTheyReturn) {
  EXPECT_EQ(Call("WindowSizeSet", Args().Int(800).Int(600)), "-");
  // Asked straight after the change, with no wait or event handling in the test between them.
  EXPECT_EQ(Call("WindowSizeXGet"), "800");
  EXPECT_EQ(Call("WindowSizeYGet"), "600");
  // The sizing frame keeps the client size.
  EXPECT_EQ(Call("WindowSizeVariableSet", Args().Int(1)), "1");
  EXPECT_EQ(Call("WindowSizeXGet"), "800");
  EXPECT_EQ(Call("WindowSizeVariableSet", Args().Int(0)), "0");
  EXPECT_EQ(window_->style & WS_THICKFRAME, 0u);
}

TEST_F(WindowCommandsTest, PointerMapsFromGameToClientLikeTheMouseQueries) {
  // 640 x 480 picture in 1280 x 960: twice; in 1600 x 960: twice, 160 pixels of bar.
  struct Row {
    int32_t cw, ch;
    Point game, client;
  } rows[] = {
      {640, 480, {50, 25}, {50, 25}},
      {1280, 960, {50, 25}, {100, 50}},
      {1600, 960, {50, 25}, {260, 50}},
  };
  for (const Row& r : rows) {
    // Written straight into the fields, so the mapping is tested without resizing the window. At
    // 1600 x 960 the scale is the smaller of 2.5 and 2, so x is 160 + 2 * 50 = 260.
    window_->clientWidth = r.cw;
    window_->clientHeight = r.ch;
    Point c = GameToClient(*window_, r.game);
    EXPECT_EQ(c.x, r.client.x) << r.cw;
    EXPECT_EQ(c.y, r.client.y) << r.cw;
    Point back = c;
    // Converts in place, so `back` starts as a copy of the client point and ends as the game
    // point.
    ASSERT_TRUE(window_->ClientToGame(back));
    EXPECT_EQ(back.x, r.game.x) << r.cw;
    EXPECT_EQ(back.y, r.game.y) << r.cw;
  }
  // The last row left 1600 x 960; at this size the scale is 2 with no bars, so (50,25) falls on
  // (100,50).
  window_->clientWidth = 1280;
  window_->clientHeight = 960;
  // Only while the game window has the focus.
  SetFocusWindow(nullptr);
  // A known place away from the target, so a pointer that did not move can be told from one that
  // did.
  SetPointerPosition(1, 1);
  Call("MousePointSet", Args().Int(50).Int(25));
  int x = 0, y = 0;
  GetCursorPos(x, y);
  EXPECT_EQ(x, 1);
  SetFocusWindow(window_->Handle());
  Call("MousePointSet", Args().Int(50).Int(25));
  // GetCursorPos answers in screen coordinates, so the expected client point is converted first.
  Point screen = ClientToScreen(window_->Handle(), Point{100, 50});
  GetCursorPos(x, y);
  EXPECT_EQ(x, screen.x);
  EXPECT_EQ(y, screen.y);
  EXPECT_EQ(Call("MouseXPointGet"), "50");
  EXPECT_EQ(Call("MouseYPointGet"), "25");
}

TEST_F(WindowCommandsTest, CursorLoadNamesTheCursorAndShowsIt) {
  // A 2 x 2 cursor file in the current directory.
  std::vector<uint8_t> file = {0, 0, 2, 0, 1, 0, 2, 2, 0, 0, 0, 0, 0, 0};
  const std::vector<uint32_t> px = {0x00FF0000, 0x00FF0000, 0x00FF0000, 0x00FF0000};
  std::vector<uint8_t> dib(40, 0);
  dib[0] = 40;
  dib[4] = 2;
  // The header height of a cursor image counts the colour rows and the mask rows: 2 + 2.
  dib[8] = 4;
  dib[12] = 1;
  dib[14] = 24;
  auto rows = test::PackBmpRows(px, 2, 2, 24);
  dib.insert(dib.end(), rows.begin(), rows.end());
  dib.insert(dib.end(), 8, 0);  // the mask: nothing clear
  // Ends the directory entry with the image's size and offset, both little-endian. The size is 40
  // + 16 + 8 = 64 and must stay below 256, as one byte of it is written; the image starts after
  // the 6-byte header and 16-byte entry, at 22.
  uint8_t sizeOffset[8] = {uint8_t(dib.size()), 0, 0, 0, 22, 0, 0, 0};
  file.insert(file.end(), sizeOffset, sizeOffset + 8);
  file.insert(file.end(), dib.begin(), dib.end());
  ASSERT_TRUE(test::WriteBytes("hand.cur", file));
  SetCursorLoader(LoadCursorFromArchive);

  Call("CursorLoad", Args().Int(0).Str("hand.cur"));
  EXPECT_STREQ(sd().NormalCursorName, "hand.cur");
  ASSERT_NE(sd().NormalCursor, nullptr);
  // A fallback to the arrow would also be non-null, so the handle is compared with it too.
  EXPECT_NE(sd().NormalCursor, SystemArrowCursor());
  EXPECT_EQ(window_->cursor, sd().NormalCursor);

  // A file that does not load keeps the cursor; no file puts the default one back.
  CursorHandle loaded = sd().NormalCursor;
  Call("CursorLoad", Args().Int(0).Str("missing.cur"));
  EXPECT_EQ(sd().NormalCursor, loaded);
  Call("CursorLoad", Args().Int(0));
  EXPECT_EQ(sd().NormalCursorName[0], 0);
  EXPECT_EQ(sd().NormalCursor, SystemArrowCursor());
  // The default cursor is a null handle in the window, though the system data holds the arrow.
  EXPECT_EQ(window_->cursor, nullptr);

  // Loads and full-screen switches free the cursors they replace: the live count stays.
  Call("CursorLoad", Args().Int(0).Str("hand.cur"));
  Call("CursorLoad", Args().Int(1).Str("hand.cur"));
  const size_t live = LiveCursorCount();
  ASSERT_GE(live, 2u);  // the normal and the select cursor
  for (int i = 0; i < 6; ++i) {
    // Alternates the normal and the select cursor. If replaced cursors were kept, six loads would
    // raise the count by six, well past the one allowed below.
    Call("CursorLoad", Args().Int(i % 2).Str("hand.cur"));
    CallOnUiThread([&] { window_->SetFullScreen(i % 2 == 0); });
  }
  EXPECT_LE(LiveCursorCount(), live + 1);  // the one still shown may wait for the next
  EXPECT_EQ(window_->cursor, sd().NormalCursor);
  Call("CursorLoad", Args().Int(0));
  Call("CursorLoad", Args().Int(1));

  // A name past the 260-byte field is cut on a character boundary.
  std::string longName(258, 'a');
  // 258 + 2 bytes fill the field with no room for the terminating zero, so the two-byte character
  // goes whole. No such file exists, yet the name is stored.
  longName += Cp932Literal("あ");
  Call("CursorLoad", Args().Int(1).Str(longName));
  EXPECT_EQ(std::string(sd().SelectCursorName), std::string(258, 'a'));
  SetCursorLoader(nullptr);
}

}  // namespace
}  // namespace quox
