// The double-byte case kernel against the table loop alone, byte-wise and UTF-16, to each case,
// in each Windows double-byte page: every pair of bytes after runs of lead bytes of each length
// (so that it starts a character or ends one) at places that cross the kernel's blocks, and
// random texts of lead bytes, trail bytes, the hot leads' pairs in and next to their shifts,
// ASCII letters, NULs and a lead byte at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "linux/code_pages.h"
#include "linux/utf8_kernels.h"

namespace {

using kl::linux_layer::DoubleByteKernels;
using kl::linux_layer::DoubleByteTables;
using kl::linux_layer::VectorLevel;

constexpr unsigned kPages[] = {932, 936, 949, 950};

const DoubleByteTables& TablesOf(unsigned number) {
  const kl::linux_layer::CodePage* page = kl::linux_layer::CodePageForNumber(number);
  EXPECT_NE(page, nullptr) << number;
  return *page->double_byte;
}

std::string Hex(const std::string& bytes, std::size_t from) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = from; i < bytes.size() && i < from + 24; ++i) {
    const unsigned byte = static_cast<unsigned char>(bytes[i]);
    text += {kDigits[byte >> 4], kDigits[byte & 15], ' '};
  }
  return text;
}

// Whether the kernel maps the text as the loop alone does in all four ways; the first
// difference is reported.
::testing::AssertionResult MapsAlike(const DoubleByteKernels* kernels, const DoubleByteTables& tables,
                                     const std::string& text) {
  for (const bool unit_case : {false, true})
    for (const bool upper : {false, true}) {
      std::string alone = text, with_kernel = text;
      const bool alone_mapped =
          kl::linux_layer::MapDoubleByteCaseWith(nullptr, tables, &alone[0], alone.size(), upper, unit_case);
      const bool kernel_mapped =
          kl::linux_layer::MapDoubleByteCaseWith(kernels, tables, &with_kernel[0], with_kernel.size(), upper, unit_case);
      // Unit case that finds a form of another length leaves text the caller reads again.
      if (alone_mapped == kernel_mapped && (!alone_mapped || alone == with_kernel)) continue;
      std::size_t at = 0;
      while (at < alone.size() && alone[at] == with_kernel[at]) ++at;
      return ::testing::AssertionFailure()
             << (unit_case ? "unit case" : "byte-wise") << (upper ? " upper" : " lower") << ", returned "
             << alone_mapped << " and " << kernel_mapped << ", first difference at " << at << " of "
             << text.size() << ": text " << Hex(text, at) << "| alone " << Hex(alone, at) << "| kernel "
             << Hex(with_kernel, at);
    }
  return ::testing::AssertionSuccess();
}

const DoubleByteKernels* Avx2Kernel() { return kl::linux_layer::DoubleByteKernelsAt(VectorLevel::kAvx2); }

TEST(DoubleByteCaseKernel, IsPresentAtTheAvx2LevelAloneAndEveryPageHasItsMaps) {
  EXPECT_EQ(kl::linux_layer::DoubleByteKernelsAt(VectorLevel::kScalar), nullptr);
  EXPECT_EQ(kl::linux_layer::DoubleByteKernelsAt(VectorLevel::kSse2), nullptr);
  EXPECT_EQ(Avx2Kernel() != nullptr, kl::linux_layer::Utf8KernelsAt(VectorLevel::kAvx2) != nullptr);
  EXPECT_EQ(kl::linux_layer::ChosenDoubleByteKernels(), kl::linux_layer::DoubleByteKernelsAt(kl::linux_layer::ChosenVectorLevel()));
  for (const unsigned number : kPages)
    for (const bool unit_case : {false, true})
      for (const bool upper : {false, true}) {
        const auto& map = TablesOf(number).case_kernel_maps[unit_case][upper];
        ASSERT_TRUE(map.has_value()) << number << " " << unit_case << upper;
        EXPECT_GT(map->hot_count, 0u) << number;
        // Every page has the full-width Latin letters in one row, which the kernel shifts.
        std::size_t shifts = 0;
        for (std::size_t hot = 0; hot < map->hot_count; ++hot) shifts += map->shift_count[hot];
        EXPECT_GT(shifts, 0u) << number << " " << unit_case << upper;
      }
  // In 932 they are 82 60-79 and 82 81-9A.
  for (const bool upper : {false, true}) {
    const auto& map = *TablesOf(932).case_kernel_maps[0][upper];
    const auto* hot = std::find(map.hot_lead, map.hot_lead + map.hot_count, 0x82);
    ASSERT_NE(hot, map.hot_lead + map.hot_count);
    const auto& shift = map.shifts[hot - map.hot_lead][0];
    EXPECT_EQ(shift.first, upper ? 0x81 : 0x60);
    EXPECT_EQ(shift.span, 25);
    EXPECT_EQ(static_cast<signed char>(shift.offset), upper ? -0x21 : 0x21);
  }
}

TEST(DoubleByteCaseKernel, EveryPairAfterLeadRunsOfEachLengthMapsAsTheLoopAlone) {
  const DoubleByteKernels* kernels = Avx2Kernel();
  if (kernels == nullptr) GTEST_SKIP() << "no AVX2 here";
  for (const unsigned number : kPages) {
    const DoubleByteTables& tables = TablesOf(number);
    std::vector<char> leads;
    for (unsigned byte = 0; byte < 256; ++byte)
      if (tables.rows[byte] != 0) leads.push_back(static_cast<char>(byte));
    for (unsigned first = 0; first < 256; ++first) {
      // Each second byte after a run of 0 to 4 lead bytes and ASCII letters of both cases, so
      // that the pairs fall at every place of a block and on both sides of its end.
      std::string text = "q";
      for (unsigned second = 0; second < 256; ++second) {
        const unsigned run = (first + second) % 5;
        for (unsigned i = 0; i < run; ++i) text += leads[(first * 7 + second + i) % leads.size()];
        text += "aZ";
        text.append(second % 3, 'x');
        text += {static_cast<char>(first), static_cast<char>(second)};
      }
      for (const std::size_t shift : {0u, 1u, 33u}) {
        ASSERT_TRUE(MapsAlike(kernels, tables, text.substr(shift))) << number << " first byte " << first;
      }
    }
  }
}

TEST(DoubleByteCaseKernel, RandomTextsMapAsTheLoopAlone) {
  const DoubleByteKernels* kernels = Avx2Kernel();
  if (kernels == nullptr) GTEST_SKIP() << "no AVX2 here";
  std::mt19937 random(20261226);
  for (const unsigned number : kPages) {
    const DoubleByteTables& tables = TablesOf(number);
    std::vector<unsigned char> leads, others;
    for (unsigned byte = 0; byte < 256; ++byte)
      (tables.rows[byte] != 0 ? leads : others).push_back(static_cast<unsigned char>(byte));
    for (int round = 0; round < 3000; ++round) {
      std::string text;
      const std::size_t length = random() % 300;
      while (text.size() < length) {
        switch (random() % 8) {
          case 0: text += static_cast<char>(leads[random() % leads.size()]); break;  // alone, or a run
          case 1: text += static_cast<char>(others[random() % others.size()]); break;
          case 2: text += "aBz"[random() % 3]; break;
          case 3: text += '\0'; break;
          case 4: {  // a hot lead's pair, most of them quiet, or one in or next to its shifts
            const auto& map = *tables.case_kernel_maps[random() % 2][random() % 2];
            const std::size_t hot = random() % map.hot_count;
            text += static_cast<char>(map.hot_lead[hot]);
            const std::size_t shifts = map.shift_count[hot];
            if (shifts == 0 || random() % 2 == 0) {
              text += static_cast<char>(random() % 256);
            } else {
              const kl::linux_layer::TrailShift& shift = map.shifts[hot][random() % shifts];
              text += static_cast<char>(shift.first - 1 + random() % (shift.span + 3u));
            }
            break;
          }
          default:  // a pair of a lead byte and any byte
            text += static_cast<char>(leads[random() % leads.size()]);
            text += static_cast<char>(random() % 256);
        }
      }
      if (random() % 4 == 0) text += static_cast<char>(leads[random() % leads.size()]);  // at the end
      ASSERT_TRUE(MapsAlike(kernels, tables, text)) << number << " round " << round;
    }
  }
}

}  // namespace
