/*
 * Runs a one-line edit field whose picture is handed to the parent window as an overlay. The
 * script commands hop to the UI thread and create, drop, read or fill the box held by the game
 * window. Setup keeps the place in game units, Create hooks up typed text, and Rescale turns the
 * game units into client pixels and a font. Each change of text, caret or scale ends in Show,
 * which redraws the whole picture and moves the input method's caret rectangle. Destroy undoes the
 * hook and the overlay before the handle goes.
 */
#include "display/text/text_box.h"

#include <cmath>

#include "core/font_records.h"
#include "display/window/display_host.h"
#include "platform/text.h"
#include "platform/widgets/widgets.h"
#include "platform/window/input.h"
#include "platform/window/ui.h"
#include "platform/window/window.h"

namespace quox {

namespace {

// The system's highlight-text colour (COLORREF), the ground of a selection.
constexpr uint32_t kHighlightTextColour = 0x00FFFFFF;
// A COLORREF holds blue in its third byte and red in its lowest.
constexpr uint32_t kBlue = 0x00FF0000;

// Swaps red and blue and makes the colour opaque: kBlue, 0x00FF0000, becomes 0xFF0000FF.
uint32_t ArgbOf(uint32_t colorref) {
  return 0xFF000000u | ((colorref & 0xFF) << 16) | (colorref & 0xFF00) | ((colorref >> 16) & 0xFF);
}

// Keys the box keeps to itself: its editing keys go no further than the parent's repaint.
bool KeptKey(int vk) {
  // 0x60 to 0x69 are the number pad's digits, VK_NUMPAD0 to VK_NUMPAD9.
  return vk == VK_BACK || vk == VK_SPACE || vk == VK_DELETE || (vk >= 0x60 && vk <= 0x69);
}
// The four arrow codes are consecutive: left, up, right, down.
bool ArrowKey(int vk) { return vk >= VK_LEFT && vk <= VK_DOWN; }

// The top bit tells that the key is down now; the other bits are masked off.
bool KeyHeld(int vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; }

}  // namespace

float TextBoxScale(const classWindow& w) {
  const LetterboxFit fit = FitPictureToClient(w.backBuffer.width, w.backBuffer.height,
                                              w.clientWidth.load(), w.clientHeight.load());
  // A picture shown at twice its size gives 0.5. The 0 for an unusable fit is what Rescale takes
  // as a sign to keep the old placement.
  return fit.scale > 0 ? 1.0f / fit.scale : 0.0f;
}

classEditWindow::classEditWindow() {
  className = "EDIT";
  style = WS_CHILD | WS_VISIBLE;
  exStyle = 0;
  autoRegion = 0;
  layerManager.reset();
}

classEditWindow::~classEditWindow() {
  if (handle.load()) Destroy();
}

// The game rectangle, parent and colour must be stored before Rescale, which computes the
// placement from them and shows the box. On false the caller is left with a box that has no
// window.
bool classEditWindow::Setup(classWindow* parentWindow, int32_t x0, int32_t y0, int32_t width,
                            int32_t height, uint32_t colour, float scale) {
  scale_ = scale;
  exStyle |= WS_EX_TRANSPARENT;
  gameX_ = x0;
  gameY_ = y0;
  gameWidth_ = width;
  gameHeight_ = height;
  parentWindow_ = parentWindow;
  parent = parentWindow ? parentWindow->Handle() : nullptr;
  textColour_ = colour;
  clientWidth = width;
  clientHeight = height;
  if (!Create()) return false;
  Rescale(scale);
  return true;
}

bool classEditWindow::Create() {
  if (!IsUiThread()) return false;
  WindowHandle h = CreateMessageWindow(this);
  if (!h) return false;
  handle = h;
  // The sink captures this, so it must not outlive the box; Destroy removes it.
  SetTextInputSink([this](const std::string& text, bool composing) { TypeText(text, composing); });
  return true;
}

// Returns false when there is no window, so a second call does nothing. The parent is given an
// empty overlay, as the picture lies in its window and not in the box's own.
bool classEditWindow::Destroy() {
  WindowHandle h = handle.load();
  if (!h) return false;
  SetTextInputSink(nullptr);
  if (parent) {
    SetWindowOverlay(parent, kOverlayTextBox, Rect{}, nullptr);
    if (IsUiRunning()) EndTextInput();
  }
  DestroyWindow(h);
  handle = nullptr;
  return true;
}

// Dividing by s turns game units into client pixels. With s = 0.5, offsets (0, 50) and a box at
// (100, 200) sized 300 by 24, the placement is (200, 450) to (800, 498) and the font 48 high.
void classEditWindow::Rescale(float s) {
  // A minimised window (no client size) keeps the last placement.
  if (!(s > 0) || !std::isfinite(s)) {
    Show();
    return;
  }
  scale_ = s;
  int32_t ox = 0, oy = 0;
  if (parentWindow_) {
    const LetterboxFit fit =
        FitPictureToClient(parentWindow_->backBuffer.width, parentWindow_->backBuffer.height,
                           parentWindow_->clientWidth.load(), parentWindow_->clientHeight.load());
    ox = fit.offsetX;
    oy = fit.offsetY;
  }
  // Position and size are truncated separately, so the box's size does not change with its
  // position.
  const auto div = [s](int32_t v) { return static_cast<int32_t>(static_cast<float>(v) / s); };
  placement_ = Rect{ox + div(gameX_), oy + div(gameY_), ox + div(gameX_) + div(gameWidth_),
                    oy + div(gameY_) + div(gameHeight_)};
  fontHeight_ = std::max(1, div(gameHeight_));
  // The face of font slot 0, as the game's text has it.
  font_ = MakeWidgetFont(fontHeight_, FontRecords()[0].font.faceName);
  Show();
}

void classEditWindow::Draw(WidgetPicture& pic) const {
  pic.Create(placement_.right - placement_.left, placement_.bottom - placement_.top, 0);
  if (!font_) return;
  // The ground of a selection has to differ from the text: white normally, blue under white text,
  // black under blue text.
  uint32_t ground = kHighlightTextColour;
  if (textColour_ == kHighlightTextColour) ground = kBlue;
  if (textColour_ == kBlue) ground = 0;
  const uint32_t text = ArgbOf(textColour_);
  edit_.Draw(pic, Rect{0, 0, pic.width, pic.height}, *font_, text, ArgbOf(ground), text, true);
}

void classEditWindow::Show() {
  if (!parent || !IsUiThread()) return;
  WidgetPicture pic;
  Draw(pic);
  SetWindowOverlay(parent, kOverlayTextBox, placement_, pic.pixels.data());
  // The caret's x is the width of the text before it, measured from the box's left edge.
  const int32_t caretX =
      placement_.left +
      (font_ ? font_->TextWidth(std::string_view(edit_.Text()).substr(0, edit_.Caret())) : 0);
  BeginTextInput(parent, Rect{caretX, placement_.top, caretX + 1, placement_.bottom});
}

void classEditWindow::SetText(const std::string& cp932) {
  edit_.SetText(cp932);
  Show();
}

void classEditWindow::TypeText(const std::string& cp932, bool composing) {
  if (composing) {
    edit_.SetComposition(cp932);
  } else {
    // The finished text replaces the composition, which would otherwise stay on show beside it.
    edit_.SetComposition("");
    edit_.Insert(cp932);
  }
  Show();
}

bool classEditWindow::PreviewParentMessage(uint32_t message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      return true;  // Alt+Enter and the like work while the box has the focus
    case WM_KEYDOWN:
    case WM_KEYUP: {
      const int vk = static_cast<int>(wParam);
      if (message == WM_KEYDOWN) {
        // Every key press is offered to the field, also those that go on to the parent afterwards.
        edit_.Key(vk, KeyHeld(VK_SHIFT), KeyHeld(VK_CONTROL));
        Show();
      }
      // Checked for press and release alike, so the parent never gets one half of a kept key.
      if (KeptKey(vk) || ArrowKey(vk)) return false;
      return true;
    }
    case WM_LBUTTONDOWN: {
      const Point p{GetXLParam(lParam), GetYLParam(lParam)};
      // Right and bottom edges lie outside the box, as the placement is half-open.
      if (p.x < placement_.left || p.x >= placement_.right || p.y < placement_.top ||
          p.y >= placement_.bottom || !font_)
        return true;
      // A click in the box places the caret; the game does not see it.
      const size_t pos = font_->CaretIndex(edit_.Text(), placement_.left, p.x);
      edit_.SetSelection(pos, pos);
      Show();
      return false;
    }
    default:
      return true;
  }
}

// ---- commands ----

namespace {

classWindow* GameWindow() { return GetDisplayHost().window; }

// "TextBoxSet": x, y, width, height[, colour].
std::optional<ScriptValue> CmdTextBoxSet(ScriptContext&, int32_t argc, const ScriptArg* args) {
  classWindow* w = GameWindow();
  if (argc < 4 || !w) return std::nullopt;
  const int32_t x = args[0].Int(), y = args[1].Int(), width = args[2].Int(), height = args[3].Int();
  const uint32_t colour = argc >= 5 ? static_cast<uint32_t>(args[4].Int()) : 0;
  CallOnUiThread([&] {
    // The old box must go before the new one is set up: its Destroy clears the text sink and the
    // overlay, and done later it would take away those of the new box.
    w->textBox.reset();
    auto box = std::make_unique<classEditWindow>();
    // A box whose Setup fails is dropped here, which leaves the window without a text box.
    if (box->Setup(w, x, y, width, height, colour, TextBoxScale(*w))) w->textBox = std::move(box);
  });
  return std::nullopt;
}

std::optional<ScriptValue> CmdTextBoxDelete(ScriptContext&, int32_t, const ScriptArg*) {
  classWindow* w = GameWindow();
  if (!w) return std::nullopt;
  CallOnUiThread([&] { w->textBox.reset(); });
  return std::nullopt;
}

std::optional<ScriptValue> CmdTextBoxStringGet(ScriptContext&, int32_t, const ScriptArg*) {
  classWindow* w = GameWindow();
  std::string text;
  if (w)
    CallOnUiThread([&] {
      if (w->textBox) text = w->textBox->Text();
    });
  // Without a window or a box the script gets an empty string, the same as for an empty box.
  return ScriptValue::String(std::move(text));
}

std::optional<ScriptValue> CmdTextBoxStringSet(ScriptContext&, int32_t argc,
                                               const ScriptArg* args) {
  classWindow* w = GameWindow();
  // An argument that is not a string leaves the box's text as it is.
  if (argc < 1 || !w || !args[0].IsString()) return std::nullopt;
  const std::string text(args[0].Text());
  CallOnUiThread([&] {
    if (w->textBox) w->textBox->SetText(text);
  });
  return std::nullopt;
}

const CommandBinding kTextBoxCommands[] = {
    {"TextBoxSet", CmdTextBoxSet},
    {"TextBoxDelete", CmdTextBoxDelete},
    {"TextBoxStringGet", CmdTextBoxStringGet},
    {"TextBoxStringSet", CmdTextBoxStringSet},
};

}  // namespace

void BindTextBoxCommands(CommandTable& table) { BindCommandList(table, kTextBoxCommands); }

}  // namespace quox
