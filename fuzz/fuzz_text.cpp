// Text from the input bytes laid out on a layer with glyphs and line feeds by cells from
// the input, rendered on the real font backend with an effect and thicknesses from the
// input, and measured. The text is any CP932 bytes (broken pairs, lone lead bytes, escapes).
// Nothing may crash or touch memory outside a picture.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/font_records.h"
#include "core/system_data.h"
#include "display/scene/layer.h"
#include "display/scene/layer_manager.h"
#include "display/text/font_slot.h"

namespace {

using namespace quox;

SystemData& Settings() {
  static SystemData* sd = [] {
    auto* s = new SystemData();
    s->SetDefaults(nullptr);
    return s;
  }();
  return *sd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  SystemData& sd = Settings();
  sd.DefaultFontEffect = int8_t(data[0]) % 8;
  // Thick borders cost much per character: the widest ones get a short text.
  const bool thick = data[1] == 0x7F;
  sd.FontBorderThickSize = thick ? 1000 : int8_t(data[1]) % 9;
  sd.FontShadowThickSize = int8_t(data[2]) % 9;
  FontRecord& rec = FontRecords()[0];
  rec = DefaultFontRecord();
  rec.font.height = int8_t(data[3]) % 16;  // small sizes keep each input fast
  rec.font.width = int8_t(data[4]) % 8;
  rec.font.weight = data[5] & 1 ? 700 : 400;
  rec.font.italic = data[5] & 2;
  rec.cellWidth = int8_t(data[6]);
  rec.cellHeight = int8_t(data[7]);
  const std::string text(reinterpret_cast<const char*>(data + 8),
                         std::min<size_t>(size - 8, thick ? 2 : 24));

  FontSlotRenderer renderer(sd);
  {
    // The layout with the cells alone (characters without pictures), then the whole text
    // rendered once as a string sprite.
    static LayerManager* layers = new LayerManager(&sd);
    static Layer* layer = layers->CreateLayer(10);
    layer->ClearSprites();
    layer->pageFull = 0;
    layer->textRect[0] = int8_t(data[6]);
    layer->textRect[2] = 200;
    layer->textRect[3] = 60;
    layer->ResetTextCursor();
    for (size_t i = 0; i < text.size();) {
      const char c[3] = {text[i], i + 1 < text.size() ? text[i + 1] : '\0', '\0'};
      layer->AddCharWithCurrentStyle(c);
      i += (uint8_t(c[0]) >= 0x81 && c[1]) ? 2 : 1;
      if ((uint8_t(c[0]) & 7) == 0) layer->NewLine();
      if ((uint8_t(c[0]) & 15) == 1) layer->AddGraphicFontChar(uint8_t(c[0]));
      if (layer->pageFull) layer->ClearText();
    }
    GlyphRenderer* previous = SetGlyphRenderer(&renderer);
    layer->AddStringSprite(text.c_str(), 0, 0x01000000u | data[0], 0, 0, -1, 0xFFFFFFFFu,
                           0xFFFFFFFFu);
    SetGlyphRenderer(previous);
    TextExtent e;
    MeasureText(0, text, e);
  }
  return 0;
}
