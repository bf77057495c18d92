#include "app/globals.h"

#include "core/system_data.h"
#include "core/system_file.h"
#include "display/scene/layer_manager.h"
#include "display/text/font_slot.h"
#include "display/window/frame_timer.h"
#include "display/window/game_window.h"
#include "player/history/history.h"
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

namespace {
// The manager, and the context's pointer at it cleared when it goes.
struct GameSound {
  explicit GameSound(ScriptContext& ctx) : context(ctx) { ctx.soundManager = &manager; }
  ~GameSound() { context.soundManager = nullptr; }
  ScriptContext& context;
  SoundManager manager;
};
}  // namespace

SoundManager& GameSoundManager() {
  static GameSound sound(GameScriptContext());
  return sound.manager;
}

InstanceLock& GlobalInstanceLock() {
  static InstanceLock lock;
  return lock;
}

GlyphRenderer& GameGlyphRenderer() {
  static FontSlotRenderer renderer(GetSystemData());
  return renderer;
}

void ConstructGlobalObjects() {
  // Function-local statics are destroyed in the reverse order of their construction, so
  // touching them here in order fixes both orders. The settings come first, so that they
  // outlive every object whose destructor still reads them.
  GetSystemData();
  GlobalAlreadyReadStore();
  FontSlots();
  GameGlyphRenderer();
  GetFrameTimer();
  Particles();
  EffectSlots();
  MainWindow();
  SystemGraphic();
  // The history ring before the context: the context resets it when it is destroyed.
  GameHistoryRing();
  GameScriptContext();
  GameSoundManager();
  SystemFileLock();
  EngineThread();
  GlobalInstanceLock();
}

}  // namespace quox
