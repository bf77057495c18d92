#include "display/text/text_commands.h"

#include <cstring>

#include "core/font_records.h"
#include "core/system_data.h"
#include "display/scene/layer.h"
#include "display/scene/layer_manager.h"
#include "display/scene/render_lock.h"
#include "display/text/font_slot.h"

namespace quox {

namespace {

Layer* FindLayer(ScriptContext& ctx, int32_t number) {
  return ctx.layerList ? ctx.layerList->FindLayer(number) : nullptr;
}

// The text rectangle from arguments 1 to 4, with the cursor at its top left.
void SetTextRect(Layer& layer, const ScriptArg* args) {
  for (int i = 0; i < 4; ++i) layer.textRect[i] = args[1 + i].Int();
  layer.ResetTextCursor();
}

// "TextWindowSet" (graphic [, left, top, right, bottom]): text goes to that layer from
// now on when it exists; a missing layer leaves text in the window it was going to.
std::optional<ScriptValue> CmdTextWindowSet(ScriptContext& ctx, int32_t argc,
                                            const ScriptArg* args) {
  if (argc < 1) return std::nullopt;
  const int32_t number = args[0].Int();
  if (!ctx.SetTextWindowLayer(uint32_t(number))) return std::nullopt;
  if (argc >= 5) {
    if (Layer* layer = FindLayer(ctx, number)) SetTextRect(*layer, args);
  }
  return std::nullopt;
}

// "NameWindowSet" (graphic [, left, top, right, bottom]).
std::optional<ScriptValue> CmdNameWindowSet(ScriptContext& ctx, int32_t argc,
                                            const ScriptArg* args) {
  if (argc < 1) return std::nullopt;
  const int32_t number = args[0].Int();
  ctx.SetNameWindowLayer(uint32_t(number));
  if (argc >= 5) {
    if (Layer* layer = FindLayer(ctx, number)) SetTextRect(*layer, args);
  }
  return std::nullopt;
}

// "DefaultTextWindowGroup" (graphic ...): the group anew, repeats skipped, 16 at most.
std::optional<ScriptValue> CmdDefaultTextWindowGroup(ScriptContext& ctx, int32_t argc,
                                                     const ScriptArg* args) {
  SystemData& sd = *ctx.system;
  sd.DefaultTextWindowGroupCount = 0;
  for (int32_t i = 0; i < argc; ++i) AppendToDefaultTextWindowGroup(sd, args[i].Int());
  return std::nullopt;
}

// "FontSet" (graphic, slot): slots outside 0..15 and missing layers change nothing.
std::optional<ScriptValue> CmdFontSet(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (argc < 2) return std::nullopt;
  const int32_t slot = args[1].Int();
  if (!ValidFontSlot(slot)) return std::nullopt;
  RenderLockGuard lock(RenderLock());
  if (Layer* layer = FindLayer(ctx, args[0].Int())) layer->fontSlot = slot;
  return std::nullopt;
}

// "DefaultFontEffect" (n): the renderer's effect n + 1 (0 plain ... 4 border and drop copy).
std::optional<ScriptValue> CmdDefaultFontEffect(ScriptContext& ctx, int32_t argc,
                                                const ScriptArg* args) {
  if (argc < 1) return std::nullopt;
  RenderLockGuard lock(RenderLock());
  ctx.system->DefaultFontEffect = int32_t(uint32_t(args[0].Int()) + 1u);
  return std::nullopt;
}

int32_t ColourOrNone(int32_t v) { return v >= 0 && v <= 0xFFFFFF ? v : -1; }

std::optional<ScriptValue> CmdDefaultTextShadowColor(ScriptContext& ctx, int32_t argc,
                                                     const ScriptArg* args) {
  if (argc < 1) return std::nullopt;
  RenderLockGuard lock(RenderLock());
  ctx.system->DefaultTextShadowColor = ColourOrNone(args[0].Int());
  return std::nullopt;
}

std::optional<ScriptValue> CmdDefaultTextBorderColor(ScriptContext& ctx, int32_t argc,
                                                     const ScriptArg* args) {
  if (argc < 1) return std::nullopt;
  RenderLockGuard lock(RenderLock());
  ctx.system->DefaultTextBorderColor = ColourOrNone(args[0].Int());
  return std::nullopt;
}

// "DefaultFontSet" (slot, face, height, [width,] weight [, cell width, cell height]).
std::optional<ScriptValue> CmdDefaultFontSet(ScriptContext&, int32_t argc, const ScriptArg* args) {
  if (argc < 4 || argc > 7) return std::nullopt;
  const int32_t slot = args[0].Int();
  if (!ValidFontSlot(slot)) return std::nullopt;
  const bool withWidth = argc == 5 || argc == 7;
  const int32_t height = args[2].Int();
  const int32_t width = withWidth ? args[3].Int() : 0;
  const int32_t weight = args[withWidth ? 4 : 3].Int();
  const std::string face = CutFaceName(args[1].Text());
  // The font menu changes slots from the UI thread; renders share the slot.
  RenderLockGuard lock(RenderLock());
  FontRecord& rec = FontRecords()[size_t(slot)];
  rec.font.height = height;
  rec.font.width = width;
  rec.font.weight = weight;
  std::memset(rec.font.faceName, 0, sizeof rec.font.faceName);
  std::memcpy(rec.font.faceName, face.data(), face.size());
  FontSlots()[size_t(slot)].Refresh();
  // The horizontal cell comes from the height.
  rec.cellWidth = height;
  rec.cellHeight = width != 0 ? width : height;
  if (argc >= 6) {
    rec.cellWidth = args[argc - 2].Int();
    rec.cellHeight = args[argc - 1].Int();
  }
  return std::nullopt;
}

const CommandBinding kTextCommands[] = {
    {"TextWindowSet", CmdTextWindowSet},
    {"NameWindowSet", CmdNameWindowSet},
    {"DefaultTextWindowGroup", CmdDefaultTextWindowGroup},
    {"FontSet", CmdFontSet},
    {"DefaultFontEffect", CmdDefaultFontEffect},
    {"DefaultTextShadowColor", CmdDefaultTextShadowColor},
    {"DefaultTextBorderColor", CmdDefaultTextBorderColor},
    {"DefaultFontSet", CmdDefaultFontSet},
};

}  // namespace

void BindTextCommands(CommandTable& table) { BindCommandList(table, kTextCommands); }

}  // namespace quox
