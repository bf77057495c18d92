// The window, cursor, mouse and dialog commands: message boxes owned by the game window,
// the text-input dialog, the cursor's look, visibility and position, the mouse buttons,
// the window's icon, size, sizing frame and shape, and two fixed checks. They run on the
// engine thread and reach the game window through the display host; window work is done
// on the UI thread, and the size, pointer and icon changes have happened when they return.
#pragma once
#include <cstdint>
#include <string>

#include "platform/geometry.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/msgbox.h"
#include "script/command_table.h"

namespace quox {

class classWindow;

// The input dialog's buffers (process-wide): the text (the initial text before the
// dialog, the typed one after OK) and the prompt, each at most 2047 bytes of CP932.
constexpr size_t kInputDialogBufferSize = 2048;
// The edit field of the input dialog takes this many bytes (13 full-width characters).
constexpr size_t kInputDialogFieldBytes = 26;
struct InputDialogState {
  std::string text;
  std::string prompt;
};
InputDialogState& GetInputDialogState();

// Dialog 222, the text input.
const DialogTemplate& InputDialogTemplate();

// Runs dialog 222 owned by the window on the UI thread (WM_APP_INPUTDIALOG): 1 on OK, 0
// on Cancel or when it could not run.
intptr_t RunInputDialog(WindowHandle owner);

// Copies at most capacity - 1 bytes of CP932 text, never half a double-byte character.
std::string CutCp932(std::string_view text, size_t capacity);

// The client point at which a game point appears (the inverse of the letterbox mapping).
Point GameToClient(const classWindow& window, Point game);

void BindWindowCommands(CommandTable& table);

}  // namespace quox
