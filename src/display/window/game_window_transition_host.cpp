// The game window as the host of the transition patterns: the new picture is composed
// from the window's layer manager into its frame, and the particle layers come from it.
#include "core/system_data.h"
#include "display/scene/render_lock.h"
#include "display/window/game_window.h"

namespace quox {

void classWindow::ComposeNewPicture(const Rect& clip) {
  RenderLockGuard lock(RenderLock());
  if (!layerManager || RectEmpty(clip)) return;
  layerManager->ComposeAllLocked(frame, clip);
  frame.type = kGraphicOpaque;
}

bool classWindow::ParticlesRunning() {
  RenderLockGuard lock(RenderLock());
  return Particles().mode != 0;
}

void classWindow::DrawEffectLayers(Graphic& target, const Rect& clip) {
  RenderLockGuard lock(RenderLock());
  if (layerManager) layerManager->DrawEffectLayers(target, clip);
}

bool classWindow::AnyLayerDrawsToWorkBuffer() {
  RenderLockGuard lock(RenderLock());
  return layerManager && layerManager->AnyLayerDrawsToWorkBuffer();
}

// The settings the dispatcher reads: the layer manager's.
SystemData& classWindow::Settings() {
  return layerManager ? layerManager->Settings() : GetSystemData();
}

}  // namespace quox
