// Story text: "StrOut" and its no-wait and centred forms type one character of each of
// their texts per execution, and the interpreter runs the instruction again until every
// text is out. One character goes through OutputTextChar: the line-head rule after a
// wrap, the key wait and page feed of a full window, the inline escapes for ruby, no-break
// groups and picture characters. Also the window title, "LF" and "StrIn".
#include "player/text/text_output.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/abortable_sleep.h"
#include "core/system_data.h"
#include "display/scene/layer.h"
#include "display/scene/layer_manager.h"
#include "display/scene/render_lock.h"
#include "display/text/font_slot.h"
#include "display/window/display_host.h"
#include "display/window/game_window.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "platform/widgets/msgbox.h"
#include "platform/window/window.h"
#include "player/history/history.h"
#include "player/player_commands.h"
#include "script/command_table.h"

namespace quox {

namespace {

constexpr size_t kEscapeInsideMax = 255;

// A text up to its terminating zero.
std::string_view TextOf(const ScriptArg& arg) {
  std::string_view t = arg.Text();
  return t.substr(0, std::min(t.size(), t.find('\0')));
}

bool StartsWith(std::string_view text, size_t pos, std::string_view head) {
  return pos <= text.size() && text.substr(pos, head.size()) == head;
}

// The double-byte character at pos is one of the list's characters (compared pair by
// pair, so that a trail byte never matches a lead byte).
bool InCharacterList(std::string_view list, std::string_view text, size_t pos) {
  if (CharLengthAt(text, pos) != 2) return false;
  for (size_t i = 0; i < list.size();) {
    const size_t n = CharLengthAt(list, i);
    if (n == 2 && list[i] == text[pos] && list[i + 1] == text[pos + 1]) return true;
    i += n;
  }
  return false;
}

constexpr std::string_view kSpaceList = "\x81\x40";  // the full-width space

// The end of the escape whose "(" is at open: just after the first ")", or at the first
// CR or LF, or at the end; double-byte characters are stepped over.
size_t EscapeEnd(std::string_view text, size_t open) {
  size_t i = open + 1;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\r' || c == '\n') return i;
    const size_t n = CharLengthAt(text, i);
    i += n;
    if (n == 1 && c == ')') return i;
  }
  return text.size();
}

// The inside of an escape (between its "(" and its end), at most 255 bytes of it.
std::string EscapeInside(std::string_view text, size_t open, size_t end) {
  std::string inside(text.substr(open + 1, end - open - 1));
  if (inside.size() > kEscapeInsideMax) inside.resize(kEscapeInsideMax);
  return inside;
}

// Writes the character at text[pos] (one or two bytes) as a NUL-terminated string.
void CharacterAt(std::string_view text, size_t pos, char (&out)[3]) {
  const size_t n = CharLengthAt(text, pos);
  out[0] = n >= 1 ? text[pos] : '\0';
  out[1] = n == 2 ? text[pos + 1] : '\0';
  out[2] = '\0';
}

// The cell width of a layer's font slot, or its height when the width is 0.
int32_t CellWidthOf(const Layer& layer) {
  const FontCells cells = FontSlotCells(layer.fontSlot);
  return cells.width != 0 ? cells.width : cells.height;
}

// Runs a command row of the context's table as a script would, with integer arguments;
// a row without a handler does nothing. Every table has the same rows in the same order,
// so a row is found by name once.
void RunCommand(ScriptContext& ctx, int32_t row, const int32_t* values, int32_t count) {
  const CommandTable& table = ctx.commands ? *ctx.commands : ScriptCommandTable();
  if (row < 0 || row >= kCommandCount || !table.entries[size_t(row)].handler) return;
  int32_t cells[1] = {};
  ScriptArg args[1];
  count = std::clamp(count, 0, 1);
  for (int32_t i = 0; i < count; ++i) {
    cells[i] = values[i];
    args[i].kind = ArgKind::Integer;
    args[i].cell = IntCell::AtWord(&cells[i]);
  }
  table.entries[size_t(row)].handler(ctx, count, args);
}

int32_t RowOf(std::string_view name) { return FindCommandIndex(ScriptCommandTable(), name); }

void Redraw() {
  DisplayHost& display = GetDisplayHost();
  if (display.Redraw) display.Redraw();
}

void WaitFrame() {
  DisplayHost& display = GetDisplayHost();
  if (display.WaitFrame) display.WaitFrame();
}

// The key wait and page feed of a full window, then the cursor at the top left.
void FeedFullPage(ScriptContext& ctx, Layer& layer) {
  classWindow* window = GetDisplayHost().window;
  const int32_t number = layer.number;
  Redraw();
  bool unstopped = false;
  if (window && window->drawingStopped.load()) {
    window->drawingStopped = 0;
    unstopped = true;
  }
  WaitFrame();
  const std::string voice = ctx.pendingVoice;
  // A key wait that opens the sub-menu arms its own instruction to run again; here the
  // output goes on after the sub-menu, as the interpreter decides.
  ScriptRecord* rec = ExecutingRecord(ctx);
  const int32_t next = rec ? rec->next : 0;
  static const int32_t keyWaitRow = RowOf("KeyWait");
  RunCommand(ctx, keyWaitRow, nullptr, 0);
  if (rec && IsOnStack(ctx, rec)) rec->next = next;
  if (Layer* text = ctx.TextWindowLayer()) {
    const int32_t feed[] = {text->number};
    static const int32_t pageFeedRow = RowOf("PF");
    RunCommand(ctx, pageFeedRow, feed, 1);
  } else {
    PageFeed(ctx, nullptr, 0, false);
  }
  // Nothing deletes layers during a key wait; look the layer up again all the same.
  if (Layer* again = ctx.layerList ? ctx.layerList->FindLayer(number) : nullptr) {
    RenderLockGuard lock(RenderLock());
    if (again == &layer) {
      layer.ResetTextCursor();
      layer.pageFull = 0;
    }
  }
  ctx.pendingVoice = voice;
  Redraw();
  if (unstopped && window) window->drawingStopped = 1;
}

}  // namespace

size_t ParseInlineRuby(Layer& layer, std::string_view text, size_t pos, ScriptContext& ctx) {
  if (!StartsWith(text, pos, "@r(")) return 0;
  const size_t open = pos + 2;
  const size_t end = EscapeEnd(text, open);
  const std::string inside = EscapeInside(text, open, end);
  const size_t comma = inside.find(',');
  if (comma == std::string::npos) return end - pos;
  const int32_t n = ParseLong32(std::string_view(inside).substr(0, comma));
  std::string ruby = inside.substr(comma + 1);
  if (!ruby.empty() && ruby.back() == ')') ruby.pop_back();

  const int32_t rubySlot = ctx.system->RubyFontSlot;
  TextExtent extent;
  MeasureText(rubySlot, ruby, extent);
  const int64_t cw = CellWidthOf(layer);

  RenderLockGuard lock(RenderLock());
  const int32_t cursor[2] = {layer.textCursor[0], layer.textCursor[1]};
  const int32_t last[2] = {layer.lastOutput[0], layer.lastOutput[1]};
  const uint8_t pageFull = layer.pageFull;
  const int64_t left = (cw * n) / 2 + extent.cx / 2;
  layer.textCursor[0] = int32_t(std::clamp<int64_t>(cursor[0] - left, INT32_MIN, INT32_MAX));
  layer.textCursor[1] =
      int32_t(std::clamp<int64_t>(int64_t(cursor[1]) - extent.cy, INT32_MIN, INT32_MAX));
  for (size_t i = 0; i < ruby.size();) {
    char ch[3];
    CharacterAt(ruby, i, ch);
    layer.AddCharWithFont(ch, rubySlot);
    i += CharLengthAt(ruby, i);
  }
  layer.textCursor[0] = cursor[0];
  layer.textCursor[1] = cursor[1];
  layer.lastOutput[0] = last[0];
  layer.lastOutput[1] = last[1];
  layer.pageFull = pageFull;
  return end - pos;
}

size_t ParseInlineNoBreak(Layer& layer, std::string_view text, size_t pos, ScriptContext&) {
  if (!StartsWith(text, pos, "@m(")) return 0;
  const size_t open = pos + 2;
  const size_t end = EscapeEnd(text, open);
  const int32_t n = ParseLong32(EscapeInside(text, open, end));
  if (n > 0 && end < text.size()) {
    // The next n characters, at most 255 bytes of them.
    size_t stop = end;
    for (int32_t k = 0; k < n && stop < text.size(); ++k) {
      const size_t len = CharLengthAt(text, stop);
      if (stop + len - end > kEscapeInsideMax) break;
      stop += len;
    }
    TextExtent extent;
    MeasureText(layer.fontSlot, text.substr(end, stop - end), extent);
    RenderLockGuard lock(RenderLock());
    if (int64_t(layer.textCursor[0]) + extent.cx >= layer.textRect[2]) layer.NewLine();
  }
  return end - pos;
}

namespace {

// "@gf(n)" and "@of(n)": a glyph of one of the picture-character sheets.
size_t ParseInlineGlyph(Layer& layer, std::string_view text, size_t pos, std::string_view head,
                        bool original) {
  if (!StartsWith(text, pos, head)) return 0;
  const size_t open = pos + head.size() - 1;
  const size_t end = EscapeEnd(text, open);
  if (end - pos > head.size()) {
    const int32_t n = ParseLong32(EscapeInside(text, open, end));
    if (n >= 0) {
      if (original)
        layer.AddOriginalFontCharWithCurrentStyle(n);
      else
        layer.AddGraphicFontChar(n);
    }
  }
  return end - pos;
}

}  // namespace

size_t ParseInlineGraphicFont(Layer& layer, std::string_view text, size_t pos, ScriptContext&) {
  return ParseInlineGlyph(layer, text, pos, "@gf(", false);
}

size_t ParseInlineOriginalFont(Layer& layer, std::string_view text, size_t pos, ScriptContext&) {
  return ParseInlineGlyph(layer, text, pos, "@of(", true);
}

size_t OutputTextChar(Layer* layer, std::string_view text, size_t pos, ScriptContext& ctx) {
  if (pos >= text.size()) return 0;
  if (!layer) return text.size() - pos;

  // The line-head rule: a character that may not begin a line, right after a wrap and not
  // followed by another such character, hangs at the end of the line before.
  const std::string& heads = ctx.system->LineHeadManageCharacter;
  bool hung = false;
  {
    RenderLockGuard lock(RenderLock());
    if (layer->textCursor[0] != layer->lastOutput[0] && InCharacterList(heads, text, pos) &&
        !InCharacterList(heads, text, pos + 2)) {
      layer->textCursor[0] = layer->lastOutput[0];
      layer->textCursor[1] = layer->lastOutput[1];
      layer->pageFull = 0;
      hung = true;
    }
  }

  if (layer->pageFull) {
    const int32_t number = layer->number;
    FeedFullPage(ctx, *layer);
    layer = ctx.layerList ? ctx.layerList->FindLayer(number) : nullptr;
    if (!layer) return text.size() - pos;
  }

  size_t used = 0;
  if (StartsWith(text, pos, "@r"))
    used = ParseInlineRuby(*layer, text, pos, ctx);
  else if (StartsWith(text, pos, "@m"))
    used = ParseInlineNoBreak(*layer, text, pos, ctx);
  else if (StartsWith(text, pos, "@gf"))
    used = ParseInlineGraphicFont(*layer, text, pos, ctx);
  else if (StartsWith(text, pos, "@of"))
    used = ParseInlineOriginalFont(*layer, text, pos, ctx);
  if (used == 0) {
    // Ordinary text, and an escape head without its "(" shown as text one byte at a time.
    char ch[3];
    CharacterAt(text, pos, ch);
    layer->AddCharWithCurrentStyle(ch);
    used = CharLengthAt(text, pos);
  }

  // Full-width spaces right after a hung character are dropped.
  if (hung && CharLengthAt(text, pos + used) == 2) {
    while (InCharacterList(kSpaceList, text, pos + used)) used += 2;
  }
  return used;
}

void PageFeed(ScriptContext& ctx, const int32_t* layers, int32_t count, bool everyLayer) {
  const SystemData& sd = *ctx.system;
  std::vector<uint32_t> group;
  const int32_t n = std::clamp(sd.DefaultTextWindowGroupCount, 0, kTextWindowGroupCapacity);
  for (int32_t i = 0; i < n; ++i) group.push_back(uint32_t(sd.DefaultTextWindowGroup[i]));
  AddHistoryRecord(ctx, int32_t(group.size()), group.data());
  if (ctx.layerList) {
    RenderLockGuard lock(RenderLock());
    if (everyLayer) {
      for (Layer* l = ctx.layerList->first; l; l = l->next) l->ClearText();
    } else {
      for (int32_t i = 0; i < count; ++i)
        if (Layer* l = ctx.layerList->FindLayer(layers[i])) l->ClearText();
    }
  }
  if (!ctx.host.IsSkipping(ctx)) Redraw();
}

bool StrOutStep(ScriptContext& ctx, int32_t argc, const ScriptArg* args, int32_t textSpeed) {
  ScriptRecord* recPtr = ExecutingRecord(ctx);
  if (!recPtr) return true;
  ScriptRecord& rec = *recPtr;
  SystemData& sd = *ctx.system;
  classWindow* window = GetDisplayHost().window;

  Layer* textWindow = ctx.TextWindowLayer();
  const bool noWait = argc == 1 && textWindow && textWindow->textNoWait;

  if (!rec.repeating) {
    rec.outputHoldsDrawing = 0;
    const bool alreadyRead = ctx.currentWordAlreadyRead != 0;
    if (ctx.host.IsSkipping(ctx) || textSpeed == 0 || (alreadyRead && ctx.alreadyNoWaitMode) ||
        noWait) {
      if (window && !window->drawingStopped.load()) {
        window->drawingStopped = 1;
        rec.outputHoldsDrawing = 1;
      }
    }
    rec.outputWheelStart = window ? window->wheel.load() : 0;
    rec.outputAlreadyColour = alreadyRead && sd.TextAlreadyColor != -1 ? 1 : 0;
  }

  auto outputOne = [&](Layer* layer, const ScriptArg& arg, int32_t& counter) {
    const std::string_view text = TextOf(arg);
    if (counter < 0 || size_t(counter) >= text.size()) return;
    uint32_t kept = 0;
    const bool swap = rec.outputAlreadyColour && layer;
    if (swap) {
      kept = layer->textColour;
      layer->textColour = uint32_t(sd.TextAlreadyColor);
    }
    const int32_t number = layer ? layer->number : 0;
    const size_t used = OutputTextChar(layer, text, size_t(counter), ctx);
    counter = int32_t(std::min<size_t>(size_t(counter) + used, text.size()));
    // The layer may have been looked up again after a page feed.
    if (swap && ctx.layerList)
      if (Layer* again = ctx.layerList->FindLayer(number)) again->textColour = kept;
  };

  bool done = true;
  if (argc == 1) {
    outputOne(ctx.TextWindowLayer(), args[0], rec.textOffsets[0]);
    done = size_t(rec.textOffsets[0]) >= TextOf(args[0]).size();
  } else if (argc >= 2) {
    const int32_t pairs = std::min(argc / 2, kTextOffsetCount);
    for (int32_t k = 0; k < pairs; ++k) {
      Layer* layer = ctx.layerList ? ctx.layerList->FindLayer(args[2 * k].Int()) : nullptr;
      outputOne(layer, args[2 * k + 1], rec.textOffsets[size_t(k)]);
    }
    for (int32_t k = 0; k < pairs; ++k) {
      const int32_t c = rec.textOffsets[size_t(k)];
      if (c >= 0 && size_t(c) < TextOf(args[2 * k + 1]).size()) done = false;
    }
  }

  if (done && rec.outputHoldsDrawing) {
    if (window) window->drawingStopped = 0;
    WaitFrame();
  }
  if (!ctx.host.IsSkipping(ctx) && textSpeed != 0 && !rec.outputHoldsDrawing && !noWait) {
    Redraw();
    // One sleep per character at the usual speeds; a long one still ends on a request.
    SleepForUnlessAborted(sd, std::max(textSpeed, 0), 100);
    // A wheel turn during the output acts as a click: the rest appears at once.
    if (window && window->wheel.load() != rec.outputWheelStart)
      window->decideInput.count.fetch_add(1);
  }
  sd.AutoModeWaitSum += sd.AutoModeCharactorWait;
  return done;
}

namespace {

std::optional<ScriptValue> CmdStrOut(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  StrOutStep(ctx, argc, args, ctx.system->TextSpeed.load());
  return std::nullopt;
}

std::optional<ScriptValue> CmdStrOutNW(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  StrOutStep(ctx, argc, args, 0);
  return std::nullopt;
}

// Centres each text's start in its layer's text rectangle at the first step.
void CentreTexts(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  auto centre = [&](Layer* layer, const ScriptArg& arg) {
    const std::string_view text = TextOf(arg);
    if (!layer) {
      char message[1200];
      std::snprintf(
          message, sizeof message,
          "String Output Graphic Layer Not Found\n\nCommand   :StrOutNWC()\nOutputText:%.*s",
          int(std::min<size_t>(text.size(), 1024)), text.data());
      MessageBox(nullptr, message, "No Graphic Layer", MB_OK | MB_ICONEXCLAMATION);
      return;
    }
    TextExtent extent;
    MeasureText(layer->fontSlot, text, extent);
    RenderLockGuard lock(RenderLock());
    const int64_t x = layer->textCursor[0];
    const int64_t centred = x + (int64_t(layer->textRect[2]) - x - extent.cx) / 2;
    layer->textCursor[0] = layer->lastOutput[0] =
        int32_t(std::clamp<int64_t>(centred, INT32_MIN, INT32_MAX));
  };
  if (argc == 1) {
    centre(ctx.TextWindowLayer(), args[0]);
  } else {
    const int32_t pairs = std::min(argc / 2, kTextOffsetCount);
    for (int32_t k = 0; k < pairs; ++k)
      centre(ctx.layerList ? ctx.layerList->FindLayer(args[2 * k].Int()) : nullptr,
             args[2 * k + 1]);
  }
}

std::optional<ScriptValue> CmdStrOutNWC(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  ScriptRecord* rec = ExecutingRecord(ctx);
  if (rec && !rec->repeating && argc >= 1) CentreTexts(ctx, argc, args);
  StrOutStep(ctx, argc, args, 0);
  return std::nullopt;
}

// "NameOut" (text): the centred form on the name window.
std::optional<ScriptValue> CmdNameOut(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (argc != 1) return std::nullopt;
  int32_t number = int32_t(ctx.nameWindowLayerNumber);
  ScriptArg pair[2];
  pair[0].kind = ArgKind::Integer;
  pair[0].cell = IntCell::AtWord(&number);
  pair[1] = args[0];
  return CmdStrOutNWC(ctx, 2, pair);
}

// "WindowNameSet" (text): the game window's title, kept for the save files.
std::optional<ScriptValue> CmdWindowNameSet(ScriptContext& ctx, int32_t argc,
                                            const ScriptArg* args) {
  if (argc < 1 || !args[0].IsString()) return std::nullopt;
  const std::string title(TextOf(args[0]));
  ctx.system->WindowTitle = title;
  if (classWindow* window = GetDisplayHost().window) {
    if (WindowHandle handle = window->Handle()) SetWindowText(handle, title);
  }
  return std::nullopt;
}

// "LF" ([graphic]): a line feed on the layer, or on the text window by its number.
std::optional<ScriptValue> CmdLF(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (!ctx.layerList) return std::nullopt;
  const int32_t number = argc >= 1 ? args[0].Int() : int32_t(ctx.textWindowLayerNumber);
  RenderLockGuard lock(RenderLock());
  if (Layer* layer = ctx.layerList->FindLayer(number)) layer->NewLine();
  return std::nullopt;
}

// "StrIn" (graphic): the layer's text read back from its sprites.
std::optional<ScriptValue> CmdStrIn(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (argc < 1) return std::nullopt;
  std::string out;
  RenderLockGuard lock(RenderLock());
  Layer* layer = ctx.layerList ? ctx.layerList->FindLayer(args[0].Int()) : nullptr;
  if (layer) {
    const int32_t n = std::clamp(layer->spriteCount, 0, kLayerSpriteSlots);
    for (int32_t i = 0; i < n; ++i) {
      const Sprite* s = layer->sprites[size_t(i)].get();
      if (!s) continue;
      char glyph[32];
      switch (s->kind) {
        case kSpriteText:
          if (s->character[0] != '\0')
            out.append(s->character, s->character[1] != '\0' ? 2 : 1);
          else if (s->text)
            out += *s->text;
          break;
        case kSpriteOriginalGlyph:
          std::snprintf(glyph, sizeof glyph, "@o(%d)", int(s->fontSlot));
          out += glyph;
          break;
        case kSpriteGraphicGlyph:
          std::snprintf(glyph, sizeof glyph, "@g(%d)", int(s->fontSlot));
          out += glyph;
          break;
        default:
          break;
      }
    }
  }
  return ScriptValue::String(std::move(out));
}

// "PF" ([graphic, ...]): the page into the history, then its text cleared.
std::optional<ScriptValue> CmdPF(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  std::vector<int32_t> numbers;
  for (int32_t i = 0; i < argc; ++i) numbers.push_back(args[i].Int());
  PageFeed(ctx, numbers.data(), argc, argc == 0);
  return std::nullopt;
}

// "GraphicFont" (n) and "OriginalFont" (n): a glyph at the text window's cursor.
std::optional<ScriptValue> CmdGraphicFont(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (argc != 1) return std::nullopt;
  if (Layer* layer = ctx.TextWindowLayer()) layer->AddGraphicFontChar(args[0].Int());
  return std::nullopt;
}

std::optional<ScriptValue> CmdOriginalFont(ScriptContext& ctx, int32_t argc,
                                           const ScriptArg* args) {
  if (argc != 1) return std::nullopt;
  if (Layer* layer = ctx.TextWindowLayer())
    layer->AddOriginalFontCharWithCurrentStyle(args[0].Int());
  return std::nullopt;
}

const CommandBinding kTextOutputCommands[] = {
    {"StrOut", CmdStrOut},
    {"StrOutNW", CmdStrOutNW},
    {"StrOutNWC", CmdStrOutNWC},
    {"NameOut", CmdNameOut},
    {"WindowNameSet", CmdWindowNameSet},
    {"LF", CmdLF},
    {"PF", CmdPF},
    {"StrIn", CmdStrIn},
    {"GraphicFont", CmdGraphicFont},
    {"OriginalFont", CmdOriginalFont},
};

}  // namespace

void BindTextOutputCommands(CommandTable& table) { BindCommandList(table, kTextOutputCommands); }

}  // namespace quox
