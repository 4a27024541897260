// Half-width and full-width forms through the user's default locale, per code page, and texts
// whose mapped form does not fit a small buffer.
#include <gtest/gtest.h>

#include <string>

#include "kelmar_module.h"

namespace {

// Selects which of the module's two conversions a row exercises. Function() turns it into the
// pointer to call, and the table test also uses it to name the export in a failure message.
enum WidthFunction { kFull, kHalf };

// One conversion and its outcome. Both strings are zero-terminated bytes in the encoding of the
// row's own code page, so a row cannot hold an embedded zero byte.
struct WidthRow {
  unsigned code_page;  // 0: every ASCII-based page
  WidthFunction function;
  const char* input;
  const char* expected;
  const char* what;
};

// Shares the field with real page numbers; the table test lets rows carrying it through whatever
// page is active.
constexpr unsigned kEvery = 0;
constexpr unsigned kUtf8 = 65001;

// A pair can merge while its neighbours grow: in the first 932 kFull row the four ASCII characters
// become two bytes each and b6 de becomes the single character 83 4b, so 6 bytes turn into 10. A
// hex escape takes in every hex digit after it, which is why a literal ending in \x9e is closed
// before a following "A".
const WidthRow kRows[] = {
    {kEvery, kHalf, "0123 abc", "0123 abc", "ASCII has no narrower form"},

    {932, kFull, "abc \xb6\xde", "\x82\x81\x82\x82\x82\x83\x81\x40\x83\x4b", "ASCII, space, ka + voiced mark"},
    {932, kHalf, "\x83\x4b\x82\x60", "\xb6\xde\x41", "ga splits, full-width A"},
    {932, kFull, "\xb3\xde\xca\xdf\xca\xde", "\x83\x94\x83\x70\x83\x6f", "vu, pa, ba composed"},
    {932, kHalf, "\x83\x94\x83\x70", "\xb3\xde\xca\xdf", "vu, pa split"},
    {932, kHalf, "\x81\x41\x81\x42\x81\x75\x81\x76", "\xa4\xa1\xa2\xa3", "ideographic comma, stop, brackets"},
    {932, kFull, "\xa4\xa1\xa2\xa3", "\x81\x41\x81\x42\x81\x75\x81\x76", "half-width punctuation"},
    {932, kHalf, "\x82\x4f\x82\x50\x81\x40", "01 ", "full-width digits, ideographic space"},
    {932, kFull, "\\~\"'", "\\\x81\x60\xfa\x57\xfa\x56", "backslash kept; tilde, quotes widened"},
    {932, kFull, "\xde", "?", "voiced mark alone has no character in the code page"},
    {932, kFull, "\xb1\xde", "\x83\x41?", "a + voiced mark does not compose"},
    {932, kFull, "\x82\xab\xde\x83\x5e\xde", "\x82\xab?\x83\x5e?",
     "a voiced mark after hiragana ki or full-width ta does not compose"},
    {932, kFull, "\x80\xa0\xfd", "\x80\xa0\xfd", "bytes read as U+0080 and U+F8F0, U+F8F1 come back"},
    {932, kHalf, "\x81\x66\x81\x68\x81\x8f", "'\"\\", "curly quotes, full-width yen"},
    {932, kHalf, "\x81\x5f\x82\xaa\x83\x95", "\x81\x5f\x82\xaa\x83\x95", "full-width backslash, hiragana, small ka"},
    {932, kHalf, "\x81\x91\x81\x92\x81\xca\x81\x50", "\x81\x91\x81\x92\x81\xca\x81\x50",
     "full-width cent, pound, not, macron have no narrow form here"},
    {932, kFull, "a\x82", "\x82\x81\x81\x45", "lone lead byte read as a middle dot"},
    {932, kHalf, "a\x82", "a\xa5", "lone lead byte read as a middle dot"},

    {1252, kFull, "abc", "abc", "full-width forms come back as ASCII"},
    {1252, kFull, "\xa2\xa3\xa5\xa6\xac\xaf", "??????", "full-width signs are not in the code page"},
    {1252, kHalf, "\xa2\xa3\xa5\xa6\xac\xaf\xe9", "\xa2\xa3\xa5\xa6\xac\xaf\xe9", "nothing narrower"},

    {kUtf8, kFull, "abc \xef\xbd\xb6\xef\xbe\x9e",
     "\xef\xbd\x81\xef\xbd\x82\xef\xbd\x83\xe3\x80\x80\xe3\x82\xac", "ASCII, space, ka + voiced mark"},
    {kUtf8, kHalf, "\xe3\x82\xac\xef\xbc\xa1", "\xef\xbd\xb6\xef\xbe\x9e" "A", "ga splits, full-width A"},
    {kUtf8, kFull, "\xef\xbd\xb3\xef\xbe\x9e\xef\xbe\x8a\xef\xbe\x9f", "\xe3\x83\xb4\xe3\x83\x91", "vu, pa"},
    {kUtf8, kFull, "\xe3\x81\x8d\xef\xbe\x9e\xe3\x82\xbf\xef\xbe\x9f",
     "\xe3\x81\x8d\xe3\x82\x99\xe3\x82\xbf\xe3\x82\x9a",
     "marks after hiragana ki and full-width ta become combining marks"},
    {kUtf8, kFull, "\xe3\x83\xb0\xef\xbe\x9e\xe3\x83\xbd\xef\xbe\x9e", "\xe3\x83\xb8\xe3\x83\xbe",
     "wi and the iteration mark, which have no half-width form, compose"},
    {kUtf8, kHalf, "\xe3\x80\x81\xe3\x80\x82\xe3\x80\x8c\xe3\x80\x8d",
     "\xef\xbd\xa4\xef\xbd\xa1\xef\xbd\xa2\xef\xbd\xa3", "ideographic comma, stop, brackets"},
    {kUtf8, kFull, "\xc2\xa2\xc2\xa3\xc2\xa5\xc2\xa6\xc2\xac\xc2\xaf\xe2\x82\xa9",
     "\xef\xbf\xa0\xef\xbf\xa1\xef\xbf\xa5\xef\xbf\xa4\xef\xbf\xa2\xef\xbf\xa3\xef\xbf\xa6",
     "cent, pound, yen, broken bar, not, macron, won"},
    {kUtf8, kFull, "\xef\xbe\xa1", "\xe3\x84\xb1", "half-width Hangul to compatibility jamo"},
    {kUtf8, kHalf, "\xe3\x84\xb1", "\xef\xbe\xa1", "compatibility jamo to half-width Hangul"},
    {kUtf8, kHalf, "\xe3\x83\xb8", "\xe3\x83\xb0\xef\xbe\x9e", "vi: full-width base, half-width mark"},
    {kUtf8, kFull, "\\", "\\", "backslash kept"},
    {kUtf8, kHalf, "\xef\xbc\xbc", "\xef\xbc\xbc", "full-width backslash kept"},

    {20932, kFull, "a", "\xa3\xe1", "EUC-JP full-width a"},
    {20932, kHalf, "\xa3\xc1\xa5\xac", "A\x8e\xb6\x8e\xde", "EUC-JP full-width A, ga"},
};

// Anything other than kFull selects half_width.
TextFunction Function(WidthFunction function) {
  return function == kFull ? Module().full_width : Module().half_width;
}

TEST(WidthMapping, TableOfCasesForTheActiveCodePage) {
  // ASSERT rather than EXPECT, because the loop below would otherwise call through a null pointer.
  ASSERT_NE(Module().full_width, nullptr);
  ASSERT_NE(Module().half_width, nullptr);
  const unsigned code_page = ActiveCodePage();
  for (const WidthRow& row : kRows) {
    // Rows for other pages are passed over silently. A run under 932 checks the kEvery row and the
    // 932 rows only, so covering the whole table takes one run per page.
    if (row.code_page != kEvery && row.code_page != code_page) continue;
    // EXPECT lets the remaining rows run after a mismatch; row.what then tells which case failed.
    EXPECT_EQ(Hex(CallText(Function(row.function), row.input)), Hex(row.expected))
        << (row.function == kFull ? "Kl_StrConvWide" : "Kl_StrConvHalf") << ", code page "
        << code_page << ": " << row.what;
  }
}

// Needed because std::string(n, c) repeats a single char, while a full-width letter takes two or
// three bytes. Zero times gives an empty string.
std::string Repeat(const std::string& piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// The bytes of full-width 'a' and their count per ASCII letter in the active code page.
std::string FullWidthA() {
  switch (ActiveCodePage()) {
    case 932: return "\x82\x81";
    case 20932: return "\xa3\xe1";
    case kUtf8: return "\xef\xbd\x81";
    // Empty means the page has no full-width letters, which the caller takes as its cue to skip.
    default: return "";
  }
}

// Results around the size of a 256-byte buffer, and far beyond it, come back whole.
TEST(WidthMapping, ResultsOfAnyLengthComeBackWhole) {
  const std::string wide_a = FullWidthA();
  if (wide_a.empty()) GTEST_SKIP() << "no full-width letters in this code page";
  // The counts straddle 256 bytes for both letter sizes: 127 and 128 two-byte letters give 254 and
  // 256 bytes, 84, 85 and 86 three-byte letters give 252, 255 and 258. 3000 letters give 6000 or
  // 9000.
  for (std::size_t letters : {std::size_t{84}, std::size_t{85}, std::size_t{86}, std::size_t{127},
                              std::size_t{128}, std::size_t{3000}}) {
    const std::string result = CallText(Module().full_width, std::string(letters, 'a').c_str());
    // Checked apart from the content so that a cut-off result shows up as a plain byte count.
    EXPECT_EQ(result.size(), letters * wide_a.size()) << letters << " letters";
    EXPECT_EQ(result, Repeat(wide_a, letters)) << letters << " letters";
  }
  // Exactly 255 bytes: 127 two-byte letters and the one-byte backslash, or 85 three-byte ones.
  const std::size_t two_byte_letters = wide_a.size() == 2 ? 127 : 85;
  // Two-byte letters alone only reach even sizes, so one character that stays a single byte is
  // needed: 127 * 2 + 1 = 255.
  const std::string tail = wide_a.size() == 2 ? "\\" : "";
  const std::string exact = CallText(Module().full_width,
                                     (std::string(two_byte_letters, 'a') + tail).c_str());
  // With its terminating zero, a result of this size fills 256 bytes exactly.
  EXPECT_EQ(exact.size(), 255u);

  // The opposite direction shrinks the text: 6000 or 9000 bytes go in and 3000 come out, still far
  // more than 256. The temporary string lives until the full expression ends, so its c_str() stays
  // valid throughout the call.
  const std::string narrow = CallText(Module().half_width, Repeat(wide_a, 3000).c_str());
  EXPECT_EQ(narrow, std::string(3000, 'a'));
}

}  // namespace
