// Runs of ASCII inside text of the double-byte pages, which byte-wise case maps a block at a
// time: text made of whole characters converts and maps as its pieces do one by one, for runs of
// every length up to past a few blocks between double-byte characters (one that maps, one the
// page writes in other bytes, one that stays), and with room to the unit. The ASCII prefix of
// bytes and of UTF-16 units, found and mapped, ends at the first other unit wherever it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "code_page_record.h"
#include "linux/ascii_runs.h"
#include "platform.h"

namespace {

// Every length up to past one block and those about two, with the first unit past 7F (80, FF;
// 0100 and FFFF as units) at each place or nowhere: the prefix and its mapped case end there,
// the rest is as it was.
template <class Unit>
void ExpectPrefixesEndAtTheFirstOtherUnit(std::initializer_list<Unit> others) {
  for (std::size_t length = 0; length <= 530; length = length == 270 ? 500 : length + 1)
    for (const Unit other : others)
      for (std::size_t place = 0; place <= length; place += place < 40 || place + 40 > length ? 1 : 37) {
        std::basic_string<Unit> text;
        for (std::size_t i = 0; i < length; ++i) text += static_cast<Unit>("aZ0 q~\x7F"[i % 8]);
        if (place < length) text[place] = other;
        ASSERT_EQ(kl::linux_layer::AsciiPrefix(text.data(), text.size()), place) << length;
        for (const bool upper : {false, true}) {
          std::basic_string<Unit> expected = text, mapped = text;
          for (std::size_t i = 0; i < place; ++i)
            if (upper ? text[i] >= 'a' && text[i] <= 'z' : text[i] >= 'A' && text[i] <= 'Z')
              expected[i] = static_cast<Unit>(text[i] ^ 0x20);
          ASSERT_EQ(kl::linux_layer::MapAsciiPrefix(mapped.data(), mapped.size(), upper), place) << length;
          ASSERT_TRUE(mapped == expected) << length << " " << place << (upper ? " upper" : " lower");
        }
      }
}

TEST(AsciiRuns, PrefixOfBytesAndOfUnitsEndsAtTheFirstOtherUnit) {
  ExpectPrefixesEndAtTheFirstOtherUnit<char>({'\x80', '\xFF'});
  ExpectPrefixesEndAtTheFirstOtherUnit<char16_t>({u'\x80', u'\x100', u'\xFFFF'});
}

std::u16string Decoded(const std::string& bytes) {
  std::u16string units(bytes.size(), u'\0');
  const int count = MultiByteToWideChar(CP_THREAD_ACP, 0, bytes.data(), static_cast<int>(bytes.size()),
                                        reinterpret_cast<WCHAR*>(units.data()), static_cast<int>(units.size()));
  units.resize(count < 0 ? 0 : static_cast<std::size_t>(count));
  return units;
}

std::string Encoded(const std::u16string& units) {
  std::string bytes(units.size() * 2, '\0');
  const int count = WideCharToMultiByte(CP_THREAD_ACP, 0, reinterpret_cast<const WCHAR*>(units.data()),
                                        static_cast<int>(units.size()), bytes.data(),
                                        static_cast<int>(bytes.size()), nullptr, nullptr);
  bytes.resize(count < 0 ? 0 : static_cast<std::size_t>(count));
  return bytes;
}

std::string Upper(std::string bytes) {
  CharUpperBuffA(bytes.data(), static_cast<DWORD>(bytes.size()));
  return bytes;
}

std::string Lower(std::string bytes) {
  CharLowerBuffA(bytes.data(), static_cast<DWORD>(bytes.size()));
  return bytes;
}

TEST(AsciiRuns, InDoubleBytePageTextConvertAndMapAsTheirPieces) {
  kl_test::ThreadLocale locale("ja_JP.WINDOWS-31J");
  ASSERT_TRUE(locale.active()) << "ja_JP.WINDOWS-31J is missing: run scripts/setup.sh";
  // Ａ (82 60, has a lower case), ⅰ as NEC selected it (EE EF, written FA 40), ア (83 41).
  const std::vector<std::string> characters = {"\x82\x60", "\xEE\xEF", "\x83\x41"};
  const std::string letters = "The Quick Brown Fox Jumps Over The Lazy Dog 0123456789 ";
  for (const std::string& before : characters)
    for (const std::string& after : characters)
      for (std::size_t length = 0; length <= 40; ++length) {
        const std::string run = letters.substr(0, length);
        const std::string text = before + run + after;
        const std::u16string units = Decoded(text);
        ASSERT_EQ(units, Decoded(before) + Decoded(run) + Decoded(after)) << length;
        ASSERT_EQ(Encoded(units), Encoded(Decoded(before)) + run + Encoded(Decoded(after))) << length;
        ASSERT_EQ(Upper(text), Upper(before) + Upper(run) + Upper(after)) << length;
        ASSERT_EQ(Lower(text), Lower(before) + Lower(run) + Lower(after)) << length;
        // Room for all but the last unit or byte is refused.
        std::u16string short_units(units.size(), u'\0');
        EXPECT_EQ(MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), static_cast<int>(text.size()),
                                      reinterpret_cast<WCHAR*>(short_units.data()), static_cast<int>(units.size()) - 1),
                  0);
        const std::string bytes = Encoded(units);
        std::string short_bytes(bytes.size(), '\0');
        EXPECT_EQ(WideCharToMultiByte(CP_THREAD_ACP, 0, reinterpret_cast<const WCHAR*>(units.data()),
                                      static_cast<int>(units.size()), short_bytes.data(),
                                      static_cast<int>(bytes.size()) - 1, nullptr, nullptr),
                  0);
      }
}

}  // namespace
