// The Windows double-byte pages read and write text alike whatever room they are given: with
// a unit a byte and two bytes a unit, as the module gives them (writing then checks no room),
// with exactly the room needed and one short (where it does), and counting alone. Random texts of lead
// bytes, trail bytes, NULs, single bytes and a lead byte at the end; units of one and two bytes,
// best fit, default byte and surrogates.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "linux/code_pages.h"

namespace {

using kl::linux_layer::CodePage;

constexpr std::size_t kGuard = 8;

struct Answers {
  int needed = 0, ample = 0, exact = 0, one_short = 0;
  std::string result;  // as bytes: the units' low and high bytes for a decoding
  bool guard_kept = true;
  bool Agree() const { return ample == needed && exact == needed && (needed <= 1 || one_short == -1) && guard_kept; }
};

// Calls convert with room for `ample`, exactly the count needed and one less; what lies past
// the count written stays as it was.
template <class From, class To, class Convert>
Answers Converted(Convert convert, const std::basic_string<From>& source, std::size_t ample) {
  Answers answers;
  const To guard = static_cast<To>(0x23);
  answers.needed = convert(source.data(), source.size(), nullptr, 0);
  std::basic_string<To> roomy(ample + kGuard, guard);
  answers.ample = convert(source.data(), source.size(), roomy.data(), ample);
  const std::size_t written = answers.ample > 0 ? static_cast<std::size_t>(answers.ample) : 0;
  answers.guard_kept = roomy.find_first_not_of(guard, written) == std::basic_string<To>::npos;
  std::basic_string<To> exact(static_cast<std::size_t>(answers.needed) + kGuard, guard);
  answers.exact = convert(source.data(), source.size(), exact.data(), static_cast<std::size_t>(answers.needed));
  answers.guard_kept = answers.guard_kept && exact.compare(0, written, roomy, 0, written) == 0 &&
                       exact.find_first_not_of(guard, written) == std::basic_string<To>::npos;
  if (answers.needed > 1)
    answers.one_short = convert(source.data(), source.size(), exact.data(), static_cast<std::size_t>(answers.needed) - 1);
  answers.result.assign(reinterpret_cast<const char*>(roomy.data()), written * sizeof(To));
  return answers;
}

TEST(DoubleBytePages, ReadAndWriteAlikeWithRoomToSpareExactAndOneShort) {
  std::mt19937 random(20261225);
  for (const UINT number : {932u, 936u, 949u, 950u}) {
    CodePage* page = kl::linux_layer::CodePageForNumber(number);
    ASSERT_NE(page, nullptr) << number;
    ASSERT_NE(page->double_byte, nullptr) << number;
    std::vector<unsigned char> leads, singles;
    for (unsigned byte = 0; byte < 0x100; ++byte) (page->double_byte->rows[byte] != 0 ? leads : singles).push_back(static_cast<unsigned char>(byte));
    const char16_t units[] = {u'a', u'\\', 0x00A5, 0x00E9, 0x3000, 0x3042, 0x30AC, 0x4E00, 0x65E5,
                              0xFF76, 0xFF21, 0xAC00, 0xD83D, 0xDE00, 0xFFFD, 0xF8F0, 0};
    for (int round = 0; round < 3000; ++round) {
      const std::size_t length = random() % 80;
      std::string bytes;
      for (std::size_t i = 0; i < length; ++i) {
        switch (random() % 4) {
          case 0: bytes += static_cast<char>(leads[random() % leads.size()]); break;
          case 1: bytes += static_cast<char>(singles[random() % singles.size()]); break;
          case 2: bytes += static_cast<char>(random() % 8 == 0 ? 0 : 0x40 + random() % 0xC0); break;
          default: bytes += static_cast<char>(leads[random() % leads.size()]);
                   bytes += static_cast<char>(0x40 + random() % 0xC0);
        }
      }
      std::u16string text(random() % 80, u'a');
      for (char16_t& unit : text) unit = random() % 4 == 0 ? static_cast<char16_t>(random()) : units[random() % std::size(units)];

      const Answers read = Converted<char, char16_t>(
          [page](const char* source, std::size_t count, char16_t* target, std::size_t room) {
            return kl::linux_layer::DecodeBytes(*page, source, count, target, room);
          },
          bytes, bytes.size());
      ASSERT_TRUE(bytes.empty() || read.Agree()) << "code page " << number << ", reading round " << round;
      const Answers written = Converted<char16_t, char>(
          [page](const char16_t* source, std::size_t count, char* target, std::size_t room) {
            return kl::linux_layer::EncodeUnits(*page, source, count, target, room);
          },
          text, 2 * text.size());
      ASSERT_TRUE(text.empty() || written.Agree()) << "code page " << number << ", writing round " << round;
    }
  }
}

}  // namespace
