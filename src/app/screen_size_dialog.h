// Dialog 220, the full-screen size of the "-windowconfig" switch: how the full-screen size
// is chosen (automatically, the desktop's, or a listed display mode) on a copy of the
// three settings, copied back on OK.
#pragma once
#include <cstdint>

#include "core/system_data.h"
#include "platform/widgets/dialogs.h"

namespace quox {

constexpr int kSizeModeAutoId = 1011;
constexpr int kSizeModeKeepId = 1012;
constexpr int kSizeModeChosenId = 1017;
constexpr int kSizeModeListId = 1020;

const DialogTemplate& ScreenSizeDialogTemplate();

struct ScreenSizeChoice {
  int32_t mode = 0;  // FullScreenSizeMode: 0 auto, 1 the desktop's, 2 chosen
  int32_t width = 0, height = 0;
};

// The dialog's procedure over the choice.
DialogProc ScreenSizeDialogProc(ScreenSizeChoice& choice);

// Runs the dialog (UI thread, no owner); on OK the three settings take the choice. True
// when it ended with OK.
bool RunScreenSizeDialog(SystemData& data);

// True when some argument is "-windowconfig", without regard to ASCII case.
bool HasWindowConfigSwitch(int argc, char** argv);

}  // namespace quox
