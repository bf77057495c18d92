// Modal dialogs of the widget layer in the engine's terms: dialog templates laid out in
// dialog units, a dialog procedure that sees WM_INITDIALOG and WM_COMMAND, the controls'
// operations (texts, radio buttons, a drop-down list, the edit limit), and the save-file
// dialog. They run on the UI thread and keep serving its queue while they are open.
//
// Tests replace the runners (SetDialogRunner, SetSaveFileDialogRunner) with fakes that
// drive the procedure or answer the request directly, so no display is needed.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "platform/widgets/msgbox.h"

namespace quox {

// Button ids of every dialog.
constexpr int IDC_OK = 1;
constexpr int IDC_CANCEL = 2;

// Notification codes in the high word of WM_COMMAND's wParam.
constexpr uint16_t BN_CLICKED = 0;
constexpr uint16_t CBN_SELCHANGE = 1;
constexpr uint16_t EN_CHANGE = 0x0300;

enum class ControlKind : uint8_t {
  Static,         // text
  GroupBox,       // a frame with a caption
  PushButton,     // WM_COMMAND (id, BN_CLICKED) when pressed
  DefPushButton,  // the same, and Enter presses it
  RadioButton,    // one of a group; checked by the procedure or a click
  DropDownList,   // a closed list showing the selected entry; opens on click or Alt+Down
  Edit,           // a one-line edit field with caret and selection
};

struct DialogControl {
  ControlKind kind = ControlKind::Static;
  int id = 0;
  std::string text;                         // CP932
  int x = 0, y = 0, width = 0, height = 0;  // dialog units
};

struct DialogTemplate {
  std::string title;     // CP932
  std::string fontFace;  // CP932
  int fontPoints = 9;
  int width = 0, height = 0;  // dialog units
  std::vector<DialogControl> controls;
};

class DialogBox;
// The dialog procedure: true when it handled the message. WM_INITDIALOG has lParam =
// the value given to DialogBoxParam; WM_COMMAND has wParam = (id, notification).
using DialogProc =
    std::function<bool(DialogBox& dialog, uint32_t message, WPARAM wParam, LPARAM lParam)>;

// The controls' state while a dialog runs; the procedure reads and writes it.
class DialogBox {
 public:
  virtual ~DialogBox() = default;
  virtual void EndDialog(intptr_t result) = 0;
  virtual std::string GetItemText(int id) = 0;  // CP932
  virtual void SetItemText(int id, const std::string& cp932) = 0;
  // Radio buttons first..last: only id is checked.
  virtual void CheckRadioButton(int first, int last, int id) = 0;
  virtual bool IsButtonChecked(int id) = 0;
  // Drop-down lists: entries, selection (-1: none).
  virtual int AddListEntry(int id, const std::string& cp932) = 0;
  virtual void SetListSelection(int id, int index) = 0;
  virtual int GetListSelection(int id) = 0;
  // Edit fields: the most bytes of CP932 the field takes (0: 32766).
  virtual void LimitText(int id, size_t bytes) = 0;
};

// Runs the dialog modally on the UI thread over the owner (null: a window of its own
// centred on the desktop). Returns the value given to EndDialog; -1 when it could not run;
// closing the dialog is IDC_CANCEL.
intptr_t DialogBoxParam(WindowHandle owner, const DialogTemplate& dialog, DialogProc procedure,
                        LPARAM initParam);

// The process's dialog runner (the widget layer's, until a test installs its own);
// returns the previous one. An empty function puts the widget layer's back.
using DialogRunner = std::function<intptr_t(WindowHandle owner, const DialogTemplate& dialog,
                                            DialogProc procedure, LPARAM initParam)>;
DialogRunner SetDialogRunner(DialogRunner runner);

// The save-file dialog. Flags as the classic dialog's.
constexpr uint32_t OFN_OVERWRITEPROMPT = 0x00000002;
constexpr uint32_t OFN_HIDEREADONLY = 0x00000004;
constexpr uint32_t OFN_PATHMUSTEXIST = 0x00000800;
// The buffer of the file name holds this many bytes with the terminating zero.
constexpr size_t kSaveFileNameCapacity = 2049;

struct SaveFileRequest {
  WindowHandle owner = nullptr;
  std::string initialName;  // CP932, relative names to the current directory
  std::string title;        // CP932
  uint32_t flags = 0;
  std::string chosenPath;  // out: the native path (UTF-8) the player confirmed
};

// UI thread. True when the player confirmed a name (an existing file only after saying
// yes to replacing it, with OFN_OVERWRITEPROMPT; a folder that exists, with
// OFN_PATHMUSTEXIST); false on cancel.
bool GetSaveFileName(SaveFileRequest& request);
using SaveFileDialogRunner = std::function<bool(SaveFileRequest& request)>;
SaveFileDialogRunner SetSaveFileDialogRunner(SaveFileDialogRunner runner);

}  // namespace quox
