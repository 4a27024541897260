// Fast paths of the Linux layer for runs of ASCII, which most text is: whole blocks are checked
// and converted in loops the compiler vectorises (with AVX2 where the processor has it).
#ifndef KL_LINUX_ASCII_RUNS_H
#define KL_LINUX_ASCII_RUNS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kl::linux_layer {

// How many leading bytes (units) are ASCII.
std::size_t AsciiPrefix(const char* text, std::size_t count);
std::size_t AsciiPrefix(const char16_t* text, std::size_t count);

// ASCII bytes to the same UTF-16 units and back; the source must be all ASCII.
void WidenAscii(const char* source, std::size_t count, char16_t* target);
void NarrowAscii(const char16_t* source, std::size_t count, char* target);

// Maps the case of the leading ASCII run in place and returns its length: everything before
// the first byte (unit) that is not ASCII.
std::size_t MapAsciiPrefix(char* text, std::size_t count, bool upper);
std::size_t MapAsciiPrefix(char16_t* text, std::size_t count, bool upper);

// A word at a time, for the short ASCII runs between other characters of mixed text. Bytes and
// units are read in memory order, which is the word's order from its low end on the
// little-endian processors the layer runs on.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "words are read from their low end");

inline std::uint64_t LoadWord(const void* text) {
  std::uint64_t word;
  std::memcpy(&word, text, sizeof word);
  return word;
}

// How many of the word's leading bytes are ASCII (0 to 8).
inline unsigned LeadingAsciiBytes(std::uint64_t word) {
  const std::uint64_t high = word & 0x8080808080808080u;
  return high == 0 ? 8 : static_cast<unsigned>(__builtin_ctzll(high)) / 8;
}

// How many of the word's leading UTF-16 units are ASCII (0 to 4).
inline unsigned LeadingAsciiUnits(std::uint64_t word) {
  const std::uint64_t high = word & 0xFF80FF80FF80FF80u;
  return high == 0 ? 4 : static_cast<unsigned>(__builtin_ctzll(high)) / 16;
}

// The word with its ASCII letters in the other case (to upper: a-z; to lower: A-Z); every other
// byte, those past 7F included, stays as it is.
inline std::uint64_t MapAsciiLetters(std::uint64_t word, bool upper) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHigh = kOnes * 0x80;
  const std::uint64_t first = upper ? 'a' : 'A';
  const std::uint64_t low_bits = word & ~kHigh;  // 00-7F per byte, so the sums cannot carry
  const std::uint64_t from_first = low_bits + kOnes * (0x80 - first);
  const std::uint64_t past_last = low_bits + kOnes * (0x80 - first - 26);
  const std::uint64_t letters = from_first & ~past_last & ~word & kHigh;
  return word ^ (letters >> 2);
}

}  // namespace kl::linux_layer

#endif
