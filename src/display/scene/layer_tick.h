// The per-frame animation of the scene (LayerManager::Tick, declared with the manager)
// and the helpers of the particle effects.
#pragma once
#include <cstdint>

#include "display/scene/layer_manager.h"

namespace quox {

// Starts snow (area left, top, right, bottom) or sakura (area 0, 0, game width, game
// height) on the given layers (at most ten are used). Loads the particle picture, fills
// the effect slots, creates missing layers. Takes the RenderLock.
void StartSnowEffect(LayerManager& layers, const char* file, int32_t interval,
                     const int32_t area[4], const int32_t* layerNumbers, int32_t layerCount);
void StartSakuraEffect(LayerManager& layers, const char* file, int32_t interval,
                       const int32_t* layerNumbers, int32_t layerCount);
// Snow: no more flakes; the falling ones fall on.
void StopSnowEffect();
// Sakura: mode 0; each slot's layer is hidden and deleted; the slots become free.
void StopSakuraEffect(LayerManager& layers);

}  // namespace quox
