// The double-byte case kernel of utf8_kernels.h for AVX2 (this file alone besides
// utf8_kernels_avx2.cpp is compiled with -mavx2); used only where the processor has it.
//
// Where a character starts is found for a whole block from one bit a byte, "may lead a pair":
// in a run of such bytes that starts at a character, the characters are pairs from the run's
// first byte on, so the bytes at an odd distance from it, up to the byte after the run, are
// trail bytes. Adding the run's first bit to the run carries through it and sets the bit after
// it; with the run's own bits, that gives the run and the byte after it, for all runs that
// start at an even place at once, and for all that start at an odd place.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "avx2_lanes.h"
#include "utf8_kernels.h"

namespace kl::linux_layer::avx2 {
namespace {

// A byte's high nibble, the bit its low nibble selects in a set's byte, and the low nibble's
// bit 3 as each byte's top bit (which half of the set the byte is in): what each set test of
// the same bytes shares.
struct Nibbles {
  __m256i high, bit, in_high_half;
};

inline Nibbles NibblesOf(__m256i bytes) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i bit_of_low = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128,
                                              1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  const __m256i low = _mm256_and_si256(bytes, nibble);
  return {_mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble), _mm256_shuffle_epi8(bit_of_low, low),
          _mm256_slli_epi16(low, 4)};
}

// All ones in the lanes of bytes the set holds.
inline __m256i InSet(const Nibbles& nibbles, const ByteSet& set) {
  const __m256i row = _mm256_blendv_epi8(_mm256_shuffle_epi8(BothLanes(set.halves[0]), nibbles.high),
                                         _mm256_shuffle_epi8(BothLanes(set.halves[1]), nibbles.high),
                                         nibbles.in_high_half);
  return _mm256_cmpeq_epi8(_mm256_and_si256(row, nibbles.bit), nibbles.bit);
}

inline std::uint64_t Bits(__m256i mask, unsigned half) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(mask))) << (32 * half);
}

// Each of 32 bits as a byte of all ones or zeros.
inline __m256i BytesOfBits(std::uint32_t bits) {
  const __m256i byte_of_bit = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,
                                               2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
  const __m256i select = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201u));
  const __m256i spread = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits)), byte_of_bit);
  return _mm256_cmpeq_epi8(_mm256_and_si256(spread, select), select);
}

// The trail bytes of a block that starts at a character, from its bytes that may lead a pair.
// A NUL after a lead byte is none, but it is neither a lead byte nor a letter, so it may pass
// as one here: the lead byte before it is reported by the NUL after it.
inline std::uint64_t TrailBytes(std::uint64_t leads) {
  constexpr std::uint64_t kEven = 0x5555555555555555u;
  const std::uint64_t run_starts = leads & ~(leads << 1);
  const std::uint64_t from_even = (leads + (run_starts & kEven)) ^ leads;
  const std::uint64_t from_odd = (leads + (run_starts & ~kEven)) ^ leads;
  return (from_even & ~kEven) | (from_odd & kEven);
}

// All ones in the lanes of bytes from first to first + span.
inline __m256i InRange(__m256i bytes, unsigned char first, unsigned char span) {
  const __m256i from_first = _mm256_sub_epi8(bytes, _mm256_set1_epi8(static_cast<char>(first)));
  return _mm256_cmpeq_epi8(_mm256_min_epu8(from_first, _mm256_set1_epi8(static_cast<char>(span))), from_first);
}

// Bits of both halves of a block where the set holds the byte.
inline std::uint64_t BitsInSet(const Nibbles (&halves)[2], const ByteSet& set) {
  return Bits(InSet(halves[0], set), 0) | Bits(InSet(halves[1], set), 1);
}

// What one half of a block holds, one bit a byte.
struct HalfBits {
  std::uint64_t leads, nul_after, letters, quiet;
};

template <std::size_t kShared>
inline __attribute__((always_inline)) HalfBits ReadHalf(const unsigned char* at, unsigned half,
                                                        const DoubleByteCaseMap& map, __m256i& bytes,
                                                        __m256i& next, Nibbles& trails) {
  bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
  const Nibbles these = NibblesOf(bytes);
  trails = NibblesOf(next);
  __m256i quiet = _mm256_setzero_si256();
  for (std::size_t shared = 0; shared < kShared; ++shared)
    quiet = _mm256_or_si256(quiet, _mm256_andnot_si256(InSet(trails, map.shared_writes[shared]),
                                                       InSet(these, map.shared_leads[shared])));
  return {Bits(InSet(these, map.leads), half), Bits(_mm256_cmpeq_epi8(next, _mm256_setzero_si256()), half),
          Bits(InRange(bytes, map.first_letter, 25), half), Bits(quiet, half)};
}

template <std::size_t kShared>
std::uint64_t MapCaseBlockWith(unsigned char* block, const DoubleByteCaseMap& map, std::size_t& taken) {
  static_assert(kDoubleByteCaseBlock == 64, "a block is two vectors, its masks 64 bits");
  __m256i bytes[2], next[2];  // each byte, and the byte after it
  Nibbles trails[2];           // of the byte after each
  const HalfBits low = ReadHalf<kShared>(block, 0, map, bytes[0], next[0], trails[0]);
  const HalfBits high = ReadHalf<kShared>(block + 32, 1, map, bytes[1], next[1], trails[1]);
  const std::uint64_t leads = low.leads | high.leads;
  const std::uint64_t trail_bytes = TrailBytes(leads);
  std::uint64_t pair_leads = leads & ~trail_bytes;
  taken = kDoubleByteCaseBlock;
  if (pair_leads >> 63 != 0) {  // its trail byte is past the block
    taken = kDoubleByteCaseBlock - 1;
    pair_leads &= ~(std::uint64_t{1} << 63);
  }
  // The pairs of the hot leads, each lead tested only where the block holds it; the pairs of
  // its shifts move their trail by the shift's offset, added to the byte after the lead.
  std::uint64_t left = pair_leads & ~(low.quiet | high.quiet);
  std::uint64_t look = pair_leads & (low.nul_after | high.nul_after);
  __m256i shifted[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
  std::uint64_t shifted_trails = 0;
  for (std::size_t hot = 0; hot < map.hot_count && left != 0; ++hot) {
    const __m256i lead = _mm256_set1_epi8(static_cast<char>(map.hot_lead[hot]));
    const std::uint64_t of_lead =
        left & (Bits(_mm256_cmpeq_epi8(bytes[0], lead), 0) | Bits(_mm256_cmpeq_epi8(bytes[1], lead), 1));
    if (of_lead == 0) continue;
    left &= ~of_lead;
    std::uint64_t writing = of_lead & BitsInSet(trails, map.hot_writes[hot]);
    for (std::size_t shift = 0; shift < map.shift_count[hot] && writing != 0; ++shift) {
      const TrailShift& by = map.shifts[hot][shift];
      const std::uint64_t moved =
          writing & (Bits(InRange(next[0], by.first, by.span), 0) | Bits(InRange(next[1], by.first, by.span), 1));
      if (moved == 0) continue;
      writing &= ~moved;
      const std::uint64_t moved_trails = moved << 1;  // no pair leads at the block's last byte
      shifted_trails |= moved_trails;
      for (unsigned half = 0; half < 2; ++half)
        if (const auto bits = static_cast<std::uint32_t>(moved_trails >> (32 * half)); bits != 0)
          shifted[half] = _mm256_or_si256(
              shifted[half], _mm256_and_si256(BytesOfBits(bits), _mm256_set1_epi8(static_cast<char>(by.offset))));
    }
    look |= writing;
  }
  look |= left;
  const std::uint64_t mapped_letters = (low.letters | high.letters) & ~trail_bytes;
  for (unsigned half = 0; half < 2; ++half) {
    const auto letters = static_cast<std::uint32_t>(mapped_letters >> (32 * half));
    if ((letters | static_cast<std::uint32_t>(shifted_trails >> (32 * half))) == 0) continue;
    const __m256i flip = _mm256_and_si256(BytesOfBits(letters), _mm256_set1_epi8(0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + 32 * half),
                        _mm256_add_epi8(_mm256_xor_si256(bytes[half], flip), shifted[half]));
  }
  return look;
}

static_assert(DoubleByteCaseMap::kMostSharedSets == 2, "a kernel for each count of shared sets");
std::uint64_t MapCaseBlock(unsigned char* block, const DoubleByteCaseMap& map, std::size_t& taken) {
  switch (map.shared_count) {
    case 0:
      return MapCaseBlockWith<0>(block, map, taken);
    case 1:
      return MapCaseBlockWith<1>(block, map, taken);
    default:
      return MapCaseBlockWith<2>(block, map, taken);
  }
}

}  // namespace

extern const DoubleByteKernels kDoubleByteKernels{MapCaseBlock};

}  // namespace kl::linux_layer::avx2
