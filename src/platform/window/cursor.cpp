// Cursors: the system arrow, hand and wait cursors, cursors made from pictures (still or
// animated), the display count and the pointer warp. An animated cursor steps through its
// frames on the UI thread while it is the current cursor.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/window/input.h"
#include "platform/window/window.h"
#include "platform/window/window_internal.h"

namespace quox {

namespace detail {

namespace {

// Cursors.
struct CursorObject {
  // A system cursor starts with its kind alone; ApplyCursor creates its sdl the first time it is
  // shown.
  bool system = false;
  SystemCursor kind = SystemCursor::Arrow;
  SDL_Cursor* sdl = nullptr;  // the still cursor, or the first frame
  // Animated cursors: every frame (sdl among them) and the play steps.
  std::vector<SDL_Cursor*> frames;
  std::vector<CursorStep> steps;
  // An index into steps, not frames. A change of cursor leaves it as it is, so an animation shown
  // again goes on from the step it had reached.
  size_t step = 0;
  // Its owner no longer needs it: freed once nothing shows it.
  bool retired = false;
};
CursorObject SystemCursorObject(SystemCursor kind) {
  CursorObject c;
  c.system = true;
  c.kind = kind;
  return c;
}
// LoadSystemCursor picks these by index, so the order matters. They stand outside g_cursors, which
// keeps them out of reach of DestroyCursor and of retiring.
CursorObject g_systemCursors[3] = {SystemCursorObject(SystemCursor::Arrow),
                                   SystemCursorObject(SystemCursor::Hand),
                                   SystemCursorObject(SystemCursor::Wait)};
// Held for every change to g_cursors and while an animation's step advances. It is not recursive,
// so code that holds it must not call FreeRetiredCursors.
std::mutex g_cursorMutex;
std::vector<std::unique_ptr<CursorObject>> g_cursors;
// A handle is the address of its CursorObject. Null is allowed and means that no cursor is shown.
std::atomic<CursorHandle> g_currentCursor{&g_systemCursors[0]};
std::atomic<int> g_cursorCount{0};
// Bumped whenever the current cursor changes, so that a step timer of an earlier
// animation does nothing.
std::atomic<uint32_t> g_animationGeneration{0};

// When frames is filled, sdl is one of its entries, so freeing both would free that cursor twice.
// The object itself stays, emptied, for the caller to remove. Frames may hold null when there is
// no display, which SDL_FreeCursor ignores.
void FreeCursorObject(CursorObject& c) {
  if (c.frames.empty()) {
    if (c.sdl) SDL_FreeCursor(c.sdl);
  } else {
    for (SDL_Cursor* f : c.frames) SDL_FreeCursor(f);
  }
  c.frames.clear();
  c.sdl = nullptr;
}

void ScheduleAnimationStep(CursorObject* c);

// How many cursors are retired and not yet freed (so that a cursor change, which comes
// with every pointer move, looks no further when there are none).
std::atomic<int> g_retiredCount{0};

// UI thread: frees the retired cursors that are neither the current cursor nor a window's
// class cursor.
void FreeRetiredCursors() {
  if (g_retiredCount.load() == 0) return;
  // A retired cursor found in this list is kept, and tried again at the next change of the current
  // or a class cursor.
  std::vector<CursorHandle> inUse{g_currentCursor.load()};
  for (auto& w : AllWindows()) inUse.push_back(w->classCursor.load());
  std::lock_guard<std::mutex> g(g_cursorMutex);
  std::erase_if(g_cursors, [&](const std::unique_ptr<CursorObject>& c) {
    if (!c->retired || std::find(inUse.begin(), inUse.end(), c.get()) != inUse.end()) return false;
    FreeCursorObject(*c);
    --g_retiredCount;
    return true;
  });
}

// UI thread: the next step of the animated cursor, when it is still the current one.
void AdvanceAnimation(CursorObject* c, uint32_t generation) {
  // Both checks come before c is dereferenced, because the object may have been freed while the
  // step was waiting. The pointer alone would not do: the cursor may have been replaced and set
  // again since, or a new one may have the same address.
  if (generation != g_animationGeneration.load() || g_currentCursor.load() != c) return;
  std::lock_guard<std::mutex> g(g_cursorMutex);
  if (c->steps.empty()) return;
  c->step = (c->step + 1) % c->steps.size();
  // A frame without an SDL cursor leaves the last picture standing, while the timing goes on.
  if (SDL_Cursor* frame = c->frames[c->steps[c->step].frame]) SDL_SetCursor(frame);
  ScheduleAnimationStep(c);
}

// Called with g_cursorMutex held.
void ScheduleAnimationStep(CursorObject* c) {
  struct Tick {
    CursorObject* cursor;
    uint32_t generation;
  };
  // The generation is the one at scheduling time, so any later change of cursor makes this step
  // void. The timer callback takes ownership of the tick.
  auto* tick = new Tick{c, g_animationGeneration.load()};
  const uint32_t ms = std::max<uint32_t>(c->steps[c->step].durationMs, 1);
  SDL_TimerID id = SDL_AddTimer(
      ms,
      [](uint32_t, void* param) -> uint32_t {
        // SDL runs this on its timer thread, so it only hands the step to the UI thread. Returning
        // 0 ends the timer; the next step starts a new one with its own duration.
        std::unique_ptr<Tick> t(static_cast<Tick*>(param));
        CursorObject* cursor = t->cursor;
        const uint32_t generation = t->generation;
        RunOnUiThread([cursor, generation] { AdvanceAnimation(cursor, generation); });
        return 0;
      },
      tick);
  // No timer was started, so the callback that would have freed the tick never runs.
  if (id == 0) delete tick;
}

}  // namespace

void ApplyCursor() {
  if (!IsUiRunning()) return;
  auto* c = static_cast<CursorObject*>(g_currentCursor.load());
  // Shown while the count is 0 or more and a cursor is set.
  bool visible = c != nullptr && g_cursorCount.load() >= 0;
  if (c) {
    if (!c->sdl && c->system) {
      SDL_SystemCursor id = c->kind == SystemCursor::Hand   ? SDL_SYSTEM_CURSOR_HAND
                            : c->kind == SystemCursor::Wait ? SDL_SYSTEM_CURSOR_WAIT
                                                            : SDL_SYSTEM_CURSOR_ARROW;
      c->sdl = SDL_CreateSystemCursor(id);
    }
    // Two steps or more make an animation. When the step's frame is null, the still cursor below
    // is tried instead.
    if (c->steps.size() > 1 && c->frames[c->steps[c->step].frame]) {
      std::lock_guard<std::mutex> g(g_cursorMutex);
      SDL_SetCursor(c->frames[c->steps[c->step].frame]);
      ScheduleAnimationStep(c);
    } else if (c->sdl) {
      SDL_SetCursor(c->sdl);
    }
  }
  SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

// Puts the cursors back to their starting state: no created ones, the arrow current and the count
// 0. The system objects stay, so ApplyCursor can create their SDL cursors anew.
void ReleaseCursors() {
  {
    std::lock_guard<std::mutex> g(g_cursorMutex);
    for (auto& c : g_cursors) FreeCursorObject(*c);
    g_cursors.clear();
    g_retiredCount = 0;
  }
  for (auto& c : g_systemCursors) {
    if (c.sdl) SDL_FreeCursor(c.sdl);
    c.sdl = nullptr;
  }
  g_currentCursor = LoadSystemCursor(SystemCursor::Arrow);
  // Steps still waiting hold pointers to the cursors freed above; the new generation makes
  // AdvanceAnimation return before it touches them.
  ++g_animationGeneration;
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
  // The surface uses this memory without copying it, so the copy has to outlive the surface.
  std::vector<uint32_t> copy(argb, argb + static_cast<size_t>(width) * height);
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(copy.data(), width, height, 32, width * 4,
                                                      SDL_PIXELFORMAT_ARGB8888);
  if (!s) return nullptr;
  // SDL refuses a hot spot outside the picture, so it is moved to the nearest pixel: at width 32,
  // a hotX of 40 becomes 31.
  SDL_Cursor* c =
      SDL_CreateColorCursor(s, std::clamp(hotX, 0, width - 1), std::clamp(hotY, 0, height - 1));
  SDL_FreeSurface(s);
  // Without a display (the dummy driver) the cursor exists with nothing to show.
  if (!c && HasDisplay()) return nullptr;
  auto obj = std::make_unique<CursorObject>();
  obj->sdl = c;
  CursorHandle h = obj.get();
  std::lock_guard<std::mutex> g(g_cursorMutex);
  g_cursors.push_back(std::move(obj));
  return h;
}

CursorHandle CreateAnimatedCursor(std::span<const CursorFrame> frames,
                                  std::span<const CursorStep> steps) {
  if (!IsUiThread() || frames.empty()) return nullptr;
  // With nothing to alternate this becomes a still cursor: the first step's frame, or frame 0 when
  // there are no steps or the step names a frame out of range.
  if (frames.size() == 1 || steps.size() <= 1) {
    size_t first = steps.empty() ? 0 : steps[0].frame;
    if (first >= frames.size()) first = 0;
    const CursorFrame& f = frames[first];
    return CreateCursorFromPicture(f.argb, f.width, f.height, f.hotX, f.hotY);
  }
  // ApplyCursor and AdvanceAnimation index frames by these numbers without checking them, so a bad
  // one is refused here.
  for (const CursorStep& s : steps)
    if (s.frame >= frames.size()) return nullptr;
  auto obj = std::make_unique<CursorObject>();
  for (const CursorFrame& f : frames) {
    SDL_Cursor* c = nullptr;
    if (f.argb && f.width > 0 && f.height > 0 && f.width <= 1024 && f.height <= 1024) {
      std::vector<uint32_t> copy(f.argb, f.argb + static_cast<size_t>(f.width) * f.height);
      if (SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(
              copy.data(), f.width, f.height, 32, f.width * 4, SDL_PIXELFORMAT_ARGB8888)) {
        c = SDL_CreateColorCursor(s, std::clamp(f.hotX, 0, f.width - 1),
                                  std::clamp(f.hotY, 0, f.height - 1));
        SDL_FreeSurface(s);
      }
    }
    // CursorObject has no destructor that frees SDL cursors, so the frames made so far must be
    // freed by hand.
    if (!c && HasDisplay()) {
      FreeCursorObject(*obj);
      return nullptr;
    }
    // Without a display a null is stored too, which keeps the frame numbers in line with the
    // steps.
    obj->frames.push_back(c);
  }
  obj->sdl = obj->frames[0];
  obj->steps.assign(steps.begin(), steps.end());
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
  // The arrow takes over before the SDL cursors are freed, and the new generation voids any step
  // still waiting for this one.
  if (g_currentCursor.load() == cursor) {
    g_currentCursor = LoadSystemCursor(SystemCursor::Arrow);
    ++g_animationGeneration;
    auto* arrow = static_cast<CursorObject*>(g_currentCursor.load());
    if (!arrow->sdl) arrow->sdl = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    if (arrow->sdl) SDL_SetCursor(arrow->sdl);
  }
  // Keeps the count equal to the retired entries in the list; otherwise the early return in
  // FreeRetiredCursors would stop working.
  if ((*it)->retired) --g_retiredCount;
  FreeCursorObject(**it);
  g_cursors.erase(it);
}

void SetCursor(CursorHandle cursor) {
  // Setting the same cursor again keeps the generation, so its waiting steps stay valid.
  if (g_currentCursor.exchange(cursor) != cursor) ++g_animationGeneration;
  // The order matters: once the new cursor is applied, a retired one that it replaced is no longer
  // on show and can be freed.
  OnUi([] {
    ApplyCursor();
    FreeRetiredCursors();
  });
}

void SetClassCursor(WindowHandle h, CursorHandle cursor) {
  if (auto w = Find(h)) w->classCursor = cursor;
  // The class may have been the last user of a retired cursor.
  OnUi([] { FreeRetiredCursors(); });
}

void ReleaseCursorWhenUnused(CursorHandle cursor) {
  if (!cursor) return;
  OnUi([cursor] {
    {
      std::lock_guard<std::mutex> g(g_cursorMutex);
      for (auto& c : g_cursors) {
        // A second release of the same cursor is not counted again, and a system cursor matches
        // nothing in the list.
        if (c.get() != cursor || c->retired) continue;
        c->retired = true;
        ++g_retiredCount;
      }
    }
    FreeRetiredCursors();
  });
}

// Includes retired cursors that are still in use, but not the system ones.
size_t LiveCursorCount() {
  std::lock_guard<std::mutex> g(g_cursorMutex);
  return g_cursors.size();
}

// Calls add up: from 0, two hides give -2, and it takes two shows to bring the pointer back. The
// return value is the new count.
int ShowCursor(bool show) {
  int count = show ? g_cursorCount.fetch_add(1) + 1 : g_cursorCount.fetch_sub(1) - 1;
  OnUi([] { ApplyCursor(); });
  return count;
}

void SetCursorPos(Point p) {
  SetPointerPosition(p.x, p.y);
  OnUi([p] {
    // SDL returns 0 when the global warp worked. Where the platform has none, the pointer is moved
    // relative to the focus window instead, if there is one.
    if (SDL_WarpMouseGlobal(p.x, p.y) == 0) return;
    WindowHandle h = GetFocusWindow();
    if (auto w = Find(h); w && w->sdl) {
      Point c = ScreenToClient(h, p);
      SDL_WarpMouseInWindow(w->sdl, c.x, c.y);
    }
  });
}

}  // namespace quox
