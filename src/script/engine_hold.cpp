#include "script/engine_hold.h"

#include <chrono>

#include "core/system_data.h"
#include "platform/window/ui.h"
#include "script/script_context.h"

namespace quox {

namespace {

// Waits while the engine is held, ending on a quit so that shutdown never hangs here.
void WaitWhileHeld(ScriptContext& ctx, std::unique_lock<std::mutex>& lock) {
  while (ctx.engineHeld.load() && !ctx.system->QuitFlag.load())
    ctx.holdChanged.wait_for(lock, std::chrono::milliseconds(10));
}

}  // namespace

void HoldEngine(ScriptContext& ctx) {
  std::lock_guard<std::mutex> guard(ctx.holdLock);
  ctx.engineHeld = true;
  if (ctx.PauseEvent) ctx.PauseEvent->Reset();
}

bool WaitEngineParked(ScriptContext& ctx, uint32_t ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(ctx.holdLock);
      if (ctx.enginesParked > 0) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      ctx.holdChanged.wait_for(lock, std::chrono::milliseconds(2));
      if (ctx.enginesParked > 0) return true;
    }
    ServeUiRequests();
  }
}

void ReleaseEngine(ScriptContext& ctx) {
  {
    std::lock_guard<std::mutex> guard(ctx.holdLock);
    ctx.engineHeld = false;
    if (ctx.PauseEvent) ctx.PauseEvent->Set();
  }
  ctx.holdChanged.notify_all();
}

EngineParkedScope::EngineParkedScope(ScriptContext* ctx) : ctx_(ctx) {
  if (!ctx_) return;
  {
    std::lock_guard<std::mutex> guard(ctx_->holdLock);
    ++ctx_->enginesParked;
  }
  ctx_->holdChanged.notify_all();
}

EngineParkedScope::~EngineParkedScope() {
  if (!ctx_) return;
  std::unique_lock<std::mutex> lock(ctx_->holdLock);
  WaitWhileHeld(*ctx_, lock);
  --ctx_->enginesParked;
}

void ParkAtBoundary(ScriptContext& ctx, const ScriptRecord& rec) {
  if (rec.repeating || ctx.interruptLine.load() == 1) return;
  if (ctx.engineHeld.load()) EngineParkedScope parked(&ctx);
  if (!ctx.PauseEvent) return;
  // A hold that began after the check above has reset the event: waiting on it counts as
  // parked too, or the holder would wait for a report that never comes.
  while (ctx.PauseEvent->Wait(0) != WAIT_OBJECT_0) {
    EngineParkedScope parked(&ctx);
    ctx.PauseEvent->Wait(INFINITE);
  }
}

}  // namespace quox
