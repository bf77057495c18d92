/*
 * Turns SDL keyboard and mouse events into window messages and keeps the key state that goes with
 * them. HandleSdlInputEvent updates the asynchronous table as an event arrives, then posts a
 * message built from it. ApplyKeyStateOfMessage later replays such a message into the synchronous
 * table, so GetKeyState follows the messages applied while GetAsyncKeyState follows the device.
 * Both tables, the pointer position and the focus window are atomics, read without a lock. Within
 * one event, the state is updated before mouse flags are computed but after a key message is
 * built.
 */
#include "platform/window/input.h"

#include <SDL.h>

#include <array>
#include <atomic>

#include "platform/window/ui.h"
#include "platform/window/window.h"

namespace quox {

namespace {

struct KeyRow {
  // Zero marks a usage with no key; HandleKey drops such events.
  int vk;
  uint8_t scan;
  // Tells apart keys that share a scan code, such as Home and keypad 7, both 0x47.
  bool extended;
};

// USB HID usage -> virtual key and set-1 scan code. Keypad digits are listed with their
// NumLock-on codes and remapped below when NumLock is off.
KeyRow RowForUsage(int u) {
  static constexpr uint8_t kLetterScans[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                               0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                               0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  static constexpr uint8_t kFunctionScans[12] = {0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40,
                                                 0x41, 0x42, 0x43, 0x44, 0x57, 0x58};
  static constexpr uint8_t kF13Scans[12] = {0x64, 0x65, 0x66, 0x67, 0x68, 0x69,
                                            0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x76};
  // Usages 4 to 29 run from A to Z: 4 gives 'A' with 0x1E, 29 gives 'Z' with 0x2C.
  if (u >= 4 && u <= 29) return {'A' + (u - 4), kLetterScans[u - 4], false};
  // Digits 1 to 9 have consecutive scan codes: usage 30 gives '1' with 0x02, 38 gives '9' with
  // 0x0A. Zero follows 9 in the usages but precedes '1' in the key codes, so it has its own case.
  if (u >= 30 && u <= 38) return {'1' + (u - 30), static_cast<uint8_t>(0x02 + (u - 30)), false};
  if (u >= 58 && u <= 69) return {VK_F1 + (u - 58), kFunctionScans[u - 58], false};
  if (u >= 104 && u <= 115) return {0x7C + (u - 104), kF13Scans[u - 104], false};
  switch (u) {
    case 39:
      return {'0', 0x0B, false};
    case 40:
      return {VK_RETURN, 0x1C, false};
    case 41:
      return {VK_ESCAPE, 0x01, false};
    case 42:
      return {VK_BACK, 0x0E, false};
    case 43:
      return {VK_TAB, 0x0F, false};
    case 44:
      return {VK_SPACE, 0x39, false};
    case 45:
      return {VK_OEM_MINUS, 0x0C, false};
    case 46:
      return {VK_OEM_PLUS, 0x0D, false};
    case 47:
      return {VK_OEM_4, 0x1A, false};
    case 48:
      return {VK_OEM_6, 0x1B, false};
    case 49:
      return {VK_OEM_5, 0x2B, false};
    case 50:
      return {VK_OEM_5, 0x2B, false};  // the ISO key left of Return
    case 51:
      return {VK_OEM_1, 0x27, false};
    case 52:
      return {VK_OEM_7, 0x28, false};
    case 53:
      return {VK_OEM_3, 0x29, false};
    case 54:
      return {VK_OEM_COMMA, 0x33, false};
    case 55:
      return {VK_OEM_PERIOD, 0x34, false};
    case 56:
      return {VK_OEM_2, 0x35, false};
    case 57:
      return {VK_CAPITAL, 0x3A, false};
    case 70:
      return {VK_SNAPSHOT, 0x37, true};
    case 71:
      return {VK_SCROLL, 0x46, false};
    case 72:
      return {VK_PAUSE, 0x45, false};
    case 73:
      return {VK_INSERT, 0x52, true};
    case 74:
      return {VK_HOME, 0x47, true};
    case 75:
      return {VK_PRIOR, 0x49, true};
    case 76:
      return {VK_DELETE, 0x53, true};
    case 77:
      return {VK_END, 0x4F, true};
    case 78:
      return {VK_NEXT, 0x51, true};
    case 79:
      return {VK_RIGHT, 0x4D, true};
    case 80:
      return {VK_LEFT, 0x4B, true};
    case 81:
      return {VK_DOWN, 0x50, true};
    case 82:
      return {VK_UP, 0x48, true};
    case 83:
      // Shares 0x45 with Pause; the extended flag separates them.
      return {VK_NUMLOCK, 0x45, true};
    case 84:
      return {VK_DIVIDE, 0x35, true};
    case 85:
      return {VK_MULTIPLY, 0x37, false};
    case 86:
      return {VK_SUBTRACT, 0x4A, false};
    case 87:
      return {VK_ADD, 0x4E, false};
    case 88:
      return {VK_RETURN, 0x1C, true};  // keypad Enter
    case 89:
      return {VK_NUMPAD1, 0x4F, false};
    case 90:
      return {VK_NUMPAD2, 0x50, false};
    case 91:
      return {VK_NUMPAD3, 0x51, false};
    case 92:
      return {VK_NUMPAD4, 0x4B, false};
    case 93:
      return {VK_NUMPAD5, 0x4C, false};
    case 94:
      return {VK_NUMPAD6, 0x4D, false};
    case 95:
      return {VK_NUMPAD7, 0x47, false};
    case 96:
      return {VK_NUMPAD8, 0x48, false};
    case 97:
      return {VK_NUMPAD9, 0x49, false};
    case 98:
      return {VK_NUMPAD0, 0x52, false};
    case 99:
      return {VK_DECIMAL, 0x53, false};
    case 100:
      return {VK_OEM_102, 0x56, false};
    case 101:
      return {VK_APPS, 0x5D, true};
    case 135:
      return {VK_OEM_102, 0x73, false};  // Japanese "ro"
    case 136:
      return {VK_KANA, 0x70, false};  // katakana / hiragana
    case 137:
      return {VK_OEM_5, 0x7D, false};  // yen
    case 138:
      return {VK_CONVERT, 0x79, false};
    case 139:
      return {VK_NONCONVERT, 0x7B, false};
    case 224:
      return {VK_CONTROL, 0x1D, false};
    case 225:
      return {VK_SHIFT, 0x2A, false};
    case 226:
      return {VK_MENU, 0x38, false};
    case 227:
      return {VK_LWIN, 0x5B, true};
    case 228:
      return {VK_CONTROL, 0x1D, true};
    case 229:
      // Not extended, unlike right Ctrl and right Alt: SidedModifier recognises this side by its
      // scan code 0x36.
      return {VK_SHIFT, 0x36, false};
    case 230:
      return {VK_MENU, 0x38, true};
    case 231:
      return {VK_RWIN, 0x5C, true};
    default:
      return {0, 0, false};
  }
}

// The keypad's navigation codes with NumLock off.
int KeypadNavigationKey(int vk) {
  switch (vk) {
    case VK_NUMPAD0:
      return VK_INSERT;
    case VK_NUMPAD1:
      return VK_END;
    case VK_NUMPAD2:
      return VK_DOWN;
    case VK_NUMPAD3:
      return VK_NEXT;
    case VK_NUMPAD4:
      return VK_LEFT;
    case VK_NUMPAD5:
      return VK_CLEAR;
    case VK_NUMPAD6:
      return VK_RIGHT;
    case VK_NUMPAD7:
      return VK_HOME;
    case VK_NUMPAD8:
      return VK_UP;
    case VK_NUMPAD9:
      return VK_PRIOR;
    case VK_DECIMAL:
      return VK_DELETE;
    default:
      return vk;
  }
}

// Bit 0x8000: down; bit 1: toggled.
std::array<std::atomic<uint16_t>, 256> g_asyncState{};
// Same layout as g_asyncState, but changed as key and button messages are applied rather than when
// the events arrive.
std::array<std::atomic<uint16_t>, 256> g_syncState{};
std::atomic<int> g_pointerX{0}, g_pointerY{0};
std::atomic<WindowHandle> g_focus{nullptr};

// From 0, a press gives 0x8001, the release 0x0001, the next press 0x8000 and its release 0.
// Setting an already held key down again changes nothing. Codes outside 1 to 255 are ignored, so
// callers may pass 0 for "no key".
void SetState(std::array<std::atomic<uint16_t>, 256>& table, int vk, bool down) {
  if (vk <= 0 || vk > 255) return;
  uint16_t old = table[vk].load(std::memory_order_relaxed);
  uint16_t now = static_cast<uint16_t>(down ? (old | 0x8000) : (old & ~0x8000));
  if (down && !(old & 0x8000)) now ^= 1;  // every new press toggles
  table[vk].store(now, std::memory_order_release);
}

bool AsyncDown(int vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; }

// Generic and sided codes of the modifier keys.
int SidedModifier(int vk, int scan, bool extended) {
  // Both Shift rows have the extended flag clear, so the scan code decides; for Ctrl and Alt the
  // flag does. Zero means the key has no sides.
  if (vk == VK_SHIFT) return scan == 0x36 ? VK_RSHIFT : VK_LSHIFT;
  if (vk == VK_CONTROL) return extended ? VK_RCONTROL : VK_LCONTROL;
  if (vk == VK_MENU) return extended ? VK_RMENU : VK_LMENU;
  return 0;
}

// Updates the sided code and derives the generic one from both sides. With both Shifts held,
// releasing the left clears VK_LSHIFT, but VK_SHIFT stays down because VK_RSHIFT still is. A key
// without sides passes sided as 0.
void SetBothSides(std::array<std::atomic<uint16_t>, 256>& table, int vk, int sided, bool down) {
  if (sided != 0) {
    SetState(table, sided, down);
    // The generic code stays down while either side is.
    int other = (sided == VK_LSHIFT)     ? VK_RSHIFT
                : (sided == VK_RSHIFT)   ? VK_LSHIFT
                : (sided == VK_LCONTROL) ? VK_RCONTROL
                : (sided == VK_RCONTROL) ? VK_LCONTROL
                : (sided == VK_LMENU)    ? VK_RMENU
                                         : VK_LMENU;
    bool otherDown = (table[other].load(std::memory_order_acquire) & 0x8000) != 0;
    SetState(table, vk, down || otherDown);
  } else {
    SetState(table, vk, down);
  }
}

}  // namespace

// With NumLock off only the virtual key of usages 89 to 99 changes. Keypad 7 becomes VK_HOME but
// keeps scan code 0x47 without the extended flag, so it can still be told from the Home key.
KeyMapping MapPhysicalKey(int hidUsage, bool numLock) {
  KeyRow r = RowForUsage(hidUsage);
  KeyMapping m{r.vk, r.scan, r.extended};
  if (!numLock && hidUsage >= 89 && hidUsage <= 99) m.vk = KeypadNavigationKey(r.vk);
  return m;
}

// The low word is a repeat count fixed at 1, and the scan code fills bits 16 to 23. Pressing A
// (0x1E) gives 0x001E0001, releasing it sets bits 30 and 31 as well: 0xC01E0001.
LPARAM MakeKeyLParam(int scanCode, bool extended, bool altContext, bool wasDown, bool up) {
  uint32_t v = 1u | ((static_cast<uint32_t>(scanCode) & 0xFFu) << 16);
  if (extended) v |= 1u << 24;
  if (altContext) v |= 1u << 29;
  if (wasDown) v |= 1u << 30;
  if (up) v |= 1u << 31;
  return static_cast<LPARAM>(v);
}

// Works purely from its argument: altHeld and ctrlHeld must describe the state before this event,
// since Alt's own press and release are handled here. An unmapped key returns a default
// KeyMessage.
KeyMessage TranslateKeyEvent(const KeyEventInfo& e) {
  KeyMapping m = MapPhysicalKey(e.hidUsage, e.numLock);
  KeyMessage out;
  if (m.vk == 0) return out;
  out.vk = m.vk;
  bool isAlt = m.vk == VK_MENU;
  bool sys;
  bool context;
  if (e.down) {
    bool alt = e.altHeld || isAlt;
    // Alt without Ctrl makes a system key, so Alt+F4 is WM_SYSKEYDOWN with bit 29 set, while
    // Ctrl+Alt combinations stay WM_KEYDOWN. F10 is a system key even alone, but then without the
    // Alt bit.
    sys = (alt && !e.ctrlHeld) || m.vk == VK_F10;
    context = sys && alt;
    out.message = sys ? WM_SYSKEYDOWN : WM_KEYDOWN;
  } else {
    // Releasing Alt itself ends the Alt context.
    bool alt = e.altHeld && !isAlt;
    // Releasing Alt is still a system key, yet its context bit is clear: left Alt up gives
    // 0xC0380001.
    sys = ((e.altHeld || isAlt) && !e.ctrlHeld) || m.vk == VK_F10;
    context = sys && alt;
    out.message = sys ? WM_SYSKEYUP : WM_KEYUP;
  }
  // A release reports the key as previously down whatever wasDown says.
  out.lParam = MakeKeyLParam(m.scanCode, m.extended, context, e.down ? e.wasDown : true, !e.down);
  return out;
}

// Takes the numbers from ButtonNumber, not key codes; 0 means there is no message to post.
uint32_t MouseButtonMessage(int button, bool down) {
  switch (button) {
    case 1:
      return down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
    case 2:
      return down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
    case 3:
      return down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
    default:
      return 0;
  }
}

// Reads the asynchronous table, so a button's own change must be recorded before the call for its
// flag to be right.
WPARAM MouseKeyFlags() {
  WPARAM f = 0;
  if (AsyncDown(VK_LBUTTON)) f |= MK_LBUTTON;
  if (AsyncDown(VK_RBUTTON)) f |= MK_RBUTTON;
  if (AsyncDown(VK_MBUTTON)) f |= MK_MBUTTON;
  if (AsyncDown(VK_SHIFT)) f |= MK_SHIFT;
  if (AsyncDown(VK_CONTROL)) f |= MK_CONTROL;
  return f;
}

WPARAM MakeWheelWParam(int notches, WPARAM keyFlags) {
  int delta = notches * WHEEL_DELTA;
  // The delta must fit a signed 16-bit word and stay a whole number of notches. With WHEEL_DELTA
  // at 120 the limit is 273 notches: 300 would be 36000 and becomes 32760, and the negative side
  // stops at -32760.
  if (delta > 32767) delta = 32767 / WHEEL_DELTA * WHEEL_DELTA;
  if (delta < -32768) delta = -32768 / WHEEL_DELTA * WHEEL_DELTA;
  return MakeWParam(static_cast<int>(keyFlags & 0xFFFF), delta);
}

// Returns the down bit alone, which makes the result negative for a held key; toggle state is
// available through GetKeyState.
int16_t GetAsyncKeyState(int vk) {
  if (vk <= 0 || vk > 255) return 0;
  return static_cast<int16_t>(g_asyncState[vk].load(std::memory_order_acquire) & 0x8000);
}

// Keeps both the down bit and the toggle bit, as of the last message applied.
int16_t GetKeyState(int vk) {
  if (vk <= 0 || vk > 255) return 0;
  return static_cast<int16_t>(g_syncState[vk].load(std::memory_order_acquire) & 0x8001);
}

// Sets just the code given: passing VK_SHIFT leaves VK_LSHIFT and VK_RSHIFT as they were.
void SetAsyncKeyDown(int vk, bool down) { SetState(g_asyncState, vk, down); }

void ClearKeyStates() {
  for (int i = 0; i < 256; ++i) {
    // Toggle bits (the lock keys) survive; only the down bits go.
    g_asyncState[i].fetch_and(0x7FFF, std::memory_order_acq_rel);
    g_syncState[i].fetch_and(0x7FFF, std::memory_order_acq_rel);
  }
}

// Writes the toggle bit in both tables and leaves the down bits alone, so a held lock key stays
// held.
void SetKeyToggled(int vk, bool on) {
  if (vk <= 0 || vk > 255) return;
  for (auto* table : {&g_asyncState, &g_syncState}) {
    if (on) {
      (*table)[vk].fetch_or(1, std::memory_order_acq_rel);
    } else {
      (*table)[vk].fetch_and(static_cast<uint16_t>(~1u), std::memory_order_acq_rel);
    }
  }
}

// Brings the synchronous table up to the given message. The side of a modifier is recovered from
// the scan code and extended bit in lParam, because wParam carries the generic code: VK_SHIFT with
// scan code 0x36 also sets VK_RSHIFT. Other messages change nothing.
void ApplyKeyStateOfMessage(uint32_t message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      int vk = static_cast<int>(wParam & 0xFF);
      uint32_t lp = static_cast<uint32_t>(lParam);
      bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
      int sided = SidedModifier(vk, (lp >> 16) & 0xFF, (lp >> 24) & 1);
      if (down && (lp & (1u << 30))) return;  // auto-repeat: no change, no toggle
      SetBothSides(g_syncState, vk, sided, down);
      return;
    }
    case WM_LBUTTONDOWN:
      SetState(g_syncState, VK_LBUTTON, true);
      return;
    case WM_LBUTTONUP:
      SetState(g_syncState, VK_LBUTTON, false);
      return;
    case WM_RBUTTONDOWN:
      SetState(g_syncState, VK_RBUTTON, true);
      return;
    case WM_RBUTTONUP:
      SetState(g_syncState, VK_RBUTTON, false);
      return;
    case WM_MBUTTONDOWN:
      SetState(g_syncState, VK_MBUTTON, true);
      return;
    case WM_MBUTTONUP:
      SetState(g_syncState, VK_MBUTTON, false);
      return;
    default:
      return;
  }
}

void GetCursorPos(int& x, int& y) {
  x = g_pointerX.load(std::memory_order_acquire);
  y = g_pointerY.load(std::memory_order_acquire);
}

void SetPointerPosition(int screenX, int screenY) {
  g_pointerX.store(screenX, std::memory_order_release);
  g_pointerY.store(screenY, std::memory_order_release);
}

WindowHandle GetFocusWindow() { return g_focus.load(std::memory_order_acquire); }
// A null handle never has the focus, even while g_focus itself is null.
bool HasInputFocus(WindowHandle window) { return window != nullptr && GetFocusWindow() == window; }
void SetFocusWindow(WindowHandle window) { g_focus.store(window, std::memory_order_release); }

namespace {

// Reads the old state, builds the message, then updates the asynchronous table. The state changes
// even when no window is found to receive the message.
void HandleKey(const SDL_KeyboardEvent& k) {
  bool down = k.type == SDL_KEYDOWN;
  int usage = static_cast<int>(k.keysym.scancode);
  KeyEventInfo info;
  info.hidUsage = usage;
  info.down = down;
  info.numLock = (k.keysym.mod & KMOD_NUM) != 0;
  // Both are read before this event is recorded, as TranslateKeyEvent needs: when Alt is released,
  // altHeld is still true here.
  info.altHeld = AsyncDown(VK_MENU);
  info.ctrlHeld = AsyncDown(VK_CONTROL);
  KeyMapping m = MapPhysicalKey(usage, info.numLock);
  if (m.vk == 0) return;
  int sided = SidedModifier(m.vk, m.scanCode, m.extended);
  // A modifier's previous state is that of its own side: the other side may be held.
  info.wasDown = AsyncDown(sided != 0 ? sided : m.vk) || (down && k.repeat != 0);
  KeyMessage msg = TranslateKeyEvent(info);
  // A repeat leaves the table alone; a first press or a release is recorded only now, after
  // wasDown was taken from the old state.
  if (!(down && info.wasDown)) SetBothSides(g_asyncState, m.vk, sided, down);
  // The lock keys' toggle bits follow the keyboard's own lock state.
  if (!down) {
    // SetState flips the bit on each new press by counting alone, so it can drift from the
    // keyboard; any key's release puts both tables right again.
    SetKeyToggled(VK_NUMLOCK, (k.keysym.mod & KMOD_NUM) != 0);
    SetKeyToggled(VK_CAPITAL, (k.keysym.mod & KMOD_CAPS) != 0);
  }
  WindowHandle w = WindowFromDisplayId(k.windowID);
  // An event whose window id is unknown goes to the focus window instead.
  if (!w) w = GetFocusWindow();
  if (w) PostMessage(w, msg.message, static_cast<WPARAM>(msg.vk), msg.lParam);
}

// The two side buttons get a key code here but no number from ButtonNumber, so they show in
// GetAsyncKeyState without producing a message.
int ButtonVk(int sdlButton) {
  switch (sdlButton) {
    case SDL_BUTTON_LEFT:
      return VK_LBUTTON;
    case SDL_BUTTON_MIDDLE:
      return VK_MBUTTON;
    case SDL_BUTTON_RIGHT:
      return VK_RBUTTON;
    case SDL_BUTTON_X1:
      return VK_XBUTTON1;
    case SDL_BUTTON_X2:
      return VK_XBUTTON2;
    default:
      return 0;
  }
}

int ButtonNumber(int sdlButton) {
  switch (sdlButton) {
    case SDL_BUTTON_LEFT:
      return 1;
    case SDL_BUTTON_MIDDLE:
      return 2;
    case SDL_BUTTON_RIGHT:
      return 3;
    default:
      return 0;
  }
}

// SDL gives positions relative to the window; the stored pointer is in screen coordinates, as
// GetCursorPos reports it.
void NotePointer(WindowHandle w, int clientX, int clientY) {
  Point s = ClientToScreen(w, Point{clientX, clientY});
  SetPointerPosition(s.x, s.y);
}

}  // namespace

// The argument must point to an SDL_Event; it is untyped so that callers of the header need no SDL
// types. Event types not listed here are ignored.
void HandleSdlInputEvent(const void* sdlEvent) {
  const SDL_Event& e = *static_cast<const SDL_Event*>(sdlEvent);
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      HandleKey(e.key);
      return;
    case SDL_MOUSEMOTION: {
      WindowHandle w = WindowFromDisplayId(e.motion.windowID);
      if (!w) return;
      NotePointer(w, e.motion.x, e.motion.y);
      int cw = 0, ch = 0;
      GetClientSize(w, cw, ch);
      // WM_SETCURSOR is posted only for positions inside the client area and ahead of the move.
      // WM_MOUSEMOVE itself is posted for outside positions too, which can be negative.
      if (e.motion.x >= 0 && e.motion.y >= 0 && e.motion.x < cw && e.motion.y < ch) {
        PostMessage(w, WM_SETCURSOR, reinterpret_cast<WPARAM>(w),
                    MakeLParam(HTCLIENT, WM_MOUSEMOVE));
      }
      PostMessage(w, WM_MOUSEMOVE, MouseKeyFlags(), MakeLParam(e.motion.x, e.motion.y));
      return;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      bool down = e.type == SDL_MOUSEBUTTONDOWN;
      // Recorded before the window lookup, so a release is not lost when the window is unknown. An
      // unmapped button gives code 0, which SetState ignores.
      SetAsyncKeyDown(ButtonVk(e.button.button), down);
      WindowHandle w = WindowFromDisplayId(e.button.windowID);
      if (!w) return;
      NotePointer(w, e.button.x, e.button.y);
      // Every press is a single press: double clicks give no message of their own.
      uint32_t msg = MouseButtonMessage(ButtonNumber(e.button.button), down);
      // The flags already include this event: a left press carries MK_LBUTTON, its release does
      // not.
      if (msg != 0) PostMessage(w, msg, MouseKeyFlags(), MakeLParam(e.button.x, e.button.y));
      return;
    }
    case SDL_MOUSEWHEEL: {
      int notches = e.wheel.y;
      // SDL negates the amounts when the direction is flipped; negating again restores the usual
      // sign, so a flipped -1 counts as 1.
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
      // Purely horizontal scrolling has no vertical notches and ends here.
      if (notches == 0) return;
      // The wheel prefers the focus window over the one named in the event, the reverse of
      // HandleKey.
      WindowHandle w = GetFocusWindow();
      if (!w) w = WindowFromDisplayId(e.wheel.windowID);
      if (!w) return;
      int sx = 0, sy = 0;
      GetCursorPos(sx, sy);
      // The position is in screen coordinates, unlike the client coordinates of moves and buttons,
      // and is the last one NotePointer or SetPointerPosition stored.
      PostMessage(w, WM_MOUSEWHEEL, MakeWheelWParam(notches, MouseKeyFlags()), MakeLParam(sx, sy));
      return;
    }
    default:
      return;
  }
}

}  // namespace quox
