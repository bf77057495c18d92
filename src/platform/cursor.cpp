// Cursors: the system arrow, hand and wait cursors, cursors made from pictures, the
// display count and the pointer warp.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/input.h"
#include "platform/window.h"
#include "platform/window_internal.h"

namespace quox {

namespace detail {

namespace {

// Cursors.
struct CursorObject {
  bool system = false;
  SystemCursor kind = SystemCursor::Arrow;
  SDL_Cursor* sdl = nullptr;
};
// LoadSystemCursor returns pointers into this array by fixed index, so the order must stay arrow,
// hand, wait. The entries are static: their handles stay valid after ReleaseCursors, which clears
// only the SDL part.
CursorObject g_systemCursors[3] = {{true, SystemCursor::Arrow, nullptr},
                                   {true, SystemCursor::Hand, nullptr},
                                   {true, SystemCursor::Wait, nullptr}};
// Guards the list g_cursors. The current cursor and the count are atomics instead, so SetCursor
// and ShowCursor change them without this lock.
std::mutex g_cursorMutex;
std::vector<std::unique_ptr<CursorObject>> g_cursors;
std::atomic<CursorHandle> g_currentCursor{&g_systemCursors[0]};
std::atomic<int> g_cursorCount{0};

}  // namespace

// Takes no arguments but reads the shared state when it runs, so the last of several calls applies
// the newest cursor and count. A null cursor hides the pointer, and so does a negative count.
void ApplyCursor() {
  if (!IsUiRunning()) return;
  auto* c = static_cast<CursorObject*>(g_currentCursor.load());
  bool visible = c != nullptr && g_cursorCount.load() >= 0;
  if (c) {
    // System cursors get their SDL cursor on first use, and again on first use after
    // ReleaseCursors.
    if (!c->sdl && c->system) {
      SDL_SystemCursor id = c->kind == SystemCursor::Hand   ? SDL_SYSTEM_CURSOR_HAND
                            : c->kind == SystemCursor::Wait ? SDL_SYSTEM_CURSOR_WAIT
                                                            : SDL_SYSTEM_CURSOR_ARROW;
      c->sdl = SDL_CreateSystemCursor(id);
    }
    if (c->sdl) SDL_SetCursor(c->sdl);
  }
  SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

void ReleaseCursors() {
  {
    std::lock_guard<std::mutex> g(g_cursorMutex);
    for (auto& c : g_cursors) SDL_FreeCursor(c->sdl);
    g_cursors.clear();
  }
  for (auto& c : g_systemCursors) {
    if (c.sdl) SDL_FreeCursor(c.sdl);
    c.sdl = nullptr;
  }
  // The current handle may point to an object freed above, so it goes back to the static arrow.
  g_currentCursor = LoadSystemCursor(SystemCursor::Arrow);
  g_cursorCount = 0;
}

}  // namespace detail

using namespace detail;

CursorHandle LoadSystemCursor(SystemCursor kind) {
  switch (kind) {
    case SystemCursor::Hand:
      return &g_systemCursors[1];
    case SystemCursor::Wait:
      return &g_systemCursors[2];
    default:
      return &g_systemCursors[0];
  }
}

CursorHandle CreateCursorFromPicture(const uint32_t* argb, int width, int height, int hotX,
                                     int hotY) {
  if (!IsUiThread() || !argb || width <= 0 || height <= 0 || width > 1024 || height > 1024) {
    return nullptr;
  }
  // SDL does not copy the pixels of a surface made this way, so this buffer must outlive the
  // surface.
  std::vector<uint32_t> copy(argb, argb + static_cast<size_t>(width) * height);
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(copy.data(), width, height, 32, width * 4,
                                                      SDL_PIXELFORMAT_ARGB8888);
  if (!s) return nullptr;
  SDL_Cursor* c =
      SDL_CreateColorCursor(s, std::clamp(hotX, 0, width - 1), std::clamp(hotY, 0, height - 1));
  SDL_FreeSurface(s);
  if (!c) return nullptr;
  auto obj = std::make_unique<CursorObject>();
  obj->sdl = c;
  // Growing the vector moves only the unique_ptr, so the object's address can serve as the handle.
  CursorHandle h = obj.get();
  std::lock_guard<std::mutex> g(g_cursorMutex);
  g_cursors.push_back(std::move(obj));
  return h;
}

void DestroyCursor(CursorHandle cursor) {
  if (!cursor || !IsUiThread()) return;
  std::lock_guard<std::mutex> g(g_cursorMutex);
  auto it = std::find_if(g_cursors.begin(), g_cursors.end(),
                         [&](const std::unique_ptr<CursorObject>& c) { return c.get() == cursor; });
  if (it == g_cursors.end()) return;  // system cursors and unknown handles stay
  // The current cursor is replaced before it is freed. ApplyCursor runs with g_cursorMutex held
  // here, so it must not take that mutex itself.
  if (g_currentCursor.load() == cursor) {
    g_currentCursor = LoadSystemCursor(SystemCursor::Arrow);
    ApplyCursor();
  }
  SDL_FreeCursor((*it)->sdl);
  g_cursors.erase(it);
}

void SetCursor(CursorHandle cursor) {
  g_currentCursor = cursor;
  OnUi([] { ApplyCursor(); });
}

void SetClassCursor(WindowHandle h, CursorHandle cursor) {
  if (auto w = Find(h)) w->classCursor = cursor;
}

int ShowCursor(bool show) {
  // The result is this call's own step, even when threads race: from 0, hiding gives -1 and
  // showing again gives 0, which is visible.
  int count = show ? g_cursorCount.fetch_add(1) + 1 : g_cursorCount.fetch_sub(1) - 1;
  OnUi([] { ApplyCursor(); });
  return count;
}

void SetCursorPos(Point p) {
  SetPointerPosition(p.x, p.y);
  OnUi([p] {
    // Where SDL cannot warp in screen coordinates, the focus window is used with the point
    // converted to its client area.
    if (SDL_WarpMouseGlobal(p.x, p.y) == 0) return;
    WindowHandle h = GetFocusWindow();
    if (auto w = Find(h); w && w->sdl) {
      Point c = ScreenToClient(h, p);
      SDL_WarpMouseInWindow(w->sdl, c.x, c.y);
    }
  });
}

}  // namespace quox
