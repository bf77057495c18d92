/*
 * Turns one keyword line of a choice block into items, timers and sprites. BuildSelectKeyword
 * finds the name in a table and calls its builder, which typically adds a numbered item to the
 * SelectBlock, gives it an area, makes its look sprites and sets its sounds and flags. Builders
 * pass state on through the block (the already flag, selectDisable, the counter, the last text
 * position), so lines must be built in script order. An argument list too short for a picture
 * still gives a working item without looks. EvaluateSelectAssignment is a separate path: it
 * evaluates an "=" line and stores the result in the operand.
 */
#include "player/choice/select_keywords.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/numeric.h"
#include "display/image/graphic.h"
#include "display/scene/layer.h"
#include "display/scene/render_lock.h"
#include "display/scene/sprite.h"
#include "platform/geometry.h"
#include "platform/widgets/msgbox.h"
#include "script/expression.h"
#include "script/interpreter.h"

namespace quox {

namespace {

// A keyword's resolved arguments and the instruction after it.
struct KeywordArgs {
  // Number of arguments present. Int and Text answer 0 and "" beyond it, so builders compare argc
  // where a missing argument must differ from a given 0.
  int32_t argc = 0;
  const ScriptArg* args = nullptr;
  // Instruction after the keyword, where its branch begins; stored with the item or timer built
  // from the line.
  int32_t target = 0;

  int32_t Int(int32_t i) const { return i >= 0 && i < argc ? args[i].Int() : 0; }
  const char* Text(int32_t i) const { return i >= 0 && i < argc ? args[i].CStr() : ""; }
  // Drops the first n arguments so that a shared builder sees its own layout. The caller must know
  // that n arguments exist; Case2 does, because a non-zero Int(0) proves there is one.
  KeywordArgs After(int32_t n) const { return KeywordArgs{argc - n, args + n, target}; }
};

// Keeps the low 32 bits, so coordinates from a script wrap round instead of overflowing a signed
// type: 2147483647 + 1 becomes -2147483648.
int32_t Wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }
// Sound 0 is a real sound; a negative number means none, which lets a script skip the focus sound
// and still give a decide sound.
int32_t SoundOf(int32_t number) { return number >= 0 ? number : kNoSound; }
int32_t Display(const SelectBlock& b, int32_t index) { return b.Settings().SelectDisplay[index]; }
// Only -1 means "not set". Other negative values pass through as colour bits.
uint32_t ColourOr(int32_t colour, uint32_t fallback) {
  return colour == -1 ? fallback : uint32_t(colour);
}

// Covers the whole int32_t range, so a test against the edges holds at any point. Its width and
// height do not fit an int32_t: compare with the edges, do not subtract them.
void EveryCoordinate(SelectItem& item) {
  item.rect = Rect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
}

// Where the n-th text of the block stands.
Point TextPosition(const SelectBlock& b, int32_t n) {
  // Cursor plus offset plus n steps, summed in 64 bits before wrapping. With cursorY 100, offset
  // 10 and step 30, text 2 stands at y 170.
  return Point{
      Wrap(int64_t(b.cursorX) + Display(b, kSelectOffsetX) + int64_t(Display(b, kSelectStepX)) * n),
      Wrap(int64_t(b.cursorY) + Display(b, kSelectOffsetY) +
           int64_t(Display(b, kSelectStepY)) * n)};
}

void MissingLayerBox(const SelectBlock& b, const char* what, const char* command, int32_t layer,
                     int32_t number) {
  // The precision of 500 in the format keeps a long script name from pushing the layer and line
  // numbers out of the buffer. The item number counts from 0, the printed line from 1.
  char text[800];
  std::snprintf(text, sizeof text,
                "%s Layer Not Found\n\nCommand[%s]\nScripte[%.500s]\n\nGraphicLayerNumber[%d]\n"
                "SelectLine[%d]",
                what, command, b.rec.name.c_str(), int(layer), int(Wrap(int64_t(number) + 1)));
  MessageBox(nullptr, text, "Graphic Layer Error", MB_OK | MB_ICONSTOP);
}

// The display and base layers of a keyword's pictures. With a command name each missing
// one shows its box. False when either is missing: the keyword then makes no sprites.
bool LookLayers(SelectBlock& b, int32_t display, int32_t base, Layer*& shownOn, Layer*& takenFrom,
                const char* boxCommand, int32_t number) {
  // Both layers are looked up before either is judged, so one line can show two boxes. A null
  // command name keeps the keyword silent.
  shownOn = b.FindLayer(display);
  takenFrom = b.FindLayer(base);
  if (boxCommand && !shownOn) MissingLayerBox(b, "Display Graphic", boxCommand, display, number);
  if (boxCommand && !takenFrom) MissingLayerBox(b, "Sprite Base Graphic", boxCommand, base, number);
  return shownOn && takenFrom;
}

// Character `pattern` of the base layer's image at (x, y) on the display layer.
Sprite* Picture(SelectBlock& b, Layer& display, Layer& base, int32_t pattern, int32_t x, int32_t y,
                bool shown) {
  // A negative pattern is how a script leaves out one look of several; the item then holds a null
  // look.
  if (pattern < 0 || !b.SpriteRoom()) return nullptr;
  // Held until Keep returns, so the sprite is set up and joined to its layer in one step as far as
  // drawing is concerned.
  RenderLockGuard lock(RenderLock());
  auto sprite = std::make_unique<Sprite>();
  if (!sprite->SetGraphic(&base.image, pattern, x, y, 0, shown ? 1 : 0)) return nullptr;
  return b.Keep(display, std::move(sprite));
}

// As Picture, hidden, playing once an empty first cell of hold ms before the character's
// own cells: shown, it appears hold ms later.
Sprite* DelayedPicture(SelectBlock& b, Layer& display, Layer& base, int32_t pattern, int32_t x,
                       int32_t y, int32_t hold) {
  // The same early exits as Picture, before the image is touched.
  if (pattern < 0 || !b.SpriteRoom()) return nullptr;
  RenderLockGuard lock(RenderLock());
  const Graphic& image = base.image;
  if (pattern >= image.CharacterCount() || size_t(pattern) >= image.characterLengths.size())
    return nullptr;
  const int64_t start = image.characterStarts[size_t(pattern)];
  const int64_t length = image.characterLengths[size_t(pattern)];
  // The character's cells must lie wholly inside the image's cell list: start 10 with length 3
  // needs at least 13 cells. The sum is made in 64 bits, so it cannot wrap past the test.
  if (start < 0 || length < 0 || start + length > int64_t(image.cells.size())) return nullptr;
  std::vector<GraphicCell> cells;
  cells.reserve(size_t(length) + 1);
  // The leading cell has no picture of its own; its duration is the delay.
  GraphicCell empty;
  empty.duration = hold;
  cells.push_back(empty);
  // Works on copies because the image's own cells also serve other sprites. Jump targets count
  // from the start of the sequence, so a jump to cell 0 becomes a jump to cell 1 and a looping
  // animation does not repeat the delay.
  for (int64_t i = 0; i < length; ++i) {
    GraphicCell cell = image.cells[size_t(start + i)];
    if (cell.kind == kCellJump) cell.x = Wrap(int64_t(cell.x) + 1);  // past the empty cell
    cells.push_back(cell);
  }
  auto sprite = std::make_unique<Sprite>();
  constexpr int32_t kPlayOnceForward = 4;
  sprite->SetCells(&base.image, x, y, kPlayOnceForward, 0, cells.data(), int32_t(cells.size()));
  return b.Keep(display, std::move(sprite));
}

// Unlike Picture, the layer itself creates this sprite, so it is entered in the block's sprite
// list here, with its layer number, instead of going through Keep.
Sprite* StringSprite(SelectBlock& b, Layer& layer, const char* text, uint32_t colour, Point at,
                     bool shown) {
  if (!b.SpriteRoom()) return nullptr;
  RenderLockGuard lock(RenderLock());
  Sprite* sprite =
      layer.AddStringSprite(text, b.textSlot, colour, at.x, at.y, -1, kNoColour, kNoColour);
  if (!sprite) return nullptr;
  sprite->drawable = shown ? 1 : 0;
  b.sprites.push_back(LookSprite{sprite, layer.number});
  return sprite;
}

// Mouse flag bits.
constexpr int32_t kFlagNoHand = 0x1;
constexpr int32_t kFlagNotDecidable = 0x4;
constexpr int32_t kFlagNoNavigation = 0x8;
constexpr int32_t kFlagDecideOnHover = 0x40;
constexpr int32_t kFlagLoopingSound = 0x80;
// Read by MouseKeyCase alone; ApplyMouseFlags ignores this bit.
constexpr int32_t kFlagHeld = 0x20;

// Adds to what the builder has already set and clears nothing but the hand cursor. Flags 0x81
// remove the hand and loop the focus sound. A negative value means no flags; without that test -1
// would switch on every bit. hoverBit is false for MouseCase2, which therefore ignores 0x40.
void ApplyMouseFlags(SelectItem& item, int32_t flags, bool hoverBit) {
  if (flags < 0) return;
  if (flags & kFlagNoHand) item.handCursor = 0;
  if (flags & kFlagNotDecidable) item.notDecidable = 1;
  if (flags & kFlagNoNavigation) item.noKeyboardNavigation = 1;
  if (hoverBit && (flags & kFlagDecideOnHover)) item.decideOnHover = 1;
  if (flags & kFlagLoopingSound) item.loopingFocusSound = 1;
}

// ---------------------------------------------------------------------------------------
// Text choices

// The rectangle of a text choice at y when the keyword gives none: the choice layer's text
// rectangle across, or without one the layer's (else the game's) width, a step high.
void AutomaticRect(SelectBlock& b, SelectItem& item, int32_t y) {
  // These zeros stay when the choice layer does not exist; the area then starts at the screen
  // origin and takes the game's width.
  int64_t lx = 0, ly = 0, width = 0;
  int32_t rect[4] = {};
  if (Layer* layer = b.FindLayer(b.choiceLayer)) {
    lx = TruncToInt(layer->x);
    ly = TruncToInt(layer->y);
    std::memcpy(rect, layer->textRect, sizeof rect);
    width = layer->image.width;
  }
  const int64_t step = Display(b, kSelectStepY);
  // A text rectangle counts only when it has both width and height; otherwise the wider fallback
  // below is used.
  if (rect[2] > rect[0] && rect[3] > rect[1]) {
    // The left edge is the layer's, not the text rectangle's. With the layer at (0, 400), rect[2]
    // 600, y 30 and step 30, the area is 0, 425, 600, 460.
    SelectItemSetArea(item, Wrap(lx), Wrap(ly + y - 5), Wrap(lx + rect[2]), Wrap(ly + y + step));
    return;
  }
  if (width <= 0) width = b.Settings().WindowSize[0];
  // Reaches half a step above the text and one and a half below its top: with ly 0, y 30 and step
  // 30, from 15 to 75.
  SelectItemSetArea(item, Wrap(lx), Wrap(ly + y - step / 2), Wrap(lx + width),
                    Wrap(ly + y + step + step / 2));
}

// Mode 0 draws the text twice at the same place, one sprite per colour, with the focused one
// hidden. Mode 2 draws it once and uses a picture for focus. Other modes leave the item without
// looks but with its area. b.already must be set for this item before the call.
void TextLooks(SelectBlock& b, SelectItem& item, const char* text, Point at) {
  const int32_t mode = Display(b, kSelectDisplayMode);
  Layer* layer = b.FindLayer(b.choiceLayer);
  if (!layer) return;
  if (mode == 0) {
    uint32_t normal = ColourOr(Display(b, kSelectNormalColour), b.textColour);
    uint32_t focus = ColourOr(Display(b, kSelectFocusColour), b.textColour);
    // The colours fall back in a chain: the colour for a taken choice, then the ordinary one, then
    // the block's text colour.
    if (b.already) {
      normal = ColourOr(Display(b, kSelectAlreadyNormalColour), normal);
      focus = ColourOr(Display(b, kSelectAlreadyFocusColour), focus);
    }
    item.normalLook = StringSprite(b, *layer, text, normal, at, true);
    item.focusedLook = StringSprite(b, *layer, text, focus, at, false);
  } else if (mode == 2) {
    // The text stays; a cursor picture is the focused look.
    StringSprite(b, *layer, text, uint32_t(Display(b, kSelectNormalColour)), at, true);
    // The text sprite above is not stored in the item, so a change of focus leaves it alone.
    // Without the cursor layer the item simply has no focused look.
    if (Layer* cursor = b.FindLayer(Display(b, kSelectCursorGraphic)))
      item.focusedLook =
          Picture(b, *layer, *cursor, Display(b, kSelectCursorPattern), at.x, at.y, false);
  }
}

// text[, x, y[, l, t, r, b[, focus sound[, decide sound]]]]
void TextChoice(SelectBlock& b, const KeywordArgs& a) {
  SelectItem* item = b.AddNumberedItem(a.target);
  item->handCursor = 1;
  // Must come before TextLooks, which picks colours by it. It also stays in the block for a later
  // AlreadyIndicatePreceding.
  b.already = b.AlreadyTaken(a.target, item->id);
  Point at = TextPosition(b, item->id);
  // A position counts only if both values are given and neither is negative. A script can thus
  // pass -1, -1 to keep the computed place and still go on to give a rectangle or sounds.
  if (a.argc >= 3 && a.Int(1) >= 0 && a.Int(2) >= 0) at = Point{a.Int(1), a.Int(2)};
  if (a.argc >= 7)
    SelectItemSetArea(*item, a.Int(3), a.Int(4), a.Int(5), a.Int(6));
  else
    AutomaticRect(b, *item, at.y);
  if (a.argc >= 8) item->focusSound = SoundOf(a.Int(7));
  if (a.argc >= 9) item->decideSound = SoundOf(a.Int(8));
  TextLooks(b, *item, a.Text(0), at);
  // Kept for the four-argument form of AlreadyIndicatePreceding, which puts its mark at this
  // position.
  b.lastTextX = at.x;
  b.lastTextY = at.y;
}

void Case(SelectBlock& b, const KeywordArgs& a) { TextChoice(b, a); }

// A leading condition, then the arguments of "Case". With condition 0 it returns before an item is
// added, so the line takes no number.
void Case2(SelectBlock& b, const KeywordArgs& a) {
  if (a.Int(0) == 0) return;
  TextChoice(b, a.After(1));
}

// Arguments are text, x, y. Draws plain text in mode 0 and adds no item, so it can be neither
// focused nor decided.
void IndicateString(SelectBlock& b, const KeywordArgs& a, bool centred) {
  if (Display(b, kSelectDisplayMode) != 0) return;
  Layer* layer = b.FindLayer(b.choiceLayer);
  if (!layer) return;
  const uint32_t colour = ColourOr(Display(b, kSelectNormalColour), b.textColour);
  // Taken around both steps so that centred text is not drawn at its uncentred place first.
  // StringSprite locks again inside, so this lock has to be re-entrant.
  RenderLockGuard lock(RenderLock());
  Sprite* sprite = StringSprite(b, *layer, a.Text(0), colour, Point{a.Int(1), a.Int(2)}, true);
  if (sprite && centred) {
    // The width is known only once the sprite exists, hence the move afterwards. With x 320 and
    // width 100 the text starts at 270.
    sprite->x = Wrap(int64_t(sprite->x) - sprite->width / 2);
    sprite->Invalidate();
  }
}

void IndicateStringLeft(SelectBlock& b, const KeywordArgs& a) { IndicateString(b, a, false); }
void IndicateStringCentred(SelectBlock& b, const KeywordArgs& a) { IndicateString(b, a, true); }

// ---------------------------------------------------------------------------------------
// Picture buttons

void AreaOrFromLook(SelectItem& item, const KeywordArgs& a, int32_t first) {
  // The rectangle needs its four values; with fewer, the ones given are ignored. first is 0 for
  // MouseCase and 1 where an enable argument leads.
  if (a.argc >= first + 4)
    SelectItemSetArea(item, a.Int(first), a.Int(first + 1), a.Int(first + 2), a.Int(first + 3));
  else
    SelectItemSetArea(item, -1, -1, -1, -1);  // follows its look sprite
}

// l, t, r, b[, disp, base, x, y, normal, focus[, focus sound[, decide sound[, flags]]]]
void MouseCase(SelectBlock& b, const KeywordArgs& a) {
  SelectItem* item = b.AddNumberedItem(a.target);
  AreaOrFromLook(*item, a, 0);
  item->handCursor = 1;
  b.already = b.AlreadyTaken(a.target, item->id);
  Layer *display = nullptr, *base = nullptr;
  // Looks need the full run of ten arguments. When they or a layer are missing, the item keeps its
  // area and can still take sounds and flags.
  if (a.argc >= 10 && LookLayers(b, a.Int(4), a.Int(5), display, base, "MouseCase", item->id)) {
    item->normalLook = Picture(b, *display, *base, a.Int(8), a.Int(6), a.Int(7), true);
    item->focusedLook = Picture(b, *display, *base, a.Int(9), a.Int(6), a.Int(7), false);
  }
  if (a.argc >= 11) item->focusSound = SoundOf(a.Int(10));
  if (a.argc >= 12) item->decideSound = SoundOf(a.Int(11));
  if (a.argc >= 13) ApplyMouseFlags(*item, a.Int(12), true);
  // Read while the line is built, so SelectDisable acts on the buttons after it and not on those
  // before.
  if (b.selectDisable) item->noKeyboardNavigation = 1;
}

// The enable argument and the three looks of the two "MouseCase2" forms: patterns at
// a[first], a[first + 1], a[first + 2].
void ThreeLooks(SelectBlock& b, SelectItem& item, Layer& display, Layer& base, const KeywordArgs& a,
                int32_t first) {
  // Both forms keep x and y at 7 and 8. The caller must have set item.disabled already, since it
  // decides which look starts visible: normal when enabled, disabled when not. The focused look
  // starts hidden either way.
  const int32_t x = a.Int(7), y = a.Int(8);
  const bool enabled = !item.disabled;
  item.normalLook = Picture(b, display, base, a.Int(first), x, y, enabled);
  item.focusedLook = Picture(b, display, base, a.Int(first + 1), x, y, false);
  item.disabledLook = Picture(b, display, base, a.Int(first + 2), x, y, !enabled);
}

// Common start of both enabled forms. Argument 0 is the enable value, so the area begins at
// argument 1. A disabled button is still added and numbered, so switching it off does not renumber
// the lines after it.
SelectItem* EnabledButton(SelectBlock& b, const KeywordArgs& a) {
  SelectItem* item = b.AddNumberedItem(a.target);
  AreaOrFromLook(*item, a, 1);
  const bool enabled = a.Int(0) != 0;
  item->disabled = enabled ? 0 : 1;
  item->handCursor = enabled ? 1 : 0;
  b.already = b.AlreadyTaken(a.target, item->id);
  return item;
}

// enable, l, t, r, b[, disp, base, x, y, normal, focus, disabled[, sounds[, flags]]]
void MouseCase2(SelectBlock& b, const KeywordArgs& a) {
  SelectItem* item = EnabledButton(b, a);
  Layer *display = nullptr, *base = nullptr;
  if (a.argc >= 12 && LookLayers(b, a.Int(5), a.Int(6), display, base, "MouseCase", item->id))
    ThreeLooks(b, *item, *display, *base, a, 9);
  if (a.argc >= 13) item->focusSound = SoundOf(a.Int(12));
  if (a.argc >= 14) item->decideSound = SoundOf(a.Int(13));
  if (a.argc >= 15) ApplyMouseFlags(*item, a.Int(14), false);
  if (b.selectDisable) item->noKeyboardNavigation = 1;
}

// enable, l, t, r, b, disp, base, x, y, three patterns, three patterns once taken[, sounds]
void MouseCase2Already(SelectBlock& b, const KeywordArgs& a) {
  SelectItem* item = EnabledButton(b, a);
  Layer *display = nullptr, *base = nullptr;
  // Patterns 9 to 11 serve a choice not yet taken and 12 to 14 one already taken, which is why 15
  // arguments are needed before any look is made.
  if (a.argc >= 15 && LookLayers(b, a.Int(5), a.Int(6), display, base, nullptr, item->id))
    ThreeLooks(b, *item, *display, *base, a, b.already ? 12 : 9);
  if (a.argc >= 16) item->focusSound = SoundOf(a.Int(15));
  if (a.argc >= 17) item->decideSound = SoundOf(a.Int(16));
}

// A disabled item without navigation: it shows its looks but is never decided.
SelectItem* Indicator(SelectBlock& b, const KeywordArgs& a, int32_t kind) {
  // Takes a number like a real choice but leaves b.already as it was.
  SelectItem* item = b.AddNumberedItem(a.target);
  item->kind = kind;
  item->disabled = 1;
  item->noKeyboardNavigation = 1;
  return item;
}

// l, t, r, b[, disp, base, x, y, normal, focus[, focus sound]]
void IndicateCase(SelectBlock& b, const KeywordArgs& a) {
  SelectItem* item = Indicator(b, a, kItemHover);
  item->rect = Rect{a.Int(0), a.Int(1), a.Int(2), a.Int(3)};
  Layer *display = nullptr, *base = nullptr;
  if (a.argc >= 10 && LookLayers(b, a.Int(4), a.Int(5), display, base, nullptr, item->id)) {
    item->normalLook = Picture(b, *display, *base, a.Int(8), a.Int(6), a.Int(7), true);
    item->focusedLook = Picture(b, *display, *base, a.Int(9), a.Int(6), a.Int(7), false);
  }
  if (a.argc >= 11) item->focusSound = SoundOf(a.Int(10));
}

// disp, base, x, y, focus[, focus sound]
void IndicateUsualCase(SelectBlock& b, const KeywordArgs& a) {
  SelectItem* item = Indicator(b, a, kItemHover);
  // There is no area argument: the item covers the whole plane and has a focused look but no
  // normal one.
  EveryCoordinate(*item);
  Layer *display = nullptr, *base = nullptr;
  if (a.argc >= 5 && LookLayers(b, a.Int(0), a.Int(1), display, base, nullptr, item->id))
    item->focusedLook = Picture(b, *display, *base, a.Int(4), a.Int(2), a.Int(3), false);
  if (a.argc >= 6) item->focusSound = SoundOf(a.Int(5));
}

// disp, base, x, y, focus, hold[, focus sound]
void IndicateUsualTimeCase(SelectBlock& b, const KeywordArgs& a) {
  SelectItem* item = Indicator(b, a, kItemHover);
  EveryCoordinate(*item);
  Layer *display = nullptr, *base = nullptr;
  // Argument 5 is the delay in milliseconds, passed on as the empty first cell.
  if (a.argc >= 6 && LookLayers(b, a.Int(0), a.Int(1), display, base, nullptr, item->id))
    item->focusedLook = DelayedPicture(b, *display, *base, a.Int(4), a.Int(2), a.Int(3), a.Int(5));
  if (a.argc >= 7) item->focusSound = SoundOf(a.Int(6));
}

// disp, base, x, y, normal, focus
void TogetherIndicateCase(SelectBlock& b, const KeywordArgs& a) {
  SelectItem* item = Indicator(b, a, kItemCompanion);
  EveryCoordinate(*item);
  Layer *display = nullptr, *base = nullptr;
  if (a.argc >= 6 && LookLayers(b, a.Int(0), a.Int(1), display, base, nullptr, item->id)) {
    item->normalLook = Picture(b, *display, *base, a.Int(4), a.Int(2), a.Int(3), true);
    item->focusedLook = Picture(b, *display, *base, a.Int(5), a.Int(2), a.Int(3), false);
  }
}

// disp, base, not-yet pattern, already pattern (at the last text), or disp, base, x, y,
// not-yet pattern, already pattern: by the already flag of the item before it.
void AlreadyIndicatePreceding(SelectBlock& b, const KeywordArgs& a) {
  // Takes a number although it makes no item, and does so before the argument check, so a
  // malformed line does not shift the numbers after it.
  const int32_t number = b.counter++;
  if (a.argc != 4 && a.argc != 6) return;
  const bool atText = a.argc == 4;
  const int32_t x = atText ? b.lastTextX : a.Int(2);
  const int32_t y = atText ? b.lastTextY : a.Int(3);
  // Index of the not-yet pattern; the already pattern follows it. Four arguments put them at 2 and
  // 3, six at 4 and 5.
  const int32_t patterns = atText ? 2 : 4;
  Layer *display = nullptr, *base = nullptr;
  if (!LookLayers(b, a.Int(0), a.Int(1), display, base, "AlreadyIndicatePreceding", number)) return;
  // The flag comes from the last text choice or picture button. Indicators, key items and timers
  // in between do not change it. The mark is shown from the start and belongs to no item.
  Picture(b, *display, *base, a.Int(b.already ? patterns + 1 : patterns), x, y, true);
}

// ---------------------------------------------------------------------------------------
// Mouse buttons, keys and messages

// button[, l, t, r, b[, disp, base, x, y, normal, focus[, focus sound[, decide sound[, flags]]]]]
void MouseKeyCase(SelectBlock& b, const KeywordArgs& a) {
  const int32_t button = a.Int(0);
  // An unknown button adds nothing and takes no number.
  if (button < kMouseLeft || button > kMouseWheelTowards) return;
  SelectItem* item = b.AddNumberedItem(a.target);
  SelectItemSetMouseButton(*item, button);
  // With a rectangle the button works inside it and the keyboard skips the item; without one it
  // works at every position.
  if (a.argc >= 5) {
    item->rect = Rect{a.Int(1), a.Int(2), a.Int(3), a.Int(4)};
    item->noKeyboardNavigation = 1;
  } else {
    EveryCoordinate(*item);
  }
  Layer *display = nullptr, *base = nullptr;
  if (a.argc >= 11 && LookLayers(b, a.Int(5), a.Int(6), display, base, nullptr, item->id)) {
    item->normalLook = Picture(b, *display, *base, a.Int(9), a.Int(7), a.Int(8), true);
    item->focusedLook = Picture(b, *display, *base, a.Int(10), a.Int(7), a.Int(8), false);
  }
  if (a.argc >= 12) item->focusSound = SoundOf(a.Int(11));
  if (a.argc >= 13) item->decideSound = SoundOf(a.Int(12));
  // The sign test keeps a -1 from counting as held, since its bits include 0x20.
  if (a.argc >= 14 && a.Int(13) >= 0 && (a.Int(13) & kFlagHeld)) item->held = 1;
}

// k1[, k2 ...]: typed in this order.
void KeyTableCase(SelectBlock& b, const KeywordArgs& a) {
  // A first key of 0, or none, makes no item. Places not filled stay 0, and keys beyond
  // kSequenceLength are dropped.
  if (a.Int(0) == 0) return;
  int32_t keys[kSequenceLength] = {};
  for (int32_t i = 0; i < a.argc && i < kSequenceLength; ++i) keys[i] = a.Int(i);
  SelectItemSetKeySequence(*b.AddNumberedItem(a.target), keys);
}

// relative index, k1[, k2 ...]: the last key pressed while the others are held.
void SelectingKey(SelectBlock& b, const KeywordArgs& a) {
  // A non-zero first key also proves that argc is at least 2, so count below is at least 1.
  if (a.Int(1) == 0) return;
  SelectItem* item = b.AddNumberedItem(a.target);
  item->kind = kItemCombo;
  item->relativeIndex = a.Int(0);
  const int32_t count = std::min<int32_t>(a.argc - 1, kSequenceLength);
  // The last key goes to the front, the held ones follow in order. Arguments 1, 17, 65 give count
  // 2 and the sequence 65, 17, with relative index 1.
  item->keySequence[0] = a.Int(count);
  for (int32_t i = 1; i < count; ++i) item->keySequence[i] = a.Int(i);
}

void WindowMessageCase(SelectBlock& b, const KeywordArgs& a) {
  SelectItemSetMessage(*b.AddNumberedItem(a.target), uint32_t(a.Int(0)));
}

// One builder for both directions: previous chooses which of the two flags is set. The item has an
// all-zero area and no looks.
void KeyOver(SelectBlock& b, const KeywordArgs& a, bool previous) {
  SelectItem* item = b.AddNumberedItem(a.target);
  SelectItemSetArea(*item, 0, 0, 0, 0);
  if (previous)
    item->keyOverPrevious = 1;
  else
    item->keyOverNext = 1;
}
void KeyOverPrev(SelectBlock& b, const KeywordArgs& a) { KeyOver(b, a, true); }
void KeyOverNext(SelectBlock& b, const KeywordArgs& a) { KeyOver(b, a, false); }

// Set on the waiter, so it holds for the whole choice wherever the line stands.
void TabGrurpCheng(SelectBlock& b, const KeywordArgs&) { b.selecter.tabEnabled = 1; }

// Without an argument, or with 0, it turns the setting off again. MouseCase and MouseCase2 read
// it.
void SelectDisable(SelectBlock& b, const KeywordArgs& a) {
  b.selectDisable = a.argc >= 1 && a.Int(0) != 0;
}

// The marker is itself an item, so it takes a number just as a choice does.
void CursorMoveTypeIndex(SelectBlock& b, const KeywordArgs& a) {
  b.AddNumberedItem(a.target)->kind = kItemLinearHead;
}
void CursorMoveTypeAuto(SelectBlock& b, const KeywordArgs& a) {
  b.AddNumberedItem(a.target)->kind = kItemSpatialHead;
}

// ---------------------------------------------------------------------------------------
// Timers

// The "}" that the "{" at start points at; start itself (an empty branch) without one.
int32_t BranchEnd(const ScriptRecord& rec, int32_t start) {
  // The operand of the "{" token refers to a pool cell holding the index of its "}".
  const OperandRecord* op = OperandAtWord(rec, start);
  if (!op || op->type != OPERAND_TOKEN || std::strcmp(PoolText(rec, op->a), "{") != 0) return start;
  const int32_t end = PoolCellValue(rec, op->b);
  // An end before the start or beyond the code is refused, which leaves an empty branch rather
  // than a range outside the record. An end equal to the code size is accepted.
  return end > start && end <= int32_t(rec.code.size()) ? end : start;
}

// Without a time there is no timer and no number is used. Otherwise a timer takes a number from
// the block's counter as items do.
void Timer(SelectBlock& b, const KeywordArgs& a, int32_t kind) {
  if (a.argc < 1) return;
  ++b.counter;
  SelectTimer t;
  t.kind = kind;
  // The first firing comes after the given time in both kinds. An argument of 500 gives due 500
  // and interval 500 for IntervalInterrupt, but due 500 and interval 0 for TimeInterrupt.
  t.due = a.Int(0);
  t.interval = kind == kSelectTimerInterval ? a.Int(0) : 0;
  t.branchStart = a.target;
  t.branchEnd = BranchEnd(b.rec, a.target);
  b.AddTimer(t);
}
void TimeInterrupt(SelectBlock& b, const KeywordArgs& a) { Timer(b, a, kSelectTimerOnce); }
void IntervalInterrupt(SelectBlock& b, const KeywordArgs& a) { Timer(b, a, kSelectTimerInterval); }

using KeywordBuilder = void (*)(SelectBlock&, const KeywordArgs&);
struct Keyword {
  std::string_view name;
  KeywordBuilder build;
};

// Names are matched letter for letter against the script, so unusual spellings must stay as they
// are. The order of entries has no effect because the names differ.
const Keyword kKeywords[] = {
    {"Case", Case},
    {"Case2", Case2},
    {"MouseCase", MouseCase},
    {"MouseCase2", MouseCase2},
    {"MouseCase2Already", MouseCase2Already},
    {"IndicateCase", IndicateCase},
    {"IndicateUsualCase", IndicateUsualCase},
    {"IndicateUsualTimeCase", IndicateUsualTimeCase},
    {"IndicateString", IndicateStringLeft},
    {"IndicateStringC", IndicateStringCentred},
    {"MouseKeyCase", MouseKeyCase},
    {"KeyTableCase", KeyTableCase},
    {"WindowMessageCase", WindowMessageCase},
    {"TimeInterrupt", TimeInterrupt},
    {"IntervalInterrupt", IntervalInterrupt},
    {"KeyOverPrev", KeyOverPrev},
    {"KeyOverNext", KeyOverNext},
    {"TabGrurpCheng", TabGrurpCheng},
    {"SelectingKey", SelectingKey},
    {"AlreadyIndicatePreceding", AlreadyIndicatePreceding},
    {"TogetherIndicateCase", TogetherIndicateCase},
    {"SelectDisable", SelectDisable},
    {"CursorMoveTypeIndex", CursorMoveTypeIndex},
    {"CursorMoveTypeAuto", CursorMoveTypeAuto},
};

}  // namespace

// Compares whole names, so "Case2" does not stop at "Case". True means the name was known, not
// that something was built: a "Case2" with condition 0 also gives true.
bool BuildSelectKeyword(SelectBlock& block, std::string_view name, int32_t argc,
                        const ScriptArg* args, int32_t target) {
  for (const Keyword& k : kKeywords) {
    if (k.name != name) continue;
    k.build(block, KeywordArgs{argc, args, target});
    return true;
  }
  return false;
}

void EvaluateSelectAssignment(SelectBlock& block, int32_t line, uint32_t targetOperand,
                              int32_t argc, const ScriptArg* args) {
  ScriptRecord& rec = block.rec;
  const int32_t pc = rec.pc;
  // The program counter stands on the line only during the evaluation and is put back before any
  // return, so reading the block does not move the script.
  rec.pc = line;
  std::optional<ScriptValue> value =
      EvaluateAssignment(std::span<const ScriptArg>(args, size_t(std::max(argc, 0))));
  rec.pc = pc;
  // A failed evaluation leaves the target as it was.
  if (!value || targetOperand >= rec.operands.size()) return;
  OperandRecord& op = rec.operands[targetOperand];
  switch (op.type) {
    case OPERAND_SLOT:
    case OPERAND_SLOT_INTEGER:
    case OPERAND_SLOT_STRING: {
      if (op.b >= rec.slots.size()) return;
      ScriptVariable& slot = rec.slots[op.b];
      // The operand's type is rewritten together with the slot, so later reads through this
      // operand see the kind the slot now holds. Results of other kinds change neither.
      if (value->kind == VALUE_INTEGER) {
        op.type = OPERAND_SLOT_INTEGER;
        slot.Clear();
        slot.kind = VALUE_INTEGER;
        slot.number = value->number;
      } else if (value->kind == VALUE_STRING) {
        op.type = OPERAND_SLOT_STRING;
        slot.Clear();
        slot.kind = VALUE_STRING;
        slot.string = value->string;
      }
      return;
    }
    case OPERAND_NAMED_INTEGER:
    case OPERAND_INT_CONSTANT:
    case OPERAND_INDEXED_FLAG:
      if (value->kind == VALUE_INTEGER)
        ResolveOperand(block.ctx, rec, targetOperand).SetInt(value->number);
      else if (value->kind == VALUE_STRING)
        MessageBox(nullptr, "Select Calculate To String", "Select Error", MB_OK | MB_ICONSTOP);
      return;
    default:
      return;  // string targets and the rest stay as they were
  }
}

}  // namespace quox
