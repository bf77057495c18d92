// The widget layer: pop-up menus, dialogs and the one-line edit control, drawn by our own
// code into pictures with the font the widgets are given, and shown in an overlay over the
// game picture (or, for a dialog without an owner, in a window of its own centred on the
// desktop). Their modal loops run on the UI thread and keep serving its queue, the
// presents and the engine's requests. The models (popup_menu.h, widget_dialog.h,
// edit_field.h) work without a display, so they are tested on offscreen pictures.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/geometry.h"
#include "platform/messages.h"
#include "platform/widgets/dialogs.h"

namespace quox {

struct PopupMenu;

// The overlay keys of the widgets (SetWindowOverlay).
constexpr int kOverlayTextBox = 1;
constexpr int kOverlayDialog = 2;
constexpr int kOverlayMenu = 3;

// Typed and composed text handed to a modal loop's widget: wParam is a const
// std::string* (UTF-8), valid during the call. In the queue, where they keep the text's
// place among the key messages, wParam is the text's number instead.
constexpr uint32_t WM_APP_TEXTINPUT = 0x8101;
constexpr uint32_t WM_APP_TEXTCOMPOSITION = 0x8102;

// The widget layer's own runners behind DialogBoxParam and GetSaveFileName (UI thread).
intptr_t RunWidgetDialog(WindowHandle owner, const DialogTemplate& dialog, DialogProc procedure,
                         LPARAM initParam);
bool RunWidgetSaveFileDialog(SaveFileRequest& request);

// Opens the menu modally over the owner at a screen point (UI thread). The owner is sent
// WM_ENTERMENULOOP, WM_INITMENUPOPUP and WM_EXITMENULOOP (unless TPM_NONOTIFY) and gets the
// chosen id posted as WM_COMMAND. With TPM_RETURNCMD the id is returned instead (0: none);
// otherwise 1 when an item was chosen.
int TrackPopupMenu(PopupMenu& menu, uint32_t flags, Point screen, WindowHandle owner);

// Where typed text goes outside the modal loops (the script text box): CP932 text, and
// whether it is the input method's composition (shown, not yet typed). UI thread.
using TextInputSink = std::function<void(const std::string& cp932, bool composing)>;
TextInputSink SetTextInputSink(TextInputSink sink);

// Text input for a widget outside the modal loops: on, with the input method's window at
// the caret (client coordinates of the window); off. UI thread.
void BeginTextInput(WindowHandle window, const Rect& caret);
void EndTextInput();

// Used by the UI loop only: SDL_TEXTINPUT and SDL_TEXTEDITING.
void HandleSdlTextEvent(const void* sdlEvent);

}  // namespace quox
