// Upper and lower case, byte-wise and through UTF-16, per code page. Each row names the code
// page it holds for (0: every ASCII-based page) and the entry points it applies to.
#include <gtest/gtest.h>

#include "kelmar_module.h"

namespace {

// Each entry point has its own bit, so one row can serve several: kUppers is 1 | 4 = 5, kLowers is
// 2 | 8 = 10, and kAll is 15. A new entry point needs an unused bit here and a row in kFunctions,
// or rows that name it would not run it.
enum CaseFunctions : unsigned {
  kUpper = 1,
  kLower = 2,
  kUpperWide = 4,
  kLowerWide = 8,
  kUppers = kUpper | kUpperWide,
  kLowers = kLower | kLowerWide,
  kAll = kUppers | kLowers,
};

// Both texts end at their first NUL, so a row cannot hold a zero byte. The last field is only
// printed when a check fails.
struct CaseRow {
  unsigned code_page;
  unsigned functions;
  const char* input;
  const char* expected;
  const char* what;
};

constexpr unsigned kEvery = 0;
constexpr unsigned kUtf8 = 65001;

// Where the byte-wise and the UTF-16 routes differ, the same input has a row for each: in UTF-8
// the a with stroke takes three bytes and its capital two, so kUpper keeps it while kUpperWide
// returns the shorter text. Some literals are split, as in "\x41" "b", because a hex escape takes
// in every hex digit that follows it. In 932, 83 41 41 lowers to 83 41 61: the first 41 belongs to
// the double-byte character and only the second is a letter.
const CaseRow kRows[] = {
    {kEvery, kUppers, "abc", "ABC", "ASCII letters"},
    {kEvery, kLowers, "ABC", "abc", "ASCII letters"},
    {kEvery, kUppers, "a1 b2-c", "A1 B2-C", "digits, spaces, punctuation"},
    {kEvery, kLowers, "A1 B2-C", "a1 b2-c", "digits, spaces, punctuation"},
    {kEvery, kUppers, "ALREADY UPPER 09", "ALREADY UPPER 09", "already in case"},
    {kEvery, kLowers, "already lower 09", "already lower 09", "already in case"},
    {kEvery, kAll, "@[`{~\x7f\x01", "@[`{~\x7f\x01", "bytes beside the letters"},

    {1252, kUppers, "\xe9t\xe9", "\xc9T\xc9", "e acute"},
    {1252, kLowers, "\xc9T\xc9", "\xe9t\xe9", "E acute"},
    {1252, kUppers, "\xff", "\x9f", "y diaeresis to Y diaeresis"},
    {1252, kLowers, "\x9f", "\xff", "Y diaeresis to y diaeresis"},
    {1252, kUppers, "\x9a\x9c\x9e", "\x8a\x8c\x8e", "s caron, oe, z caron"},
    {1252, kAll, "\xb5\xdf\xaa\xba\xd7\xf7", "\xb5\xdf\xaa\xba\xd7\xf7",
     "micro, sharp s, ordinals, signs unchanged"},
    {1252, kAll, "\x81\x8d\x8f\x90\x9d", "\x81\x8d\x8f\x90\x9d", "undefined bytes pass through"},

    {932, kLowers, "\x83\x41", "\x83\x41", "katakana A whose trail byte is 'A'"},
    {932, kLowers, "\x83\x41\x41", "\x83\x41\x61", "trail byte 'A', then a real 'A'"},
    {932, kUppers, "a\x83\x41" "b\x83\x61", "A\x83\x41" "B\x83\x61", "trail bytes 'A' and 'a'"},
    {932, kUppers, "\x82\x81\x82\x9a", "\x82\x60\x82\x79", "full-width a z"},
    {932, kLowers, "\x82\x60\x82\x79", "\x82\x81\x82\x9a", "full-width A Z"},
    {932, kUppers, "\x83\xbf\x84\x70", "\x83\x9f\x84\x40", "Greek alpha, Cyrillic a"},
    {932, kAll, "\xb1\xb6\xde", "\xb1\xb6\xde", "half-width katakana"},
    {932, kLowers, "\xee\xef\xee\xfc", "\xfa\x40\xfa\x57",
     "NEC-selected small roman one, quotation mark: written as their IBM-extension twins"},
    {932, kUppers, "\xee\xef\xee\xfc", "\x87\x54\xfa\x57", "NEC-selected small roman one to capital"},
    {932, kAll, "\x80\xa0\xfd\xfe\xff", "\x80\xa0\xfd\xfe\xff",
     "bytes read as U+0080 and U+F8F0-U+F8F3 come back"},
    {932, kUpper, "a\x82", "A\x82", "lone lead byte at the end kept byte-wise"},
    {932, kUpperWide, "a\x82", "A\x81\x45", "lone lead byte read as a middle dot"},
    {932, kUpperWide, "\x82\x20" "a\x82", "\x81\x45" "A\x81\x45", "a lead byte takes the space after it"},

    {kUtf8, kUppers, "\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89", "e acute"},
    {kUtf8, kUppers, "\xc3\xbf", "\xc5\xb8", "y diaeresis"},
    {kUtf8, kUppers, "\xc3\xa0\xc3\xa9\xc3\xae", "\xc3\x80\xc3\x89\xc3\x8e", "a grave, e acute, i circumflex"},
    {kUtf8, kUppers, "Gr\xc3\xbc\xc3\x9f" "e", "GR\xc3\x9c\xc3\x9f" "E", "u diaeresis, sharp s kept"},
    {kUtf8, kUppers, "\xef\xbd\x81", "\xef\xbc\xa1", "full-width a"},
    {kUtf8, kLowers, "\xef\xbc\xa1", "\xef\xbd\x81", "full-width A"},
    {kUtf8, kUppers, "\xf0\x90\x90\xa8", "\xf0\x90\x90\x80", "Deseret, a surrogate pair"},
    {kUtf8, kAll, "\xc2\xb5\xc3\x9f\xc7\x85", "\xc2\xb5\xc3\x9f\xc7\x85", "micro, sharp s, Dz kept"},
    {kUtf8, kUppers, "\xc4\xb1", "\xc4\xb1", "dotless i has no round-trip upper"},
    {kUtf8, kLowers, "\xc4\xb0\xe2\x84\xaa", "\xc4\xb0\xe2\x84\xaa", "dotted I and Kelvin kept"},
    {kUtf8, kUpper, "\xe2\xb1\xa5", "\xe2\xb1\xa5", "a stroke: upper is shorter, kept byte-wise"},
    {kUtf8, kUpperWide, "\xe2\xb1\xa5", "\xc8\xba", "a stroke through UTF-16"},
    {kUtf8, kUpper, "a\xff" "b\xc3", "A\xff" "B\xc3", "invalid bytes kept byte-wise"},
    {kUtf8, kUpperWide, "a\xff" "b", "A\xef\xbf\xbd" "B", "invalid byte replaced through UTF-16"},

    {20932, kUppers, "\xa3\xe1", "\xa3\xc1", "EUC-JP full-width a"},
    {20932, kLowers, "\xa5\xa2\xa3\xc1", "\xa5\xa2\xa3\xe1", "EUC-JP katakana A, full-width A"},

    {28591, kUppers, "\xe9\xfe", "\xc9\xde", "ISO-8859-1 e acute, thorn"},
    {28591, kUpper, "\xff", "\xff", "y diaeresis: no capital in ISO-8859-1, kept byte-wise"},
    {28591, kUpperWide, "\xff", "?", "y diaeresis: its capital is not in the code page"},
    {28595, kUppers, "\xd0\xef\xf1", "\xb0\xcf\xa1", "ISO-8859-5 Cyrillic a, ya, yo"},
    {28595, kLowers, "\xb0\xcf\xa1", "\xd0\xef\xf1", "ISO-8859-5 Cyrillic A, YA, YO"},
};

// Holds a pointer to a member of KelmarModule, not the function itself, so the table can be built
// without calling Module(); the function is fetched when the test runs.
struct NamedFunction {
  unsigned flag;
  const char* name;
  TextFunction KelmarModule::*member;
};

const NamedFunction kFunctions[] = {
    {kUpper, "Kl_UpperCase", &KelmarModule::upper_case},
    {kLower, "Kl_LowerCase", &KelmarModule::lower_case},
    {kUpperWide, "Kl_StrConvUpperWide", &KelmarModule::upper_wide},
    {kLowerWide, "Kl_StrConvLowerWide", &KelmarModule::lower_wide},
};

// The active code page is read once, so a single run covers the rows of that page and the kEvery
// rows. Checking the whole table takes a run under each page it names.
TEST(CaseMapping, TableOfCasesForTheActiveCodePage) {
  const unsigned code_page = ActiveCodePage();
  int checked = 0;
  for (const CaseRow& row : kRows) {
    if (row.code_page != kEvery && row.code_page != code_page) continue;
    for (const NamedFunction& function : kFunctions) {
      if ((row.functions & function.flag) == 0) continue;
      // The member access binds tighter than the .* operator, so this picks the module's function
      // through function.member and then calls it with the row's input.
      const std::string result = CallText(Module().*function.member, row.input);
      // The texts are compared through Hex so that a failure shows bytes that may not be printable
      // or valid in the terminal's encoding.
      EXPECT_EQ(Hex(result), Hex(row.expected))
          << function.name << ", code page " << code_page << ": " << row.what;
      ++checked;
    }
  }
  // Guards against a pass in which nothing ran. The seven kEvery rows alone give 16 checks: six
  // rows with two entry points each and one with four.
  EXPECT_GT(checked, 0);
}

// Whatever the bytes mean in the code page, valid or not, byte-wise mapping keeps their count.
TEST(CaseMapping, ByteWisePairKeepsTheLengthOfAnyBytes) {
  // Starts at 1 because a zero byte would end the argument early, which leaves 255 bytes. In a
  // double-byte page neighbouring values also form pairs, so the text mixes valid characters with
  // invalid sequences.
  std::string every_byte;
  for (int byte = 1; byte < 256; ++byte) every_byte += static_cast<char>(byte);
  for (TextFunction function : {Module().upper_case, Module().lower_case}) {
    EXPECT_EQ(CallText(function, every_byte.c_str()).size(), every_byte.size());
    // The literal holds five characters before its own NUL, but the function gets only a pointer
    // and can see just "ab", hence 2.
    EXPECT_EQ(CallText(function, "ab\0cd").size(), 2u) << "stops at the first NUL";
  }
}

}  // namespace
