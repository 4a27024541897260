/*
 * Picks at run time the table of kernel function pointers for an instruction set. Utf8KernelsAt
 * alone tests the processor; the single-byte and double-byte lookups go through it, so a level it
 * refuses has none of their kernels either. The Chosen functions keep their answers in
 * function-local statics, all derived from one ChosenVectorLevel.
 */
#include "utf8_kernels.h"

#include <initializer_list>

namespace kl::linux_layer {

#if defined(__x86_64__)
namespace sse2 {
extern const Utf8Kernels kUtf8Kernels;
extern const SingleByteKernels kSingleByteKernels;
}
namespace avx2 {
extern const Utf8Kernels kUtf8Kernels;
extern const SingleByteKernels kSingleByteKernels;
extern const DoubleByteKernels kDoubleByteKernels;
}
#endif

const Utf8Kernels* Utf8KernelsAt(VectorLevel level) {
#if defined(__x86_64__)
  switch (level) {
    case VectorLevel::kScalar:
      return nullptr;
    case VectorLevel::kSse2:
      return &sse2::kUtf8Kernels;
    case VectorLevel::kAvx2:
      return __builtin_cpu_supports("avx2") ? &avx2::kUtf8Kernels : nullptr;
  }
#else
  (void)level;
#endif
  return nullptr;
}

namespace {

VectorLevel BestVectorLevel() {
  // Best level first, since the first with kernels wins: without AVX2 the first lookup gives null
  // and kSse2 is taken.
  for (const VectorLevel level : {VectorLevel::kAvx2, VectorLevel::kSse2})
    if (Utf8KernelsAt(level) != nullptr) return level;
  return VectorLevel::kScalar;
}

}  // namespace

VectorLevel ChosenVectorLevel() {
  static const VectorLevel level = BestVectorLevel();
  return level;
}

const Utf8Kernels* ChosenUtf8Kernels() {
  static const Utf8Kernels* const kernels = Utf8KernelsAt(ChosenVectorLevel());
  return kernels;
}

const SingleByteKernels* SingleByteKernelsAt(VectorLevel level) {
  if (Utf8KernelsAt(level) == nullptr) return nullptr;  // the level's processor check
#if defined(__x86_64__)
  // A level without kernels has returned above, so whatever is not kAvx2 here is kSse2.
  return level == VectorLevel::kAvx2 ? &avx2::kSingleByteKernels : &sse2::kSingleByteKernels;
#else
  return nullptr;
#endif
}

const SingleByteKernels* ChosenSingleByteKernels() {
  static const SingleByteKernels* const kernels = SingleByteKernelsAt(ChosenVectorLevel());
  return kernels;
}

const DoubleByteKernels* DoubleByteKernelsAt(VectorLevel level) {
#if defined(__x86_64__)
  if (level == VectorLevel::kAvx2 && Utf8KernelsAt(level) != nullptr) return &avx2::kDoubleByteKernels;
#else
  (void)level;
#endif
  return nullptr;
}

const DoubleByteKernels* ChosenDoubleByteKernels() {
  // Null when the chosen level is kSse2, though the other two kernel sets exist then.
  static const DoubleByteKernels* const kernels = DoubleByteKernelsAt(ChosenVectorLevel());
  return kernels;
}

}  // namespace kl::linux_layer
