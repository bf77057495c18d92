// Text on layers: characters, glyphs and line feeds placed at the text cursor, the wrap at
// the text rectangle's right edge and the page-full flag, string sprites, and the removal
// of the text at a page feed.
#include <algorithm>

#include "core/numeric.h"
#include "display/scene/layer.h"
#include "display/scene/render_lock.h"
#include "display/text/font_slot.h"
#include "platform/text.h"

namespace quox {

namespace {

// Script-given cell sizes and rectangles may be anything; the cursor saturates instead
// of overflowing.

bool IsDoubleByte(const char* c) { return IsDBCSLeadByte(c[0]) && c[1] != '\0'; }

// These are the kinds ClearText takes away at a page feed; a sprite of another kind stays on the
// layer, so a new kind of running text has to be listed here.
bool IsTextKind(int32_t kind) {
  return kind == kSpriteText || kind == kSpriteOriginalGlyph || kind == kSpriteGraphicGlyph ||
         kind == kSpriteLineFeed;
}

}  // namespace

// Moves the cursor past what was just placed and wraps ahead of time, when another wrapWidth would
// reach the right edge. With textRect {10, 20, 200, 100}, the cursor at (170, 52) and 20, 20, 24
// passed in, x becomes 190; 190 + 20 is not below 200, so the cursor goes to (10, 76). There 76 +
// 24 reaches 100 and the page is full.
void Layer::AdvanceTextCursor(int32_t advance, int32_t wrapWidth, int32_t lineHeight) {
  textCursor[0] = SaturateToInt32(int64_t(textCursor[0]) + advance);
  // Stored before the wrap on purpose: NewLine compares x with this value to learn whether a wrap
  // has already moved to a new line.
  lastOutput[0] = textCursor[0];
  lastOutput[1] = textCursor[1];
  // Four zeros stand for no rectangle. Without this return, a right edge of 0 would wrap after
  // every character at a non-negative x.
  if (!textRect[0] && !textRect[1] && !textRect[2] && !textRect[3]) return;
  if (int64_t(textCursor[0]) + wrapWidth < textRect[2]) return;
  // The wrap; the last output position keeps the place before it.
  textCursor[1] = SaturateToInt32(int64_t(textCursor[1]) + lineHeight);
  textCursor[0] = textRect[0];
  if (int64_t(textCursor[1]) + lineHeight >= textRect[3]) pageFull = 1;
}

bool Layer::AddTextChar(const char* character, int32_t slot, uint32_t colour, int32_t effect,
                        uint32_t shadowColour, uint32_t borderColour) {
  if (!character) return true;
  RenderLockGuard lock(RenderLock());
  const FontCells cells = FontSlotCells(slot);
  auto sprite = std::make_unique<Sprite>();
  sprite->SetChar(character, textCursor[0], textCursor[1], slot, colour, effect, shadowColour,
                  borderColour);
  sprite->drawable = 1;
  // Read before AddSprite, after which this pointer may no longer hold the sprite.
  const int32_t rendered = sprite->width;
  // A refused sprite is not shown; the character still counts.
  if (!AddSprite(sprite)) sprite->Release();
  // A single-byte character takes half a cell, rounded down: a cell width of 25 gives 25 for a
  // double-byte character and 12 for a single-byte one. A slot without a positive cell width falls
  // back to the drawn width.
  const int32_t advance =
      cells.width > 0 ? (IsDoubleByte(character) ? cells.width : cells.width / 2) : rendered;
  // The wrap test uses the full cell even after a half-width character, so the next one fits
  // whichever width it has.
  AdvanceTextCursor(advance, cells.width, cells.height);
  return true;
}

bool Layer::AddCharWithCurrentStyle(const char* character) {
  return AddTextChar(character, fontSlot, textColour, textEffect, textShadowColour,
                     textBorderColour);
}

bool Layer::AddCharWithFont(const char* character, int32_t slot) {
  return AddTextChar(character, slot, textColour, textEffect, textShadowColour, textBorderColour);
}

// Places glyph n of one of the two font images. A number outside the sheet adds no sprite, yet the
// cursor still moves on by the font slot's cell.
bool Layer::AddGlyph(bool original, int32_t n, uint32_t colour, int32_t effect,
                     uint32_t shadowColour, uint32_t borderColour) {
  RenderLockGuard lock(RenderLock());
  const FontCells cells = FontSlotCells(fontSlot);
  const Graphic& sheet = original ? OriginalFontImage : GraphicFontImage;
  int32_t glyphWidth = 0, glyphHeight = 0;
  if (n >= 0 && n < sheet.CharacterCount()) {
    auto sprite = std::make_unique<Sprite>();
    if (original)
      sprite->SetOriginalFontChar(n, textCursor[0], textCursor[1], colour, effect, shadowColour,
                                  borderColour);
    else
      sprite->SetGraphicFontChar(n, textCursor[0], textCursor[1]);
    glyphWidth = sprite->width;
    glyphHeight = sprite->height;
    if (!AddSprite(sprite)) sprite->Release();
  }
  // The larger of cell and glyph serves as both advance and wrap width: a 40 wide glyph in a 24
  // wide cell moves the cursor by 40 and wraps if another 40 would not fit.
  const int32_t advance = std::max(cells.width, glyphWidth);
  AdvanceTextCursor(advance, advance, std::max(cells.height, glyphHeight));
  return true;
}

// The zeros are never used, since the graphic sheet's branch takes no colours or effect.
bool Layer::AddGraphicFontChar(int32_t n) { return AddGlyph(false, n, 0, 0, 0, 0); }

bool Layer::AddOriginalFontChar(int32_t n, uint32_t colour, int32_t effect, uint32_t shadowColour,
                                uint32_t borderColour) {
  return AddGlyph(true, n, colour, effect, shadowColour, borderColour);
}

bool Layer::AddOriginalFontCharWithCurrentStyle(int32_t n) {
  return AddOriginalFontChar(n, textColour, textEffect, textShadowColour, textBorderColour);
}

void Layer::NewLine() {
  // After a wrap the cursor's x differs from the last output's, so a feed that directly follows
  // only brings the two level again and no empty line appears. A second feed then finds them equal
  // and does move down.
  if (textCursor[0] == lastOutput[0]) {
    const int32_t lineHeight = FontSlotCells(fontSlot).height;
    textCursor[1] = SaturateToInt32(int64_t(textCursor[1]) + lineHeight);
    // Made also without a text rectangle, whose bottom is then 0.
    if (int64_t(textCursor[1]) + lineHeight >= textRect[3]) pageFull = 1;
    textCursor[0] = textRect[0];
    // Added after the move, so the sprite marks the start of the new line.
    AddLineFeedSprite();
  }
  lastOutput[0] = textCursor[0];
  lastOutput[1] = textCursor[1];
}

void Layer::AddLineFeedSprite() {
  auto sprite = std::make_unique<Sprite>();
  sprite->kind = kSpriteLineFeed;
  sprite->x = textCursor[0];
  sprite->y = textCursor[1];
  RenderLockGuard lock(RenderLock());
  AddSprite(sprite);
}

// A negative effect and kNoColour stand for the layer's current style. The returned pointer is not
// the caller's to free, as the layer holds the sprite; it is null when the layer refused it.
Sprite* Layer::AddStringSprite(const char* text, int32_t slot, uint32_t colour, int32_t x,
                               int32_t y, int32_t effect, uint32_t shadowColour,
                               uint32_t borderColour) {
  if (effect < 0) effect = textEffect;
  if (shadowColour == kNoColour) shadowColour = textShadowColour;
  if (borderColour == kNoColour) borderColour = textBorderColour;
  RenderLockGuard lock(RenderLock());
  auto sprite = std::make_unique<Sprite>();
  sprite->SetText(text, x, y, slot, colour, effect, shadowColour, borderColour);
  sprite->drawable = 0;
  Sprite* raw = sprite.get();
  if (!AddSprite(sprite)) {
    sprite->Release();
    return nullptr;
  }
  raw->Invalidate();
  return raw;
}

void Layer::ClearText() {
  ResetTextCursor();
  // Adding text only ever sets this flag, so it has to be cleared here for the next page.
  pageFull = 0;
  {
    RenderLockGuard lock(RenderLock());
    const int32_t n = std::clamp(spriteCount, 0, kLayerSpriteSlots);
    for (int32_t i = 0; i < n; ++i) {
      const Sprite* s = sprites[size_t(i)].get();
      if (s && IsTextKind(s->kind)) EmptySpriteSlot(i);
    }
    // Done once after the loop, so that no sprite changes its slot while i still walks over them.
    Compact();
  }
  recordedInHistory = 0;
}

}  // namespace quox
