// The width forms of the basic plane, built once from ICU's character data (the <wide> and
// <narrow> compatibility decompositions and canonical (de)composition), and the kana rules by
// which a unit maps by more than its form: a half-width mark that composes with the katakana
// before it, a voiced katakana that narrows to two units.
#ifndef KL_LINUX_WIDTH_TABLES_H
#define KL_LINUX_WIDTH_TABLES_H

#include <cstdint>

#include "utf8_kernels.h"

namespace kl::linux_layer {

constexpr char16_t kKatakanaBlock = 0x30A0;
constexpr unsigned kKatakanaBlockSize = 0x60;
constexpr char16_t kVoicedMark = 0x3099;      // COMBINING KATAKANA-HIRAGANA VOICED SOUND MARK
constexpr char16_t kSemiVoicedMark = 0x309A;  // and SEMI-VOICED

// Width forms of the basic plane, built once from ICU's data.
//
// Where Windows differs from that data, Windows wins; these are all the differences:
//  - U+005C REVERSE SOLIDUS is not widened and U+FF3C FULLWIDTH REVERSE SOLIDUS not narrowed
//    (in the Japanese code page 5C is the yen sign's byte).
//  - U+309B/U+309C, the spacing voiced marks, widen to the combining marks U+3099/U+309A and
//    narrow to U+FF9E/U+FF9F.
//  - The curly quotes U+2018/U+2019 narrow to U+0027, U+201C/U+201D to U+0022.
//  - A voiced or semi-voiced katakana narrows to its base and a half-width mark (ガ -> ｶﾞ); a
//    base without a half-width form stays full width (ヸ -> ヰﾞ). Hiragana has no narrow form.
//  - To full width, a half-width mark right after a half-width katakana, or after one of the
//    full-width katakana that have no half-width form (ヰ ヱ ヽ), is composed with it (ｶﾞ -> ガ,
//    ヰﾞ -> ヸ) when a composed character exists; otherwise, and after any other character
//    (hiragana, full-width katakana with a half-width form), it becomes the combining mark.
// What a narrowed sign becomes in a code page without it (¢ in 932 is written as ￠, in 949 ¯ as
// '?') is the code page's best fit, which the conversion applies.
//
// 306 KiB in all: both maps of the basic plane (128 KiB each), the bits of the units each keeps
// (8 KiB each), the kana tables (384 bytes), the full-width forms of ASCII and of FF00-FFFF
// (1.5 KiB) and the half-width text kernel's forms (24 KiB, most of it a sparse table).
struct WidthTables {
  char16_t to_full[0x10000];
  char16_t to_half[0x10000];
  // For each unit of the katakana block U+30A0-U+30FF: the half-width base and mark a voiced
  // or semi-voiced katakana narrows to (0 for the others), and what it composes to with the
  // voiced and the semi-voiced mark (0 where it does not).
  char16_t half_base[kKatakanaBlockSize];
  char16_t half_mark[kKatakanaBlockSize];
  char16_t with_mark[kKatakanaBlockSize][2];
  // The runs of each map that the vector kernels take many units at a time.
  UnitRuns full_runs;
  UnitRuns half_runs;
  // One bit a unit: the units each map writes as they are whatever stands around them, which
  // the one pass over UTF-8 copies without decoding (kanji, hiragana, accented Latin).
  std::uint64_t kept_full[0x10000 / 64];
  std::uint64_t kept_half[0x10000 / 64];
  // The UTF-8 of each ASCII unit's full-width form in the low bytes, its length in the top one;
  // and the same of the units FF00-FFFF (the half-width kana and signs).
  std::uint32_t full_ascii[0x80];
  std::uint32_t full_of_ff[0x100];
  // Whether those of 20-7E the UTF-8 kernels take (all but the backslash) have the forms they
  // write: U+3000 for the space, U+FEE0 + unit for the others.
  bool full_ascii_as_kernels_write;
  // Whether, besides, full width writes as it is every other character of one to three bytes
  // that the full-width text kernel copies: those no form of kFullWidthWatched holds.
  bool full_text_as_kernels_write;
  // The forms the half-width text kernel writes for what its mapped forms hold, and whether half
  // width writes as it is every other character of one to three bytes that the kernel copies
  // (and those forms fit the kernel's pages).
  HalfWidthForms half_forms;
  bool half_text_as_kernels_write;
};

const WidthTables& WidthTablesOfBasicPlane();

inline bool IsHalfWidthMark(char16_t unit) { return unit == 0xFF9E || unit == 0xFF9F; }
inline bool InKatakanaBlock(char16_t unit) {
  return static_cast<unsigned>(unit - kKatakanaBlock) < kKatakanaBlockSize;
}

inline bool IsHalfWidthKatakana(char16_t unit) { return unit >= 0xFF66 && unit <= 0xFF9D; }
inline bool IsKatakana(char16_t unit) { return unit >= 0x30A1 && unit <= 0x30FE; }

// Whether a half-width mark after the unit may compose with what the unit is written as.
inline bool ComposesWithMark(const WidthTables& tables, char16_t unit) {
  return IsHalfWidthKatakana(unit) || (IsKatakana(unit) && tables.to_half[unit] == unit);
}

// What a unit composes to with the katakana written before it, where that was written for a
// unit that composes (ComposesWithMark); 0 when the unit is no half-width mark or they do not.
inline char16_t ComposedWithMark(const WidthTables& tables, char16_t written, char16_t mark) {
  if (!IsHalfWidthMark(mark) || !InKatakanaBlock(written)) return 0;
  return tables.with_mark[written - kKatakanaBlock][mark - 0xFF9E];
}

// What a half-width mark composes to with the full-width katakana written for the unit before it
// (`previous`, read from the text), or 0 when the mark is mapped on its own.
inline char16_t Composition(const WidthTables& tables, char16_t previous, char16_t written, char16_t mark) {
  // The mark first: most units are none, and that is the cheapest look.
  return IsHalfWidthMark(mark) && ComposesWithMark(tables, previous) ? ComposedWithMark(tables, written, mark) : 0;
}

// The half-width base and mark a voiced or semi-voiced katakana narrows to; false for others.
inline bool HalfWidthSplit(const WidthTables& tables, char16_t unit, char16_t& base, char16_t& mark) {
  if (!InKatakanaBlock(unit) || tables.half_base[unit - kKatakanaBlock] == 0) return false;
  base = tables.half_base[unit - kKatakanaBlock];
  mark = tables.half_mark[unit - kKatakanaBlock];
  return true;
}

}  // namespace kl::linux_layer

#endif
