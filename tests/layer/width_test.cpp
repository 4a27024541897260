// Width mapping of UTF-8 text: with room for any growth the layer maps in one pass (where its
// UTF-8 kernels take only ASCII, and text short or all ASCII); else, and with only the room the
// answer needs, it decodes, maps and encodes; UTF-16 text maps as the same text in UTF-8. The one pass,
// called here directly (at every vector level for long ASCII runs, which its kernels take), and
// the services with either room must give the same bytes, for text of
// every kind the width maps treat apart (kana with marks to compose or split, ASCII, signs, text
// that is no UTF-8, characters past the basic plane, NULs).
#include <gtest/gtest.h>
#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "linux/code_pages.h"
#include "linux/utf8_kernels.h"
#include "linux/width_tables.h"
#include "linux/utf8_text.h"
#include "code_page_record.h"
#include "platform.h"
#include "width_passes.h"

namespace {

std::string Mapped(DWORD flag, const std::string& text, bool ample) {
  const int count = static_cast<int>(text.size());
  const int needed = LCMapStringA(GetUserDefaultLCID(), flag, text.data(), count, nullptr, 0);
  EXPECT_GT(needed, 0);
  std::string room(ample ? text.size() * 3 + 8 : static_cast<std::size_t>(needed), '#');
  const int written = LCMapStringA(GetUserDefaultLCID(), flag, text.data(), count, room.data(),
                                   static_cast<int>(room.size()));
  EXPECT_EQ(written, needed);
  room.resize(written < 0 ? 0 : static_cast<std::size_t>(written));
  return room;
}

// The one pass with the kernels of a level (nullptr: none), into the room it asks for; bytes
// written past that room show as a trailing "past the room".
std::string OnePassWith(const kl::linux_layer::Utf8Kernels* kernels, DWORD flag, const std::string& text) {
  constexpr std::size_t kGuard = 32;
  const std::size_t room_size = text.size() * 3 + 8;
  std::string room(room_size + kGuard, '#');
  const std::size_t written = kl::linux_layer::MapUtf8WidthWith(
      kernels, reinterpret_cast<const unsigned char*>(text.data()), text.size(), flag == LCMAP_FULLWIDTH, room.data());
  const bool guard_kept = room.compare(room_size, kGuard, std::string(kGuard, '#')) == 0;
  room.resize(written);
  return guard_kept ? room : room + " past the room";
}

std::string OnePass(DWORD flag, const std::string& text) {
  return OnePassWith(kl::linux_layer::ChosenUtf8Kernels(), flag, text);
}

// Random texts of the pieces above, the same on every run.
std::vector<std::string> RandomTexts() {
  const std::vector<std::string> pieces = {
      "a", "The quick fox ", "\\", "~",                              // ASCII, the yen sign's byte
      "\xEF\xBD\xB6", "\xEF\xBE\x9E", "\xEF\xBE\x8A", "\xEF\xBE\x9F",  // ｶ ﾞ ﾊ ﾟ
      "\xE3\x82\xAC", "\xE3\x83\x91", "\xE3\x83\xB0", "\xE3\x83\xBD",  // ガ パ ヰ ヽ
      "\xE3\x81\x8B", "\xE3\x82\x9B", "\xE3\x83\xB8",                  // か ゛ ヸ
      "\xEF\xBC\xA1", "\xE3\x80\x80", "\xC2\xA2", "\xE2\x80\x9C",      // Ａ, ideographic space, ¢, “
      "\xF0\x9F\x98\x80", "\xE3\x81", "\x80", "\xC3", "\xED\xA0\x80",  // past the BMP; no UTF-8
      std::string(1, '\0'), "\xC3\xA9"};
  std::mt19937 random(22122026);
  std::vector<std::string> texts;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int count = 1 + static_cast<int>(random() % 30);
    for (int i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
    texts.push_back(text);
  }
  return texts;
}

TEST(Utf8Width, OnePassGivesWhatDecodingMappingAndEncodingGive) {
  setenv("LC_ALL", "C", 1);  // the C locale reads text as UTF-8
  const std::vector<std::string> texts = RandomTexts();
  for (std::size_t round = 0; round < texts.size(); ++round)
    for (const DWORD flag : {LCMAP_FULLWIDTH, LCMAP_HALFWIDTH}) {
      const std::string exact = Mapped(flag, texts[round], false);
      ASSERT_EQ(Mapped(flag, texts[round], true), exact)
          << (flag == LCMAP_FULLWIDTH ? "full" : "half") << " width, round " << round;
      ASSERT_EQ(OnePass(flag, texts[round]), exact)
          << (flag == LCMAP_FULLWIDTH ? "full" : "half") << " width, one pass, round " << round;
    }
  unsetenv("LC_ALL");
}

// The one pass copies the characters a map keeps without decoding them: every unit of the basic
// plane (no surrogate), at the end of the text and before enough bytes for its word reads, after
// units a half-width mark composes with and before such marks, maps as the three passes map it.
TEST(Utf8Width, EveryUnitInOnePassMapsAsInThreePasses) {
  setenv("LC_ALL", "C", 1);
  const std::pair<const char*, const char*> contexts[] = {
      {"", ""},                                            // at the end: the bytes left are read one by one
      {"", "\xEF\xBE\x9E" "abcdefgh"},                     // before ﾞ, with room for the word reads
      {"\xEF\xBD\xB6", "\xEF\xBE\x9F" "abcdefgh"},         // after ｶ, before ﾟ
      {"\xE3\x83\xB0", "\xEF\xBE\x9E" " \xE6\x97\xA5"},    // after ヰ, before ﾞ
      {"x\xC3\xA9", "\xEF\xBC\xA1" "12345678"}};           // after ASCII and é, before Ａ
  for (unsigned unit = 0; unit < 0x10000; ++unit) {
    if (unit >= 0xD800 && unit < 0xE000) continue;
    char bytes[4];
    const std::string character(bytes, kl::linux_layer::PutUtf8(bytes, unit));
    for (const auto& [before, after] : contexts) {
      const std::string text = before + character + after;
      for (const DWORD flag : {LCMAP_FULLWIDTH, LCMAP_HALFWIDTH})
        ASSERT_EQ(OnePass(flag, text), Mapped(flag, text, false))
            << (flag == LCMAP_FULLWIDTH ? "full" : "half") << " width, unit " << std::hex << unit << " after '"
            << before << "'";
    }
  }
  unsetenv("LC_ALL");
}

// Long runs of ASCII, which the kernels take a block at a time (to full width where the width
// tables give ASCII the forms they write, as Windows' do): every byte at every place of a run,
// the run starting right after characters of each length, gives at every level what the one
// pass gives alone.
TEST(Utf8Width, LongAsciiRunsMapAtEveryLevelAsWithoutKernels) {
  ASSERT_TRUE(kl::linux_layer::WidthTablesOfBasicPlane().full_ascii_as_kernels_write);
  std::string run;
  for (unsigned i = 0; i < 53; ++i) run += static_cast<char>(0x20 + i * 7 % 0x5F);  // all of 20-7E in turn
  const char* const befores[] = {"", "x", "Ã©", "ï½¶", "ð"};  // é ｶ and past the BMP
  int levels = 0;
  for (const auto level : {kl::linux_layer::VectorLevel::kSse2, kl::linux_layer::VectorLevel::kAvx2}) {
    const kl::linux_layer::Utf8Kernels* kernels = kl::linux_layer::Utf8KernelsAt(level);
    if (kernels == nullptr) continue;
    ++levels;
    for (const char* before : befores)
      for (std::size_t place = 0; place < run.size(); ++place)
        for (unsigned byte = 0; byte < 256; ++byte) {
          std::string text = before + run;
          text[std::char_traits<char>::length(before) + place] = static_cast<char>(byte);
          for (const DWORD flag : {LCMAP_FULLWIDTH, LCMAP_HALFWIDTH})
            ASSERT_EQ(OnePassWith(kernels, flag, text), OnePassWith(nullptr, flag, text))
                << (flag == LCMAP_FULLWIDTH ? "full" : "half") << " width, byte " << byte << " at " << place
                << " after '" << before << "'";
        }
  }
  EXPECT_GT(levels, 0);
}

// The text kernels take blocks of any text from the start of a character and stop before what
// they leave to the loop. Every unit of the basic plane and every lead and second byte (with a
// few third bytes, and the lead forms of four bytes), at each place in a block and across its
// end, after what a kernel copies or maps (to full width a katakana a half-width mark after it
// composes with among them), must map at every level with the kernel as the one pass maps them
// alone, in both directions.
struct TextKernelCase {
  std::string filler;                   // text the kernel takes, to stand before and after
  std::vector<std::string> every_last;  // what stands right before the character
};

class TextKernel : public ::testing::TestWithParam<bool> {};

TEST_P(TextKernel, MapsEveryCharacterAtEveryPlaceAsWithoutKernels) {
  const bool full = GetParam();
  const kl::linux_layer::WidthTables& tables = kl::linux_layer::WidthTablesOfBasicPlane();
  ASSERT_TRUE(full ? tables.full_text_as_kernels_write : tables.half_text_as_kernels_write);
  std::vector<const kl::linux_layer::Utf8Kernels*> levels;
  for (const auto level : {kl::linux_layer::VectorLevel::kSse2, kl::linux_layer::VectorLevel::kAvx2})
    if (const auto* kernels = kl::linux_layer::Utf8KernelsAt(level);
        kernels != nullptr && (full ? kernels->full_width_text != nullptr : kernels->half_width_text != nullptr))
      levels.push_back(kernels);
  if (levels.empty()) GTEST_SKIP() << "no level of this processor has the kernel";
  // To full width ASCII it widens among kanji it copies; to half width full-width Latin, a
  // katakana and a voiced one it maps among what it copies. 日 ヰ ガ Ａ
  const TextKernelCase direction =
      full ? TextKernelCase{"a\xE6\x97\xA5" "b c\xC3\xA9" "d",
                            {"a", "\xE6\x97\xA5", "\xE3\x83\xB0", "\xE3\x82\xAC", "\\"}}
           : TextKernelCase{"a\xE6\x97\xA5\xEF\xBC\xA1" "b\xE3\x83\x86" "c\xC3\xA9\xE3\x82\xAC" "d",
                            {"a", "\xE6\x97\xA5", "\xEF\xBC\xA1", "\xE3\x82\xAC", "\xE3\x80\x80"}};
  const std::size_t after = full ? 40 : 72;  // the half-width kernel wants two blocks left
  std::string fill;
  while (fill.size() < 80) fill += direction.filler;
  const std::vector<std::string> some_lasts = {"a", direction.every_last[3]};
  const std::vector<std::size_t> every_place = {0, 1, 2, 7, 8, 29, 30, 31, 32, 33};
  const std::vector<std::size_t> edge_places = {0, 30, 31, 33};
  // The buffers are kept from check to check: this test makes millions of texts.
  std::string text, alone(256, '#'), with_kernel(256, '#');
  const std::string guard(32, '#');
  const auto one_pass = [&](const kl::linux_layer::Utf8Kernels* kernels, std::string& room) {
    const std::size_t room_size = text.size() * 3 + 8;
    room.assign(room_size + guard.size(), '#');
    const std::size_t written = kl::linux_layer::MapUtf8WidthWith(
        kernels, reinterpret_cast<const unsigned char*>(text.data()), text.size(), full, room.data());
    EXPECT_EQ(room.compare(room_size, guard.size(), guard), 0) << "written past the room";
    room.resize(written);
  };
  const auto check = [&](const std::string& character, const std::vector<std::size_t>& places,
                         const std::vector<std::string>& lasts) {
    for (const std::size_t place : places)
      for (const std::string& last : lasts) {
        if (place < last.size()) continue;
        text.assign(fill, 0, place - last.size());
        text += last;
        text += character;
        text.append(fill, 0, after);
        one_pass(nullptr, alone);
        for (const auto* kernels : levels) {
          one_pass(kernels, with_kernel);
          ASSERT_EQ(with_kernel, alone) << "bytes " << kl_test::HexBytes(character) << " at " << place << " after "
                                        << kl_test::HexBytes(last);
        }
      }
  };
  for (unsigned unit = 0; unit < 0x10000; ++unit) {
    char bytes[4];
    check(std::string(bytes, kl::linux_layer::PutUtf8(bytes, unit)), every_place, direction.every_last);  // surrogates too
  }
  for (unsigned lead = 0x80; lead < 0x100; ++lead)
    for (unsigned second = 0; second < 0x100; ++second)
      for (const unsigned third : {0x41u, 0x80u, 0x9Eu, 0xBFu, 0xC0u}) {
        const char bytes[] = {static_cast<char>(lead), static_cast<char>(second), static_cast<char>(third)};
        check(std::string(bytes, 3), edge_places, some_lasts);
      }
  for (const char* four : {"\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF", "\xF0\x80\x80\x80", "\xF5\x80\x80\x80"})
    check(four, every_place, direction.every_last);
}

INSTANTIATE_TEST_SUITE_P(Utf8Width, TextKernel, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Full" : "Half"; });

std::basic_string<WCHAR> Units(const std::string& utf8) {
  std::basic_string<WCHAR> units(utf8.size(), WCHAR());
  const int count = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &units[0],
                                        static_cast<int>(units.size()));
  units.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
  return units;
}

// UTF-16 text maps as the same text does in UTF-8, into room of any size that holds it: twice the
// units, or exactly what the size query says; less is refused.
TEST(Utf16Width, MapsAsTheTextInUtf8) {
  setenv("LC_ALL", "C", 1);
  const LCID locale = GetUserDefaultLCID();
  for (const std::string& text : RandomTexts()) {
    const std::basic_string<WCHAR> units = Units(text);
    const int count = static_cast<int>(units.size());
    for (const DWORD flag : {LCMAP_FULLWIDTH, LCMAP_HALFWIDTH}) {
      const std::basic_string<WCHAR> expected = Units(Mapped(flag, text, true));
      const int needed = LCMapStringW(locale, flag, units.data(), count, nullptr, 0);
      ASSERT_EQ(needed, static_cast<int>(expected.size())) << text;
      for (const int room_size : {needed, count * 2}) {
        std::basic_string<WCHAR> room(static_cast<std::size_t>(room_size), u'#');
        const int written = LCMapStringW(locale, flag, units.data(), count, &room[0], room_size);
        ASSERT_EQ(written, needed) << text;
        ASSERT_EQ(room.substr(0, static_cast<std::size_t>(written)), expected) << text;
      }
      if (needed > 1) {
        std::basic_string<WCHAR> room(static_cast<std::size_t>(needed - 1), u'#');
        EXPECT_EQ(LCMapStringW(locale, flag, units.data(), count, &room[0], needed - 1), 0) << text;
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
      }
    }
  }
  unsetenv("LC_ALL");
}

// In a single-byte page each byte maps through a table of its own: every byte, with NULs and
// among ASCII long enough for the kernels, gives what decoding, mapping the units and encoding
// give, with room to spare, exactly the room and one byte short.
TEST(SingleByteWidth, EveryByteMapsAsDecodingMappingAndEncodingDo) {
  int pages = 0;
  for (const char* name : {"en_US.CP1252", "de_DE.ISO-8859-1", "el_GR.CP1253", "he_IL.CP1255", "ar_SA.CP1256",
                           "ru_RU.CP1251", "ru_RU.ISO-8859-5", "pl_PL.CP1250", "lt_LT.CP1257", "tr_TR.CP1254",
                           "vi_VN.CP1258", "th_TH.TIS-620"}) {
    locale_t locale = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
    ASSERT_NE(locale, static_cast<locale_t>(0)) << name << " is not among the test locales";
    ++pages;
    const std::string codeset = nl_langinfo_l(CODESET, locale);
    freelocale(locale);
    setenv("LC_ALL", name, 1);
    kl::linux_layer::CodePage& page = kl::linux_layer::CodePageForCodeset(codeset.c_str());
    ASSERT_EQ(page.kind, kl::linux_layer::CodePageKind::kSingleByte) << name;
    std::string text(40, 'x');
    for (unsigned byte = 0; byte < 256; ++byte) text += static_cast<char>(byte);
    text += std::string(40, 'Y') + '\0' + "\xA2\xB5 end";
    for (const DWORD flag : {LCMAP_FULLWIDTH, LCMAP_HALFWIDTH}) {
      const std::string expected = WidthThroughUnits(page, flag, text);
      EXPECT_EQ(Mapped(flag, text, true), expected) << name << (flag == LCMAP_FULLWIDTH ? " full" : " half");
      EXPECT_EQ(Mapped(flag, text, false), expected) << name << (flag == LCMAP_FULLWIDTH ? " full" : " half");
      std::string short_room(text.size() - 1, '#');
      EXPECT_EQ(LCMapStringA(GetUserDefaultLCID(), flag, text.data(), static_cast<int>(text.size()), &short_room[0],
                             static_cast<int>(short_room.size())),
                0);
      EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    }
  }
  EXPECT_EQ(pages, 12);
  unsetenv("LC_ALL");
}

// The user's locale is read from the environment on every call, as glibc reads LC_CTYPE's: the
// first of LC_ALL, LC_CTYPE and LANG that is set and not empty; a name no locale is installed
// under, or none, is the C locale (English, United States, as Windows reports it).
TEST(UserLocale, IsTheFirstOfLcAllLcCtypeAndLangThatIsSetAndNotEmpty) {
  constexpr const char* kVariables[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  std::optional<std::string> saved[3];
  for (std::size_t i = 0; i < 3; ++i)
    if (const char* value = std::getenv(kVariables[i])) saved[i] = value;
  struct Case {
    const char* values[3];  // nullptr: unset
    LCID lcid;
  };
  const Case cases[] = {
      {{nullptr, nullptr, nullptr}, 0x0409},
      {{"ja_JP.UTF-8", "ru_RU.CP1251", "ko_KR.CP949"}, 0x0411},
      {{"", "ru_RU.CP1251", "ko_KR.CP949"}, 0x0419},
      {{nullptr, "", "ko_KR.CP949"}, 0x0412},
      {{nullptr, nullptr, "ja_JP.WINDOWS-31J"}, 0x0411},
      {{"xx_YY.UTF-8", "ru_RU.CP1251", nullptr}, 0x0409},  // not installed: the C locale
      {{"", "", ""}, 0x0409},
      {{nullptr, "ko_KR.CP949", nullptr}, 0x0412},
  };
  for (const Case& test : cases) {
    for (std::size_t i = 0; i < 3; ++i)
      test.values[i] != nullptr ? setenv(kVariables[i], test.values[i], 1) : unsetenv(kVariables[i]);
    EXPECT_EQ(GetUserDefaultLCID(), test.lcid)
        << (test.values[0] ? test.values[0] : "-") << " " << (test.values[1] ? test.values[1] : "-") << " "
        << (test.values[2] ? test.values[2] : "-");
  }
  for (std::size_t i = 0; i < 3; ++i)
    saved[i] ? setenv(kVariables[i], saved[i]->c_str(), 1) : unsetenv(kVariables[i]);
}

}  // namespace
