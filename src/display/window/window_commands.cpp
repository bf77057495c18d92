/*
 * Turns script commands into work on the game window. BindWindowCommands registers the name table,
 * and the handlers look the window up through the display host on each call, so they also have to
 * cope with there being none. Work for the UI thread goes there by SendMessage or CallOnUiThread,
 * while sizes and button flags are read straight from atomics. The text input spans two commands:
 * InputDialog fills a process-wide state and sends a message, RunInputDialog shows the box and
 * stores the typed text in that state, and InputDialogGetText reads it later.
 */
#include "display/window/window_commands.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <string>

#include "core/system_data.h"
#include "display/window/display_host.h"
#include "display/window/game_window.h"
#include "platform/text.h"
#include "platform/widgets/dialogs.h"
#include "platform/window/input.h"
#include "platform/window/ui.h"
#include "platform/window/window.h"

namespace quox {

namespace {

// Dialog 222, the text input.
constexpr int kInputPromptId = 1022;
constexpr int kInputEditId = 1019;
constexpr const char kDefaultPromptUtf8[] = "文字を入力してください";

// "ExclusiveCheck": the program's own identifier (any fixed value that is not all zero).
constexpr uint8_t kBuiltInIdentifier[16] = {0x51, 0x55, 0x4F, 0x58, 0x2D, 0x52, 0x55, 0x4E,
                                            0x54, 0x49, 0x4D, 0x45, 0x2D, 0x30, 0x30, 0x31};

}  // namespace

const DialogTemplate& InputDialogTemplate() {
  // Built once, on the first call, and kept for the life of the process, so the returned reference
  // stays valid.
  static const DialogTemplate t = [] {
    DialogTemplate d;
    d.title = Cp932Literal("確認");
    d.fontFace = Cp932Literal("ＭＳ ゴシック");
    d.fontPoints = 16;
    d.width = 135;
    d.height = 69;
    // The right edges line up: 7 + 121 for the text and edit field and 78 + 50 for the second
    // button both give 128, which leaves a margin of 7 in the width of 135. A change to one width
    // needs the others to follow.
    d.controls = {
        {ControlKind::Static, kInputPromptId, "", 7, 7, 121, 8},
        {ControlKind::Edit, kInputEditId, "", 7, 26, 121, 12},
        {ControlKind::DefPushButton, IDC_OK, "OK", 7, 48, 50, 14},
        {ControlKind::PushButton, IDC_CANCEL, Cp932Literal("キャンセル"), 78, 48, 50, 14},
    };
    return d;
  }();
  return t;
}

namespace {

classWindow* GameWindow() { return GetDisplayHost().window; }
// Null both when there is no window object and when the object has no handle yet, so callers need
// only one check.
WindowHandle GameHandle() {
  classWindow* w = GameWindow();
  return w ? w->Handle() : nullptr;
}

std::optional<ScriptValue> Int(int32_t v) { return ScriptValue::Integer(v); }

// "Confirmation": text; caption, text; or caption, text, kind.
std::optional<ScriptValue> CmdConfirmation(ScriptContext&, int32_t argc, const ScriptArg* args) {
  if (argc < 1) return Int(0);
  // The third argument picks the message; an unknown kind answers 0 without showing a box.
  const int32_t kind = argc >= 3 ? args[2].Int() : 0;
  uint32_t message = 0;
  switch (kind) {
    case 0:
      message = WM_APP_CONFIRM;
      break;
    case 1:
      message = WM_APP_NOTIFY;
      break;
    case 2:
      message = WM_APP_ASKYESNO;
      break;
    default:
      return Int(0);
  }
  // Owned strings, because the message carries plain char pointers and the argument text need not
  // end in a zero byte.
  std::string caption, text;
  if (argc == 1) {
    caption = Cp932Literal(kConfirmBoxTitleUtf8);
    text.assign(args[0].Text());
  } else {
    caption.assign(args[0].Text());
    text.assign(args[1].Text());
  }
  WindowHandle h = GameHandle();
  if (!h) return Int(0);
  // SendMessage returns only after the window has handled the message, so the two local strings
  // outlive their use. A posted message would leave it with dangling pointers.
  LRESULT r = SendMessage(h, message, reinterpret_cast<WPARAM>(caption.c_str()),
                          reinterpret_cast<LPARAM>(text.c_str()));
  // Only a reply of exactly 1 counts as agreement; a 2, for example, becomes 0.
  return Int(r == 1 ? 1 : 0);
}

std::optional<ScriptValue> CmdCursorShow(ScriptContext&, int32_t, const ScriptArg*) {
  if (WindowHandle h = GameHandle()) SendMessage(h, WM_APP_SHOWCURSOR, 0, 0);
  return std::nullopt;
}

std::optional<ScriptValue> CmdCursorHide(ScriptContext&, int32_t, const ScriptArg*) {
  if (WindowHandle h = GameHandle()) SendMessage(h, WM_APP_HIDECURSOR, 0, 0);
  return std::nullopt;
}

// "CursorLoad": kind; or kind, file. 0 the normal cursor, 1 the select cursor.
std::optional<ScriptValue> CmdCursorLoad(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (argc != 1 && argc != 2) return std::nullopt;
  const int32_t kind = args[0].Int();
  if (kind != 0 && kind != 1) return std::nullopt;
  SystemData& sd = ctx.system ? *ctx.system : GetSystemData();
  // A reference to the whole array, so the copy below writes into the settings themselves and the
  // array size stays part of the type.
  char(&name)[kCursorNameSize] = kind == 0 ? sd.NormalCursorName : sd.SelectCursorName;
  CopyCursorName(name, argc == 2 ? args[1].Text() : std::string_view());
  // Saved before ReloadCursors replaces the handles in the settings; afterwards nothing here would
  // still know the old ones.
  const CursorHandle oldNormal = sd.NormalCursor, oldSelect = sd.SelectCursor;
  ReloadCursors(sd);
  classWindow* w = GameWindow();
  if (kind == 0 && w) {
    CallOnUiThread([&] {
      // On the window a null cursor stands for the system arrow.
      w->cursor = sd.NormalCursor == SystemArrowCursor() ? nullptr : sd.NormalCursor;
      if (WindowHandle h = w->Handle()) {
        SetClassCursor(h, w->cursor);
        // Makes the window apply the new cursor at once instead of at the next mouse movement.
        SendMessage(h, WM_SETCURSOR, 0, MakeLParam(HTCLIENT, 0));
      }
    });
  }
  // Comes last: for kind 0 the window has already switched to the new cursor, so the old handle is
  // no longer its current one when it is given up.
  if (w) w->ReleaseReplacedCursors(sd, {oldNormal, oldSelect});
  return std::nullopt;
}

std::optional<ScriptValue> CmdCursorAutoHide(ScriptContext& ctx, int32_t argc,
                                             const ScriptArg* args) {
  SystemData& sd = ctx.system ? *ctx.system : GetSystemData();
  // The setting is a plain integer, so atomic access goes through atomic_ref; code that touches it
  // at the same time must do likewise.
  std::atomic_ref<int32_t> time(sd.CursorAutoHideTime);
  if (argc >= 1) time.store(args[0].Int());
  // Without an argument this is a pure query; with one it reports the value after the store.
  return Int(time.load());
}

// X and Y are separate commands that each query the pointer, so a pair read by a script can come
// from two moments if the mouse moves in between.
std::optional<ScriptValue> MousePoint(bool wantX) {
  Point p;
  classWindow* w = GameWindow();
  if (w) w->GetCursorGamePos(&p);
  return Int(wantX ? p.x : p.y);
}
std::optional<ScriptValue> CmdMouseXPointGet(ScriptContext&, int32_t, const ScriptArg*) {
  return MousePoint(true);
}
std::optional<ScriptValue> CmdMouseYPointGet(ScriptContext&, int32_t, const ScriptArg*) {
  return MousePoint(false);
}

// "MousePointSet": x, y in game coordinates; the pointer moves only while the game window
// has the focus.
std::optional<ScriptValue> CmdMousePointSet(ScriptContext&, int32_t argc, const ScriptArg* args) {
  classWindow* w = GameWindow();
  if (argc < 2 || !w) return std::nullopt;
  const Point game{args[0].Int(), args[1].Int()};
  CallOnUiThread([&] {
    // Handle and focus are checked inside the UI-thread call, next to the move itself, so no other
    // work of that thread can come between check and move.
    WindowHandle h = w->Handle();
    if (!h || GetFocusWindow() != h) return;
    SetCursorPos(ClientToScreen(h, GameToClient(*w, game)));
  });
  return std::nullopt;
}

std::optional<ScriptValue> CmdMouseKeyGet(ScriptContext&, int32_t argc, const ScriptArg* args) {
  classWindow* w = GameWindow();
  // Without an argument the left button is meant; a number outside 1 to 3 reads as not held.
  const int32_t button = argc >= 1 ? args[0].Int() : 1;
  if (!w) return Int(0);
  switch (button) {
    case 1:
      return Int(w->leftInput.held.load() ? 1 : 0);
    case 2:
      return Int(w->rightInput.held.load() ? 1 : 0);
    case 3:
      return Int(w->middleInput.held.load() ? 1 : 0);
    default:
      return Int(0);
  }
}

// "WindowIconChange": the program holds no icon resources of its own, so every id gives
// the window without an icon of ours; the id is kept on the window.
std::optional<ScriptValue> CmdWindowIconChange(ScriptContext&, int32_t argc,
                                               const ScriptArg* args) {
  classWindow* w = GameWindow();
  if (argc < 1 || !w) return std::nullopt;
  // Only the low 16 bits are kept: 65537 becomes 1, and -1 becomes 65535.
  const uint16_t id = static_cast<uint16_t>(args[0].Int() & 0xFFFF);
  CallOnUiThread([&] { w->iconId = id; });
  return std::nullopt;
}

std::optional<ScriptValue> CmdWindowAutoRegionMode(ScriptContext&, int32_t argc,
                                                   const ScriptArg* args) {
  classWindow* w = GameWindow();
  if (argc < 1 || !w) return std::nullopt;
  w->SetAutoRegionMode(args[0].Int() != 0 ? 1 : 0);
  return std::nullopt;
}

std::optional<ScriptValue> CmdWindowSizeXGet(ScriptContext&, int32_t, const ScriptArg*) {
  classWindow* w = GameWindow();
  return Int(w ? w->clientWidth.load() : 0);
}
std::optional<ScriptValue> CmdWindowSizeYGet(ScriptContext&, int32_t, const ScriptArg*) {
  classWindow* w = GameWindow();
  return Int(w ? w->clientHeight.load() : 0);
}

// The client size reported to the window at once, so that the size commands after this
// one see it (the display's own report follows later with the same size).
void ResizeClient(classWindow& w, int32_t width, int32_t height) {
  WindowHandle h = w.Handle();
  if (!h || width <= 0 || height <= 0) return;
  Rect r{0, 0, width, height};
  AdjustWindowRectEx(r, w.style, w.creationMenu != nullptr, w.exStyle);
  SetWindowClientSize(h, r.right - r.left, r.bottom - r.top);
  // The size is read back from the window rather than taken from the arguments, since the window
  // may have ended up with a different one. An empty client area is not reported.
  int cw = 0, ch = 0;
  if (GetClientSize(h, cw, ch) && cw > 0 && ch > 0)
    CallWindowProcedure(h, WM_SIZE, SIZE_RESTORED, MakeLParam(cw, ch));
}

std::optional<ScriptValue> CmdWindowSizeSet(ScriptContext&, int32_t argc, const ScriptArg* args) {
  classWindow* w = GameWindow();
  if (argc < 2 || !w) return std::nullopt;
  const int32_t width = args[0].Int(), height = args[1].Int();
  // Capturing locals by reference relies on CallOnUiThread returning only after the work is done.
  CallOnUiThread([&] {
    ResizeClient(*w, width, height);
    if (WindowHandle h = w->Handle()) InvalidateWindow(h);
  });
  return std::nullopt;
}

std::optional<ScriptValue> CmdWindowSizeVariableSet(ScriptContext& ctx, int32_t argc,
                                                    const ScriptArg* args) {
  SystemData& sd = ctx.system ? *ctx.system : GetSystemData();
  classWindow* w = GameWindow();
  if (argc >= 1) {
    const bool on = args[0].Int() != 0;
    sd.WindowSizeVariable = on ? 1 : 0;
    // In full screen only the setting changes; the frame of the window is left alone.
    if (w && !sd.FullScreen.load()) {
      CallOnUiThread([&] {
        w->style = on ? (w->style | WS_THICKFRAME) : (w->style & ~WS_THICKFRAME);
        w->SetWindowModeStyle(w->style);
        WindowHandle h = w->Handle();
        if (!h) return;
        // Read before the window is made resizable or fixed, so that ResizeClient can ask for the
        // same client size afterwards.
        const int32_t cw = w->clientWidth.load(), ch = w->clientHeight.load();
        SetWindowResizable(h, on);
        ResizeClient(*w, cw, ch);
        ShowWindow(h, true);
      });
    }
  }
  return Int(sd.WindowSizeVariable);
}

// "InputDialog": none; initial text; or initial text, prompt.
std::optional<ScriptValue> CmdInputDialog(ScriptContext&, int32_t argc, const ScriptArg* args) {
  // Both fields are set afresh on each call, so neither the text nor the prompt of an earlier
  // dialog carries over. This happens even when there is no window to show the dialog.
  InputDialogState& s = GetInputDialogState();
  s.prompt = Cp932Literal(kDefaultPromptUtf8);
  s.text.clear();
  if (argc >= 1) s.text = CutCp932(args[0].Text(), kInputDialogBufferSize);
  if (argc >= 2) s.prompt = CutCp932(args[1].Text(), kInputDialogBufferSize);
  WindowHandle h = GameHandle();
  if (!h) return Int(0);
  // Blocks until the dialog has closed, so this thread does not touch the shared state while the
  // dialog is using it.
  return Int(SendMessage(h, WM_APP_INPUTDIALOG, 0, 0) == 1 ? 1 : 0);
}

std::optional<ScriptValue> CmdInputDialogGetText(ScriptContext&, int32_t, const ScriptArg*) {
  // After Cancel this is still the initial text, cut to size, because only OK writes the field
  // back.
  return ScriptValue::String(GetInputDialogState().text);
}

std::optional<ScriptValue> CmdDebugModeCheck(ScriptContext&, int32_t, const ScriptArg*) {
  return Int(0);
}

// "ExclusiveCheck": none, or an identifier in 11 values (u32, two u16, eight bytes).
std::optional<ScriptValue> CmdExclusiveCheck(ScriptContext&, int32_t argc, const ScriptArg* args) {
  uint8_t id[16];
  // Any count other than exactly 11 falls back to the built-in identifier.
  if (argc == 11) {
    const uint32_t a = static_cast<uint32_t>(args[0].Int());
    const uint16_t b = static_cast<uint16_t>(args[1].Int()),
                   c = static_cast<uint16_t>(args[2].Int());
    // The three integers are stored low byte first: 0x11223344 gives 44 33 22 11. The last eight
    // arguments give one byte each, of which the low 8 bits count.
    id[0] = uint8_t(a);
    id[1] = uint8_t(a >> 8);
    id[2] = uint8_t(a >> 16);
    id[3] = uint8_t(a >> 24);
    id[4] = uint8_t(b);
    id[5] = uint8_t(b >> 8);
    id[6] = uint8_t(c);
    id[7] = uint8_t(c >> 8);
    for (int i = 0; i < 8; ++i) id[8 + i] = static_cast<uint8_t>(args[3 + i].Int());
  } else {
    std::copy(std::begin(kBuiltInIdentifier), std::end(kBuiltInIdentifier), id);
  }
  for (uint8_t b : id)
    if (b != 0) return Int(0);
  return Int(1);
}

// The handlers are private to this source, so a new one can be reached by scripts only through a
// row here.
const CommandBinding kWindowCommands[] = {
    {"Confirmation", CmdConfirmation},
    {"CursorShow", CmdCursorShow},
    {"CursorHide", CmdCursorHide},
    {"CursorLoad", CmdCursorLoad},
    {"CursorAutoHide", CmdCursorAutoHide},
    {"MouseXPointGet", CmdMouseXPointGet},
    {"MouseYPointGet", CmdMouseYPointGet},
    {"MousePointSet", CmdMousePointSet},
    {"MouseKeyGet", CmdMouseKeyGet},
    {"WindowIconChange", CmdWindowIconChange},
    {"WindowAutoRegionMode", CmdWindowAutoRegionMode},
    {"WindowSizeXGet", CmdWindowSizeXGet},
    {"WindowSizeYGet", CmdWindowSizeYGet},
    {"WindowSizeSet", CmdWindowSizeSet},
    {"WindowSizeVariableSet", CmdWindowSizeVariableSet},
    {"InputDialog", CmdInputDialog},
    {"InputDialogGetText", CmdInputDialogGetText},
    {"DebugModeCheck", CmdDebugModeCheck},
    {"ExclusiveCheck", CmdExclusiveCheck},
};

}  // namespace

// The state has no lock of its own; it relies on the engine thread waiting in SendMessage while
// the dialog runs.
InputDialogState& GetInputDialogState() {
  static InputDialogState state;
  return state;
}

std::string CutCp932(std::string_view text, size_t capacity) {
  // The capacity counts a terminating zero, so 2048 keeps up to 2047 bytes. Zero is handled apart
  // because capacity - 1 would wrap to a huge size.
  return capacity == 0 ? std::string() : std::string(CutText(text, capacity - 1));
}

intptr_t RunInputDialog(WindowHandle owner) {
  InputDialogState& s = GetInputDialogState();
  DialogProc proc = [&s](DialogBox& d, uint32_t message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
      d.LimitText(kInputEditId, kInputDialogFieldBytes);
      d.SetItemText(kInputEditId, s.text);
      d.SetItemText(kInputPromptId, s.prompt);
      return true;
    }
    if (message != WM_COMMAND) return false;
    switch (LoWord(wParam)) {
      case IDC_OK:
        // A capacity of 2047 keeps at most 2046 bytes, far more than the 26 the field is limited
        // to. The text is fetched before EndDialog, while the control still exists.
        s.text = CutCp932(d.GetItemText(kInputEditId), kInputDialogBufferSize - 1);
        d.EndDialog(1);
        return true;
      case IDC_CANCEL:
        // Leaves the stored text untouched.
        d.EndDialog(2);
        return true;
      default:
        return false;
    }
  };
  const intptr_t r = DialogBoxParam(owner, InputDialogTemplate(), proc, 0);
  // The comparison groups as (r == 1 || r == 6) ? 1 : 0, so Cancel's 2 and any failure value
  // become 0.
  return r == 1 || r == 6 ? 1 : 0;
}

Point GameToClient(const classWindow& w, Point game) {
  const LetterboxFit fit = FitPictureToClient(w.backBuffer.width, w.backBuffer.height,
                                              w.clientWidth.load(), w.clientHeight.load());
  // Without a usable scale the point is returned unchanged.
  if (fit.scale <= 0) return game;
  // Scales first, then adds the border offset, dropping the fraction: with scale 1.5 and offsets
  // 100 and 0, game point (10, 21) lands at (115, 31).
  return Point{fit.offsetX + static_cast<int32_t>(static_cast<float>(game.x) * fit.scale),
               fit.offsetY + static_cast<int32_t>(static_cast<float>(game.y) * fit.scale)};
}

void BindWindowCommands(CommandTable& table) { BindCommandList(table, kWindowCommands); }

}  // namespace quox
