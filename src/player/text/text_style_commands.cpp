// The colours of the text that follows (text, shadow, border, already-read), "RGB", the
// ruby font slot and the two picture-character sheets.
#include "core/system_data.h"
#include "display/image/graphic.h"
#include "display/scene/layer.h"
#include "display/scene/layer_manager.h"
#include "display/scene/render_lock.h"
#include "player/player_commands.h"
#include "script/command_table.h"

namespace quox {

namespace {

// "[graphic,] value": the layer named by the first of two arguments, or with one argument
// the text-window layer by its number. Null for another count or a missing layer.
Layer* StyleLayer(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (!ctx.layerList) return nullptr;
  if (argc == 1) return ctx.layerList->FindLayer(int32_t(ctx.textWindowLayerNumber));
  if (argc == 2) return ctx.layerList->FindLayer(args[0].Int());
  return nullptr;
}

// A colour above 0xFFFFFF is stored as "none" (-1).
uint32_t CheckedColour(int32_t value) {
  const uint32_t c = uint32_t(value);
  return c > 0x00FFFFFFu ? kNoColour : c;
}

enum class StyleField { Text, Shadow, Border };

std::optional<ScriptValue> SetStyleColour(ScriptContext& ctx, int32_t argc, const ScriptArg* args,
                                          StyleField field, uint32_t colour) {
  RenderLockGuard lock(RenderLock());
  Layer* layer = StyleLayer(ctx, argc, args);
  if (!layer) return std::nullopt;
  switch (field) {
    case StyleField::Text:
      layer->textColour = colour;
      break;
    case StyleField::Shadow:
      layer->textShadowColour = colour;
      break;
    case StyleField::Border:
      layer->textBorderColour = colour;
      break;
  }
  return std::nullopt;
}

int32_t LastInt(int32_t argc, const ScriptArg* args) { return argc > 0 ? args[argc - 1].Int() : 0; }

std::optional<ScriptValue> CmdTextColor(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  return SetStyleColour(ctx, argc, args, StyleField::Text, CheckedColour(LastInt(argc, args)));
}

// The text takes the colour that GlobalFlag[index] holds at each render.
std::optional<ScriptValue> CmdTextColorFromGlobalFlag(ScriptContext& ctx, int32_t argc,
                                                      const ScriptArg* args) {
  const uint32_t colour = (uint32_t(LastInt(argc, args)) & 0x00FFFFFFu) | 0xFF000000u;
  return SetStyleColour(ctx, argc, args, StyleField::Text, colour);
}

std::optional<ScriptValue> CmdTextShadowColor(ScriptContext& ctx, int32_t argc,
                                              const ScriptArg* args) {
  return SetStyleColour(ctx, argc, args, StyleField::Shadow, CheckedColour(LastInt(argc, args)));
}

std::optional<ScriptValue> CmdTextBorderColor(ScriptContext& ctx, int32_t argc,
                                              const ScriptArg* args) {
  return SetStyleColour(ctx, argc, args, StyleField::Border, CheckedColour(LastInt(argc, args)));
}

// "TextAlreadyColor" ([colour]): off without an argument, else the colour unchecked.
std::optional<ScriptValue> CmdTextAlreadyColor(ScriptContext& ctx, int32_t argc,
                                               const ScriptArg* args) {
  if (argc == 0) ctx.system->TextAlreadyColor = -1;
  if (argc == 1) ctx.system->TextAlreadyColor = args[0].Int();
  return std::nullopt;
}

// "RGB" (r, g, b) builds a COLORREF without clamping; "RGB" (0x00RRGGBB) swaps the bytes.
// Unsigned arithmetic: out-of-range parts wrap instead of overflowing.
std::optional<ScriptValue> CmdRGB(ScriptContext&, int32_t argc, const ScriptArg* args) {
  if (argc == 3) {
    const uint32_t v =
        uint32_t(args[0].Int()) + uint32_t(args[1].Int()) * 256u + uint32_t(args[2].Int()) * 65536u;
    return ScriptValue::Integer(int32_t(v));
  }
  if (argc == 1) {
    const uint32_t c = uint32_t(args[0].Int());
    const uint32_t v = ((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16);
    return ScriptValue::Integer(int32_t(v));
  }
  return ScriptValue::Integer(0);
}

std::optional<ScriptValue> CmdRubyFontSet(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (argc >= 1) ctx.system->RubyFontSlot = args[0].Int();
  return ScriptValue::Integer(ctx.system->RubyFontSlot);
}

std::optional<ScriptValue> CmdGraphicFontSet(ScriptContext&, int32_t argc, const ScriptArg* args) {
  if (argc == 1) LoadGraphicFont(args[0].CStr());
  return std::nullopt;
}

std::optional<ScriptValue> CmdOriginalFontSet(ScriptContext&, int32_t argc, const ScriptArg* args) {
  if (argc == 1) LoadOriginalFont(args[0].CStr());
  return std::nullopt;
}

const CommandBinding kTextStyleCommands[] = {
    {"TextColor", CmdTextColor},
    {"TextColorFromGlobalFlag", CmdTextColorFromGlobalFlag},
    {"TextShadowColor", CmdTextShadowColor},
    {"TextBorderColor", CmdTextBorderColor},
    {"TextAlreadyColor", CmdTextAlreadyColor},
    {"RGB", CmdRGB},
    {"RubyFontSet", CmdRubyFontSet},
    {"GraphicFontSet", CmdGraphicFontSet},
    {"OriginalFontSet", CmdOriginalFontSet},
};

}  // namespace

void BindTextStyleCommands(CommandTable& table) { BindCommandList(table, kTextStyleCommands); }

}  // namespace quox
