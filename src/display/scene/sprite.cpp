#include "display/scene/sprite.h"

#include <cstdio>

#include "display/scene/compose.h"
#include "display/scene/layer.h"
#include "display/scene/layer_manager.h"
#include "display/scene/render_lock.h"
#include "display/text/glyph_renderer.h"
#include "platform/text.h"
#include "platform/widgets/msgbox.h"
#include "platform/winapi.h"

namespace quox {

namespace {
GlyphRenderer* g_renderer = nullptr;

bool LoopForward(int32_t m) { return m == 2 || m == 6 || m == 102 || m == 106; }
bool LoopBackward(int32_t m) { return m == 3 || m == 7 || m == 103 || m == 107; }
bool CarriesOvershoot(int32_t m) { return m >= 102 && m <= 107; }
}  // namespace

GlyphRenderer* SetGlyphRenderer(GlyphRenderer* renderer) {
  GlyphRenderer* old = g_renderer;
  g_renderer = renderer;
  return old;
}
GlyphRenderer* GetGlyphRenderer() { return g_renderer; }

bool Sprite::CopyCharacterCells(int32_t character) {
  cells.clear();
  if (!source || character < 0 || character >= source->CharacterCount()) return false;
  const size_t c = size_t(character);
  if (c >= source->characterLengths.size()) return false;
  const int64_t start = source->characterStarts[c];
  const int64_t length = source->characterLengths[c];
  if (start < 0 || length < 0 || start + length > int64_t(source->cells.size())) return false;
  cells.assign(source->cells.begin() + start, source->cells.begin() + start + length);
  return true;
}

bool Sprite::SetGraphic(Graphic* src, int32_t character, int32_t px, int32_t py, int32_t mode,
                        uint8_t draw) {
  if (!src || character < 0 || character >= src->CharacterCount()) return false;
  source = src;
  x = px;
  y = py;
  characterNumber = character;
  cellIndex = 0;
  timeLeft = 0;
  CopyCharacterCells(character);
  playMode = mode;
  RestartAnimation();
  drawable = draw;
  return true;
}

bool Sprite::SetCharacter(int32_t character) {
  characterNumber = character;
  cellIndex = 0;
  timeLeft = 0;
  cells.clear();
  if (!source || character < 0 || source->CharacterCount() <= character) {
    char text[600];
    std::snprintf(text, sizeof text, "SurfaceFileName:%.500s\n SpriteCharacterNomber :%d\n",
                  source ? source->colourFileName.c_str() : "", int(character));
    MessageBox(nullptr, text, "Sprite CharacterNomber Error", MB_OK | MB_ICONEXCLAMATION);
  } else {
    CopyCharacterCells(character);
  }
  RestartAnimation();
  return true;
}

bool Sprite::SetCells(Graphic* src, int32_t px, int32_t py, int32_t mode, uint8_t draw,
                      const GraphicCell* list, int32_t count) {
  source = src;
  x = px;
  y = py;
  characterNumber = -1;
  cellIndex = 0;
  timeLeft = 0;
  cells.clear();
  if (src && list && count > 0) cells.assign(list, list + count);
  playMode = mode;
  RestartAnimation();
  drawable = draw;
  return true;
}

void Sprite::CopyFrom(const Sprite& o) {
  drawable = o.drawable;
  x = o.x;
  y = o.y;
  width = o.width;
  height = o.height;
  sourceRect = o.sourceRect;
  timeLeft = o.timeLeft;
  source = o.source;
  playMode = o.playMode;
  kind = o.kind;
  owner = o.owner;
  scriptId = o.scriptId;
  scriptSprite = o.scriptSprite;
  selectionLevel = o.selectionLevel;
  animationPaused = o.animationPaused;
  for (int i = 0; i < 3; ++i) character[i] = o.character[i];
  text = o.text;
  fontSlot = o.fontSlot;
  colour = o.colour;
  effect = o.effect;
  shadowColour = o.shadowColour;
  borderColour = o.borderColour;
  speedX = o.speedX;
  speedY = o.speedY;
  exactX = o.exactX;
  exactY = o.exactY;
  characterNumber = o.characterNumber;
  cellIndex = o.cellIndex;
  cells = o.cells;
  priority = o.priority;
  ownedSource.reset();  // the picture stays with the original
}

void Sprite::AdoptPicture(std::unique_ptr<Graphic> picture) {
  ownedSource = std::move(picture);
  source = ownedSource.get();
  width = source ? source->width : 0;
  height = source ? source->height : 0;
  sourceRect = Rect{0, 0, width, height};
}

// The new picture replaces the old one under the RenderLock, so that the frame thread
// never draws a picture that has been freed.
void Sprite::Render() {
  RenderLockGuard lock(RenderLock());
  std::unique_ptr<Graphic> picture;
  if (GlyphRenderer* r = GetGlyphRenderer()) {
    std::string_view s = text ? std::string_view(*text) : std::string_view(character);
    picture = r->RenderText(fontSlot, *this, s);
  }
  AdoptPicture(std::move(picture));
}

namespace {

// The position, font and colours shared by the one-character and the text forms.
void StyleText(Sprite& sp, int32_t px, int32_t py, int32_t slot, uint32_t c, int32_t fx,
               uint32_t shadow, uint32_t border) {
  sp.x = px;
  sp.y = py;
  sp.fontSlot = slot;
  sp.colour = c;
  sp.effect = fx;
  sp.shadowColour = shadow;
  sp.borderColour = border;
  sp.kind = kSpriteText;
}

}  // namespace

bool Sprite::SetChar(const char* ch, int32_t px, int32_t py, int32_t slot, uint32_t c, int32_t fx,
                     uint32_t shadow, uint32_t border) {
  if (!ch) return false;
  character[0] = ch[0];
  character[1] = (ch[0] && IsDBCSLeadByte(uint8_t(ch[0]))) ? ch[1] : 0;
  character[2] = 0;
  text.reset();
  StyleText(*this, px, py, slot, c, fx, shadow, border);
  Render();
  return true;
}

bool Sprite::SetText(const char* s, int32_t px, int32_t py, int32_t slot, uint32_t c, int32_t fx,
                     uint32_t shadow, uint32_t border) {
  text = std::string(s ? s : " ");
  StyleText(*this, px, py, slot, c, fx, shadow, border);
  Render();
  return true;
}

void Sprite::RerenderText() {
  if (kind == kSpriteText) Render();
}

bool Sprite::SetGraphicFontChar(int32_t n, int32_t px, int32_t py) {
  SetGraphic(&GraphicFontImage, n, px, py, 0, 1);
  fontSlot = n;
  kind = kSpriteGraphicGlyph;
  return true;
}

bool Sprite::SetOriginalFontChar(int32_t n, int32_t px, int32_t py, uint32_t c, int32_t fx,
                                 uint32_t shadow, uint32_t border) {
  SetGraphic(&OriginalFontImage, n, px, py, 0, 1);
  fontSlot = n;
  colour = c;
  effect = fx;
  shadowColour = shadow;
  borderColour = border;
  kind = kSpriteOriginalGlyph;
  return true;
}

// Shows the cell at the cell index, following jump and switch cells. A jump outside the
// cells or a switch to a missing character is refused (the sprite stays as it is), and a
// chain of more hops than there are cells ends without showing anything.
bool Sprite::ApplyFrame() {
  for (size_t hops = 0; !cells.empty(); ++hops) {
    if (hops > cells.size()) return true;
    if (cellIndex < 0 || cellIndex >= CellCount()) return true;
    const GraphicCell cell = cells[size_t(cellIndex)];
    if (cell.kind == kCellJump) {
      if (cell.x < 0 || cell.x >= CellCount()) return true;
      cellIndex = cell.x;
      continue;
    }
    if (cell.kind == kCellSwitchCharacter) {
      if (!source || cell.x < 0 || cell.x >= source->CharacterCount()) return true;
      characterNumber = cell.x;
      cellIndex = 0;
      CopyCharacterCells(cell.x);
      continue;
    }
    if (cell.kind != kCellShow) return true;
    if (cell.playMode != 0) playMode = cell.playMode;
    width = cell.width;
    height = cell.height;
    sourceRect = Rect{cell.x, cell.y, int32_t(int64_t(cell.x) + cell.width),
                      int32_t(int64_t(cell.y) + cell.height)};
    if (CarriesOvershoot(playMode)) {
      const int64_t t = int64_t(timeLeft) + cell.duration;
      timeLeft = int32_t(t > INT32_MAX ? INT32_MAX : t < INT32_MIN ? INT32_MIN : t);
    } else {
      timeLeft = cell.duration;
    }
    if (cells.size() == 1) timeLeft = kSpriteHold;
    return true;
  }
  return false;
}

bool Sprite::NextFrame() {
  const int32_t n = CellCount();
  if (n < 2 || playMode < 2 || playMode > 107) return false;
  if (LoopForward(playMode)) {
    cellIndex = (cellIndex + 1 >= n || cellIndex < 0) ? 0 : cellIndex + 1;
    return true;
  }
  if (LoopBackward(playMode)) {
    cellIndex = (cellIndex <= 0 || cellIndex >= n) ? n - 1 : cellIndex - 1;
    return true;
  }
  if (playMode == 4 || playMode == 104) {
    if (cellIndex < n - 1) {
      ++cellIndex;
      return true;
    }
    timeLeft = kSpriteHold;
    return false;
  }
  if (playMode == 5 || playMode == 105) {
    if (cellIndex > 0) {
      --cellIndex;
      return true;
    }
    cellIndex = 0;
    timeLeft = kSpriteHold;
    return false;
  }
  return false;
}

// Passes over cells while the time left is below 1, so that in the carrying modes a long
// tick or a cycle shorter than a tick passes as many cells as the time covers. A round of
// as many passes as there are cells that brings the time left no nearer to 1 (cells of no
// duration, or any round in the modes that drop the overshoot) ends the step, and so does
// the pass limit, which only an absurd elapsed time reaches (the rest then carries on).
bool Sprite::StepCells() {
  constexpr int32_t kMaxPasses = 1 << 16;
  int32_t roundStart = timeLeft, inRound = 0;
  for (int32_t passes = 0; timeLeft < 1 && passes < kMaxPasses; ++passes) {
    if (!NextFrame()) break;
    ApplyFrame();
    if (++inRound < CellCount()) continue;
    if (!CarriesOvershoot(playMode) || timeLeft <= roundStart) break;
    roundStart = timeLeft;
    inRound = 0;
  }
  return true;
}

bool Sprite::RestartAnimation() {
  if (playMode == 4 || playMode == 104) cellIndex = 0;
  if (playMode == 5 || playMode == 105) cellIndex = CellCount() - 1;
  timeLeft = 0;
  ApplyFrame();
  return StepCells();
}

bool Sprite::AdvanceAnimation() {
  if (playMode == 0 || playMode == 1 || CellCount() < 2) return false;
  if (timeLeft > 0) return true;
  return StepCells();
}

void Sprite::Invalidate() {
  if (!owner || !owner->manager) return;
  const int64_t left = int64_t(TruncToInt(owner->x)) + x;
  const int64_t top = int64_t(TruncToInt(owner->y)) + y;
  owner->manager->AddDirtyRect(RectFrom64(left, top, left + width, top + height));
}

void Sprite::Release() {
  ownedSource.reset();
  if (kind == kSpriteText || kind == kSpriteOwnedPicture) source = nullptr;
  text.reset();
  cells.clear();
}

}  // namespace quox
