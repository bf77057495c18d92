/*
 * Runs the game window: it turns window messages into input states, system flags and menu
 * commands, and puts the composed layers on the screen. A message enters through HandleMessage,
 * passes the main window's handler, then the base handler, the installed hooks and finally
 * DefWindowProc, unless a step returns early. Drawing goes from the layers' dirty rectangle
 * through frame and backBuffer to Present. The RenderLock covers layers and pictures, hookLock_
 * covers the hook slots, and values shared between threads are atomics. Creation and destruction
 * are sent to the application window, so that they happen on its thread.
 */
#include "display/window/game_window.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "core/numeric.h"
#include "core/system_data.h"
#include "display/image/blitter.h"
#include "display/scene/render_lock.h"
#include "display/text/font_slot.h"
#include "display/text/text_box.h"
#include "display/window/frame_timer.h"
#include "display/window/game_display_mode.h"
#include "display/window/game_menu.h"
#include "display/window/window_commands.h"
#include "display/window/window_region.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/msgbox.h"
#include "platform/widgets/popup_menu.h"
#include "platform/widgets/widgets.h"
#include "platform/window/input.h"
#include "platform/window/ui.h"
#include "script/script_context.h"

namespace quox {

namespace {

// One redraw at a time in the whole process; a second one returns at once (its dirty
// rectangle is drawn by the redraw in progress or the next one).
std::atomic<bool> g_redrawInProgress{false};

constexpr uint32_t kConfirmBoxFlags = MB_TOPMOST | MB_ICONEXCLAMATION;

// Fields of SystemData that the UI and engine threads both write.
void StoreShared(int32_t& field, int32_t value) { std::atomic_ref<int32_t>(field).store(value); }

// The box texts in the engine's code page, converted once.
const std::string& QuitQuestion() {
  static const std::string text = Cp932Literal(kQuitQuestionUtf8);
  return text;
}
const std::string& ReturnToTitleQuestion() {
  static const std::string text = Cp932Literal(kReturnToTitleQuestionUtf8);
  return text;
}
const std::string& ConfirmCaption() {
  static const std::string text = Cp932Literal(kConfirmBoxTitleUtf8);
  return text;
}

// Window messages carry text pointers as integers; zero becomes an empty string, so the message
// boxes get a valid pointer.
const char* TextOf(uintptr_t p) { return p ? reinterpret_cast<const char*>(p) : ""; }

}  // namespace

// ---------------------------------------------------------------------------------------
// classWindow

classWindow::classWindow() : layerManager(std::make_unique<LayerManager>()) {}

// The window goes before the layers and pictures, because a paint message handled until then still
// presents backBuffer.
classWindow::~classWindow() {
  textBox.reset();
  DestroyOnUiThread();
  if (layerManager) layerManager->DeleteAllLayers();
  layerManager.reset();
  backBuffer.Release();
  frame.Release();
  effectFreeFrame.Release();
}

LRESULT classWindow::HandleMessage(WindowHandle window, uint32_t message, WPARAM wParam,
                                   LPARAM lParam) {
  // WM_CREATE and the first WM_SIZE arrive before CreateGameWindow returns the handle.
  if (message != WM_NCDESTROY && handle.load() == nullptr) handle.store(window);
  LRESULT r = WindowProc(window, message, wParam, lParam);
  // Cleared after the handlers have run, as they may still need the handle. WM_NCDESTROY is the
  // last message a window receives, and the comparison keeps the handle of a different window in
  // place.
  if (message == WM_NCDESTROY && handle.load() == window) handle.store(nullptr);
  return r;
}

// SendMessage returns after the receiving thread has handled the request, so passing this is
// sound. True says just that the request was sent; whether a window exists shows in the handle.
bool classWindow::CreateOnUiThread() {
  auto app = static_cast<WindowHandle>(GetSystemData().ApplicationWindow);
  SendMessage(app, WM_APP_CREATEWINDOW, 0, reinterpret_cast<LPARAM>(this));
  return true;
}

bool classWindow::DestroyOnUiThread() {
  // Without a handle nothing is sent, so the destructor can call this for a window that was not
  // created or is already gone.
  if (handle.load() == nullptr) return true;
  auto app = static_cast<WindowHandle>(GetSystemData().ApplicationWindow);
  SendMessage(app, WM_APP_DESTROYWINDOW, 0, reinterpret_cast<LPARAM>(this));
  return true;
}

bool classWindow::Create() {
  SystemData& sd = GetSystemData();
  if (className != "EDIT") {
    // The remembered size counts when both sides are known; otherwise the preset client size
    // stays.
    if (sd.WindowSizeKeeping && sd.KeptClientWidth != 0 && sd.KeptClientHeight != 0) {
      clientWidth = sd.KeptClientWidth;
      clientHeight = sd.KeptClientHeight;
    }
    // The arrow is stored as null, which makes WM_SETCURSOR leave the pointer to DefWindowProc.
    cursor = sd.NormalCursor == SystemArrowCursor() ? nullptr : sd.NormalCursor;
  }
  // The pictures have the game's size, not the client area's; scaling to the window is left to
  // presenting, and ClientToGame converts positions back.
  const int32_t gw = sd.WindowSize[0], gh = sd.WindowSize[1];
  {
    // The pictures first, so that the first paint finds them.
    RenderLockGuard lock(RenderLock());
    if (frame.Create(gw, gh, 32)) frame.Fill(0x00FFFFFF);
    if (backBuffer.Create(gw, gh, 32)) backBuffer.Fill(0x00FFFFFF);
    effectFreeFrame.Create(gw, gh, 32);
  }
  // Entering full screen overwrites style with WS_POPUP, so the windowed style is remembered here
  // for the way back.
  windowModeStyle_ = style;
  GameWindowParams p;
  p.title = title;
  p.x = x;
  p.y = y;
  p.clientWidth = clientWidth;
  p.clientHeight = clientHeight;
  p.style = style;
  p.exStyle = exStyle;
  p.pictureWidth = gw;
  p.pictureHeight = gh;
  // Reset before the window is created, because messages already arrive during creation and
  // Present and Redraw do nothing while destroyed is set.
  destroyed = 0;
  WindowHandle h = CreateGameWindow(p, this);
  if (!h) {
    handle = nullptr;
    return false;
  }
  handle = h;
  SetClassCursor(h, cursor);
  return true;
}

bool classWindow::Destroy() {
  WindowHandle h = handle.load();
  // When DestroyWindow fails the handle is kept, so the object still refers to the living window.
  if (!h || !DestroyWindow(h)) return false;
  handle = nullptr;
  return true;
}

void classWindow::Show(bool show) {
  WindowHandle h = handle.load();
  if (!h) return;
  ShowWindow(h, show);
  if (show) SetForegroundWindow(h);
}

bool classWindow::SetAutoRegionMode(uint8_t on) {
  autoRegion = on;
  return true;
}

// ---- hooks ----

bool classWindow::AddMessageHook(classWindowMessageHook* hook) {
  // A null hook or one already installed is refused, so a hook holds one slot at most and is
  // called once for a message. A full table also returns false.
  if (!hook) return false;
  std::lock_guard<CriticalSection> g(hookLock_);
  for (auto* h : hooks)
    if (h == hook) return false;
  bool added = false;
  for (auto& slot : hooks) {
    if (!slot) {
      slot = hook;
      added = true;
      break;
    }
  }
  // The bound is the highest used index plus one: with slots 0 and 3 in use it is 4. CallHooks
  // stops there and skips the gaps. Removal does not lower it, which costs just a look at empty
  // slots.
  int bound = 0;
  for (int i = 0; i < kHookSlotCount; ++i)
    if (hooks[i]) bound = i + 1;
  usedSlotBound = bound;
  return added;
}

// CallHooks holds the same lock while it calls the hooks, so once this returns no other thread is
// still inside a call to the removed hook made from there.
void classWindow::RemoveMessageHook(classWindowMessageHook* hook) {
  bool removed = false;
  uint32_t count = 0;
  {
    std::lock_guard<CriticalSection> g(hookLock_);
    for (auto& slot : hooks) {
      if (slot == hook && hook) {
        slot = nullptr;
        removed = true;
      }
    }
    // Counted under the lock, so that each successful removal gets its own number, in the order of
    // removal.
    if (removed) count = hookRemovals_.fetch_add(1) + 1;
  }
  // Posted after the lock is released; the message carries the removal's number. Removing a hook
  // that was not installed posts nothing.
  if (removed) PostMessage(handle.load(), WM_APP_HOOKREMOVED, count, 0);
}

void classWindow::CallHooks(WindowHandle window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard<CriticalSection> g(hookLock_);
  for (int i = 0; i < usedSlotBound && i < kHookSlotCount; ++i)
    if (hooks[i]) hooks[i]->OnWindowMessage(window, message, wParam, lParam);
}

// Hands WM_DESTROY to the hooks alone; the window itself stays. The skip, auto, load and restart
// commands use it to tell the hooks that the state they run under has changed.
void classWindow::CancelHooks() { CallHooks(handle.load(), WM_DESTROY, 0, 0); }

bool classWindow::HasHookOfKind(int32_t kind) {
  std::lock_guard<CriticalSection> g(hookLock_);
  for (auto* h : hooks)
    if (h && h->hookKind == kind) return true;
  return false;
}

// ---- drawing ----

bool classWindow::TickLayers(uint32_t elapsedMs) {
  if (destroyed.load() || !layerManager) return false;
  bool changed = layerManager->Tick(elapsedMs);
  // A dirty rectangle left by other code counts too, so its change reaches the screen even when no
  // layer is animating.
  return changed || !RectEmpty(layerManager->dirty);
}

bool classWindow::Redraw() {
  // Takes no lock itself: the caller must hold the RenderLock, as the frame thread does. Other
  // code goes through RedrawLocked.
  if (destroyed.load() || drawingStopped.load() || drawingSuspended.load()) return false;
  if (g_redrawInProgress.exchange(true)) return true;
  LayerManager* layers = layerManager.get();
  if (!layers || !frame.ColourValid() || !backBuffer.ColourValid()) {
    // Each way out after winning the flag has to clear it, or no later redraw in the process would
    // draw again.
    g_redrawInProgress = false;
    return false;
  }
  Rect r = layers->dirty;
  // The rectangle is taken and emptied in one go under the caller's lock, so what is invalidated
  // afterwards belongs to the next redraw.
  layers->dirty = Rect{};
  // Layers may reach beyond the picture: a rectangle from -10 to 50 across becomes 0 to 50, and
  // one wholly outside ends up empty and is skipped.
  if (r.left < 0) r.left = 0;
  if (r.top < 0) r.top = 0;
  if (r.right > frame.width) r.right = frame.width;
  if (r.bottom > frame.height) r.bottom = frame.height;
  if (!RectEmpty(r)) {
    SystemData& sd = layers->Settings();
    uint32_t flags = 0;
    // With transition mode -1 and particles active, the effect layers are left out of this
    // composition.
    if (sd.TransitionMode.load() == -1 && Particles().mode != 0) flags = kComposeSkipEffectLayers;
    layers->Compose(frame, r, kHighestLayer, kLowestLayer, flags);
    if (autoRegion.load()) UpdateRegionFromFrame();
    frame.type = kGraphicOpaque;
    // Copies just the redrawn part; the rest of backBuffer still holds the earlier picture, which
    // a full WM_PAINT can show at any time.
    BlitGraphic(backBuffer, r.left, r.top, frame, r.left, r.top, r.right, r.bottom, 0);
    if (sd.VerticalSync.load()) WaitForVerticalBlank();
    Present(&r);
  }
  g_redrawInProgress = false;
  return true;
}

void classWindow::UpdateRegionFromFrame() {
  // A frame of nothing but the key keeps the shape; an unchanged region is not sent again.
  if (!BuildRegionFromFrame(frame, newRegion_)) return;
  if (newRegion_.size() == windowRegion_.size() &&
      std::equal(newRegion_.begin(), newRegion_.end(), windowRegion_.begin(),
                 [](const Rect& a, const Rect& b) {
                   return a.left == b.left && a.top == b.top && a.right == b.right &&
                          a.bottom == b.bottom;
                 }))
    return;
  // The new list becomes the reference for the next comparison without copying, and the old one
  // becomes scratch space.
  windowRegion_.swap(newRegion_);
  if (WindowHandle h = handle.load()) SetWindowRegion(h, windowRegion_, frame.width, frame.height);
}

bool classWindow::RedrawLocked() {
  RenderLockGuard lock(RenderLock());
  return Redraw();
}

void classWindow::Present(const Rect* rect) {
  if (destroyed.load()) return;
  WindowHandle h = handle.load();
  if (!h || !backBuffer.ColourValid()) return;
  // Null means the whole picture, while an empty rectangle presents nothing. The coordinates are
  // those of backBuffer, not of the client area.
  Rect r{0, 0, backBuffer.width, backBuffer.height};
  if (rect) {
    if (RectEmpty(*rect)) return;
    r = Rect{rect->left, rect->top, rect->right, rect->bottom};
  }
  // The vertical-sync option is the UI thread's to apply; this thread never waits for it.
  SetPresentVerticalSync(GetSystemData().VerticalSync.load() != 0);
  PresentPicture(h, backBuffer.ColourPixels(), backBuffer.width, backBuffer.height,
                 backBuffer.width, &r);
}

// ---- coordinates ----

bool classWindow::ClientToGame(Point& point) {
  // Converts the point in place and, as a side effect, stores the current letterbox offsets in the
  // system data. A client area without size, as when minimised, returns false and changes neither.
  const int32_t cw = clientWidth.load(), ch = clientHeight.load();
  const int32_t gw = backBuffer.width, gh = backBuffer.height;
  if (cw <= 0 || ch <= 0 || gw <= 0 || gh <= 0) return false;
  Point offsets;
  FitAspectRect(&point, &offsets, gw, gh, cw, ch);
  SystemData& sd = GetSystemData();
  StoreShared(sd.LetterboxOffsetX, offsets.x);
  StoreShared(sd.LetterboxOffsetY, offsets.y);
  return true;
}

bool classWindow::ScreenToGame(Point& point) {
  WindowHandle h = handle.load();
  if (!h) return false;
  Point c = ScreenToClient(h, Point{point.x, point.y});
  // Works on a copy, so the caller's point is unchanged when the conversion fails.
  Point p{c.x, c.y};
  if (!ClientToGame(p)) return false;
  point = p;
  return true;
}

bool classWindow::GetCursorGamePos(Point* point) {
  if (!point || !handle.load()) return false;
  Point p;
  GetCursorPos(p.x, p.y);
  if (!ScreenToGame(p)) return false;
  *point = p;
  return true;
}

// A skip key or the skip flag is checked first and works even in auto mode. Without skipping, auto
// mode ignores a pending decide key or click. In either case a transition marked as not skippable
// runs to its end.
bool classWindow::TransitionShouldStop() {
  SystemData& sd = GetSystemData();
  if (KeySetIsAnyDown(sd.KeyInSkip) || sd.SkipFlag.load()) return transitionSkippable.load() != 0;
  if (sd.AutoFlag.load()) return false;
  if (decideInput.Pending() || leftInput.Pending()) return transitionSkippable.load() != 0;
  return false;
}

// Gives the outer rectangle whose client area is exactly the game's size; WM_SIZING subtracts the
// game size from it to get the frame's thickness.
void classWindow::WindowRectForGameSize(Rect& rect) {
  rect = Rect{0, 0, backBuffer.width, backBuffer.height};
  AdjustWindowRectEx(rect, style, false, exStyle);
}

// ---- screen modes ----

void classWindow::ReleaseReplacedCursors(const SystemData& sd,
                                         std::initializer_list<CursorHandle> before) {
  std::vector<CursorHandle> replaced;
  for (CursorHandle c : before)
    if (c && c != SystemArrowCursor() && c != sd.NormalCursor && c != sd.SelectCursor)
      replaced.push_back(c);
  if (replaced.empty()) return;
  // The cursor member is also used by message handling, so it is replaced on the UI thread, and
  // before the old handle is released. The lambda refers to locals here, so the call has to finish
  // before this method returns.
  CallOnUiThread([&] {
    for (CursorHandle c : replaced) {
      if (cursor == c) cursor = sd.NormalCursor == SystemArrowCursor() ? nullptr : sd.NormalCursor;
      ReleaseCursorWhenUnused(c);
    }
  });
}

bool classWindow::SetFullScreen(bool on) {
  SystemData& sd = GetSystemData();
  WindowHandle h = handle.load();
  // Set again when full screen cannot be entered, so a failed attempt runs the whole window branch
  // and leaves the flag and style as in window mode.
  bool windowMode = !on;
  if (on) {
    // The flag goes up before the mode changes, because WM_SIZE reads it: a full-screen size must
    // not be stored as the kept window size.
    sd.FullScreen = 1;
    if (sd.FullScreenWidth != 0 || sd.FullScreenHeight != 0) {
      Point offsets;
      // Just the offsets are wanted here, so no point is passed.
      FitAspectRect(nullptr, &offsets, backBuffer.width, backBuffer.height, sd.FullScreenWidth,
                    sd.FullScreenHeight);
      StoreShared(sd.LetterboxOffsetX, offsets.x);
      StoreShared(sd.LetterboxOffsetY, offsets.y);
    }
    if (SetFullscreenDisplayMode(*this, sd.FullScreenWidth, sd.FullScreenHeight))
      style |= WS_VISIBLE;
    else
      windowMode = true;
  }
  if (windowMode) {
    sd.FullScreen = 0;
    if (RestoreDisplayMode(*this) && h) {
      // The configured client size applies unless a size kept from the user's last resizing is
      // complete.
      int32_t cw = sd.WindowClientWidth, ch = sd.WindowClientHeight;
      if (sd.WindowSizeKeeping && sd.KeptClientWidth != 0 && sd.KeptClientHeight != 0) {
        cw = sd.KeptClientWidth;
        ch = sd.KeptClientHeight;
      }
      StoreShared(sd.LetterboxOffsetX, 0);
      StoreShared(sd.LetterboxOffsetY, 0);
      // Centres by the client size: 1280 by 720 on a 1920 by 1080 desktop lands at 320, 180. A
      // window larger than the desktop starts at 0, which keeps its top left corner on the screen.
      int32_t px = (sd.DesktopWidth - cw) / 2, py = (sd.DesktopHeight - ch) / 2;
      if (px < 0) px = 0;
      if (py < 0) py = 0;
      x = px;
      y = py;
      // Undoes the WS_POPUP style; WindowRectForGameSize also reads this member, so the frame size
      // would otherwise be computed for a frameless window.
      style = windowModeStyle_;
      SetWindowClientSize(h, cw, ch);
      SetWindowPosition(h, px, py);
      ShowWindow(h, true);
    }
  }
  {
    // After a mode change the old screen content is of no use, so the next tick redraws
    // everything.
    RenderLockGuard lock(RenderLock());
    if (layerManager) layerManager->InvalidateScreen();
  }
  // A mode change may leave the cursors drawn for the other display; load them again.
  const CursorHandle oldNormal = sd.NormalCursor, oldSelect = sd.SelectCursor;
  // The old handles are noted before the reload and released last, after both the member and the
  // window class have the new cursor.
  ReloadCursors(sd);
  cursor = sd.NormalCursor == SystemArrowCursor() ? nullptr : sd.NormalCursor;
  if (h) SetClassCursor(h, cursor);
  ReleaseReplacedCursors(sd, {oldNormal, oldSelect});
  return true;
}

// ---- messages ----

LRESULT classWindow::WindowProc(WindowHandle window, uint32_t message, WPARAM wParam,
                                LPARAM lParam) {
  SystemData& sd = GetSystemData();
  // The text box sees keys and clicks first; it keeps its editing keys and clicks in it.
  if (textBox && ((message >= WM_KEYDOWN && message <= WM_SYSKEYUP) || message == WM_LBUTTONDOWN) &&
      !textBox->PreviewParentMessage(message, wParam, lParam))
    return 0;
  // A case that returns ends the message there; one that breaks passes it on to the hooks and
  // DefWindowProc.
  switch (message) {
    case WM_DESTROY: {
      std::array<classWindowMessageHook*, kHookSlotCount> installed;
      {
        std::lock_guard<CriticalSection> g(hookLock_);
        // Works from a copy because RemoveMessageHook takes the lock itself and empties the slots
        // while the loop runs.
        installed = hooks;
      }
      for (auto* h : installed)
        if (h) RemoveMessageHook(h);
      destroyed = 1;
      break;
    }
    case WM_MOVE:
      // The signed extraction matters: a window on a screen left of or above the main one has
      // negative coordinates.
      x = GetXLParam(lParam);
      y = GetYLParam(lParam);
      return 0;
    case WM_ACTIVATE:
      if (LoWord(wParam) == WA_INACTIVE) {
        leftInput.Release();
        rightInput.Release();
        middleInput.Release();
        // A key held while the focus goes is released where we do not see it: its held
        // byte would swallow the next press.
        decideInput.Release();
        windowEraseInput.Release();
      }
      break;
    case WM_PAINT:
      if (drawingSuspended.load()) break;
      {
        // The lock keeps a redraw on another thread from changing backBuffer while it is
        // presented.
        RenderLockGuard lock(RenderLock());
        if (!patternRunning.load()) Present(nullptr);
      }
      return 0;
    case WM_SETCURSOR:
      // Limited to the client area, so that borders keep the system's resize pointers; a null
      // cursor falls through to the default arrow.
      if (cursor && LoWord(static_cast<uintptr_t>(lParam)) == HTCLIENT) {
        SetCursor(cursor);
        return 0;
      }
      break;
    case WM_CONTEXTMENU:
      // The menu key opens the pop-up menu at the pointer; a mouse position does not.
      if (void* menu = popupMenu.load()) {
        if (lParam == -1) {
          int px = 0, py = 0;
          GetCursorPos(px, py);
          TrackPopupMenu(*static_cast<PopupMenu*>(menu), 0, Point{px, py}, window);
        }
        return 0;
      }
      break;
    case WM_KEYDOWN:
      // Bit 30 is set when the key was already down, so automatic repeats are ignored. Without
      // this test a held skip key would switch skipping on and off continuously.
      if ((static_cast<uintptr_t>(lParam) & (uintptr_t(1) << 30)) == 0) {
        const int vk = static_cast<int>(wParam);
        // The key sets are tested independently, because one key may belong to several of them.
        if (KeySetContains(sd.Decide, vk)) decideInput.Press(true);
        if (KeySetContains(sd.WindowErase, vk)) windowEraseInput.Press(true);
        if (KeySetContains(sd.Skip, vk)) {
          sd.SkipFlag = sd.SkipFlag.load() ? 0 : 1;
          CancelHooks();
        }
      }
      break;
    case WM_KEYUP: {
      const int vk = static_cast<int>(wParam);
      if (KeySetContains(sd.Decide, vk)) decideInput.Release();
      if (KeySetContains(sd.WindowErase, vk)) windowEraseInput.Release();
      break;
    }
    case WM_LBUTTONDOWN:
      leftInput.Press(false);
      break;
    case WM_RBUTTONDOWN:
      rightInput.Press(false);
      if (void* menu = popupMenu.load()) {
        // The click comes in client coordinates, while the menu is placed on the screen. Returning
        // here keeps the right click from the hooks when a menu exists.
        const Point at = ClientToScreen(window, Point{GetXLParam(lParam), GetYLParam(lParam)});
        TrackPopupMenu(*static_cast<PopupMenu*>(menu), 0, at, window);
        return 0;
      }
      break;
    case WM_MBUTTONDOWN:
      middleInput.Press(false);
      break;
    case WM_LBUTTONUP:
      leftInput.Release();
      break;
    case WM_RBUTTONUP:
      rightInput.Release();
      break;
    case WM_MBUTTONUP:
      middleInput.Release();
      break;
    case WM_MOUSEWHEEL:
      // Adds whole notches, so turns between two reads are not lost: a delta of 240 counts 2 and
      // -120 counts -1.
      wheel.fetch_add(GetWheelDeltaWParam(wParam) / WHEEL_DELTA);
      break;
    case WM_EXITMENULOOP: {
      Message pending;
      // Takes at most one waiting mouse message off the queue, so that the click which closed the
      // menu does not act on the game as well.
      PeekMessage(pending, window, WM_MOUSEFIRST, WM_MBUTTONDBLCLK, PM_REMOVE);
      // The menu ate the button-up messages: a button that is up now is no longer held.
      if (!(GetAsyncKeyState(VK_LBUTTON) & 0x8000)) leftInput.Release();
      if (!(GetAsyncKeyState(VK_RBUTTON) & 0x8000)) rightInput.Release();
      if (!(GetAsyncKeyState(VK_MBUTTON) & 0x8000)) middleInput.Release();
      bool haveLayers;
      {
        RenderLockGuard lock(RenderLock());
        haveLayers = layerManager != nullptr;
        if (haveLayers) layerManager->InvalidateScreen();
      }
      // RedrawLocked takes the RenderLock itself, so the block above has released it first.
      if (haveLayers) RedrawLocked();
      break;
    }
    case WM_APP_CONFIRM: {
      // The box will receive the button-up messages, so the buttons are released here; otherwise
      // they would still count as held afterwards.
      leftInput.Release();
      rightInput.Release();
      // The sender passes the text in lParam and the caption in wParam. Both are pointers, so the
      // sender has to wait for the answer and keep the strings alive until then.
      int answer = MessageBox(window, TextOf(static_cast<uintptr_t>(lParam)), TextOf(wParam),
                              kConfirmBoxFlags | MB_OKCANCEL);
      return answer == IDOK || answer == IDYES ? 1 : 0;
    }
    case WM_APP_NOTIFY:
      leftInput.Release();
      rightInput.Release();
      MessageBox(window, TextOf(static_cast<uintptr_t>(lParam)), TextOf(wParam),
                 kConfirmBoxFlags | MB_OK);
      return 1;
    case WM_APP_ASKYESNO: {
      int answer = MessageBox(window, TextOf(static_cast<uintptr_t>(lParam)), TextOf(wParam),
                              kConfirmBoxFlags | MB_YESNO);
      return answer == IDYES ? 1 : 0;
    }
    case WM_APP_SHOWCURSOR: {
      cursorHidden = 0;
      int count = ShowCursor(true);
      // The system counts show and hide calls and shows the pointer from 0 upwards. From -3 the
      // calls give -2, -1 and 0. The limit of 1000 ends the loop if the count does not move.
      for (int i = 0; count < 0 && i < 1000; ++i) count = ShowCursor(true);
      return 0;
    }
    case WM_APP_HIDECURSOR: {
      cursorHidden = 1;
      int count = ShowCursor(false);
      // The opposite direction: from 2 the calls give 1, 0 and -1, where the pointer disappears.
      // cursorHidden lets the next mouse movement bring it back.
      for (int i = 0; count >= 0 && i < 1000; ++i) count = ShowCursor(false);
      return 0;
    }
    case WM_APP_SAVEFILEDIALOG:
      if (!lParam) return 0;
      return GetSaveFileName(*reinterpret_cast<SaveFileRequest*>(lParam)) ? 1 : 0;
    case WM_APP_INPUTDIALOG:
      return RunInputDialog(window);
    default:
      break;
  }
  // Hooks see what the cases above let through, before the default handling.
  CallHooks(window, message, wParam, lParam);
  // DefWindowProc would answer F10 by entering the menu mode of the window, so the key stops here,
  // after the hooks have seen it.
  if ((message == WM_KEYDOWN || message == WM_SYSKEYDOWN) && wParam == VK_F10) return 0;
  return DefWindowProc(window, message, wParam, lParam);
}

// ---------------------------------------------------------------------------------------
// classMainWindow

classMainWindow::classMainWindow() {
  style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  exStyle = WS_EX_APPWINDOW;
}

classMainWindow::~classMainWindow() {
  // The watcher posts to this window, so it stops before anything it depends on goes away.
  // popupMenu points into menus_, which is freed before the base class destroys the window.
  if (watcher_) watcher_->Stop();
  popupMenu = nullptr;
}

void classMainWindow::CreateMenus(WindowHandle window) {
  menus_ = std::make_unique<GameMenus>(BuildGameMenus(EnumerateFontFaces()));
  // These are borrowed pointers into menus_, valid for as long as it lives; the font menu is not
  // part of the pop-up menu.
  saveMenu = menus_->save;
  loadMenu = menus_->load;
  fontMenu = menus_->font.get();
  fontCount = menus_->fontCount;
  popupMenu = menus_->root.get();
  watcher_ = std::make_unique<SaveMenuWatcher>();
  const SystemData& sd = GetSystemData();
  // The current folder serves when no save folder is set or it cannot be found on disk.
  std::string folder = ".";
  if (!sd.SaveDataDirectory.empty()) {
    if (std::optional<std::string> disk = FindDiskPath(sd.SaveDataDirectory)) folder = *disk;
  }
  // Started last, because the texts it reports are applied to the menus built above.
  watcher_->Start(window, folder);
}

// Runs on WM_INITMENUPOPUP, shortly before a menu appears, so changes made by scripts or keys show
// without updating the menu each time.
void classMainWindow::UpdateMenuStates() {
  if (!menus_) return;
  SystemData& sd = GetSystemData();
  GameMenuState s;
  s.fullScreen = sd.FullScreen.load() != 0;
  s.movieHook = HasHookOfKind(kHookMovie);
  s.desktopBitsPerPixel = sd.DesktopBitsPerPixel;
  s.textSpeed = sd.TextSpeed.load();
  s.transitionMode = sd.TransitionMode.load();
  s.saveEnabled = sd.SaveEnableMode.load() == 1;
  s.loadEnabled = sd.LoadEnableMode.load() == 1;
  s.skip = sd.SkipFlag.load() != 0;
  s.readSkip = sd.ReadSkipFlag.load() != 0;
  s.autoMode = sd.AutoFlag.load() != 0;
  ScriptContext* ctx = context.load();
  // Without a script context the mode counts as 0, which greys both skip items.
  s.topSkipMode = ctx ? ctx->published.topSkipMode.load() : 0;
  SetGameMenuStates(*menus_->root, s);
}

void classMainWindow::SaveFromMenu(WindowHandle window, int32_t slot) {
  SystemData& sd = GetSystemData();
  ScriptContext* ctx = context.load();
  if (sd.SaveEnableMode.load() != 1 || !ctx) return;
  MenuHost& host = GetMenuHost();
  // The engine stops at its next boundary or wait while the box is up, and goes on after.
  host.HoldEngine(*ctx);
  // The destructor lets the engine go on at each return below: on cancel, on timeout and after the
  // save.
  struct Release {
    MenuHost& host;
    ScriptContext& ctx;
    ~Release() { host.ReleaseEngine(ctx); }
  } release{host, *ctx};
  if (MessageBox(window, Cp932Literal("セーブします。よろしいですか？"), ConfirmCaption(),
                 MB_OKCANCEL) != IDOK)
    return;
  // Saving reads the engine's state, so it must really have stopped. After two seconds without
  // that, the user is told and nothing is written.
  if (!host.WaitEngineParked(*ctx, 2000)) {
    MessageBox(window, Cp932Literal("今はセーブできません。"), ConfirmCaption(), MB_OK);
    return;
  }
  // The window title becomes the slot's comment, cut to the same 255 bytes that a menu text may
  // have.
  const std::string comment(CutText(GetWindowText(window), 255));
  bool ok;
  // Inside a sub menu the prepared file is copied, and during a selection of kind 1 or 2 slot 0 is
  // copied; in other states the engine's state is saved directly. The comment is written just when
  // the copy worked.
  if (ctx->published.topInSubMenu.load() == 1) {
    ok = host.CopyFileToSaveData("savedata.---", slot) && host.SetSaveDataComment(slot, comment);
  } else if (const uint32_t kind = ctx->selectionKind.load(); kind == 1 || kind == 2) {
    ok = host.CopySaveData(0, slot) && host.SetSaveDataComment(slot, comment);
  } else {
    ok = host.SaveSlotWithComment(*ctx, slot, comment);
  }
  if (!ok) host.ShowSaveWriteError(window, slot);
}

void classMainWindow::LoadFromMenu(WindowHandle window, int32_t slot) {
  if (MessageBox(window, Cp932Literal("ロードします。よろしいですか？"), ConfirmCaption(),
                 MB_OKCANCEL) != IDOK)
    return;
  MenuHost& host = GetMenuHost();
  std::string reason;
  // The slot is checked before anything is requested, so an unreadable save shows its reason and
  // the running game goes on.
  if (!host.CheckSaveSlot(slot, reason)) {
    host.ShowSaveLoadError(window, slot, reason);
    return;
  }
  SystemData& sd = GetSystemData();
  // The slot is stored before the flag, so that code which sees the flag finds the right slot. The
  // loading itself does not happen here.
  sd.LoadRequestSlot = slot;
  sd.LoadRequestFlag = 1;
  CancelHooks();
}

bool classMainWindow::AutoModeExecuteClick(LPARAM lParam) {
  SystemData& sd = GetSystemData();
  ScriptContext* ctx = context.load();
  if (!sd.AutoFlag.load() || !ctx) return false;
  const ScriptContext::Published& p = ctx->published;
  if (!p.autoExecuteEnabled.load()) return false;
  const uint32_t number = p.textWindowLayer.load();
  // The marker for "no text window" is ruled out before the number is used as a layer number.
  if (number == kNoTextWindowLayer) return false;
  Point at{GetXLParam(lParam), GetYLParam(lParam)};
  if (!ClientToGame(at)) return false;
  bool inside = false;
  {
    RenderLockGuard lock(RenderLock());
    Layer* layer = layerManager ? layerManager->FindLayer(int32_t(number)) : nullptr;
    if (!layer || !layer->visible) return false;
    // The area is relative to the layer and includes its edges: a layer at x 100.7 with an area
    // from 10 to 50 is hit from 110 to 150. The 64-bit sums cannot overflow.
    const int64_t lx = TruncToInt(layer->x), ly = TruncToInt(layer->y);
    inside = at.x >= lx + p.autoExecuteLeft.load() && at.x <= lx + p.autoExecuteRight.load() &&
             at.y >= ly + p.autoExecuteTop.load() && at.y <= ly + p.autoExecuteBottom.load();
  }
  if (!inside) return false;
  sd.AutoFlag = 0;
  // Runs after the block that held the RenderLock, and before the screen is invalidated so that
  // the swapped picture is redrawn.
  GetMenuHost().ApplyAutoModeGraphicSwap(*ctx, false);
  {
    RenderLockGuard lock(RenderLock());
    if (layerManager) layerManager->InvalidateScreen();
  }
  return true;
}

void classMainWindow::RefreshAfterModeChange(WindowHandle window) {
  InvalidateWindow(window);
  // The second refresh comes half a second later, without holding up the UI thread.
  SetTimer(window, kModeRefreshTimer, 500);
}

// Returns -1 for a command it leaves to the base handler, which the caller tests for; 0 means
// done. Font choices also end in -1 after the face is set.
LRESULT classMainWindow::OnCommand(WindowHandle window, WPARAM wParam, LPARAM lParam) {
  SystemData& sd = GetSystemData();
  switch (LoWord(wParam)) {
    case kMenuFullScreen:
      if (!sd.FullScreen.load()) {
        SetFullScreen(true);
        RefreshAfterModeChange(window);
      }
      return 0;
    case kMenuWindowMode:
      if (sd.FullScreen.load()) {
        SetFullScreen(false);
        RefreshAfterModeChange(window);
      }
      return 0;
    case kMenuQuit:
      // Goes through WM_CLOSE, so the menu, the Escape key and the title bar share one quit
      // question.
      PostMessage(window, WM_CLOSE, 0, 0);
      return 0;
    case kMenuTextSlow:
    case kMenuTextNormal:
    case kMenuTextFast:
    case kMenuTextNoWait: {
      // Indexed by the distance from the first speed id, so the four ids must stay consecutive and
      // in this order: 40014 gives index 2, speed 1. Each value lies in the band that ticks the
      // same item in SetGameMenuStates.
      static constexpr int32_t speeds[] = {60, 30, 1, 0};
      sd.TextSpeed = speeds[LoWord(wParam) - kMenuTextSlow];
      return 0;
    }
    case kMenuEffectQuality:
      sd.TransitionMode = 2;
      return 0;
    case kMenuEffectNormal:
      sd.TransitionMode = 1;
      return 0;
    case kMenuEffectSpeed:
      sd.TransitionMode = 0;
      return 0;
    case kMenuSkip:
      sd.SkipFlag = sd.SkipFlag.load() ? 0 : 1;
      CancelHooks();
      return 0;
    case kMenuReadSkip:
      sd.ReadSkipFlag = sd.ReadSkipFlag.load() ? 0 : 1;
      CancelHooks();
      return 0;
    case kMenuAuto:
      sd.AutoFlag = sd.AutoFlag.load() ? 0 : 1;
      CancelHooks();
      return 0;
    case kMenuHideTextWindow:
      PostMessage(window, WM_APP_HIDETEXTWINDOW, 0, 0);
      return 0;
    case kMenuReturnToTitleCommand: {
      // A sender that passes a nonzero lParam has settled the question already, so no box appears.
      bool go = lParam != 0;
      if (!go) {
        go = MessageBox(window, ReturnToTitleQuestion(), ConfirmCaption(), MB_OKCANCEL) == IDOK;
      }
      if (go) {
        sd.RestartFlag = 1;
        CancelHooks();
      }
      return 0;
    }
    default:
      break;
  }
  const uint32_t id = LoWord(wParam);
  // The ids leave room for 1000 numbers per group: 48003 becomes slot 3.
  if (id >= kMenuSaveSlotBase && id < kMenuSaveSlotBase + 1000) {
    SaveFromMenu(window, int32_t(id - kMenuSaveSlotBase));
    return 0;
  }
  if (id >= kMenuLoadSlotBase && id < kMenuLoadSlotBase + 1000) {
    LoadFromMenu(window, int32_t(id - kMenuLoadSlotBase));
    return 0;
  }
  if (id >= kMenuFontBase && id < kMenuFontBase + 1000 && menus_) {
    // A number used up by an unlisted "@" face has no item, so the lookup can fail.
    if (const PopupMenu::Item* item = menus_->font->FindItem(id))
      SetFaceOfAllFontSlots(CutFaceName(item->text));
  }
  return -1;
}

LRESULT classMainWindow::WindowProc(WindowHandle window, uint32_t message, WPARAM wParam,
                                    LPARAM lParam) {
  SystemData& sd = GetSystemData();
  switch (message) {
    case WM_CREATE:
      CreateMenus(window);
      break;
    case WM_DESTROY:
      if (watcher_) watcher_->Stop();
      sd.ExitFlag = 1;
      PostQuitMessage(0);
      break;
    case WM_CLOSE:
      if (!sd.ExitNoMessage) {
        int answer = MessageBox(window, QuitQuestion(), ConfirmCaption(),
                                MB_TOPMOST | MB_ICONEXCLAMATION | MB_OKCANCEL);
        // Returning here keeps the window, as the default handling of WM_CLOSE would destroy it.
        if (answer != IDOK) return 0;
      }
      sd.ExitFlag = 1;
      break;
    case WM_SIZE: {
      const int32_t cw = LoWord(static_cast<uintptr_t>(lParam));
      const int32_t ch = HiWord(static_cast<uintptr_t>(lParam));
      // Stored even when zero, which makes ClientToGame refuse positions while the window is
      // minimised.
      clientWidth = cw;
      clientHeight = ch;
      // The text box follows the picture's scale; a minimised window keeps its placement.
      if (textBox && cw > 0 && ch > 0) textBox->Rescale(TextBoxScale(*this));
      // A minimised window reports no size; the kept size stays the last real one.
      if (!sd.FullScreen.load() && sd.WindowSizeKeeping && wParam != SIZE_MINIMIZED && cw > 0 &&
          ch > 0) {
        sd.KeptClientWidth = cw;
        sd.KeptClientHeight = ch;
      }
      break;
    }
    case WM_ACTIVATE: {
      // A desktop with at most 8 bits per pixel cannot host the window mode, whose menu item is
      // greyed too, so activation switches to full screen. A depth of zero does not count.
      const uint16_t state = LoWord(wParam);
      const int32_t bpp = sd.DesktopBitsPerPixel;
      if ((state == WA_ACTIVE || state == WA_CLICKACTIVE) && bpp > 0 && bpp <= 8)
        SetFullScreen(true);
      break;
    }
    case WM_DISPLAYCHANGE: {
      const int32_t dw = LoWord(static_cast<uintptr_t>(lParam));
      const int32_t dh = HiWord(static_cast<uintptr_t>(lParam));
      bool haveLayers;
      {
        RenderLockGuard lock(RenderLock());
        haveLayers = layerManager != nullptr;
      }
      if (haveLayers) {
        // A display as large as the client area needs a redraw alone. Any other size is taken as
        // the new desktop, which SetFullScreen later uses to centre the window.
        if (dw == clientWidth.load() && dh == clientHeight.load()) {
          {
            RenderLockGuard lock(RenderLock());
            if (layerManager) layerManager->InvalidateScreen();
          }
          RedrawLocked();
        } else {
          sd.DesktopBitsPerPixel = static_cast<int32_t>(wParam);
          sd.DesktopHeight = dh;
          sd.DesktopWidth = dw;
        }
      }
      if (wParam > 0 && wParam <= 8) MinimizeWindow(window);
      break;
    }
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE) PostMessage(window, WM_CLOSE, 0, 0);
      break;
    case WM_SYSKEYUP:
      if (wParam == VK_RETURN) {
        // Alt+Enter is ignored while a movie hook is installed, matching the greyed screen items
        // in the menu.
        if (HasHookOfKind(kHookMovie)) return 0;
        SetFullScreen(!sd.FullScreen.load());
        return 0;
      }
      break;
    case WM_COMMAND: {
      LRESULT r = OnCommand(window, wParam, lParam);
      if (r != -1) return r;
      break;
    }
    case WM_TIMER:
      // Window timers repeat until killed, so both are ended on their first tick.
      if (wParam == kCursorHideTimer) {
        KillTimer(window, kCursorHideTimer);
        PostMessage(window, WM_APP_HIDECURSOR, 0, 0);
      } else if (wParam == kModeRefreshTimer) {
        KillTimer(window, kModeRefreshTimer);
        InvalidateWindow(window);
        SetForegroundWindow(window);
      }
      return 0;
    case WM_SETCURSOR:
    case WM_MOUSEMOVE:
      if (cursorHidden.load()) PostMessage(window, WM_APP_SHOWCURSOR, 0, 0);
      // Setting a timer under the same id restarts it, so the pointer hides after the given time
      // without movement.
      if (sd.CursorAutoHideTime > 0)
        SetTimer(window, kCursorHideTimer, static_cast<uint32_t>(sd.CursorAutoHideTime));
      break;
    case WM_WINDOWPOSCHANGED: {
      RenderLockGuard lock(RenderLock());
      if (layerManager) layerManager->InvalidateScreen();
      break;
    }
    case WM_INITMENUPOPUP:
      UpdateMenuStates();
      break;
    case WM_LBUTTONDOWN:
      // A click that ends auto mode is used up here and reaches neither the button state nor the
      // hooks.
      if (AutoModeExecuteClick(lParam)) return 0;
      break;
    case WM_SIZING:
      if (lParam) {
        Rect& r = *reinterpret_cast<Rect*>(lParam);
        Rect framed;
        int32_t gw, gh;
        {
          RenderLockGuard lock(RenderLock());
          gw = backBuffer.width;
          gh = backBuffer.height;
          WindowRectForGameSize(framed);
        }
        // The frame's share is the outer size minus the game size: 816 by 639 around 800 by 600
        // gives 16 and 39.
        const int32_t fw = (framed.right - framed.left) - gw;
        const int32_t fh = (framed.bottom - framed.top) - gh;
        // The message passes the proposed rectangle by pointer, so writing to it changes the size
        // the window takes.
        r = KeepAspectRect(uint32_t(wParam), r, gw, gh, fw, fh);
        clientWidth = r.right - r.left - fw;
        clientHeight = r.bottom - r.top - fh;
      }
      break;
    case WM_APP_SAVEMENU:
    case WM_APP_LOADMENU:
    case WM_APP_FONTMENU: {
      PopupMenu* menu = static_cast<PopupMenu*>(message == WM_APP_SAVEMENU   ? saveMenu
                                                : message == WM_APP_LOADMENU ? loadMenu
                                                                             : fontMenu);
      if (menu) {
        const uintptr_t at = static_cast<uintptr_t>(lParam);
        // The casts restore the sign, as a position left of or above the client area is negative.
        const Point screen =
            ClientToScreen(window, Point{int16_t(LoWord(at)), int16_t(HiWord(at))});
        TrackPopupMenu(*menu, uint32_t(wParam), screen, window);
      }
      break;
    }
    case WM_APP_SAVEMENUTEXTS:
      if (watcher_ && menus_)
        SaveMenuWatcher::Apply(watcher_->TakeChanges(), menus_->save, menus_->load);
      return 0;
    default:
      break;
  }
  return classWindow::WindowProc(window, message, wParam, lParam);
}

classMainWindow& MainWindow() {
  // Created on the first call, so it does not depend on the order in which globals of different
  // files are initialised.
  static classMainWindow window;
  return window;
}

Graphic& SystemGraphic() {
  static Graphic graphic;
  return graphic;
}

}  // namespace quox
