#include "case_tables.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <cstdint>

namespace kl::linux_layer {
namespace {

// The case pairs are those of Unicode 15.0, the version of the recorded Windows mappings
// (tests/data), whatever version ICU's data has (ICU 72: 15.0, ICU 76: 16.0). Unicode never
// undoes a case pair, but later versions pair new letters with old ones (U+019B with U+A7DC in
// 16.0), so a pair counts only when both of its characters are assigned in 15.0. This keeps
// ICU's own data for everything older, where a copied table would freeze one implementation's.
bool AssignedInCaseVersion(UChar32 character) {
  UVersionInfo age;
  u_charAge(character, age);
  return age[0] < 15 || (age[0] == 15 && age[1] == 0);
}

using IcuMapping = UChar32 (*)(UChar32);

// Windows maps a character only when the pair maps back (simple mappings that round-trip): so
// µ, ı, ſ, ς and the titlecase letters keep their case under upper, and İ, ẞ, the Kelvin, Ohm
// and Angstrom signs under lower. Supplementary characters are mapped as well, within their
// plane, so a character never changes its count of UTF-16 units.
UChar32 MapByRule(UChar32 character, IcuMapping map, IcuMapping back) {
  const UChar32 mapped = map(character);
  if (mapped == character || back(mapped) != character) return character;
  if (!AssignedInCaseVersion(character) || !AssignedInCaseVersion(mapped)) return character;
  return U16_LENGTH(mapped) == U16_LENGTH(character) ? mapped : character;
}

const CaseTable* BuildCaseTable(IcuMapping map, IcuMapping back) {
  auto* table = new CaseTable();  // lives as long as the process
  for (UChar32 unit = 0; unit < 0x10000; ++unit)
    table->of[unit] = static_cast<char16_t>(U16_IS_SURROGATE(unit) ? unit : MapByRule(unit, map, back));
  return table;
}

}  // namespace

const CaseTable& UpperCaseTable() {
  static const CaseTable* table = BuildCaseTable(u_toupper, u_tolower);
  return *table;
}

const CaseTable& LowerCaseTable() {
  static const CaseTable* table = BuildCaseTable(u_tolower, u_toupper);
  return *table;
}

UChar32 UpperCodePoint(UChar32 character) {
  if (static_cast<std::uint32_t>(character) <= 0xFFFF) return MapUnit(UpperCaseTable(), static_cast<char16_t>(character));
  return MapByRule(character, u_toupper, u_tolower);
}

UChar32 LowerCodePoint(UChar32 character) {
  if (static_cast<std::uint32_t>(character) <= 0xFFFF) return MapUnit(LowerCaseTable(), static_cast<char16_t>(character));
  return MapByRule(character, u_tolower, u_toupper);
}

}  // namespace kl::linux_layer
