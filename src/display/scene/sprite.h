// A sprite: one drawable element of a layer, a rectangle of a source picture shown at a
// position inside the layer, with optional cell animation. Text characters, glyphs,
// script sprites, icons, choice items and particles are all sprites.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display/image/blitter.h"
#include "display/image/graphic.h"

namespace quox {

struct Layer;

// Kinds.
constexpr int32_t kSpritePlain = 0;  // also particles
constexpr int32_t kSpriteScript = 1;
constexpr int32_t kSpriteText = 3;           // rendered text; owns its picture
constexpr int32_t kSpriteOriginalGlyph = 4;  // OriginalFontImage glyph, recoloured per draw
constexpr int32_t kSpriteGraphicGlyph = 5;   // GraphicFontImage glyph
constexpr int32_t kSpriteOwnedPicture = 6;   // owns its picture
constexpr int32_t kSpriteLineFeed = 7;

// Time left that holds the current cell.
constexpr int32_t kSpriteHold = 0x7FFFFFFF;

struct Sprite {
  Sprite() = default;
  Sprite(const Sprite&) = delete;
  Sprite& operator=(const Sprite&) = delete;

  uint8_t drawable = 0;  // non-zero: drawn; exactly 1: also animated and moved by the tick
  int32_t x = 0;         // relative to the owner layer's content
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  Rect sourceRect;            // the shown part of the source; right and bottom exclusive
  int32_t timeLeft = 0;       // ms left on the current cell; kSpriteHold holds it
  Graphic* source = nullptr;  // may be a layer's image
  int32_t playMode = 0;
  int32_t kind = kSpritePlain;
  Layer* owner = nullptr;
  int32_t slot = -1;  // index in the owner's sprite array, kept by the layer
  int32_t scriptId = 0;
  uint8_t scriptSprite = 0;
  int32_t selectionLevel = 0;
  uint8_t animationPaused = 0;
  char character[3] = {};  // one single-byte character and 0, or a double-byte one
  std::optional<std::string> text;
  int32_t fontSlot = 0;  // kinds 4 and 5: the glyph number
  uint32_t colour = 0;   // COLORREF; above 0x00FFFFFF names GlobalFlag[colour & 0xFFFFFF]
  int32_t effect = 0;
  uint32_t shadowColour = 0;
  uint32_t borderColour = 0;
  double speedX = 0;  // particles: pixels per millisecond
  double speedY = 0;
  double exactX = 0;
  double exactY = 0;
  int32_t characterNumber = 0;  // -1 for an explicit cell list
  int32_t cellIndex = 0;
  std::vector<GraphicCell> cells;  // private copy of the played character's cells
  int32_t priority = 0;

  // The picture this sprite owns (kinds 3 and 6); `source` points at it. A copy made by
  // CopyFrom shows the same picture without owning it.
  std::unique_ptr<Graphic> ownedSource;

  int32_t CellCount() const { return int32_t(cells.size()); }

  // Binds to character `character` of src. False, nothing changed, for a null source or
  // a character the picture does not have.
  bool SetGraphic(Graphic* src, int32_t character, int32_t x, int32_t y, int32_t playMode,
                  uint8_t drawable);
  // Switches to another character of the current source; a missing one shows the
  // "Sprite CharacterNomber Error" box and leaves the sprite without cells. True.
  bool SetCharacter(int32_t character);
  // As SetGraphic with an explicit cell list (character number -1). True.
  bool SetCells(Graphic* src, int32_t x, int32_t y, int32_t playMode, uint8_t drawable,
                const GraphicCell* list, int32_t count);
  // Copies every field; the cells are duplicated; the picture is shared, never owned, so
  // a copy of a sprite that owns its picture (kinds 3 and 6) must go before the original
  // is released (the history view's copies do: they leave before the originals return).
  void CopyFrom(const Sprite& other);

  // Text forms (rendered through the installed GlyphRenderer).
  bool SetChar(const char* character, int32_t x, int32_t y, int32_t fontSlot, uint32_t colour,
               int32_t effect, uint32_t shadowColour, uint32_t borderColour);
  bool SetText(const char* text, int32_t x, int32_t y, int32_t fontSlot, uint32_t colour,
               int32_t effect, uint32_t shadowColour, uint32_t borderColour);
  void RerenderText();
  bool SetGraphicFontChar(int32_t n, int32_t x, int32_t y);
  bool SetOriginalFontChar(int32_t n, int32_t x, int32_t y, uint32_t colour, int32_t effect,
                           uint32_t shadowColour, uint32_t borderColour);
  // Takes ownership of a picture (kind 6 and the renderer's pictures): source, size and
  // source rectangle follow it.
  void AdoptPicture(std::unique_ptr<Graphic> picture);

  // Cell animation.
  bool NextFrame();
  bool ApplyFrame();
  bool RestartAnimation();
  bool AdvanceAnimation();

  // Adds the sprite's rectangle (at layer position + sprite position) to the owner's
  // dirty rectangle.
  void Invalidate();
  // Frees the owned picture, the text and the cells.
  void Release();

 private:
  bool CopyCharacterCells(int32_t character);
  bool StepCells();
  void Render();
};

}  // namespace quox
