#include "ascii_runs.h"

#include "vector_clones.h"

namespace kl::linux_layer {
namespace {

// Checked and mapped a block at a time: large enough that the check's one horizontal reduction
// per block costs little, small enough that text with some non-ASCII stays on the fast path.
constexpr std::size_t kBlock = 256;

// The loops below are inlined into each clone, so each is compiled for the clone's processor.
#define KL_INLINE inline __attribute__((always_inline))

template <class Unit>
KL_INLINE bool BlockIsAscii(const Unit* block) {
  Unit seen = 0;  // in the unit's own width, so the loop vectorises without widening
  for (std::size_t i = 0; i < kBlock; ++i) seen = static_cast<Unit>(seen | block[i]);
  return seen < 0x80;
}

// The ASCII units from `done` on, after the blocks (where no whole block is ASCII, or less
// than a block is left): a word at a time, then the last few units one at a time.
template <class Unit>
KL_INLINE std::size_t PrefixAfterBlocks(const Unit* text, std::size_t done, std::size_t count) {
  constexpr std::size_t kWordUnits = sizeof(std::uint64_t) / sizeof(Unit);
  while (count - done >= kWordUnits) {
    const std::uint64_t word = LoadWord(text + done);
    const unsigned ascii = sizeof(Unit) == 1 ? LeadingAsciiBytes(word) : LeadingAsciiUnits(word);
    done += ascii;
    if (ascii < kWordUnits) return done;
  }
  while (done < count && static_cast<unsigned>(text[done]) < 0x80) ++done;
  return done;
}

template <class Unit>
KL_INLINE std::size_t Prefix(const Unit* text, std::size_t count) {
  std::size_t done = 0;
  while (done + kBlock <= count && BlockIsAscii(text + done)) done += kBlock;
  return PrefixAfterBlocks(text, done, count);
}

// Letters differ from their other case by 0x20 alone.
template <class Unit>
KL_INLINE void MapBlock(Unit* text, std::size_t count, Unit first) {
  for (std::size_t i = 0; i < count; ++i) {
    const Unit unit = text[i];
    const Unit offset = static_cast<Unit>(unit - first);
    text[i] = offset < 26 ? static_cast<Unit>(unit ^ 0x20) : unit;
  }
}

template <class Unit>
KL_INLINE std::size_t MapPrefix(Unit* text, std::size_t count, bool upper) {
  const Unit first = upper ? 'a' : 'A';
  std::size_t done = 0;
  while (done + kBlock <= count && BlockIsAscii(text + done)) {
    MapBlock(text + done, kBlock, first);
    done += kBlock;
  }
  // The block that stopped the loop is not checked again.
  const std::size_t end = PrefixAfterBlocks(text, done, count);
  MapBlock(text + done, end - done, first);
  return end;
}

}  // namespace

KL_VECTOR_CLONES std::size_t AsciiPrefix(const char* text, std::size_t count) {
  return Prefix(reinterpret_cast<const unsigned char*>(text), count);
}

KL_VECTOR_CLONES std::size_t AsciiPrefix(const char16_t* text, std::size_t count) {
  return Prefix(text, count);
}

KL_VECTOR_CLONES void WidenAscii(const char* source, std::size_t count, char16_t* target) {
  for (std::size_t i = 0; i < count; ++i) target[i] = static_cast<unsigned char>(source[i]);
}

KL_VECTOR_CLONES void NarrowAscii(const char16_t* source, std::size_t count, char* target) {
  for (std::size_t i = 0; i < count; ++i) target[i] = static_cast<char>(source[i]);
}

KL_VECTOR_CLONES std::size_t MapAsciiPrefix(char* text, std::size_t count, bool upper) {
  return MapPrefix(reinterpret_cast<unsigned char*>(text), count, upper);
}

KL_VECTOR_CLONES std::size_t MapAsciiPrefix(char16_t* text, std::size_t count, bool upper) {
  return MapPrefix(text, count, upper);
}

}  // namespace kl::linux_layer
