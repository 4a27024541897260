// Every UTF-16 unit of the basic plane, and every surrogate pair of plane 1, maps through the
// case and width entry points as the recorded Windows services map it (tests/data). Runs in a
// UTF-8 locale, where the entry points reach every character.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kelmar_module.h"

namespace {

using Units = std::vector<unsigned>;

// Joins surrogate pairs into code points, then writes each in one to four bytes by its size.
// U+FF41 takes the three-byte branch and gives EF BD 81.
std::string Utf8(const Units& units) {
  std::string text;
  for (std::size_t i = 0; i < units.size(); ++i) {
    unsigned c = units[i];
    // A lead surrogate takes whatever unit follows as its trail, so callers must pass well-formed
    // pairs: D801 DC28 becomes 0x10000 + 0x400 + 0x28 = 0x10428.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size())
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else if (c < 0x800) {
      text += static_cast<char>(0xC0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      text += static_cast<char>(0xE0 | (c >> 12));
      text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | (c >> 18));
      text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return text;
}

// The reverse of the joining step in Utf8, for code points from 0x10000 to 0x10FFFF: 0x10428 has
// offset 0x428, which splits into D801 and DC28.
Units Pair(unsigned code_point) {
  const unsigned offset = code_point - 0x10000;
  return {0xD800 + (offset >> 10), 0xDC00 + (offset & 0x3FF)};
}

// The inner key is the source unit, or the whole code point for SU and SL. The tests take a source
// that is absent from its map as one that maps to itself.
struct Reference {
  std::map<std::string, std::map<unsigned, Units>> by_kind;  // WF, WH, U, L, SU, SL
};

// A file that cannot be opened gives an empty Reference, not an error; the test's check on the
// number of kinds catches that. A source field that is not hex makes std::stoul throw.
Reference ReadReference() {
  Reference reference;
  const char* folder = std::getenv("KELMAR_TEST_DATA");
  std::ifstream file(std::string(folder != nullptr ? folder : ".") + "/windows_unit_mappings.txt");
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    // Brackets become blanks so that the stream splits the line into a kind, a source and any
    // number of target values.
    for (char& c : line)
      if (c == '[' || c == ']') c = ' ';
    std::istringstream fields(line);
    std::string kind, hex;
    fields >> kind >> hex;
    const unsigned unit = static_cast<unsigned>(std::stoul(hex, nullptr, 16));
    Units target;
    while (fields >> hex) target.push_back(static_cast<unsigned>(std::stoul(hex, nullptr, 16)));
    reference.by_kind[kind][unit] = target;
  }
  return reference;
}

std::string Describe(const std::string& kind, unsigned unit) {
  char text[32];
  std::snprintf(text, sizeof text, "%s U+%04X", kind.c_str(), unit);
  return text;
}

TEST(ReferenceMappings, EveryUnitMapsAsTheWindowsServices) {
  if (ActiveCodePage() != 65001) GTEST_SKIP() << "needs a UTF-8 locale";
  const Reference reference = ReadReference();
  ASSERT_GT(reference.by_kind.size(), 5u) << "reference data not found (KELMAR_TEST_DATA)";
  const KelmarModule& module = Module();
  const std::pair<const char*, TextFunction> functions[] = {{"WF", module.full_width},
                                                             {"WH", module.half_width},
                                                             {"U", module.upper_wide},
                                                             {"L", module.lower_wide}};
  int mismatches = 0;
  for (const auto& [kind, function] : functions) {
    ASSERT_NE(function, nullptr) << kind;
    const auto& changed = reference.by_kind.at(kind);
    // Unit 0 is left out because it would end the argument, and the surrogates because one alone
    // is no character; pairs have their own loop below.
    for (unsigned unit = 1; unit < 0x10000; ++unit) {
      if (unit >= 0xD800 && unit < 0xE000) continue;
      const auto found = changed.find(unit);
      const Units expected = found != changed.end() ? found->second : Units{unit};
      const std::string result = CallText(function, Utf8({unit}).c_str());
      // Each mismatch is counted, but only the first 20 across both loops are described, so a
      // broad failure stays readable and the final check still shows its full extent.
      if (result != Utf8(expected) && ++mismatches <= 20)
        ADD_FAILURE() << Describe(kind, unit) << ": " << Hex(result) << " instead of "
                      << Hex(Utf8(expected));
    }
  }
  // Runs all 65536 code points of plane 1 through the two case functions, with the target units
  // joined by Utf8 before the comparison.
  for (const auto& [kind, function] : {std::make_pair("SU", module.upper_wide),
                                        std::make_pair("SL", module.lower_wide)}) {
    const auto& changed = reference.by_kind.at(kind);
    for (unsigned code_point = 0x10000; code_point < 0x20000; ++code_point) {
      const auto found = changed.find(code_point);
      const Units expected = found != changed.end() ? found->second : Pair(code_point);
      const std::string result = CallText(function, Utf8(Pair(code_point)).c_str());
      if (result != Utf8(expected) && ++mismatches <= 20)
        ADD_FAILURE() << Describe(kind, code_point) << ": " << Hex(result) << " instead of "
                      << Hex(Utf8(expected));
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
