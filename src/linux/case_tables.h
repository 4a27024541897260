// Simple case mapping as Windows does it, for the basic plane from tables built once at first
// use from ICU's character data; the rare supplementary characters are mapped by the same rule
// per call.
#ifndef KL_LINUX_CASE_TABLES_H
#define KL_LINUX_CASE_TABLES_H

#include <unicode/umachine.h>

#include <cstdint>

namespace kl::linux_layer {

// The mapped unit of every unit of the basic plane, in blocks of 256 units; blocks that are the
// same are kept once. Surrogates map to themselves.
struct CaseTable {
  std::uint16_t block_of[256];  // block of each high byte
  const char16_t* blocks;
};

const CaseTable& UpperCaseTable();
const CaseTable& LowerCaseTable();

inline char16_t MapUnit(const CaseTable& table, char16_t unit) {
  return table.blocks[static_cast<unsigned>(table.block_of[unit >> 8]) << 8 | (unit & 0xFFu)];
}

// Any code point; the result stays in the character's plane.
UChar32 UpperCodePoint(UChar32 character);
UChar32 LowerCodePoint(UChar32 character);

}  // namespace kl::linux_layer

#endif
