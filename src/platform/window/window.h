// Window objects: message-only windows (the hidden application window) and the game
// window, a display window that shows a game-size 32-bit picture scaled and letterboxed.
//
// A window handle names a window object; it stays unique for the life of the process
// (handles are never reused), so a stale handle is simply unknown. Windows are created
// and destroyed on the UI thread. Queries (client size, position, focus) read values that
// the UI thread keeps current and may be called from any thread. Changes called from
// another thread are handed to the UI thread and return at once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"
#include "platform/messages.h"
#include "platform/widgets/msgbox.h"
#include "platform/window/display.h"

namespace quox {

// The window procedure of a window object. Runs on the UI thread.
class WindowProcedure {
 public:
  virtual LRESULT HandleMessage(WindowHandle window, uint32_t message, WPARAM wParam,
                                LPARAM lParam) = 0;

 protected:
  ~WindowProcedure() = default;
};

struct GameWindowParams {
  std::string title;  // CP932
  int x = 0, y = 0;   // client origin on the screen
  int clientWidth = 640, clientHeight = 480;
  uint32_t style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;  // WS_THICKFRAME: resizable
  uint32_t exStyle = 0;
  int pictureWidth = 640, pictureHeight = 480;  // size of the presented picture
};

// UI thread. A window without a display window: its procedure receives sent and posted
// messages only. WM_CREATE is sent before the handle is returned.
WindowHandle CreateMessageWindow(WindowProcedure* procedure);
// UI thread. A hidden display window with the client size, the title and a picture of
// the given size (black). WM_CREATE, then WM_SIZE and WM_MOVE are sent; WM_CREATE
// returning -1 destroys it again and gives null.
WindowHandle CreateGameWindow(const GameWindowParams& params, WindowProcedure* procedure);
// UI thread. Sends WM_DESTROY, closes the display window, then WM_NCDESTROY; the handle
// is unknown afterwards. False for an unknown handle.
bool DestroyWindow(WindowHandle window);
bool IsWindow(WindowHandle window);
// Replaces the procedure (null: DefWindowProc only).
void SetWindowProcedure(WindowHandle window, WindowProcedure* procedure);
// UI thread: calls the window's procedure (DefWindowProc without one); 0 when unknown.
LRESULT CallWindowProcedure(WindowHandle window, uint32_t message, WPARAM wParam, LPARAM lParam);
// Default processing: WM_CLOSE destroys the window; WM_SETCURSOR over the client area
// shows the window's class cursor (the arrow unless set); everything else gives 0.
LRESULT DefWindowProc(WindowHandle window, uint32_t message, WPARAM wParam, LPARAM lParam);

// Showing, title and placement. Any thread.
void ShowWindow(WindowHandle window, bool show);
void SetForegroundWindow(WindowHandle window);
void MinimizeWindow(WindowHandle window);
void SetWindowText(WindowHandle window, std::string_view cp932);
std::string GetWindowText(WindowHandle window);  // CP932
void SetWindowClientSize(WindowHandle window, int width, int height);
void SetWindowPosition(WindowHandle window, int x, int y);  // client origin
void SetWindowResizable(WindowHandle window, bool resizable);
// The client area's size (0 x 0 while minimised) and screen origin, as last reported.
bool GetClientSize(WindowHandle window, int& width, int& height);
bool GetWindowPosition(WindowHandle window, int& x, int& y);
Point ClientToScreen(WindowHandle window, Point p);
Point ScreenToClient(WindowHandle window, Point p);
// Frames are drawn by the desktop around the client area, so a window rectangle equals
// its client rectangle here; kept so that size calculations read as usual.
bool AdjustWindowRectEx(Rect& rect, uint32_t style, bool menu, uint32_t exStyle);
// Widget pictures over the game picture: one per key (menus, dialogs, the text box),
// top-down 0xAARRGGBB at a client rectangle, blended when the window is shown. A null
// picture or an empty rectangle removes the key's picture. Any thread.
void SetWindowOverlay(WindowHandle window, int key, const Rect& rect, const uint32_t* argb);
bool GetWindowOverlay(WindowHandle window, int key, Rect& rect, std::vector<uint32_t>& argb);

// The movie picture over the game picture: top-down 0x00RRGGBB pixels of width x height,
// drawn scaled into the game picture's letterbox rectangle, above the game picture and
// under the widget pictures, at every size the window takes. A null picture clears it.
// Any thread; only copies, never waits for the display.
void SetWindowMoviePicture(WindowHandle window, const uint32_t* pixels, int width, int height);
// A copy of the movie picture last set; false while there is none.
bool GetWindowMoviePicture(WindowHandle window, std::vector<uint32_t>& pixels, int& width,
                           int& height);

// Requests a WM_PAINT for the window (delivered when the queue is otherwise empty) and
// shows the current picture again.
void InvalidateWindow(WindowHandle window);

// The window's shape: the union of the rectangles (in the coordinates of a picture of
// pictureWidth x pictureHeight, scaled as the picture is shown); empty makes it
// rectangular again. Any thread; the UI thread shapes the display window where the video
// driver can (X11, through the Shape extension); elsewhere the window stays rectangular.
void SetWindowRegion(WindowHandle window, std::vector<Rect> rects, int pictureWidth,
                     int pictureHeight);
// The region last set, for checks. False for an unknown window.
bool GetWindowRegion(WindowHandle window, std::vector<Rect>& rects);

// Full screen. UI thread. The display switches to width x height when it offers that
// size (trying 32, 24 and 16 bits per pixel); otherwise the window covers the desktop
// and the picture is scaled. WM_SIZE (and WM_DISPLAYCHANGE after a mode change) follow.
enum class FullScreenKind { Failed, ExclusiveMode, Desktop };
FullScreenKind SetFullscreenDisplayMode(WindowHandle window, int width, int height);
// Back to a window (and the desktop's display mode); false when not in full screen or
// without a display window.
bool RestoreDisplayMode(WindowHandle window);

// Presentation. Any thread; never waits for the display. Copies the rectangle (null:
// all) of a bottom-up picture of width x height 0x00RRGGBB pixels, `stride` pixels per
// row, into the window's staging picture and asks the UI thread to show it. A picture
// of another size than the staging one replaces it whole. False for windows without
// a picture.
bool PresentPicture(WindowHandle window, const uint32_t* pixels, int width, int height, int stride,
                    const Rect* rect);
// Whether the UI thread shows presented pictures with the renderer's vertical sync (any
// thread; applied at each window's next present). The caller of PresentPicture never
// waits for the display either way.
void SetPresentVerticalSync(bool on);
// Whether the window's renderer now presents with vertical sync.
bool PresentsWithVerticalSync(WindowHandle window);
// The staging picture (bottom-up, as presented), for checks and thumbnails.
bool CopyStagingPicture(WindowHandle window, std::vector<uint32_t>& pixels, int& width,
                        int& height);
// Where the picture appears inside a client area: the scale and the letterbox offsets.

// Cursors. A cursor handle names a cursor object; null means no cursor image.
using CursorHandle = void*;
enum class SystemCursor { Arrow, Hand, Wait };
CursorHandle LoadSystemCursor(SystemCursor kind);
// From a top-down 32-bit 0xAARRGGBB picture; null on failure. UI thread.
CursorHandle CreateCursorFromPicture(const uint32_t* argb, int width, int height, int hotX,
                                     int hotY);
// An animated cursor: frames (top-down 0xAARRGGBB) shown step by step for their times,
// then again from the first step. One frame or one step gives a still cursor. UI thread.
struct CursorFrame {
  const uint32_t* argb = nullptr;
  int width = 0, height = 0, hotX = 0, hotY = 0;
};
struct CursorStep {
  uint32_t frame = 0;
  uint32_t durationMs = 0;
};
CursorHandle CreateAnimatedCursor(std::span<const CursorFrame> frames,
                                  std::span<const CursorStep> steps);
void DestroyCursor(CursorHandle cursor);
// The owner no longer needs this picture cursor: it is freed (on the UI thread) as soon as
// it is neither the current cursor nor a window's class cursor. System cursors stay.
void ReleaseCursorWhenUnused(CursorHandle cursor);
// The number of picture cursors alive.
size_t LiveCursorCount();
// Shows the cursor over the client area (any thread; the last call wins).
void SetCursor(CursorHandle cursor);
// The class cursor that DefWindowProc shows on WM_SETCURSOR (null: the arrow).
void SetClassCursor(WindowHandle window, CursorHandle cursor);
// The display count: the cursor shows while it is 0 or more. Returns the new count.
int ShowCursor(bool show);
// Moves the pointer to a screen point (any thread).
void SetCursorPos(Point p);

// The desktop's display mode (primary display), as captured at start and after changes.
bool GetDesktopDisplayMode(DisplayMode& mode);

// Used by the UI loop (ui.cpp, input.cpp, sdl_msgbox.cpp) only.
WindowHandle WindowFromDisplayId(uint32_t displayWindowId);
void* DisplayWindowOf(WindowHandle window);       // the SDL_Window, or null
void HandleSdlWindowEvent(const void* sdlEvent);  // SDL_WINDOWEVENT, SDL_DISPLAYEVENT
void ServicePresents();
// The next window that waits for WM_PAINT within the filter (null: any); take clears it.
WindowHandle PendingPaint(WindowHandle filter, bool take);
void DestroyAllWindows();
void InstallDisplayModes();
void ReleaseDisplayResources();

}  // namespace quox
