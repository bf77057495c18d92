/*
 * Builds and runs the dialog that picks the full-screen size. The template is made once, while the
 * procedure works on a ScreenSizeChoice that RunScreenSizeDialog fills from the settings and
 * copies back only after OK. ListedModes is read twice, to fill the list and again on OK to turn
 * the selected index into a size, so both readings have to give the same order.
 */
#include "app/screen_size_dialog.h"

#include <strings.h>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/text.h"
#include "platform/window/display.h"

namespace quox {

namespace {

// The listed modes: 16, 24 and 32 bits, each size once where it follows itself.
std::vector<DisplayMode> ListedModes() {
  std::vector<DisplayMode> out;
  DisplayMode m;
  bool havePrevious = false;
  DisplayMode previous;
  for (int i = 0; EnumDisplayMode(i, m); ++i) {
    if (m.bitsPerPixel != 16 && m.bitsPerPixel != 24 && m.bitsPerPixel != 32) continue;
    // The comparison is with the last mode kept, not the last one enumerated. 800x600 at 16 and
    // then at 32 bits gives one entry, even with an 8-bit mode between them, but 800x600 coming
    // back after 1024x768 is listed again.
    if (havePrevious && m.width == previous.width && m.height == previous.height) continue;
    out.push_back(m);
    previous = m;
    havePrevious = true;
  }
  return out;
}

}  // namespace

const DialogTemplate& ScreenSizeDialogTemplate() {
  static const DialogTemplate t = [] {
    DialogTemplate d;
    d.title = Cp932Literal("動作画面サイズの設定");
    d.fontFace = Cp932Literal("ＭＳ Ｐゴシック");
    d.fontPoints = 9;
    d.width = 186;
    d.height = 100;
    d.controls = {
        {ControlKind::GroupBox, 0, Cp932Literal("FullScreen時の画面サイズ"), 7, 7, 172, 64},
        {ControlKind::RadioButton, kSizeModeAutoId, "AUTO", 14, 19, 60, 10},
        {ControlKind::RadioButton, kSizeModeKeepId, Cp932Literal("解像度の変更を行わない"), 14, 33,
         120, 10},
        {ControlKind::RadioButton, kSizeModeChosenId, Cp932Literal("選択"), 14, 50, 40, 10},
        {ControlKind::DropDownList, kSizeModeListId, "", 60, 48, 110, 80},
        {ControlKind::DefPushButton, IDC_OK, "OK", 73, 79, 50, 14},
        {ControlKind::PushButton, IDC_CANCEL, Cp932Literal("キャンセル"), 129, 79, 50, 14},
    };
    return d;
  }();
  return t;
}

DialogProc ScreenSizeDialogProc(ScreenSizeChoice& choice) {
  // The choice is captured by reference, so it must outlive the returned procedure.
  return [&choice](DialogBox& d, uint32_t message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
      // Any mode other than 1 or 2 shows as AUTO, and OK then stores it as 0.
      const int radio = choice.mode == 1   ? kSizeModeKeepId
                        : choice.mode == 2 ? kSizeModeChosenId
                                           : kSizeModeAutoId;
      d.CheckRadioButton(kSizeModeAutoId, kSizeModeChosenId, radio);
      int selected = -1;
      const std::string times = Cp932Literal("×");
      for (const DisplayMode& m : ListedModes()) {
        const int index = d.AddListEntry(
            kSizeModeListId, std::to_string(m.width) + times + std::to_string(m.height));
        // The first entry of the stored size wins; with no match, selected stays -1.
        if (m.width == choice.width && m.height == choice.height && selected < 0) selected = index;
      }
      d.SetListSelection(kSizeModeListId, selected);
      return true;
    }
    if (message != WM_COMMAND) return false;
    switch (LoWord(wParam)) {
      case IDC_OK: {
        if (d.IsButtonChecked(kSizeModeKeepId))
          choice.mode = 1;
        else if (d.IsButtonChecked(kSizeModeChosenId))
          choice.mode = 2;
        else
          choice.mode = 0;
        // Without a chosen entry the chosen size stays as it was.
        const int index = d.GetListSelection(kSizeModeListId);
        const std::vector<DisplayMode> modes = ListedModes();
        // The bounds check covers no selection (a negative index) and a list that has become
        // shorter since the dialog opened.
        if (index >= 0 && size_t(index) < modes.size()) {
          choice.width = modes[size_t(index)].width;
          choice.height = modes[size_t(index)].height;
        }
        d.EndDialog(1);
        return true;
      }
      case IDC_CANCEL:
        d.EndDialog(2);
        return true;
      default:
        return false;
    }
  };
}

bool RunScreenSizeDialog(SystemData& data) {
  ScreenSizeChoice choice{data.FullScreenSizeMode, data.ChosenFullScreenWidth,
                          data.ChosenFullScreenHeight};
  // EndDialog gives 1 for OK and 2 for cancel; any result but 1 leaves the settings untouched.
  if (DialogBoxParam(nullptr, ScreenSizeDialogTemplate(), ScreenSizeDialogProc(choice), 0) != 1)
    return false;
  data.FullScreenSizeMode = choice.mode;
  data.ChosenFullScreenWidth = choice.width;
  data.ChosenFullScreenHeight = choice.height;
  return true;
}

bool HasWindowConfigSwitch(int argc, char** argv) {
  // Starts at 1 because argv[0] is the program's name.
  for (int i = 1; i < argc; ++i)
    if (argv[i] && strcasecmp(argv[i], "-windowconfig") == 0) return true;
  return false;
}

}  // namespace quox
