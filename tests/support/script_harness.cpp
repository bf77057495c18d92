/*
 * Wires a ScriptContext to settings, a command table and an already-read store that the harness
 * owns, then loads scripts into it and runs them. AddScript must come before Load or Run of the
 * same name, because loading goes by name and the bytes have to be in the current directory by
 * then.
 */
#include "support/script_harness.h"

#include "core/archive.h"
#include "script/interpreter.h"
#include "script/run_loop.h"
#include "support/archive_writer.h"

namespace quox::test {

ScriptHarness::ScriptHarness()
    : clockScope_(&clock_),
      boxes_(std::make_unique<RecordingMessageBoxes>()),
      system_(std::make_unique<SystemData>()),
      table_(std::make_unique<CommandTable>(MakeCommandTable())),
      store_(std::make_unique<AlreadyReadStore>()) {
  ResetArchives();
  system_->SetDefaults(nullptr);
  BindScriptCoreCommands(*table_);
  ctx_ = std::make_unique<ScriptContext>(system_.get());
  ctx_->commands = table_.get();
  ctx_->alreadyRead = store_.get();
  // Taken from the settings, so this has to stay after SetDefaults.
  store_->directory = system_->SaveDataDirectory;
  store_->quiet = system_->FileWriteFalseContinue;
}

ScriptHarness::~ScriptHarness() {
  // The context holds raw pointers to the settings, the table and the store, so it goes while they
  // still exist, and before the archives are reset.
  ctx_.reset();
  ResetArchives();
}

void ScriptHarness::AddScript(const std::string& name, const std::vector<uint8_t>& bytes) {
  WriteBytes(name, bytes);
}

void ScriptHarness::AddScript(const std::string& name, const QxsBuilder& builder,
                              const QxsBuildOptions& options) {
  WriteBytes(name, builder.Build(options));
}

ScriptRecord* ScriptHarness::Load(const std::string& name) {
  return LoadScriptByName(*ctx_, name.c_str());
}

bool ScriptHarness::Run(const std::string& name) {
  Load(name);
  return RunScripts(*ctx_);
}

bool ScriptHarness::RunLoaded() { return RunScripts(*ctx_); }

}  // namespace quox::test
