#include "case_tables.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <cstring>
#include <vector>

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

// About 25 distinct blocks for each direction (512 bytes each): some 13 KiB per table.
const CaseTable* BuildCaseTable(IcuMapping map, IcuMapping back) {
  std::vector<char16_t> blocks;
  auto* table = new CaseTable();  // lives as long as the process, as do its blocks
  char16_t block[256];
  for (unsigned high = 0; high < 256; ++high) {
    for (unsigned low = 0; low < 256; ++low) {
      const UChar32 unit = static_cast<UChar32>(high << 8 | low);
      block[low] = static_cast<char16_t>(U16_IS_SURROGATE(unit) ? unit : MapByRule(unit, map, back));
    }
    std::size_t found = 0;
    while (found < blocks.size() && std::memcmp(&blocks[found], block, sizeof block) != 0)
      found += 256;
    if (found == blocks.size()) blocks.insert(blocks.end(), block, block + 256);
    table->block_of[high] = static_cast<std::uint16_t>(found >> 8);
  }
  auto* kept = new char16_t[blocks.size()];
  std::memcpy(kept, blocks.data(), blocks.size() * sizeof(char16_t));
  table->blocks = kept;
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
