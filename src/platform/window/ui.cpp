/*
 * Runs one thread's message queue and lets other threads reach it. Their requests go into g_sent
 * (the caller blocks until its request is Done), g_posted or g_tasks under g_m; WakeUiThread then
 * raises g_workCount and pushes an SDL user event, which ends a sleep in WaitMessage. GetMessage
 * loops over FindMessage, which first drains sent requests, tasks, SDL events and presents through
 * ServeUiRequests and then looks for something to return. InitUi must come first, on the thread
 * that will own the queue; ShutdownUi, on the same thread, releases blocked callers before it
 * destroys the windows and closes SDL.
 */
#include "platform/window/ui.h"

#include <SDL.h>

#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/widgets/widgets.h"
#include "platform/window/input.h"
#include "platform/window/window.h"
#include "platform/window/window_internal.h"

namespace quox {

namespace {

using SteadyClock = std::chrono::steady_clock;

// A sent message from another thread, waiting for the UI thread.
struct SentRequest {
  Message m;
  std::function<void()> task;  // CallOnUiThread: run instead of a window procedure
  // Tells a task that ran from one that was cancelled, since both end in the state Done.
  bool ran = false;
  LRESULT result = 0;
  enum State { Queued, Running, Done } state = Queued;
};

struct Timer {
  WindowHandle window;
  uintptr_t id;
  uint32_t interval;
  SteadyClock::time_point due;
};

// With this many messages waiting, PostMessage returns false and drops the new one, so a stalled
// loop cannot use up memory without limit.
constexpr size_t kMaxPosted = 100000;

std::mutex g_m;                  // guards everything below
std::condition_variable g_done;  // a sent request finished (or was cancelled)
std::condition_variable g_work;  // new work for a UI thread that waits without SDL
// Goes up with each wake-up. WaitMessage notes the value in the same locked section that finds the
// queues empty, so work arriving between that check and the sleep shows as a changed count.
uint64_t g_workCount = 0;
std::deque<Message> g_posted;
std::deque<std::shared_ptr<SentRequest>> g_sent;
std::deque<std::function<void()>> g_tasks;
std::vector<Timer> g_timers;
// Quit is a flag, not an entry in g_posted: matching posted messages are returned before it, and a
// second PostQuitMessage merely replaces the code.
bool g_quit = false;
int g_quitCode = 0;

std::atomic<bool> g_running{false};
std::atomic<bool> g_shutdown{false};
std::atomic<bool> g_hasDisplay{false};
std::atomic<std::thread::id> g_uiThread{};

// Waking through SDL: one user event at a time is enough.
std::mutex g_wakeMutex;
// The UI thread writes it under g_wakeMutex and may therefore read it without the lock; other
// threads must take the lock.
bool g_sdlEvents = false;
uint32_t g_wakeEventType = 0;
std::atomic<bool> g_wakePending{false};

thread_local int t_noUiWait = 0;

void NoteWork() {
  {
    std::lock_guard<std::mutex> g(g_m);
    ++g_workCount;
  }
  g_work.notify_all();
}

// A null window matches any message, but a thread message (null window) fails a filter that names
// a window. The pair 0, 0 means any message, while 0, 5 is a real range.
bool MatchesFilter(const Message& m, WindowHandle window, uint32_t first, uint32_t last) {
  if (window && m.window != window) return false;
  if (first == 0 && last == 0) return true;
  return m.message >= first && m.message <= last;
}

void HandleSdlEvent(const SDL_Event& e) {
  if (g_wakeEventType != 0 && e.type == g_wakeEventType) {
    // Cleared as the event is taken, so a later wake-up pushes a fresh one. The event carries no
    // work; the caller's next look at the queues finds it.
    g_wakePending = false;
    return;
  }
  switch (e.type) {
    case SDL_WINDOWEVENT:
    case SDL_DISPLAYEVENT:
      HandleSdlWindowEvent(&e);
      return;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
      HandleSdlInputEvent(&e);
      return;
    case SDL_TEXTINPUT:
    case SDL_TEXTEDITING:
      HandleSdlTextEvent(&e);
      return;
    default:
      return;  // SDL_QUIT included: closing arrives as the window's WM_CLOSE
  }
}

void PollSdl() {
  if (!g_sdlEvents) return;
  SDL_Event e;
  // Bounded, so that a flood of input cannot starve the queue.
  for (int i = 0; i < 256 && SDL_PollEvent(&e); ++i) HandleSdlEvent(e);
}

// Serves one sent request; false when none was queued.
bool ServeOneSent() {
  std::shared_ptr<SentRequest> r;
  {
    std::lock_guard<std::mutex> g(g_m);
    if (g_sent.empty()) return false;
    r = g_sent.front();
    g_sent.pop_front();
    // Leaving g_sent and becoming Running happen under one lock, so BeginUiShutdown, which cancels
    // what is still in g_sent, cannot cancel a request that has begun.
    r->state = SentRequest::Running;
  }
  LRESULT result = 0;
  if (r->task) {
    r->task();
    r->ran = true;
  } else {
    // Runs without g_m, because the procedure may post, send or set timers, and those calls take
    // the same non-recursive mutex.
    result = CallWindowProcedure(r->m.window, r->m.message, r->m.wParam, r->m.lParam);
  }
  {
    std::lock_guard<std::mutex> g(g_m);
    r->result = result;
    r->state = SentRequest::Done;
  }
  g_done.notify_all();
  return true;
}

bool RunOneTask() {
  std::function<void()> task;
  {
    std::lock_guard<std::mutex> g(g_m);
    if (g_tasks.empty()) return false;
    // The task is moved out and the lock dropped before the call, so a task may queue further
    // tasks.
    task = std::move(g_tasks.front());
    g_tasks.pop_front();
  }
  task();
  return true;
}

// The next due timer within the filter, or the time until the first one falls due.
bool TakeDueTimer(Message& out, WindowHandle window, uint32_t first, uint32_t last, bool remove,
                  SteadyClock::duration* untilNext) {
  std::lock_guard<std::mutex> g(g_m);
  auto now = SteadyClock::now();
  SteadyClock::duration best = SteadyClock::duration::max();
  // Timers are tested in the order they were set, so the first one due wins, not the one longest
  // overdue. WM_TIMER is built here on demand and does not pass through g_posted.
  for (auto& t : g_timers) {
    Message m{t.window, WM_TIMER, t.id, 0, TimeGetTime()};
    if (!MatchesFilter(m, window, first, last)) continue;
    if (t.due <= now) {
      out = m;
      // Counted from now, not from the old due time, so missed ticks do not pile up: a 100 ms
      // timer due at 1000 and taken at 1350 is next due at 1450 and gives one message, not four.
      if (remove) t.due = now + std::chrono::milliseconds(t.interval);
      return true;
    }
    best = std::min(best, t.due - now);
  }
  // Stays at duration::max() when no timer passes the filter, which WaitMessage reads as no limit.
  if (untilNext) *untilNext = best;
  return false;
}

// Looks for a message: posted ones first, then the quit message, WM_PAINT and timers.
bool FindMessage(Message& out, WindowHandle window, uint32_t first, uint32_t last, bool remove,
                 bool& quit) {
  quit = false;
  // Comes before the search and outside the lock: SDL events served here may post the very message
  // that is looked for below.
  ServeUiRequests();
  bool found = false;
  {
    std::lock_guard<std::mutex> g(g_m);
    for (auto it = g_posted.begin(); it != g_posted.end(); ++it) {
      if (!MatchesFilter(*it, window, first, last)) continue;
      out = *it;
      if (remove) g_posted.erase(it);
      found = true;
      break;
    }
    if (!found && g_quit &&
        (first == 0 && last == 0 ? true : WM_QUIT >= first && WM_QUIT <= last)) {
      out = Message{nullptr, WM_QUIT, static_cast<WPARAM>(g_quitCode), 0, TimeGetTime()};
      // Taking the quit message uses it up, so a later GetMessage waits again instead of ending a
      // second loop.
      if (remove) g_quit = false;
      quit = true;
      return true;
    }
  }
  if (found) {
    // The synchronous key state follows messages actually taken; a peek that leaves the message
    // queued must not change it.
    if (remove) ApplyKeyStateOfMessage(out.message, out.wParam, out.lParam);
    return true;
  }
  if (first == 0 && last == 0 ? true : (WM_PAINT >= first && WM_PAINT <= last)) {
    if (WindowHandle p = PendingPaint(window, remove)) {
      out = Message{p, WM_PAINT, 0, 0, TimeGetTime()};
      return true;
    }
  }
  return TakeDueTimer(out, window, first, last, remove, nullptr);
}

}  // namespace

bool IsHeadlessVideoDriver(const char* name) {
  return name && (std::strcmp(name, "dummy") == 0 || std::strcmp(name, "offscreen") == 0);
}

namespace {

// Why no display driver opened: each one SDL has (but the headless ones) tried once, its
// errors joined. Used when SDL fell back to a headless driver without saying why.
std::string DisplayDriverErrors() {
  std::string errors;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const char* name = SDL_GetVideoDriver(i);
    if (!name || IsHeadlessVideoDriver(name)) continue;
    // SDL_VideoInit replaces a running video driver, so InitUi closes the video subsystem before
    // it calls this function. A driver that does open here is closed again and adds no text.
    if (SDL_VideoInit(name) == 0) {
      SDL_VideoQuit();
      continue;
    }
    const std::string error = SDL_GetError();
    // The same text is listed once: the errors "a", "a", "b" give "a; b".
    if (error.empty() || errors.find(error) != std::string::npos) continue;
    if (!errors.empty()) errors += "; ";
    errors += error;
  }
  return errors.empty() ? "no display driver could open a display" : errors;
}

}  // namespace

bool InitUi(std::string* displayError) {
  if (g_running) return true;
  if (displayError) displayError->clear();
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // A display that cannot be opened is an error, not a reason to run unseen: SDL falls
  // back to its offscreen driver by itself. Only a headless driver the user chose runs
  // without a display.
  const bool headlessChosen = IsHeadlessVideoDriver(std::getenv("SDL_VIDEODRIVER"));
  bool video = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
  if (video) detail::InstallDisplayLostHandler();
  if (video && !headlessChosen && IsHeadlessVideoDriver(SDL_GetCurrentVideoDriver())) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    video = false;
    // Puts the collected reason where the common failure path below fetches it with SDL_GetError.
    SDL_SetError("%s", DisplayDriverErrors().c_str());
  }
  if (!video) {
    const std::string reason = SDL_GetError();
    if (!headlessChosen) {
      if (displayError) *displayError = reason.empty() ? "no video driver" : reason;
      return false;
    }
    // The user chose a headless driver and it failed: events alone still give a working queue,
    // with g_hasDisplay false.
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) return false;
  }
  const char* driver = video ? SDL_GetCurrentVideoDriver() : nullptr;
  g_hasDisplay = driver && !IsHeadlessVideoDriver(driver);
  if (video) SDL_StopTextInput();
  {
    // Drops whatever an earlier run left behind, so that the UI can be started again after
    // ShutdownUi.
    std::lock_guard<std::mutex> g(g_m);
    g_posted.clear();
    g_sent.clear();
    g_tasks.clear();
    g_timers.clear();
    g_quit = false;
    g_quitCode = 0;
  }
  {
    std::lock_guard<std::mutex> g(g_wakeMutex);
    g_sdlEvents = true;
    if (g_wakeEventType == 0) {
      uint32_t t = SDL_RegisterEvents(1);
      // Type 0 means that no wake event could be registered; WakeUiThread then pushes nothing, and
      // the 250 ms limit in WaitMessage lets queued work be noticed.
      g_wakeEventType = t == static_cast<uint32_t>(-1) ? 0 : t;
    }
    g_wakePending = false;
  }
  // Set before g_running, because IsUiThread trusts the id as soon as g_running is true.
  g_uiThread = std::this_thread::get_id();
  g_shutdown = false;
  g_running = true;
  ClearKeyStates();
  SetFocusWindow(nullptr);
  if (video) {
    // Locks switched on before the start produce no key event, so their toggle bits are read from
    // SDL once.
    SDL_Keymod mods = SDL_GetModState();
    SetKeyToggled(VK_NUMLOCK, (mods & KMOD_NUM) != 0);
    SetKeyToggled(VK_CAPITAL, (mods & KMOD_CAPS) != 0);
    InstallDisplayModes();
  }
  if (g_hasDisplay) InstallSdlMessageBoxes();
  return true;
}

void ShutdownUi() {
  if (!g_running || !IsUiThread()) return;
  // Comes first so that threads whose requests are still queued return before the window
  // procedures run for WM_DESTROY; a handler that waits for such a thread would otherwise hang.
  BeginUiShutdown();
  DestroyAllWindows();
  ReleaseDisplayResources();
  {
    std::lock_guard<std::mutex> g(g_m);
    g_timers.clear();
    g_tasks.clear();
    // Cleared after the windows are gone, because the UI thread may still post during the
    // shutdown, for example from a WM_DESTROY handler.
    g_posted.clear();
  }
  {
    std::lock_guard<std::mutex> g(g_wakeMutex);
    // Under g_wakeMutex, so no other thread is inside SDL_PushEvent, or starts it, while SDL
    // closes.
    g_sdlEvents = false;
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  // SDL as a whole is closed only when no other subsystem, such as audio, is still in use.
  if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
  g_running = false;
  g_hasDisplay = false;
  g_uiThread = std::thread::id();
  // Locks g_m after g_running became false, so a waiter that had tested the old value is already
  // asleep when g_done is notified and cannot miss it.
  NoteWork();
  g_done.notify_all();
}

bool IsUiRunning() { return g_running; }
bool IsUiThread() { return g_running && std::this_thread::get_id() == g_uiThread.load(); }
bool HasDisplay() { return g_hasDisplay; }

void BeginUiShutdown() {
  {
    std::lock_guard<std::mutex> g(g_m);
    g_shutdown = true;
    for (auto& r : g_sent) {
      r->result = 0;
      r->state = SentRequest::Done;
    }
    g_sent.clear();
  }
  g_done.notify_all();
}

bool IsUiShuttingDown() { return g_shutdown; }

void WakeUiThread() {
  NoteWork();
  std::lock_guard<std::mutex> g(g_wakeMutex);
  if (!g_sdlEvents || g_wakeEventType == 0) return;
  // A burst of posts costs one SDL event: while one is pending, later callers rely on it.
  if (g_wakePending.exchange(true)) return;
  SDL_Event e;
  SDL_zero(e);
  e.type = g_wakeEventType;
  // The event was not queued, so the flag must fall again or no later wake-up would push one.
  if (SDL_PushEvent(&e) != 1) g_wakePending = false;
}

LRESULT SendMessage(WindowHandle window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (!window) return 0;
  if (IsUiThread()) return CallWindowProcedure(window, message, wParam, lParam);
  // Waiting for the UI thread while holding a lock that it may need is a deadlock.
  assert(!InNoUiWaitRegion());
  if (!g_running || g_shutdown || !IsWindow(window)) return 0;
  // Shared by the queue and the waiting caller, so it outlives whichever lets go first.
  auto r = std::make_shared<SentRequest>();
  r->m = Message{window, message, wParam, lParam, TimeGetTime()};
  {
    std::lock_guard<std::mutex> g(g_m);
    // Tested again under g_m, where BeginUiShutdown sets the flag: the request is either queued in
    // time to be cancelled there or refused here, and never left waiting unseen.
    if (g_shutdown) return 0;
    g_sent.push_back(r);
  }
  WakeUiThread();
  std::unique_lock<std::mutex> lock(g_m);
  g_done.wait(lock, [&] { return r->state == SentRequest::Done || !g_running; });
  return r->state == SentRequest::Done ? r->result : 0;
}

bool PostMessage(WindowHandle window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (!g_running) return false;
  bool ui = IsUiThread();
  // The UI thread may still post to itself during the shutdown; other threads may not.
  if (!ui && g_shutdown) return false;
  if (window && !IsWindow(window)) return false;
  {
    std::lock_guard<std::mutex> g(g_m);
    if (g_posted.size() >= kMaxPosted) return false;
    g_posted.push_back(Message{window, message, wParam, lParam, TimeGetTime()});
  }
  if (!ui) WakeUiThread();
  return true;
}

void PostQuitMessage(int exitCode) {
  {
    std::lock_guard<std::mutex> g(g_m);
    g_quit = true;
    g_quitCode = exitCode;
  }
  if (!IsUiThread()) WakeUiThread();
}

void ServeUiRequests() {
  if (!IsUiThread()) return;
  // A few rounds: requests served here may queue more work.
  for (int round = 0; round < 64; ++round) {
    bool any = false;
    while (ServeOneSent()) any = true;
    while (RunOneTask()) any = true;
    PollSdl();
    ServicePresents();
    // Ends after a round that served no request and no task; SDL events and presents alone do not
    // ask for another round.
    if (!any) break;
  }
}

bool WaitMessage(uint32_t timeoutMs) {
  if (!IsUiThread()) return false;
  uint64_t seen;
  {
    std::lock_guard<std::mutex> g(g_m);
    if (!g_posted.empty() || !g_sent.empty() || !g_tasks.empty() || g_quit) return true;
    seen = g_workCount;
  }
  // Never sleep past a timer.
  Message dummy;
  SteadyClock::duration untilTimer = SteadyClock::duration::max();
  if (TakeDueTimer(dummy, nullptr, 0, 0, false, &untilTimer)) return true;
  uint32_t ms = timeoutMs;
  if (untilTimer != SteadyClock::duration::max()) {
    // The cast cuts off fractions, so 1 ms is added: 3.7 ms left becomes 4, not 3, and the thread
    // does not wake just before the timer is due.
    auto t = std::chrono::duration_cast<std::chrono::milliseconds>(untilTimer).count() + 1;
    if (static_cast<uint64_t>(t) < ms) ms = static_cast<uint32_t>(t);
  }
  if (g_sdlEvents) {
    SDL_Event e;
    // Bounded, so that a lost wake-up costs a moment at most.
    int sdlTimeout = static_cast<int>(std::min<uint32_t>(ms, 250));
    if (SDL_WaitEventTimeout(&e, sdlTimeout)) {
      // SDL has already removed the event from its queue, so it must be handled here. True means
      // only that something happened, not that a message is ready.
      HandleSdlEvent(e);
      return true;
    }
    std::lock_guard<std::mutex> g(g_m);
    return g_workCount != seen;
  }
  std::unique_lock<std::mutex> lock(g_m);
  auto pred = [&] { return g_workCount != seen; };
  if (ms == INFINITE) {
    g_work.wait(lock, pred);
    return true;
  }
  return g_work.wait_for(lock, std::chrono::milliseconds(ms), pred);
}

bool GetMessage(Message& out) {
  if (!IsUiThread()) {
    // A message loop started on the wrong thread ends at once instead of waiting for a queue it
    // does not own.
    out = Message{nullptr, WM_QUIT, 0, 0, 0};
    return false;
  }
  for (;;) {
    bool quit = false;
    if (FindMessage(out, nullptr, 0, 0, true, quit)) return !quit;
    WaitMessage(INFINITE);
  }
}

bool PeekMessage(Message& out, WindowHandle window, uint32_t first, uint32_t last, uint32_t flags) {
  if (!IsUiThread()) return false;
  bool quit = false;
  return FindMessage(out, window, first, last, (flags & PM_REMOVE) != 0, quit);
}

LRESULT DispatchMessage(const Message& m) {
  if (!m.window) return 0;
  return CallWindowProcedure(m.window, m.message, m.wParam, m.lParam);
}

bool RunOnUiThread(std::function<void()> task) {
  if (!task) return false;
  if (IsUiThread()) {
    task();
    return true;
  }
  if (!g_running || g_shutdown) return false;
  {
    std::lock_guard<std::mutex> g(g_m);
    // True means accepted, not run: tasks still queued when ShutdownUi clears g_tasks are dropped.
    g_tasks.push_back(std::move(task));
  }
  WakeUiThread();
  return true;
}

bool CallOnUiThread(std::function<void()> task) {
  if (!task) return false;
  if (IsUiThread()) {
    task();
    return true;
  }
  assert(!InNoUiWaitRegion());
  if (!g_running || g_shutdown) return false;
  auto r = std::make_shared<SentRequest>();
  // Goes through g_sent with an empty message; ServeOneSent sees the task and calls it in place of
  // a window procedure.
  r->task = std::move(task);
  {
    std::lock_guard<std::mutex> g(g_m);
    if (g_shutdown) return false;
    g_sent.push_back(r);
  }
  WakeUiThread();
  std::unique_lock<std::mutex> lock(g_m);
  g_done.wait(lock, [&] { return r->state == SentRequest::Done || !g_running; });
  // Cancelled by the shutdown before it ran: the task was not called.
  return r->state == SentRequest::Done && r->ran;
}

bool SetTimer(WindowHandle window, uintptr_t id, uint32_t intervalMs) {
  if (!IsWindow(window)) return false;
  // An interval of 0 would leave the timer due at every look, so 1 ms is the least.
  if (intervalMs == 0) intervalMs = 1;
  auto due = SteadyClock::now() + std::chrono::milliseconds(intervalMs);
  {
    std::lock_guard<std::mutex> g(g_m);
    bool found = false;
    for (auto& t : g_timers) {
      if (t.window == window && t.id == id) {
        t.interval = intervalMs;
        t.due = due;
        found = true;
      }
    }
    if (!found) g_timers.push_back(Timer{window, id, intervalMs, due});
  }
  // The UI thread may be asleep with a limit computed before this timer existed; waking it makes
  // WaitMessage compute a new one.
  if (!IsUiThread()) WakeUiThread();
  return true;
}

bool KillTimer(WindowHandle window, uintptr_t id) {
  std::lock_guard<std::mutex> g(g_m);
  size_t before = g_timers.size();
  std::erase_if(g_timers, [&](const Timer& t) { return t.window == window && t.id == id; });
  return g_timers.size() != before;
}

void KillWindowTimers(WindowHandle window) {
  std::lock_guard<std::mutex> g(g_m);
  std::erase_if(g_timers, [&](const Timer& t) { return t.window == window; });
}

// A depth rather than a flag, so that regions can nest: after two enters and one leave the thread
// still must not wait. A surplus leave is ignored.
void EnterNoUiWaitRegion() { ++t_noUiWait; }
void LeaveNoUiWaitRegion() {
  if (t_noUiWait > 0) --t_noUiWait;
}
bool InNoUiWaitRegion() { return t_noUiWait > 0; }

}  // namespace quox
