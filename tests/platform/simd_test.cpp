// The choice of vector form: QUOX_SIMD names a form, never above what the processor has.
#include "platform/simd.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quox {
namespace {

TEST(Simd, NamedFormsAreCutToTheProcessor) {
  const SimdForm best = BestSimdForm();
  const struct {
    const char* name;
    SimdForm want;
  } cases[] = {{"plain", SimdForm::kPlain},
               {"sse2", std::min(SimdForm::kSse2, best)},
               {"avx2", best},
               {"", best},
               {"AVX2x", best},
               {nullptr, best}};
  for (const auto& c : cases)
    EXPECT_EQ(SimdFormFromName(c.name), c.want) << (c.name ? c.name : "(none)");
  const SimdForm saved = ActiveSimdForm();
  EXPECT_EQ(SetSimdForm(SimdForm::kAvx2), best);
  EXPECT_EQ(ActiveSimdForm(), best);
  EXPECT_EQ(SetSimdForm(SimdForm::kPlain), SimdForm::kPlain);
  SetSimdForm(saved);
#if defined(__x86_64__)
  EXPECT_GE(best, SimdForm::kSse2);
#endif
}

}  // namespace
}  // namespace quox
