// The computations in a code page named by number, called directly (the module's code linked
// in): what a routine declared in a character set gets. In each Windows ANSI code page they must
// give what the thread-page functions give when that page is the thread's, on every byte and
// byte pair and on the recorded corpus; and they must give it whatever the thread's page is.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <langinfo.h>
#endif

#include "Kl_StrConv.h"
#include "character_sets.h"
#include "code_page_services.h"

namespace {

using Units = std::basic_string<WCHAR>;

std::string Hex(const std::string& bytes) {
  std::string text;
  char digits[4];
  for (unsigned char byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", byte);
    text += digits;
  }
  return text;
}

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t at = 0; at + 1 < hex.size(); at += 2)
    bytes += static_cast<char>(std::stoul(hex.substr(at, 2), nullptr, 16));
  return bytes;
}

std::string Text(const kl::WorkText& text) { return std::string(text.data(), text.size()); }

Units Decode(UINT page, const std::string& bytes) {
  Units units(bytes.size(), WCHAR());
  const int count = MultiByteToWideChar(page, 0, bytes.data(), static_cast<int>(bytes.size()), &units[0],
                                        static_cast<int>(units.size()));
  units.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
  return units;
}

std::string Encode(UINT page, const Units& units) {
  std::string bytes(units.size() * 4, '\0');
  const int count = WideCharToMultiByte(page, 0, units.data(), static_cast<int>(units.size()), &bytes[0],
                                        static_cast<int>(bytes.size()), nullptr, nullptr);
  bytes.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
  return bytes;
}

// The Windows ANSI code page of the thread, as the run's locale names it (KELMAR_EXPECT_CODE_PAGE,
// checked by main); 0 for another page.
unsigned ThreadAnsiPage() {
  const char* expected = std::getenv("KELMAR_EXPECT_CODE_PAGE");
  const unsigned page = expected != nullptr ? static_cast<unsigned>(std::strtoul(expected, nullptr, 10)) : 0;
  return page == 874 || page == 932 || page == 936 || page == 949 || page == 950 ||
                 (page >= 1250 && page <= 1258)
             ? page
             : 0;
}

bool IsDoubleBytePage(unsigned page) { return page == 932 || page == 936 || page == 949 || page == 950; }

// What a byte, or a lead byte and a byte that cannot follow it, reads as where it is no text.
WCHAR DefaultUnit(unsigned page) {
  if (!IsDoubleBytePage(page)) return 0xFFFD;
  const Units units = Decode(page, "\x81\x7F");
  return units.empty() ? 0xFFFD : units[0];
}

// Every byte but NUL, and in a double-byte page every pair of a lead byte that reads as one unit.
std::vector<std::string> Characters(unsigned page) {
  std::vector<std::string> characters;
  for (unsigned byte = 1; byte < 256; ++byte) characters.push_back(std::string(1, static_cast<char>(byte)));
  if (!IsDoubleBytePage(page)) return characters;
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
      if (Decode(CP_THREAD_ACP, pair).size() == 1) characters.push_back(pair);
    }
  return characters;
}

enum class Kept { kNo, kNoText, kOtherLength };

// Where the module keeps a character that the thread-page service rewrites: bytes that are no
// text (read as the default unit), and a character whose mapped form has another byte length.
Kept KeptByTheModule(unsigned page, const std::string& character, bool upper) {
  Units units = Decode(CP_THREAD_ACP, character);
  if (units.size() != 1) return Kept::kNoText;
  const WCHAR unit = units[0];
  const bool default_unit = unit == DefaultUnit(page) || unit == 0xFFFD || unit == '?';
  if (default_unit && Encode(CP_THREAD_ACP, units) != character) return Kept::kNoText;
  (upper ? CharUpperBuffW : CharLowerBuffW)(&units[0], 1);
  return Encode(CP_THREAD_ACP, units).size() != character.size() ? Kept::kOtherLength : Kept::kNo;
}

std::string ThreadCase(const std::string& text, bool upper) {
  std::string mapped = text;
  (upper ? CharUpperBuffA : CharLowerBuffA)(&mapped[0], static_cast<DWORD>(mapped.size()));
  return mapped;
}

std::string PageCase(unsigned page, const std::string& text, bool upper) {
  std::string mapped = text;
  (upper ? kl::CharUpperBuffInCodePage : kl::CharLowerBuffInCodePage)(page, &mapped[0],
                                                                       static_cast<DWORD>(mapped.size()));
  return mapped;
}

// The six computations, in the thread's page and in a named one.
struct Computation {
  const char* name;
  bool byte_wise;
  kl::WorkText (*in_thread_page)(kl::ArgumentText);
  kl::WorkText (*in_pages)(kl::ArgumentText, kl::TextPages);
};
const Computation kComputations[] = {
    {"UpperCase", true, kl::UpperCase, kl::UpperCase},
    {"LowerCase", true, kl::LowerCase, kl::LowerCase},
    {"StrConvUpperWide", false, kl::StrConvUpperWide, kl::StrConvUpperWide},
    {"StrConvLowerWide", false, kl::StrConvLowerWide, kl::StrConvLowerWide},
    {"StrConvWide", false, kl::StrConvWide, kl::StrConvWide},
    {"StrConvHalf", false, kl::StrConvHalf, kl::StrConvHalf},
};

std::string InPage(const Computation& computation, unsigned page, const std::string& text) {
  return Text(computation.in_pages(kl::ArgumentText(text.data(), text.size()), kl::TextPages{page, page}));
}

TEST(ExplicitCodePage, EveryCharacterMapsAsWhereThePageIsTheThreads) {
  const unsigned page = ThreadAnsiPage();
  if (page == 0) GTEST_SKIP() << "the thread's page is no Windows ANSI code page";
  std::size_t compared = 0, no_text = 0, other_length = 0;
  for (const std::string& character : Characters(page)) {
    for (const bool upper : {true, false}) {
      const std::string in_page = PageCase(page, character, upper);
      const std::string in_thread = ThreadCase(character, upper);
      if (in_page == in_thread) {
        ++compared;
        continue;
      }
      const Kept kept = KeptByTheModule(page, character, upper);
      (kept == Kept::kNoText ? no_text : other_length) += kept != Kept::kNo;
      EXPECT_TRUE(in_page == character && kept != Kept::kNo)
          << page << (upper ? " upper " : " lower ") << Hex(character) << ": " << Hex(in_page)
          << ", the thread's page gives " << Hex(in_thread);
    }
    // Through UTF-16 and width nothing is kept: the same bytes exactly.
    for (const Computation& computation : kComputations) {
      if (computation.byte_wise) continue;
      EXPECT_EQ(Hex(InPage(computation, page, character)),
                Hex(Text(computation.in_thread_page(kl::ArgumentText(character.data(), character.size())))))
          << page << " " << computation.name << " " << Hex(character);
    }
  }
  std::printf("code page %u: %zu byte-wise mappings as the thread's; kept: %zu of bytes that are "
              "no text, %zu of another length\n", page, compared, no_text, other_length);
  EXPECT_GT(compared, 50 * other_length);
}

// The record's texts of every page, with the thread in whatever page the run has. Byte-wise
// results the record marks as kept ('~': another length, '!': bytes that are no text) are where
// the Windows services move or rewrite bytes and the module keeps them.
TEST(ExplicitCodePage, TheRecordedTextsOfEveryPageMapAsRecordedInAnyThreadPage) {
  const char* path = std::getenv("KELMAR_CODE_PAGE_CORPUS");
  ASSERT_NE(path, nullptr);
  std::ifstream file(path);
  ASSERT_TRUE(file) << path;
  std::string line;
  std::size_t texts = 0;
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string kind, input;
    unsigned page = 0;
    if (!(fields >> kind >> page >> input) || kind != "T") continue;
    ++texts;
    const std::string text = FromHex(input);
    for (const Computation& computation : kComputations) {
      std::string field;
      fields >> field;
      if (!field.empty() && (field[0] == '~' || field[0] == '!')) continue;
      const std::string expected = field == "-" ? text : field == "=" ? "" : FromHex(field);
      EXPECT_EQ(Hex(InPage(computation, page, text)), Hex(expected))
          << page << " " << computation.name << " " << input;
    }
  }
  EXPECT_GT(texts, 4000u);
}

// Each character set's code page reads its own bytes, whatever the thread's page.
TEST(CharacterSets, EachSetReadsInItsCodePage) {
  struct Case {
    unsigned id;
    const char* name;
    const char* bytes;
    WCHAR unit;
  };
  const Case cases[] = {
      {2, "ASCII", "A", 0x0041},           {3, "UNICODE_FSS", "\xC3\xA4", 0x00E4},
      {4, "UTF8", "\xE3\x81\x82", 0x3042}, {5, "SJIS_0208", "\x82\xA0", 0x3042},
      {6, "EUCJ_0208", "\xA4\xA2", 0x3042}, {10, "DOS437", "\x81", 0x00FC},
      {11, "DOS850", "\xD5", 0x0131},      {16, "DOS858", "\xD5", 0x20AC},
      {9, "DOS737", "\x80", 0x0391},       {17, "DOS862", "\x80", 0x05D0},
      {48, "DOS866", "\xA0", 0x0430},      {21, "ISO8859_1", "\xE4", 0x00E4},
      {22, "ISO8859_2", "\xB1", 0x0105},   {35, "ISO8859_5", "\xD0", 0x0430},
      {37, "ISO8859_7", "\xC1", 0x0391},   {39, "ISO8859_9", "\xFD", 0x0131},
      {40, "ISO8859_13", "\xE0", 0x0105},  {44, "KSC_5601", "\xB0\xA1", 0xAC00},
      {52, "WIN1251", "\xE0", 0x0430},     {53, "WIN1252", "\x80", 0x20AC},
      {56, "BIG_5", "\xA4\x40", 0x4E00},   {57, "GB_2312", "\xB0\xA1", 0x554A},
      {63, "KOI8R", "\xC1", 0x0430},       {64, "KOI8U", "\xA4", 0x0454},
      {66, "TIS620", "\xA1", 0x0E01},      {67, "GBK", "\x81\x40", 0x4E02},
      {68, "CP943C", "\x82\xA0", 0x3042},  {69, "GB18030", "\x81\x30\x81\x30", 0x0080},
  };
  for (const Case& c : cases) {
    const kl::CharacterSet* set = kl::CharacterSetOf(c.id);
    ASSERT_NE(set, nullptr) << c.name;
    EXPECT_STREQ(set->name, c.name);
    ASSERT_TRUE(set->has_code_page) << c.name;
#if defined(_WIN32)
    // Windows has every one of these pages; Wine lacks some (858, 54936), and there a routine
    // in that set is an error when it is set up.
    if (!kl::CodePageAvailable(set->code_page)) {
      std::printf("%s: code page %u is not available here\n", c.name, set->code_page);
      continue;
    }
#endif
    EXPECT_TRUE(kl::CodePageAvailable(set->code_page)) << c.name << " " << set->code_page;
    EXPECT_EQ(Decode(set->code_page, c.bytes), Units(1, c.unit)) << c.name;
    EXPECT_EQ(kl::CharacterCount(c.bytes, std::strlen(c.bytes), set->code_page), 1u) << c.name;
  }
  for (const unsigned id : {0u, 1u}) EXPECT_EQ(kl::CharacterSetOf(id)->code_page, CP_THREAD_ACP);
  // NEXT and CYRL have no Windows code page; 7 names no set.
  for (const unsigned id : {19u, 50u}) EXPECT_FALSE(kl::CharacterSetOf(id)->has_code_page) << id;
  EXPECT_EQ(kl::CharacterSetOf(7), nullptr);
}

// A result's characters, which a routine counts against its declared length: the UTF-16 units
// of its conversion that are no trail surrogate, however the platform counts them. Long texts
// pass the counter's blocks and the sums it makes after 255 of them.
TEST(CharacterSets, CharacterCountIsThatOfTheConversion) {
  const auto repeated = [](const std::string& piece, std::size_t bytes) {
    std::string text;
    while (text.size() + piece.size() <= bytes) text += piece;
    return text;
  };
  const std::string mixed = "a\xC3\xA9\xE3\x81\x82\xF0\x9F\x98\x80 \xEF\xBD\xB1";
  const std::string texts[] = {
      "",
      "x",
      mixed,
      repeated("abcdefgh", 8160),
      repeated("abcdefgh", 9000) + "\xC3\xA9",
      repeated("\xE3\x81\x82", 9000) + "z",
      repeated(mixed, 20000),
      "\x80" + repeated(mixed, 100),            // a trail byte with no lead
      repeated(mixed, 100) + "\xE3\x81",       // a character cut short
      "\xC0\x80\xED\xA0\x80\xF5\x80\x80\x80",  // overlong, a surrogate, past U+10FFFF
  };
  for (const UINT page : {static_cast<UINT>(CP_UTF8), 932u, 1252u}) {
    for (const std::string& text : texts) {
      std::size_t expected = 0;
      for (const WCHAR unit : Decode(page, text)) expected += (unit & 0xFC00) != 0xDC00;
      EXPECT_EQ(kl::CharacterCount(text.data(), text.size(), page), expected)
          << "page " << page << ", " << text.size() << " bytes from " << Hex(text.substr(0, 12));
    }
  }
}

// An argument in one set and a result in another: read in the one, written in the other.
TEST(ExplicitCodePage, ArgumentAndResultInPagesOfTheirOwn) {
  struct Case {
    const char* name;
    kl::WorkText (*compute)(kl::ArgumentText, kl::TextPages);
    kl::TextPages pages;
    std::string argument;
    std::string expected;
  };
  const Case cases[] = {
      {"upper 1252 -> UTF-8", kl::UpperCase, {1252, CP_UTF8}, "gr\xFC\xDF" "e", "GR\xC3\x9C\xC3\x9F" "E"},
      {"lower UTF-8 -> 1251", kl::LowerCase, {CP_UTF8, 1251}, "\xD0\x90\xD0\x91z", "\xE0\xE1z"},
      {"upper wide 932 -> UTF-8", kl::StrConvUpperWide, {932, CP_UTF8}, "\x82\x81x", "\xEF\xBC\xA1X"},
      {"full width 1252 -> 932", kl::StrConvWide, {1252, 932}, "a\xA5", "\x82\x81\x81\x8F"},
      {"half width 932 -> UTF-8", kl::StrConvHalf, {932, CP_UTF8}, "\x83\x4B\x82\x60",
       "\xEF\xBD\xB6\xEF\xBE\x9E" "A"},
      // A character the result's page lacks is its best fit there, or '?'.
      {"upper UTF-8 -> 1252", kl::UpperCase, {CP_UTF8, 1252}, "\xC4\x81\xE3\x81\x82", "A?"},
      {"upper 1252 -> 1252", kl::UpperCase, {1252, 1252}, "\xFF\xE9", "\x9F\xC9"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Hex(Text(c.compute(kl::ArgumentText(c.argument.data(), c.argument.size()), c.pages))),
              Hex(c.expected))
        << c.name;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
#if !defined(_WIN32)
  // A locale that is not installed would pass as the C locale.
  if (const char* expected = std::getenv("KELMAR_EXPECT_CODE_PAGE")) {
    const std::string codeset = nl_langinfo(CODESET);
    const unsigned page = static_cast<unsigned>(std::strtoul(expected, nullptr, 10));
    const bool ansi = ThreadAnsiPage() != 0;
    if (ansi && Decode(CP_THREAD_ACP, "\x80\xA4\xE4") != Decode(page, "\x80\xA4\xE4")) {
      std::fprintf(stderr, "the locale's codeset %s is not code page %u: is it installed?\n",
                   codeset.c_str(), page);
      return 2;
    }
  }
#else
  if (const char* expected = std::getenv("KELMAR_EXPECT_CODE_PAGE")) {
    if (GetACP() != std::strtoul(expected, nullptr, 10)) {
      std::fprintf(stderr, "active code page %u, expected %s\n", GetACP(), expected);
      return 2;
    }
  }
#endif
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
