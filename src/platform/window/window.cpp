/*
 * Keeps the windows in a registry that maps handles to shared WindowObjects, and draws their
 * pictures with SDL. PresentPicture, SetWindowOverlay and SetWindowMoviePicture copy pixels into
 * the object under its locks, set a flag and wake the UI thread. There ServicePresents uploads
 * what changed to textures and calls Render, which draws picture, movie and overlays in that
 * order. In the other direction HandleSdlWindowEvent updates the stored geometry and posts window
 * messages. Handles are looked up afresh on each use, so a call for a destroyed window finds
 * nothing and does nothing.
 */
#include "platform/window/window.h"

#include <SDL.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/text.h"
#include "platform/window/input.h"
#include "platform/window/ui.h"
#include "platform/window/window_internal.h"

namespace quox {

namespace {

// Guards the map and the id counter, and is held just for the lookup or change itself. Window
// procedures run outside it, because they call back into functions that lock it.
std::mutex g_registryMutex;
std::map<uintptr_t, std::shared_ptr<detail::WindowObject>> g_windows;
// Ids count up and are not used again, so a stale handle finds no window instead of a newer one.
// Null is never registered.
uintptr_t g_nextId = 0x10000;

}  // namespace

namespace detail {

// The returned pointer keeps the object alive even if the window is destroyed meanwhile; its SDL
// pointers are null after that, which is why users test w->sdl or w->renderer.
std::shared_ptr<WindowObject> Find(WindowHandle h) {
  std::lock_guard<std::mutex> g(g_registryMutex);
  auto it = g_windows.find(reinterpret_cast<uintptr_t>(h));
  return it == g_windows.end() ? nullptr : it->second;
}

// A snapshot, so the caller can run procedures that create or destroy windows while it walks the
// list.
std::vector<std::shared_ptr<WindowObject>> AllWindows() {
  std::lock_guard<std::mutex> g(g_registryMutex);
  std::vector<std::shared_ptr<WindowObject>> out;
  for (auto& [id, w] : g_windows) out.push_back(w);
  return out;
}

WindowHandle HandleOf(const WindowObject& w) { return reinterpret_cast<WindowHandle>(w.id); }

// From here on other threads can find the window, so the object has to be complete before it is
// passed in.
WindowHandle Register(std::shared_ptr<WindowObject> w) {
  std::lock_guard<std::mutex> g(g_registryMutex);
  w->id = g_nextId++;
  WindowHandle h = reinterpret_cast<WindowHandle>(w->id);
  g_windows[w->id] = std::move(w);
  return h;
}

void RefreshGeometry(WindowObject& w) {
  if (!w.sdl) return;
  int cw = 0, ch = 0, x = 0, y = 0;
  // A minimized window counts as 0 x 0, whatever size SDL still remembers for it.
  if (SDL_GetWindowFlags(w.sdl) & SDL_WINDOW_MINIMIZED) {
    cw = ch = 0;
  } else {
    SDL_GetWindowSize(w.sdl, &cw, &ch);
  }
  SDL_GetWindowPosition(w.sdl, &x, &y);
  // GetClientSize and GetWindowPosition answer from these stored values, without a call into SDL.
  w.clientWidth = cw;
  w.clientHeight = ch;
  w.x = x;
  w.y = y;
}

}  // namespace detail

namespace {

using namespace detail;

bool EnsureTexture(WindowObject& w, int width, int height) {
  // A texture of the right size is kept with its picture. A new one has undefined content, so
  // after a change of size the caller must upload the whole picture.
  if (w.texture && w.textureWidth == width && w.textureHeight == height) return true;
  if (w.texture) SDL_DestroyTexture(w.texture);
  w.texture = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                width, height);
  w.textureWidth = w.texture ? width : 0;
  w.textureHeight = w.texture ? height : 0;
  return w.texture != nullptr;
}

// Copies the rectangle of the bottom-up staging picture into `out`, top-down, so that
// the texture can be updated after the present lock is released.
void CopyRectTopDown(const WindowObject& w, const Rect& r, std::vector<uint32_t>& out) {
  const size_t rowPixels = static_cast<size_t>(r.right - r.left);
  out.resize(rowPixels * static_cast<size_t>(r.bottom - r.top));
  for (int y = r.top; y < r.bottom; ++y) {
    const uint32_t* src =
        w.staging.data() + static_cast<size_t>(w.stagingHeight - 1 - y) * w.stagingWidth + r.left;
    std::memcpy(out.data() + static_cast<size_t>(y - r.top) * rowPixels, src, rowPixels * 4);
  }
}

void UploadRect(WindowObject& w, const Rect& r, const std::vector<uint32_t>& pixels) {
  SDL_Rect sr{r.left, r.top, r.right - r.left, r.bottom - r.top};
  // The buffer holds just the rectangle, tightly packed, so the pitch is the rectangle's own width
  // times 4 bytes.
  SDL_UpdateTexture(w.texture, &sr, pixels.data(), sr.w * 4);
}

// The movie picture, scaled into the rectangle the game picture covers.
void RenderMoviePicture(WindowObject& w, const SDL_Rect& dst) {
  bool changed = false;
  int width = 0, height = 0;
  {
    // Held for the copy into movieUpload alone; the slower texture work below does not hold up the
    // thread that delivers the next picture.
    std::lock_guard<std::mutex> g(w.movieMutex);
    changed = w.movieChanged;
    w.movieChanged = false;
    width = w.movieWidth;
    height = w.movieHeight;
    if (changed && width > 0) w.movieUpload = w.moviePixels;
  }
  // Width 0 is the sign that no movie is shown; the texture is freed and the game picture stays
  // visible.
  if (width <= 0) {
    if (w.movieTexture) SDL_DestroyTexture(w.movieTexture);
    w.movieTexture = nullptr;
    w.movieTextureWidth = w.movieTextureHeight = 0;
    return;
  }
  if (changed) {
    if (!w.movieTexture || w.movieTextureWidth != width || w.movieTextureHeight != height) {
      if (w.movieTexture) SDL_DestroyTexture(w.movieTexture);
      w.movieTexture = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_RGB888,
                                         SDL_TEXTUREACCESS_STREAMING, width, height);
      w.movieTextureWidth = w.movieTexture ? width : 0;
      w.movieTextureHeight = w.movieTexture ? height : 0;
    }
    if (w.movieTexture) SDL_UpdateTexture(w.movieTexture, nullptr, w.movieUpload.data(), width * 4);
  }
  if (w.movieTexture) SDL_RenderCopy(w.renderer, w.movieTexture, nullptr, &dst);
}

// With QUOX_FIRST_PRESENT set, the first present into a shown game window writes one line
// with the wall-clock time on stderr, so that start-up can be timed from outside the process.
void NoteFirstPresent(const WindowObject& w) {
  static const bool wanted = std::getenv("QUOX_FIRST_PRESENT") != nullptr;
  static std::atomic<bool> noted{false};
  // The exchange stands last on purpose: a present into a hidden window returns earlier and does
  // not use up the one report.
  if (!wanted || !(SDL_GetWindowFlags(w.sdl) & SDL_WINDOW_SHOWN) || noted.exchange(true)) return;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::fprintf(stderr, "quox: first present %lld.%06ld\n", static_cast<long long>(now.tv_sec),
               now.tv_nsec / 1000);
}

// Draws the whole frame anew on each call, since SDL does not promise to keep the back buffer
// after a present. The black clear supplies the bars around a picture that does not fill the
// window.
void Render(WindowObject& w) {
  if (!w.renderer) return;
  int ow = 0, oh = 0;
  // A window without an output area has nothing to draw into.
  if (SDL_GetRendererOutputSize(w.renderer, &ow, &oh) != 0 || ow <= 0 || oh <= 0) return;
  SDL_SetRenderDrawColor(w.renderer, 0, 0, 0, 255);
  SDL_RenderClear(w.renderer);
  if (w.texture) {
    LetterboxFit fit = FitPictureToClient(w.textureWidth, w.textureHeight, ow, oh);
    SDL_Rect dst{fit.offsetX, fit.offsetY, fit.width, fit.height};
    SDL_RenderCopy(w.renderer, w.texture, nullptr, &dst);
    RenderMoviePicture(w, dst);
  }
  {
    // Held through the drawing, because SetWindowOverlay may add or erase pieces from another
    // thread and so move the vector's elements.
    std::lock_guard<std::mutex> g(w.overlayMutex);
    // Textures of removed pieces wait here for the thread that owns the renderer.
    for (SDL_Texture* t : w.retiredTextures) SDL_DestroyTexture(t);
    w.retiredTextures.clear();
    for (auto& piece : w.overlay) {
      const int pw = piece.rect.right - piece.rect.left, ph = piece.rect.bottom - piece.rect.top;
      if (pw <= 0 || ph <= 0) continue;
      // The size may have changed with the pixels, so the texture is rebuilt, not updated. If that
      // fails it stays null, and the next Render tries again.
      if (piece.changed || !piece.texture) {
        if (piece.texture) SDL_DestroyTexture(piece.texture);
        piece.texture = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_ARGB8888,
                                          SDL_TEXTUREACCESS_STATIC, pw, ph);
        if (piece.texture) {
          SDL_SetTextureBlendMode(piece.texture, SDL_BLENDMODE_BLEND);
          SDL_UpdateTexture(piece.texture, nullptr, piece.pixels.data(), pw * 4);
        }
        piece.changed = false;
      }
      // Overlay pieces are placed in output pixels and are not scaled with the picture.
      SDL_Rect dst{piece.rect.left, piece.rect.top, pw, ph};
      if (piece.texture) SDL_RenderCopy(w.renderer, piece.texture, nullptr, &dst);
    }
  }
  SDL_RenderPresent(w.renderer);
  NoteFirstPresent(w);
}

void ReleaseOverlay(WindowObject& w) {
  std::lock_guard<std::mutex> g(w.overlayMutex);
  for (auto& piece : w.overlay)
    if (piece.texture) SDL_DestroyTexture(piece.texture);
  w.overlay.clear();
  for (SDL_Texture* t : w.retiredTextures) SDL_DestroyTexture(t);
  w.retiredTextures.clear();
}

// Textures go before the renderer, because SDL_DestroyRenderer frees those still left and would
// leave our pointers dangling; the renderer goes before its window. The nulls make later code skip
// the window when someone still holds the object.
void CloseDisplayWindow(WindowObject& w) {
  ReleaseOverlay(w);
  if (w.movieTexture) SDL_DestroyTexture(w.movieTexture);
  w.movieTexture = nullptr;
  if (w.texture) SDL_DestroyTexture(w.texture);
  if (w.renderer) SDL_DestroyRenderer(w.renderer);
  if (w.sdl) SDL_DestroyWindow(w.sdl);
  w.texture = nullptr;
  w.renderer = nullptr;
  w.sdl = nullptr;
}

}  // namespace

using namespace detail;

WindowHandle CreateMessageWindow(WindowProcedure* procedure) {
  if (!IsUiThread()) return nullptr;
  auto w = std::make_shared<WindowObject>();
  w->procedure = procedure;
  WindowHandle h = Register(w);
  // Registered before WM_CREATE, so the procedure can already use its handle. An answer of -1
  // refuses the creation, and the window then goes through the normal destruction with its
  // messages.
  if (CallWindowProcedure(h, WM_CREATE, 0, 0) == -1) {
    DestroyWindow(h);
    return nullptr;
  }
  return h;
}

WindowHandle CreateGameWindow(const GameWindowParams& p, WindowProcedure* procedure) {
  if (!IsUiThread() || !IsUiRunning()) return nullptr;
  if (p.pictureWidth <= 0 || p.pictureHeight <= 0 || p.pictureWidth > kMaxPictureSide ||
      p.pictureHeight > kMaxPictureSide || p.clientWidth <= 0 || p.clientHeight <= 0) {
    return nullptr;
  }
  // Created hidden, so nothing appears until ShowWindow is called.
  uint32_t flags = SDL_WINDOW_HIDDEN;
  if (p.style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
  if (!(p.style & WS_CAPTION)) flags |= SDL_WINDOW_BORDERLESS;
  if (p.exStyle & WS_EX_TOOLWINDOW) flags |= SDL_WINDOW_SKIP_TASKBAR;
  std::string title = Cp932ToUtf8(p.title);
  SDL_Window* win = SDL_CreateWindow(title.c_str(), p.x, p.y, p.clientWidth, p.clientHeight, flags);
  if (!win) return nullptr;
  SDL_Renderer* r = SDL_CreateRenderer(win, -1, SDL_RENDERER_ACCELERATED);
  // Without usable graphics acceleration SDL's software renderer does the same drawing.
  if (!r) r = SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE);
  if (!r) {
    SDL_DestroyWindow(win);
    return nullptr;
  }
  auto w = std::make_shared<WindowObject>();
  w->procedure = procedure;
  w->messageOnly = false;
  w->sdl = win;
  w->renderer = r;
  w->sdlId = SDL_GetWindowID(win);
  w->title = p.title;
  w->staging.assign(static_cast<size_t>(p.pictureWidth) * p.pictureHeight, 0);
  w->stagingWidth = p.pictureWidth;
  w->stagingHeight = p.pictureHeight;
  // The window is not registered yet, so a failure up to here is undone directly, without messages
  // to the procedure.
  if (!EnsureTexture(*w, p.pictureWidth, p.pictureHeight)) {
    CloseDisplayWindow(*w);
    return nullptr;
  }
  {
    // The new texture's content is undefined; uploading the zeroed staging picture makes the first
    // frame black. No lock is needed while no other thread can find the window.
    Rect all{0, 0, p.pictureWidth, p.pictureHeight};
    std::vector<uint32_t> black;
    CopyRectTopDown(*w, all, black);
    UploadRect(*w, all, black);
  }
  RefreshGeometry(*w);
  WindowHandle h = Register(w);
  if (CallWindowProcedure(h, WM_CREATE, 0, 0) == -1) {
    DestroyWindow(h);
    return nullptr;
  }
  // The procedure may have destroyed the window while it handled WM_CREATE.
  if (!IsWindow(h)) return nullptr;
  // Called directly, so the procedure knows size and position before the handle is returned. A 640
  // x 480 window sends 640 in the low word and 480 in the high word.
  CallWindowProcedure(h, WM_SIZE, SIZE_RESTORED, MakeLParam(w->clientWidth, w->clientHeight));
  CallWindowProcedure(h, WM_MOVE, 0, MakeLParam(w->x, w->y));
  return h;
}

bool DestroyWindow(WindowHandle h) {
  if (!IsUiThread()) return false;
  auto w = Find(h);
  if (!w) return false;
  // At WM_DESTROY the handle still works, so the procedure can read the title or the overlays for
  // the last time.
  if (w->procedure) w->procedure->HandleMessage(h, WM_DESTROY, 0, 0);
  {
    std::lock_guard<std::mutex> g(g_registryMutex);
    // Erased before the clean-up: from here SetTimer and PostMessage refuse the handle, and
    // messages still queued for it are answered with 0 by CallWindowProcedure.
    g_windows.erase(w->id);
  }
  KillWindowTimers(h);
  if (GetFocusWindow() == h) SetFocusWindow(nullptr);
  CloseDisplayWindow(*w);
  // The last message. It goes straight to the procedure, since CallWindowProcedure no longer finds
  // the handle. The pointer is read again, so a procedure that removed itself during WM_DESTROY is
  // not called.
  if (w->procedure) w->procedure->HandleMessage(h, WM_NCDESTROY, 0, 0);
  return true;
}

bool IsWindow(WindowHandle h) { return h != nullptr && Find(h) != nullptr; }

void SetWindowProcedure(WindowHandle h, WindowProcedure* procedure) {
  // The window keeps a plain pointer, so the procedure must outlive the window or be replaced
  // before it goes away.
  if (auto w = Find(h)) w->procedure = procedure;
}

LRESULT CallWindowProcedure(WindowHandle h, uint32_t message, WPARAM wParam, LPARAM lParam) {
  // This reference keeps the object alive through the call, even when the procedure destroys its
  // own window.
  auto w = Find(h);
  if (!w) return 0;
  if (w->procedure) return w->procedure->HandleMessage(h, message, wParam, lParam);
  return DefWindowProc(h, message, wParam, lParam);
}

LRESULT DefWindowProc(WindowHandle h, uint32_t message, WPARAM, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      DestroyWindow(h);
      return 0;
    case WM_SETCURSOR:
      // The low word of lParam tells which part of the window the pointer is over. Only over the
      // client area is a cursor set, and 1 then reports the message as handled.
      if (LoWord(static_cast<uintptr_t>(lParam)) == HTCLIENT) {
        auto w = Find(h);
        CursorHandle c = w ? w->classCursor.load() : nullptr;
        SetCursor(c ? c : LoadSystemCursor(SystemCursor::Arrow));
        return 1;
      }
      return 0;
    default:
      return 0;
  }
}

void ShowWindow(WindowHandle h, bool show) {
  OnUi([h, show] {
    // The lambda carries the handle, not the object, and looks it up when it runs, so a window
    // destroyed in between is skipped. The setters below do the same.
    auto w = Find(h);
    if (!w || !w->sdl) return;
    if (show) {
      SDL_ShowWindow(w->sdl);
      SDL_RaiseWindow(w->sdl);
      w->needsRender = true;
    } else {
      SDL_HideWindow(w->sdl);
    }
  });
}

void SetForegroundWindow(WindowHandle h) {
  OnUi([h] {
    if (auto w = Find(h); w && w->sdl) SDL_RaiseWindow(w->sdl);
  });
}

void MinimizeWindow(WindowHandle h) {
  OnUi([h] {
    if (auto w = Find(h); w && w->sdl) SDL_MinimizeWindow(w->sdl);
  });
}

void SetWindowText(WindowHandle h, std::string_view cp932) {
  auto w = Find(h);
  if (!w) return;
  {
    std::lock_guard<std::mutex> g(w->textMutex);
    // Stored at once, so GetWindowText returns the new title before SDL has it. The lambda reads
    // the stored title, so after two quick calls SDL ends up with the latest.
    w->title.assign(cp932);
  }
  OnUi([h] {
    auto w = Find(h);
    if (!w || !w->sdl) return;
    std::string utf8;
    {
      std::lock_guard<std::mutex> g(w->textMutex);
      utf8 = Cp932ToUtf8(w->title);
    }
    SDL_SetWindowTitle(w->sdl, utf8.c_str());
  });
}

std::string GetWindowText(WindowHandle h) {
  auto w = Find(h);
  if (!w) return {};
  std::lock_guard<std::mutex> g(w->textMutex);
  return w->title;
}

void SetWindowClientSize(WindowHandle h, int width, int height) {
  if (width <= 0 || height <= 0) return;
  OnUi([h, width, height] {
    auto w = Find(h);
    if (!w || !w->sdl) return;
    SDL_SetWindowSize(w->sdl, width, height);
    // Besides serving GetClientSize at once, this makes old and new size equal when the resize
    // event arrives, so ApplySizing does not take a resize made by the program for one made by the
    // player.
    RefreshGeometry(*w);
    w->needsRender = true;
  });
}

void SetWindowPosition(WindowHandle h, int x, int y) {
  OnUi([h, x, y] {
    auto w = Find(h);
    if (!w || !w->sdl) return;
    SDL_SetWindowPosition(w->sdl, x, y);
    RefreshGeometry(*w);
  });
}

void SetWindowResizable(WindowHandle h, bool resizable) {
  OnUi([h, resizable] {
    if (auto w = Find(h); w && w->sdl)
      SDL_SetWindowResizable(w->sdl, resizable ? SDL_TRUE : SDL_FALSE);
  });
}

bool GetClientSize(WindowHandle h, int& width, int& height) {
  auto w = Find(h);
  if (!w) return false;
  width = w->clientWidth;
  height = w->clientHeight;
  return true;
}

bool GetWindowPosition(WindowHandle h, int& x, int& y) {
  auto w = Find(h);
  if (!w) return false;
  x = w->x;
  y = w->y;
  return true;
}

// A window at (100, 50) turns the client point (10, 20) into the screen point (110, 70). For an
// unknown handle the offset stays 0 and the point comes back unchanged.
Point ClientToScreen(WindowHandle h, Point p) {
  int x = 0, y = 0;
  GetWindowPosition(h, x, y);
  return {p.x + x, p.y + y};
}

Point ScreenToClient(WindowHandle h, Point p) {
  int x = 0, y = 0;
  GetWindowPosition(h, x, y);
  return {p.x - x, p.y - y};
}

// SDL sizes windows by their client area, so no frame has to be added and the rectangle stays as
// it is.
bool AdjustWindowRectEx(Rect&, uint32_t, bool, uint32_t) { return true; }

// Sets, replaces or removes the piece with this key. Null pixels or an empty or oversized
// rectangle remove it. The pixels are copied, tightly packed with rows as wide as the rectangle. A
// replaced piece keeps its place in the drawing order, while a new one is drawn on top.
void SetWindowOverlay(WindowHandle h, int key, const Rect& rect, const uint32_t* argb) {
  auto w = Find(h);
  if (!w || w->messageOnly) return;
  {
    std::lock_guard<std::mutex> g(w->overlayMutex);
    auto it = std::find_if(w->overlay.begin(), w->overlay.end(),
                           [&](const WindowObject::OverlayPiece& p) { return p.key == key; });
    const int pw = rect.right - rect.left, ph = rect.bottom - rect.top;
    if (!argb || pw <= 0 || ph <= 0 || pw > kMaxPictureSide || ph > kMaxPictureSide) {
      if (it != w->overlay.end()) {
        // Textures belong to the renderer's thread; an old one is freed there.
        if (it->texture) w->retiredTextures.push_back(it->texture);
        w->overlay.erase(it);
      }
    } else {
      if (it == w->overlay.end()) {
        w->overlay.emplace_back();
        // Taken again, because adding an element may have invalidated the iterator.
        it = w->overlay.end() - 1;
        it->key = key;
      }
      it->rect = rect;
      it->pixels.assign(argb, argb + size_t(pw) * size_t(ph));
      // Makes Render rebuild the texture from the new pixels.
      it->changed = true;
    }
  }
  w->needsRender = true;
  WakeUiThread();
}

// When false is returned, rect and argb are left untouched.
bool GetWindowOverlay(WindowHandle h, int key, Rect& rect, std::vector<uint32_t>& argb) {
  auto w = Find(h);
  if (!w) return false;
  std::lock_guard<std::mutex> g(w->overlayMutex);
  for (const auto& p : w->overlay) {
    if (p.key != key) continue;
    rect = p.rect;
    argb = p.pixels;
    return true;
  }
  return false;
}

void SetWindowMoviePicture(WindowHandle h, const uint32_t* pixels, int width, int height) {
  auto w = Find(h);
  if (!w || w->messageOnly) return;
  const bool valid =
      pixels && width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide;
  {
    std::lock_guard<std::mutex> g(w->movieMutex);
    if (valid) {
      // Stored with the top row first, unlike the bottom-up picture of PresentPicture, and
      // uploaded without flipping. A picture that arrives before the last one was drawn replaces
      // it.
      w->moviePixels.assign(pixels, pixels + static_cast<size_t>(width) * height);
      w->movieWidth = width;
      w->movieHeight = height;
    } else {
      w->moviePixels.clear();
      // Null pixels or a bad size end the movie: with width 0 the next Render frees the movie
      // texture.
      w->movieWidth = w->movieHeight = 0;
    }
    w->movieChanged = true;
  }
  w->needsRender = true;
  WakeUiThread();
}

bool GetWindowMoviePicture(WindowHandle h, std::vector<uint32_t>& pixels, int& width, int& height) {
  auto w = Find(h);
  if (!w) return false;
  std::lock_guard<std::mutex> g(w->movieMutex);
  if (w->movieWidth <= 0) return false;
  pixels = w->moviePixels;
  width = w->movieWidth;
  height = w->movieHeight;
  return true;
}

void InvalidateWindow(WindowHandle h) {
  auto w = Find(h);
  if (!w) return;
  // Two separate requests: paintPending leads to a WM_PAINT for the procedure, needsRender draws
  // the textures we already have. Several calls before the message is taken give a single
  // WM_PAINT.
  w->paintPending = true;
  w->needsRender = true;
  WakeUiThread();
}

bool PresentPicture(WindowHandle h, const uint32_t* pixels, int width, int height, int stride,
                    const Rect* rect) {
  // The stride is counted in pixels, not bytes, and may be larger than the width but not smaller.
  if (!pixels || width <= 0 || height <= 0 || stride < width || width > kMaxPictureSide ||
      height > kMaxPictureSide) {
    return false;
  }
  auto w = Find(h);
  if (!w || w->messageOnly) return false;
  {
    std::lock_guard<std::mutex> g(w->presentMutex);
    Rect r{0, 0, width, height};
    if (w->stagingWidth != width || w->stagingHeight != height) {
      // A new size starts from an empty staging picture, so the rectangle is ignored and the whole
      // picture is copied.
      w->staging.assign(static_cast<size_t>(width) * height, 0);
      w->stagingWidth = width;
      w->stagingHeight = height;
      w->resized = true;
    } else if (rect) {
      r.left = std::max(rect->left, 0);
      r.top = std::max(rect->top, 0);
      r.right = std::min(rect->right, width);
      r.bottom = std::min(rect->bottom, height);
      // A rectangle wholly outside the picture is no error; there is just nothing to copy.
      if (RectEmpty(r)) return true;
    }
    const size_t rowPixels = static_cast<size_t>(r.right - r.left);
    for (int y = r.top; y < r.bottom; ++y) {
      const size_t row = static_cast<size_t>(height - 1 - y);
      std::memcpy(w->staging.data() + row * width + r.left,
                  pixels + row * static_cast<size_t>(stride) + r.left, rowPixels * 4);
    }
    // Until ServicePresents has taken a resized picture, all of it stays dirty, even if smaller
    // presents follow; otherwise the new texture would get only a part. Without a resize the
    // rectangles add up to one that encloses them.
    w->dirty = w->resized ? Rect{0, 0, width, height} : UnionRect(w->dirty, r);
  }
  // Set after the copy, and the thread is woken only on the change from false to true, so many
  // presents in a row cost one wake-up.
  if (!w->presentPending.exchange(true)) WakeUiThread();
  return true;
}

bool CopyStagingPicture(WindowHandle h, std::vector<uint32_t>& pixels, int& width, int& height) {
  auto w = Find(h);
  if (!w || w->messageOnly) return false;
  std::lock_guard<std::mutex> g(w->presentMutex);
  // Given as stored, bottom row first, and including presents that have not reached the screen
  // yet.
  pixels = w->staging;
  width = w->stagingWidth;
  height = w->stagingHeight;
  return true;
}

namespace {
std::atomic<bool> g_presentVerticalSync{false};
}  // namespace

void SetPresentVerticalSync(bool on) {
  // Only a real change wakes the UI thread; ServicePresents then passes it to the renderers.
  if (g_presentVerticalSync.exchange(on) != on) WakeUiThread();
}

bool PresentsWithVerticalSync(WindowHandle h) {
  auto w = Find(h);
  // Reports what the renderer accepted, not what was asked for.
  return w && w->vsyncOn.load();
}

void ServicePresents() {
  const bool vsync = g_presentVerticalSync.load();
  for (auto& w : AllWindows()) {
    if (!w->renderer) continue;
    if (w->vsyncRequested != vsync) {
      // Asked once per change; a renderer that cannot sync keeps presenting at once.
      w->vsyncRequested = vsync;
      if (SDL_RenderSetVSync(w->renderer, vsync ? 1 : 0) == 0) w->vsyncOn = vsync;
    }
    // Cleared before the copy: a present that arrives during it sets the flag again and costs at
    // worst a second upload, but is not lost.
    if (w->presentPending.exchange(false)) {
      Rect r;
      int width = 0, height = 0;
      bool resized = false;
      {
        // Only a copy happens under the lock; the texture is updated after it.
        std::lock_guard<std::mutex> g(w->presentMutex);
        // A missing texture is treated like a new size, so an earlier failure to create it is
        // tried again with the full picture.
        resized = w->resized || !w->texture;
        w->resized = false;
        width = w->stagingWidth;
        height = w->stagingHeight;
        r = resized ? Rect{0, 0, width, height} : w->dirty;
        w->dirty = {};
        if (!RectEmpty(r)) CopyRectTopDown(*w, r, w->upload);
      }
      bool ok = !resized || EnsureTexture(*w, width, height);
      if (ok && w->texture && !RectEmpty(r)) UploadRect(*w, r, w->upload);
      w->needsRender = true;
    }
    // Also reached without a new picture, for example after an overlay change. The flag falls
    // before drawing, so a request made during Render leads to another one next time.
    if (w->needsRender.exchange(false)) Render(*w);
  }
}

WindowHandle PendingPaint(WindowHandle filter, bool take) {
  for (auto& w : AllWindows()) {
    WindowHandle h = HandleOf(*w);
    if (filter && filter != h) continue;
    if (w->paintPending.load()) {
      // A peek that does not remove leaves the flag set, so the same WM_PAINT is found again.
      if (take) w->paintPending = false;
      return h;
    }
  }
  return nullptr;
}

void DestroyAllWindows() {
  // Walks a snapshot; a window that another one's handler has already destroyed is simply not
  // found by DestroyWindow.
  for (auto& w : AllWindows()) DestroyWindow(HandleOf(*w));
}

WindowHandle WindowFromDisplayId(uint32_t id) {
  std::lock_guard<std::mutex> g(g_registryMutex);
  for (auto& [key, w] : g_windows) {
    // Windows without an SDL window are passed over, so a late event for a closed window gives
    // null.
    if (w->sdl && w->sdlId == id) return reinterpret_cast<WindowHandle>(key);
  }
  return nullptr;
}

void* DisplayWindowOf(WindowHandle h) {
  auto w = Find(h);
  return w ? w->sdl : nullptr;
}

namespace {

// A resize of a resizable window by the player becomes WM_SIZING with the edge that moved;
// the rectangle the procedure gives back is applied. True when the size was changed.
bool ApplySizing(WindowHandle h, WindowObject& w, int oldX, int oldY, int oldW, int oldH) {
  const uint32_t flags = SDL_GetWindowFlags(w.sdl);
  // Sizes of fullscreen, maximized and minimized windows are not the result of dragging an edge,
  // so the procedure is not asked to correct them.
  if (!(flags & SDL_WINDOW_RESIZABLE) ||
      (flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED | SDL_WINDOW_MINIMIZED)))
    return false;
  const int nx = w.x, ny = w.y, nw = w.clientWidth, nh = w.clientHeight;
  // An old size of 0 comes from a minimized window being restored, which is no drag either.
  if (oldW <= 0 || oldH <= 0 || nw <= 0 || nh <= 0 || (nw == oldW && nh == oldH)) return false;
  const bool widthMoved = nw != oldW, heightMoved = nh != oldH;
  // A moved origin tells which side was dragged: from (100, 100) at 640 x 480 to (90, 100) at 650
  // x 480 the width and the left side changed, which gives WMSZ_LEFT. With x still at 100 it would
  // be WMSZ_RIGHT.
  const bool leftMoved = nx != oldX, topMoved = ny != oldY;
  uint32_t edge;
  if (widthMoved && heightMoved) {
    edge = topMoved ? (leftMoved ? WMSZ_TOPLEFT : WMSZ_TOPRIGHT)
                    : (leftMoved ? WMSZ_BOTTOMLEFT : WMSZ_BOTTOMRIGHT);
  } else if (widthMoved) {
    edge = leftMoved ? WMSZ_LEFT : WMSZ_RIGHT;
  } else {
    edge = topMoved ? WMSZ_TOP : WMSZ_BOTTOM;
  }
  Rect r{nx, ny, nx + nw, ny + nh};
  // Must be a direct call: lParam points to the local rectangle, which the procedure may change in
  // place.
  CallWindowProcedure(h, WM_SIZING, edge, reinterpret_cast<LPARAM>(&r));
  const int rw = r.right - r.left, rh = r.bottom - r.top;
  // An empty or unchanged rectangle means no correction, and the caller goes on with its ordinary
  // WM_SIZE.
  if (rw <= 0 || rh <= 0 || (rw == nw && rh == nh && r.left == nx && r.top == ny)) return false;
  if (r.left != nx || r.top != ny) SDL_SetWindowPosition(w.sdl, r.left, r.top);
  SDL_SetWindowSize(w.sdl, rw, rh);
  // The stored geometry now holds the corrected size, so the event that follows shows no
  // difference and does not start another WM_SIZING.
  RefreshGeometry(w);
  w.needsRender = true;
  PostMessage(h, WM_SIZE, SIZE_RESTORED, MakeLParam(w.clientWidth, w.clientHeight));
  return true;
}

}  // namespace

void HandleSdlWindowEvent(const void* sdlEvent) {
  const SDL_Event& e = *static_cast<const SDL_Event*>(sdlEvent);
  if (e.type == SDL_DISPLAYEVENT) {
    if (CaptureDisplayModes()) AnnounceDisplayChange();
    return;
  }
  if (e.type != SDL_WINDOWEVENT) return;
  WindowHandle h = WindowFromDisplayId(e.window.windowID);
  auto w = Find(h);
  // Events can still arrive for a window that is already destroyed.
  if (!w) return;
  switch (e.window.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED: {
      // Saved before RefreshGeometry overwrites them, because the comparisons below need the old
      // values.
      int oldW = w->clientWidth, oldH = w->clientHeight;
      const int oldX = w->x, oldY = w->y;
      RefreshGeometry(*w);
      if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED &&
          ApplySizing(h, *w, oldX, oldY, oldW, oldH))
        return;  // the corrected size comes back as its own event
      w->needsRender = true;
      // Restoring or maximizing posts WM_SIZE only if the size differs from the stored one. After
      // a minimize the stored size is 0 x 0, so the return to 640 x 480 is reported.
      if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || oldW != w->clientWidth ||
          oldH != w->clientHeight) {
        uint32_t kind =
            (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_MAXIMIZED) ? SIZE_MAXIMIZED : SIZE_RESTORED;
        PostMessage(h, WM_SIZE, kind, MakeLParam(w->clientWidth, w->clientHeight));
      }
      return;
    }
    case SDL_WINDOWEVENT_MINIMIZED:
      w->clientWidth = 0;
      w->clientHeight = 0;
      PostMessage(h, WM_SIZE, SIZE_MINIMIZED, 0);
      return;
    case SDL_WINDOWEVENT_MOVED:
      w->x = e.window.data1;
      w->y = e.window.data2;
      PostMessage(h, WM_MOVE, 0, MakeLParam(e.window.data1, e.window.data2));
      return;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      // The focus changes at once, while the messages wait in the queue; code that asks
      // HasInputFocus does not depend on the loop having caught up.
      SetFocusWindow(h);
      PostMessage(h, WM_ACTIVATE, WA_ACTIVE, 0);
      PostMessage(h, WM_SETFOCUS, 0, 0);
      return;
    case SDL_WINDOWEVENT_FOCUS_LOST: {
      // Another of our windows may have gained the focus already, and its entry must not be wiped.
      if (GetFocusWindow() == h) SetFocusWindow(nullptr);
      // Keys released while another window has the focus never reach us.
      ClearKeyStates();
      bool minimized = (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_MINIMIZED) != 0;
      PostMessage(h, WM_ACTIVATE, MakeWParam(WA_INACTIVE, minimized ? 1 : 0), 0);
      PostMessage(h, WM_KILLFOCUS, 0, 0);
      return;
    }
    case SDL_WINDOWEVENT_CLOSE:
      // Posted as a request, so the procedure can refuse to close; DefWindowProc destroys the
      // window.
      PostMessage(h, WM_CLOSE, 0, 0);
      return;
    case SDL_WINDOWEVENT_EXPOSED:
      // The textures still hold the picture, so uncovering the window needs a redraw but no
      // WM_PAINT.
      w->needsRender = true;
      return;
    case SDL_WINDOWEVENT_SHOWN:
      w->needsRender = true;
      return;
    default:
      return;
  }
}

void ReleaseDisplayResources() {
  detail::ReleaseCursors();
  detail::ReleaseDisplayModes();
}

}  // namespace quox
