// Bounded motion of a layer to a point, carried out by the frame tick: the four-argument
// "GraphicScroll" and the minigame's picture moves.
#pragma once
#include <cstdint>

#include "display/scene/layer.h"

namespace quox {

// The box of a move from the present position to (x, y): from the target to one past the
// present position when moving back, from the present position to the target otherwise.
void BoxTowards(Layer& l, double x, double y);

// Starts a bounded move to (x, y) over ms (0 counts as 1); nothing when the layer is there
// already. The caller holds the RenderLock.
void StartLayerMove(Layer& l, int32_t ms, double x, double y);

}  // namespace quox
