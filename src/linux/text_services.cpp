// Code page conversion and case mapping services of the Linux layer.
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "ascii_runs.h"
#include "code_pages.h"
#include "utf8_kernels.h"
#include "utf8_text.h"
#include "vector_clones.h"
#include "win_services.h"
#include "code_page_services.h"

using kl::linux_layer::CodePage;
using kl::linux_layer::CodePageKind;
using kl::linux_layer::SetLastErrorCode;

namespace {

CodePage* CodePageFor(UINT code_page) { return kl::linux_layer::CodePageForNumber(code_page); }

// Common argument checks of both conversions; a negative count means "up to and with the NUL".
template <class Unit>
bool CheckConversion(CodePage* page, DWORD flags, const Unit* source, int& source_count,
                     const void* target, int target_count) {
  if (page == nullptr || flags != 0) {
    SetLastErrorCode(page == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_FLAGS);
    return false;
  }
  if (source == nullptr || source_count == 0 || target_count < 0 ||
      (target == nullptr && target_count != 0) || source == target) {
    SetLastErrorCode(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (source_count < 0) {
    std::size_t length = 0;
    while (source[length] != 0) ++length;
    source_count = static_cast<int>(length + 1);
  }
  return true;
}

int ConversionResult(int written) {
  if (written < 0) {
    SetLastErrorCode(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  return written;
}

// Which rows of 64 code points of the basic plane hold characters that have another case,
// the rows that the lead byte of a UTF-8 character, and for three bytes its second byte, name.
// 1 KiB for each direction.
// Beside them, what the vector kernels map in a block: one bit for each lead byte C0-FF that
// may start such a character (any of four bytes), and the two-byte characters they take.
struct CaseRows {
  bool may_map[0x400];
  kl::linux_layer::CaseBlockMap block;
};

// How the mapped form of a two-byte character, as MapUtf8Character writes it, moves its lead
// (low byte) and trail (high byte), modulo 256; 0 when it keeps its case. A mapped form of
// another length is never written.
unsigned TwoByteMove(const kl::linux_layer::CaseTable& table, unsigned lead, unsigned trail) {
  const unsigned code_point = (lead & 0x1F) << 6 | (trail & 0x3F);
  const unsigned mapped = kl::linux_layer::MapUnit(table, static_cast<char16_t>(code_point));
  if (mapped < 0x80 || mapped >= 0x800) return 0;
  const std::uint32_t bytes = kl::linux_layer::TwoUtf8Bytes(mapped);
  return (((bytes & 0xFF) - lead) & 0xFF) | (((bytes >> 8) - trail) & 0xFF) << 8;
}

// Whether a lead byte C0-FF is in the block map's set.
bool InLeadSet(const kl::linux_layer::CaseBlockMap& block, unsigned lead) {
  return (block.leads >> (lead - 0xC0) & 1) != 0;
}

// What the kernels would take of one lead byte's two-byte characters: the range of trail bytes
// with no character whose move no neighbour shares (a letter of a pair that alternates case,
// or one alone) and none whose mapped form has another length (the scalar loop reports those)
// that holds the most letters (characters with another case in either direction, which the
// scalar loop then no longer sees), and each run of one move in it.
struct TwoBytePlan {
  unsigned lead = 0;
  unsigned first = 0, last = 0;
  std::vector<std::pair<unsigned, unsigned>> runs;  // first and last trail byte
  unsigned letters = 0;
};

TwoBytePlan PlanTwoByteLead(const kl::linux_layer::CaseTable& table, const kl::linux_layer::CaseTable& other,
                            unsigned lead) {
  constexpr unsigned kTrails = 0x40;
  unsigned move[kTrails];
  for (unsigned trail = 0; trail < kTrails; ++trail) move[trail] = TwoByteMove(table, lead, 0x80 | trail);
  const auto code_point = [&](unsigned trail) { return (lead & 0x1F) << 6 | trail; };
  const auto alone = [&](unsigned trail) {
    if (move[trail] == 0) return table.of[code_point(trail)] != code_point(trail);  // another length
    return (trail == 0 || move[trail - 1] != move[trail]) && (trail + 1 == kTrails || move[trail + 1] != move[trail]);
  };
  const auto letter = [&](unsigned trail) {
    return table.of[code_point(trail)] != code_point(trail) || other.of[code_point(trail)] != code_point(trail);
  };
  TwoBytePlan plan;
  plan.lead = lead;
  for (unsigned first = 0; first < kTrails;) {
    unsigned end = first, letters = 0;
    for (; end < kTrails && !alone(end); ++end) letters += letter(end);
    if (letters > plan.letters) {
      plan.letters = letters;
      plan.first = 0x80 | first;
      plan.last = 0x80 | (end - 1);
    }
    first = end + 1;
  }
  if (plan.letters == 0) return plan;
  for (unsigned trail = plan.first & 0x3F; trail <= (plan.last & 0x3F); ++trail) {
    if (move[trail] == 0) continue;
    if (trail > (plan.first & 0x3F) && move[trail - 1] == move[trail])
      plan.runs.back().second = 0x80 | trail;
    else
      plan.runs.emplace_back(0x80 | trail, 0x80 | trail);
  }
  return plan;
}

// The leads whose characters the kernels take: those of most letters first, as many as the
// map holds.
void AddTwoByteLeads(const kl::linux_layer::CaseTable& table, const kl::linux_layer::CaseTable& other,
                     kl::linux_layer::CaseBlockMap& block) {
  using Map = kl::linux_layer::CaseBlockMap;
  std::vector<TwoBytePlan> plans;
  for (unsigned lead = 0xC2; lead < 0xE0; ++lead)
    if (InLeadSet(block, lead)) plans.push_back(PlanTwoByteLead(table, other, lead));
  std::stable_sort(plans.begin(), plans.end(),
                   [](const TwoBytePlan& a, const TwoBytePlan& b) { return a.letters > b.letters; });
  std::size_t runs = 0;
  for (const TwoBytePlan& plan : plans) {
    if (plan.letters == 0 || block.lead_count == Map::kMostLeads) break;
    if (runs + plan.runs.size() > Map::kMostRuns) continue;
    const std::size_t at = block.lead_count++;
    block.lead[at].Fill(plan.lead);
    block.taken_first[at].Fill(plan.first);
    block.taken_span[at].Fill(plan.last - plan.first);
    for (const auto& [first, last] : plan.runs) {
      const unsigned move = TwoByteMove(table, plan.lead, first);
      block.run_first[runs].Fill(first);
      block.run_span[runs].Fill(last - first);
      block.lead_offset[runs].Fill(move & 0xFF);
      block.trail_offset[runs].Fill(move >> 8);
      ++runs;
    }
    block.runs_end[at] = runs;
  }
}

// The halves of rows of the three-byte leads in the block's set that hold characters of
// another case, where the slots hold all of those leads.
void AddThreeByteRows(const kl::linux_layer::CaseTable& table, kl::linux_layer::CaseBlockMap& block) {
  using Map = kl::linux_layer::CaseBlockMap;
  std::fill(std::begin(block.slot_of), std::end(block.slot_of), Map::kNoRowSlot);
  unsigned slots = 0;
  for (unsigned lead = 0xE0; lead < 0xF0; ++lead) {
    if (!InLeadSet(block, lead)) continue;
    if (slots == Map::kMostRowLeads) return;  // rows_filtered stays false
    block.slot_of[lead & 0x0F] = static_cast<unsigned char>(slots++);
  }
  for (unsigned lead = 0xE0; lead < 0xF0; ++lead) {
    const unsigned slot = block.slot_of[lead & 0x0F];
    if (slot == Map::kNoRowSlot) continue;
    for (unsigned half = 0; half < 0x80; ++half) {  // second byte's low six bits, third's bit 5
      const unsigned first = (lead & 0x0F) << 12 | half << 5;
      bool holds = false;
      for (unsigned unit = first; unit < first + 32; ++unit) holds |= table.of[unit] != unit;
      if (holds) block.half_rows[16 * slot + (half >> 3)] |= static_cast<unsigned char>(1u << (half & 7));
    }
  }
  block.rows_filtered = true;
}

// How the mapped form of a three-byte character moves its second (low byte) and third byte
// (high byte), modulo 256; 0 when it keeps its case, kOtherForm when its mapped form has
// another lead or length, or the bytes are no character.
constexpr unsigned kOtherForm = 0x10000;
unsigned ThreeByteMove(const kl::linux_layer::CaseTable& table, unsigned lead, unsigned second, unsigned third) {
  const char32_t code_point = kl::linux_layer::ThreeByteCharacter(lead | second << 8 | third << 16);
  if (code_point == 0) return kOtherForm;
  const unsigned mapped = kl::linux_layer::MapUnit(table, static_cast<char16_t>(code_point));
  if (mapped == code_point) return 0;
  const std::uint32_t bytes = kl::linux_layer::ThreeUtf8Bytes(mapped);
  if (mapped < 0x800 || (mapped & 0xF800) == 0xD800 || (bytes & 0xFF) != lead) return kOtherForm;
  return (((bytes >> 8 & 0xFF) - second) & 0xFF) | (((bytes >> 16) - third) & 0xFF) << 8;
}

// The longest runs of three-byte characters of the set's leads that move alike, as many as the
// map holds: full-width Latin letters, Glagolitic, Georgian and the like.
void AddThreeByteRuns(const kl::linux_layer::CaseTable& table, kl::linux_layer::CaseBlockMap& block) {
  using Map = kl::linux_layer::CaseBlockMap;
  struct Run {
    unsigned lead, second, first, last, move;
  };
  std::vector<Run> runs;
  for (unsigned lead = 0xE0; lead < 0xF0; ++lead) {
    if (!InLeadSet(block, lead)) continue;
    for (unsigned second = 0x80; second < 0xC0; ++second)
      for (unsigned third = 0x80; third < 0xC0; ++third) {
        const unsigned move = ThreeByteMove(table, lead, second, third);
        if (move == 0 || move == kOtherForm) continue;
        if (!runs.empty() && runs.back().lead == lead && runs.back().second == second &&
            runs.back().last + 1 == third && runs.back().move == move)
          runs.back().last = third;
        else
          runs.push_back({lead, second, third, third, move});
      }
  }
  std::stable_sort(runs.begin(), runs.end(),
                   [](const Run& a, const Run& b) { return a.last - a.first > b.last - b.first; });
  constexpr unsigned kFewestCharacters = 8;  // shorter runs cost the kernel more than they save
  for (const Run& run : runs) {
    if (block.three_byte_runs == Map::kMostThreeByteRuns || run.last - run.first + 1 < kFewestCharacters) break;
    const std::size_t at = block.three_byte_runs++;
    block.three_byte_lead[at].Fill(run.lead);
    block.three_byte_second[at].Fill(run.second);
    block.three_byte_first[at].Fill(run.first);
    block.three_byte_span[at].Fill(run.last - run.first);
    block.second_offset[at].Fill(run.move & 0xFF);
    block.third_offset[at].Fill(run.move >> 8);
  }
}

const CaseRows* BuildCaseRows(bool upper) {
  const kl::linux_layer::CaseTable& table = kl::linux_layer::CaseTableFor(upper);
  auto* rows = new CaseRows();  // lives as long as the process
  for (unsigned unit = 0; unit < 0x10000; ++unit)
    if (table.of[unit] != unit) rows->may_map[unit >> 6] = true;
  std::uint64_t& leads = rows->block.leads;
  for (unsigned row = 0; row < 0x400; ++row) {
    if (!rows->may_map[row]) continue;
    // The lead that names the row: of two bytes below 0x20, else of three with its second
    // byte, as MayMap reads them. (E0 and a second byte below A0 are an overlong form, which
    // is never mapped.)
    leads |= std::uint64_t{1} << (row < 0x20 ? row : (0xE0 | row >> 6) - 0xC0);
  }
  leads |= std::uint64_t{0x1F} << (0xF0 - 0xC0);  // F0-F4
  rows->block.upper = upper;
  AddTwoByteLeads(table, kl::linux_layer::CaseTableFor(!upper), rows->block);
  AddThreeByteRows(table, rows->block);
  if (rows->block.rows_filtered) AddThreeByteRuns(table, rows->block);
  return rows;
}

const CaseRows& CaseRowsFor(bool upper) {
  static const CaseRows* upper_rows = BuildCaseRows(true);
  static const CaseRows* lower_rows = BuildCaseRows(false);
  return upper ? *upper_rows : *lower_rows;
}

// Whether the lead byte at bytes[start] may start a character that has another case: one of
// four bytes, or of two or three in a row that has some. Trail bytes and the leads C0, C1 and
// F5-FF of no character never do; a wrong second byte makes the character ill-formed.
inline bool MayMap(const CaseRows& rows, const unsigned char* bytes, std::size_t start,
                   std::size_t end) {
  const unsigned lead = bytes[start];
  if (lead < 0xC2 || lead > 0xF4 || start + 1 == end) return false;
  if (lead < 0xE0) return rows.may_map[lead & 0x1F];
  if (lead < 0xF0) return rows.may_map[(lead & 0x0F) << 6 | (bytes[start + 1] & 0x3F)];
  return true;
}

// The character that starts at bytes[start], mapped when it is valid and its mapped form has the
// same byte length; false when it is valid and its mapped form has another length (a surrogate,
// which UTF-8 cannot hold, counts as another), which leaves it as it is.
inline __attribute__((always_inline)) bool MapUtf8Character(
    unsigned char* bytes, std::size_t start, std::size_t end, const kl::linux_layer::CaseTable& table,
    bool upper) {
  std::size_t after = start;
  const char32_t code_point = kl::linux_layer::ReadUtf8(bytes, after, end);
  if (code_point == kl::linux_layer::kIllFormedUtf8) return true;
  if (code_point < 0x10000) {
    const unsigned mapped = kl::linux_layer::MapUnit(table, static_cast<char16_t>(code_point));
    if (mapped == code_point) return true;
    if (code_point < 0x80) {
      bytes[start] = static_cast<unsigned char>(mapped);
    } else if (code_point < 0x800) {
      if (mapped < 0x80 || mapped >= 0x800) return false;
      const std::uint32_t two = kl::linux_layer::TwoUtf8Bytes(mapped);
      std::memcpy(bytes + start, &two, 2);
    } else {
      if (mapped < 0x800 || (mapped & 0xF800) == 0xD800) return false;
      const std::uint32_t three = kl::linux_layer::ThreeUtf8Bytes(mapped);
      std::memcpy(bytes + start, &three, 3);
    }
    return true;
  }
  const UChar32 mapped = kl::linux_layer::MapCodePoint(static_cast<UChar32>(code_point), upper);
  if (mapped == static_cast<UChar32>(code_point)) return true;
  if (U8_LENGTH(mapped) != 4) return false;
  int32_t write = static_cast<int32_t>(start);
  UBool unused_error = false;
  U8_APPEND(bytes, write, static_cast<int32_t>(end), mapped, unused_error);
  (void)unused_error;
  return true;
}

// UTF-8: each valid character is mapped when its mapped form has the same byte length. Every
// byte that is no trail byte starts a character (or an ill-formed part, which stays). With
// kernels, a block at a time: its ASCII letters and the common two-byte letters mapped at once,
// then the characters whose lead bytes say they may have another case, one by one; without, the
// same eight bytes at a time. Text without such leads (CJK, kana) is only looked at. With
// kStopAtOtherLength, false at the first character whose mapped form has another length.
template <bool kStopAtOtherLength>
bool MapUtf8Loop(const kl::linux_layer::Utf8Kernels* kernels, char* text, std::size_t length, bool upper) {
  using namespace kl::linux_layer;
  const CaseTable& table = CaseTableFor(upper);
  const CaseRows& rows = CaseRowsFor(upper);
  auto* bytes = reinterpret_cast<unsigned char*>(text);
  const std::size_t end = length;
  std::size_t at = 0;
  if (kernels != nullptr) {
    // Up to 1 KiB of blocks at a time; the characters they leave do not depend on the blocks
    // after them being mapped or not, as those map no trail byte at their start.
    constexpr std::size_t kMostBlocks = 32;
    std::uint32_t block_leads[kMostBlocks];
    while (end - at >= kCaseBlockBytes) {
      const std::size_t blocks = std::min(kMostBlocks, (end - at) / kCaseBlockBytes);
      const bool byte_after = end - at > blocks * kCaseBlockBytes;
      kernels->map_case_blocks(bytes + at, blocks, byte_after, rows.block, block_leads);
      for (std::size_t block = 0; block < blocks; ++block, at += kCaseBlockBytes) {
        for (std::uint32_t leads = block_leads[block]; leads != 0; leads &= leads - 1) {
          const std::size_t start = at + static_cast<std::size_t>(__builtin_ctz(leads));
          if (MayMap(rows, bytes, start, end) && !MapUtf8Character(bytes, start, end, table, upper) &&
              kStopAtOtherLength)
            return false;
        }
      }
    }
  }
  for (; end - at >= 8; at += 8) {
    const std::uint64_t word = LoadWord(bytes + at);
    const std::uint64_t mapped = MapAsciiLetters(word, upper);
    std::memcpy(bytes + at, &mapped, sizeof mapped);
    // Bytes 11xxxxxx: the lead bytes.
    for (std::uint64_t leads = word & word << 1 & 0x8080808080808080u; leads != 0; leads &= leads - 1) {
      const std::size_t start = at + static_cast<std::size_t>(__builtin_ctzll(leads)) / 8;
      if (MayMap(rows, bytes, start, end) && !MapUtf8Character(bytes, start, end, table, upper) &&
          kStopAtOtherLength)
        return false;
    }
  }
  for (; at < end; ++at)
    if ((bytes[at] < 0x80 || MayMap(rows, bytes, at, end)) && !MapUtf8Character(bytes, at, end, table, upper) &&
        kStopAtOtherLength)
      return false;
  return true;
}

}  // namespace

void kl::linux_layer::MapUtf8CaseWith(const Utf8Kernels* kernels, char* text, std::size_t length, bool upper) {
  MapUtf8Loop<false>(kernels, text, length, upper);
}

bool kl::linux_layer::MapWellFormedUtf8CaseWith(const Utf8Kernels* kernels, char* text, std::size_t length,
                                                bool upper) {
  return MapUtf8Loop<true>(kernels, text, length, upper);
}

namespace {

void MapUtf8(char* text, DWORD length, bool upper) {
  kl::linux_layer::MapUtf8CaseWith(kl::linux_layer::ChosenUtf8Kernels(), text, length, upper);
}

// A character's mapped bytes replace its own only when they are as many: the text keeps its
// length and every other character its place.
void ReplaceWhenAsLong(char* character, std::size_t length, const char* mapped,
                       std::size_t mapped_length) {
  if (mapped_length == length) std::memcpy(character, mapped, length);
}

}  // namespace

// Windows double-byte pages, character by character through their tables: each character,
// mapped or not, is written in the page's preferred bytes (best fit and default byte
// included). Byte-wise, bytes that are no character read as the default unit, which has no
// case, and a mapped form of another length is not written. With unit_case, the character's
// UTF-16 case, as decoding, mapping the unit and encoding give it: false at the first whose
// written form has another length (the text mapped up to there, and maybe ASCII letters past it).
// The kernel, where given, finds the characters of 64 bytes at a time and maps their ASCII
// letters; the loop then looks only at the pairs it reports.
bool kl::linux_layer::MapDoubleByteCaseWith(const DoubleByteKernels* kernels, const DoubleByteTables& tables,
                                            char* text, std::size_t length, bool upper, bool unit_case) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  const CaseTable& case_table = CaseTableFor(upper);
  const auto& writes = unit_case ? tables.unit_case_writes[upper] : tables.case_writes[upper];
  const std::optional<DoubleByteCaseMap>& kernel_map = tables.case_kernel_maps[unit_case][upper];
  const auto map_block = kernels != nullptr && kernel_map.has_value() ? kernels->map_case_block : nullptr;
  // The character at `at`: its length, 0 where unit_case finds a form of another length.
  const auto map_character = [&](std::size_t at) -> std::size_t {
    const unsigned slot = tables.SlotAt(bytes, length, at);
    const std::size_t character_length = CharacterLength(slot);
    if (writes[slot]) {
      const WCHAR mapped = MapUnit(case_table, tables.units[slot]);
      char written[2];
      const std::size_t written_length = tables.Write(mapped, written);
      if (unit_case && written_length != character_length) return 0;
      ReplaceWhenAsLong(text + at, character_length, written, written_length);
    }
    return character_length;
  };
  for (std::size_t at = 0; at < length;) {
    // Eight ASCII bytes or more: characters of their own, which map as ASCII does in every
    // page (MapBytes says why), a word at a time; a long run through the vector loop.
    if (bytes[at] < 0x80 && length - at >= 8) {
      std::uint64_t word = LoadWord(bytes + at);
      if (LeadingAsciiBytes(word) == 8) {
        constexpr std::size_t kWordsBeforeVectors = 8;
        std::size_t words = 0;
        do {
          const std::uint64_t mapped = MapAsciiLetters(word, upper);
          std::memcpy(text + at, &mapped, sizeof mapped);
          at += 8;
        } while (++words < kWordsBeforeVectors && length - at >= 8 &&
                 LeadingAsciiBytes(word = LoadWord(bytes + at)) == 8);
        if (words == kWordsBeforeVectors) at += MapAsciiPrefix(text + at, length - at, upper);
        continue;
      }
    }
    if (map_block != nullptr && length - at > kDoubleByteCaseBlock) {
      std::size_t taken = 0;
      for (std::uint64_t look = map_block(reinterpret_cast<unsigned char*>(text) + at, *kernel_map, taken);
           look != 0; look &= look - 1)
        if (map_character(at + static_cast<std::size_t>(__builtin_ctzll(look))) == 0) return false;
      at += taken;
      continue;
    }
    const std::size_t character_length = map_character(at);
    if (character_length == 0) return false;
    at += character_length;
  }
  return true;
}

namespace {

// Other multi-byte codesets: decode with the byte offset of every unit, so a character's trail
// byte is never mapped on its own. Each mapped character is written in the codeset's bytes
// (best fit included) when it holds it; other bytes stay as they are.
void MapMultiByte(CodePage& page, char* text, DWORD length,
                  const kl::linux_layer::CaseTable& case_table) {
  if (page.double_byte != nullptr) {
    kl::linux_layer::MapDoubleByteCaseWith(kl::linux_layer::ChosenDoubleByteKernels(), *page.double_byte, text,
                                           length, case_table.of[u'a'] == u'A', false);
    return;
  }
  std::vector<WCHAR> units(length);
  std::vector<int32_t> offsets(length);
  const std::size_t count =
      kl::linux_layer::DecodeWithOffsets(page, text, length, units.data(), offsets.data());
  for (std::size_t i = 0; i < count; ++i) {
    const WCHAR unit = units[i];
    if (U16_IS_SURROGATE(unit)) continue;  // no ANSI code page of this kind goes past the BMP
    const WCHAR mapped = kl::linux_layer::MapUnit(case_table, unit);
    if (mapped == unit) continue;
    const int32_t start = offsets[i];
    std::size_t next = i + 1;
    while (next < count && offsets[next] == start) ++next;
    const int32_t end = next < count ? offsets[next] : static_cast<int32_t>(length);
    char bytes[4];
    ReplaceWhenAsLong(text + start, static_cast<std::size_t>(end - start), bytes,
                      kl::linux_layer::EncodeWithBestFit(page, mapped, bytes));
  }
}

// In the given code page, or with none the thread's, looked up only for text that is not ASCII.
DWORD MapBytes(CodePage* code_page, LPSTR text, DWORD length, bool upper) {
  if (text == nullptr || length == 0) return 0;
  // ASCII letters map the same way in every code page, and every byte before the first one
  // that is not ASCII is a character of its own; the code page reads the rest.
  const std::size_t ascii = kl::linux_layer::MapAsciiPrefix(text, length, upper);
  if (ascii == length) return length;
  char* rest = text + ascii;
  const DWORD rest_length = length - static_cast<DWORD>(ascii);
  CodePage& page = code_page != nullptr ? *code_page : kl::linux_layer::ThreadCodePage();
  switch (page.kind) {
    case CodePageKind::kSingleByte:
      kl::linux_layer::MapBytesThroughTable(rest, rest_length, upper ? page.tables->upper : page.tables->lower,
                                            upper ? page.tables->upper_runs : page.tables->lower_runs);
      break;
    case CodePageKind::kUtf8:
      MapUtf8(rest, rest_length, upper);
      break;
    case CodePageKind::kMultiByte:
      MapMultiByte(page, rest, rest_length,
                   kl::linux_layer::CaseTableFor(upper));
      break;
  }
  return length;
}

// Every unit from the table (surrogates map to themselves), then the surrogate pairs, which
// few texts hold, as one character each; a lone surrogate stays as it is.
KL_VECTOR_CLONES void MapEveryUnit(char16_t* text, std::size_t length,
                                   const kl::linux_layer::CaseTable& table) {
  for (std::size_t at = 0; at < length; ++at) text[at] = table.of[text[at]];
}

// Four units a word: a unit is a surrogate when its top five bits are 11011, so when the word
// with those bits compared to 11011 has a lane of zero.
bool HoldsSurrogate(const char16_t* text, std::size_t length) {
  constexpr std::uint64_t kLanes = 0x0001000100010001u;
  std::uint64_t found = 0;
  std::size_t at = 0;
  for (; at + 4 <= length; at += 4) {
    const std::uint64_t differs = (kl::linux_layer::LoadWord(text + at) & kLanes * 0xF800) ^ kLanes * 0xD800;
    found |= (differs - kLanes) & ~differs & kLanes * 0x8000;
  }
  for (; at < length; ++at) found |= (text[at] & 0xF800) == 0xD800;
  return found != 0;
}

DWORD MapUnits(LPWSTR text, DWORD length, bool upper) {
  if (text == nullptr) return 0;
  const std::size_t ascii = kl::linux_layer::MapAsciiPrefix(text, length, upper);
  if (ascii == length) return length;
  char16_t* rest = text + ascii;
  const std::size_t rest_length = length - ascii;
  MapEveryUnit(rest, rest_length,
               kl::linux_layer::CaseTableFor(upper));
  if (!HoldsSurrogate(rest, rest_length)) return length;
  for (std::size_t at = 0; at + 1 < rest_length; ++at) {
    if (!U16_IS_SURROGATE_LEAD(rest[at]) || !U16_IS_TRAIL(rest[at + 1])) continue;
    const UChar32 character = U16_GET_SUPPLEMENTARY(rest[at], rest[at + 1]);
    const UChar32 mapped = kl::linux_layer::MapCodePoint(character, upper);
    rest[at] = U16_LEAD(mapped);
    rest[++at] = U16_TRAIL(mapped);
  }
  return length;
}

}  // namespace

int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR source, int source_count,
                        LPWSTR target, int target_count) {
  CodePage* page = CodePageFor(code_page);
  if (!CheckConversion(page, flags, source, source_count, target, target_count)) return 0;
  return ConversionResult(kl::linux_layer::DecodeBytes(*page, source, source_count, target,
                                                       target_count));
}

int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR source, int source_count,
                        LPSTR target, int target_count, LPCSTR default_char,
                        LPBOOL used_default_char) {
  CodePage* page = CodePageFor(code_page);
  if (!CheckConversion(page, flags, source, source_count, target, target_count)) return 0;
  if (default_char != nullptr || used_default_char != nullptr) {
    SetLastErrorCode(ERROR_INVALID_PARAMETER);  // the module never asks for them
    return 0;
  }
  return ConversionResult(kl::linux_layer::EncodeUnits(*page, source, source_count, target,
                                                       target_count));
}

DWORD CharUpperBuffA(LPSTR text, DWORD length) { return MapBytes(nullptr, text, length, true); }
DWORD CharLowerBuffA(LPSTR text, DWORD length) { return MapBytes(nullptr, text, length, false); }
DWORD CharUpperBuffW(LPWSTR text, DWORD length) {
  return MapUnits(text, length, true);
}
DWORD CharLowerBuffW(LPWSTR text, DWORD length) {
  return MapUnits(text, length, false);
}

namespace kl {

bool CodePageAvailable(UINT code_page) { return CodePageFor(code_page) != nullptr; }

// The layer's own byte-wise mapping, run in the given code page.
DWORD CharUpperBuffInCodePage(UINT code_page, LPSTR text, DWORD length) {
  CodePage* page = CodePageFor(code_page);
  return page != nullptr ? MapBytes(page, text, length, true) : 0;
}

DWORD CharLowerBuffInCodePage(UINT code_page, LPSTR text, DWORD length) {
  CodePage* page = CodePageFor(code_page);
  return page != nullptr ? MapBytes(page, text, length, false) : 0;
}

bool IsWellFormedUtf8InCodePage(UINT code_page, LPCSTR text, std::size_t length) {
  CodePage* page = CodePageFor(code_page);
  return page != nullptr && page->kind == CodePageKind::kUtf8 &&
         kl::linux_layer::IsWellFormedUtf8With(kl::linux_layer::ChosenUtf8Kernels(), text, length);
}

// Text read and written in one page maps in place where each character's UTF-16 case is
// written in as many bytes: a single-byte page's bytes each through a table, well-formed UTF-8
// and a Windows double-byte page's text while no character's mapped form has another length.
// ASCII letters map alike byte-wise and through UTF-16 in every page that reads ASCII as
// itself, and a prefix mapped before the text turns out not to be all ASCII maps the same way
// again.
InPlaceCase MapTextCaseInPlace(UINT input_page, UINT output_page, LPSTR text, DWORD length, bool upper) {
  CodePage* input = CodePageFor(input_page);
  CodePage* output = input_page == output_page ? input : CodePageFor(output_page);
  if (input == nullptr || output == nullptr) return InPlaceCase::kUnmapped;
  std::size_t ascii = 0;
  if (input->ascii_identity && output->ascii_identity) {
    ascii = kl::linux_layer::MapAsciiPrefix(text, length, upper);
    if (ascii == length) return InPlaceCase::kMapped;
  }
  char* rest = text + ascii;
  const std::size_t rest_length = length - ascii;
  const bool same_page = input->kind == output->kind && input->tables == output->tables &&
                         input->double_byte == output->double_byte && input->windows == output->windows;
  if (!same_page) return InPlaceCase::kUnmapped;
  switch (input->kind) {
    case CodePageKind::kSingleByte:
      kl::linux_layer::MapBytesThroughTable(rest, rest_length, input->tables->unit_case[upper],
                                            input->tables->unit_case_runs[upper]);
      return InPlaceCase::kMapped;
    case CodePageKind::kUtf8: {
      const kl::linux_layer::Utf8Kernels* kernels = kl::linux_layer::ChosenUtf8Kernels();
      if (!kl::linux_layer::IsWellFormedUtf8With(kernels, rest, rest_length)) return InPlaceCase::kUnmapped;
      return kl::linux_layer::MapWellFormedUtf8CaseWith(kernels, rest, rest_length, upper) ? InPlaceCase::kMapped
                                                                                          : InPlaceCase::kReadAgain;
    }
    case CodePageKind::kMultiByte:
      if (input->double_byte == nullptr || !input->ascii_identity) return InPlaceCase::kUnmapped;
      return kl::linux_layer::MapDoubleByteCaseWith(kl::linux_layer::ChosenDoubleByteKernels(), *input->double_byte,
                                                    rest, rest_length, upper, true)
                 ? InPlaceCase::kMapped
                 : InPlaceCase::kReadAgain;
  }
  return InPlaceCase::kUnmapped;
}

}  // namespace kl
