/*
 * Checks the path from a physical key to a window message: a USB HID usage becomes a virtual key
 * and scan code, which are packed with the key's state into a message and its lParam. Mouse
 * buttons, wheel steps and coordinates get the same treatment. The last test feeds such messages
 * into the key state tables, where the asynchronous state and the state seen through messages are
 * kept apart. Those tables are shared by the whole process, so that test clears them before and
 * after.
 */
#include <gtest/gtest.h>

#include "platform/input.h"

namespace quox {
namespace {

// USB HID usages of the keys below.
constexpr int kA = 4, kZ = 29, k1 = 30, k0 = 39, kEnter = 40, kEscape = 41, kF1 = 58,
              kF10 = 67, kF12 = 69, kRight = 79, kLeft = 80, kDown = 81, kUp = 82,
              kKpDivide = 84, kKpEnter = 88, kKp2 = 90, kKp5 = 93, kKp8 = 96, kKp0 = 98,
              kKpPeriod = 99, kLCtrl = 224, kLShift = 225, kLAlt = 226, kRCtrl = 228,
              kRAlt = 230;

// The usage and NumLock state go in; the other three fields are the expected mapping. NumLock
// matters for keypad keys, which share a scan code between their two meanings.
struct MapCase {
  int usage;
  bool numLock;
  int vk;
  int scan;
  bool extended;
};

TEST(KeyMapping, PhysicalKeysGiveVirtualKeysAndScanCodes) {
  const MapCase cases[] = {
      {kA, true, 'A', 0x1E, false},
      {kZ, true, 'Z', 0x2C, false},
      {k1, true, '1', 0x02, false},
      {k0, true, '0', 0x0B, false},
      {kEnter, true, VK_RETURN, 0x1C, false},
      {kEscape, true, VK_ESCAPE, 0x01, false},
      {kF1, true, VK_F1, 0x3B, false},
      {kF10, true, VK_F10, 0x44, false},
      {kF12, true, VK_F12, 0x58, false},
      // The arrow block is extended; the keypad's arrows are not.
      {kLeft, true, VK_LEFT, 0x4B, true},
      {kUp, true, VK_UP, 0x48, true},
      {kRight, true, VK_RIGHT, 0x4D, true},
      {kDown, true, VK_DOWN, 0x50, true},
      {kKp8, true, VK_NUMPAD8, 0x48, false},
      {kKp8, false, VK_UP, 0x48, false},
      {kKp2, true, VK_NUMPAD2, 0x50, false},
      {kKp2, false, VK_DOWN, 0x50, false},
      {kKp5, true, VK_NUMPAD5, 0x4C, false},
      {kKp5, false, VK_CLEAR, 0x4C, false},
      {kKp0, false, VK_INSERT, 0x52, false},
      {kKpPeriod, true, VK_DECIMAL, 0x53, false},
      {kKpPeriod, false, VK_DELETE, 0x53, false},
      // Keypad Enter is Return with the extended bit, whatever NumLock says.
      {kKpEnter, true, VK_RETURN, 0x1C, true},
      {kKpEnter, false, VK_RETURN, 0x1C, true},
      {kKpDivide, false, VK_DIVIDE, 0x35, true},
      // Both sides of a modifier give the generic code; the right one is told apart by
      // its extended bit (Ctrl, Alt) or its scan code (Shift).
      {kLCtrl, true, VK_CONTROL, 0x1D, false},
      {kRCtrl, true, VK_CONTROL, 0x1D, true},
      {kLAlt, true, VK_MENU, 0x38, false},
      {kRAlt, true, VK_MENU, 0x38, true},
      {kLShift, true, VK_SHIFT, 0x2A, false},
      {1, true, 0, 0, false},  // not a key
  };
  for (const MapCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "usage " << c.usage << " numLock " << c.numLock);
    KeyMapping m = MapPhysicalKey(c.usage, c.numLock);
    EXPECT_EQ(m.vk, c.vk);
    EXPECT_EQ(m.scanCode, c.scan);
    EXPECT_EQ(m.extended, c.extended);
  }
}

TEST(KeyMessages, LParamCarriesRepeatScanExtendedContextPreviousAndTransition) {
  // The low 16 bits hold the repeat count, here 1, and the scan code starts at bit 16: 0x1E0000 +
  // 1 = 0x001E0001.
  EXPECT_EQ(static_cast<uint32_t>(MakeKeyLParam(0x1E, false, false, false, false)), 0x001E0001u);
  EXPECT_EQ(static_cast<uint32_t>(MakeKeyLParam(0x1E, false, false, true, false)), 0x401E0001u);
  // A release sets bit 31 and, since the key was down before, bit 30 too, which together give the
  // leading 0xC.
  EXPECT_EQ(static_cast<uint32_t>(MakeKeyLParam(0x1E, false, false, true, true)), 0xC01E0001u);
  // Bit 24 marks an extended key, hence 0x01 above the scan code 0x48.
  EXPECT_EQ(static_cast<uint32_t>(MakeKeyLParam(0x48, true, false, false, false)), 0x01480001u);
  // Bit 29 is the context bit, set when Alt is held.
  EXPECT_EQ(static_cast<uint32_t>(MakeKeyLParam(0x1C, false, true, false, false)), 0x201C0001u);
}

struct KeyCase {
  const char* what;
  KeyEventInfo in;
  uint32_t message;
  int vk;
  uint32_t lParam;
};

TEST(KeyMessages, TranslationFollowsTheSystemKeyRules) {
  // NumLock defaults to on, so a row passes the last argument just to turn it off.
  auto ev = [](int usage, bool down, bool wasDown, bool alt, bool ctrl, bool numLock = true) {
    KeyEventInfo e;
    e.hidUsage = usage;
    e.down = down;
    e.wasDown = wasDown;
    e.altHeld = alt;
    e.ctrlHeld = ctrl;
    e.numLock = numLock;
    return e;
  };
  // Alt's own two rows differ in the context bit: pressing it sets the bit although altHeld is
  // false, and releasing it clears the bit although altHeld is true. Enter released while Alt
  // stays down keeps it, so 0xE01C0001 stands against 0xC0380001.
  const KeyCase cases[] = {
      {"A down", ev(kA, true, false, false, false), WM_KEYDOWN, 'A', 0x001E0001u},
      {"A repeat", ev(kA, true, true, false, false), WM_KEYDOWN, 'A', 0x401E0001u},
      {"A up", ev(kA, false, true, false, false), WM_KEYUP, 'A', 0xC01E0001u},
      {"Up arrow", ev(kUp, true, false, false, false), WM_KEYDOWN, VK_UP, 0x01480001u},
      {"keypad 8, NumLock off", ev(kKp8, true, false, false, false, false), WM_KEYDOWN, VK_UP,
       0x00480001u},
      {"keypad Enter", ev(kKpEnter, true, false, false, false), WM_KEYDOWN, VK_RETURN,
       0x011C0001u},
      // F10 is a system key on its own.
      {"F10 down", ev(kF10, true, false, false, false), WM_SYSKEYDOWN, VK_F10, 0x00440001u},
      {"F10 up", ev(kF10, false, true, false, false), WM_SYSKEYUP, VK_F10, 0xC0440001u},
      // Alt itself, and keys while it is held, are system keys with the context bit.
      {"Alt down", ev(kLAlt, true, false, false, false), WM_SYSKEYDOWN, VK_MENU, 0x20380001u},
      {"Alt+Enter down", ev(kEnter, true, false, true, false), WM_SYSKEYDOWN, VK_RETURN,
       0x201C0001u},
      {"Alt+Enter up", ev(kEnter, false, true, true, false), WM_SYSKEYUP, VK_RETURN,
       0xE01C0001u},
      {"Alt+keypad Enter", ev(kKpEnter, true, false, true, false), WM_SYSKEYDOWN, VK_RETURN,
       0x211C0001u},
      {"Alt+F4", ev(kF1 + 3, true, false, true, false), WM_SYSKEYDOWN, VK_F4, 0x203E0001u},
      {"Alt up", ev(kLAlt, false, true, true, false), WM_SYSKEYUP, VK_MENU, 0xC0380001u},
      // Ctrl+Alt (AltGr) is an ordinary key combination.
      {"Ctrl+Alt+A", ev(kA, true, false, true, true), WM_KEYDOWN, 'A', 0x001E0001u},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.what);
    KeyMessage m = TranslateKeyEvent(c.in);
    EXPECT_EQ(m.message, c.message);
    EXPECT_EQ(m.vk, c.vk);
    EXPECT_EQ(static_cast<uint32_t>(m.lParam), c.lParam);
  }
  // A usage that maps to no key gives message 0, so there is nothing to post.
  EXPECT_EQ(TranslateKeyEvent(ev(1, true, false, false, false)).message, 0u);
}

TEST(MouseMessages, ButtonsAndWheelPacking) {
  // Buttons count 1 left, 2 middle, 3 right; a number beyond these gives 0, not a message.
  EXPECT_EQ(MouseButtonMessage(1, true), WM_LBUTTONDOWN);
  EXPECT_EQ(MouseButtonMessage(3, false), WM_RBUTTONUP);
  EXPECT_EQ(MouseButtonMessage(2, true), WM_MBUTTONDOWN);
  EXPECT_EQ(MouseButtonMessage(4, true), 0u);

  // The high word holds the distance, 2 notches of 120, and the low word the keys held.
  WPARAM up2 = MakeWheelWParam(2, MK_SHIFT);
  EXPECT_EQ(GetWheelDeltaWParam(up2), 240);
  EXPECT_EQ(LoWord(up2), MK_SHIFT);
  EXPECT_EQ(GetWheelDeltaWParam(MakeWheelWParam(-1, 0)), -120);
  // A huge burst saturates at a whole number of notches instead of wrapping.
  EXPECT_EQ(GetWheelDeltaWParam(MakeWheelWParam(1000, 0)), 273 * 120);
  // 273 * 120 = 32760 is the largest multiple of 120 that fits a signed 16-bit word; 274 notches
  // would be 32880 and turn negative.
  EXPECT_EQ(GetWheelDeltaWParam(MakeWheelWParam(-1000, 0)), -273 * 120);

  // A negative coordinate is stored as a 16-bit word, here 0xFFFB, and must be sign-extended on
  // the way out or it would read as 65531.
  LPARAM p = MakeLParam(-5, 300);
  EXPECT_EQ(GetXLParam(p), -5);
  EXPECT_EQ(GetYLParam(p), 300);
}

TEST(KeyState, AsyncAndMessageStatesWithToggle) {
  ClearKeyStates();
  // The toggle bit is set to a known value because the checks below compare whole states, not just
  // the down bit.
  SetKeyToggled('Q', false);
  SetAsyncKeyDown('Q', true);
  EXPECT_EQ(GetAsyncKeyState('Q') & 0x8000, 0x8000);
  EXPECT_EQ(GetKeyState('Q') & 0x8000, 0);  // not yet taken from the queue
  SetAsyncKeyDown('Q', false);
  EXPECT_EQ(GetAsyncKeyState('Q'), 0);

  LPARAM down = MakeKeyLParam(0x10, false, false, false, false);
  // Differs from the first press in the previous-state bit alone, which is how a repeat can be
  // recognised.
  LPARAM repeat = MakeKeyLParam(0x10, false, false, true, false);
  LPARAM up = MakeKeyLParam(0x10, false, false, true, true);
  ApplyKeyStateOfMessage(WM_KEYDOWN, 'Q', down);
  // 0x8000 says the key is down and 1 is the toggle, flipped by the press.
  EXPECT_EQ(static_cast<uint16_t>(GetKeyState('Q')), 0x8001u);
  ApplyKeyStateOfMessage(WM_KEYDOWN, 'Q', repeat);  // auto-repeat does not toggle
  EXPECT_EQ(static_cast<uint16_t>(GetKeyState('Q')), 0x8001u);
  ApplyKeyStateOfMessage(WM_KEYUP, 'Q', up);
  // The release clears the down bit and leaves the toggle alone.
  EXPECT_EQ(GetKeyState('Q'), 1);
  ApplyKeyStateOfMessage(WM_KEYDOWN, 'Q', down);
  ApplyKeyStateOfMessage(WM_KEYUP, 'Q', up);
  // The second press flips the toggle back, so nothing remains after its release.
  EXPECT_EQ(GetKeyState('Q'), 0);

  // Sided modifiers: the generic code stays down while either side is.
  ApplyKeyStateOfMessage(WM_KEYDOWN, VK_SHIFT, MakeKeyLParam(0x2A, false, false, false, false));
  // Both Shift keys arrive as VK_SHIFT, so the scan code decides the side: 0x2A is left, 0x36
  // right.
  ApplyKeyStateOfMessage(WM_KEYDOWN, VK_SHIFT, MakeKeyLParam(0x36, false, false, false, false));
  // Releasing the left key while the right one is held must not clear the generic code.
  ApplyKeyStateOfMessage(WM_KEYUP, VK_SHIFT, MakeKeyLParam(0x2A, false, false, true, true));
  EXPECT_EQ(GetKeyState(VK_LSHIFT) & 0x8000, 0);
  EXPECT_EQ(GetKeyState(VK_RSHIFT) & 0x8000, 0x8000);
  EXPECT_EQ(GetKeyState(VK_SHIFT) & 0x8000, 0x8000);
  ApplyKeyStateOfMessage(WM_KEYUP, VK_SHIFT, MakeKeyLParam(0x36, false, false, true, true));
  EXPECT_EQ(GetKeyState(VK_SHIFT) & 0x8000, 0);

  // For a mouse message the second argument is the mask of buttons held, not a key code; the
  // message itself tells which button changed.
  ApplyKeyStateOfMessage(WM_LBUTTONDOWN, MK_LBUTTON, 0);
  EXPECT_EQ(GetKeyState(VK_LBUTTON) & 0x8000, 0x8000);
  ApplyKeyStateOfMessage(WM_LBUTTONUP, 0, 0);
  EXPECT_EQ(GetKeyState(VK_LBUTTON) & 0x8000, 0);

  // Codes 0, 256 and -1 name no key and must read as up, without reaching outside the tables.
  EXPECT_EQ(GetAsyncKeyState(0), 0);
  EXPECT_EQ(GetAsyncKeyState(256), 0);
  EXPECT_EQ(GetKeyState(-1), 0);
  ClearKeyStates();
}

}  // namespace
}  // namespace quox
