// The font and text-window commands: which layers carry the story text and the speaker's
// name and where text goes inside them ("TextWindowSet", "NameWindowSet"), the layers
// hidden with the text window ("DefaultTextWindowGroup"), a layer's font slot ("FontSet"),
// the renderer's defaults ("DefaultFontEffect", "DefaultTextShadowColor",
// "DefaultTextBorderColor") and the redefinition of a font slot ("DefaultFontSet").
#pragma once

#include "script/command_table.h"

namespace quox {

void BindTextCommands(CommandTable& table);

}  // namespace quox
