// Small helpers shared by the AVX2 kernels (included only where __AVX2__ is defined).
#ifndef KL_LINUX_AVX2_LANES_H
#define KL_LINUX_AVX2_LANES_H

#include <immintrin.h>

namespace kl::linux_layer::avx2 {

// Sixteen bytes (aligned to 16) in both lanes, for the 256-bit byte shuffle that looks up in
// each lane apart.
inline __m256i BothLanes(const unsigned char* sixteen) {
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(sixteen)));
}

}  // namespace kl::linux_layer::avx2

#endif
