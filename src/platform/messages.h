// Window messages and their packing, with the classic desktop numbering (our own
// definitions, same values), so that window procedures read as they always have.
#pragma once
#include <cstdint>

namespace quox {

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

// System messages.
constexpr uint32_t WM_NULL = 0x0000;
constexpr uint32_t WM_CREATE = 0x0001;
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_MOVE = 0x0003;
constexpr uint32_t WM_SIZE = 0x0005;
constexpr uint32_t WM_ACTIVATE = 0x0006;
constexpr uint32_t WM_SETFOCUS = 0x0007;
constexpr uint32_t WM_KILLFOCUS = 0x0008;
constexpr uint32_t WM_SETTEXT = 0x000C;
constexpr uint32_t WM_PAINT = 0x000F;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_ERASEBKGND = 0x0014;
constexpr uint32_t WM_SHOWWINDOW = 0x0018;
constexpr uint32_t WM_ACTIVATEAPP = 0x001C;
constexpr uint32_t WM_SETCURSOR = 0x0020;
constexpr uint32_t WM_WINDOWPOSCHANGED = 0x0047;
constexpr uint32_t WM_CONTEXTMENU = 0x007B;
constexpr uint32_t WM_DISPLAYCHANGE = 0x007E;
constexpr uint32_t WM_SETICON = 0x0080;
constexpr uint32_t WM_NCCREATE = 0x0081;
constexpr uint32_t WM_NCDESTROY = 0x0082;
constexpr uint32_t WM_KEYFIRST = 0x0100;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_CHAR = 0x0102;
constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
constexpr uint32_t WM_SYSKEYUP = 0x0105;
constexpr uint32_t WM_SYSCHAR = 0x0106;
constexpr uint32_t WM_KEYLAST = 0x0109;
constexpr uint32_t WM_INITDIALOG = 0x0110;
constexpr uint32_t WM_COMMAND = 0x0111;
constexpr uint32_t WM_SYSCOMMAND = 0x0112;
constexpr uint32_t WM_TIMER = 0x0113;
constexpr uint32_t WM_INITMENUPOPUP = 0x0117;
constexpr uint32_t WM_CTLCOLOREDIT = 0x0133;
constexpr uint32_t WM_MOUSEFIRST = 0x0200;
constexpr uint32_t WM_MOUSEMOVE = 0x0200;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_LBUTTONUP = 0x0202;
constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;  // never generated
constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr uint32_t WM_RBUTTONUP = 0x0205;
constexpr uint32_t WM_RBUTTONDBLCLK = 0x0206;  // never generated
constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
constexpr uint32_t WM_MBUTTONUP = 0x0208;
constexpr uint32_t WM_MBUTTONDBLCLK = 0x0209;  // never generated
constexpr uint32_t WM_MOUSEWHEEL = 0x020A;
constexpr uint32_t WM_MOUSELAST = 0x020A;
constexpr uint32_t WM_ENTERMENULOOP = 0x0211;
constexpr uint32_t WM_EXITMENULOOP = 0x0212;
constexpr uint32_t WM_SIZING = 0x0214;
constexpr uint32_t WM_WTSSESSION_CHANGE = 0x02B1;
constexpr uint32_t MM_MCINOTIFY = 0x03B9;
constexpr uint32_t WM_USER = 0x0400;
constexpr uint32_t WM_APP = 0x8000;

// The engine's private messages.
constexpr uint32_t WM_APP_CREATEWINDOW = 0x8001;
constexpr uint32_t WM_APP_DESTROYWINDOW = 0x8002;
constexpr uint32_t WM_APP_SAVEMENU = 0x8003;
constexpr uint32_t WM_APP_LOADMENU = 0x8004;
constexpr uint32_t WM_APP_FONTMENU = 0x8005;
constexpr uint32_t WM_APP_HOOKREMOVED = 0x8007;
constexpr uint32_t WM_APP_MOVIEOPEN = 0x8008;
constexpr uint32_t WM_APP_MOVIECLOSE = 0x8009;
constexpr uint32_t WM_APP_CONFIRM = 0x800A;
constexpr uint32_t WM_APP_SHOWCURSOR = 0x800B;
constexpr uint32_t WM_APP_HIDECURSOR = 0x800C;
constexpr uint32_t WM_APP_SAVESYSTEMFILE = 0x800D;
constexpr uint32_t WM_APP_SAVEALREADYREAD = 0x800E;
constexpr uint32_t WM_APP_SAVEFILEDIALOG = 0x800F;
constexpr uint32_t WM_APP_NOTIFY = 0x8010;
constexpr uint32_t WM_APP_ASKYESNO = 0x8011;
constexpr uint32_t WM_APP_INPUTDIALOG = 0x8012;
constexpr uint32_t WM_APP_HIDETEXTWINDOW = 0x8064;

// WM_ACTIVATE: low word of wParam.
constexpr uint32_t WA_INACTIVE = 0;
constexpr uint32_t WA_ACTIVE = 1;
constexpr uint32_t WA_CLICKACTIVE = 2;

// WM_SIZE: wParam.
constexpr uint32_t SIZE_RESTORED = 0;
constexpr uint32_t SIZE_MINIMIZED = 1;
constexpr uint32_t SIZE_MAXIMIZED = 2;

// WM_SIZING: the dragged edge in wParam.
constexpr uint32_t WMSZ_LEFT = 1;
constexpr uint32_t WMSZ_RIGHT = 2;
constexpr uint32_t WMSZ_TOP = 3;
constexpr uint32_t WMSZ_TOPLEFT = 4;
constexpr uint32_t WMSZ_TOPRIGHT = 5;
constexpr uint32_t WMSZ_BOTTOM = 6;
constexpr uint32_t WMSZ_BOTTOMLEFT = 7;
constexpr uint32_t WMSZ_BOTTOMRIGHT = 8;

// WM_SETCURSOR: hit-test code in the low word of lParam.
constexpr uint32_t HTCLIENT = 1;

// Mouse messages: wParam flags of the buttons and modifiers held.
constexpr uint32_t MK_LBUTTON = 0x0001;
constexpr uint32_t MK_RBUTTON = 0x0002;
constexpr uint32_t MK_SHIFT = 0x0004;
constexpr uint32_t MK_CONTROL = 0x0008;
constexpr uint32_t MK_MBUTTON = 0x0010;
constexpr int WHEEL_DELTA = 120;

constexpr uint32_t MCI_NOTIFY_SUCCESSFUL = 0x0001;

// Window styles, kept on the window objects for size calculations.
constexpr uint32_t WS_OVERLAPPED = 0x00000000u;
constexpr uint32_t WS_POPUP = 0x80000000u;
constexpr uint32_t WS_CHILD = 0x40000000u;
constexpr uint32_t WS_VISIBLE = 0x10000000u;
constexpr uint32_t WS_CAPTION = 0x00C00000u;
constexpr uint32_t WS_SYSMENU = 0x00080000u;
constexpr uint32_t WS_THICKFRAME = 0x00040000u;
constexpr uint32_t WS_MINIMIZEBOX = 0x00020000u;
constexpr uint32_t WS_MAXIMIZEBOX = 0x00010000u;
constexpr uint32_t WS_EX_TOPMOST = 0x00000008u;
constexpr uint32_t WS_EX_TRANSPARENT = 0x00000020u;
constexpr uint32_t WS_EX_TOOLWINDOW = 0x00000080u;
constexpr uint32_t WS_EX_APPWINDOW = 0x00040000u;

// Message-box flags beyond the button and icon bits (accepted, without effect here).
constexpr uint32_t MB_SETFOREGROUND = 0x00010000u;
constexpr uint32_t MB_TOPMOST = 0x00040000u;

// Packing helpers.
constexpr uint16_t LoWord(uintptr_t v) { return static_cast<uint16_t>(v & 0xFFFF); }
constexpr uint16_t HiWord(uintptr_t v) { return static_cast<uint16_t>((v >> 16) & 0xFFFF); }
// The signed coordinates of a point packed into lParam.
constexpr int GetXLParam(LPARAM lp) {
  return static_cast<int16_t>(LoWord(static_cast<uintptr_t>(lp)));
}
constexpr int GetYLParam(LPARAM lp) {
  return static_cast<int16_t>(HiWord(static_cast<uintptr_t>(lp)));
}
// The signed wheel delta in the high word of wParam.
constexpr int GetWheelDeltaWParam(WPARAM wp) { return static_cast<int16_t>(HiWord(wp)); }
// Two 16-bit values into one parameter, low first (as a 32-bit value, zero-extended).
constexpr LPARAM MakeLParam(int lo, int hi) {
  return static_cast<LPARAM>((static_cast<uint32_t>(lo) & 0xFFFFu) |
                             ((static_cast<uint32_t>(hi) & 0xFFFFu) << 16));
}
constexpr WPARAM MakeWParam(int lo, int hi) { return static_cast<WPARAM>(MakeLParam(lo, hi)); }

}  // namespace quox
