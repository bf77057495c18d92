// Which vector form the pixel and sample rows use. The form is chosen once, before main
// runs, from what the processor reports; QUOX_SIMD=plain|sse2|avx2 forces one (never
// above what the processor has). Every form gives the same bits as the plain one, so the
// choice only changes the speed. Hot loops read the form once per call (a picture, a
// transition step, a mix) and pick their rows then; tests and benchmarks may set it.
#pragma once
#include <cstdint>

// AVX2 rows are compiled (with QUOX_AVX2 on each function and its helpers) on x86
// whatever the build flags, and run only where the processor reports AVX2.
#if defined(__x86_64__) || defined(__i386__)
#define QUOX_HAVE_AVX2 1
#define QUOX_AVX2 __attribute__((target("avx2")))
#else
#define QUOX_HAVE_AVX2 0
#define QUOX_AVX2
#endif

namespace quox {

enum class SimdForm : uint8_t { kPlain = 0, kSse2 = 1, kAvx2 = 2 };

// The best form this processor runs.
SimdForm BestSimdForm();
// The form named by the QUOX_SIMD value `name` (nullptr or unknown: the best one), cut
// to the best one.
SimdForm SimdFormFromName(const char* name);
const char* SimdFormName(SimdForm form);
// The form in use.
SimdForm ActiveSimdForm();
// Sets the form in use, cut to the best one; returns the form now in use.
SimdForm SetSimdForm(SimdForm form);

}  // namespace quox
