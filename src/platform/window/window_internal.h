// Shared by the window, display-mode and cursor files of the platform layer: the window
// object behind a handle, the registry lookups and the hand-off to the UI thread. Not for
// use outside src/platform.
#pragma once
#include <SDL.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/window/ui.h"
#include "platform/window/window.h"

namespace quox::detail {

constexpr int kMaxPictureSide = 16384;

struct WindowObject {
  uintptr_t id = 0;
  WindowProcedure* procedure = nullptr;
  bool messageOnly = true;
  SDL_Window* sdl = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int textureWidth = 0, textureHeight = 0;
  uint32_t sdlId = 0;
  std::atomic<int> clientWidth{0}, clientHeight{0}, x{0}, y{0};
  std::atomic<CursorHandle> classCursor{nullptr};
  std::atomic<bool> paintPending{false};
  std::atomic<bool> needsRender{false};
  FullScreenKind fullScreen = FullScreenKind::Failed;  // Failed: windowed
  // The renderer's vertical sync as the UI thread last asked for it and as it took.
  bool vsyncRequested = false;
  std::atomic<bool> vsyncOn{false};

  std::mutex textMutex;
  std::string title;  // CP932

  // The staging picture: written by any thread under presentMutex, read by the UI thread.
  std::mutex presentMutex;
  std::vector<uint32_t> staging;  // bottom-up, stagingWidth pixels per row
  int stagingWidth = 0, stagingHeight = 0;
  Rect dirty;  // empty when nothing waits for upload
  bool resized = false;
  std::atomic<bool> presentPending{false};
  std::vector<uint32_t> upload;  // UI thread: the rectangle on its way to the texture

  // Widget pictures shown over the game picture (widgets.cpp), under overlayMutex;
  // textures are made by the UI thread when it renders.
  struct OverlayPiece {
    int key = 0;
    Rect rect;                     // client coordinates
    std::vector<uint32_t> pixels;  // top-down 0xAARRGGBB
    SDL_Texture* texture = nullptr;
    bool changed = true;
  };
  std::mutex overlayMutex;
  std::vector<OverlayPiece> overlay;
  std::vector<SDL_Texture*> retiredTextures;  // of removed pieces, freed by the UI thread

  // The movie picture (top-down), set by any thread under movieMutex; the UI thread
  // uploads a copy to its own texture.
  std::mutex movieMutex;
  std::vector<uint32_t> moviePixels;
  int movieWidth = 0, movieHeight = 0;
  bool movieChanged = false;
  std::vector<uint32_t> movieUpload;  // UI thread
  SDL_Texture* movieTexture = nullptr;
  int movieTextureWidth = 0, movieTextureHeight = 0;

  // The window's shape (window_shape.cpp): rectangles in picture coordinates, under
  // regionMutex; empty: rectangular.
  std::mutex regionMutex;
  std::vector<Rect> region;
  int regionPictureWidth = 0, regionPictureHeight = 0;
};

std::shared_ptr<WindowObject> Find(WindowHandle h);
std::vector<std::shared_ptr<WindowObject>> AllWindows();
WindowHandle HandleOf(const WindowObject& w);
WindowHandle Register(std::shared_ptr<WindowObject> w);
// Reads the window's client size and position from SDL (UI thread).
void RefreshGeometry(WindowObject& w);

// Runs at once on the UI thread, else hands the work to it.
template <typename F>
void OnUi(F&& f) {
  if (IsUiThread()) {
    f();
  } else {
    RunOnUiThread(std::function<void()>(std::forward<F>(f)));
  }
}

// display_mode.cpp: captures the primary display's modes (true when the desktop mode
// changed since the last capture) and tells every window of a change.
bool CaptureDisplayModes();
void AnnounceDisplayChange();
void ReleaseDisplayModes();
// cursor.cpp: shows the current cursor as the display count allows (UI thread).
void ApplyCursor();
void ReleaseCursors();
// window_shape.cpp: applies the window's region to its display window (UI thread).
void ApplyWindowRegion(WindowObject& w);
// display_lost.cpp: from now on a lost X connection ends the process at once with
// kDisplayLostStatus and one line on stderr, running no exit handlers or static
// destructors while the worker threads still run.
inline constexpr int kDisplayLostStatus = 1;
void InstallDisplayLostHandler();

}  // namespace quox::detail
