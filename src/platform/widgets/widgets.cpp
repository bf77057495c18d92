#include "platform/widgets/widgets.h"

#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "platform/text.h"
#include "platform/widgets/popup_menu.h"
#include "platform/widgets/widget_dialog.h"
#include "platform/window/input.h"
#include "platform/window/ui.h"
#include "platform/window/window.h"

namespace quox {

namespace {

// Text the input method delivered (UTF-8), waiting for the widget that has the focus. Each
// one also posts a message with its id into the queue, so that a modal loop takes typed
// text in its place among the key messages (a Return typed after the text comes after it).
struct TextEvent {
  uint64_t id = 0;
  std::string utf8;
  bool composing = false;
};
std::mutex g_textLock;
std::deque<TextEvent> g_textEvents;
uint64_t g_nextTextId = 1;
TextInputSink g_textSink;
constexpr size_t kMaxTextEvents = 256;

// The text whose message came out of the queue; older text that no loop took is dropped.
std::optional<TextEvent> TakeTextEvent(uint64_t id) {
  std::lock_guard<std::mutex> g(g_textLock);
  while (!g_textEvents.empty() && g_textEvents.front().id < id) g_textEvents.pop_front();
  if (g_textEvents.empty() || g_textEvents.front().id != id) return std::nullopt;
  TextEvent t = std::move(g_textEvents.front());
  g_textEvents.pop_front();
  return t;
}

bool IsTextMessage(uint32_t m) { return m == WM_APP_TEXTINPUT || m == WM_APP_TEXTCOMPOSITION; }

constexpr uint32_t kCaretBlinkMs = 530;

bool IsKeyMessage(uint32_t m) {
  return m == WM_KEYDOWN || m == WM_SYSKEYDOWN || m == WM_KEYUP || m == WM_SYSKEYUP ||
         m == WM_CHAR || m == WM_SYSCHAR;
}
bool IsMouseMessage(uint32_t m) { return m >= WM_MOUSEFIRST && m <= WM_MOUSELAST; }

bool KeyHeld(int vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; }

// Runs a modal loop for the widget on the window until done() says so: input messages of
// the window go to onInput, everything else is dispatched as usual, so the queue, the
// presents and the engine's requests keep being served. A quit message ends the loop
// (cancel) and is posted again for the outer loop.
template <typename Input, typename Done, typename Cancel, typename Draw>
void RunModalLoop(WindowHandle window, Input&& onInput, Done&& done, Cancel&& cancel, Draw&& draw) {
  draw(true);
  auto lastBlink = std::chrono::steady_clock::now();
  bool caret = true;
  while (!done()) {
    if (IsUiShuttingDown() || !IsWindow(window)) {
      cancel();
      break;
    }
    Message m;
    bool changed = false;
    while (!done() && PeekMessage(m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) {
        cancel();
        PostQuitMessage(static_cast<int>(m.wParam));
        break;
      }
      if (IsTextMessage(m.message)) {
        // Typed text goes to the widget whichever window the input method named.
        if (const std::optional<TextEvent> t = TakeTextEvent(m.wParam)) {
          onInput(Message{window, m.message, reinterpret_cast<WPARAM>(&t->utf8), 0, 0});
          changed = true;
        }
      } else if (m.window == window && (IsKeyMessage(m.message) || IsMouseMessage(m.message))) {
        onInput(m);
        changed = true;
      } else if (m.window == window && m.message == WM_CLOSE) {
        cancel();
        changed = true;
      } else {
        DispatchMessage(m);
      }
    }
    if (done()) break;
    if (std::chrono::steady_clock::now() - lastBlink >= std::chrono::milliseconds(kCaretBlinkMs)) {
      lastBlink = std::chrono::steady_clock::now();
      caret = !caret;
      changed = true;
    }
    if (changed) draw(caret);
    WaitMessage(50);
  }
}

// Where a dialog stands over its owner: centred in the client area.
Rect CentredIn(WindowHandle owner, int32_t w, int32_t h) {
  int cw = 0, ch = 0;
  GetClientSize(owner, cw, ch);
  const int32_t x = std::max(0, (cw - w) / 2), y = std::max(0, (ch - h) / 2);
  return Rect{x, y, x + w, y + h};
}

// Presents a widget picture as a whole window's picture (a dialog without an owner).
void PresentWidget(WindowHandle window, const WidgetPicture& pic) {
  std::vector<uint32_t> bottomUp(pic.pixels.size());
  for (int32_t y = 0; y < pic.height; ++y)
    for (int32_t x = 0; x < pic.width; ++x)
      bottomUp[size_t(pic.height - 1 - y) * pic.width + x] =
          pic.pixels[size_t(y) * pic.width + x] & 0x00FFFFFF;
  PresentPicture(window, bottomUp.data(), pic.width, pic.height, pic.width, nullptr);
}

// The procedure of a dialog's own window: closing it is left to the modal loop.
class DialogWindowProcedure : public WindowProcedure {
 public:
  LRESULT HandleMessage(WindowHandle window, uint32_t message, WPARAM wParam,
                        LPARAM lParam) override {
    if (message == WM_CLOSE) return 0;
    return DefWindowProc(window, message, wParam, lParam);
  }
};

void FeedDialog(DialogState& d, const Message& m, Point origin) {
  switch (m.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      d.KeyDown(int(m.wParam), KeyHeld(VK_SHIFT), KeyHeld(VK_CONTROL),
                m.message == WM_SYSKEYDOWN || KeyHeld(VK_MENU));
      break;
    case WM_LBUTTONDOWN:
      d.MouseDown(Point{GetXLParam(m.lParam) - origin.x, GetYLParam(m.lParam) - origin.y});
      break;
    case WM_APP_TEXTINPUT:
      d.TextInput(Utf8ToCp932(*reinterpret_cast<const std::string*>(m.wParam)));
      break;
    case WM_APP_TEXTCOMPOSITION:
      d.Composition(Utf8ToCp932(*reinterpret_cast<const std::string*>(m.wParam)));
      break;
    default:
      break;
  }
}

// Text input is on while an edit field has the focus; the input method's window goes to
// the caret.
void FollowTextInput(const DialogState& d, Point origin) {
  if (!d.FocusedEdit()) {
    if (SDL_IsTextInputActive()) SDL_StopTextInput();
    return;
  }
  const Rect c = d.CaretRect();
  SDL_Rect r{origin.x + c.left, origin.y + c.top, 1, c.bottom - c.top};
  SDL_SetTextInputRect(&r);
  if (!SDL_IsTextInputActive()) SDL_StartTextInput();
}

}  // namespace

void HandleSdlTextEvent(const void* sdlEvent) {
  const SDL_Event& e = *static_cast<const SDL_Event*>(sdlEvent);
  TextEvent t;
  uint32_t displayId = 0;
  if (e.type == SDL_TEXTINPUT) {
    t.utf8 = e.text.text;
    displayId = e.text.windowID;
  } else if (e.type == SDL_TEXTEDITING) {
    t.utf8 = e.edit.text;
    t.composing = true;
    displayId = e.edit.windowID;
  } else {
    return;
  }
  TextInputSink sink;
  {
    std::lock_guard<std::mutex> g(g_textLock);
    sink = g_textSink;
    if (!sink) {
      if (g_textEvents.size() >= kMaxTextEvents) g_textEvents.pop_front();
      t.id = g_nextTextId++;
      g_textEvents.push_back(t);
    }
  }
  if (sink) {
    sink(Utf8ToCp932(t.utf8), t.composing);
    return;
  }
  // Into the queue behind the key messages posted before it, to the window the keys go to.
  WindowHandle w = WindowFromDisplayId(displayId);
  if (!w) w = GetFocusWindow();
  PostMessage(w, t.composing ? WM_APP_TEXTCOMPOSITION : WM_APP_TEXTINPUT, static_cast<WPARAM>(t.id),
              0);
}

TextInputSink SetTextInputSink(TextInputSink sink) {
  std::lock_guard<std::mutex> g(g_textLock);
  TextInputSink previous = std::move(g_textSink);
  g_textSink = std::move(sink);
  return previous;
}

void BeginTextInput(WindowHandle, const Rect& caret) {
  if (!IsUiThread()) return;
  SDL_Rect r{caret.left, caret.top, std::max(1, caret.right - caret.left),
             std::max(1, caret.bottom - caret.top)};
  SDL_SetTextInputRect(&r);
  if (!SDL_IsTextInputActive()) SDL_StartTextInput();
}

void EndTextInput() {
  if (IsUiThread() && SDL_IsTextInputActive()) SDL_StopTextInput();
}

intptr_t RunWidgetDialog(WindowHandle owner, const DialogTemplate& dialog, DialogProc procedure,
                         LPARAM initParam) {
  if (!IsUiThread()) return -1;
  WindowHandle window = owner && DisplayWindowOf(owner) ? owner : nullptr;
  DialogState d(dialog, std::move(procedure), window != nullptr);
  DialogWindowProcedure ownProcedure;
  Point origin{0, 0};
  if (!window) {
    // A window of its own, centred on the desktop.
    DisplayMode desktop;
    GetDesktopDisplayMode(desktop);
    GameWindowParams p;
    p.title = dialog.title;
    p.clientWidth = d.Width();
    p.clientHeight = d.Height();
    p.x = std::max(0, (desktop.width - d.Width()) / 2);
    p.y = std::max(0, (desktop.height - d.Height()) / 2);
    p.style = WS_CAPTION | WS_SYSMENU;
    p.pictureWidth = d.Width();
    p.pictureHeight = d.Height();
    window = CreateGameWindow(p, &ownProcedure);
    if (!window) return -1;
    ShowWindow(window, true);
    SetForegroundWindow(window);
  } else {
    origin = Point{CentredIn(window, d.Width(), d.Height()).left,
                   CentredIn(window, d.Width(), d.Height()).top};
  }
  TextInputSink outerSink = SetTextInputSink(nullptr);
  d.Init(initParam);
  WidgetPicture pic;
  RunModalLoop(
      window, [&](const Message& m) { FeedDialog(d, m, origin); }, [&] { return d.Ended(); },
      [&] {
        d.Close();
        if (!d.Ended()) d.EndDialog(IDC_CANCEL);
      },
      [&](bool caret) {
        d.Draw(pic, caret);
        if (window == owner) {
          const Rect r = CentredIn(window, pic.width, pic.height);
          origin = Point{r.left, r.top};
          SetWindowOverlay(window, kOverlayDialog, r, pic.pixels.data());
        } else {
          PresentWidget(window, pic);
        }
        FollowTextInput(d, origin);
      });
  if (SDL_IsTextInputActive()) SDL_StopTextInput();
  SetTextInputSink(std::move(outerSink));
  if (window == owner)
    SetWindowOverlay(window, kOverlayDialog, Rect{}, nullptr);
  else
    DestroyWindow(window);
  return d.Result();
}

int TrackPopupMenu(PopupMenu& menu, uint32_t flags, Point screen, WindowHandle owner) {
  if (!IsUiThread() || !IsWindow(owner)) return 0;
  int cw = 0, ch = 0;
  GetClientSize(owner, cw, ch);
  const Point at = ScreenToClient(owner, screen);
  const bool notify = !(flags & TPM_NONOTIFY);
  MenuTracker tracker(menu, at, flags, Rect{0, 0, std::max(cw, 1), std::max(ch, 1)},
                      [&](uint32_t m, WPARAM wp, LPARAM lp) {
                        if (m == WM_COMMAND) {
                          // The choice reaches the owner after the menu has closed.
                          if (!(flags & TPM_RETURNCMD)) PostMessage(owner, m, wp, lp);
                        } else if (notify) {
                          CallWindowProcedure(owner, m, wp, lp);
                        }
                      });
  WidgetPicture pic;
  RunModalLoop(
      owner,
      [&](const Message& m) {
        const Point p{GetXLParam(m.lParam), GetYLParam(m.lParam)};
        switch (m.message) {
          case WM_KEYDOWN:
          case WM_SYSKEYDOWN:
            tracker.KeyDown(int(m.wParam));
            break;
          case WM_MOUSEMOVE:
            tracker.MouseMove(p);
            break;
          case WM_LBUTTONUP:
            // A release over an item chooses it, as a press does.
            if (tracker.Highlighted() >= 0) tracker.MouseDown(p);
            break;
          case WM_LBUTTONDOWN:
          case WM_RBUTTONDOWN:
            tracker.MouseDown(p);
            break;
          case WM_MOUSEWHEEL:
            tracker.Scroll(-GetWheelDeltaWParam(m.wParam) / WHEEL_DELTA * 3);
            break;
          default:
            break;
        }
      },
      [&] { return tracker.Done(); }, [&] { tracker.Cancel(); },
      [&](bool) {
        pic.Create(std::max(cw, 1), std::max(ch, 1), 0);
        tracker.Draw(pic);
        SetWindowOverlay(owner, kOverlayMenu, Rect{0, 0, pic.width, pic.height}, pic.pixels.data());
      });
  SetWindowOverlay(owner, kOverlayMenu, Rect{}, nullptr);
  if (flags & TPM_RETURNCMD) return int(tracker.Chosen());
  return tracker.Chosen() ? 1 : 0;
}

// ---- the save-file dialog ----

namespace {

constexpr int kSaveNameId = 1152;
constexpr int kSaveLabelId = 1090;

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The field's CP932 text as a native path: '\' as '/', relative to the current directory.
std::string NativePath(const std::string& cp932) {
  std::string utf8 = Cp932ToUtf8(cp932);
  for (char& c : utf8)
    if (c == '\\') c = '/';
  if (!utf8.empty() && utf8[0] != '/') {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd)) utf8 = std::string(cwd) + "/" + utf8;
  }
  return utf8;
}

}  // namespace

bool RunWidgetSaveFileDialog(SaveFileRequest& request) {
  DialogTemplate t;
  t.title = request.title.empty() ? Cp932Literal("名前を付けて保存") : request.title;
  t.fontPoints = 9;
  t.width = 260;
  t.height = 62;
  t.controls = {
      {ControlKind::Static, kSaveLabelId, Cp932Literal("ファイル名:"), 7, 9, 50, 8},
      {ControlKind::Edit, kSaveNameId, "", 60, 7, 193, 12},
      {ControlKind::DefPushButton, IDC_OK, Cp932Literal("保存"), 146, 40, 50, 14},
      {ControlKind::PushButton, IDC_CANCEL, Cp932Literal("キャンセル"), 203, 40, 50, 14},
  };
  bool confirmed = false;
  DialogProc proc = [&](DialogBox& d, uint32_t message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
      d.LimitText(kSaveNameId, kSaveFileNameCapacity - 1);
      d.SetItemText(kSaveNameId, request.initialName);
      return true;
    }
    if (message != WM_COMMAND) return false;
    if (LoWord(wParam) == IDC_CANCEL) {
      d.EndDialog(IDC_CANCEL);
      return true;
    }
    if (LoWord(wParam) != IDC_OK) return false;
    const std::string name = d.GetItemText(kSaveNameId);
    if (name.empty()) return true;
    const std::string path = NativePath(name);
    const size_t slash = path.rfind('/');
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    if (path.back() == '/' || IsDirectory(path)) return true;
    if ((request.flags & OFN_PATHMUSTEXIST) && !IsDirectory(folder)) {
      MessageBox(request.owner, Utf8ToCp932(folder + "\n" + "フォルダーが存在しません。"), t.title,
                 MB_OK | MB_ICONEXCLAMATION);
      return true;
    }
    if ((request.flags & OFN_OVERWRITEPROMPT) && Exists(path)) {
      if (MessageBox(request.owner, Utf8ToCp932(path + " は既に存在します。\n上書きしますか?"),
                     t.title, MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
        return true;
    }
    request.chosenPath = path;
    confirmed = true;
    d.EndDialog(IDC_OK);
    return true;
  };
  const intptr_t r = DialogBoxParam(request.owner, t, proc, 0);
  return r == IDC_OK && confirmed;
}

}  // namespace quox
