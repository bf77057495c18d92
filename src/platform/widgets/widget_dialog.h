// A dialog while it runs: its controls laid out from the template (dialog units scaled to
// the dialog's font: a horizontal unit is a quarter of the average character width, a
// vertical one an eighth of the font height), their state, the keyboard focus in template
// order, the keys and clicks of a dialog, and its drawing. The modal loop (widgets.cpp)
// feeds it input and shows what it draws; tests drive it directly.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/widgets/dialogs.h"
#include "platform/widgets/edit_field.h"
#include "platform/widgets/widget_draw.h"

namespace quox {

class DialogState : public DialogBox {
 public:
  // With drawCaption false the dialog draws no title bar of its own (a dialog in its own
  // window has the window's).
  DialogState(const DialogTemplate& dialog, DialogProc procedure, bool drawCaption = true);
  // Sends WM_INITDIALOG and gives the focus to the first control that takes it.
  void Init(LPARAM initParam);

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  int32_t TitleHeight() const { return titleHeight_; }
  // A control's rectangle in the dialog's picture (a drop-down's with its list); empty
  // for an unknown id.
  Rect ControlRect(int id) const;
  int FocusedId() const;
  const WidgetFont& Font() const { return *font_; }

  // Input in the dialog's picture coordinates. Keys are virtual-key codes.
  void KeyDown(int vk, bool shift, bool ctrl, bool alt);
  void TextInput(std::string_view cp932);
  void Composition(std::string_view cp932);
  void MouseDown(Point p);
  // Closing the dialog's window: IDC_CANCEL as a command.
  void Close() { Command(IDC_CANCEL, BN_CLICKED); }

  bool Ended() const { return ended_; }
  intptr_t Result() const { return result_; }
  // The focused edit field, or null (the modal loop starts text input for it).
  const EditField* FocusedEdit() const;
  // The caret's rectangle in the picture, for the input method's candidate window.
  Rect CaretRect() const;

  void Draw(WidgetPicture& picture, bool caretShown) const;

  // DialogBox
  void EndDialog(intptr_t result) override;
  std::string GetItemText(int id) override;
  void SetItemText(int id, const std::string& cp932) override;
  void CheckRadioButton(int first, int last, int id) override;
  bool IsButtonChecked(int id) override;
  int AddListEntry(int id, const std::string& cp932) override;
  void SetListSelection(int id, int index) override;
  int GetListSelection(int id) override;
  void LimitText(int id, size_t bytes) override;

 private:
  struct Control {
    DialogControl def;
    Rect rect;
    bool checked = false;
    std::vector<std::string> entries;
    int selection = -1;
    EditField edit;
  };
  Control* Find(int id);
  const Control* Find(int id) const;
  bool Focusable(const Control& c) const;
  void MoveFocus(int step);
  void Command(int id, uint16_t code);
  void Click(Control& c);
  void MoveInRadioGroup(size_t index, int step);
  void SelectEntry(Control& c, int index);
  Rect HitRect(const Control& c) const;   // where a click reaches the control
  Rect ListRect(const Control& c) const;  // the open list under a drop-down

  DialogTemplate template_;
  DialogProc procedure_;
  std::unique_ptr<WidgetFont> font_;
  std::vector<Control> controls_;
  int32_t width_ = 0, height_ = 0, titleHeight_ = 0;
  int32_t baseX_ = 1, baseY_ = 1;
  int focus_ = -1;     // index into controls_
  int openList_ = -1;  // index of the drop-down whose list is open
  bool ended_ = false;
  intptr_t result_ = 0;
};

}  // namespace quox
