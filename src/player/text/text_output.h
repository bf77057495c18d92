// Story text output: one step of "StrOut" and the character and escape operations behind
// it, for the commands and for tests.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "script/script_context.h"

namespace quox {

struct Layer;

// One step of a StrOut-family instruction on the executing record at the given text
// speed (ms per character). True when every text is out.
bool StrOutStep(ScriptContext& ctx, int32_t argc, const ScriptArg* args, int32_t textSpeed);

// One character or escape of text at pos on the layer; the bytes consumed (at least one
// while text remains; the whole rest without a layer).
size_t OutputTextChar(Layer* layer, std::string_view text, size_t pos, ScriptContext& ctx);
// The escapes at pos: their length, 0 when the text there is not that escape.
size_t ParseInlineRuby(Layer& layer, std::string_view text, size_t pos, ScriptContext& ctx);
size_t ParseInlineNoBreak(Layer& layer, std::string_view text, size_t pos, ScriptContext& ctx);
size_t ParseInlineGraphicFont(Layer& layer, std::string_view text, size_t pos, ScriptContext& ctx);
size_t ParseInlineOriginalFont(Layer& layer, std::string_view text, size_t pos, ScriptContext& ctx);

// The page feed: the default text-window group recorded in the history, then the text of
// every layer (everyLayer) or of the named layers cleared, and a redraw unless skipping.
void PageFeed(ScriptContext& ctx, const int32_t* layers, int32_t count, bool everyLayer);

}  // namespace quox
