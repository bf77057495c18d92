/*
 * Checks input translation in two stages. First the plain functions are fed tables: a key's USB
 * usage becomes a virtual key and scan code, those become a message with packed lParam bits, and
 * mouse buttons and wheel notches are packed likewise. Then hand-built SDL events go through
 * HandleSdlInputEvent into the window's queue and are read back with PeekMessage. Two key states
 * run alongside: the async one follows the physical event, the other follows messages as they are
 * taken. Both outlive a single call, so tests that press keys clear them, and the order of presses
 * matters.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/window/input.h"
#include "platform/window/ui.h"
#include "platform/window/window.h"

namespace quox {
namespace {

// USB HID usages of the keys below.
constexpr int kA = 4, kZ = 29, k1 = 30, k0 = 39, kEnter = 40, kEscape = 41, kF1 = 58, kF10 = 67,
              kF12 = 69, kRight = 79, kLeft = 80, kDown = 81, kUp = 82, kKpDivide = 84,
              kKpEnter = 88, kKp2 = 90, kKp5 = 93, kKp8 = 96, kKp0 = 98, kKpPeriod = 99,
              kLCtrl = 224, kLShift = 225, kLAlt = 226, kRCtrl = 228, kRAlt = 230;

// One row of the mapping table: usage and numLock go in, the other three are expected back. A
// usage that is no key expects vk 0 and scan 0.
struct MapCase {
  int usage;
  bool numLock;
  int vk;
  int scan;
  bool extended;
};

// NumLock changes the virtual key of the keypad digits and the period but leaves their scan code
// alone: keypad 8 is VK_NUMPAD8 or VK_UP, with 0x48 both times. The arrow block shares that 0x48,
// so the extended flag is what separates the two Up keys.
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
  // The checks in the loop do not stop at a failure, so the trace names the row that a failed line
  // belongs to.
  for (const MapCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "usage " << c.usage << " numLock " << c.numLock);
    KeyMapping m = MapPhysicalKey(c.usage, c.numLock);
    EXPECT_EQ(m.vk, c.vk);
    EXPECT_EQ(m.scanCode, c.scan);
    EXPECT_EQ(m.extended, c.extended);
  }
}

// The arguments after the scan code are extended, context, previously down and released. They land
// in bits 24, 29, 30 and 31, above the scan code in bits 16 to 23 and a repeat count of 1. A
// release of A is thus 0x80000000 + 0x40000000 + 0x1E0000 + 1 = 0xC01E0001. The cast keeps the low
// 32 bits, so sign extension from bit 31 cannot upset the comparison.
TEST(KeyMessages, LParamCarriesRepeatScanExtendedContextPreviousAndTransition) {
  EXPECT_EQ(static_cast<uint32_t>(MakeKeyLParam(0x1E, false, false, false, false)), 0x001E0001u);
  EXPECT_EQ(static_cast<uint32_t>(MakeKeyLParam(0x1E, false, false, true, false)), 0x401E0001u);
  EXPECT_EQ(static_cast<uint32_t>(MakeKeyLParam(0x1E, false, false, true, true)), 0xC01E0001u);
  EXPECT_EQ(static_cast<uint32_t>(MakeKeyLParam(0x48, true, false, false, false)), 0x01480001u);
  EXPECT_EQ(static_cast<uint32_t>(MakeKeyLParam(0x1C, false, true, false, false)), 0x201C0001u);
}

// A single event and the complete message expected from it; the text in what labels the row when a
// check fails.
struct KeyCase {
  const char* what;
  KeyEventInfo in;
  uint32_t message;
  int vk;
  uint32_t lParam;
};

TEST(KeyMessages, TranslationFollowsTheSystemKeyRules) {
  // NumLock defaults to on, so a row has to name it just where the keypad should give navigation
  // keys.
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
  // The context bit is not a plain copy of altHeld. Alt going down has altHeld false yet carries
  // the bit (0x20380001), while Alt going up has altHeld true and lacks it (0xC0380001). With Alt
  // held, Enter going up sets all three top bits: 0xE01C0001. F4 is written as kF1 + 3 because the
  // function key usages are consecutive.
  const KeyCase cases[] = {
      {"A down", ev(kA, true, false, false, false), WM_KEYDOWN, 'A', 0x001E0001u},
      {"A repeat", ev(kA, true, true, false, false), WM_KEYDOWN, 'A', 0x401E0001u},
      {"A up", ev(kA, false, true, false, false), WM_KEYUP, 'A', 0xC01E0001u},
      {"Up arrow", ev(kUp, true, false, false, false), WM_KEYDOWN, VK_UP, 0x01480001u},
      {"keypad 8, NumLock off", ev(kKp8, true, false, false, false, false), WM_KEYDOWN, VK_UP,
       0x00480001u},
      {"keypad Enter", ev(kKpEnter, true, false, false, false), WM_KEYDOWN, VK_RETURN, 0x011C0001u},
      // F10 is a system key on its own.
      {"F10 down", ev(kF10, true, false, false, false), WM_SYSKEYDOWN, VK_F10, 0x00440001u},
      {"F10 up", ev(kF10, false, true, false, false), WM_SYSKEYUP, VK_F10, 0xC0440001u},
      // Alt itself, and keys while it is held, are system keys with the context bit.
      {"Alt down", ev(kLAlt, true, false, false, false), WM_SYSKEYDOWN, VK_MENU, 0x20380001u},
      {"Alt+Enter down", ev(kEnter, true, false, true, false), WM_SYSKEYDOWN, VK_RETURN,
       0x201C0001u},
      {"Alt+Enter up", ev(kEnter, false, true, true, false), WM_SYSKEYUP, VK_RETURN, 0xE01C0001u},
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
  // A usage without a key yields message 0, which stands for nothing to post.
  EXPECT_EQ(TranslateKeyEvent(ev(1, true, false, false, false)).message, 0u);
}

TEST(MouseMessages, ButtonsAndWheelPacking) {
  // Button numbers follow SDL: 1 is left, 2 middle and 3 right. Number 4 has no message here and
  // gives 0.
  EXPECT_EQ(MouseButtonMessage(1, true), WM_LBUTTONDOWN);
  EXPECT_EQ(MouseButtonMessage(3, false), WM_RBUTTONUP);
  EXPECT_EQ(MouseButtonMessage(2, true), WM_MBUTTONDOWN);
  EXPECT_EQ(MouseButtonMessage(4, true), 0u);

  // A notch is 120 units in the signed high word, and the held-key flags share the low word. Two
  // notches make 240, and MK_SHIFT must come back unchanged beside them.
  WPARAM up2 = MakeWheelWParam(2, MK_SHIFT);
  EXPECT_EQ(GetWheelDeltaWParam(up2), 240);
  EXPECT_EQ(LoWord(up2), MK_SHIFT);
  EXPECT_EQ(GetWheelDeltaWParam(MakeWheelWParam(-1, 0)), -120);
  // A huge burst saturates at a whole number of notches instead of wrapping.
  EXPECT_EQ(GetWheelDeltaWParam(MakeWheelWParam(1000, 0)), 273 * 120);
  // 273 * 120 = 32760 is the last whole notch that fits a signed 16-bit word; 274 notches would be
  // 32880, past 32767, and would change sign.
  EXPECT_EQ(GetWheelDeltaWParam(MakeWheelWParam(-1000, 0)), -273 * 120);

  // A negative x is stored as the 16-bit pattern 0xFFFB. Reading it back must extend the sign, or
  // a point left of the origin would turn into 65531.
  LPARAM p = MakeLParam(-5, 300);
  EXPECT_EQ(GetXLParam(p), -5);
  EXPECT_EQ(GetYLParam(p), 300);
}

TEST(KeyState, AsyncAndMessageStatesWithToggle) {
  ClearKeyStates();
  // The toggle bit gets a known start, because the exact values below include it.
  SetKeyToggled('Q', false);
  SetAsyncKeyDown('Q', true);
  EXPECT_EQ(GetAsyncKeyState('Q') & 0x8000, 0x8000);
  EXPECT_EQ(GetKeyState('Q') & 0x8000, 0);  // not yet taken from the queue
  SetAsyncKeyDown('Q', false);
  EXPECT_EQ(GetAsyncKeyState('Q'), 0);

  // The three lParams differ in bits 30 and 31 alone: a first press has neither, a repeat has bit
  // 30 and a release has both.
  LPARAM down = MakeKeyLParam(0x10, false, false, false, false);
  LPARAM repeat = MakeKeyLParam(0x10, false, false, true, false);
  LPARAM up = MakeKeyLParam(0x10, false, false, true, true);
  ApplyKeyStateOfMessage(WM_KEYDOWN, 'Q', down);
  // 0x8001 is the down bit plus the toggle bit. The cast to 16 bits is needed because the down bit
  // makes the signed return value negative.
  EXPECT_EQ(static_cast<uint16_t>(GetKeyState('Q')), 0x8001u);
  ApplyKeyStateOfMessage(WM_KEYDOWN, 'Q', repeat);  // auto-repeat does not toggle
  EXPECT_EQ(static_cast<uint16_t>(GetKeyState('Q')), 0x8001u);
  ApplyKeyStateOfMessage(WM_KEYUP, 'Q', up);
  // The release clears the down bit and leaves the toggle at 1; the next full press flips it back
  // to 0.
  EXPECT_EQ(GetKeyState('Q'), 1);
  ApplyKeyStateOfMessage(WM_KEYDOWN, 'Q', down);
  ApplyKeyStateOfMessage(WM_KEYUP, 'Q', up);
  EXPECT_EQ(GetKeyState('Q'), 0);

  // Sided modifiers: the generic code stays down while either side is.
  ApplyKeyStateOfMessage(WM_KEYDOWN, VK_SHIFT, MakeKeyLParam(0x2A, false, false, false, false));
  // Both messages carry VK_SHIFT, so the scan code alone tells the sides apart: 0x2A is left and
  // 0x36 is right.
  ApplyKeyStateOfMessage(WM_KEYDOWN, VK_SHIFT, MakeKeyLParam(0x36, false, false, false, false));
  ApplyKeyStateOfMessage(WM_KEYUP, VK_SHIFT, MakeKeyLParam(0x2A, false, false, true, true));
  EXPECT_EQ(GetKeyState(VK_LSHIFT) & 0x8000, 0);
  EXPECT_EQ(GetKeyState(VK_RSHIFT) & 0x8000, 0x8000);
  EXPECT_EQ(GetKeyState(VK_SHIFT) & 0x8000, 0x8000);
  ApplyKeyStateOfMessage(WM_KEYUP, VK_SHIFT, MakeKeyLParam(0x36, false, false, true, true));
  EXPECT_EQ(GetKeyState(VK_SHIFT) & 0x8000, 0);

  ApplyKeyStateOfMessage(WM_LBUTTONDOWN, MK_LBUTTON, 0);
  EXPECT_EQ(GetKeyState(VK_LBUTTON) & 0x8000, 0x8000);
  ApplyKeyStateOfMessage(WM_LBUTTONUP, 0, 0);
  EXPECT_EQ(GetKeyState(VK_LBUTTON) & 0x8000, 0);

  // Codes outside 1 to 255 must read as not pressed, including a negative one that would otherwise
  // index before a table.
  EXPECT_EQ(GetAsyncKeyState(0), 0);
  EXPECT_EQ(GetAsyncKeyState(256), 0);
  EXPECT_EQ(GetKeyState(-1), 0);
  ClearKeyStates();
}

// The SDL layer itself: physical events in, queued messages and key state out.
class SdlInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SDL chooses its video driver when video starts, so the variable has to be set before InitUi.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_TRUE(InitUi());
    GameWindowParams p;
    p.x = 100;
    p.y = 50;
    p.clientWidth = 320;
    p.clientHeight = 240;
    window = CreateGameWindow(p, nullptr);
    ASSERT_NE(window, nullptr);
    sdlId = SDL_GetWindowID(static_cast<SDL_Window*>(DisplayWindowOf(window)));
    Message m;
    // Creating the window may queue messages of its own. They are drained here so that the first
    // Next() in a test returns what that test caused.
    while (PeekMessage(m, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  void TearDown() override {
    // Key state does not belong to the window, so a key left down by a test would otherwise carry
    // over into the next one.
    ClearKeyStates();
    ShutdownUi();
  }

  // Hands the event straight to the handler without SDL's queue, so its message is ready on
  // return. The key symbol stays zero, which makes the result depend on the scancode. NumLock and
  // Alt come from mod, as SDL would report them with the event.
  void Key(SDL_Scancode code, bool down, uint16_t mod, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = sdlId;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = code;
    e.key.keysym.mod = mod;
    HandleSdlInputEvent(&e);
  }
  // The next queued message of the window (message 0 when there is none).
  Message Next() {
    Message m;
    if (!PeekMessage(m, window, 0, 0, PM_REMOVE)) m = Message{};
    return m;
  }

  WindowHandle window = nullptr;
  uint32_t sdlId = 0;
};

TEST_F(SdlInputTest, KeyEventsBecomeKeyMessagesWithTheirStateBits) {
  struct Step {
    const char* what;
    SDL_Scancode code;
    bool down;
    uint16_t mod;
    bool repeat;
    uint32_t message;
    int vk;
    uint32_t lParam;
  };
  const uint16_t num = KMOD_NUM;
  // The rows form one sequence and cannot be reordered freely: a repeat or release needs its press
  // before it. Alt's release arrives with the Alt modifier already gone and must still be a system
  // key, while the Enter after it is an ordinary one again.
  const Step steps[] = {
      {"A down", SDL_SCANCODE_A, true, num, false, WM_KEYDOWN, 'A', 0x001E0001u},
      {"A repeat", SDL_SCANCODE_A, true, num, true, WM_KEYDOWN, 'A', 0x401E0001u},
      {"A up", SDL_SCANCODE_A, false, num, false, WM_KEYUP, 'A', 0xC01E0001u},
      {"keypad 8, NumLock on", SDL_SCANCODE_KP_8, true, num, false, WM_KEYDOWN, VK_NUMPAD8,
       0x00480001u},
      {"keypad 8 up", SDL_SCANCODE_KP_8, false, num, false, WM_KEYUP, VK_NUMPAD8, 0xC0480001u},
      {"keypad 8, NumLock off", SDL_SCANCODE_KP_8, true, 0, false, WM_KEYDOWN, VK_UP, 0x00480001u},
      {"keypad 8 up, NumLock off", SDL_SCANCODE_KP_8, false, 0, false, WM_KEYUP, VK_UP,
       0xC0480001u},
      {"F10", SDL_SCANCODE_F10, true, num, false, WM_SYSKEYDOWN, VK_F10, 0x00440001u},
      {"F10 up", SDL_SCANCODE_F10, false, num, false, WM_SYSKEYUP, VK_F10, 0xC0440001u},
      {"Alt down", SDL_SCANCODE_LALT, true, num | KMOD_LALT, false, WM_SYSKEYDOWN, VK_MENU,
       0x20380001u},
      {"Alt+keypad Enter", SDL_SCANCODE_KP_ENTER, true, num | KMOD_LALT, false, WM_SYSKEYDOWN,
       VK_RETURN, 0x211C0001u},
      {"Alt+keypad Enter up", SDL_SCANCODE_KP_ENTER, false, num | KMOD_LALT, false, WM_SYSKEYUP,
       VK_RETURN, 0xE11C0001u},
      {"Alt up", SDL_SCANCODE_LALT, false, num, false, WM_SYSKEYUP, VK_MENU, 0xC0380001u},
      {"Enter after Alt", SDL_SCANCODE_RETURN, true, num, false, WM_KEYDOWN, VK_RETURN,
       0x001C0001u},
      {"Enter up", SDL_SCANCODE_RETURN, false, num, false, WM_KEYUP, VK_RETURN, 0xC01C0001u},
      // The second Shift is a new press of its own key, not a repeat of the first.
      {"left Shift", SDL_SCANCODE_LSHIFT, true, num | KMOD_LSHIFT, false, WM_KEYDOWN, VK_SHIFT,
       0x002A0001u},
      {"right Shift", SDL_SCANCODE_RSHIFT, true, num | KMOD_SHIFT, false, WM_KEYDOWN, VK_SHIFT,
       0x00360001u},
      {"left Shift up", SDL_SCANCODE_LSHIFT, false, num | KMOD_RSHIFT, false, WM_KEYUP, VK_SHIFT,
       0xC02A0001u},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    Key(s.code, s.down, s.mod, s.repeat);
    Message m = Next();
    EXPECT_EQ(m.message, s.message);
    EXPECT_EQ(m.wParam, static_cast<WPARAM>(s.vk));
    EXPECT_EQ(static_cast<uint32_t>(m.lParam), s.lParam);
    // Each event gives exactly one message; a second one would also shift every later row.
    EXPECT_EQ(Next().message, 0u);
  }
  // The right Shift is still held: both states say so.
  EXPECT_NE(GetAsyncKeyState(VK_SHIFT) & 0x8000, 0);
  EXPECT_NE(GetAsyncKeyState(VK_RSHIFT) & 0x8000, 0);
  EXPECT_EQ(GetAsyncKeyState(VK_LSHIFT) & 0x8000, 0);
  EXPECT_NE(GetKeyState(VK_SHIFT) & 0x8000, 0);
  // With the last Shift released, the generic code must fall too. The message state is masked with
  // 0x8000 because its toggle bit may still be set from the presses above.
  Key(SDL_SCANCODE_RSHIFT, false, num);
  EXPECT_EQ(static_cast<uint32_t>(Next().lParam), 0xC0360001u);
  EXPECT_EQ(GetAsyncKeyState(VK_SHIFT), 0);
  EXPECT_EQ(GetKeyState(VK_SHIFT) & 0x8000, 0);
}

TEST_F(SdlInputTest, MouseInClientCoordinatesWheelInScreenCoordinates) {
  int wx = 0, wy = 0;
  // The position is asked for instead of assuming the requested 100, 50, since the wheel check
  // below needs the real origin.
  ASSERT_TRUE(GetWindowPosition(window, wx, wy));
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = sdlId;
  e.motion.x = 10;
  e.motion.y = 20;
  HandleSdlInputEvent(&e);
  Message m = Next();
  EXPECT_EQ(m.message, WM_SETCURSOR);
  m = Next();
  EXPECT_EQ(m.message, WM_MOUSEMOVE);
  EXPECT_EQ(GetXLParam(m.lParam), 10);
  EXPECT_EQ(GetYLParam(m.lParam), 20);

  // A second click in quick succession is one more press, never a double click.
  for (int clicks = 1; clicks <= 2; ++clicks) {
    e = SDL_Event{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = sdlId;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = SDL_PRESSED;
    e.button.clicks = static_cast<uint8_t>(clicks);
    e.button.x = 30;
    e.button.y = 40;
    HandleSdlInputEvent(&e);
    m = Next();
    EXPECT_EQ(m.message, WM_LBUTTONDOWN);
    EXPECT_EQ(m.wParam & MK_LBUTTON, MK_LBUTTON);
    EXPECT_EQ(GetXLParam(m.lParam), 30);
    EXPECT_EQ(GetYLParam(m.lParam), 40);
    // The same event is reused, so the release keeps the button and the point 30, 40. On the press
    // wParam includes the button itself; on the release it no longer does.
    e.type = SDL_MOUSEBUTTONUP;
    e.button.state = SDL_RELEASED;
    HandleSdlInputEvent(&e);
    m = Next();
    EXPECT_EQ(m.message, WM_LBUTTONUP);
    EXPECT_EQ(m.wParam & MK_LBUTTON, 0u);
  }

  e = SDL_Event{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.windowID = sdlId;
  e.wheel.y = -2;
  HandleSdlInputEvent(&e);
  m = Next();
  EXPECT_EQ(m.message, WM_MOUSEWHEEL);
  EXPECT_EQ(GetWheelDeltaWParam(m.wParam), -240);
  // The wheel event is given no position, so the point is the last one the pointer was seen at,
  // 30, 40, moved by the window's origin. A window at 100, 50 would give 130, 90.
  EXPECT_EQ(GetXLParam(m.lParam), wx + 30);
  EXPECT_EQ(GetYLParam(m.lParam), wy + 40);
}

}  // namespace
}  // namespace quox
