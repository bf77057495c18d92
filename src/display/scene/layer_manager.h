// The layer list: layers sorted by number (equal numbers allowed, a new one goes after
// those already there), the dirty rectangle that the next redraw consumes, the time scale
// of the animations, the particle update counters and the composition snapshot.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "display/image/blitter.h"
#include "display/image/graphic.h"
#include "display/scene/layer.h"

namespace quox {

struct SystemData;

// Flags of LayerManager::Compose.
constexpr uint32_t kComposeMask = 1;              // mask blits instead of normal blits
constexpr uint32_t kComposeSkipEffectLayers = 2;  // leave out the particle effect layers
constexpr uint32_t kComposeThumbnail = 8;         // changes nothing in the drawing

constexpr int32_t kLowestLayer = INT32_MIN;
constexpr int32_t kHighestLayer = INT32_MAX;

struct LayerManager {
  // Uses the given settings object (game size, no-draw skip, transition mode, GlobalFlag
  // colours), or the process's SystemData when null.
  explicit LayerManager(SystemData* system = nullptr);
  ~LayerManager();
  LayerManager(const LayerManager&) = delete;
  LayerManager& operator=(const LayerManager&) = delete;

  Layer* first = nullptr;
  Layer* last = nullptr;
  Rect dirty;  // empty (no area) = nothing to redraw
  double timeScale = 1.0;
  int32_t particleTime = 0;
  int32_t particleFramesToSkip = 0;
  std::unique_ptr<Graphic> snapshot;
  int32_t snapshotNumber = 0;
  SystemData* system = nullptr;

  SystemData& Settings() const;

  Layer* CreateLayer(int32_t number);
  Layer* FindLayer(int32_t number) const;
  bool DeleteLayer(int32_t number);
  void DeleteAllLayers();
  bool DeleteSpritesFrom(int32_t level);
  bool RefreshTextSprites();
  bool AnyLayerDrawsToWorkBuffer();
  void FreeWorkBuffers();

  void AddDirtyRect(const Rect& r);
  void InvalidateRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
  void InvalidateScreen();
  bool DropSnapshot();

  // Composition (compose.cpp). The caller holds the RenderLock unless said otherwise.
  bool Compose(Graphic& target, const Rect& clip, int32_t maxLayer, int32_t minLayer,
               uint32_t flags);
  bool ComposeAll(Graphic& target, const Rect& clip);
  bool ComposeAllLocked(Graphic& target, const Rect& clip);       // takes the lock
  bool CreateSnapshot(int32_t n, int32_t width, int32_t height);  // takes the lock
  void DrawEffectLayers(Graphic& target, const Rect& clip);

  // The animation tick (layer_tick.cpp): advances everything by dt milliseconds; true
  // when something visibly changed. Called under the RenderLock.
  bool Tick(uint32_t dt);

 private:
  std::vector<std::unique_ptr<Layer>> owned_;
};

// The layers of every fresh layer list: the text window 10 at (24, 382) with the text
// rectangle (10, 5, 586, 78) and its cursor at that rectangle's corner, and layer 11 at
// (0, 0); both visible.
void CreateStartLayers(LayerManager& layers);

// ---- particle effects ----

constexpr int32_t kEffectSlotCount = 10;

struct ParticleEffect {
  int32_t mode = 0;  // 0 off, 1 snow, 2 sakura
  int32_t spawnInterval = 0;
  int32_t area[4] = {};  // left, top, right, bottom (sakura: right = width, bottom = height)
  int32_t spawnCountdown = 0;
  int32_t wind = 0;
  int32_t frameSkipCount = 0;
  Graphic picture;  // character i serves the layer in slot i
};

struct EffectLayerSlots {
  int32_t layer[kEffectSlotCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};  // -1 free
  // The first slot holding number, or -1.
  int32_t Find(int32_t number) const {
    for (int32_t i = 0; i < kEffectSlotCount; ++i)
      if (layer[i] == number) return i;
    return -1;
  }
  void Clear() {
    for (auto& l : layer) l = -1;
  }
};

// The process-wide particle state and effect slots (guarded by the RenderLock).
ParticleEffect& Particles();
EffectLayerSlots& EffectSlots();

}  // namespace quox
