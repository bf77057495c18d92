// The one-line edit field of the dialogs and the script text box: CP932 text with a caret
// and a selection that always sit on character boundaries, a byte limit that typing and
// pasting never pass (and never by half a double-byte character), the keys of an edit
// control, and the input method's composition shown at the caret until it is committed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/geometry.h"
#include "platform/widgets/widget_draw.h"

namespace quox {

constexpr size_t kEditDefaultLimit = 32766;

class EditField {
 public:
  const std::string& Text() const { return text_; }
  // Replaces the whole text (not bound by the limit, as an edit control's text is not);
  // the caret goes to the end, the selection is emptied.
  void SetText(std::string_view cp932);
  void SetLimit(size_t bytes) { limit_ = bytes == 0 ? kEditDefaultLimit : bytes; }
  size_t Limit() const { return limit_; }

  size_t Caret() const { return caret_; }
  // The selection [start, end); empty when start == end.
  size_t SelectionStart() const { return std::min(anchor_, caret_); }
  size_t SelectionEnd() const { return std::max(anchor_, caret_); }
  // Sets the selection (byte offsets, moved back onto character boundaries); the caret is
  // at end.
  void SetSelection(size_t start, size_t end);

  // Replaces the selection with as much of the CP932 text as the limit leaves room for,
  // cut on a character boundary. True when anything changed.
  bool Insert(std::string_view cp932);
  // The edit keys (virtual-key codes): Backspace, Delete, Left, Right, Home, End, with
  // Shift extending the selection; Ctrl+A selects all. True when the key was an edit key.
  bool Key(int vk, bool shift, bool ctrl);

  // The input method's text being composed (CP932), shown at the caret; empty ends it.
  void SetComposition(std::string_view cp932) { composition_.assign(cp932); }
  const std::string& Composition() const { return composition_; }

  // Draws the text on one line from (x, y) in the rectangle: text before and after the
  // selection in the text colour, the selection on the highlight, the composition
  // underlined, the caret as a bar when shown. The background is left as it is.
  void Draw(WidgetPicture& picture, const Rect& area, const WidgetFont& font, uint32_t textColour,
            uint32_t highlight, uint32_t highlightText, bool caretShown) const;

 private:
  size_t Previous(size_t pos) const;
  size_t Next(size_t pos) const;
  size_t Boundary(size_t pos) const;  // pos moved back onto a character start
  void DeleteSelection();

  std::string text_;
  std::string composition_;
  size_t caret_ = 0, anchor_ = 0;
  size_t limit_ = kEditDefaultLimit;
};

}  // namespace quox
