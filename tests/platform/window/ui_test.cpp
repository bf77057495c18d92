/*
 * Tests the window layer headlessly by driving its message queue, cross-thread requests, timers,
 * cursors and picture presenting under SDL's dummy drivers. The test's own thread acts as the UI
 * thread, while workers started with std::async or std::thread send, post and present to it.
 * Requests from workers are carried out only when the test serves the queue, through PumpUntil,
 * PeekMessage, GetMessage or ServeUiRequests, so whether a result is collected before or after
 * that step is part of what is checked. RecordingProc notes what reached a window and on which
 * thread. The fixture starts the UI before a test body and shuts it down after it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/window/display.h"
#include "platform/window/ui.h"
#include "platform/window/window.h"

namespace quox {
namespace {

using namespace std::chrono_literals;

// Records every message with the thread it ran on; answers from a function.
class RecordingProc : public WindowProcedure {
 public:
  struct Seen {
    uint32_t message;
    WPARAM wParam;
    LPARAM lParam;
    std::thread::id thread;
  };
  // Left empty, messages go to DefWindowProc. It is read without the mutex, so set it before
  // another thread can cause a message.
  std::function<LRESULT(WindowHandle, uint32_t, WPARAM, LPARAM)> answer;

  LRESULT HandleMessage(WindowHandle w, uint32_t m, WPARAM wp, LPARAM lp) override {
    {
      // The lock ends before the answer runs. Handling one message can bring on another (WM_CLOSE
      // leads to WM_DESTROY), and that nested call would deadlock on this non-recursive mutex.
      std::lock_guard<std::mutex> g(mu);
      seen.push_back({m, wp, lp, std::this_thread::get_id()});
    }
    // An answer replaces the default procedure for all messages, creation included, so it must not
    // return -1 for WM_CREATE unless the window is meant to be refused.
    if (answer) return answer(w, m, wp, lp);
    return DefWindowProc(w, m, wp, lp);
  }
  // Copies the message numbers in arrival order, duplicates kept, so callers can compare them
  // without holding the lock.
  std::vector<uint32_t> Messages() {
    std::lock_guard<std::mutex> g(mu);
    std::vector<uint32_t> out;
    for (auto& s : seen) out.push_back(s.message);
    return out;
  }
  std::mutex mu;
  std::vector<Seen> seen;
};

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The driver names must be in the environment before InitUi, as SDL picks its drivers when it
    // starts. The final 1 overrides whatever the developer's shell has set.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_TRUE(InitUi());
  }
  void TearDown() override { ShutdownUi(); }

  // Members, so that they outlive the windows that ShutdownUi destroys.
  RecordingProc proc, refuse;

  // Runs the message loop until the future is ready (or a time limit passes).
  template <typename T>
  bool PumpUntil(std::future<T>& f, std::chrono::milliseconds limit = 5000ms) {
    auto end = std::chrono::steady_clock::now() + limit;
    // A zero wait only polls. A deferred future would never report ready here, which is why the
    // tests ask for std::launch::async.
    while (f.wait_for(0ms) != std::future_status::ready) {
      if (std::chrono::steady_clock::now() > end) return false;
      Message m;
      while (PeekMessage(m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(m);
      // The wait is bounded because a future becoming ready is not itself a message; the loop has
      // to come round to look at it again.
      WaitMessage(10);
    }
    return true;
  }
};

TEST_F(UiTest, SendMessageFromAnotherThreadRunsOnTheUiThreadAndReturnsTheResult) {
  EXPECT_TRUE(IsUiThread());
  EXPECT_FALSE(HasDisplay());
  proc.answer = [](WindowHandle, uint32_t m, WPARAM wp, LPARAM lp) -> LRESULT {
    // Weighting wParam by 1000 keeps the two parameters apart: 1 and 2 give 1002, while swapped
    // ones would give 2001.
    return m == WM_APP_SAVESYSTEMFILE ? static_cast<LRESULT>(wp) * 1000 + lp : 0;
  };
  WindowHandle app = CreateMessageWindow(&proc);
  ASSERT_NE(app, nullptr);

  // On the UI thread the procedure is called directly.
  EXPECT_EQ(SendMessage(app, WM_APP_SAVESYSTEMFILE, 1, 2), 1002);

  auto result = std::async(std::launch::async, [&] {
    EXPECT_FALSE(IsUiThread());
    LRESULT sum = 0;
    for (int i = 0; i < 20; ++i) sum += SendMessage(app, WM_APP_SAVESYSTEMFILE, 3, i);
    return sum;
  });
  // Pumping must come before get(): the worker is blocked in SendMessage until this thread serves
  // it, so calling get() first would leave both waiting.
  ASSERT_TRUE(PumpUntil(result));
  // Each of the 20 calls gives 3 * 1000 + i, and 0 + 1 + ... + 19 is 190, so the sum is 60190.
  EXPECT_EQ(result.get(), 20 * 3000 + 190);
  std::lock_guard<std::mutex> g(proc.mu);
  for (auto& s : proc.seen) EXPECT_EQ(s.thread, std::this_thread::get_id());
}

TEST_F(UiTest, RequestsPendingOrMadeAfterShutdownBeganReturnZeroAtOnce) {
  // A nonzero answer, so that a 0 from SendMessage can only mean the procedure was not asked.
  proc.answer = [](WindowHandle, uint32_t, WPARAM, LPARAM) -> LRESULT { return 7; };
  WindowHandle app = CreateMessageWindow(&proc);
  ASSERT_NE(app, nullptr);
  // Creation itself sends messages, so the later check compares with this count and not with zero.
  size_t created = proc.Messages().size();

  // The UI thread serves nothing while the request waits.
  std::atomic<bool> started{false};
  auto pending = std::async(std::launch::async, [&] {
    started = true;
    return SendMessage(app, WM_APP_SAVEALREADYREAD, 0, 0);
  });
  while (!started) std::this_thread::yield();
  // The flag is raised just before SendMessage, so it proves only that the worker is running. This
  // wait gives the request time to be queued and shows that it blocks.
  EXPECT_EQ(pending.wait_for(100ms), std::future_status::timeout);
  BeginUiShutdown();
  // Waiting with a limit first turns a request that stays stuck into a failure, where get() would
  // hang.
  ASSERT_EQ(pending.wait_for(2000ms), std::future_status::ready);
  EXPECT_EQ(pending.get(), 0);

  auto later = std::async(std::launch::async, [&] {
    // Timed inside the worker, so that starting the thread does not count towards the limit.
    auto t0 = std::chrono::steady_clock::now();
    LRESULT r = SendMessage(app, WM_APP_SAVEALREADYREAD, 0, 0);
    bool posted = PostMessage(app, WM_USER, 0, 0);
    bool task = RunOnUiThread([] {});
    return std::make_tuple(r, posted, task, std::chrono::steady_clock::now() - t0);
  });
  ASSERT_EQ(later.wait_for(2000ms), std::future_status::ready);
  auto [r, posted, task, took] = later.get();
  EXPECT_EQ(r, 0);
  EXPECT_FALSE(posted);
  EXPECT_FALSE(task);
  EXPECT_LT(took, 1000ms);

  // The cancelled request never reaches the procedure, even when the queue is served.
  ServeUiRequests();
  EXPECT_EQ(proc.Messages().size(), created);
  // The UI thread itself still reaches its windows (shutdown writes files through them).
  EXPECT_EQ(SendMessage(app, WM_APP_SAVEALREADYREAD, 0, 0), 7);
}

TEST_F(UiTest, BoxesWithoutADisplayGoToStderrWithTheSafeAnswer) {
  // Shown by the calling thread, never through the UI thread's queue (which nobody serves
  // here).
  ::testing::internal::CaptureStderr();
  auto answer = std::async(std::launch::async, [] {
    return MessageBox(nullptr, "line one\nline two", "Title", MB_YESNO | MB_ICONEXCLAMATION);
  });
  ASSERT_EQ(answer.wait_for(2000ms), std::future_status::ready);
  // Without a display the box picks the declining button of its set: IDNO for yes/no, IDCANCEL for
  // retry/cancel.
  EXPECT_EQ(answer.get(), IDNO);
  EXPECT_EQ(MessageBox(nullptr, "again", "T", MB_RETRYCANCEL), IDCANCEL);
  // The line break inside the text comes out as a space, so each box takes one line of stderr.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "quox: Title: line one line two\nquox: T: again\n");
}

TEST_F(UiTest, PostedMessagesKeepTheirOrderAndTheQuitMessageEndsTheLoop) {
  proc.answer = [](WindowHandle, uint32_t m, WPARAM wp, LPARAM) -> LRESULT {
    // The exit code travels through both messages: 42 is posted as wParam, handed to
    // PostQuitMessage, and comes back as the wParam of WM_QUIT.
    if (m == WM_USER + 3) PostQuitMessage(static_cast<int>(wp));
    return 0;
  };
  WindowHandle app = CreateMessageWindow(&proc);
  std::thread poster([&] {
    for (int i = 0; i < 50; ++i) PostMessage(app, WM_USER + 1, static_cast<WPARAM>(i), 0);
    PostMessage(app, WM_USER + 3, 42, 0);
    PostMessage(nullptr, WM_USER + 2, 0, 0);  // a thread message: returned, not dispatched
  });
  Message m;
  int threadMessages = 0;
  // GetMessage returns false for WM_QUIT but still fills m, which is why m can be examined after
  // the loop.
  while (GetMessage(m)) {
    if (!m.window) ++threadMessages;
    DispatchMessage(m);
  }
  poster.join();
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 42u);
  EXPECT_EQ(threadMessages, 1);
  std::vector<WPARAM> order;
  // No lock is needed, since the procedure ran on this thread and the poster has been joined.
  for (auto& s : proc.seen) {
    if (s.message == WM_USER + 1) order.push_back(s.wParam);
  }
  ASSERT_EQ(order.size(), 50u);
  // With the size fixed at 50, comparing each value with its index catches lost, doubled and
  // swapped messages alike.
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i);
  // The quit message is taken once.
  EXPECT_FALSE(PeekMessage(m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(UiTest, PeekMessageTakesOnlyTheFilteredRange) {
  WindowHandle app = CreateMessageWindow(nullptr);
  PostMessage(app, WM_KEYDOWN, 'A', 0);
  PostMessage(app, WM_MOUSEMOVE, 0, MakeLParam(3, 4));
  PostMessage(app, WM_LBUTTONUP, 0, 0);
  Message m;
  // The key press was queued first but lies outside the range, so it is passed over and stays
  // queued. The button release is inside the range too; the earlier match wins.
  ASSERT_TRUE(PeekMessage(m, app, WM_MOUSEFIRST, WM_MBUTTONDBLCLK, PM_REMOVE));
  EXPECT_EQ(m.message, WM_MOUSEMOVE);
  // Two zeros mean no filter. PM_NOREMOVE leaves the message in place, so the next peek must
  // return the same key press.
  ASSERT_TRUE(PeekMessage(m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, WM_KEYDOWN);
  ASSERT_TRUE(PeekMessage(m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_KEYDOWN);
  ASSERT_TRUE(PeekMessage(m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_LBUTTONUP);
  EXPECT_FALSE(PeekMessage(m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(UiTest, TasksRunOnTheUiThreadAndPaintComesOnceAfterPostedMessages) {
  WindowHandle app = CreateMessageWindow(nullptr);
  std::thread::id ranOn;
  auto queued = std::async(std::launch::async, [&] {
    return RunOnUiThread([&] { ranOn = std::this_thread::get_id(); });
  });
  // get() returns before anything is served, so RunOnUiThread reports that the task was queued,
  // not that it ran. The task writes ranOn only in ServeUiRequests below.
  ASSERT_TRUE(queued.get());
  ServeUiRequests();
  EXPECT_EQ(ranOn, std::this_thread::get_id());

  // Both invalidations precede the post, yet WM_USER must come out first and a single WM_PAINT
  // after it: painting is a merged, low-priority state and not a queued message.
  InvalidateWindow(app);
  InvalidateWindow(app);
  PostMessage(app, WM_USER, 0, 0);
  Message m;
  ASSERT_TRUE(PeekMessage(m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER);
  ASSERT_TRUE(PeekMessage(m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_PAINT);
  EXPECT_EQ(m.window, app);
  EXPECT_FALSE(PeekMessage(m, nullptr, 0, 0, PM_REMOVE));
}

// A released cursor is freed only once it is neither current nor a window's class cursor;
// system cursors are never freed.
TEST_F(UiTest, AReleasedCursorIsFreedOnceNothingShowsIt) {
  WindowHandle w = CreateMessageWindow(nullptr);
  const uint32_t pixels[4] = {0xFF000000u, 0, 0, 0xFFFFFFFFu};
  // Counts are taken relative to this, so cursors that already exist do not matter.
  const size_t base = LiveCursorCount();
  CursorHandle shown = CreateCursorFromPicture(pixels, 2, 2, 0, 0);
  CursorHandle classCursor = CreateCursorFromPicture(pixels, 2, 2, 1, 1);
  CursorHandle idle = CreateCursorFromPicture(pixels, 2, 2, 0, 1);
  ASSERT_TRUE(shown && classCursor && idle);
  SetCursor(shown);
  SetClassCursor(w, classCursor);
  // All three are released, but one is current and one belongs to the window, so of base + 3 only
  // the idle one can go.
  for (CursorHandle c : {shown, classCursor, idle}) ReleaseCursorWhenUnused(c);
  ReleaseCursorWhenUnused(LoadSystemCursor(SystemCursor::Hand));
  EXPECT_EQ(LiveCursorCount(), base + 2);  // the idle one went at once
  SetCursor(LoadSystemCursor(SystemCursor::Arrow));
  EXPECT_EQ(LiveCursorCount(), base + 1);
  // Clearing the class cursor removes the last use of the remaining one, which frees it.
  SetClassCursor(w, nullptr);
  EXPECT_EQ(LiveCursorCount(), base);
}

TEST_F(UiTest, CursorDisplayCountAndDisplayModes) {
  // ShowCursor returns the new count, not the old one. Hides add up, so two of them need two shows
  // to get back to 0.
  EXPECT_EQ(ShowCursor(false), -1);
  EXPECT_EQ(ShowCursor(false), -2);
  EXPECT_EQ(ShowCursor(true), -1);
  EXPECT_EQ(ShowCursor(true), 0);
  EXPECT_NE(LoadSystemCursor(SystemCursor::Arrow), LoadSystemCursor(SystemCursor::Hand));
  const uint32_t pixels[4] = {0xFF000000u, 0, 0, 0xFFFFFFFFu};
  // The dummy display has no cursor images of its own; a real one does.
  if (CursorHandle c = CreateCursorFromPicture(pixels, 2, 2, 0, 0)) {
    SetCursor(c);
    DestroyCursor(c);  // the arrow takes over
  }
  EXPECT_EQ(CreateCursorFromPicture(pixels, 0, 2, 0, 0), nullptr);

  // The dummy display offers its one mode, which is also the desktop's.
  DisplayMode mode, desktop;
  ASSERT_TRUE(EnumDisplayMode(0, mode));
  ASSERT_TRUE(GetDesktopDisplayMode(desktop));
  EXPECT_EQ(mode.width, desktop.width);
  EXPECT_EQ(mode.height, desktop.height);
  EXPECT_EQ(mode.bitsPerPixel, 32);
  // An index past the last mode returns false, which is how a caller listing modes knows to stop.
  EXPECT_FALSE(EnumDisplayMode(1000, mode));
}

TEST_F(UiTest, TimersRepeatUntilKilledAndDieWithTheirWindow) {
  WindowHandle app = CreateMessageWindow(nullptr);
  // Zero is a valid timer id, so the result tells success and not the id.
  ASSERT_TRUE(SetTimer(app, 0, 5));
  Message m;
  int ticks = 0;
  auto end = std::chrono::steady_clock::now() + 3000ms;
  while (ticks < 2 && std::chrono::steady_clock::now() < end) {
    if (PeekMessage(m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_TIMER && m.window == app && m.wParam == 0) ++ticks;
    } else {
      WaitMessage(20);
    }
  }
  EXPECT_EQ(ticks, 2);
  EXPECT_TRUE(KillTimer(app, 0));
  // The first kill removed the timer, so a second finds nothing and says so.
  EXPECT_FALSE(KillTimer(app, 0));
  SetTimer(app, 9, 1);
  DestroyWindow(app);
  // Sleeps past the 1 ms period, so a timer that had outlived its window would have come due by
  // the peek below.
  std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(PeekMessage(m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
  EXPECT_FALSE(SetTimer(app, 1, 1));
}

TEST_F(UiTest, CloseDestroysThroughTheDefaultProcedureAndTheHandleGoesStale) {
  WindowHandle w = CreateMessageWindow(&proc);
  ASSERT_TRUE(IsWindow(w));
  // On the UI thread this is a direct call, so the window is already gone when it returns.
  EXPECT_EQ(SendMessage(w, WM_CLOSE, 0, 0), 0);
  EXPECT_FALSE(IsWindow(w));
  // WM_CLOSE stands before the destroy messages it causes because HandleMessage records a message
  // before acting on it.
  EXPECT_EQ(proc.Messages(),
            (std::vector<uint32_t>{WM_CREATE, WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
  auto later = std::async(std::launch::async, [&] { return SendMessage(w, WM_USER, 0, 0); });
  // Nothing is pumped here: a request to a dead handle has to return 0 without the UI thread's
  // help, or get() would block.
  EXPECT_EQ(later.get(), 0);
  EXPECT_FALSE(PostMessage(w, WM_USER, 0, 0));
  // A new window never reuses the old handle.
  WindowHandle w2 = CreateMessageWindow(nullptr);
  EXPECT_NE(w2, w);
}

TEST_F(UiTest, GameWindowReportsItsClientSizeAndTitle) {
  GameWindowParams p;
  p.title = "\x83\x65\x83\x58\x83\x67";  // "テスト" in CP932
  p.clientWidth = 320;
  p.clientHeight = 240;
  p.pictureWidth = 32;
  p.pictureHeight = 24;
  WindowHandle w = CreateGameWindow(p, &proc);
  ASSERT_NE(w, nullptr);
  auto seen = proc.Messages();
  // Must be an ASSERT, as the entries are indexed next.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[0], WM_CREATE);
  EXPECT_EQ(seen[1], WM_SIZE);
  EXPECT_EQ(GetXLParam(proc.seen[1].lParam), 320);
  EXPECT_EQ(GetYLParam(proc.seen[1].lParam), 240);
  int cw = 0, ch = 0;
  ASSERT_TRUE(GetClientSize(w, cw, ch));
  EXPECT_EQ(cw, 320);
  EXPECT_EQ(ch, 240);
  EXPECT_EQ(GetWindowText(w), p.title);

  // Changes from another thread are carried out by the UI thread.
  auto done = std::async(std::launch::async, [&] {
    SetWindowText(w, "abc");
    SetWindowClientSize(w, 400, 300);
    ShowWindow(w, true);
  });
  // Returns without any pumping, so none of the three calls waits for the UI thread. The new title
  // can be read at once; the new size is checked only after the requests are served.
  done.get();
  EXPECT_EQ(GetWindowText(w), "abc");
  ServeUiRequests();
  ASSERT_TRUE(GetClientSize(w, cw, ch));
  EXPECT_EQ(cw, 400);
  EXPECT_EQ(ch, 300);

  // WM_CREATE answering -1 refuses the window.
  refuse.answer = [](WindowHandle, uint32_t m, WPARAM, LPARAM) -> LRESULT {
    return m == WM_CREATE ? -1 : 0;
  };
  EXPECT_EQ(CreateGameWindow(p, &refuse), nullptr);
  EXPECT_EQ(refuse.Messages(), (std::vector<uint32_t>{WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
}

// A bottom-up picture whose pixel at (x, y) (top-based) encodes its position.
std::vector<uint32_t> Picture(int w, int h, uint32_t tag) {
  // Top-based line y is stored in row h - 1 - y. In Picture(8, 6, 0xAA0000) the pixel (2, 1) sits
  // at index 4 * 8 + 2 = 34 and holds 0xAA0102. Sizes up to 256 and a tag with its low 16 bits
  // clear keep the parts from overlapping.
  std::vector<uint32_t> px(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) px[static_cast<size_t>(h - 1 - y) * w + x] = tag | (y << 8) | x;
  }
  return px;
}

TEST_F(UiTest, TheVerticalSyncOptionReachesTheRendererAtTheNextPresent) {
  GameWindowParams p;
  p.pictureWidth = 8;
  p.pictureHeight = 6;
  WindowHandle w = CreateGameWindow(p, nullptr);
  ASSERT_NE(w, nullptr);
  std::vector<uint32_t> frame = Picture(8, 6, 0xAA0000);
  // Trying both values means that a setting stuck at either one fails.
  for (bool on : {true, false}) {
    // Set from another thread, which returns at once; the UI thread applies it.
    auto presented = std::async(std::launch::async, [&] {
      SetPresentVerticalSync(on);
      return PresentPicture(w, frame.data(), 8, 6, 8, nullptr);
    });
    ASSERT_TRUE(presented.get());
    ServeUiRequests();
    EXPECT_EQ(PresentsWithVerticalSync(w), on);
  }
}

TEST_F(UiTest, PresentCopiesTheChangedRectangleIntoTheStagingPicture) {
  GameWindowParams p;
  p.clientWidth = 64;
  p.clientHeight = 48;
  p.pictureWidth = 8;
  p.pictureHeight = 6;
  WindowHandle w = CreateGameWindow(p, nullptr);
  ASSERT_NE(w, nullptr);
  std::vector<uint32_t> staging;
  int sw = 0, sh = 0;
  ASSERT_TRUE(CopyStagingPicture(w, staging, sw, sh));
  EXPECT_EQ(sw, 8);
  EXPECT_EQ(sh, 6);
  // The staging picture exists before the first present, zeroed, and has the picture's size (8 * 6
  // = 48 pixels), not that of the 64 by 48 client area.
  EXPECT_EQ(staging, std::vector<uint32_t>(48, 0));

  // From the frame thread: rows 1-2, columns 2-4 (top-based, exclusive edges).
  std::vector<uint32_t> frame = Picture(8, 6, 0xAA0000);
  Rect r{2, 1, 5, 3};
  auto presented =
      std::async(std::launch::async, [&] { return PresentPicture(w, frame.data(), 8, 6, 8, &r); });
  ASSERT_TRUE(presented.get());
  ASSERT_TRUE(CopyStagingPicture(w, staging, sw, sh));
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) {
      bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
      uint32_t want = inside ? (0xAA0000u | (y << 8) | x) : 0u;
      // Staging is bottom-up like the source, so top-based line y is found in row 5 - y.
      EXPECT_EQ(staging[static_cast<size_t>(5 - y) * 8 + x], want) << x << "," << y;
    }
  }
  ServeUiRequests();  // uploads and shows it

  // A rectangle reaching outside is clipped; a wider stride is honoured.
  std::vector<uint32_t> wide(10 * 6, 0);
  for (int row = 0; row < 6; ++row) {
    for (int x = 0; x < 8; ++x)
      wide[static_cast<size_t>(row) * 10 + x] = 0xBB000000u | (row << 8) | x;
  }
  Rect outside{6, -3, 40, 2};
  ASSERT_TRUE(PresentPicture(w, wide.data(), 8, 6, 10, &outside));
  ASSERT_TRUE(CopyStagingPicture(w, staging, sw, sh));
  EXPECT_EQ(staging[static_cast<size_t>(5) * 8 + 7], 0xBB000507u);  // top line, x 7
  EXPECT_EQ(staging[static_cast<size_t>(4) * 8 + 6], 0xBB000406u);  // second line, x 6
  EXPECT_EQ(staging[static_cast<size_t>(3) * 8 + 7], 0u);           // third line untouched

  // A picture of another size replaces the staging picture whole.
  std::vector<uint32_t> big = Picture(16, 12, 0xCC0000);
  // The small rectangle is passed on purpose: when the size changes it must not limit the copy, as
  // the old pixels no longer fit.
  ASSERT_TRUE(PresentPicture(w, big.data(), 16, 12, 16, &r));
  ASSERT_TRUE(CopyStagingPicture(w, staging, sw, sh));
  EXPECT_EQ(sw, 16);
  EXPECT_EQ(sh, 12);
  EXPECT_EQ(staging, big);
  ServeUiRequests();

  // Refused: bad arguments and windows without a picture.
  EXPECT_FALSE(PresentPicture(w, nullptr, 8, 6, 8, nullptr));
  // A stride of 7 is shorter than the width of 8, so rows would overlap.
  EXPECT_FALSE(PresentPicture(w, frame.data(), 8, 6, 7, nullptr));
  EXPECT_FALSE(PresentPicture(w, frame.data(), 0, 6, 8, nullptr));
  EXPECT_FALSE(PresentPicture(CreateMessageWindow(nullptr), frame.data(), 8, 6, 8, nullptr));
}

}  // namespace
}  // namespace quox
