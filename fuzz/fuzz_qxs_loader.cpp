// Loads arbitrary bytes as the compiled script "start.qxs" and runs it for a bounded number
// of instructions through the real interpreter and run loop, headless, with a fake clock.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/system_data.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "script/already_read.h"
#include "script/command_table.h"
#include "script/run_loop.h"
#include "script/script_context.h"

namespace {

constexpr int kInstructionBudget = 3000;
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

// The directory of the script and of the Already.dat it may write (absolute: libFuzzer
// reads its corpus relative to the current directory, which therefore stays).
std::string gDir;

void SetUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  gDir = quox::TempDirectory() + "fuzz_qxs_loaderXXXXXX";
  if (!mkdtemp(gDir.data())) std::abort();
  gDir += "/";
  quox::SetMessageBoxHandler(
      [](const quox::MessageBoxRequest& r) { return quox::SafeDefaultAnswer(r.type); });
  static quox::FakeTimeSource clock;
  quox::SetTimeSource(&clock);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetUpOnce();
  const std::string script = gDir + "start.qxs";
  if (!quox::AtomicWriteFile(script, {data, size})) return 0;

  auto system = std::make_unique<quox::SystemData>();
  system->SetDefaults(nullptr);
  quox::AlreadyReadStore store;
  quox::ScriptContext ctx(system.get());
  ctx.commands = &FuzzTable();
  ctx.alreadyRead = &store;
  store.directory = gDir;
  // The mode hook runs before every instruction: it ends the run once the budget is spent.
  gInstructions = 0;
  ctx.host.ApplySkipAutoModes = [](quox::ScriptContext& c, bool, bool, bool) {
    if (++gInstructions >= kInstructionBudget) c.system->ExitFlag = 1;
  };
  for (int start = 0; start < 3; ++start) {
    quox::LoadScriptByName(ctx, script.c_str());
    quox::RunScripts(ctx);
    if (ctx.system->RestartFlag != 1 || ctx.system->ExitFlag == 1) break;
    ctx.system->RestartFlag = 0;
  }
  quox::PopAllScriptRecords(ctx);
  return 0;
}
