// The save-data commands: slot pictures ("GraphicCreateSaveData" and its layout), slot
// queries and changes, saving and requesting a load, the index text, and the date format.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/system_data.h"
#include "display/image/blitter.h"
#include "display/image/graphic.h"
#include "display/scene/layer.h"
#include "display/scene/layer_manager.h"
#include "display/scene/render_lock.h"
#include "display/window/game_window.h"
#include "platform/errors.h"
#include "platform/text.h"
#include "player/player_commands.h"
#include "player/player_host.h"
#include "player/save/save_commands.h"
#include "player/save/save_file.h"
#include "player/wait/click_areas.h"
#include "script/command_table.h"

namespace quox {

namespace {

// Integer conversions only. FormatSaveDate passes the script's format on to snprintf with one
// integer, and something like %s would make it read that integer as a pointer.
bool IsConversion(char c) {
  return c == 'd' || c == 'i' || c == 'u' || c == 'x' || c == 'X' || c == 'o';
}

// Turns a layout code into a number from the save time. Code 2 gives the year within the century
// (2009 gives 9), and code 11 the hour on a 12-hour clock counted from 0, so 13 gives 1 and both 0
// and 12 give 0. An unknown code gives 0 instead of failing, which keeps the later values in step
// with their conversions.
int32_t DateCodeValue(const CalendarTime& t, int32_t code) {
  switch (code) {
    case 1:
      return t.year;
    case 2:
      return t.year % 100;
    case 3:
      return t.month;
    case 4:
      return t.day;
    case 11:
      return t.hour % 12;
    case 12:
      return t.hour;
    case 13:
      return t.minute;
    case 14:
      return t.second;
    default:
      return 0;
  }
}

// Returns nothing for a missing or non-string argument, which lets callers tell that apart from an
// empty string.
std::optional<std::string> ArgText(int32_t argc, const ScriptArg* args, int32_t i) {
  if (i >= argc || !args[i].IsString()) return std::nullopt;
  return std::string(args[i].Text());
}

// A missing slot argument means slot 0.
int32_t SlotArg(int32_t argc, const ScriptArg* args) { return argc >= 1 ? args[0].Int() : 0; }

std::optional<ScriptValue> CmdSaveDataCheck(ScriptContext& ctx, int32_t argc,
                                            const ScriptArg* args) {
  return ScriptValue::Integer(SaveSlotExists(*ctx.system, SlotArg(argc, args)) ? 1 : 0);
}

std::optional<ScriptValue> CmdSaveDataDelete(ScriptContext& ctx, int32_t argc,
                                             const ScriptArg* args) {
  const int32_t slot = SlotArg(argc, args);
  if (SaveSlotExists(*ctx.system, slot)) DeleteSaveData(*ctx.system, slot);
  return std::nullopt;
}

std::optional<ScriptValue> CmdSaveDataCopy(ScriptContext& ctx, int32_t argc,
                                           const ScriptArg* args) {
  if (argc < 2) return std::nullopt;
  if (SaveSlotExists(*ctx.system, args[0].Int()))
    CopySaveData(*ctx.system, args[0].Int(), args[1].Int());
  return std::nullopt;
}

std::optional<ScriptValue> CmdSaveDataCommentChange(ScriptContext& ctx, int32_t argc,
                                                    const ScriptArg* args) {
  auto text = ArgText(argc, args, 1);
  if (argc < 2 || !text) return std::nullopt;
  SetSaveDataComment(*ctx.system, args[0].Int(), text->c_str());
  return std::nullopt;
}

std::optional<ScriptValue> CmdSaveDataCommentGet(ScriptContext& ctx, int32_t argc,
                                                 const ScriptArg* args) {
  std::string comment;
  // A failed read gives the script an empty string, the same as a slot whose comment is empty.
  if (!GetSaveDataComment(*ctx.system, SlotArg(argc, args), comment)) comment.clear();
  return ScriptValue::String(std::move(comment));
}

std::optional<ScriptValue> CmdSaveDataThumbnailChange(ScriptContext& ctx, int32_t argc,
                                                      const ScriptArg* args) {
  auto file = ArgText(argc, args, 1);
  if (argc < 2 || !file) return std::nullopt;
  SetSaveDataThumbnail(MakeSaveDataFileName(*ctx.system, args[0].Int()), file->c_str());
  return std::nullopt;
}

std::optional<ScriptValue> CmdSaveDataSave(ScriptContext& ctx, int32_t argc,
                                           const ScriptArg* args) {
  const int32_t slot = SlotArg(argc, args);
  // Without a text argument the slot is saved with an empty comment.
  const std::string comment = ArgText(argc, args, 1).value_or(std::string());
  SaveSlotFromScript(ctx, slot, comment.c_str());
  return std::nullopt;
}

std::optional<ScriptValue> CmdSaveDataLoad(ScriptContext& ctx, int32_t argc,
                                           const ScriptArg* args) {
  const int32_t slot = SlotArg(argc, args);
  // A negative slot returns before the icons are touched.
  if (slot < 0) return std::nullopt;
  for (int32_t i = 0; i < kModeIconCount; ++i) HideModeIcon(ctx, i);
  RequestLoad(ctx, slot);
  return std::nullopt;
}

std::optional<ScriptValue> CmdSaveDataLoadToCallScript(ScriptContext& ctx, int32_t argc,
                                                       const ScriptArg* args) {
  auto name = ArgText(argc, args, 0);
  if (!name) return std::nullopt;
  ctx.system->ScriptAfterLoad = *name;
  return std::nullopt;
}

std::optional<ScriptValue> CmdSaveDataLoadToDrawStop(ScriptContext& ctx, int32_t argc,
                                                     const ScriptArg* args) {
  // Without an argument this only reports the setting; any nonzero value is stored as 1.
  if (argc >= 1) ctx.system->SaveDataLoadToDrawStop = args[0].Int() != 0 ? 1 : 0;
  return ScriptValue::Integer(ctx.system->SaveDataLoadToDrawStop ? 1 : 0);
}

std::optional<ScriptValue> CmdIndex(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  // Cleared first, so a call without a text removes the index text.
  ctx.indexText.reset();
  if (auto text = ArgText(argc, args, 0)) ctx.indexText = std::move(*text);
  return std::nullopt;
}

std::optional<ScriptValue> CmdNowScriptStateGet(ScriptContext& ctx, int32_t, const ScriptArg*) {
  return ScriptValue::Integer(ctx.nowScriptState);
}

std::optional<ScriptValue> CmdSystemDataWrite(ScriptContext& ctx, int32_t, const ScriptArg*) {
  return ScriptValue::Integer(
      int32_t(ctx.host.SendUiRequest(ctx, UiRequest::SaveSystemFile, 0, 0)));
}

// The three font parts of a triple: given ones change, the rest stay.
void SetFontTriple(int32_t argc, const ScriptArg* args, int32_t& slot, int32_t& effect,
                   auto& colour) {
  if (argc >= 1) slot = args[0].Int();
  if (argc >= 2) effect = args[1].Int();
  if (argc >= 3) colour = args[2].Int();
}

std::optional<ScriptValue> CmdSetToFont(ScriptContext&, int32_t argc, const ScriptArg* args) {
  SaveSlotDisplayLayout& l = SaveSlotLayout();
  SetFontTriple(argc, args, l.fontSlot, l.fontEffect, l.fontColour);
  return std::nullopt;
}

// A value of -1 for the slot, effect or colour makes BuildSlotPicture take that part from the main
// font set by CmdSetToFont. The same holds for the second comment font below.
std::optional<ScriptValue> CmdSetToComment1Font(ScriptContext&, int32_t argc,
                                                const ScriptArg* args) {
  SaveSlotDisplayLayout& l = SaveSlotLayout();
  SetFontTriple(argc, args, l.text1Font, l.text1Effect, l.text1Colour);
  return std::nullopt;
}

std::optional<ScriptValue> CmdSetToComment2Font(ScriptContext&, int32_t argc,
                                                const ScriptArg* args) {
  SaveSlotDisplayLayout& l = SaveSlotLayout();
  SetFontTriple(argc, args, l.text2Font, l.text2Effect, l.text2Colour);
  return std::nullopt;
}

std::optional<ScriptValue> CmdSetToGraphic(ScriptContext&, int32_t argc, const ScriptArg* args) {
  SaveSlotDisplayLayout& l = SaveSlotLayout();
  // parts is a bit set of what a slot picture shows: 1 the thumbnail, 2 the date, 4 the first
  // text, 8 the second text. The bit is cleared first, so a call with fewer than two arguments
  // removes the thumbnail from the layout.
  l.parts &= ~1u;
  if (argc >= 2) {
    l.parts |= 1;
    l.pictureX = args[0].Int();
    l.pictureY = args[1].Int();
  }
  // The size changes only when both width and height are given; with two or three arguments the
  // earlier size stays.
  if (argc >= 4) {
    l.pictureWidth = args[2].Int();
    l.pictureHeight = args[3].Int();
  }
  return std::nullopt;
}

std::optional<ScriptValue> CmdSetToDate(ScriptContext&, int32_t argc, const ScriptArg* args) {
  SaveSlotDisplayLayout& l = SaveSlotLayout();
  l.parts &= ~2u;
  if (argc >= 2) {
    l.parts |= 2;
    l.dateX = args[0].Int();
    l.dateY = args[1].Int();
  }
  // Without a string here the earlier format stays, or the default that BuildSlotPicture fills in.
  if (argc >= 3 && args[2].IsString()) l.dateFormat = std::string(args[2].Text());
  if (argc >= 4) {
    // The old codes are wiped so that a shorter list ends in zeros, where BuildSlotPicture stops
    // reading. Arguments x, y, format, 1, 3, 4 give the codes 1, 3, 4, 0 and so on; at most 16 are
    // kept.
    std::fill(std::begin(l.dateCodes), std::end(l.dateCodes), 0);
    for (int32_t i = 3; i < argc && i - 3 < 16; ++i) l.dateCodes[i - 3] = args[i].Int();
  }
  return std::nullopt;
}

std::optional<ScriptValue> CmdSetToComment1(ScriptContext&, int32_t argc, const ScriptArg* args) {
  SaveSlotDisplayLayout& l = SaveSlotLayout();
  l.parts &= ~4u;
  if (argc >= 2) {
    l.parts |= 4;
    l.text1X = args[0].Int();
    l.text1Y = args[1].Int();
  }
  return std::nullopt;
}

std::optional<ScriptValue> CmdSetToComment2(ScriptContext&, int32_t argc, const ScriptArg* args) {
  SaveSlotDisplayLayout& l = SaveSlotLayout();
  l.parts &= ~8u;
  if (argc >= 2) {
    l.parts |= 8;
    l.text2X = args[0].Int();
    l.text2Y = args[1].Int();
    // Four zeros mean no clipping, so a call with only a position goes back to drawing the text as
    // one string.
    std::fill(std::begin(l.text2Clip), std::end(l.text2Clip), 0);
  }
  // With a clip rectangle, the position doubles as its first two values.
  if (argc >= 4) {
    l.text2Clip[0] = args[0].Int();
    l.text2Clip[1] = args[1].Int();
    l.text2Clip[2] = args[2].Int();
    l.text2Clip[3] = args[3].Int();
  }
  return std::nullopt;
}

// Steps by whole characters, so the second byte of a two-byte character cannot match a single-byte
// one by accident.
bool InLineHeadSet(const std::string& set, std::string_view ch) {
  for (size_t i = 0; i < set.size();) {
    const size_t n = CharLengthAt(set, i);
    if (set.compare(i, n, ch) == 0) return true;
    i += n;
  }
  return false;
}

// Types the comment into the clip rectangle; a comment that does not fit ends in "…".
void TypeIntoClip(Layer& layer, const SystemData& sd, const std::string& text,
                  const int32_t clip[4], int32_t slot, uint32_t colour, int32_t effect) {
  // Typing works through the layer's own text rectangle and cursor, so these are saved here and
  // put back at the end; otherwise later text on the layer would continue inside the clip.
  int32_t rect[4], cursor[2], last[2];
  std::copy(layer.textRect, layer.textRect + 4, rect);
  std::copy(layer.textCursor, layer.textCursor + 2, cursor);
  std::copy(layer.lastOutput, layer.lastOutput + 2, last);
  std::copy(clip, clip + 4, layer.textRect);
  layer.textCursor[0] = layer.lastOutput[0] = clip[0];
  layer.textCursor[1] = layer.lastOutput[1] = clip[1];
  layer.pageFull = 0;
  static const std::string ellipsis = Cp932Literal("…");
  for (size_t i = 0; i < text.size();) {
    const size_t n = CharLengthAt(text, i);
    const std::string ch = text.substr(i, n);
    // The character after this one, empty at the end of the text; the line-head test below needs
    // this look-ahead.
    const std::string_view after = std::string_view(text).substr(i + n, CharLengthAt(text, i + n));
    // A character of the line-head set is typed at the last output position instead of the wrapped
    // cursor, and the full mark is dropped for it. In a run of such characters only the last one
    // is treated this way, because the others are followed by another member of the set.
    if (InLineHeadSet(sd.LineHeadManageCharacter, ch) &&
        (after.empty() || !InLineHeadSet(sd.LineHeadManageCharacter, after))) {
      layer.textCursor[0] = layer.lastOutput[0];
      layer.textCursor[1] = layer.lastOutput[1];
      layer.pageFull = 0;
    }
    layer.AddTextChar(ch.c_str(), slot, colour, effect, kNoColour, kNoColour);
    i += n;
    // The clip is full: the cursor goes back to the last output position, the ellipsis is typed
    // there, and the rest of the text is dropped.
    if (layer.pageFull) {
      layer.textCursor[0] = layer.lastOutput[0];
      layer.textCursor[1] = layer.lastOutput[1];
      layer.AddTextChar(ellipsis.c_str(), slot, colour, effect, kNoColour, kNoColour);
      break;
    }
  }
  std::copy(rect, rect + 4, layer.textRect);
  std::copy(cursor, cursor + 2, layer.textCursor);
  std::copy(last, last + 2, layer.lastOutput);
  // The full mark is cleared rather than restored, since it described the clip and not the layer's
  // own rectangle.
  layer.pageFull = 0;
}

// Adds the text as one string sprite without wrapping or clipping. When no sprite is made, nothing
// is drawn and the caller is not told.
void AddDrawnString(Layer& layer, const std::string& text, int32_t slot, uint32_t colour, int32_t x,
                    int32_t y, int32_t effect) {
  if (Sprite* s =
          layer.AddStringSprite(text.c_str(), slot, colour, x, y, effect, kNoColour, kNoColour)) {
    s->drawable = 1;
    s->Invalidate();
  }
}

// Builds layer number as the picture of a save slot and returns 1, or 0 on failure. Everything
// read from the save comes first, so a slot whose time or texts cannot be read leaves an existing
// layer of that number as it was.
int32_t BuildSlotPicture(ScriptContext& ctx, int32_t number, int32_t slot, int32_t x, int32_t y) {
  SystemData& sd = *ctx.system;
  SaveSlotDisplayLayout& l = SaveSlotLayout();
  if (!l.dateFormat) l.dateFormat = kDefaultSaveDateFormat;
  CalendarTime time;
  if (!GetSaveDataTime(sd, slot, time)) return 0;
  std::vector<int32_t> values;
  for (int32_t code : l.dateCodes) {
    // A zero code ends the list; the remaining entries are unused.
    if (code == 0) break;
    values.push_back(DateCodeValue(time, code));
  }
  const std::string date = FormatSaveDate(*l.dateFormat, values);
  std::string comment, second;
  if (!GetSaveDataTexts(sd, slot, comment, second)) return 0;
  if (!ctx.layerList) return 0;
  // The picture is read and decoded before the scene is locked.
  auto picture = std::make_unique<Graphic>();
  // A thumbnail of another size is stretched to the layout's size. A thumbnail that cannot be read
  // does not end the build, so the date and texts still appear.
  if (l.parts & 1) {
    std::vector<uint8_t> bytes;
    if (GetSaveDataThumbnail(sd, slot, bytes) &&
        picture->LoadFromMemory(bytes.data(), bytes.size()) &&
        (picture->width != l.pictureWidth || picture->height != l.pictureHeight)) {
      auto stretched = std::make_unique<Graphic>();
      if (stretched->Create(l.pictureWidth, l.pictureHeight, 32)) {
        StretchBlitGraphic(*stretched, 0, 0, l.pictureWidth, l.pictureHeight, *picture, 0, 0,
                           picture->width, picture->height);
        picture = std::move(stretched);
      }
    }
  }

  // Held until the function returns, so the layer is not drawn while half built.
  RenderLockGuard lock(RenderLock());
  LayerManager& list = *ctx.layerList;
  // Deleting first gives a fresh layer, without sprites left from an earlier picture of this
  // number.
  list.DeleteLayer(number);
  Layer* layer = list.CreateLayer(number);
  if (!layer) return 0;
  const int32_t mainSlot = l.fontSlot, mainEffect = l.fontEffect;
  const uint32_t mainColour = l.fontColour;
  if (l.parts & 1) {
    auto sprite = std::make_unique<Sprite>();
    sprite->AdoptPicture(std::move(picture));
    sprite->kind = kSpriteOwnedPicture;
    sprite->x = l.pictureX;
    sprite->y = l.pictureY;
    sprite->drawable = 1;
    layer->AddSprite(sprite);
    layer->Invalidate();
  }
  if ((l.parts & 2) && !date.empty())
    AddDrawnString(*layer, date, mainSlot, mainColour, l.dateX, l.dateY, mainEffect);
  if (l.parts & 4) {
    // The first text loses this many leading bytes; a negative setting counts as 0. The size test
    // is needed because substr throws when the start lies beyond the end. With a start of 10 and a
    // text of 6 bytes the result is empty and nothing is drawn.
    const size_t from = size_t(std::max(sd.SaveDataIndexCommentStartLength, 0));
    const std::string text = from < second.size() ? second.substr(from) : std::string();
    if (!text.empty())
      AddDrawnString(*layer, text, l.text1Font == -1 ? mainSlot : l.text1Font,
                     l.text1Colour == -1 ? mainColour : uint32_t(l.text1Colour), l.text1X, l.text1Y,
                     l.text1Effect == -1 ? mainEffect : l.text1Effect);
  }
  if ((l.parts & 8) && !comment.empty()) {
    const int32_t font = l.text2Font == -1 ? mainSlot : l.text2Font;
    const uint32_t colour = l.text2Colour == -1 ? mainColour : uint32_t(l.text2Colour);
    const int32_t effect = l.text2Effect == -1 ? mainEffect : l.text2Effect;
    // All four values must be zero to mean no clip, so a rectangle starting at 0, 0 with a nonzero
    // size still clips.
    const bool noClip = !l.text2Clip[0] && !l.text2Clip[1] && !l.text2Clip[2] && !l.text2Clip[3];
    if (noClip)
      AddDrawnString(*layer, comment, font, colour, l.text2X, l.text2Y, effect);
    else
      TypeIntoClip(*layer, sd, comment, l.text2Clip, font, colour, effect);
  }
  layer->SetPosition(x, y);
  layer->SetVisible(1);
  layer->Invalidate();
  return 1;
}

std::optional<ScriptValue> CmdGraphicCreateSaveData(ScriptContext& ctx, int32_t argc,
                                                    const ScriptArg* args) {
  if (argc != 4) return ScriptValue::Integer(0);
  SystemData& sd = *ctx.system;
  // The layout's effect stands in as the system default while the picture is built. Keeping the
  // call in this wrapper means that each early return of BuildSlotPicture still passes the line
  // that restores the old default.
  const int32_t effect = sd.DefaultFontEffect;
  sd.DefaultFontEffect = SaveSlotLayout().fontEffect;
  const int32_t result =
      BuildSlotPicture(ctx, args[0].Int(), args[1].Int(), args[2].Int(), args[3].Int());
  sd.DefaultFontEffect = effect;
  return ScriptValue::Integer(result);
}

const CommandBinding kSaveCommands[] = {
    {"SaveDataCheck", CmdSaveDataCheck},
    {"SaveDataDelete", CmdSaveDataDelete},
    {"GraphicCreateSaveData", CmdGraphicCreateSaveData},
    {"SaveDataSave", CmdSaveDataSave},
    {"SaveDataLoad", CmdSaveDataLoad},
    {"SaveDataCopy", CmdSaveDataCopy},
    {"SaveDataThumbnailChange", CmdSaveDataThumbnailChange},
    {"SaveDataCommentChange", CmdSaveDataCommentChange},
    {"SaveDataCommentGet", CmdSaveDataCommentGet},
    {"SaveDataLoadToCallScript", CmdSaveDataLoadToCallScript},
    {"SaveDataLoadToDrawStop", CmdSaveDataLoadToDrawStop},
    {"SaveDataDisplaySetToFont", CmdSetToFont},
    {"SaveDataDisplaySetToGraphic", CmdSetToGraphic},
    {"SaveDataDisplaySetToDate", CmdSetToDate},
    {"SaveDataDisplaySetToComment1", CmdSetToComment1},
    {"SaveDataDisplaySetToComment2", CmdSetToComment2},
    {"SaveDataDisplaySetToComment1Font", CmdSetToComment1Font},
    {"SaveDataDisplaySetToComment2Font", CmdSetToComment2Font},
    {"NowScriptStateGet", CmdNowScriptStateGet},
    {"SystemDataWrite", CmdSystemDataWrite},
    {"Index", CmdIndex},
};

}  // namespace

// Fills the integer conversions of a printf-like format with the values in order. "%04d/%02d" with
// 2009 and 3 gives "2009/03". Each conversion is checked and handed to snprintf on its own, so the
// format never reaches it as a whole.
std::string FormatSaveDate(const std::string& format, const std::vector<int32_t>& values) {
  std::string out;
  size_t used = 0;
  // The length is tested before each step, so one conversion can still run past kSaveTextMax;
  // CutText trims the result at the end.
  for (size_t i = 0; i < format.size() && out.size() < kSaveTextMax;) {
    if (format[i] != '%') {
      out += format[i++];
      continue;
    }
    // A doubled percent sign gives one and uses up no value.
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    size_t j = i + 1;
    while (j < format.size() && std::strchr("-+ #0", format[j])) ++j;
    // Reads at most four digits, which keeps the number small. A fifth digit is left standing
    // where the conversion letter should be, so the whole is then treated as plain text.
    auto digits = [&](size_t& k) {
      int64_t v = 0;
      const size_t from = k;
      while (k < format.size() && format[k] >= '0' && format[k] <= '9' && k - from < 4)
        v = v * 10 + (format[k++] - '0');
      return v;
    };
    const int64_t width = digits(j);
    int64_t precision = 0;
    if (j < format.size() && format[j] == '.') {
      ++j;
      precision = digits(j);
    }
    // Width and precision up to 255 keep the output well within the 600-byte buffer. A conversion
    // with no value left is not accepted, and neither is "*", which would make snprintf expect a
    // further argument.
    const bool known = j < format.size() && IsConversion(format[j]) && width <= 255 &&
                       precision <= 255 && used < values.size();
    // Only the percent sign is copied here; the following passes copy the rest of the rejected
    // conversion as ordinary characters.
    if (!known) {
      // Not a conversion we hand a value to: the text stays as written.
      out += format[i++];
      continue;
    }
    const std::string spec = format.substr(i, j + 1 - i);
    char buffer[600];
    // The cast matches the argument to the conversion: d and i take a signed int, the other
    // accepted letters an unsigned one.
    if (format[j] == 'd' || format[j] == 'i')
      std::snprintf(buffer, sizeof buffer, spec.c_str(), int(values[used]));
    else
      std::snprintf(buffer, sizeof buffer, spec.c_str(), unsigned(values[used]));
    ++used;
    out += buffer;
    i = j + 1;
  }
  return std::string(CutText(out, kSaveTextMax));
}

// Saves into a slot, choosing the source by where the script runs. In a menu the live state is the
// menu's own, so the snapshot file is copied to the slot and the comment is written into the copy.
// Elsewhere the current state is saved directly together with its comment.
bool SaveSlotFromScript(ScriptContext& ctx, int32_t slot, const char* comment) {
  SystemData& sd = *ctx.system;
  const uint32_t kind = ctx.selectionKind.load();
  // ctx.top may be null, so it is tested before its record is read.
  const bool inMenu = kind == 1 || kind == 2 || (ctx.top && ctx.top->inSubMenu == 1);
  if (inMenu) {
    if (!CopyFileToSaveData(sd, kSnapshotFileName, slot)) {
      ShowSaveWriteError(MakeSaveDataFileName(sd, slot), GetLastErrorCode());
      return false;
    }
    return SetSaveDataComment(sd, slot, comment);
  }
  if (!SaveSlotWithComment(ctx, slot, comment)) {
    ShowSaveWriteError(MakeSaveDataFileName(sd, slot), GetLastErrorCode());
    return false;
  }
  return true;
}

// Does not load anything itself: it checks the slot and leaves a request in SystemData. True means
// that the request was made, not that the load has happened.
bool RequestLoad(ScriptContext& ctx, int32_t slot) {
  SystemData& sd = *ctx.system;
  // An empty slot is refused silently, whereas one that exists but fails its check shows the
  // reason to the player.
  if (!SaveSlotExists(sd, slot)) return false;
  std::string why;
  if (!CheckSaveSlot(sd, slot, &why)) {
    ShowSaveLoadError(MakeSaveDataFileName(sd, slot), why);
    return false;
  }
  // The slot number is stored before the flag, so code that sees the flag finds the slot it
  // belongs to.
  sd.LoadRequestSlot = slot;
  sd.LoadRequestFlag = 1;
  // There is no window when running headless; the request stands all the same.
  if (classWindow* w = GameWindow()) w->CancelHooks();
  return true;
}

void BindSaveCommands(CommandTable& table) { BindCommandList(table, kSaveCommands); }

}  // namespace quox
