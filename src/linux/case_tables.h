// Simple case mapping as Windows does it, for the basic plane from tables built once at first
// use from ICU's character data; the rare supplementary characters are mapped by the same rule
// per call.
#ifndef KL_LINUX_CASE_TABLES_H
#define KL_LINUX_CASE_TABLES_H

#include <unicode/umachine.h>

namespace kl::linux_layer {

// The mapped unit of every unit of the basic plane (128 KiB); surrogates map to themselves.
struct CaseTable {
  char16_t of[0x10000];
};

const CaseTable& UpperCaseTable();
const CaseTable& LowerCaseTable();

inline char16_t MapUnit(const CaseTable& table, char16_t unit) { return table.of[unit]; }

// Any code point; the result stays in the character's plane.
UChar32 UpperCodePoint(UChar32 character);
UChar32 LowerCodePoint(UChar32 character);

// The same for a direction chosen at run time.
inline const CaseTable& CaseTableFor(bool upper) { return upper ? UpperCaseTable() : LowerCaseTable(); }
inline UChar32 MapCodePoint(UChar32 character, bool upper) {
  return upper ? UpperCodePoint(character) : LowerCodePoint(character);
}

}  // namespace kl::linux_layer

#endif
