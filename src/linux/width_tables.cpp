// The width tables of the basic plane (width_tables.h), built from ICU's data with Windows'
// differences from it.
#include "width_tables.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "utf8_text.h"

namespace kl::linux_layer {
namespace {

bool SingleCharacterDecomposition(const UNormalizer2* nfkc, UChar32 character, UChar32& target) {
  UChar decomposition[8];
  UErrorCode error = U_ZERO_ERROR;
  const int32_t length = unorm2_getRawDecomposition(nfkc, character, decomposition, 8, &error);
  if (U_FAILURE(error) || length <= 0 || length > 2) return false;
  UChar32 decoded;
  int32_t offset = 0;
  U16_NEXT(decomposition, offset, length, decoded);
  if (offset != length || decoded > 0xFFFF) return false;
  target = decoded;
  return true;
}

void AddKanaTables(WidthTables& tables, const UNormalizer2* nfc) {
  for (unsigned index = 0; index < kKatakanaBlockSize; ++index) {
    const char16_t unit = static_cast<char16_t>(kKatakanaBlock + index);
    UChar parts[4];
    UErrorCode error = U_ZERO_ERROR;
    const int32_t length = unorm2_getRawDecomposition(nfc, unit, parts, 4, &error);
    if (U_SUCCESS(error) && length == 2 && (parts[1] == kVoicedMark || parts[1] == kSemiVoicedMark)) {
      tables.half_base[index] = tables.to_half[parts[0]];
      tables.half_mark[index] = tables.to_half[parts[1]];
    }
    for (const char16_t mark : {kVoicedMark, kSemiVoicedMark}) {
      const UChar32 composed = unorm2_composePair(nfc, unit, mark);
      tables.with_mark[index][mark - kVoicedMark] =
          composed > 0 && composed <= 0xFFFF ? static_cast<char16_t>(composed) : 0;
    }
  }
}

// Units where most text lies (space, Latin letters, Cyrillic, kana, ideographs, Hangul,
// full-width Latin): the runs around them are the ones taken. Each run costs every vector a
// check, so units that seldom come in long runs (controls, half-width kana) are left out.
constexpr char16_t kCommonUnits[] = {u' ', u'A', u'z', 0x00E9, 0x0436, 0x3042, 0x65E5, 0xAC00, 0xFF21, 0xFF41};

// The longest range around each common unit whose units the map moves by the same offset,
// units it maps by more than the table (`alone` false) left out.
template <class Alone>
UnitRuns RunsOf(const char16_t* map, Alone alone) {
  UnitRuns runs;
  const auto offset = [&](unsigned unit) { return static_cast<char16_t>(map[unit] - unit); };
  for (const char16_t common : kCommonUnits) {
    if (!alone(common) || runs.Holds(common)) continue;
    unsigned first = common, last = common;
    while (first > 0 && alone(static_cast<char16_t>(first - 1)) && offset(first - 1) == offset(common)) --first;
    while (last < 0xFFFF && alone(static_cast<char16_t>(last + 1)) && offset(last + 1) == offset(common)) ++last;
    if (!runs.Add(static_cast<char16_t>(first), static_cast<char16_t>(last), offset(common))) break;
  }
  return runs;
}

void AddKeptUnits(WidthTables& tables) {
  for (unsigned unit = 0; unit < 0x10000; ++unit) {
    const char16_t u = static_cast<char16_t>(unit);
    const std::uint64_t bit = std::uint64_t{1} << (unit % 64);
    if (tables.to_full[unit] == unit && !IsHalfWidthMark(u) && !ComposesWithMark(tables, u))
      tables.kept_full[unit / 64] |= bit;
    if (tables.to_half[unit] == unit && (!InKatakanaBlock(u) || tables.half_base[unit - kKatakanaBlock] == 0))
      tables.kept_half[unit / 64] |= bit;
  }
  const auto form_word = [&](unsigned unit) {
    char bytes[4] = {};
    const std::size_t length = static_cast<std::size_t>(PutUtf8(bytes, tables.to_full[unit]) - bytes);
    std::uint32_t word = 0;
    std::memcpy(&word, bytes, 3);
    return word | static_cast<std::uint32_t>(length) << 24;
  };
  for (unsigned unit = 0; unit < 0x80; ++unit) tables.full_ascii[unit] = form_word(unit);
  for (unsigned unit = 0; unit < 0x100; ++unit) tables.full_of_ff[unit] = form_word(0xFF00 + unit);
  tables.full_ascii_as_kernels_write = tables.to_full[0x20] == 0x3000;
  for (unsigned unit = 0x21; unit < 0x7F; ++unit)
    if (unit != '\\' && tables.to_full[unit] != 0xFEE0 + unit) tables.full_ascii_as_kernels_write = false;
  tables.full_text_as_kernels_write = tables.full_ascii_as_kernels_write;
  for (unsigned unit = 0; unit < 0x10000; ++unit) {
    const char16_t u = static_cast<char16_t>(unit);
    if ((unit >= 0x20 && unit < 0x7F && unit != '\\') || (unit >= 0xD800 && unit < 0xE000)) continue;
    unsigned char bytes[4] = {};
    PutUtf8(reinterpret_cast<char*>(bytes), u);
    if (unit >= 0x80 && FullWidthKernelWatches(bytes)) continue;
    // A half-width mark composes with what comes before it; the loop maps it.
    if (tables.to_full[unit] != unit || IsHalfWidthMark(u)) tables.full_text_as_kernels_write = false;
  }
}

// The UTF-8 of a unit's half-width form, a voiced katakana's as its base and mark, as a form
// word of the half-width text kernel.
std::uint64_t HalfWidthFormWord(const WidthTables& tables, char16_t unit) {
  char bytes[8] = {};
  char* end = bytes;
  char16_t base, mark;
  if (HalfWidthSplit(tables, unit, base, mark)) {
    end = PutUtf8(end, base);
    end = PutUtf8(end, mark);
  } else {
    end = PutUtf8(end, tables.to_half[unit]);
  }
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, 7);
  return word | static_cast<std::uint64_t>(end - bytes) << HalfWidthForms::kLengthShift;
}

// The pages of forms of every lead and second byte the kernel's mapped forms hold, and whether
// half width writes every character the kernel copies as it is (and the pages fit).
void AddHalfWidthForms(WidthTables& tables) {
  HalfWidthForms& forms = tables.half_forms;
  bool fits = true;
  std::size_t pages = 0;
  for (unsigned lead = 0xE0; lead <= 0xEF; ++lead)
    for (unsigned second = 0x80; second <= 0xBF; ++second) {
      bool mapped = false;
      for (unsigned third = 0x80; third <= 0xBF && !mapped; ++third) {
        const unsigned char bytes[] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(second),
                                       static_cast<unsigned char>(third)};
        mapped = HalfWidthKernelMaps(bytes);
      }
      if (!mapped) continue;
      // Mapped forms hold well-formed characters of the basic plane, never a surrogate.
      const unsigned first_unit = (lead & 0x0F) << 12 | (second & 0x3F) << 6;
      if (pages == HalfWidthForms::kMostPages || first_unit < 0x800 || (first_unit >= 0xD800 && first_unit < 0xE000)) {
        fits = false;
        continue;
      }
      forms.page_of[HalfWidthForms::PageKey(lead | second << 8)] = static_cast<unsigned char>(pages);
      for (unsigned third = 0; third < 64; ++third)
        forms.form[pages][third] = HalfWidthFormWord(tables, static_cast<char16_t>(first_unit | third));
      ++pages;
    }
  tables.half_text_as_kernels_write = fits;
  for (unsigned unit = 0; unit < 0x10000; ++unit) {
    if (unit >= 0xD800 && unit < 0xE000) continue;
    const char16_t u = static_cast<char16_t>(unit);
    unsigned char bytes[4] = {};
    PutUtf8(reinterpret_cast<char*>(bytes), u);
    if (unit >= 0x800 && (HalfWidthKernelMaps(bytes) || HalfWidthKernelStops(bytes))) continue;
    if ((tables.kept_half[unit / 64] >> (unit % 64) & 1) == 0) tables.half_text_as_kernels_write = false;
  }
}

}  // namespace

const WidthTables& WidthTablesOfBasicPlane() {
  static const WidthTables* tables = [] {
    auto* built = new WidthTables();  // lives as long as the process
    for (UChar32 unit = 0; unit < 0x10000; ++unit) {
      built->to_full[unit] = static_cast<char16_t>(unit);
      built->to_half[unit] = static_cast<char16_t>(unit);
    }
    UErrorCode error = U_ZERO_ERROR;
    const UNormalizer2* nfkc = unorm2_getNFKCInstance(&error);
    const UNormalizer2* nfc = unorm2_getNFCInstance(&error);
    for (UChar32 character = 0; character < 0x10000; ++character) {
      const int type = u_getIntPropertyValue(character, UCHAR_DECOMPOSITION_TYPE);
      if (type != U_DT_WIDE && type != U_DT_NARROW) continue;
      UChar32 other;
      if (!SingleCharacterDecomposition(nfkc, character, other)) continue;
      if (type == U_DT_WIDE) {  // character is the full-width form of other
        built->to_full[other] = static_cast<char16_t>(character);
        built->to_half[character] = static_cast<char16_t>(other);
      } else {  // character is the half-width form of other
        built->to_full[character] = static_cast<char16_t>(other);
        built->to_half[other] = static_cast<char16_t>(character);
      }
    }
    built->to_full[0x005C] = 0x005C;
    built->to_half[0xFF3C] = 0xFF3C;
    built->to_full[0x309B] = kVoicedMark;
    built->to_full[0x309C] = kSemiVoicedMark;
    built->to_half[0x309B] = 0xFF9E;
    built->to_half[0x309C] = 0xFF9F;
    built->to_half[0x2018] = built->to_half[0x2019] = 0x0027;
    built->to_half[0x201C] = built->to_half[0x201D] = 0x0022;
    AddKanaTables(*built, nfc);
    // A half-width mark may compose with the unit before it; a voiced katakana splits in two.
    built->full_runs = RunsOf(built->to_full, [](char16_t unit) { return !IsHalfWidthMark(unit); });
    built->half_runs = RunsOf(built->to_half, [built](char16_t unit) {
      return !InKatakanaBlock(unit) || built->half_base[unit - kKatakanaBlock] == 0;
    });
    AddKeptUnits(*built);
    AddHalfWidthForms(*built);
    return built;
  }();
  return *tables;
}

}  // namespace kl::linux_layer
