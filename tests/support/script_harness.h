// Runs scripts from bytes through the real loader, interpreter and run loop, headless, in
// a temporary current directory with a fake clock, recorded message boxes, its own
// settings object, command table and already-read store.
//
//   ScriptHarness h;
//   h.AddScript("start.qxs", builder.Build());
//   h.RunStart();                      // RunScripts on "start.qxs"
//   EXPECT_EQ(h.ctx().Flag[1], 14);
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/system_data.h"
#include "platform/clock.h"
#include "platform/widgets/msgbox.h"
#include "script/already_read.h"
#include "script/command_table.h"
#include "script/script_context.h"
#include "support/qxs_writer.h"
#include "support/temp_dir.h"

namespace quox::test {

class ScriptHarness {
 public:
  ScriptHarness();
  ~ScriptHarness();
  ScriptHarness(const ScriptHarness&) = delete;
  ScriptHarness& operator=(const ScriptHarness&) = delete;

  // Writes a file into the temporary directory (the current directory).
  void AddScript(const std::string& name, const std::vector<uint8_t>& bytes);
  void AddScript(const std::string& name, const QxsBuilder& builder,
                 const QxsBuildOptions& options = {});
  // Pushes a record with the script (LoadScriptByName) and runs RunScripts; its result.
  bool Run(const std::string& name = "start.qxs");
  // Only loads (pushes) the script; step it with ExecuteScriptStep or Run nothing.
  ScriptRecord* Load(const std::string& name = "start.qxs");
  // Runs RunScripts on what is on the stack now.
  bool RunLoaded();

  ScriptContext& ctx() { return *ctx_; }
  SystemData& system() { return *system_; }
  CommandTable& table() { return *table_; }
  AlreadyReadStore& store() { return *store_; }
  FakeTimeSource& clock() { return clock_; }
  RecordingMessageBoxes& boxes() { return *boxes_; }
  const std::string& dir() const { return temp_.path(); }

 private:
  ScopedTempDir temp_;
  FakeTimeSource clock_;
  ScopedTimeSource clockScope_;
  std::unique_ptr<RecordingMessageBoxes> boxes_;
  std::unique_ptr<SystemData> system_;
  std::unique_ptr<CommandTable> table_;
  std::unique_ptr<AlreadyReadStore> store_;
  std::unique_ptr<ScriptContext> ctx_;
};

}  // namespace quox::test
