// Display modes of the primary display and the switch of a window to full screen and back.
#include <SDL.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/window/display.h"
#include "platform/window/window.h"
#include "platform/window/window_internal.h"

namespace quox {

namespace detail {

namespace {

// Display modes of the primary display, captured on the UI thread.
std::mutex g_modeMutex;
std::vector<DisplayMode> g_modes;
// Handed out by GetDesktopDisplayMode until a capture succeeds, along with a false result.
DisplayMode g_desktop{640, 480, 32};
bool g_haveDesktop = false;

// Counts a format with 24 colour bits stored in four bytes as 32; a 16-bit format stays 16.
int BitsOf(uint32_t format) {
  return SDL_BYTESPERPIXEL(format) == 4 ? 32 : static_cast<int>(SDL_BITSPERPIXEL(format));
}

}  // namespace

// Returns true only if an earlier capture exists and the size or depth now differs, so the first
// capture announces nothing.
bool CaptureDisplayModes() {
  std::vector<DisplayMode> modes;
  int n = SDL_GetNumDisplayModes(0);
  for (int i = 0; i < n; ++i) {
    SDL_DisplayMode m;
    if (SDL_GetDisplayMode(0, i, &m) != 0) continue;
    DisplayMode d{m.w, m.h, BitsOf(m.format)};
    // Modes that differ only in refresh rate collapse into one entry.
    bool dup = std::any_of(modes.begin(), modes.end(), [&](const DisplayMode& o) {
      return o.width == d.width && o.height == d.height && o.bitsPerPixel == d.bitsPerPixel;
    });
    if (!dup) modes.push_back(d);
  }
  // Ascending by size, deeper first within a size: 640x480x32, 640x480x16, 800x600x32.
  std::stable_sort(modes.begin(), modes.end(), [](const DisplayMode& a, const DisplayMode& b) {
    if (a.width != b.width) return a.width < b.width;
    if (a.height != b.height) return a.height < b.height;
    return a.bitsPerPixel > b.bitsPerPixel;
  });
  SDL_DisplayMode cur;
  bool changed = false;
  std::lock_guard<std::mutex> g(g_modeMutex);
  g_modes = std::move(modes);
  // The current mode comes first, so a capture after an exclusive switch records the switched
  // size.
  if (SDL_GetCurrentDisplayMode(0, &cur) == 0 || SDL_GetDesktopDisplayMode(0, &cur) == 0) {
    DisplayMode d{cur.w, cur.h, BitsOf(cur.format)};
    changed = g_haveDesktop && (d.width != g_desktop.width || d.height != g_desktop.height ||
                                d.bitsPerPixel != g_desktop.bitsPerPixel);
    g_desktop = d;
    g_haveDesktop = true;
  }
  return changed;
}

// Call it with g_modeMutex released: GetDesktopDisplayMode locks it, and std::mutex is not
// recursive.
void AnnounceDisplayChange() {
  DisplayMode d;
  GetDesktopDisplayMode(d);
  for (auto& w : AllWindows()) {
    PostMessage(HandleOf(*w), WM_DISPLAYCHANGE, static_cast<WPARAM>(d.bitsPerPixel),
                MakeLParam(d.width, d.height));
  }
}

void ReleaseDisplayModes() {
  // An enumerator copy already taken by EnumDisplayMode may still run; it then finds either the
  // old list or an empty one.
  SetDisplayModeEnumerator(nullptr);
  std::lock_guard<std::mutex> g(g_modeMutex);
  g_modes.clear();
  g_haveDesktop = false;
}

}  // namespace detail

using namespace detail;

// Tries an exclusive mode of exactly this size, then borderless desktop full screen. Works only on
// the UI thread, and Failed means the window is not full screen.
FullScreenKind SetFullscreenDisplayMode(WindowHandle h, int width, int height) {
  auto w = Find(h);
  if (!IsUiThread() || !w || !w->sdl) return FullScreenKind::Failed;
  FullScreenKind kind = FullScreenKind::Failed;
  int display = SDL_GetWindowDisplayIndex(w->sdl);
  if (display < 0) display = 0;
  int n = SDL_GetNumDisplayModes(display);
  for (int bits : {32, 24, 16}) {
    if (kind != FullScreenKind::Failed) break;
    for (int i = 0; i < n; ++i) {
      SDL_DisplayMode m;
      if (SDL_GetDisplayMode(display, i, &m) != 0) continue;
      if (m.w != width || m.h != height || BitsOf(m.format) != bits) continue;
      // The mode must be set on the window before the switch, which uses it. If either call fails,
      // the next lower depth is tried.
      if (SDL_SetWindowDisplayMode(w->sdl, &m) == 0 &&
          SDL_SetWindowFullscreen(w->sdl, SDL_WINDOW_FULLSCREEN) == 0) {
        kind = FullScreenKind::ExclusiveMode;
      }
      break;  // the first mode of this depth is the one with the highest refresh rate
    }
  }
  if (kind == FullScreenKind::Failed) {
    if (SDL_SetWindowFullscreen(w->sdl, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0) {
      kind = FullScreenKind::Desktop;
    } else {
      // Both ways failed, so put the window back to windowed.
      SDL_SetWindowFullscreen(w->sdl, 0);
    }
  }
  w->fullScreen = kind;
  RefreshGeometry(*w);
  w->needsRender = true;
  if (CaptureDisplayModes()) AnnounceDisplayChange();
  return kind;
}

// Failed doubles as the windowed state, so a second restore returns false and touches nothing.
bool RestoreDisplayMode(WindowHandle h) {
  auto w = Find(h);
  if (!IsUiThread() || !w || !w->sdl || w->fullScreen == FullScreenKind::Failed) return false;
  SDL_SetWindowFullscreen(w->sdl, 0);
  w->fullScreen = FullScreenKind::Failed;
  RefreshGeometry(*w);
  w->needsRender = true;
  if (CaptureDisplayModes()) AnnounceDisplayChange();
  return true;
}

void InstallDisplayModes() {
  // Capture before installing, so the enumerator's first caller finds the list filled.
  CaptureDisplayModes();
  SetDisplayModeEnumerator([](int index, DisplayMode& mode) {
    std::lock_guard<std::mutex> g(g_modeMutex);
    if (index < 0 || static_cast<size_t>(index) >= g_modes.size()) return false;
    mode = g_modes[static_cast<size_t>(index)];
    return true;
  });
}

bool GetDesktopDisplayMode(DisplayMode& mode) {
  std::lock_guard<std::mutex> g(g_modeMutex);
  mode = g_desktop;
  return g_haveDesktop;
}

}  // namespace quox
