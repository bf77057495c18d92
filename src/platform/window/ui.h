// The UI thread: start-up of the display connection, the message queue with its
// send and post semantics across threads, the message loop, timers and tasks.
//
// The thread that calls InitUi (the main thread) becomes the UI thread. Only it runs
// window procedures and touches the display. Other threads reach it with SendMessage
// (queued; the caller waits for the result) and PostMessage (queued; no wait). Once
// BeginUiShutdown has been called, queued and later requests from other threads return 0
// at once, so no thread waits for a UI thread that no longer serves its queue.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/messages.h"
#include "platform/widgets/msgbox.h"

namespace quox {

struct Message {
  WindowHandle window = nullptr;
  uint32_t message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  uint32_t time = 0;  // TimeGetTime() when queued
};

// Starts the display connection on the calling thread, which becomes the UI thread.
// Installs the display-mode enumerator and, with a real display, the message-box handler.
// Resets the queue and the shutdown state. False when SDL cannot start; when the reason
// is that no display could be opened (and SDL_VIDEODRIVER does not name the headless
// "dummy" or "offscreen" driver, with which windows exist but are never shown),
// displayError receives SDL's reason.
bool InitUi(std::string* displayError = nullptr);
// True for the video drivers that run without a display ("dummy", "offscreen").
bool IsHeadlessVideoDriver(const char* name);
// Destroys the remaining windows and closes the display connection (UI thread).
void ShutdownUi();
// True once InitUi succeeded and until ShutdownUi.
bool IsUiRunning();
bool IsUiThread();
// True when windows and boxes reach a real display (not the dummy driver).
bool HasDisplay();

// From now on requests of other threads are not served: those waiting in SendMessage
// return 0, later SendMessage calls return 0 at once and PostMessage from other threads
// is refused. A request that the UI thread has already begun is finished first.
void BeginUiShutdown();
bool IsUiShuttingDown();

// On the UI thread: calls the window procedure. On another thread: queues the message,
// wakes the UI thread and waits for the result (0 after shutdown began, for an unknown
// window, or before the UI runs).
LRESULT SendMessage(WindowHandle window, uint32_t message, WPARAM wParam, LPARAM lParam);
// Queues the message without waiting. A null window makes a thread message that
// GetMessage returns and DispatchMessage ignores. False when refused.
bool PostMessage(WindowHandle window, uint32_t message, WPARAM wParam, LPARAM lParam);
// Makes GetMessage return false (with the code in wParam) once the queue is empty.
void PostQuitMessage(int exitCode);

// UI thread. Serves sent requests, tasks, presents and display events, then returns the
// next posted message, WM_PAINT or WM_TIMER; waits while there is none. False (and a
// WM_QUIT message) after PostQuitMessage.
bool GetMessage(Message& out);
constexpr uint32_t PM_NOREMOVE = 0;
constexpr uint32_t PM_REMOVE = 1;
// UI thread. Like GetMessage without waiting: true when a message of the window (null:
// any) within [first, last] (both 0: any) was found; PM_REMOVE takes it off the queue.
bool PeekMessage(Message& out, WindowHandle window, uint32_t first, uint32_t last, uint32_t flags);
// UI thread. Waits at most timeoutMs (INFINITE allowed) until something arrives for the
// queue; true when something did.
bool WaitMessage(uint32_t timeoutMs);
// Calls the procedure of the message's window; 0 for thread messages.
LRESULT DispatchMessage(const Message& m);
// For modal loops of the UI thread: serves sent requests, tasks, presents and display
// events without returning posted messages.
void ServeUiRequests();

// Runs the function on the UI thread: at once when called there, else queued (no wait).
// False when refused (no UI, or shutdown began).
bool RunOnUiThread(std::function<void()> task);

// Runs the function on the UI thread and returns once it has run: at once when called
// there, else served like a sent message. False (the function not run) before the UI
// runs or once shutdown began.
bool CallOnUiThread(std::function<void()> task);

// Window timers (UI thread): WM_TIMER (wParam = id) is delivered every intervalMs until
// KillTimer. Setting an existing id restarts it.
bool SetTimer(WindowHandle window, uintptr_t id, uint32_t intervalMs);
bool KillTimer(WindowHandle window, uintptr_t id);

// A thread inside such a region (holding the RenderLock or the SoundLock) must never
// wait for the UI thread; SendMessage asserts it in debug builds. Counted per thread.
void EnterNoUiWaitRegion();
void LeaveNoUiWaitRegion();
bool InNoUiWaitRegion();

// Message boxes through the box program (widgets/box_program.h), waited for by the
// calling thread, when a display is available; otherwise the stderr default stays. True
// when installed. InitUi calls it.
bool InstallSdlMessageBoxes();

// Used by the window and input layer only: wakes the UI thread's wait; drops the timers
// of a destroyed window.
void WakeUiThread();
void KillWindowTimers(WindowHandle window);

}  // namespace quox
