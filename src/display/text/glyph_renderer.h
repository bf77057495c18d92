// The seam between sprites and the text renderer: a text sprite asks the installed
// renderer for the picture of its character or string. The font slots install the real
// renderer at start-up; tests install a fake one.
#pragma once
#include <cstdint>
#include <memory>
#include <string_view>

#include "display/image/graphic.h"

namespace quox {

struct Sprite;

class GlyphRenderer {
 public:
  virtual ~GlyphRenderer() = default;
  // Renders text (CP932) with font slot `slot` in the sprite's colour, effect, shadow and
  // border colours. Returns the new picture (drawing type 2), or null for an empty text.
  // The sprite takes ownership and sets its width, height and source rectangle from it.
  virtual std::unique_ptr<Graphic> RenderText(int32_t slot, const Sprite& sprite,
                                              std::string_view text) = 0;
};

// The installed renderer (null: text sprites get no picture). Returns the previous one.
// The caller keeps ownership and keeps the renderer alive while it is installed.
GlyphRenderer* SetGlyphRenderer(GlyphRenderer* renderer);
GlyphRenderer* GetGlyphRenderer();

}  // namespace quox
