/*
 * Keeps the layers in a linked list sorted by number and gathers the area to redraw. The list
 * gives the order while owned_ holds the lifetimes, so creating and deleting must change both.
 * Layers report their areas back through AddDirtyRect, which merges them into one rectangle.
 */
#include "display/scene/layer_manager.h"

#include <algorithm>

#include "core/linked_list.h"
#include "core/system_data.h"
#include "display/scene/render_lock.h"

namespace quox {

LayerManager::LayerManager(SystemData* s) : system(s) {}

LayerManager::~LayerManager() { DeleteAllLayers(); }

SystemData& LayerManager::Settings() const { return system ? *system : GetSystemData(); }

Layer* LayerManager::CreateLayer(int32_t number) {
  RenderLockGuard lock(RenderLock());
  auto made = std::make_unique<Layer>();
  Layer* layer = made.get();
  layer->number = number;
  layer->manager = this;
  LinkInKeyOrder(first, last, layer, [](const Layer& l) { return l.number; });
  owned_.push_back(std::move(made));
  return layer;
}

// Among equal numbers the first in the list is found, so DeleteLayer removes one layer per call.
// No lock is taken here.
Layer* LayerManager::FindLayer(int32_t number) const {
  for (Layer* l = first; l; l = l->next)
    if (l->number == number) return l;
  return nullptr;
}

bool LayerManager::DeleteLayer(int32_t number) {
  Layer* layer = FindLayer(number);
  if (!layer) return true;
  RenderLockGuard lock(RenderLock());
  // Sprites of any layer may show this layer's image, so their source is cleared before the image
  // is freed.
  for (Layer* l = first; l; l = l->next) {
    for (auto& s : l->sprites)
      if (s && s->source == &layer->image) s->source = nullptr;
  }
  Unlink(first, last, layer);
  layer->previous = layer->next = nullptr;
  auto it = std::find_if(owned_.begin(), owned_.end(),
                         [&](const std::unique_ptr<Layer>& p) { return p.get() == layer; });
  if (it != owned_.end()) {
    // Moved out first, so the layer is destroyed at the end of the block, when owned_ no longer
    // has an entry for it.
    std::unique_ptr<Layer> gone = std::move(*it);
    owned_.erase(it);
  }
  return true;
}

// Both the list and owned_ are emptied before the layers are destroyed, so a destructor that
// reaches back to the manager finds no layers.
void LayerManager::DeleteAllLayers() {
  first = last = nullptr;
  std::vector<std::unique_ptr<Layer>> gone;
  gone.swap(owned_);
  gone.clear();
}

// Compact clears spritesPackedView, so a second call in a row does not pack, and the slots emptied
// by the first keep their places.
bool LayerManager::DeleteSpritesFrom(int32_t level) {
  RenderLockGuard lock(RenderLock());
  for (Layer* l = first; l; l = l->next) {
    // The slots keep their places (a save shows the emptied ones) until the next add or
    // remove; holes left by earlier ones are packed away first, as those had.
    if (l->spritesPackedView) l->Compact();
    const int32_t n = std::clamp(l->spriteCount, 0, kLayerSpriteSlots);
    for (int32_t i = 0; i < n; ++i) {
      const Sprite* s = l->sprites[size_t(i)].get();
      if (s && s->selectionLevel >= level) l->EmptySpriteSlot(i);
    }
  }
  return true;
}

bool LayerManager::RefreshTextSprites() {
  RenderLockGuard lock(RenderLock());
  for (Layer* l = first; l; l = l->next)
    for (auto& s : l->sprites)
      if (s) s->RerenderText();
  return true;
}

bool LayerManager::AnyLayerDrawsToWorkBuffer() {
  RenderLockGuard lock(RenderLock());
  for (Layer* l = first; l; l = l->next)
    if (l->drawsThroughWorkPicture) return true;
  return false;
}

void LayerManager::FreeWorkBuffers() {
  RenderLockGuard lock(RenderLock());
  for (Layer* l = first; l; l = l->next) l->FreeWorkBuffer();
}

// Grows one bounding box: (0, 0, 10, 10) and (50, 20, 60, 30) give (0, 0, 60, 30). An empty r is
// skipped because its corner would still stretch the box.
void LayerManager::AddDirtyRect(const Rect& r) {
  if (RectEmpty(dirty)) {
    dirty = r;
    return;
  }
  if (RectEmpty(r)) return;
  dirty.left = std::min(dirty.left, r.left);
  dirty.top = std::min(dirty.top, r.top);
  dirty.right = std::max(dirty.right, r.right);
  dirty.bottom = std::max(dirty.bottom, r.bottom);
}

void LayerManager::InvalidateRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  AddDirtyRect(Rect{left, top, right, bottom});
}

void LayerManager::InvalidateScreen() {
  const SystemData& s = Settings();
  AddDirtyRect(Rect{0, 0, s.WindowSize[0], s.WindowSize[1]});
}

bool LayerManager::DropSnapshot() {
  RenderLockGuard lock(RenderLock());
  snapshot.reset();
  snapshotNumber = 0;
  return true;
}

void CreateStartLayers(LayerManager& layers) {
  RenderLockGuard lock(RenderLock());
  Layer* text = layers.CreateLayer(10);
  text->x = 24;
  text->y = 382;
  text->textRect[0] = 10;
  text->textRect[1] = 5;
  text->textRect[2] = 586;
  text->textRect[3] = 78;
  // Has to follow the textRect lines, as it copies the corner (10, 5) from there.
  text->ResetTextCursor();
  text->visible = 1;
  Layer* above = layers.CreateLayer(11);
  above->visible = 1;
}

// The object is built on the first call and lives until the process ends, so every caller shares
// one state.
ParticleEffect& Particles() {
  static ParticleEffect effect;
  return effect;
}

EffectLayerSlots& EffectSlots() {
  static EffectLayerSlots slots;
  return slots;
}

}  // namespace quox
