/*
 * Edits one line of CP932 text held as bytes, with the selection lying between anchor_ and caret_
 * in either order. Every change leaves both offsets at the start of a character or at the end of
 * the text, which the substr and erase calls rely on. The composition is kept apart from the text:
 * Draw shows it at the caret, but it enters the text only through Insert.
 */
#include "platform/widgets/edit_field.h"

#include <algorithm>

#include "platform/text.h"
#include "platform/window/input.h"

namespace quox {

size_t EditField::Boundary(size_t pos) const {
  pos = std::min(pos, text_.size());
  // The walk starts at the beginning because a CP932 trail byte can have the same value as a lead
  // byte or an ASCII letter, so a byte alone does not tell where a character starts. With a
  // one-byte character followed by a two-byte one, position 2 falls inside the second and comes
  // back as 1.
  size_t i = 0;
  while (i < pos) {
    const size_t n = CharLengthAt(text_, i);
    if (i + n > pos) break;
    i += n;
  }
  return i;
}

size_t EditField::Previous(size_t pos) const {
  // Walks forward remembering the last start passed, since CP932 cannot be read backwards.
  // Position 0 gives 0.
  size_t i = 0, last = 0;
  while (i < pos && i < text_.size()) {
    last = i;
    i += CharLengthAt(text_, i);
  }
  return last;
}

size_t EditField::Next(size_t pos) const {
  if (pos >= text_.size()) return text_.size();
  return pos + CharLengthAt(text_, pos);
}

void EditField::SetText(std::string_view cp932) {
  text_.assign(cp932);
  caret_ = anchor_ = text_.size();
  composition_.clear();
}

void EditField::SetSelection(size_t start, size_t end) {
  anchor_ = Boundary(start);
  caret_ = Boundary(end);
}

// With an empty selection this erases nothing and leaves the caret where it was.
void EditField::DeleteSelection() {
  const size_t s = SelectionStart(), e = SelectionEnd();
  text_.erase(s, e - s);
  caret_ = anchor_ = s;
}

bool EditField::Insert(std::string_view cp932) {
  const size_t selected = SelectionEnd() - SelectionStart();
  // The selected bytes count as free since they are about to be replaced: limit 10, 8 bytes of
  // text and 3 selected leave room for 5, so of three double-byte characters two go in. The
  // comparison comes first because SetText may exceed the limit, and the unsigned subtraction
  // would then wrap.
  const size_t room = limit_ > text_.size() - selected ? limit_ - (text_.size() - selected) : 0;
  size_t n = 0;
  while (n < cp932.size()) {
    const size_t step = CharLengthAt(cp932, n);
    // Control characters are not typed into a one-line field.
    if (step == 1 && static_cast<uint8_t>(cp932[n]) < 0x20) break;
    if (n + step > room) break;
    n += step;
  }
  // Tested before the deletion, so the selection survives when nothing can be inserted.
  if (n == 0) return false;
  DeleteSelection();
  text_.insert(caret_, cp932.substr(0, n));
  caret_ += n;
  anchor_ = caret_;
  return true;
}

bool EditField::Key(int vk, bool shift, bool ctrl) {
  auto move = [&](size_t to) {
    caret_ = to;
    // With Shift the anchor stays behind and the selection grows or shrinks; without it the
    // selection collapses onto the caret.
    if (!shift) anchor_ = caret_;
  };
  switch (vk) {
    case VK_BACK:
      if (SelectionStart() != SelectionEnd()) {
        DeleteSelection();
      } else if (caret_ > 0) {
        const size_t p = Previous(caret_);
        text_.erase(p, caret_ - p);
        caret_ = anchor_ = p;
      }
      // True even at the start of the text, where nothing was erased: the result says the key
      // belongs to the field, not that the text changed.
      return true;
    case VK_DELETE:
      if (SelectionStart() != SelectionEnd()) {
        DeleteSelection();
      } else if (caret_ < text_.size()) {
        text_.erase(caret_, Next(caret_) - caret_);
      }
      return true;
    case VK_LEFT:
      // Without Shift, an existing selection collapses to its near edge and the caret does not
      // step further.
      if (!shift && SelectionStart() != SelectionEnd())
        move(SelectionStart());
      else
        move(Previous(caret_));
      return true;
    case VK_RIGHT:
      if (!shift && SelectionStart() != SelectionEnd())
        move(SelectionEnd());
      else
        move(Next(caret_));
      return true;
    case VK_HOME:
      move(0);
      return true;
    case VK_END:
      move(text_.size());
      return true;
    case 'A':
      if (!ctrl) return false;
      anchor_ = 0;
      caret_ = text_.size();
      return true;
    default:
      return false;
  }
}

void EditField::Draw(WidgetPicture& picture, const Rect& area, const WidgetFont& font,
                     uint32_t textColour, uint32_t highlight, uint32_t highlightText,
                     bool caretShown) const {
  // Drawing goes to a picture of the field's size first, so text that is scrolled or too long is
  // cut at the field's edges.
  WidgetPicture clip;
  clip.Create(area.right - area.left, area.bottom - area.top);
  const int32_t h = font.Height();
  const int32_t y = std::max(0, (clip.height - h) / 2);
  // While composing, the composition stands at the caret and the selection is not shown.
  const std::string_view t(text_);
  const bool composing = !composition_.empty();
  const size_t s = composing ? caret_ : SelectionStart(), e = composing ? caret_ : SelectionEnd();
  const int32_t caretX = font.TextWidth(t.substr(0, caret_)) + font.TextWidth(composition_);
  // Keep the caret in view: the text scrolls left when it is wider than the field.
  const int32_t scroll = std::max(0, caretX - (clip.width - 2));
  int32_t x = font.DrawText(clip, -scroll, y, t.substr(0, s), textColour);
  if (e > s) {
    const int32_t w = font.TextWidth(t.substr(s, e - s));
    clip.FillRect({x, y, x + w, y + h}, highlight);
    x = font.DrawText(clip, x, y, t.substr(s, e - s), highlightText);
  }
  if (composing) {
    const int32_t end = font.DrawText(clip, x, y, composition_, textColour);
    clip.FillRect({x, y + h - 1, end, y + h}, textColour);
    x = end;
  }
  font.DrawText(clip, x, y, t.substr(e), textColour);
  if (caretShown) {
    const int32_t cx = caretX - scroll;
    clip.FillRect({cx, y, cx + 1, y + h}, textColour);
  }
  // Copy what was drawn; clear pixels leave the background as it was.
  for (int32_t yy = 0; yy < clip.height; ++yy)
    for (int32_t xx = 0; xx < clip.width; ++xx) {
      const uint32_t p = clip.pixels[size_t(yy) * clip.width + xx];
      const int32_t px = area.left + xx, py = area.top + yy;
      if ((p >> 24) && px >= 0 && py >= 0 && px < picture.width && py < picture.height)
        picture.pixels[size_t(py) * picture.width + px] = p;
    }
}

}  // namespace quox
