// Story text from the input bytes typed character by character onto a text window whose
// rectangle, cells and line-head list come from the input: the line-head rule, page feeds
// into the history and every inline escape over any CP932 bytes (broken pairs, lone lead
// bytes, unclosed escapes). Each step must consume at least one byte and no more than
// remain, and nothing may crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/command_binding.h"
#include "core/font_records.h"
#include "core/system_data.h"
#include "display/scene/layer_manager.h"
#include "player/history/history.h"
#include "player/text/text_output.h"
#include "script/command_table.h"

namespace {

using namespace quox;

std::optional<ScriptValue> NoKeyWait(ScriptContext&, int32_t, const ScriptArg*) {
  return std::nullopt;
}

struct World {
  SystemData sd;
  CommandTable table = MakeCommandTable();
  LayerManager layers{&sd};
  HistoryRing ring;
  std::unique_ptr<ScriptContext> ctx;
  Layer* text = nullptr;

  World() {
    sd.SetDefaults(nullptr);
    sd.DefaultTextWindowGroupCount = 1;
    sd.DefaultTextWindowGroup[0] = 10;
    BindAllCommands(table);
    table.entries[size_t(FindCommandIndex(table, "KeyWait"))].handler = NoKeyWait;
    ctx = std::make_unique<ScriptContext>(&sd);
    ctx->commands = &table;
    ctx->layerList = &layers;
    ctx->history = &ring;
    ctx->host.ResetHistory = [](ScriptContext& c) { return ResetHistory(c); };
    ctx->host.FindLayer = [this](ScriptContext&, uint32_t n) {
      return layers.FindLayer(int32_t(n));
    };
    text = layers.CreateLayer(10);
    ctx->SetTextWindowLayer(10);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  static World* world = new World();
  World& w = *world;
  FontRecord& rec = FontRecords()[0];
  rec = DefaultFontRecord();
  // Fixed cells, so that measuring needs no font (the font backend has its own target).
  rec.cellWidth = 1 + data[0] % 48;
  rec.cellHeight = 1 + data[1] % 48;
  w.sd.RubyFontSlot = data[2] & 1 ? 0 : int8_t(data[2]);
  // The line-head list: the default, or two bytes of the input as one character.
  w.sd.LineHeadManageCharacter = data[3] & 1
                                     ? std::string(reinterpret_cast<const char*>(data + 4), 2)
                                     : std::string("\x81\x41\x81\x42\x81\x76\x81\x40");
  Layer& layer = *w.text;
  layer.ClearText();
  layer.textRect[0] = 0;
  layer.textRect[1] = 0;
  layer.textRect[2] = data[4] % 4 == 0 ? 0 : 24 * (data[4] % 8 + 1);
  layer.textRect[3] = data[4] % 4 == 0 ? 0 : 24 * (data[5] % 4 + 1);
  layer.ResetTextCursor();

  const std::string story(reinterpret_cast<const char*>(data + 6), std::min<size_t>(size - 6, 512));
  for (size_t pos = 0; pos < story.size();) {
    const size_t used = OutputTextChar(&layer, story, pos, *w.ctx);
    if (used == 0 || used > story.size() - pos) std::abort();
    pos += used;
  }
  return 0;
}
