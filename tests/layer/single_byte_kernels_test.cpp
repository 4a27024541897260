// Every vector level of the single-byte code pages' conversions against the table loops, in
// the Windows ANSI pages and some of ICU's: every byte at every place around the edges of a
// block and of the last block (which overlaps the one before it), every unit of the basic plane
// at every place of a block, among units of the page's runs and outside them, with the room
// exact, one short and ample, and nothing written past it. A level the processor lacks is
// skipped.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "linux/code_pages.h"
#include "linux/utf8_kernels.h"

namespace {

using kl::linux_layer::CodePage;
using kl::linux_layer::CodePageKind;
using kl::linux_layer::SingleByteKernels;
using kl::linux_layer::SingleByteTables;
using kl::linux_layer::VectorLevel;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr unsigned kSweepStep = 5;  // as in utf8_kernels_test.cpp: the whole sweep runs in the plain build
#else
constexpr unsigned kSweepStep = 1;
#endif

constexpr std::size_t kBlock = kl::linux_layer::kSingleByteKernelUnits;
constexpr std::size_t kGuard = 40;

// The Windows single-byte ANSI pages, and ICU's pages of other kinds: all of Latin-1 in one
// run, Cyrillic letters at an offset, no byte past 7F (ASCII), a DOS page.
const UINT kPages[] = {874,   1250,  1251,  1252,  1253,  1254, 1255, 1256,
                       1257,  1258,  28591, 28595, 20866, 20127, 437};

struct Page {
  UINT number;
  const SingleByteTables* tables;
};

std::vector<Page> SingleBytePages() {
  std::vector<Page> pages;
  for (const UINT number : kPages) {
    CodePage* page = kl::linux_layer::CodePageForNumber(number);
    if (page == nullptr || page->kind != CodePageKind::kSingleByte) {
      ADD_FAILURE() << "code page " << number << " is no single-byte page here";
      continue;
    }
    pages.push_back({number, page->tables});
  }
  return pages;
}

std::vector<std::pair<const char*, const SingleByteKernels*>> VectorLevels() {
  std::vector<std::pair<const char*, const SingleByteKernels*>> levels;
  using kl::linux_layer::SingleByteKernelsAt;
  if (const SingleByteKernels* sse2 = SingleByteKernelsAt(VectorLevel::kSse2)) levels.emplace_back("SSE2", sse2);
  if (const SingleByteKernels* avx2 = SingleByteKernelsAt(VectorLevel::kAvx2)) levels.emplace_back("AVX2", avx2);
  return levels;
}

// What a conversion gives: the count alone, with exactly the room, one short and with room to
// spare, and whether what lies past the room was kept.
template <class To>
struct Outcome {
  int needed = 0, exact = 0, one_short = 0, ample = 0;
  std::basic_string<To> result;
  bool guard_kept = true;
  bool operator==(const Outcome& other) const {
    return needed == other.needed && exact == other.exact && one_short == other.one_short &&
           ample == other.ample && result == other.result && guard_kept == other.guard_kept;
  }
};

template <class To, class From, class Convert>
Outcome<To> Run(Convert convert, const std::basic_string<From>& source) {
  Outcome<To> outcome;
  const std::size_t count = source.size();
  const To guard = static_cast<To>(0x23);
  outcome.needed = convert(source.data(), count, nullptr, 0);
  std::basic_string<To> target(count + kGuard, guard);
  outcome.exact = convert(source.data(), count, target.data(), count);
  outcome.guard_kept = target.compare(count, kGuard, std::basic_string<To>(kGuard, guard)) == 0;
  outcome.result = target.substr(0, count);
  if (count > 0) outcome.one_short = convert(source.data(), count, target.data(), count - 1);
  std::basic_string<To> ample(count + kGuard, guard);
  outcome.ample = convert(source.data(), count, ample.data(), count + 7);
  outcome.guard_kept = outcome.guard_kept && ample.substr(0, count) == outcome.result;
  return outcome;
}

Outcome<char16_t> Decode(const SingleByteKernels* kernels, const SingleByteTables& tables, const std::string& bytes) {
  return Run<char16_t>(
      [&](const char* source, std::size_t count, char16_t* target, std::size_t room) {
        return kl::linux_layer::DecodeSingleByteWith(kernels, tables, source, count, target, room);
      },
      bytes);
}

Outcome<char> Encode(const SingleByteKernels* kernels, const SingleByteTables& tables, const std::u16string& units) {
  return Run<char>(
      [&](const char16_t* source, std::size_t count, char* target, std::size_t room) {
        return kl::linux_layer::EncodeSingleByteWith(kernels, tables, source, count, target, room);
      },
      units);
}

std::string Where(UINT page, const char* level, unsigned value, std::size_t place, std::size_t length) {
  char text[96];
  std::snprintf(text, sizeof text, "code page %u, %s: %04X at %zu of %zu", page, level, value, place, length);
  return text;
}

// What text is made of around the value tested: a unit of each of the page's runs (moved by
// its offset, so the kernels take it) and one in none (which they look up).
template <class Runs>
std::vector<char16_t> Surroundings(const Runs& runs, char16_t outside) {
  std::vector<char16_t> units;
  for (std::size_t run = 0; run < runs.count; ++run) units.push_back(static_cast<char16_t>(runs.first[run][0] + runs.span[run][0] / 2));
  units.push_back(outside);
  return units;
}

// A byte, or a unit, that no run holds.
template <class Runs>
char16_t OutsideEveryRun(const Runs& runs, unsigned end) {
  for (unsigned value = end; value-- > 0;)
    if (!runs.Holds(static_cast<char16_t>(value))) return static_cast<char16_t>(value);
  return 0;
}

TEST(SingleByteKernels, LevelsAreThoseOfTheUtf8Kernels) {
  for (const VectorLevel level : {VectorLevel::kScalar, VectorLevel::kSse2, VectorLevel::kAvx2})
    EXPECT_EQ(kl::linux_layer::SingleByteKernelsAt(level) != nullptr, kl::linux_layer::Utf8KernelsAt(level) != nullptr);
  EXPECT_EQ(kl::linux_layer::ChosenSingleByteKernels(),
            kl::linux_layer::SingleByteKernelsAt(kl::linux_layer::ChosenVectorLevel()));
#if defined(__x86_64__)
  EXPECT_FALSE(VectorLevels().empty());
#endif
}

// Every byte at every place of texts one block long, a little longer (the last block overlaps
// the first) and two blocks and more, and in a text too short for the kernels.
TEST(SingleByteKernels, EveryByteAtEveryPlaceDecodesAsTheTableLoopDoes) {
  for (const Page& page : SingleBytePages()) {
    const std::vector<char16_t> around = Surroundings(page.tables->read_runs, OutsideEveryRun(page.tables->read_runs, 0x100));
    for (const char16_t filler : around)
      for (const std::size_t length : {kBlock - 1, kBlock, kBlock + 1, kBlock + 13, 2 * kBlock, 3 * kBlock + 5}) {
        std::string bytes(length, static_cast<char>(filler));
        for (std::size_t place = 0; place < length; ++place) {
          const char kept = bytes[place];
          for (unsigned byte = (place + filler) % kSweepStep; byte < 0x100; byte += kSweepStep) {
            bytes[place] = static_cast<char>(byte);
            const Outcome<char16_t> table = Decode(nullptr, *page.tables, bytes);
            ASSERT_EQ(table.result[place], page.tables->to_unicode[byte]);
            for (const auto& [name, kernels] : VectorLevels())
              ASSERT_TRUE(Decode(kernels, *page.tables, bytes) == table) << Where(page.number, name, byte, place, length);
          }
          bytes[place] = kept;
        }
      }
  }
}

// Every unit, each after 0 to 31 units of a surrounding and the units before it, so that each
// lies at every place of a block next to units in and out of the runs: unmappable units (the
// default byte), best-fit ones and surrogates among them.
TEST(SingleByteKernels, EveryUnitAtEveryPlaceEncodesAsTheTableLoopDoes) {
  for (const Page& page : SingleBytePages()) {
    const std::vector<char16_t> around =
        Surroundings(page.tables->write_runs, OutsideEveryRun(page.tables->write_runs, 0x10000));
    for (std::size_t shift = 0; shift < kBlock; shift += (shift % kSweepStep) + 1) {
      std::u16string units(shift, around[shift % around.size()]);
      for (unsigned unit = 0; unit < 0x10000; ++unit) {
        units += static_cast<char16_t>(unit);
        units.append((unit * 7 + shift) % 4, around[(unit + shift) % around.size()]);
      }
      const Outcome<char> table = Encode(nullptr, *page.tables, units);
      for (const auto& [name, kernels] : VectorLevels()) {
        const Outcome<char> vector = Encode(kernels, *page.tables, units);
        if (vector == table) continue;
        std::size_t first = 0;
        while (first < units.size() && vector.result[first] == table.result[first]) ++first;
        FAIL() << Where(page.number, name, first < units.size() ? units[first] : 0, first, units.size())
               << (vector.guard_kept ? "" : ", written past its room");
      }
    }
  }
}

// Through a vector level, 1252 writes what Windows writes: best fit (Ā as A, the ideographic
// space as a space, full-width A as A), the default byte for what it lacks, and reads its bytes
// 80-9F outside Latin-1.
TEST(SingleByteKernels, BestFitAndDefaultByteHoldInVectorBlocks) {
  CodePage* page = kl::linux_layer::CodePageForNumber(1252);
  ASSERT_NE(page, nullptr);
  const std::u16string units = u"Stra\u00DFe \u0100\u3000\uFF21\u4E00\u20AC\u00E9t\u00E9 \u00AB\u00C7a\u00BB 0123456789 done";
  const std::string bytes = "Stra\xDF" "e A A?\x80\xE9t\xE9 \xAB\xC7" "a\xBB 0123456789 done";
  ASSERT_GE(units.size(), kBlock);
  ASSERT_EQ(units.size(), bytes.size());
  std::u16string decoded_units = units;
  decoded_units[7] = u'A';
  decoded_units[8] = u' ';
  decoded_units[9] = u'A';
  decoded_units[10] = u'?';
  for (const auto& [name, kernels] : VectorLevels()) {
    EXPECT_EQ(Encode(kernels, *page->tables, units).result, bytes) << name;
    EXPECT_EQ(Decode(kernels, *page->tables, bytes).result, decoded_units) << name;
  }
}

// Random texts of every length up to a few blocks, from the page's runs, their edges and
// the units and bytes outside them.
TEST(SingleByteKernels, RandomTextsConvertAsTheTableLoopsDo) {
  std::mt19937 random(20261225);
  for (const Page& page : SingleBytePages()) {
    std::vector<char16_t> pool;
    for (const auto* runs : {&page.tables->read_runs, &page.tables->write_runs})
      for (std::size_t run = 0; run < runs->count; ++run) {
        const char16_t first = runs->first[run][0];
        const char16_t last = static_cast<char16_t>(first + runs->span[run][0]);
        for (const char16_t edge : {first, last, static_cast<char16_t>(first - 1), static_cast<char16_t>(last + 1)})
          pool.push_back(edge);
      }
    for (const char16_t unit : {0x00, 0x7F, 0x80, 0x9F, 0xA0, 0xFF, 0x100, 0x3000, 0xD800, 0xFFFD, 0xFFFF})
      pool.push_back(unit);
    for (int round = 0; round < 2000; ++round) {
      std::u16string units(random() % (4 * kBlock), u'a');
      for (char16_t& unit : units) unit = random() % 3 == 0 ? static_cast<char16_t>(random()) : pool[random() % pool.size()];
      std::string bytes(units.size(), '\0');
      for (std::size_t i = 0; i < units.size(); ++i) bytes[i] = static_cast<char>(units[i]);
      const Outcome<char> encoded = Encode(nullptr, *page.tables, units);
      const Outcome<char16_t> decoded = Decode(nullptr, *page.tables, bytes);
      for (const auto& [name, kernels] : VectorLevels()) {
        ASSERT_TRUE(Encode(kernels, *page.tables, units) == encoded) << "code page " << page.number << ", " << name;
        ASSERT_TRUE(Decode(kernels, *page.tables, bytes) == decoded) << "code page " << page.number << ", " << name;
      }
    }
  }
}

// Byte-wise case in place: every byte at every place of texts around the block edges, among
// bytes in and out of the case runs, in both directions, and random texts; each byte is mapped
// exactly once (mapping twice differs where a table's image is not fixed by it, as ÿ -> Ÿ).
TEST(SingleByteKernels, EveryByteAtEveryPlaceMapsCaseAsTheTableLoopDoes) {
  std::mt19937 random(20261226);
  for (const Page& page : SingleBytePages())
    for (const bool upper : {true, false}) {
      const unsigned char* table = upper ? page.tables->upper : page.tables->lower;
      const auto& runs = upper ? page.tables->upper_runs : page.tables->lower_runs;
      const auto mapped_by_table = [table](std::string text) {
        for (char& byte : text) byte = static_cast<char>(table[static_cast<unsigned char>(byte)]);
        return text;
      };
      const auto mapped_by = [&runs, table](const SingleByteKernels* kernels, std::string text) {
        kernels->map(reinterpret_cast<unsigned char*>(&text[0]), text.size(), table, runs);
        return text;
      };
      const std::vector<char16_t> around = Surroundings(runs, OutsideEveryRun(runs, 0x100));
      for (const char16_t filler : around)
        for (const std::size_t length : {kBlock - 1, kBlock, kBlock + 1, 2 * kBlock + 7}) {
          std::string bytes(length, static_cast<char>(filler));
          for (std::size_t place = 0; place < length; ++place) {
            const char kept = bytes[place];
            for (unsigned byte = (place + filler) % kSweepStep; byte < 0x100; byte += kSweepStep) {
              bytes[place] = static_cast<char>(byte);
              const std::string expected = mapped_by_table(bytes);
              for (const auto& [name, kernels] : VectorLevels())
                ASSERT_EQ(mapped_by(kernels, bytes), expected)
                    << Where(page.number, name, byte, place, length) << (upper ? ", upper" : ", lower");
            }
            bytes[place] = kept;
          }
        }
      for (int round = 0; round < 500; ++round) {
        std::string bytes(random() % (4 * kBlock), '\0');
        for (char& byte : bytes) byte = static_cast<char>(random());
        for (const auto& [name, kernels] : VectorLevels())
          ASSERT_EQ(mapped_by(kernels, bytes), mapped_by_table(bytes)) << "code page " << page.number << ", " << name;
      }
    }
}

}  // namespace
