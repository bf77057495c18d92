// A numbered picture layer: an image at a position, up to 999 sprites, a text cursor and
// per-layer animations and effects (motion, fade, scaling, rotation, raster wave, baked
// colour effects). A layer whose image type is 10001..10004 is a filter that recolours
// what lies below it.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "display/image/graphic.h"
#include "display/scene/sprite.h"
#include "platform/bytes.h"

namespace quox {

struct LayerManager;

// Filter drawing types of a layer image.
constexpr int32_t kFilterSepia = 10001;
constexpr int32_t kFilterMonochrome = 10002;
constexpr int32_t kFilterNegative = 10003;
constexpr int32_t kFilterNone = 10004;

constexpr int32_t kLayerSpriteSlots = 1000;
constexpr int32_t kLayerSpriteLimit = 999;  // a layer holds at most 999 sprites

// "No colour" for the add and subtract colours and the text shadow and border colours.
constexpr uint32_t kNoColour = 0xFFFFFFFF;

constexpr size_t kLayerSaveHeaderSize = 304;
constexpr size_t kSpriteSaveRecordSize = 120;

struct Layer {
  Layer();
  ~Layer();
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  Graphic image;  // first, so that sprites may show a layer's image
  Layer* previous = nullptr;
  Layer* next = nullptr;
  int32_t number = 0;
  Graphic workPicture;
  uint8_t drawsThroughWorkPicture = 0;
  int32_t reserved[4] = {};
  double x = 0;
  double y = 0;
  int32_t contentOriginX = 0;
  int32_t contentOriginY = 0;
  uint8_t visible = 0;
  int32_t fontSlot = 0;
  uint32_t textColour = 0x00FFFFFF;
  int32_t textEffect = 0;
  uint32_t textShadowColour = kNoColour;
  uint32_t textBorderColour = kNoColour;
  int32_t textCursor[2] = {};
  int32_t lastOutput[2] = {};
  int32_t textRect[4] = {};  // left, top, right, bottom; all 0 = no wrapping
  int32_t keyWaitIconPosition[3] = {};
  uint8_t restoreFlag = 0;
  // Slots 0..spriteCount-1 in draw order; a slot may be empty (a hole), and readers skip
  // holes. Removing a sprite leaves a hole rather than moving the rest down, so adding and
  // removing cost no pass over the array; holes are packed away only when the array's
  // end is reached.
  std::array<std::unique_ptr<Sprite>, kLayerSpriteSlots> sprites;
  int32_t spriteCount = 0;
  int32_t spriteHoles = 0;  // holes below spriteCount that the layer made or was told of
  // Set by adding and removing, whose holes count as packed away: a save writes only the
  // sprites then. Holes made by DeleteSpritesFrom are saved as empty records until then.
  uint8_t spritesPackedView = 0;
  // Set once the full layer has shown its "Sprite Out of Limit" box; cleared when a sprite
  // fits again, so a burst of refused sprites shows one box, not one each.
  uint8_t spriteLimitReported = 0;
  uint8_t pageFull = 0;
  LayerManager* manager = nullptr;
  int32_t motionMode = 0;  // 0 none, 1 bounded, 2 wrapping
  double motionSpeedX = 0;
  double motionSpeedY = 0;
  int32_t transparency = 0;  // 0..255, from the transmittance at each composition
  double transmittance = 0;  // per mille; 0 shown, 1000 invisible
  double fadeSpeed = 0;
  double fadeTarget = 0;
  int32_t motionBox[4] = {};  // x min, y min, x max, y max
  uint8_t recordedInHistory = 0;
  uint8_t scaled = 0;
  double scaleX = 1.0;
  double scaleY = 1.0;
  int32_t scaleCentreX = 0;
  int32_t scaleCentreY = 0;
  uint8_t scaleScrollRunning = 0;
  double scaleSpeedX = 0;
  double scaleSpeedY = 0;
  double scaleTargetX = 0;
  double scaleTargetY = 0;
  Graphic scaledPicture;
  struct ScaledKey {
    uint8_t scaled = 0;
    double scaleX = 0;
    double scaleY = 0;
    int32_t centreX = 0;
    int32_t centreY = 0;
  } scaledKey;
  double angle = 0;  // thousandths of pi; positive turns clockwise on screen
  int32_t rotationCentreX = 0;
  int32_t rotationCentreY = 0;
  int32_t rotationMode = 0;  // 0 still, 1 to the target, 2 endless
  double rotationSpeed = 0;
  int32_t rotationTarget = 0;
  Graphic rotatedPicture;
  struct RotatedKey {
    double angle = 0;
    int32_t centreX = 0;
    int32_t centreY = 0;
  } rotatedKey;
  uint8_t rasterOn = 0;
  int32_t rasterAmplitude = 0;
  int32_t rasterWaves = 0;
  int32_t rasterPeriod = 0;
  double rasterPhase = 0;
  double rasterFadeLeft = 0;
  double rasterAmplitudeRate = 0;
  double drawOffsetX = 0;
  double drawOffsetY = 0;
  uint8_t spritesIgnoreTransmittance = 0;
  uint8_t textNoWait = 0;
  uint32_t addColour = kNoColour;
  uint32_t subtractColour = kNoColour;
  uint8_t sepia = 0;
  uint8_t monochrome = 0;
  uint8_t negative = 0;
  uint8_t saveHeader[kLayerSaveHeaderSize] = {};
  // Set by SetGraphicNames: the image is named but not loaded; the tick loads it once
  // no-draw skip is off, and only once.
  uint8_t loadDeferred = 0;
  // The drawing type the held-back load asked for, applied by LoadHeldBack: 0 the file's
  // own, kGraphicColourKey, or kGraphicAdditive / kGraphicSubtractive for an alpha picture.
  int32_t deferredType = 0;

  bool IsFilter() const { return image.type >= kFilterSepia; }
  // Scaled (byte 1 and a scale other than 1.0) or rotated.
  bool IsScaledOrRotated() const;

  // --- sprites ---
  // Inserts by priority (after the last sprite of the same or a lower one) and takes the sprite
  // (true). A full layer shows the "Sprite Error" box and refuses it: false, and the caller keeps
  // (and frees) it. The owner is set in both cases.
  bool AddSprite(std::unique_ptr<Sprite>& sprite);
  bool ContainsSprite(const Sprite* sprite);
  bool SpriteCountOutOfRange() const { return spriteCount < 0 || spriteCount > kLayerSpriteLimit; }
  // The sprites the layer holds (the used slots less the holes).
  int32_t SpritesHeld() const { return std::max(0, spriteCount - spriteHoles); }
  void ClearSprites();
  // Frees the sprite (a live one) when it is in the array, leaving a hole (none at the end).
  void RemoveSprite(Sprite* sprite);
  // Empties one slot in place, freeing its sprite; the slots keep their places.
  void EmptySpriteSlot(int32_t i);
  // Moves the sprites down over the holes, order kept.
  void Compact();

  // --- screen area ---
  bool Invalidate();
  uint8_t SetVisible(uint8_t on);
  void SetPosition(double x, double y);
  void ResetTextCursor();

  // --- text (one character or glyph at the text cursor; wrap and page full) ---
  // A text sprite of one character (one byte, or a lead byte and its trail byte) at the
  // cursor, rendered by the font slot; the cursor advances by the slot's cell (half of it
  // for a single-byte character; the rendered width for a cell width of 0 or less) and
  // wraps at the text rectangle's right edge. A lead byte before the terminating zero is
  // a single-byte character. True.
  bool AddTextChar(const char* character, int32_t slot, uint32_t colour, int32_t effect,
                   uint32_t shadowColour, uint32_t borderColour);
  bool AddCharWithCurrentStyle(const char* character);
  bool AddCharWithFont(const char* character, int32_t slot);
  // Glyph n of GraphicFontImage (kind 5) or OriginalFontImage (kind 4) at the cursor; the
  // advance is the larger of the cell width and the glyph's width. A glyph the sheet lacks
  // adds no sprite and advances by the cell width.
  bool AddGraphicFontChar(int32_t n);
  bool AddOriginalFontChar(int32_t n, uint32_t colour, int32_t effect, uint32_t shadowColour,
                           uint32_t borderColour);
  bool AddOriginalFontCharWithCurrentStyle(int32_t n);
  // A line feed: only when the cursor has not wrapped since the last output (its x is the
  // last output's x) does it move down a line and leave a line-feed sprite.
  void NewLine();
  void AddLineFeedSprite();
  // A string text sprite at (x, y), not drawable; the cursor stays. An effect below 0 and
  // colours of kNoColour take the layer's. The sprite, or null when the layer is full.
  Sprite* AddStringSprite(const char* text, int32_t slot, uint32_t colour, int32_t x, int32_t y,
                          int32_t effect, uint32_t shadowColour, uint32_t borderColour);
  // Removes the text, glyph and line-feed sprites and puts the cursor back at the top left
  // of the text rectangle; other sprites stay.
  void ClearText();

  // --- pictures ---
  bool LoadGraphic(const char* name, const char* alphaName);
  bool SetGraphicNames(const char* name, const char* alphaName);
  bool CreateWorkBuffer(int32_t width, int32_t height);
  bool FreeWorkBuffer();
  bool Reload();
  // Loads a picture held back by no-draw skip (Reload) and applies the deferred type.
  bool LoadHeldBack();
  bool SetAddColor(uint32_t colour);
  bool SetSubColor(uint32_t colour);
  bool SetSepia(uint8_t on);
  bool SetMonochrome(uint8_t on);
  bool SetNegaposi(uint8_t on);

  // --- save files (layer_save.cpp) ---
  // Appends the layer's record to a save file image: header, names, sprite texts and cells,
  // one 120-byte record per sprite slot. The header is kept in saveHeader.
  void WriteSaveRecord(ByteWriter& out);
  // Rebuilds the layer from the record at offset of a file image that CheckLayerRecord
  // accepted; every read is still bounded by the file.
  void RestoreSaveRecord(std::span<const uint8_t> file, uint64_t offset);

  // Draws one sprite of this layer into target, limited to clip (composition).
  void DrawSprite(Sprite& sprite, Graphic& target, uint32_t flags, const Rect& clip);

 private:
  void ReleaseCaches();
  void TrimSpriteEnd();
  // The cursor steps after a character or glyph that advanced by `advance`: the last
  // output position, then the wrap test against `wrapWidth` and a wrap by `lineHeight`.
  void AdvanceTextCursor(int32_t advance, int32_t wrapWidth, int32_t lineHeight);
  bool AddGlyph(bool original, int32_t n, uint32_t colour, int32_t effect, uint32_t shadowColour,
                uint32_t borderColour);
};

// Checks a saved layer record at offset (chain, names, sprite table, texts and cells); end
// gets the offset of the next record, number its layer. why names the fault.
bool CheckLayerRecord(std::span<const uint8_t> file, uint64_t offset, uint64_t& end,
                      int32_t& number, std::string* why);

}  // namespace quox
