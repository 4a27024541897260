// Every vector level of the UTF-8 loops against the scalar loops: every sequence of one, two and
// three bytes and every lead form of four, at every place of a vector window and next to
// characters of each length, in the counting mode, with the room exact, one short and ample.
// A level the processor lacks is skipped.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "linux/utf8_kernels.h"
#include "linux/utf8_text.h"

namespace {

using kl::linux_layer::DecodeUtf8With;
using kl::linux_layer::EncodeUtf8With;
using kl::linux_layer::Utf8Kernels;
using kl::linux_layer::Utf8KernelsAt;
using kl::linux_layer::VectorLevel;

// Under the sanitizers, which check how memory is used more than what comes out, the sweeps
// over every sequence take every seventh one (a different seventh for each lead byte or
// place): the whole of them takes many minutes there, and runs in the plain build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr unsigned kSweepStep = 7;
#else
constexpr unsigned kSweepStep = 1;
#endif

// Units and bytes past the room; a kernel that writes there changes them.
constexpr std::size_t kGuard = 40;
constexpr char16_t kGuardUnit = 0x2323;
constexpr char kGuardByte = '#';

// The first 96 bytes in hex, and how many there are.
std::string Hex(const std::string& bytes) {
  std::string text;
  char digits[4];
  for (std::size_t i = 0; i < bytes.size() && i < 96; ++i) {
    std::snprintf(digits, sizeof digits, "%02X ", static_cast<unsigned char>(bytes[i]));
    text += digits;
  }
  return text + "(" + std::to_string(bytes.size()) + " bytes)";
}

// What a conversion gives with the room the module gives it (one unit a byte, three bytes a
// unit), the count alone, and with exactly the room needed.
template <class Unit>
struct Conversion {
  int needed = 0;
  int written = 0;
  std::basic_string<Unit> result;
  int exact = 0;
  int one_short = 0;
  bool guard_kept = true;
  bool operator==(const Conversion& other) const {
    return needed == other.needed && written == other.written && result == other.result &&
           exact == other.exact && one_short == other.one_short && guard_kept == other.guard_kept;
  }
};

template <class From, class To, class Convert>
Conversion<To> Run(Convert convert, const std::basic_string<From>& source, std::size_t room,
                   To guard_unit, bool with_exact) {
  Conversion<To> done;
  done.needed = convert(source.data(), source.size(), nullptr, 0);
  std::basic_string<To> target(room + kGuard, guard_unit);
  done.written = convert(source.data(), source.size(), target.data(), room);
  done.guard_kept = target.compare(room, kGuard, std::basic_string<To>(kGuard, guard_unit)) == 0;
  done.result = target.substr(0, done.written < 0 ? 0 : static_cast<std::size_t>(done.written));
  if (with_exact && done.needed > 0) {
    const auto needed = static_cast<std::size_t>(done.needed);
    std::basic_string<To> exact(needed + kGuard, guard_unit);
    done.exact = convert(source.data(), source.size(), exact.data(), needed);
    done.guard_kept = done.guard_kept && exact.compare(needed, kGuard, std::basic_string<To>(kGuard, guard_unit)) == 0 &&
                      exact.substr(0, needed) == done.result;
    done.one_short = convert(source.data(), source.size(), exact.data(), needed - 1);
  }
  return done;
}

Conversion<char16_t> Decode(const Utf8Kernels* kernels, const std::string& bytes, bool with_exact) {
  const auto convert = [kernels](const char* source, std::size_t count, char16_t* target, std::size_t room) {
    return DecodeUtf8With(kernels, source, count, target, room);
  };
  return Run<char, char16_t>(convert, bytes, bytes.size(), kGuardUnit, with_exact);
}

Conversion<char> Encode(const Utf8Kernels* kernels, const std::u16string& units, bool with_exact) {
  const auto convert = [kernels](const char16_t* source, std::size_t count, char* target, std::size_t room) {
    return EncodeUtf8With(kernels, source, count, target, room);
  };
  return Run<char16_t, char>(convert, units, units.size() * 3, kGuardByte, with_exact);
}

std::vector<std::pair<const char*, const Utf8Kernels*>> VectorLevels() {
  std::vector<std::pair<const char*, const Utf8Kernels*>> levels;
  if (const Utf8Kernels* sse2 = Utf8KernelsAt(VectorLevel::kSse2)) levels.emplace_back("SSE2", sse2);
  if (const Utf8Kernels* avx2 = Utf8KernelsAt(VectorLevel::kAvx2)) levels.emplace_back("AVX2", avx2);
  return levels;
}

// Text a sequence is put into: runs of characters of each length, which the kernels take in
// different windows, and the same mixed.
const std::vector<std::string> kSurroundings = {"a", "\xC3\xA9", "\xE6\x97\xA5", "a\xC3\xA9\xE6\x97\xA5"};

std::string Repeat(const std::string& piece, std::size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += piece;
  return text;
}

// Checks one text at every level; false (with a failure) at the first that differs.
bool DecodesAlike(const std::string& bytes, bool with_exact) {
  const Conversion<char16_t> scalar = Decode(nullptr, bytes, with_exact);
  if (!scalar.guard_kept) {
    ADD_FAILURE() << "scalar wrote past its room: " << Hex(bytes);
    return false;
  }
  for (const auto& [name, kernels] : VectorLevels()) {
    if (!(Decode(kernels, bytes, with_exact) == scalar)) {
      ADD_FAILURE() << name << " differs from the scalar loop on " << Hex(bytes);
      return false;
    }
  }
  return true;
}

bool EncodesAlike(const std::u16string& units, bool with_exact) {
  const Conversion<char> scalar = Encode(nullptr, units, with_exact);
  for (const auto& [name, kernels] : VectorLevels()) {
    if (!(Encode(kernels, units, with_exact) == scalar)) {
      std::string hex;
      char digits[8];
      for (const char16_t unit : units) {
        std::snprintf(digits, sizeof digits, "%04X ", static_cast<unsigned>(unit));
        hex += digits;
      }
      ADD_FAILURE() << name << " differs from the scalar loop on " << hex;
      return false;
    }
  }
  return true;
}

TEST(Utf8Kernels, SomeVectorLevelRunsHere) {
#if defined(__x86_64__)
  EXPECT_FALSE(VectorLevels().empty());
  EXPECT_EQ(kl::linux_layer::ChosenUtf8Kernels(), Utf8KernelsAt(kl::linux_layer::ChosenVectorLevel()));
#endif
}

// Each sequence after 0 to 19 bytes of a surrounding and before 32 more, so that it lies at
// every place of a window (16 bytes at most), across the end of one and where the last window
// of the text ends.
TEST(Utf8Kernels, EverySequenceOfOneAndTwoBytesAtEveryPlaceDecodesAsTheScalarLoopDoes) {
  for (const std::string& surrounding : kSurroundings) {
    const std::string run = Repeat(surrounding, 64);
    for (unsigned pair = 0; pair < 0x10000 + 0x100; pair += kSweepStep) {
      const std::string sequence = pair < 0x100 ? std::string(1, static_cast<char>(pair))
                                                : std::string{static_cast<char>(pair >> 8), static_cast<char>(pair)};
      for (std::size_t before = 0; before < 20; ++before) {
        const std::string bytes = run.substr(0, before) + sequence + run.substr(0, 32);
        if (!DecodesAlike(bytes, before % 8 == 0)) return;
      }
    }
  }
}

// All 2^24 sequences of three bytes, each text holding those of one lead byte: 65536 sequences,
// each after 0 to 15 bytes of a surrounding, count and surrounding changing from one to the next.
TEST(Utf8Kernels, EverySequenceOfThreeBytesDecodesAsTheScalarLoopDoes) {
  std::vector<std::string> runs;
  for (const std::string& surrounding : kSurroundings) runs.push_back(Repeat(surrounding, 16));
  for (unsigned lead = 0; lead < 0x100; ++lead) {
    std::string bytes;
    for (unsigned rest = lead % kSweepStep; rest < 0x10000; rest += kSweepStep) {
      bytes += runs[(rest + lead) % runs.size()].substr(0, (rest * 7 + lead) % 16);
      bytes += {static_cast<char>(lead), static_cast<char>(rest >> 8), static_cast<char>(rest)};
    }
    const Conversion<char16_t> scalar = Decode(nullptr, bytes, false);
    for (const auto& [name, kernels] : VectorLevels())
      ASSERT_TRUE(Decode(kernels, bytes, false) == scalar) << name << ", lead " << lead;
  }
}

// Bytes on both sides of every boundary of the trail ranges.
const unsigned char kTrailEdges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0,
                                     0xBF, 0xC0, 0xC2, 0xE0, 0xED, 0xF0, 0xF4, 0xFF};

TEST(Utf8Kernels, EveryLeadOfFourBytesWithEdgeTrailsDecodesAsTheScalarLoopDoes) {
  const std::string run = Repeat(kSurroundings.back(), 64);
  for (unsigned lead = 0xF0; lead < 0x100; ++lead)
    for (const unsigned char second : kTrailEdges)
      for (const unsigned char third : kTrailEdges)
        for (const unsigned char fourth : kTrailEdges)
          for (std::size_t before = (lead + fourth) % kSweepStep; before < 20; before += kSweepStep) {
            const std::string sequence{static_cast<char>(lead), static_cast<char>(second),
                                       static_cast<char>(third), static_cast<char>(fourth)};
            if (!DecodesAlike(run.substr(0, before) + sequence + run.substr(0, 20), before % 5 == 0)) return;
          }
}

// Random texts of well-formed and broken pieces, some longer than many windows.
TEST(Utf8Kernels, RandomTextsDecodeAsTheScalarLoopDoes) {
  std::mt19937 random(20261225);
  const std::vector<std::string> pieces = {
      "a", "The quick fox jumps over the lazy dog ", "\xC3\xA9", "\xD0\x96", "\xE6\x97\xA5",
      "\xEF\xBD\xB6", "\xF0\x9F\x98\x80", "\xED\xA0\x80", "\xE0\x80\x80", "\xC0\xAF", "\xE3\x81",
      "\xC3", "\x80", "\xF4\x90\x80\x80", "\xEF\xBF\xBF", std::string(1, '\0')};
  for (int round = 0; round < 20000; ++round) {
    std::string bytes;
    const int count = static_cast<int>(random() % (round % 10 == 0 ? 400 : 40));
    for (int i = 0; i < count; ++i) bytes += pieces[random() % pieces.size()];
    if (!DecodesAlike(bytes, true)) return;
  }
}

// Whether one text is well-formed, at every level against the scalar loop; false (with a
// failure) at the first that differs.
bool ChecksAlike(const std::string& bytes) {
  const bool scalar = kl::linux_layer::IsWellFormedUtf8With(nullptr, bytes.data(), bytes.size());
  for (const auto& [name, kernels] : VectorLevels()) {
    if (kl::linux_layer::IsWellFormedUtf8With(kernels, bytes.data(), bytes.size()) != scalar) {
      ADD_FAILURE() << name << " differs from the scalar loop (" << (scalar ? "well-formed" : "ill-formed")
                    << ") on " << Hex(bytes);
      return false;
    }
  }
  return true;
}

// Every sequence of one and two bytes, of three (the third byte from the edges of the trail
// ranges) and every lead form of four, right after a whole character of some length and before
// ASCII, another character, a stray trail byte or the text's end, ending at each place from two
// bytes before the end of the first block of 32 to two after it.
TEST(Utf8Kernels, EverySequenceAroundABlockEdgeChecksWellFormedAsTheScalarLoopDoes) {
  const std::vector<std::string> before = {"a", "\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80"};
  const std::vector<std::string> after = {"", "b", "\xC3\xA9", "\xE6\x97\xA5", "\x80"};
  std::vector<std::string> sequences;
  for (unsigned first = 0; first < 0x100; ++first) {
    sequences.push_back(std::string(1, static_cast<char>(first)));
    for (unsigned second = 0; second < 0x100; ++second) {
      const std::string two{static_cast<char>(first), static_cast<char>(second)};
      sequences.push_back(two);
      if (first >= 0xE0)
        for (const unsigned char third : kTrailEdges) sequences.push_back(two + static_cast<char>(third));
    }
  }
  for (unsigned lead = 0xF0; lead < 0x100; ++lead)
    for (const unsigned char second : kTrailEdges)
      for (const unsigned char third : kTrailEdges)
        for (const unsigned char fourth : kTrailEdges)
          sequences.push_back({static_cast<char>(lead), static_cast<char>(second), static_cast<char>(third),
                               static_cast<char>(fourth)});
  for (std::size_t i = 0; i < sequences.size(); ++i) {
    const std::string& sequence = sequences[i];
    for (std::size_t end = 30 + i % kSweepStep; end <= 34; end += kSweepStep) {
      const std::string& character = before[(i + end) % before.size()];
      const std::string text = std::string(end - sequence.size() - character.size(), 'a') + character + sequence +
                               after[(i / 3 + end) % after.size()];
      if (!ChecksAlike(text)) return;
    }
  }
}

// Random texts of well-formed pieces, some of many blocks, half of them with one ill-formed
// piece somewhere.
TEST(Utf8Kernels, RandomTextsCheckWellFormedAsTheScalarLoopDoes) {
  std::mt19937 random(20261226);
  const std::vector<std::string> pieces = {
      "a", "The quick fox jumps over the lazy dog ", "\xC3\xA9", "\xD0\x96", "\xE6\x97\xA5",
      "\xEF\xBD\xB6", "\xF0\x9F\x98\x80", "\xED\x9F\xBF", "\xEF\xBF\xBF", "\xF4\x8F\xBF\xBF",
      std::string(1, '\0')};
  const std::vector<std::string> broken = {"\xED\xA0\x80", "\xE0\x80\x80", "\xC0\xAF", "\xE3\x81", "\xC3",
                                           "\x80", "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80", "\xFF"};
  for (int round = 0; round < 20000; ++round) {
    std::vector<std::string> chosen(random() % (round % 10 == 0 ? 400 : 40) + 1);
    for (std::string& piece : chosen) piece = pieces[random() % pieces.size()];
    if (round % 2 == 1) chosen[random() % chosen.size()] = broken[random() % broken.size()];
    std::string bytes;
    for (const std::string& piece : chosen) bytes += piece;
    if (!ChecksAlike(bytes)) return;
  }
}

// Every unit, and every pair of edge units, at every place of a window among units of each
// UTF-8 length.
TEST(Utf8Kernels, EveryUnitAndEdgePairAtEveryPlaceEncodesAsTheScalarLoopDoes) {
  const std::u16string surroundings[] = {u"a", u"\u00E9", u"\u65E5", u"a\u00E9\u65E5"};
  const char16_t edges[] = {0x00, 0x41, 0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xD800,
                            0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFD, 0xFFFF};
  for (const std::u16string& surrounding : surroundings) {
    std::u16string run;
    while (run.size() < 48) run += surrounding;
    for (unsigned unit = 0; unit < 0x10000; ++unit)
      for (std::size_t before = unit % kSweepStep; before < 16; before += kSweepStep)
        if (!EncodesAlike(run.substr(0, before) + static_cast<char16_t>(unit) + run.substr(0, 16), before == 7))
          return;
    for (const char16_t first : edges)
      for (const char16_t second : edges)
        for (std::size_t before = 0; before < 16; ++before)
          if (!EncodesAlike(run.substr(0, before) + first + second + run.substr(0, 24), true)) return;
  }
}

TEST(Utf8Kernels, RandomUnitsEncodeAsTheScalarLoopDoes) {
  std::mt19937 random(12252026);
  const char16_t units[] = {u'a', u' ', 0x7F, 0x80, 0xE9, 0x7FF, 0x800, 0x3042, 0x65E5, 0xFF76,
                            0xD83D, 0xDE00, 0xDBFF, 0xDC00, 0xFFFD};
  for (int round = 0; round < 20000; ++round) {
    std::u16string text;
    const int count = static_cast<int>(random() % (round % 10 == 0 ? 300 : 40));
    for (int i = 0; i < count; ++i) text += units[random() % std::size(units)];
    if (!EncodesAlike(text, true)) return;
  }
}

}  // namespace

namespace {

// The block as byte-wise case maps it: ASCII letters in the other case, every other byte kept;
// and the lead bytes C0-FF the set names.
std::string MappedAscii(const std::string& block, bool upper) {
  std::string mapped = block;
  for (char& c : mapped) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  }
  return mapped;
}

std::uint32_t LeadsInSet(const std::string& block, std::uint64_t leads, bool every_lead) {
  std::uint32_t found = 0;
  for (std::size_t i = 0; i < block.size(); ++i) {
    const auto byte = static_cast<unsigned char>(block[i]);
    if (byte >= 0xC0 && (every_lead || (leads >> (byte - 0xC0) & 1) != 0)) found |= 1u << i;
  }
  return found;
}

// Every byte at every place of a block among random bytes, for lead sets of none, all, single
// bytes and random ones: the letters mapped, nothing else changed, and every lead of the set
// reported, no byte that is no lead.
TEST(Utf8Kernels, CaseBlockMapsAsciiLettersAndFindsEveryLeadOfTheSet) {
  std::mt19937_64 random(25122026);
  std::vector<std::uint64_t> sets = {0, ~std::uint64_t{0}, 1, std::uint64_t{1} << 63, 0x5555555555555555u};
  for (int i = 0; i < 8; ++i) sets.push_back(random());
  for (const auto& [name, kernels] : VectorLevels()) {
    for (const std::uint64_t leads : sets)
      for (unsigned value = 0; value < 0x100; ++value)
        for (std::size_t place = 0; place < kl::linux_layer::kCaseBlockBytes; ++place)
          for (const bool upper : {true, false}) {
            std::string block(kl::linux_layer::kCaseBlockBytes, '\0');
            for (char& c : block) c = static_cast<char>(random());
            block[place] = static_cast<char>(value);
            std::string mapped = block;
            kl::linux_layer::CaseBlockMap map;  // no two-byte characters
            map.upper = upper;
            map.leads = leads;
            std::uint32_t found = 0;
            kernels->map_case_blocks(reinterpret_cast<unsigned char*>(mapped.data()), 1, false, map, &found);
            ASSERT_EQ(mapped, MappedAscii(block, upper)) << name << " byte " << value << " at " << place;
            const std::uint32_t wanted = LeadsInSet(block, leads, false);
            ASSERT_EQ(found & wanted, wanted) << name << " missed a lead: byte " << value << " at " << place;
            ASSERT_EQ(found & ~LeadsInSet(block, leads, true), 0u) << name << " reported no lead";
          }
  }
}

// Byte-wise case of UTF-8 text at every level against the scalar loop; false (with a failure)
// at the first that differs.
bool MapsCaseAlike(const std::string& text) {
  for (const bool upper : {true, false}) {
    std::string scalar = text;
    kl::linux_layer::MapUtf8CaseWith(nullptr, scalar.data(), scalar.size(), upper);
    for (const auto& [name, kernels] : VectorLevels()) {
      std::string vector = text;
      kl::linux_layer::MapUtf8CaseWith(kernels, vector.data(), vector.size(), upper);
      if (vector != scalar) {
        ADD_FAILURE() << name << (upper ? " upper" : " lower") << " case differs from the scalar loop on "
                      << Hex(text) << "\n  scalar " << Hex(scalar) << "\n  vector " << Hex(vector);
        return false;
      }
    }
  }
  return true;
}

// Neighbours of a two-byte sequence: letters that the kernels take (Latin-1, Cyrillic, Greek,
// one of them moving its lead), one they leave to the scalar loop (a pair of Latin Extended-A),
// CJK, and hostile bytes: a lead with no trail, a lone trail, a three-byte character cut short.
const std::vector<std::string> kCaseNeighbours = {
    "a",        "\xC3\xA9",     "\xC3\x89", "\xD0\x96\xD1\x8F", "\xD0\xAF\xD0\xB6", "\xCE\xA3\xCF\x83",
    "\xC4\x81", "\xE6\x97\xA5", "\xC3",     "\x80",             "\xE3\x81"};

// Every sequence of a lead C0-DF and any second byte, after 0 to 2 bytes, around the end of the
// first block and the start of the second, and at the end of the second (where the text ends or
// goes on in words of eight), between runs of each neighbour: the sequence taken or not by the
// kernels, cut by a block's end, or made ill-formed by what comes before or after it.
TEST(Utf8Kernels, EveryTwoByteSequenceAroundEveryBlockEdgeMapsCaseAsTheScalarLoopDoes) {
  const std::size_t block = kl::linux_layer::kCaseBlockBytes;
  std::vector<std::size_t> places = {0, 1, 2};
  for (std::size_t place = block - 4; place <= block + 2; ++place) places.push_back(place);
  for (std::size_t place = 2 * block - 3; place <= 2 * block; ++place) places.push_back(place);
  for (std::size_t n = 0; n < kCaseNeighbours.size(); ++n) {
    const std::string run = Repeat(kCaseNeighbours[n], 3 * block);
    const std::string& after = kCaseNeighbours[(n + 3) % kCaseNeighbours.size()];
    for (unsigned pair = 0xC000 + n % kSweepStep; pair < 0xE000; pair += kSweepStep) {
      const std::string sequence{static_cast<char>(pair >> 8), static_cast<char>(pair)};
      for (const std::size_t place : places) {
        const std::string text = run.substr(0, place) + sequence + after + run.substr(0, 2 * block + 8 - place);
        if (!MapsCaseAlike(text)) return;
        if (!MapsCaseAlike(text.substr(0, place + 2))) return;  // the sequence last
      }
    }
  }
}

// Every sequence of a lead E0-EF, any second byte and any third after it, at the places around
// a block's end where the lead or a trail falls on either side of it, between runs of each
// neighbour; also cut short after the lead or the second byte, where the text ends. A kernel
// that passes over the rows of some lead would leave a character of another case as it is.
TEST(Utf8Kernels, EveryThreeByteSequenceAroundABlockEdgeMapsCaseAsTheScalarLoopDoes) {
  const std::size_t block = kl::linux_layer::kCaseBlockBytes;
  const std::size_t places[] = {0, block - 3, block - 2, block - 1, block, 2 * block - 1};
  for (unsigned lead = 0xE0; lead < 0xF0; ++lead) {
    const std::string& around = kCaseNeighbours[lead % kCaseNeighbours.size()];
    const std::string run = Repeat(around, 3 * block);
    for (unsigned second = 0x80; second < 0xC0; ++second)
      for (unsigned third = 0x80 + (lead + second) % 2; third < 0xC0; third += 2) {
        const std::string sequence{static_cast<char>(lead), static_cast<char>(second), static_cast<char>(third)};
        for (const std::size_t place : places) {
          const std::string text = run.substr(0, place) + sequence + run.substr(0, 2 * block + 8 - place);
          if (!MapsCaseAlike(text)) return;
          for (std::size_t kept = 1; kept <= 3; ++kept)
            if (!MapsCaseAlike(text.substr(0, place + kept))) return;
        }
      }
  }
}

// Random texts of letters of both cases from the rows the kernels may take and others, CJK and
// broken pieces, some longer than many blocks.
TEST(Utf8Kernels, RandomTextsMapCaseAsTheScalarLoopDoes) {
  std::mt19937 random(20261226);
  const std::vector<std::string> pieces = {
      "a", "Z", "The Quick fox ", "\xC3\xA9", "\xC3\x89", "\xC3\x9F", "\xC3\xBF", "\xC3\xB7", "\xC3\x97",
      "\xC2\xB5", "\xC4\x81", "\xC4\xB0", "\xC5\xBF", "\xC6\x80", "\xC8\xBA", "\xCE\x86", "\xCE\xA3",
      "\xCF\x82", "\xCF\x83", "\xCF\x98", "\xD0\x81", "\xD0\x96", "\xD0\xAF", "\xD0\xB6", "\xD1\x8F",
      "\xD1\x91", "\xD1\xA0", "\xD2\x90", "\xD4\xB1", "\xD5\xA1", "\xE1\xBA\x9E", "\xE6\x97\xA5",
      "\xEF\xBC\xA1", "\xF0\x90\x90\x80", "\xC3", "\x80", "\xBF", "\xE3\x81", "\xC0\xAF", "\xDF"};
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int count = static_cast<int>(random() % (round % 10 == 0 ? 300 : 40));
    for (int i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
    if (!MapsCaseAlike(text)) return;
  }
}

// Width mapping of UTF-16 text, with room for exactly twice its units and a guard past it;
// the guard's units are kept when nothing is written past the room.
std::u16string MapWidth(const Utf8Kernels* kernels, const std::u16string& text, bool full, bool& guard_kept) {
  std::u16string room(2 * text.size() + kGuard, kGuardUnit);
  const std::size_t written =
      kl::linux_layer::MapWidthUnitsWith(kernels, text.data(), text.size(), full, room.data());
  guard_kept = room.compare(2 * text.size(), kGuard, std::u16string(kGuard, kGuardUnit)) == 0;
  return room.substr(0, written);
}

bool MapsWidthAlike(const std::u16string& text) {
  for (const bool full : {true, false}) {
    bool guard_kept = true;
    const std::u16string scalar = MapWidth(nullptr, text, full, guard_kept);
    for (const auto& [name, kernels] : VectorLevels()) {
      const std::u16string vector = MapWidth(kernels, text, full, guard_kept);
      if (vector != scalar || !guard_kept) {
        ADD_FAILURE() << name << (full ? " to full" : " to half") << " width differs from the scalar loop at unit "
                      << std::hex << static_cast<unsigned>(text[0]) << " ... (" << std::dec << text.size()
                      << " units)" << (guard_kept ? "" : ", written past its room");
        return false;
      }
    }
  }
  return true;
}

// Every unit at the edges of both vector widths and at the ends, in runs of an ASCII letter,
// an ideograph (in the runs of both maps), a half-width mark (which composes with what comes
// before it) and a voiced katakana (which splits in two to half width).
TEST(Utf8Kernels, EveryUnitAtEveryVectorEdgeMapsWidthAsTheScalarLoopDoes) {
  constexpr std::size_t kLength = 40;
  for (const char16_t around : {u'a', u'\u65E5', u'\uFF9E', u'\u30AC'})
    for (const std::size_t place : {0, 1, 7, 8, 9, 15, 16, 17, 23, 31, 32, 38, 39}) {
      std::u16string text(kLength, around);
      for (unsigned unit = 0; unit < 0x10000; unit += kSweepStep) {
        text[place] = static_cast<char16_t>(unit);
        ASSERT_TRUE(MapsWidthAlike(text)) << "unit " << std::hex << unit << " at " << std::dec << place;
      }
    }
}

// Random texts of every length up to a few vectors from units in and out of the runs, runs of
// each kind among them.
TEST(Utf8Kernels, RandomTextsMapWidthAsTheScalarLoopDoes) {
  std::mt19937 random(20261225);
  const std::u16string pool = u"aZ 0~\\\n\u007F\u00A2\u00E9\u0436\u3000\u3042\u309B\u30AC\u30F0\u65E5"
                              u"\uAC00\uFF21\uFF3C\uFF41\uFF76\uFF9E\uFF9F\uFFE0";
  for (int round = 0; round < 20000; ++round) {
    std::u16string text(random() % 100, u'a');
    const std::size_t stretch = 1 + random() % 24;  // how many units repeat one drawn
    for (std::size_t i = 0; i < text.size(); ++i)
      text[i] = i % stretch == 0 || random() % 4 == 0 ? pool[random() % pool.size()] : text[i - 1];
    // Any unit, surrogates among them, somewhere.
    if (!text.empty() && (random() & 1) != 0) text[random() % text.size()] = static_cast<char16_t>(random());
    ASSERT_TRUE(MapsWidthAlike(text)) << "round " << round;
  }
}

}  // namespace
