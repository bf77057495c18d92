// Save-file bytes: the whole-file check must stay inside the data and end on every input,
// and a file it accepts must restore into the context without reading outside it. The
// context is built once and reused (a restore replaces everything it holds); it has no
// layer list and no sound manager, so that no picture or sound is read from disk per
// input: their records are still walked by the check.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/system_data.h"
#include "platform/bytes.h"
#include "platform/widgets/msgbox.h"
#include "platform/winapi.h"
#include "player/history/history.h"
#include "player/save/save_file.h"
#include "script/command_table.h"
#include "script/script_context.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quox;
  static SystemData* system = [] {
    SetMessageBoxHandler([](const MessageBoxRequest&) { return IDIGNORE; });
    auto* sd = new SystemData();
    sd->SetDefaults(nullptr);
    return sd;
  }();
  static CommandTable* table = new CommandTable(MakeCommandTable());
  static HistoryRing* ring = new HistoryRing();
  static ScriptContext* ctx = [] {
    auto* c = new ScriptContext(system);
    c->commands = table;
    c->history = ring;
    c->host.ResetHistory = [](ScriptContext& x) { return ResetHistory(x); };
    return c;
  }();
  // libFuzzer hands over an exact-size copy, so any read past the end is caught.
  const std::span<const uint8_t> file(data, size);
  std::string why;
  if (!CheckSaveImage(file, &why)) return 0;
  // The particle picture is loaded by name, and a missing one is logged to error.log: the
  // name is taken out of the copy that is restored.
  std::vector<uint8_t> copy(data, data + size);
  const uint64_t state = LoadU32LE(copy.data() + kSaveStateOffset);
  if (state + 84 <= copy.size() && LoadU32LE(copy.data() + state) >= 84)
    std::fill(copy.begin() + int64_t(state) + 76, copy.begin() + int64_t(state) + 84, 0);
  RestoreSaveImage(*ctx, copy);
  PopAllScriptRecords(*ctx);
  return 0;
}
