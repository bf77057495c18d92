#include "platform/simd.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace quox {

namespace {

SimdForm DetectBest() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return SimdForm::kAvx2;
  if (__builtin_cpu_supports("sse2")) return SimdForm::kSse2;
#endif
  return SimdForm::kPlain;
}

// Constant-initialised, so a caller during another file's static start-up finds it
// unset rather than uninitialised and makes the choice itself.
constexpr uint8_t kUnset = 0xFF;
std::atomic<uint8_t> g_active{kUnset};

// Makes the choice before main runs.
[[maybe_unused]] const SimdForm g_chosen = ActiveSimdForm();

}  // namespace

SimdForm BestSimdForm() {
  static const SimdForm best = DetectBest();
  return best;
}

SimdForm SimdFormFromName(const char* name) {
  SimdForm form = BestSimdForm();
  if (name != nullptr) {
    if (std::strcmp(name, "plain") == 0) form = SimdForm::kPlain;
    if (std::strcmp(name, "sse2") == 0) form = SimdForm::kSse2;
  }
  return std::min(form, BestSimdForm());
}

const char* SimdFormName(SimdForm form) {
  switch (form) {
    case SimdForm::kPlain:
      return "plain";
    case SimdForm::kSse2:
      return "sse2";
    case SimdForm::kAvx2:
      return "avx2";
  }
  return "plain";
}

SimdForm ActiveSimdForm() {
  uint8_t form = g_active.load(std::memory_order_relaxed);
  if (form == kUnset) {
    uint8_t chosen = uint8_t(SimdFormFromName(std::getenv("QUOX_SIMD")));
    // A form set in the meantime wins.
    form = g_active.compare_exchange_strong(form, chosen) ? chosen : form;
  }
  return SimdForm(form);
}

SimdForm SetSimdForm(SimdForm form) {
  form = std::min(form, BestSimdForm());
  g_active.store(uint8_t(form), std::memory_order_relaxed);
  return form;
}

}  // namespace quox
