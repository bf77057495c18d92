// The font and text-window commands: which layers carry the story text and the speaker's
// name and where text goes inside them ("TextWindowSet", "NameWindowSet"), the layers
// hidden with the text window ("DefaultTextWindowGroup"), a layer's font slot ("FontSet"),
// the renderer's defaults ("DefaultFontEffect", "DefaultTextShadowColor",
// "DefaultTextBorderColor") and the redefinition of a font slot ("DefaultFontSet").
#pragma once

#include <string>
#include <string_view>

#include "script/command_table.h"

namespace quox {

// A face name as a font description holds it: at most 31 bytes, cut before a double-byte
// character that would not fit.
std::string CutFaceName(std::string_view face);

void BindTextCommands(CommandTable& table);

}  // namespace quox
