// The widgets' modal loops on the dummy video driver: input queued for the owner reaches
// the dialog or the menu, typed text comes through SDL's text events, the picture stands
// in the owner's overlay while the loop runs, and the owner's messages come in order.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/widgets/dialogs.h"
#include "platform/widgets/popup_menu.h"
#include "platform/widgets/widgets.h"
#include "platform/window/input.h"
#include "platform/window/ui.h"
#include "platform/window/window.h"

namespace quox {
namespace {

// Records its messages; on its timer it presses Return, so that what was queued before
// has been handled first.
class OwnerProcedure : public WindowProcedure {
 public:
  LRESULT HandleMessage(WindowHandle w, uint32_t m, WPARAM wp, LPARAM lp) override {
    if (m == WM_TIMER) {
      KillTimer(w, wp);
      PostMessage(w, WM_KEYDOWN, VK_RETURN, 0);
      return 0;
    }
    if (m != WM_PAINT && m != WM_SETCURSOR && m != WM_MOUSEMOVE) seen.push_back(m);
    if (m == WM_COMMAND) command = LoWord(wp);
    return DefWindowProc(w, m, wp, lp);
  }
  std::vector<uint32_t> seen;
  int command = 0;
};

class WidgetLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_TRUE(InitUi());
    GameWindowParams p;
    p.clientWidth = 400;
    p.clientHeight = 300;
    window_ = CreateGameWindow(p, &owner_);
    ASSERT_NE(window_, nullptr);
    Message m;
    while (PeekMessage(m, nullptr, 0, 0, PM_REMOVE)) {
    }
    owner_.seen.clear();
  }
  void TearDown() override { ShutdownUi(); }

  OwnerProcedure owner_;
  WindowHandle window_ = nullptr;
};

TEST_F(WidgetLoopTest, ADialogOverItsOwnerTakesKeysAndText) {
  DialogTemplate t;
  t.title = "T";
  t.width = 100;
  t.height = 40;
  t.controls = {{ControlKind::Edit, 5, "", 4, 4, 90, 12},
                {ControlKind::DefPushButton, IDC_OK, "OK", 4, 22, 40, 12}};
  std::string typed;
  bool overlayShown = false;
  DialogProc proc = [&](DialogBox& d, uint32_t m, WPARAM wp, LPARAM) {
    if (m == WM_COMMAND && LoWord(wp) == IDC_OK) {
      typed = d.GetItemText(5);
      Rect r;
      std::vector<uint32_t> px;
      overlayShown = GetWindowOverlay(window_, kOverlayDialog, r, px) && !px.empty();
      d.EndDialog(7);
    }
    return true;
  };
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  std::strcpy(e.text.text, "hi");
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  SetTimer(window_, 1, 150);
  EXPECT_EQ(RunWidgetDialog(window_, t, proc, 0), 7);
  EXPECT_EQ(typed, "hi");
  EXPECT_TRUE(overlayShown);
  Rect r;
  std::vector<uint32_t> px;
  EXPECT_FALSE(GetWindowOverlay(window_, kOverlayDialog, r, px));
  // Closing the owner's window is Cancel.
  PostMessage(window_, WM_CLOSE, 0, 0);
  EXPECT_EQ(RunWidgetDialog(
                window_, t,
                [](DialogBox& d, uint32_t m, WPARAM wp, LPARAM) {
                  if (m == WM_COMMAND && LoWord(wp) == IDC_CANCEL) d.EndDialog(2);
                  return true;
                },
                0),
            2);
}

// Text and then Return, waiting together in SDL's queue (a UI thread that fell behind the
// typing): the text reaches the field before Return ends the dialog.
TEST_F(WidgetLoopTest, TextTypedJustBeforeReturnIsKept) {
  DialogTemplate t;
  t.title = "T";
  t.width = 100;
  t.height = 40;
  t.controls = {{ControlKind::Edit, 5, "", 4, 4, 90, 12},
                {ControlKind::DefPushButton, IDC_OK, "OK", 4, 22, 40, 12}};
  std::string typed;
  DialogProc proc = [&](DialogBox& d, uint32_t m, WPARAM wp, LPARAM) {
    if (m == WM_COMMAND && LoWord(wp) == IDC_OK) {
      typed = d.GetItemText(5);
      d.EndDialog(1);
    }
    return true;
  };
  const uint32_t id = SDL_GetWindowID(static_cast<SDL_Window*>(DisplayWindowOf(window_)));
  for (const char* text : {"qu", "ox"}) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = id;
    std::strcpy(e.text.text, text);
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
    SDL_Event e{};
    e.type = type;
    e.key.windowID = id;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = SDL_SCANCODE_RETURN;
    e.key.keysym.sym = SDLK_RETURN;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  EXPECT_EQ(RunWidgetDialog(window_, t, proc, 0), 1);
  EXPECT_EQ(typed, "quox");
}

TEST_F(WidgetLoopTest, AMenuTellsItsOwnerAndPostsTheChoice) {
  PopupMenu menu;
  menu.AppendItem(41, "a");
  menu.AppendItem(42, "b");
  PostMessage(window_, WM_KEYDOWN, VK_DOWN, 0);
  PostMessage(window_, WM_KEYDOWN, VK_DOWN, 0);
  PostMessage(window_, WM_KEYDOWN, VK_RETURN, 0);
  const Point at = ClientToScreen(window_, Point{20, 20});
  EXPECT_EQ(TrackPopupMenu(menu, 0, at, window_), 1);
  // The choice arrives after the menu loop has ended.
  EXPECT_EQ(owner_.command, 0);
  Message m;
  while (PeekMessage(m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(m);
  EXPECT_EQ(owner_.command, 42);
  const std::vector<uint32_t> order = {WM_ENTERMENULOOP, WM_INITMENUPOPUP, WM_EXITMENULOOP,
                                       WM_COMMAND};
  EXPECT_EQ(owner_.seen, order);
  // With TPM_RETURNCMD the id comes back and nothing is posted.
  PostMessage(window_, WM_KEYDOWN, VK_DOWN, 0);
  PostMessage(window_, WM_KEYDOWN, VK_RETURN, 0);
  owner_.command = 0;
  EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, at, window_), 41);
  while (PeekMessage(m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(m);
  EXPECT_EQ(owner_.command, 0);
}

}  // namespace
}  // namespace quox
