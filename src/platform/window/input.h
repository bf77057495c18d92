// Keyboard and pointer input: virtual-key codes, the translation of physical keys into
// key messages with their packed lParam, and the key and pointer state that the UI thread
// writes and every thread reads.
#pragma once
#include <cstdint>

#include "platform/messages.h"
#include "platform/widgets/msgbox.h"
#include "platform/winapi.h"

namespace quox {

// Virtual-key codes beyond those of winapi.h.
constexpr int VK_XBUTTON1 = 0x05;
constexpr int VK_XBUTTON2 = 0x06;
constexpr int VK_CLEAR = 0x0C;
constexpr int VK_CAPITAL = 0x14;
constexpr int VK_KANA = 0x15;
constexpr int VK_KANJI = 0x19;
constexpr int VK_CONVERT = 0x1C;
constexpr int VK_NONCONVERT = 0x1D;
constexpr int VK_SNAPSHOT = 0x2C;
constexpr int VK_LWIN = 0x5B;
constexpr int VK_RWIN = 0x5C;
constexpr int VK_APPS = 0x5D;
constexpr int VK_NUMPAD0 = 0x60;
constexpr int VK_NUMPAD1 = 0x61;
constexpr int VK_NUMPAD2 = 0x62;
constexpr int VK_NUMPAD3 = 0x63;
constexpr int VK_NUMPAD4 = 0x64;
constexpr int VK_NUMPAD5 = 0x65;
constexpr int VK_NUMPAD6 = 0x66;
constexpr int VK_NUMPAD7 = 0x67;
constexpr int VK_NUMPAD8 = 0x68;
constexpr int VK_NUMPAD9 = 0x69;
constexpr int VK_MULTIPLY = 0x6A;
constexpr int VK_ADD = 0x6B;
constexpr int VK_SUBTRACT = 0x6D;
constexpr int VK_DECIMAL = 0x6E;
constexpr int VK_DIVIDE = 0x6F;
constexpr int VK_F2 = 0x71;
constexpr int VK_F3 = 0x72;
constexpr int VK_F4 = 0x73;
constexpr int VK_F5 = 0x74;
constexpr int VK_F6 = 0x75;
constexpr int VK_F7 = 0x76;
constexpr int VK_F8 = 0x77;
constexpr int VK_F9 = 0x78;
constexpr int VK_F11 = 0x7A;
constexpr int VK_F24 = 0x87;
constexpr int VK_NUMLOCK = 0x90;
constexpr int VK_SCROLL = 0x91;
constexpr int VK_LSHIFT = 0xA0;
constexpr int VK_RSHIFT = 0xA1;
constexpr int VK_LCONTROL = 0xA2;
constexpr int VK_RCONTROL = 0xA3;
constexpr int VK_LMENU = 0xA4;
constexpr int VK_RMENU = 0xA5;
constexpr int VK_OEM_1 = 0xBA;     // ;:
constexpr int VK_OEM_PLUS = 0xBB;  // =+
constexpr int VK_OEM_COMMA = 0xBC;
constexpr int VK_OEM_MINUS = 0xBD;
constexpr int VK_OEM_PERIOD = 0xBE;
constexpr int VK_OEM_2 = 0xBF;    // /?
constexpr int VK_OEM_3 = 0xC0;    // `~
constexpr int VK_OEM_4 = 0xDB;    // [{
constexpr int VK_OEM_5 = 0xDC;    // \|
constexpr int VK_OEM_6 = 0xDD;    // ]}
constexpr int VK_OEM_7 = 0xDE;    // '"
constexpr int VK_OEM_102 = 0xE2;  // the extra key of ISO and Japanese keyboards

// A physical key, named by its USB HID keyboard usage (the numbering SDL's scan codes
// use: 4 = A, 30 = 1, 40 = Return, 58 = F1, 79-82 = arrows, 83-99 = keypad, 224-231 =
// modifiers).
struct KeyMapping {
  int vk = 0;        // 0: a key without a virtual-key code
  int scanCode = 0;  // the keyboard's set-1 scan code
  bool extended = false;
};
KeyMapping MapPhysicalKey(int hidUsage, bool numLock);

// The input that decides a key message.
struct KeyEventInfo {
  int hidUsage = 0;
  bool down = false;
  bool wasDown = false;   // the key was already down (auto-repeat, or an up event)
  bool altHeld = false;   // Alt was held before this event
  bool ctrlHeld = false;  // Ctrl was held before this event
  bool numLock = false;
};
struct KeyMessage {
  uint32_t message = 0;  // WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP; 0: none
  int vk = 0;
  LPARAM lParam = 0;
};
// WM_SYSKEYDOWN / WM_SYSKEYUP while Alt is held without Ctrl, for the Alt key itself and
// for F10; WM_KEYDOWN / WM_KEYUP otherwise.
KeyMessage TranslateKeyEvent(const KeyEventInfo& e);
// Repeat count 1, scan code in bits 16-23, extended bit 24, Alt context bit 29,
// previous-state bit 30, transition bit 31.
LPARAM MakeKeyLParam(int scanCode, bool extended, bool altContext, bool wasDown, bool up);

// Mouse messages. Buttons: 1 left, 2 middle, 3 right (other buttons give no message).
uint32_t MouseButtonMessage(int button, bool down);
// MK_* flags from the key state table.
WPARAM MouseKeyFlags();
// WM_MOUSEWHEEL's wParam for notches (up positive) and the modifier flags.
WPARAM MakeWheelWParam(int notches, WPARAM keyFlags);

// Key state, indexed by virtual-key code (mouse buttons included).
// The asynchronous state: 0x8000 while the key is down now.
int16_t GetAsyncKeyState(int vk);
// The state as of the last key or button message taken from the queue: 0x8000 while
// down, bit 0 toggled by every press (for the lock keys: whether the lock is on).
int16_t GetKeyState(int vk);
// The UI thread's writers (also used by tests).
void SetAsyncKeyDown(int vk, bool down);
void ClearKeyStates();
// Sets the toggle bit (the lock keys' on state) in both states.
void SetKeyToggled(int vk, bool on);
// Updates the synchronous state from a key or button message taken from the queue.
void ApplyKeyStateOfMessage(uint32_t message, WPARAM wParam, LPARAM lParam);

// The pointer's last known position in screen coordinates (any thread).
void GetCursorPos(int& x, int& y);
void SetPointerPosition(int screenX, int screenY);

// The window that has the keyboard focus (null: none of ours).
WindowHandle GetFocusWindow();
bool HasInputFocus(WindowHandle window);
void SetFocusWindow(WindowHandle window);

// For the UI loop: translates one SDL input event (keys, buttons, motion, wheel) into
// posted messages and state changes. The argument is an SDL_Event.
void HandleSdlInputEvent(const void* sdlEvent);

}  // namespace quox
