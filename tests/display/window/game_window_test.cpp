#include "display/window/game_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "../scene_test_util.h"
#include "core/system_data.h"
#include "display/scene/render_lock.h"
#include "platform/widgets/msgbox.h"
#include "platform/window/input.h"
#include "platform/window/ui.h"
#include "platform/window/window.h"

namespace quox {
namespace {

// Records what a hook sees.
class RecordingHook final : public classWindowMessageHook {
 public:
  explicit RecordingHook(int32_t kind = kHookSelecter) : classWindowMessageHook(kind) {}
  struct Seen {
    uint32_t message;
    WPARAM wParam;
    LPARAM lParam;
  };
  bool OnWindowMessage(WindowHandle, uint32_t message, WPARAM wParam, LPARAM lParam) override {
    seen.push_back({message, wParam, lParam});
    return true;
  }
  size_t Count(uint32_t message) const {
    size_t n = 0;
    for (auto& s : seen) n += s.message == message;
    return n;
  }
  std::vector<Seen> seen;
};

constexpr LPARAM kRepeat = LPARAM(1) << 30;

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sd().SetDefaults(nullptr);
    AssignKeySet(sd().Decide, {VK_RETURN, VK_SPACE});
    AssignKeySet(sd().WindowErase, {VK_DELETE});
    AssignKeySet(sd().Skip, {VK_CONTROL});
  }
  void TearDown() override { sd().SetDefaults(nullptr); }
  static SystemData& sd() { return GetSystemData(); }

  LRESULT Send(classWindow& w, uint32_t m, WPARAM wp = 0, LPARAM lp = 0) {
    return w.WindowProc(nullptr, m, wp, lp);
  }
};

TEST_F(WindowTest, KeysAndButtonsCountPressesForTheEngine) {
  classWindow w;
  RecordingHook hook;
  ASSERT_TRUE(w.AddMessageHook(&hook));

  // A held decide key sends repeats: only the first press counts.
  Send(w, WM_KEYDOWN, VK_RETURN, 0);
  Send(w, WM_KEYDOWN, VK_RETURN, kRepeat);
  Send(w, WM_KEYDOWN, VK_SPACE, 0);  // another decide key while one is held
  EXPECT_EQ(w.decideInput.count.load(), 1);
  EXPECT_EQ(w.decideInput.held.load(), 1);
  EXPECT_TRUE(w.decideInput.Pending());
  w.decideInput.Acknowledge();
  EXPECT_FALSE(w.decideInput.Pending());
  Send(w, WM_KEYUP, VK_RETURN, 0);
  EXPECT_EQ(w.decideInput.held.load(), 0);
  Send(w, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_EQ(w.decideInput.count.load(), 2);

  // Each window-erase press counts once, also after earlier ones were acknowledged.
  for (int i = 1; i <= 2; ++i) {
    Send(w, WM_KEYDOWN, VK_DELETE, 0);
    Send(w, WM_KEYUP, VK_DELETE, 0);
    EXPECT_EQ(w.windowEraseInput.count.load(), i);
    EXPECT_TRUE(w.windowEraseInput.Pending());
    w.windowEraseInput.Acknowledge();
  }

  // The skip key turns skip mode over and cancels the running wait.
  hook.seen.clear();
  Send(w, WM_KEYDOWN, VK_CONTROL, 0);
  EXPECT_EQ(sd().SkipFlag.load(), 1);
  ASSERT_GE(hook.seen.size(), 2u);
  EXPECT_EQ(hook.seen[0].message, WM_DESTROY);
  EXPECT_EQ(hook.seen[0].wParam, 0u);
  EXPECT_EQ(hook.seen[0].lParam, 0);
  EXPECT_EQ(hook.seen[1].message, WM_KEYDOWN);
  Send(w, WM_KEYDOWN, VK_CONTROL, kRepeat);  // a repeat changes nothing
  EXPECT_EQ(sd().SkipFlag.load(), 1);

  // Buttons count every press; losing the activation lets go of them.
  Send(w, WM_LBUTTONDOWN);
  Send(w, WM_LBUTTONDOWN);
  Send(w, WM_RBUTTONDOWN);
  Send(w, WM_MBUTTONDOWN);
  EXPECT_EQ(w.leftInput.count.load(), 2);
  EXPECT_EQ(w.rightInput.count.load(), 1);
  EXPECT_EQ(w.middleInput.count.load(), 1);
  // Keys too: a decide or window-erase key held as the focus goes (its release is never
  // seen) must not swallow the next press.
  Send(w, WM_KEYDOWN, VK_RETURN, 0);
  Send(w, WM_KEYDOWN, VK_DELETE, 0);
  const int32_t decides = w.decideInput.count.load(), erases = w.windowEraseInput.count.load();
  Send(w, WM_ACTIVATE, WA_INACTIVE);
  EXPECT_EQ(w.leftInput.held.load() + w.rightInput.held.load() + w.middleInput.held.load(), 0);
  Send(w, WM_KEYDOWN, VK_RETURN, 0);
  Send(w, WM_KEYDOWN, VK_DELETE, 0);
  EXPECT_EQ(w.decideInput.count.load(), decides + 1);
  EXPECT_EQ(w.windowEraseInput.count.load(), erases + 1);
  Send(w, WM_KEYUP, VK_RETURN, 0);
  Send(w, WM_KEYUP, VK_DELETE, 0);

  // Wheel notches: whole multiples of 120, truncated toward zero.
  struct Wheel {
    int delta, total;
  } wheels[] = {{240, 2}, {100, 2}, {-360, -1}, {-119, -1}};
  for (const Wheel& s : wheels) {
    Send(w, WM_MOUSEWHEEL, MakeWParam(0, s.delta));
    EXPECT_EQ(w.wheel.load(), s.total) << s.delta;
  }

  // F10 never reaches the default processing; the hooks still see it.
  hook.seen.clear();
  EXPECT_EQ(Send(w, WM_SYSKEYDOWN, VK_F10, 0), 0);
  EXPECT_EQ(hook.Count(WM_SYSKEYDOWN), 1u);
  w.RemoveMessageHook(&hook);
}

TEST_F(WindowTest, HookSlotsAndTheirRemovalAtDestroy) {
  classWindow w;
  std::vector<RecordingHook> hooks(kHookSlotCount + 1);
  for (int i = 0; i < kHookSlotCount; ++i) EXPECT_TRUE(w.AddMessageHook(&hooks[i]));
  EXPECT_FALSE(w.AddMessageHook(&hooks[kHookSlotCount]));  // all 16 slots taken
  EXPECT_FALSE(w.AddMessageHook(&hooks[0]));               // already installed
  EXPECT_EQ(w.usedSlotBound, kHookSlotCount);

  w.RemoveMessageHook(&hooks[3]);
  EXPECT_TRUE(w.AddMessageHook(&hooks[kHookSlotCount]));  // takes the freed slot
  EXPECT_EQ(w.hooks[3], &hooks[kHookSlotCount]);
  w.RemoveMessageHook(&hooks[5]);
  Send(w, WM_MOUSEMOVE);
  EXPECT_EQ(hooks[5].Count(WM_MOUSEMOVE), 0u);
  EXPECT_EQ(hooks[0].Count(WM_MOUSEMOVE), 1u);
  EXPECT_EQ(hooks[kHookSlotCount].Count(WM_MOUSEMOVE), 1u);
  EXPECT_FALSE(w.HasHookOfKind(kHookMovie));
  // Each removal is counted (the count goes with its hook-removed message); a hook that
  // is not installed is not.
  w.RemoveMessageHook(&hooks[5]);
  EXPECT_EQ(w.HookRemovals(), 2u);

  // Destroying the window removes every hook; later messages reach none of them.
  Send(w, WM_DESTROY);
  EXPECT_EQ(w.destroyed.load(), 1);
  EXPECT_EQ(w.HookRemovals(), 2u + kHookSlotCount - 1);
  for (auto* h : w.hooks) EXPECT_EQ(h, nullptr);
  Send(w, WM_MOUSEMOVE);
  for (auto& h : hooks) EXPECT_LE(h.Count(WM_MOUSEMOVE), 1u);
  EXPECT_FALSE(w.Redraw());
}

TEST_F(WindowTest, ClientPointsMapThroughTheLetterboxFit) {
  classWindow w;
  ASSERT_TRUE(w.backBuffer.Create(640, 480, 32));
  struct Row {
    int cw, ch, x, y, gx, gy, offX, offY;
  } rows[] = {
      {1280, 960, 101, 51, 50, 25, 0, 0},  // twice the game size
      {2560, 960, 640, 0, 0, 0, 640, 0},   // twice as wide as the aspect needs
      {2560, 960, 1919, 959, 639, 479, 640, 0},
      {640, 960, 10, 240, 10, 0, 0, 240},  // bars above and below
      {640, 480, -5, 7, -5, 7, 0, 0},
  };
  for (const Row& r : rows) {
    w.clientWidth = r.cw;
    w.clientHeight = r.ch;
    Point p{r.x, r.y};
    EXPECT_TRUE(w.ClientToGame(p));
    EXPECT_EQ(p.x, r.gx) << r.cw << "x" << r.ch;
    EXPECT_EQ(p.y, r.gy) << r.cw << "x" << r.ch;
    EXPECT_EQ(sd().LetterboxOffsetX, r.offX);
    EXPECT_EQ(sd().LetterboxOffsetY, r.offY);
  }
  // A minimised window has no client area: nothing is mapped and the offsets stay.
  w.clientWidth = 0;
  w.clientHeight = 0;
  Point p{33, 44};
  EXPECT_FALSE(w.ClientToGame(p));
  EXPECT_EQ(p.x, 33);
  EXPECT_EQ(p.y, 44);
  EXPECT_EQ(sd().LetterboxOffsetY, 0);
  EXPECT_EQ(sd().LetterboxOffsetX, 0);
}

TEST_F(WindowTest, RedrawComposesTheDirtyRectangleIntoTheBackBuffer) {
  classWindow w;
  RenderLockGuard lock(RenderLock());
  ASSERT_TRUE(w.frame.Create(16, 8, 32));
  ASSERT_TRUE(w.backBuffer.Create(16, 8, 32));
  w.frame.Fill(0x00FFFFFF);
  w.backBuffer.Fill(0x00FFFFFF);
  Layer* l = w.layerManager->CreateLayer(1);
  test::FillPicture(l->image, 4, 4, 0x00FF0000);
  l->SetPosition(2, 2);
  l->SetVisible(1);

  // While drawing is stopped nothing is drawn and the dirty rectangle collects.
  w.layerManager->InvalidateRect(0, 0, 8, 8);
  w.drawingStopped = 1;
  EXPECT_FALSE(w.Redraw());
  EXPECT_FALSE(RectEmpty(w.layerManager->dirty));
  EXPECT_EQ(test::At(w.backBuffer, 3, 3), 0x00FFFFFFu);

  w.drawingStopped = 0;
  EXPECT_TRUE(w.Redraw());
  EXPECT_TRUE(RectEmpty(w.layerManager->dirty));
  EXPECT_EQ(test::At(w.backBuffer, 3, 3), 0x00FF0000u);
  EXPECT_EQ(test::At(w.backBuffer, 1, 1), 0x00FFFFFFu);
  // Outside the dirty rectangle the back buffer is left as it was.
  l->SetPosition(10, 2);
  w.layerManager->dirty = Rect{};
  w.layerManager->InvalidateRect(0, 0, 12, 8);
  w.layerManager->dirty.right = 11;  // only the first column of the moved layer
  EXPECT_TRUE(w.Redraw());
  EXPECT_EQ(test::At(w.backBuffer, 10, 3), 0x00FF0000u);
  EXPECT_EQ(test::At(w.backBuffer, 11, 3), 0x00FFFFFFu);

  // A redraw with a dirty rectangle reaching outside the picture stays inside it.
  w.layerManager->InvalidateRect(-100, -100, 1000, 1000);
  EXPECT_TRUE(w.Redraw());
}

TEST_F(WindowTest, CloseAsksUnlessTheGameSaysNotTo) {
  RecordingMessageBoxes boxes;
  classMainWindow w;
  boxes.QueueAnswer(IDCANCEL);
  EXPECT_EQ(Send(w, WM_CLOSE), 0);
  EXPECT_EQ(sd().ExitFlag.load(), 0);
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.TextUtf8(0), "ゲームを終了しますか？");
  EXPECT_EQ(boxes.TitleUtf8(0), "確認");
  EXPECT_EQ(boxes.Boxes()[0].type, MB_TOPMOST | MB_ICONEXCLAMATION | MB_OKCANCEL);

  boxes.QueueAnswer(IDOK);
  Send(w, WM_CLOSE);
  EXPECT_EQ(sd().ExitFlag.load(), 1);

  sd().ExitFlag = 0;
  sd().ExitNoMessage = 1;
  Send(w, WM_CLOSE);
  EXPECT_EQ(sd().ExitFlag.load(), 1);
  EXPECT_EQ(boxes.Count(), 2u);
}

TEST_F(WindowTest, ReturnToTitleAsksOnlyWhenTheMenuSendsIt) {
  RecordingMessageBoxes boxes;
  classMainWindow w;
  RecordingHook hook;
  w.AddMessageHook(&hook);

  boxes.QueueAnswer(IDCANCEL);
  EXPECT_EQ(Send(w, WM_COMMAND, kMenuReturnToTitleCommand, 0), 0);
  EXPECT_EQ(sd().RestartFlag.load(), 0);
  EXPECT_EQ(hook.Count(WM_DESTROY), 0u);
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.TextUtf8(0), "タイトルへ戻りますか？");

  boxes.QueueAnswer(IDOK);
  Send(w, WM_COMMAND, kMenuReturnToTitleCommand, 0);
  EXPECT_EQ(sd().RestartFlag.load(), 1);
  EXPECT_EQ(hook.Count(WM_DESTROY), 1u);

  // The "Restart" command sends it with lParam set: at once, without a box.
  sd().RestartFlag = 0;
  Send(w, WM_COMMAND, kMenuReturnToTitleCommand, 1);
  EXPECT_EQ(sd().RestartFlag.load(), 1);
  EXPECT_EQ(hook.Count(WM_DESTROY), 2u);
  EXPECT_EQ(boxes.Count(), 2u);
  w.RemoveMessageHook(&hook);
}

TEST_F(WindowTest, SizeChangesKeepTheLastRealWindowSize) {
  classMainWindow w;
  sd().WindowSizeKeeping = 1;
  Send(w, WM_SIZE, SIZE_RESTORED, MakeLParam(800, 600));
  EXPECT_EQ(w.clientWidth.load(), 800);
  EXPECT_EQ(sd().KeptClientWidth, 800);
  EXPECT_EQ(sd().KeptClientHeight, 600);
  Send(w, WM_SIZE, SIZE_MINIMIZED, 0);
  EXPECT_EQ(w.clientWidth.load(), 0);
  EXPECT_EQ(sd().KeptClientWidth, 800);
  sd().FullScreen = 1;  // full screen sizes are not the window's
  Send(w, WM_SIZE, SIZE_RESTORED, MakeLParam(1920, 1080));
  EXPECT_EQ(sd().KeptClientWidth, 800);

  // Alt+Enter during a movie changes nothing.
  RecordingHook movie(kHookMovie);
  w.AddMessageHook(&movie);
  EXPECT_EQ(Send(w, WM_SYSKEYUP, VK_RETURN), 0);
  EXPECT_EQ(sd().FullScreen.load(), 1);
  w.RemoveMessageHook(&movie);
}

TEST_F(WindowTest, PrivateBoxMessagesAnswerWithTheButton) {
  RecordingMessageBoxes boxes;
  classWindow w;
  Send(w, WM_LBUTTONDOWN);
  const std::string text = "text", title = "title";
  const WPARAM wp = reinterpret_cast<WPARAM>(title.c_str());
  const LPARAM lp = reinterpret_cast<LPARAM>(text.c_str());
  boxes.QueueAnswer(IDOK);
  EXPECT_EQ(Send(w, WM_APP_CONFIRM, wp, lp), 1);
  EXPECT_EQ(w.leftInput.held.load(), 0);  // a confirmation lets go of the buttons
  boxes.QueueAnswer(IDCANCEL);
  EXPECT_EQ(Send(w, WM_APP_CONFIRM, wp, lp), 0);
  EXPECT_EQ(Send(w, WM_APP_NOTIFY, wp, lp), 1);
  boxes.QueueAnswer(IDYES);
  EXPECT_EQ(Send(w, WM_APP_ASKYESNO, wp, lp), 1);
  boxes.QueueAnswer(IDNO);
  EXPECT_EQ(Send(w, WM_APP_ASKYESNO, wp, lp), 0);
  ASSERT_EQ(boxes.Count(), 5u);
  EXPECT_EQ(boxes.Boxes()[0].text, "text");
  EXPECT_EQ(boxes.Boxes()[0].title, "title");
  EXPECT_EQ(boxes.Boxes()[0].type & MB_TYPEMASK, MB_OKCANCEL);
  EXPECT_EQ(boxes.Boxes()[2].type & MB_TYPEMASK, MB_OK);
  EXPECT_EQ(boxes.Boxes()[3].type & MB_TYPEMASK, MB_YESNO);
}

}  // namespace
}  // namespace quox

namespace quox {
namespace {

// The menu's screen-mode commands on a real (dummy-driver) display window.
TEST_F(WindowTest, ScreenModeCommandsSwitchAndRestoreTheWindow) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  ASSERT_TRUE(InitUi());
  {
    classMainWindow w;
    struct UiGuard {
      ~UiGuard() { ShutdownUi(); }
    } guard;  // windows go before the object that handles their messages
    sd().WindowClientWidth = 640;
    sd().WindowClientHeight = 480;
    sd().DesktopWidth = 1024;
    sd().DesktopHeight = 768;
    sd().FullScreenWidth = 1024;
    sd().FullScreenHeight = 600;
    ASSERT_TRUE(w.Create());
    WindowHandle h = w.Handle();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(w.backBuffer.width, 640);
    EXPECT_EQ(test::At(w.backBuffer, 0, 0), 0x00FFFFFFu);

    EXPECT_EQ(SendMessage(h, WM_COMMAND, kMenuFullScreen, 0), 0);
    EXPECT_EQ(sd().FullScreen.load(), 1);
    // 640 x 480 in 1024 x 600: scale 1.25, bars of 112 at the sides.
    EXPECT_EQ(sd().LetterboxOffsetX, 112);
    EXPECT_EQ(sd().LetterboxOffsetY, 0);
    EXPECT_EQ(w.style, WS_POPUP | WS_VISIBLE);
    EXPECT_EQ(SendMessage(h, WM_COMMAND, kMenuFullScreen, 0), 0);  // already: nothing
    EXPECT_EQ(sd().FullScreen.load(), 1);

    // Back to the window: its own style, the window-mode size, no bars.
    sd().WindowSizeKeeping = 0;
    EXPECT_EQ(SendMessage(h, WM_COMMAND, kMenuWindowMode, 0), 0);
    ServeUiRequests();
    EXPECT_EQ(sd().FullScreen.load(), 0);
    EXPECT_EQ(w.style, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
    EXPECT_EQ(sd().LetterboxOffsetX, 0);
    int cw = 0, ch = 0;
    ASSERT_TRUE(GetClientSize(h, cw, ch));
    EXPECT_EQ(cw, 640);
    EXPECT_EQ(ch, 480);

    // With the size kept, leaving full screen gives the last window size.
    sd().WindowSizeKeeping = 1;
    sd().KeptClientWidth = 800;
    sd().KeptClientHeight = 600;
    SendMessage(h, WM_COMMAND, kMenuFullScreen, 0);
    SendMessage(h, WM_COMMAND, kMenuWindowMode, 0);
    ServeUiRequests();
    ASSERT_TRUE(GetClientSize(h, cw, ch));
    EXPECT_EQ(cw, 800);
    EXPECT_EQ(ch, 600);
  }
}

}  // namespace
}  // namespace quox

namespace quox {
namespace {

// Runs the UI thread's queue until the condition holds (at most two seconds).
template <typename F>
bool PumpUntil(F done) {
  for (int i = 0; i < 200 && !done(); ++i) {
    WaitMessage(10);
    Message m;
    while (PeekMessage(m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(m);
  }
  return done();
}

TEST_F(WindowTest, TheCursorHidesWhenThePointerRestsAndShowsWhenItMoves) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  ASSERT_TRUE(InitUi());
  {
    classMainWindow w;
    struct UiGuard {
      ~UiGuard() { ShutdownUi(); }
    } guard;
    ASSERT_TRUE(w.Create());
    WindowHandle h = w.Handle();
    sd().CursorAutoHideTime = 20;
    SendMessage(h, WM_MOUSEMOVE, 0, MakeLParam(5, 5));
    EXPECT_TRUE(PumpUntil([&] { return w.cursorHidden.load() == 1; }));
    sd().CursorAutoHideTime = 0;  // no new hide timer: it stays shown from now on
    SendMessage(h, WM_MOUSEMOVE, 0, MakeLParam(6, 5));
    EXPECT_TRUE(PumpUntil([&] { return w.cursorHidden.load() == 0; }));
  }
}

}  // namespace
}  // namespace quox
