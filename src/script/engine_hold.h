// Holding the engine thread still while another thread reads the game (the menu's save):
// the holder resets the PauseEvent and waits until the engine reports itself parked, at an
// instruction boundary or inside a blocking wait; a parked engine changes nothing until it
// is released. Inside a text output or an interrupt line the boundary passes over a held
// engine, so that no line is saved half typed.
#pragma once
#include <cstdint>

namespace quox {

struct ScriptContext;
struct ScriptRecord;

// Holder side (the UI thread). HoldEngine resets the PauseEvent; WaitEngineParked waits at
// most ms for the engine's report, serving the UI queue meanwhile, false when it did not
// come; ReleaseEngine sets the event and lets a parked engine go on.
void HoldEngine(ScriptContext& ctx);
bool WaitEngineParked(ScriptContext& ctx, uint32_t ms);
void ReleaseEngine(ScriptContext& ctx);

// Engine side: the scope of a blocking wait (a waiter's block, "Wait", "TimerWait") counts
// as parked; when it ends while the engine is held, it waits for the release before the
// wait goes on to change anything. A null context does nothing.
class EngineParkedScope {
 public:
  explicit EngineParkedScope(ScriptContext* ctx);
  ~EngineParkedScope();
  EngineParkedScope(const EngineParkedScope&) = delete;
  EngineParkedScope& operator=(const EngineParkedScope&) = delete;

 private:
  ScriptContext* ctx_;
};

// The interpreter's wait before an instruction: parks while held, unless the record is in
// the middle of a text output or an interrupt line runs; then the PauseEvent.
void ParkAtBoundary(ScriptContext& ctx, const ScriptRecord& rec);

}  // namespace quox
