/*
 * Lays out a dialog from its template, turns keys, text and clicks into changes of control state,
 * and reports them to the dialog procedure as WM_COMMAND. Construction fills the control list,
 * which keeps its size from then on, so indexes and references into it stay valid while the
 * procedure runs. Init comes next and gives the focus. Keyboard and mouse share Click, SelectEntry
 * and Command, and an open drop-down list takes keys and clicks first. EndDialog only records a
 * flag and a result, after which no more commands go out.
 */
#include "platform/widgets/widget_dialog.h"

#include <algorithm>

#include "platform/text.h"
#include "platform/window/input.h"

namespace quox {

namespace {

// Points at the classic 96 pixels per inch.
int32_t PointsToPixels(int points) { return std::max(8, (points * 96 + 36) / 72); }

// Right and bottom edges are outside, so of two controls that touch, only one takes a click on the
// shared edge.
bool Inside(const Rect& r, Point p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

constexpr int32_t kRadioBox = 12;

}  // namespace

DialogState::DialogState(const DialogTemplate& dialog, DialogProc procedure, bool drawCaption)
    : template_(dialog), procedure_(std::move(procedure)) {
  // The dialog's font, but never so large that the dialog cannot be read at all.
  font_ = MakeWidgetFont(std::clamp(PointsToPixels(dialog.fontPoints) * 3 / 4, 10, 24),
                         dialog.fontFace);
  // Both base units are at least 1, so a font that reports no size cannot shrink the whole layout
  // to nothing.
  baseX_ = std::max(1, font_->AverageCharWidth());
  baseY_ = std::max(1, font_->Height());
  titleHeight_ = drawCaption ? font_->Height() + 8 : 0;
  // With an average character width of 6, a template width of 200 gives 200 * 6 / 4 = 300 pixels.
  width_ = std::max(1, dialog.width * baseX_ / 4);
  height_ = titleHeight_ + std::max(1, dialog.height * baseY_ / 8);
  for (const DialogControl& d : dialog.controls) {
    Control c;
    // Both edges are scaled from the dialog's origin instead of adding a scaled width, so
    // neighbours still meet after rounding. At base width 6, x 5 with width 5 spans 7 to 15, and a
    // control at x 10 starts at 15 too.
    c.def = d;
    c.rect = Rect{d.x * baseX_ / 4, titleHeight_ + d.y * baseY_ / 8, (d.x + d.width) * baseX_ / 4,
                  titleHeight_ + (d.y + d.height) * baseY_ / 8};
    if (d.kind == ControlKind::Edit) c.edit.SetText(d.text);
    controls_.push_back(std::move(c));
  }
}

// The procedure runs before the focus is chosen, so a radio button it checks here is the one
// MoveFocus stops at.
void DialogState::Init(LPARAM initParam) {
  if (procedure_) procedure_(*this, WM_INITDIALOG, 0, initParam);
  if (focus_ < 0) MoveFocus(1);
  // A focused edit field starts with all its text selected, as dialogs do.
  if (focus_ >= 0 && controls_[size_t(focus_)].def.kind == ControlKind::Edit) {
    EditField& e = controls_[size_t(focus_)].edit;
    e.SetSelection(0, e.Text().size());
  }
}

// Returns the first match in template order, so when controls share an id only the first can be
// reached through it.
DialogState::Control* DialogState::Find(int id) {
  for (Control& c : controls_)
    if (c.def.id == id) return &c;
  return nullptr;
}
const DialogState::Control* DialogState::Find(int id) const {
  for (const Control& c : controls_)
    if (c.def.id == id) return &c;
  return nullptr;
}

Rect DialogState::ControlRect(int id) const {
  const Control* c = Find(id);
  return c ? c->rect : Rect{};
}

// 0 stands for no focus, so a control whose own id is 0 looks the same to the caller.
int DialogState::FocusedId() const { return focus_ < 0 ? 0 : controls_[size_t(focus_)].def.id; }

const EditField* DialogState::FocusedEdit() const {
  if (focus_ < 0 || controls_[size_t(focus_)].def.kind != ControlKind::Edit) return nullptr;
  return &controls_[size_t(focus_)].edit;
}

Rect DialogState::CaretRect() const {
  const EditField* e = FocusedEdit();
  if (!e) return {};
  const Rect& r = controls_[size_t(focus_)].rect;
  // The inset of 3 pixels is also used by MouseDown and Draw; change it in all three or the caret
  // and the text drift apart.
  const int32_t x =
      r.left + 3 + font_->TextWidth(std::string_view(e->Text()).substr(0, e->Caret()));
  return Rect{x, r.top, x + 1, r.bottom};
}

bool DialogState::Focusable(const Control& c) const {
  switch (c.def.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton:
    case ControlKind::DropDownList:
    case ControlKind::Edit:
      return true;
    case ControlKind::RadioButton:
      return true;
    default:
      return false;
  }
}

// Steps through the controls in template order, wrapping at both ends: with 4 controls, going back
// from index 0 gives (0 - 1 + 4) % 4 = 3. Without a focus it starts at the first or last control.
// At most n tries are made, so a dialog where nothing takes the focus leaves it unchanged instead
// of looping.
void DialogState::MoveFocus(int step) {
  const int n = int(controls_.size());
  if (n == 0) return;
  int i = focus_;
  for (int tries = 0; tries < n; ++tries) {
    i = i < 0 ? (step > 0 ? 0 : n - 1) : (i + step + n) % n;
    const Control& c = controls_[size_t(i)];
    if (!Focusable(c)) continue;
    // A radio group is one stop: its checked button (the first when none is checked).
    if (c.def.kind == ControlKind::RadioButton && !c.checked) {
      // The group is the unbroken run of radio buttons around i, as in Click, so any other kind of
      // control between two of them splits the group.
      bool groupHasChecked = false;
      for (int j = i - 1; j >= 0 && controls_[size_t(j)].def.kind == ControlKind::RadioButton; --j)
        groupHasChecked |= controls_[size_t(j)].checked;
      for (int j = i + 1; j < n && controls_[size_t(j)].def.kind == ControlKind::RadioButton; ++j)
        groupHasChecked |= controls_[size_t(j)].checked;
      const bool firstOfGroup =
          i == 0 || controls_[size_t(i - 1)].def.kind != ControlKind::RadioButton;
      // With a checked button elsewhere in the group, this one is passed over and the loop reaches
      // the checked one by itself.
      if (groupHasChecked || !firstOfGroup) continue;
    }
    // Unfinished input method text belongs to the field being left, so it is cleared before the
    // focus moves on.
    if (focus_ >= 0 && controls_[size_t(focus_)].def.kind == ControlKind::Edit)
      controls_[size_t(focus_)].edit.SetComposition("");
    focus_ = i;
    if (c.def.kind == ControlKind::Edit) {
      EditField& e = controls_[size_t(i)].edit;
      e.SetSelection(0, e.Text().size());
    }
    return;
  }
}

// Every command passes through here, so this one test also keeps Close and Click quiet once the
// dialog has ended.
void DialogState::Command(int id, uint16_t code) {
  if (ended_) return;
  if (procedure_) procedure_(*this, WM_COMMAND, MakeWParam(id, code), 0);
}

// c must be an element of controls_, since the radio case finds its index by pointer subtraction.
void DialogState::Click(Control& c) {
  switch (c.def.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton:
      Command(c.def.id, BN_CLICKED);
      return;
    case ControlKind::RadioButton: {
      // Checks it and clears the others of its group (the run of radio buttons around it).
      const size_t i = size_t(&c - controls_.data());
      // Grows outwards from the clicked button: with radio buttons at 3, 4 and 5, a click on 4
      // ends with first 3 and last 5.
      size_t first = i, last = i;
      while (first > 0 && controls_[first - 1].def.kind == ControlKind::RadioButton) --first;
      while (last + 1 < controls_.size() &&
             controls_[last + 1].def.kind == ControlKind::RadioButton)
        ++last;
      // The checks change before the command is sent, so a procedure that asks IsButtonChecked
      // sees the new state.
      for (size_t j = first; j <= last; ++j) controls_[j].checked = j == i;
      Command(c.def.id, BN_CLICKED);
      return;
    }
    default:
      return;
  }
}

// Arrow keys move the focus and the check together and stop at the ends of the group.
void DialogState::MoveInRadioGroup(size_t index, int step) {
  // A step back from index 0 becomes a huge unsigned value, which the range test below turns away.
  const size_t j = size_t(int(index) + step);
  if (j >= controls_.size() || controls_[j].def.kind != ControlKind::RadioButton) return;
  focus_ = int(j);
  Click(controls_[j]);
}

// An index out of range or equal to the current one is dropped without a command. Callers rely on
// this: they pass selection + 1 on the last entry, or 0 for an empty list, without testing first.
void DialogState::SelectEntry(Control& c, int index) {
  if (index < 0 || index >= int(c.entries.size()) || index == c.selection) return;
  c.selection = index;
  Command(c.def.id, CBN_SELCHANGE);
}

Rect DialogState::HitRect(const Control& c) const {
  // A drop-down's template height includes its list; closed, only the field is there.
  if (c.def.kind != ControlKind::DropDownList) return c.rect;
  // The field is one text line plus 4 pixels, cut to the template height if that is smaller.
  return Rect{c.rect.left, c.rect.top, c.rect.right,
              std::min(c.rect.bottom, c.rect.top + font_->Height() + 4)};
}

Rect DialogState::ListRect(const Control& c) const {
  // MouseDown and Draw repeat this row height, so the three must agree. At font height 12 a row is
  // 14, and 3 entries make a list 3 * 14 + 2 = 44 high, the 2 being the top and bottom border.
  const int32_t rowH = font_->Height() + 2;
  const int32_t rows = std::min<int32_t>(int32_t(c.entries.size()), 8);
  const int32_t top = HitRect(c).bottom;
  return Rect{c.rect.left, top, c.rect.right, top + rows * rowH + 2};
}

void DialogState::KeyDown(int vk, bool shift, bool ctrl, bool alt) {
  if (ended_) return;
  Control* f = focus_ >= 0 ? &controls_[size_t(focus_)] : nullptr;
  // An open list swallows every key, so Enter and Escape close the list here and not the dialog.
  // Arrows have already applied and reported each selection, so closing has nothing left to commit
  // or undo.
  if (openList_ >= 0) {
    Control& list = controls_[size_t(openList_)];
    if (vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_TAB || (alt && vk == VK_UP)) {
      openList_ = -1;
      return;
    }
    if (vk == VK_UP) SelectEntry(list, list.selection <= 0 ? 0 : list.selection - 1);
    if (vk == VK_DOWN) SelectEntry(list, list.selection + 1);
    return;
  }
  if (alt && vk == VK_F4) {
    Close();
    return;
  }
  switch (vk) {
    case VK_TAB:
      MoveFocus(shift ? -1 : 1);
      return;
    case VK_ESCAPE:
      Command(IDC_CANCEL, BN_CLICKED);
      return;
    case VK_RETURN: {
      // A focused button wins over the default one, so Enter on a focused Cancel button presses
      // Cancel.
      if (f &&
          (f->def.kind == ControlKind::PushButton || f->def.kind == ControlKind::DefPushButton)) {
        Click(*f);
        return;
      }
      // Without a default button Enter sends IDC_OK, even if no control has that id; with several,
      // the last in the template counts.
      int id = IDC_OK;
      for (const Control& c : controls_)
        if (c.def.kind == ControlKind::DefPushButton) id = c.def.id;
      Command(id, BN_CLICKED);
      return;
    }
    default:
      break;
  }
  if (!f) return;
  switch (f->def.kind) {
    case ControlKind::Edit:
      // Left, Right, Home, End and the A key move or select without being reported as a change,
      // even when the field handles them.
      if (f->edit.Key(vk, shift, ctrl) && vk != VK_LEFT && vk != VK_RIGHT && vk != VK_HOME &&
          vk != VK_END && vk != 'A')
        Command(f->def.id, EN_CHANGE);
      return;
    case ControlKind::PushButton:
    case ControlKind::DefPushButton:
      // These tests can follow one another without else because vk matches only one of them.
      if (vk == VK_SPACE) Click(*f);
      if (vk == VK_LEFT || vk == VK_UP) MoveFocus(-1);
      if (vk == VK_RIGHT || vk == VK_DOWN) MoveFocus(1);
      return;
    case ControlKind::RadioButton:
      if (vk == VK_SPACE) Click(*f);
      if (vk == VK_UP || vk == VK_LEFT) MoveInRadioGroup(size_t(focus_), -1);
      if (vk == VK_DOWN || vk == VK_RIGHT) MoveInRadioGroup(size_t(focus_), 1);
      return;
    case ControlKind::DropDownList:
      if (alt && vk == VK_DOWN) {
        openList_ = focus_;
      } else if (vk == VK_UP || vk == VK_LEFT) {
        // With nothing selected (-1), Up picks entry 0, and so does Down through -1 + 1.
        SelectEntry(*f, f->selection <= 0 ? 0 : f->selection - 1);
      } else if (vk == VK_DOWN || vk == VK_RIGHT) {
        SelectEntry(*f, f->selection + 1);
      } else if (vk == VK_HOME) {
        SelectEntry(*f, 0);
      } else if (vk == VK_END) {
        SelectEntry(*f, int(f->entries.size()) - 1);
      }
      return;
    default:
      return;
  }
}

void DialogState::TextInput(std::string_view cp932) {
  if (ended_ || openList_ >= 0 || focus_ < 0) return;
  Control& f = controls_[size_t(focus_)];
  if (f.def.kind != ControlKind::Edit) return;
  // The finished text replaces the composition, so that is cleared first. EN_CHANGE follows only
  // when Insert returns true.
  f.edit.SetComposition("");
  if (f.edit.Insert(cp932)) Command(f.def.id, EN_CHANGE);
}

// Sends no command; the procedure hears of the text once it arrives through TextInput.
void DialogState::Composition(std::string_view cp932) {
  if (focus_ < 0 || controls_[size_t(focus_)].def.kind != ControlKind::Edit) return;
  controls_[size_t(focus_)].edit.SetComposition(cp932);
}

void DialogState::MouseDown(Point p) {
  if (ended_) return;
  if (openList_ >= 0) {
    Control& list = controls_[size_t(openList_)];
    const Rect r = ListRect(list);
    // Any click closes the list, and one outside it does nothing else: the control underneath is
    // not pressed.
    openList_ = -1;
    // The 1 skips the top border. With rows of 14 and the list at 100, a click at y 130 gives (130
    // - 100 - 1) / 14 = 2, the third entry.
    if (Inside(r, p)) SelectEntry(list, (p.y - r.top - 1) / (font_->Height() + 2));
    return;
  }
  for (size_t i = 0; i < controls_.size(); ++i) {
    Control& c = controls_[i];
    // Group boxes and static texts are passed over, so a group box listed before its contents does
    // not catch their clicks. Where controls overlap, the earlier one in the template wins.
    if (!Focusable(c) || !Inside(HitRect(c), p)) continue;
    // The focus moves before Click sends its command, so the procedure already finds it on the
    // clicked control.
    focus_ = int(i);
    if (c.def.kind == ControlKind::DropDownList) {
      if (!c.entries.empty()) openList_ = int(i);
    } else if (c.def.kind == ControlKind::Edit) {
      // The caret goes to the character boundary nearest the click.
      const size_t pos = font_->CaretIndex(c.edit.Text(), c.rect.left + 3, p.x);
      c.edit.SetSelection(pos, pos);
    } else {
      Click(c);
    }
    return;
  }
}

void DialogState::Draw(WidgetPicture& pic, bool caretShown) const {
  const WidgetFont& font = *font_;
  const int32_t fh = font.Height();
  // The picture is created afresh on each call, so nothing from an earlier drawing has to be
  // erased.
  pic.Create(width_, height_, kWidgetFace);
  pic.FrameRect({0, 0, width_, height_}, kWidgetFrame);
  if (titleHeight_ > 0) {
    pic.FillRect({1, 1, width_ - 1, titleHeight_}, kWidgetHighlight);
    font.DrawText(pic, 6, (titleHeight_ - fh) / 2, template_.title, kWidgetHighlightText);
  }
  for (size_t i = 0; i < controls_.size(); ++i) {
    const Control& c = controls_[i];
    const Rect& r = c.rect;
    const bool focused = int(i) == focus_;
    const std::string& text = c.def.text;
    switch (c.def.kind) {
      case ControlKind::Static:
        font.DrawText(pic, r.left, r.top, text, kWidgetText);
        break;
      case ControlKind::GroupBox:
        // The frame's top line runs through the middle of the caption. The patch filled next
        // breaks that line, with 2 pixels to spare on each side of the text at +8.
        pic.FrameRect({r.left, r.top + fh / 2, r.right, r.bottom}, kWidgetFrame);
        pic.FillRect({r.left + 6, r.top, r.left + 10 + font.TextWidth(text), r.top + fh},
                     kWidgetFace);
        font.DrawText(pic, r.left + 8, r.top, text, kWidgetText);
        break;
      case ControlKind::PushButton:
      case ControlKind::DefPushButton: {
        pic.FillRect(r, 0xFFE1E1E1);
        pic.FrameRect(r, c.def.kind == ControlKind::DefPushButton ? 0xFF0060C0 : kWidgetFrame);
        if (focused) pic.FrameRect({r.left + 2, r.top + 2, r.right - 2, r.bottom - 2}, kWidgetText);
        const int32_t tw = font.TextWidth(text);
        font.DrawText(pic, r.left + (r.right - r.left - tw) / 2,
                      r.top + (r.bottom - r.top - fh) / 2, text, kWidgetText);
        break;
      }
      case ControlKind::RadioButton: {
        const int32_t by = r.top + (r.bottom - r.top - kRadioBox) / 2;
        const Rect box{r.left, by, r.left + kRadioBox, by + kRadioBox};
        pic.FillRect(box, kWidgetField);
        pic.FrameRect(box, kWidgetFrame);
        if (c.checked)
          pic.FillRect({box.left + 3, box.top + 3, box.right - 3, box.bottom - 3}, kWidgetText);
        const int32_t tx = box.right + 4, ty = r.top + (r.bottom - r.top - fh) / 2;
        font.DrawText(pic, tx, ty, text, kWidgetText);
        if (focused)
          pic.FrameRect({tx - 1, ty - 1, tx + font.TextWidth(text) + 1, ty + fh + 1}, kWidgetText);
        break;
      }
      case ControlKind::DropDownList: {
        const Rect field = HitRect(c);
        pic.FillRect(field, focused ? kWidgetHighlight : kWidgetField);
        pic.FrameRect(field, kWidgetFrame);
        // The arrow area is as wide as the field is high, which keeps it square at any font size.
        const int32_t arrow = field.bottom - field.top;
        pic.FillRect({field.right - arrow, field.top + 1, field.right - 1, field.bottom - 1},
                     0xFFE1E1E1);
        pic.FillRect({field.right - arrow / 2 - 3, field.top + arrow / 2 - 1,
                      field.right - arrow / 2 + 3, field.top + arrow / 2 + 2},
                     kWidgetText);
        if (c.selection >= 0 && c.selection < int(c.entries.size()))
          font.DrawText(pic, field.left + 3, field.top + 2, c.entries[size_t(c.selection)],
                        focused ? kWidgetHighlightText : kWidgetText);
        break;
      }
      case ControlKind::Edit:
        pic.FillRect(r, kWidgetField);
        pic.FrameRect(r, focused ? kWidgetHighlight : kWidgetFrame);
        // Without the focus the selection takes the field's own colours, so it stays in the edit
        // state but is not seen.
        c.edit.Draw(pic, {r.left + 3, r.top + 1, r.right - 3, r.bottom - 1}, font, kWidgetText,
                    focused ? kWidgetHighlight : kWidgetField,
                    focused ? kWidgetHighlightText : kWidgetText, focused && caretShown);
        break;
    }
  }
  // The open list lies over everything else.
  if (openList_ >= 0) {
    const Control& c = controls_[size_t(openList_)];
    const Rect lr = ListRect(c);
    pic.FillRect(lr, kWidgetField);
    pic.FrameRect(lr, kWidgetFrame);
    const int32_t rowH = fh + 2;
    // Stops at 8 rows as ListRect does; more would run below the list's frame.
    for (size_t i = 0; i < c.entries.size() && int32_t(i) < 8; ++i) {
      const int32_t y = lr.top + 1 + int32_t(i) * rowH;
      const bool sel = int(i) == c.selection;
      if (sel) pic.FillRect({lr.left + 1, y, lr.right - 1, y + rowH}, kWidgetHighlight);
      font.DrawText(pic, lr.left + 3, y + 1, c.entries[i],
                    sel ? kWidgetHighlightText : kWidgetText);
    }
  }
}

// Destroys nothing, so it can be called from inside the procedure while Click or KeyDown is still
// running. A second call replaces the result.
void DialogState::EndDialog(intptr_t result) {
  ended_ = true;
  result_ = result;
}

// An edit field's live text is in its EditField; def.text holds only what the template gave it. An
// unknown id gives an empty string.
std::string DialogState::GetItemText(int id) {
  Control* c = Find(id);
  if (!c) return {};
  return c->def.kind == ControlKind::Edit ? c->edit.Text() : c->def.text;
}

// Sends no EN_CHANGE, so a procedure can set text while handling one without calling itself again.
void DialogState::SetItemText(int id, const std::string& cp932) {
  Control* c = Find(id);
  if (!c) return;
  if (c->def.kind == ControlKind::Edit)
    c->edit.SetText(cp932);
  else
    c->def.text = cp932;
}

// Works on a range of ids, not on neighbours as Click does, and sends no command. An id outside
// first to last clears the whole range.
void DialogState::CheckRadioButton(int first, int last, int id) {
  for (Control& c : controls_)
    if (c.def.id >= first && c.def.id <= last) c.checked = c.def.id == id;
}

bool DialogState::IsButtonChecked(int id) {
  Control* c = Find(id);
  return c && c->checked;
}

// Returns the new entry's index, or -1 if the id is unknown or not a drop-down. The selection is
// left as it was.
int DialogState::AddListEntry(int id, const std::string& cp932) {
  Control* c = Find(id);
  if (!c || c->def.kind != ControlKind::DropDownList) return -1;
  c->entries.push_back(cp932);
  return int(c->entries.size()) - 1;
}

void DialogState::SetListSelection(int id, int index) {
  Control* c = Find(id);
  if (!c) return;
  // An index out of range clears the selection, so entries have to be added before one is
  // selected. Unlike SelectEntry this sends no CBN_SELCHANGE.
  c->selection = index >= 0 && index < int(c->entries.size()) ? index : -1;
}

// -1 means either no selection or an unknown id.
int DialogState::GetListSelection(int id) {
  Control* c = Find(id);
  return c ? c->selection : -1;
}

void DialogState::LimitText(int id, size_t bytes) {
  if (Control* c = Find(id)) c->edit.SetLimit(bytes);
}

}  // namespace quox
