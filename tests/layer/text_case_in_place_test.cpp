// UTF-16 case mapped in place against the three passes it stands for (decode, CharUpperBuffW or
// CharLowerBuffW, encode): wherever MapTextCaseInPlace says it mapped, the bytes are those of the
// passes; where it says the text reads as it did, its passes give what the original's give. Every
// byte of the single-byte pages, every character of the double-byte ones, every unit of the basic
// plane in UTF-8 and supplementary letters, around the kernels' block edges and among random
// and ill-formed bytes. Common text of each page must map in place.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "code_page_services.h"
#include "linux/code_pages.h"
#include "linux/utf8_kernels.h"
#include "linux/utf8_text.h"
#include "linux/win_services.h"

namespace {

using kl::InPlaceCase;

constexpr UINT kSingleBytePages[] = {1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258, 874,
                                     28591, 28595, 20866, 866};
constexpr UINT kDoubleBytePages[] = {932, 936, 949, 950};
constexpr UINT kUtf8 = 65001;

std::string Passes(UINT page, const std::string& text, bool upper) {
  if (text.empty()) return text;
  std::vector<WCHAR> units(text.size());
  const int count = MultiByteToWideChar(page, 0, text.data(), static_cast<int>(text.size()), units.data(),
                                        static_cast<int>(units.size()));
  if (count <= 0) return "<no decoding>";
  (upper ? CharUpperBuffW : CharLowerBuffW)(units.data(), static_cast<DWORD>(count));
  std::string bytes(static_cast<std::size_t>(count) * 4, '\0');
  const int written = WideCharToMultiByte(page, 0, units.data(), count, &bytes[0], static_cast<int>(bytes.size()),
                                          nullptr, nullptr);
  bytes.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return bytes;
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < bytes.size() && i < 64; ++i) {
    const unsigned byte = static_cast<unsigned char>(bytes[i]);
    text += {kDigits[byte >> 4], kDigits[byte & 15], ' '};
  }
  return text + "(" + std::to_string(bytes.size()) + " bytes)";
}

// Checks one text both ways; returns how many of the two mapped in place.
int CheckText(UINT page, const std::string& text) {
  int mapped = 0;
  for (const bool upper : {false, true}) {
    std::string in_place = text;
    const InPlaceCase result =
        kl::MapTextCaseInPlace(page, page, &in_place[0], static_cast<DWORD>(in_place.size()), upper);
    const std::string expected = Passes(page, text, upper);
    if (result == InPlaceCase::kMapped) {
      ++mapped;
      EXPECT_EQ(Hex(in_place), Hex(expected)) << "page " << page << (upper ? " upper " : " lower ") << Hex(text);
    } else if (result == InPlaceCase::kUnmapped) {
      EXPECT_EQ(Hex(Passes(page, in_place, upper)), Hex(expected))
          << "page " << page << (upper ? " upper " : " lower ") << Hex(text);
    }
  }
  return mapped;
}

// The text between ASCII of `before` bytes and 40 after, so that it lies before, across and
// after the kernels' block edges.
std::string Placed(const std::string& text, std::size_t before) {
  return std::string(before, 'q') + text + std::string(40, 'Z');
}

TEST(TextCaseInPlace, SingleBytePagesMapEveryByteAsThePassesDo) {
  for (const UINT page : kSingleBytePages) {
    ASSERT_TRUE(kl::CodePageAvailable(page)) << page;
    std::string every_byte;
    for (unsigned byte = 1; byte < 256; ++byte) every_byte += static_cast<char>(byte);
    EXPECT_EQ(CheckText(page, every_byte), 2) << page;
    for (unsigned byte = 0x80; byte < 256; ++byte)
      for (const std::size_t before : {0u, 1u, 31u, 33u})
        EXPECT_EQ(CheckText(page, Placed(std::string(1, static_cast<char>(byte)), before)), 2) << page;
  }
}

TEST(TextCaseInPlace, DoubleBytePagesMapEveryCharacterAsThePassesDo) {
  for (const UINT page : kDoubleBytePages) {
    const kl::linux_layer::CodePage* code_page = kl::linux_layer::CodePageForNumber(page);
    ASSERT_NE(code_page, nullptr) << page;
    const kl::linux_layer::DoubleByteTables& tables = *code_page->double_byte;
    // A surrogate would pair with the unit after it in the passes, which the tables do not do.
    for (const WCHAR unit : tables.units) ASSERT_FALSE(unit >= 0xD800 && unit < 0xE000) << page;
    std::vector<unsigned char> leads;
    for (unsigned byte = 0; byte < 256; ++byte)
      if (tables.rows[byte] != 0) leads.push_back(static_cast<unsigned char>(byte));
    // Short texts, and texts long enough that the characters are read past the ASCII words
    // (a lead byte at the end after pairs, each character before ASCII).
    const std::string pairs(10, static_cast<char>(leads.front()));
    for (unsigned byte = 1; byte < 256; ++byte) {
      const std::string alone(1, static_cast<char>(byte));
      CheckText(page, "Ab" + alone);  // a lead byte at the end
      CheckText(page, "Ab" + pairs + alone);
      CheckText(page, "Ab" + alone + "cD");
      for (const unsigned char lead : leads) {
        const std::string character = std::string(1, static_cast<char>(lead)) + alone;
        CheckText(page, "Ab" + character + "cD");
        CheckText(page, "Ab" + character + "cDefGHijKL");
      }
    }
  }
}

TEST(TextCaseInPlace, Utf8MapsEveryUnitOfTheBasicPlaneAndSupplementaryLettersAsThePassesDo) {
  for (char32_t code_point = 0x80; code_point < 0x10000; ++code_point) {
    if (code_point >= 0xD800 && code_point < 0xE000) continue;
    char bytes[4];
    const std::string character(bytes, kl::linux_layer::PutUtf8(bytes, static_cast<unsigned>(code_point)));
    for (const std::size_t before : {0u, 30u})
      CheckText(kUtf8, Placed(character + character, before));
  }
  // Deseret, Osage, Old Hungarian, Warang Citi, Medefaidrin, Adlam: letters in both cases.
  for (const char32_t first : {0x10400u, 0x104B0u, 0x10C80u, 0x118A0u, 0x16E40u, 0x1E900u})
    for (char32_t code_point = first; code_point < first + 0x60; ++code_point) {
      const std::string character = {static_cast<char>(0xF0 | code_point >> 18),
                                     static_cast<char>(0x80 | (code_point >> 12 & 0x3F)),
                                     static_cast<char>(0x80 | (code_point >> 6 & 0x3F)),
                                     static_cast<char>(0x80 | (code_point & 0x3F))};
      EXPECT_EQ(CheckText(kUtf8, Placed(character, 29)), 2) << std::hex << code_point;
    }
}

TEST(TextCaseInPlace, RandomAndIllFormedTextMapsAsThePassesDo) {
  std::mt19937 random(20261225);
  const std::vector<std::string> pieces = {"a", "Z", " ", "\xC3\xA9", "\xC3\x89", "\xD0\xB6", "\xCE\xA3",
                                           "\xC4\xB1", "\xC4\xB0", "\xC5\xBF", "\xE2\x84\xAA", "\xE3\x81\x82",
                                           "\xEF\xBD\x81", "\xF0\x90\x90\xA8", "\x80", "\xC3", "\xE3\x81",
                                           "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC0\xAF", std::string(1, '\0')};
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    const std::size_t count = random() % 120;
    for (std::size_t i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
    CheckText(kUtf8, text);
    std::string bytes(random() % 200, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random() % 4 == 0 ? 'a' + random() % 26 : random() % 256);
    CheckText(kUtf8, bytes);
    CheckText(kSingleBytePages[round % std::size(kSingleBytePages)], bytes);
    CheckText(kDoubleBytePages[round % std::size(kDoubleBytePages)], bytes);
  }
}

TEST(TextCaseInPlace, CommonTextOfEachPageMapsInPlace) {
  struct Case {
    UINT page;
    std::string text;
  };
  const std::string long_ascii(300, 'k');
  const Case cases[] = {
      {1252, "Fran\xE7ois \xE9t\xE9 \xC0 la plage, na\xEFve \xDF \xFF " + long_ascii},
      {1251, "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0 " + long_ascii},
      {1254, "\xDDstanbul \xFD\xF0 " + long_ascii},
      {932, "\x93\xFA\x96\x7B\x8C\xEA\x82\xC6 ABC abc \x82\x60\x82\x81 " + long_ascii},
      {949, "\xC7\xD1\xB1\xB9\xBE\xEE Korean " + long_ascii},
      {kUtf8, "Fran\xC3\xA7ois \xD0\x9C\xD0\xB8\xD1\x80 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xEF\xBD\x81 " + long_ascii},
  };
  for (const Case& test : cases) EXPECT_EQ(CheckText(test.page, test.text), 2) << test.page << " " << Hex(test.text);
}

// The well-formedness check at every vector level, against reading each character, and the
// mapping of well-formed text at every level against the scalar loop.
TEST(TextCaseInPlace, EveryLevelFindsIllFormedPartsAndMapsWellFormedTextAsTheScalarLoopDoes) {
  std::mt19937 random(1225);
  const std::vector<std::string> pieces = {"abcdefgh", "\xC3\xA9", "\xE3\x81\x82", "\xF0\x9F\x98\x80", "\x80",
                                           "\xE3\x81", "\xED\xA0\x80", "\xE0\x80\x80", "\xF4\x90\x80\x80", "\xC1\xBF"};
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const std::size_t count = random() % 60;
    const std::size_t faulty = random() % 3 == 0 ? random() % (count + 1) : count;
    for (std::size_t i = 0; i < count; ++i) text += pieces[i == faulty ? 4 + random() % 6 : random() % 4];
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    bool well_formed = true;
    for (std::size_t at = 0; at < text.size();)
      if (kl::linux_layer::ReadAnyUtf8(bytes, at, text.size()) == kl::linux_layer::kIllFormedUtf8) well_formed = false;
    const bool upper = round % 2 == 0;
    std::string scalar = text;
    const bool scalar_kept = kl::linux_layer::MapWellFormedUtf8CaseWith(nullptr, &scalar[0], scalar.size(), upper);
    for (const auto level : {kl::linux_layer::VectorLevel::kScalar, kl::linux_layer::VectorLevel::kSse2,
                             kl::linux_layer::VectorLevel::kAvx2}) {
      const kl::linux_layer::Utf8Kernels* kernels = kl::linux_layer::Utf8KernelsAt(level);
      if (level != kl::linux_layer::VectorLevel::kScalar && kernels == nullptr) continue;
      EXPECT_EQ(kl::linux_layer::IsWellFormedUtf8With(kernels, text.data(), text.size()), well_formed)
          << static_cast<int>(level) << " " << Hex(text);
      if (!well_formed) continue;
      std::string mapped = text;
      EXPECT_EQ(kl::linux_layer::MapWellFormedUtf8CaseWith(kernels, &mapped[0], mapped.size(), upper), scalar_kept);
      if (scalar_kept) {
        EXPECT_EQ(Hex(mapped), Hex(scalar)) << static_cast<int>(level);
      }
    }
  }
}

}  // namespace
