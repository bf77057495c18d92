// Shaped windows: the auto-region mode's rectangles applied to the display window. On X11
// the Shape extension sets the bounding shape (which also shapes where the mouse reaches
// the window); SDL's own shaped windows need the window made as one from the start and do
// the same underneath, so the game window is shaped directly. Other drivers ignore it.
#include <SDL.h>
// The X11 members of the window-system information are compiled in only when asked for.
#define SDL_VIDEO_DRIVER_X11 1
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <cmath>

#include "platform/window/window.h"
#include "platform/window/window_internal.h"

namespace quox {

namespace detail {

void ApplyWindowRegion(WindowObject& w) {
  if (!w.sdl) return;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(w.sdl, &info) || info.subsystem != SDL_SYSWM_X11) return;
  Display* display = info.info.x11.display;
  ::Window xw = info.info.x11.window;
  int event = 0, error = 0;
  if (!display || !XShapeQueryExtension(display, &event, &error)) return;
  std::vector<XRectangle> xr;
  int pw = 0, ph = 0;
  {
    std::lock_guard<std::mutex> g(w.regionMutex);
    pw = w.regionPictureWidth;
    ph = w.regionPictureHeight;
    int cw = 0, ch = 0;
    SDL_GetWindowSize(w.sdl, &cw, &ch);
    LetterboxFit fit = FitPictureToClient(pw, ph, cw, ch);
    for (const Rect& r : w.region) {
      const auto left = static_cast<long>(std::floor(fit.offsetX + r.left * fit.scale));
      const auto top = static_cast<long>(std::floor(fit.offsetY + r.top * fit.scale));
      const auto right = static_cast<long>(std::ceil(fit.offsetX + r.right * fit.scale));
      const auto bottom = static_cast<long>(std::ceil(fit.offsetY + r.bottom * fit.scale));
      if (right <= left || bottom <= top || left < -32768 || top < -32768 || right > 32767 ||
          bottom > 32767)
        continue;
      xr.push_back(XRectangle{short(left), short(top), static_cast<unsigned short>(right - left),
                              static_cast<unsigned short>(bottom - top)});
    }
    if (w.region.empty()) xr.clear();
  }
  if (xr.empty()) {
    // Back to a plain rectangle.
    XShapeCombineMask(display, xw, ShapeBounding, 0, 0, None, ShapeSet);
  } else {
    XShapeCombineRectangles(display, xw, ShapeBounding, 0, 0, xr.data(), int(xr.size()), ShapeSet,
                            Unsorted);
  }
  XFlush(display);
}

}  // namespace detail

using namespace detail;

void SetWindowRegion(WindowHandle h, std::vector<Rect> rects, int pictureWidth, int pictureHeight) {
  auto w = Find(h);
  if (!w || w->messageOnly) return;
  {
    std::lock_guard<std::mutex> g(w->regionMutex);
    w->region = std::move(rects);
    w->regionPictureWidth = pictureWidth;
    w->regionPictureHeight = pictureHeight;
  }
  OnUi([h] {
    if (auto w = Find(h)) ApplyWindowRegion(*w);
  });
}

bool GetWindowRegion(WindowHandle h, std::vector<Rect>& rects) {
  auto w = Find(h);
  if (!w) return false;
  std::lock_guard<std::mutex> g(w->regionMutex);
  rects = w->region;
  return true;
}

}  // namespace quox
