// The Linux layer's conversions in every Windows ANSI code page, against the record of the
// Windows services (tests/data/windows_code_pages.tar.xz, made under Wine by
// tools/wine-reference/make-test-data.sh): every single byte and every valid byte pair read,
// every unit of the basic plane written. The layer is linked in and called directly, the
// calling thread switched to a locale of each code page.
#include <gtest/gtest.h>
#include <langinfo.h>
#include <locale.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "code_page_record.h"
#include "platform.h"

namespace {

using kl_test::CodePageRecord;

std::string Describe(const char* what, unsigned key) {
  char text[48];
  std::snprintf(text, sizeof text, "%s %04X", what, key);
  return text;
}

std::string HexUnits(const WCHAR* units, int count) {
  std::string text;
  char digits[8];
  for (int i = 0; i < count; ++i) {
    std::snprintf(digits, sizeof digits, i ? " %04X" : "%04X", static_cast<unsigned>(units[i]));
    text += digits;
  }
  return text;
}

class WindowsCodePages : public testing::TestWithParam<unsigned> {};

TEST_P(WindowsCodePages, EveryByteBytePairAndUnitConvertsAsWindows) {
  const CodePageRecord& record = kl_test::RecordOf(GetParam());
  ASSERT_FALSE(record.locale.empty()) << "no record of code page " << GetParam();
  kl_test::ThreadLocale locale(record.locale);
  ASSERT_TRUE(locale.active()) << record.locale << " is missing: run scripts/setup.sh";
  ASSERT_EQ(std::string(nl_langinfo(CODESET)), record.codeset);

  int mismatches = 0;
  const auto report = [&](const std::string& what, const std::string& result,
                          const std::string& expected) {
    if (++mismatches <= 20)
      ADD_FAILURE() << "code page " << record.number << ", " << what << ": " << result
                    << " instead of " << expected;
  };
  const auto read = [&](const char* what, unsigned key, const char* bytes, int length,
                        WCHAR expected) {
    WCHAR units[4] = {};
    const int count = MultiByteToWideChar(CP_THREAD_ACP, 0, bytes, length, units, 4);
    if (count != 1 || units[0] != expected)
      report(Describe(what, key), HexUnits(units, count), HexUnits(&expected, 1));
  };
  for (unsigned byte = 0; byte < 256; ++byte) {
    const char single = static_cast<char>(byte);
    read("byte", byte, &single, 1, record.single[byte]);
  }
  for (const auto& [key, unit] : record.pairs) {
    const char pair[2] = {static_cast<char>(key >> 8), static_cast<char>(key & 0xFF)};
    read("pair", key, pair, 2, unit);
  }
  for (unsigned unit = 0; unit < 0x10000; ++unit) {
    const WCHAR source = static_cast<WCHAR>(unit);
    char bytes[8];
    const int count = WideCharToMultiByte(CP_THREAD_ACP, 0, &source, 1, bytes, sizeof bytes,
                                          nullptr, nullptr);
    const std::string result = count > 0 ? std::string(bytes, static_cast<std::size_t>(count)) : "";
    const std::string expected = record.Written(unit);
    if (result != expected)
      report(Describe("unit", unit), kl_test::HexBytes(result), kl_test::HexBytes(expected));
  }
  EXPECT_EQ(mismatches, 0);
}

// A NUL after a lead byte ends its character as the end of the text does: the lead byte reads
// as it does alone, the NUL and what follows as themselves.
TEST_P(WindowsCodePages, LeadByteBeforeNulReadsAsAlone) {
  const CodePageRecord& record = kl_test::RecordOf(GetParam());
  kl_test::ThreadLocale locale(record.locale);
  ASSERT_TRUE(locale.active()) << record.locale << " is missing: run scripts/setup.sh";
  int lead_bytes = 0;
  for (unsigned byte = 0; byte < 256; ++byte) {
    if (!record.lead[byte]) continue;
    ++lead_bytes;
    const char text[3] = {static_cast<char>(byte), '\0', 'A'};
    const WCHAR expected[3] = {record.single[byte], 0, 'A'};
    WCHAR units[4] = {};
    const int count = MultiByteToWideChar(CP_THREAD_ACP, 0, text, 3, units, 4);
    EXPECT_EQ(HexUnits(units, count), HexUnits(expected, 3))
        << "code page " << record.number << ", " << Describe("lead byte", byte) << " before NUL";
  }
  if (lead_bytes == 0) GTEST_SKIP() << "no lead bytes in code page " << record.number;
}

// Byte-wise case maps each character on its own, so long text maps as its characters do one by
// one: runs of ASCII of every length up to several words, between pairs, single bytes and NULs.
TEST_P(WindowsCodePages, LongTextMapsCaseAsItsCharactersAlone) {
  const CodePageRecord& record = kl_test::RecordOf(GetParam());
  kl_test::ThreadLocale locale(record.locale);
  ASSERT_TRUE(locale.active()) << record.locale << " is missing: run scripts/setup.sh";
  std::vector<std::string> characters;
  for (const auto& entry : record.pairs) {
    const unsigned key = entry.first;
    if (characters.size() < 400 || key % 37 == 0)
      characters.push_back({static_cast<char>(key >> 8), static_cast<char>(key & 0xFF)});
  }
  for (unsigned byte = 0x80; byte < 0x100; ++byte)
    if (!record.lead[byte]) characters.push_back(std::string(1, static_cast<char>(byte)));
  std::uint32_t seed = 0x9E3779B9u ^ record.number;
  const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
  const std::string ascii = "The Quick Brown fox JUMPS over the lazy Dog; 0123 MiXeD, [z] {A} @`";
  for (const bool upper : {true, false}) {
    for (int round = 0; round < 200; ++round) {
      std::string text, expected;
      while (text.size() < 1500) {
        std::string piece;
        if (next() % 3 == 0) {
          const std::size_t length = next() % 80;
          for (std::size_t i = 0; i < length; ++i) piece += ascii[next() % ascii.size()];
        } else if (next() % 16 == 0) {
          piece = std::string(1, '\0');
        } else if (!characters.empty()) {
          piece = characters[next() % characters.size()];
        }
        text += piece;
        for (std::size_t at = 0; at < piece.size();) {  // one character at a time
          const std::size_t length = piece.size() - at >= 2 && record.lead[static_cast<unsigned char>(piece[at])] ? 2 : 1;
          std::string alone = piece.substr(at, length);
          (upper ? CharUpperBuffA : CharLowerBuffA)(&alone[0], static_cast<DWORD>(alone.size()));
          expected += alone;
          at += length;
        }
      }
      std::string mapped = text;
      (upper ? CharUpperBuffA : CharLowerBuffA)(&mapped[0], static_cast<DWORD>(mapped.size()));
      ASSERT_EQ(kl_test::HexBytes(mapped), kl_test::HexBytes(expected))
          << "code page " << record.number << (upper ? ", upper" : ", lower");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(, WindowsCodePages, testing::ValuesIn(kl_test::RecordedCodePages()),
                         [](const testing::TestParamInfo<unsigned>& info) {
                           return "cp" + std::to_string(info.param);
                         });

}  // namespace
