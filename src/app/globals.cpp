#include "app/globals.h"

#include "core/system_data.h"
#include "core/system_file.h"
#include "display/frame_timer.h"
#include "display/layer_manager.h"
#include "display/window.h"
#include "player/history.h"
#include "script/already_read.h"

namespace quox {

ScriptContext& GameScriptContext() {
  static ScriptContext context;
  return context;
}

WorkerThread& EngineThread() {
  static WorkerThread thread;
  return thread;
}

WorkerThread& SoundThread() {
  static WorkerThread thread;
  return thread;
}

InstanceLock& GlobalInstanceLock() {
  static InstanceLock lock;
  return lock;
}

void ConstructGlobalObjects() {
  // Function-local statics are destroyed in the reverse order of their construction, so
  // touching them here in order fixes both orders. The settings come first, so that they
  // outlive every object whose destructor still reads them.
  GetSystemData();
  GlobalAlreadyReadStore();
  GetFrameTimer();
  Particles();
  EffectSlots();
  MainWindow();
  SystemGraphic();
  // The history ring before the context: the context resets it when it is destroyed.
  GameHistoryRing();
  GameScriptContext();
  SystemFileLock();
  EngineThread();
  SoundThread();
  GlobalInstanceLock();
}

}  // namespace quox
