// Runs of ASCII inside text of the double-byte pages, which byte-wise case maps a block at a
// time: text made of whole characters converts and maps as its pieces do one by one, for runs of
// every length up to past a few blocks between double-byte characters (one that maps, one the
// page writes in other bytes, one that stays), and with room to the unit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "code_page_record.h"
#include "platform.h"

namespace {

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
