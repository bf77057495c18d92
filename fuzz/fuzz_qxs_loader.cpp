// Loads arbitrary bytes as the compiled script "start.qxs" and runs it for a bounded number
// of instructions through the real interpreter and run loop, headless, with a fake clock.
// The bytes go to the loader in memory, and the already-read store is serialised in memory
// where a script asks to save it, so that no input touches the disk.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/system_data.h"
#include "platform/clock.h"
#include "platform/dev_log.h"
#include "platform/widgets/msgbox.h"
#include "script/already_read.h"
#include "script/command_table.h"
#include "script/loader.h"
#include "script/run_loop.h"
#include "script/script_context.h"

namespace {

constexpr int kInstructionBudget = 3000;
constexpr char kScriptName[] = "start.qxs";
int gInstructions = 0;

quox::CommandTable& FuzzTable() {
  static quox::CommandTable table = [] {
    quox::CommandTable t = quox::MakeCommandTable();
    quox::BindScriptCoreCommands(t);
    // Starting programs and real-time waits are not what this target looks at.
    for (const char* name : {"Execute", "Wait", "TimerWait"}) quox::BindCommand(t, name, nullptr);
    return t;
  }();
  return table;
}

void SetUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  quox::SetMessageBoxHandler(
      [](const quox::MessageBoxRequest& r) { return quox::SafeDefaultAnswer(r.type); });
  static quox::FakeTimeSource clock;
  quox::SetTimeSource(&clock);
  // The unbound-row and refused-file lines would be written for nearly every input.
  quox::SetLogSink([](const std::string&) {});
}

// Loads the fuzzed bytes into a freshly pushed record, as LoadScriptByName does from a file.
void LoadStart(quox::ScriptContext& ctx, const uint8_t* data, size_t size) {
  quox::ScriptRecord* rec = quox::PushScriptRecord(ctx);
  quox::LoadScriptBytes(ctx, *rec, kScriptName, std::vector<uint8_t>(data, data + size));
}

// Zeroes the flags and unsets the strings a run left, for the next context. A run sets
// few of the 65536 strings, so blocks of them whose bytes are all zero (no string: a null
// pointer is all zero bits here) are passed over with one comparison each.
void ClearVariables(std::vector<int32_t>& flags,
                    std::vector<std::unique_ptr<std::string>>& strings) {
  static_assert(sizeof(std::unique_ptr<std::string>) == sizeof(void*));
  std::memset(flags.data(), 0, flags.size() * sizeof(int32_t));
  constexpr size_t kBlock = 512;
  static const std::unique_ptr<std::string> kNone[kBlock];
  for (size_t at = 0; at < strings.size(); at += kBlock) {
    const size_t n = std::min(kBlock, strings.size() - at);
    if (std::memcmp(&strings[at], kNone, n * sizeof(kNone[0])) == 0) continue;
    for (size_t i = at; i < at + n; ++i) strings[i].reset();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetUpOnce();
  // The settings are large: reused, reset to the defaults as the program starts with.
  static auto system = std::make_unique<quox::SystemData>();
  system->SetDefaults(nullptr);
  quox::AlreadyReadStore store;
  // A fresh context each input, on the variable storage of the one before, cleared:
  // allocating 65536 flags and strings would take most of the time.
  static std::vector<int32_t> flags;
  static std::vector<std::unique_ptr<std::string>> strings;
  quox::ScriptContext ctx(system.get(), std::move(flags), std::move(strings));
  ctx.commands = &FuzzTable();
  ctx.alreadyRead = &store;
  // The mode hook runs before every instruction: it ends the run once the budget is spent.
  gInstructions = 0;
  ctx.host.ApplySkipAutoModes = [](quox::ScriptContext& c, bool, bool, bool) {
    if (++gInstructions >= kInstructionBudget) c.system->ExitFlag = 1;
  };
  auto headless = ctx.host.SendUiRequest;
  ctx.host.SendUiRequest = [headless](quox::ScriptContext& c, quox::UiRequest request,
                                      intptr_t wParam, intptr_t lParam) -> intptr_t {
    if (request != quox::UiRequest::SaveAlreadyRead) return headless(c, request, wParam, lParam);
    if (!c.alreadyRead) return 0;
    quox::SerializeAlreadyRead(*c.alreadyRead);  // what would be written; a write succeeds
    return 1;
  };
  for (int start = 0; start < 3; ++start) {
    LoadStart(ctx, data, size);
    quox::RunScripts(ctx);
    if (ctx.system->RestartFlag != 1 || ctx.system->ExitFlag == 1) break;
    ctx.system->RestartFlag = 0;
  }
  quox::PopAllScriptRecords(ctx);
  flags = std::move(ctx.Flag);
  strings = std::move(ctx.String);
  ClearVariables(flags, strings);
  return 0;
}
