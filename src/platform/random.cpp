/*
 * All threads draw from one atomic state, advancing a single sequence.
 */
#include "platform/random.h"

#include <atomic>

namespace quox {

namespace {
std::atomic<uint32_t> g_state{1};
}

void SRand(uint32_t seed) { g_state.store(seed, std::memory_order_relaxed); }

int Rand() {
  uint32_t old = g_state.load(std::memory_order_relaxed);
  uint32_t next;
  do {
    // A failed exchange reloads old, so next is recomputed here; state 1 gives 2745024, returned
    // as 41.
    next = old * 214013u + 2531011u;
  } while (!g_state.compare_exchange_weak(old, next, std::memory_order_relaxed));
  return static_cast<int>((next >> 16) & 0x7FFF);
}

}  // namespace quox
