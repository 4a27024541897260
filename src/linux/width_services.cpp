// The user's default locale and width mapping (LCMapStringA with LCMAP_HALFWIDTH or
// LCMAP_FULLWIDTH) of the Linux layer. The mapping tables come from ICU's character data:
// the <wide> and <narrow> compatibility decompositions and canonical (de)composition.
#include <locale.h>
#include <langinfo.h>
#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/unorm2.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ascii_runs.h"
#include "code_pages.h"
#include "utf8_kernels.h"
#include "utf8_text.h"
#include "win_services.h"
#include "code_page_services.h"

namespace {

using kl::linux_layer::CodePage;
using kl::linux_layer::SetLastErrorCode;

constexpr char16_t kKatakanaBlock = 0x30A0;
constexpr unsigned kKatakanaBlockSize = 0x60;
constexpr LCID kEnglishUnitedStates = 0x0409;  // what Windows reports for the C locale
constexpr char kCLocaleCodeset[] = "ANSI_X3.4-1968";

struct UserLocale {
  LCID lcid;
  std::string codeset;
};

// The locale the environment names, as glibc resolves it for LC_CTYPE.
const char* EnvironmentLocaleName() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return "C";
}

// A name glibc cannot load is the C locale, as it is to the server's setlocale. The C locale's
// codeset reads as UTF-8 (see the code pages).
UserLocale ResolveLocale(const std::string& name) {
  UserLocale resolved{kEnglishUnitedStates, kCLocaleCodeset};
  locale_t locale = newlocale(LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return resolved;
  resolved.codeset = nl_langinfo_l(CODESET, locale);
  freelocale(locale);
  // "ja_JP.UTF-8@modifier" -> "ja_JP" for ICU's table of Windows locale identifiers.
  const std::string language = name.substr(0, name.find_first_of(".@"));
  if (language != "C" && language != "POSIX") {
    const uint32_t lcid = uloc_getLCID(language.c_str());
    if (lcid != 0) resolved.lcid = lcid;
  }
  return resolved;
}

// Read from the environment on every call; what a name resolves to is kept once found.
const UserLocale& CurrentUserLocale() {
  thread_local std::string last_name;
  thread_local UserLocale last_locale;
  const char* name = EnvironmentLocaleName();
  if (last_name != name) {
    static std::mutex mutex;
    static auto* resolved_by_name = new std::map<std::string, UserLocale>();  // process lifetime
    std::lock_guard<std::mutex> lock(mutex);
    auto found = resolved_by_name->find(name);
    if (found == resolved_by_name->end())
      found = resolved_by_name->emplace(name, ResolveLocale(name)).first;
    last_name = name;
    last_locale = found->second;
  }
  return last_locale;
}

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
// 264 KiB in all: both maps of the basic plane (128 KiB each) and the kana tables (384 bytes).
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
  kl::linux_layer::UnitRuns full_runs;
  kl::linux_layer::UnitRuns half_runs;
  // One bit a unit: the units each map writes as they are whatever stands around them, which
  // the one pass over UTF-8 copies without decoding (kanji, hiragana, accented Latin).
  std::uint64_t kept_full[0x10000 / 64];
  std::uint64_t kept_half[0x10000 / 64];
  // The UTF-8 of each ASCII unit's full-width form in the low bytes, its length in the top one.
  std::uint32_t full_ascii[0x80];
};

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

constexpr char16_t kVoicedMark = 0x3099;      // COMBINING KATAKANA-HIRAGANA VOICED SOUND MARK
constexpr char16_t kSemiVoicedMark = 0x309A;  // and SEMI-VOICED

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

bool IsHalfWidthMark(char16_t unit) { return unit == 0xFF9E || unit == 0xFF9F; }
bool InKatakanaBlock(char16_t unit) {
  return static_cast<unsigned>(unit - kKatakanaBlock) < kKatakanaBlockSize;
}

// Units where most text lies (space, Latin letters, Cyrillic, kana, ideographs, Hangul,
// full-width Latin): the runs around them are the ones taken. Each run costs every vector a
// check, so units that seldom come in long runs (controls, half-width kana) are left out.
constexpr char16_t kCommonUnits[] = {u' ', u'A', u'z', 0x00E9, 0x0436, 0x3042, 0x65E5, 0xAC00, 0xFF21, 0xFF41};

// The longest range around each common unit whose units the map moves by the same offset,
// units it maps by more than the table (`alone` false) left out.
template <class Alone>
kl::linux_layer::UnitRuns RunsOf(const char16_t* map, Alone alone) {
  kl::linux_layer::UnitRuns runs;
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

bool IsHalfWidthKatakana(char16_t unit) { return unit >= 0xFF66 && unit <= 0xFF9D; }
bool IsKatakana(char16_t unit) { return unit >= 0x30A1 && unit <= 0x30FE; }

// Whether a half-width mark after the unit may compose with what the unit is written as.
bool ComposesWithMark(const WidthTables& tables, char16_t unit) {
  return IsHalfWidthKatakana(unit) || (IsKatakana(unit) && tables.to_half[unit] == unit);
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
  for (unsigned unit = 0; unit < 0x80; ++unit) {
    char bytes[4] = {};
    const std::size_t length =
        static_cast<std::size_t>(kl::linux_layer::PutUtf8(bytes, tables.to_full[unit]) - bytes);
    std::uint32_t word = 0;
    std::memcpy(&word, bytes, 3);
    tables.full_ascii[unit] = word | static_cast<std::uint32_t>(length) << 24;
  }
}

const WidthTables& Tables() {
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
    return built;
  }();
  return *tables;
}

// What a half-width mark composes to with the full-width katakana written for the unit before it
// (`previous`, read from the text), or 0 when the mark is mapped on its own.
char16_t Composition(const WidthTables& tables, char16_t previous, char16_t written, char16_t mark) {
  if (!IsHalfWidthMark(mark) || !ComposesWithMark(tables, previous) || !InKatakanaBlock(written))
    return 0;
  return tables.with_mark[written - kKatakanaBlock][mark - 0xFF9E];
}

// The half-width base and mark a voiced or semi-voiced katakana narrows to; false for others.
bool HalfWidthSplit(const WidthTables& tables, char16_t unit, char16_t& base, char16_t& mark) {
  if (!InKatakanaBlock(unit) || tables.half_base[unit - kKatakanaBlock] == 0) return false;
  base = tables.half_base[unit - kKatakanaBlock];
  mark = tables.half_mark[unit - kKatakanaBlock];
  return true;
}

// The runs of a map that the kernels (where given) take from a loop's place. Where they took a
// short one the loop takes some units before they look again, more each time they find little,
// so text outside the runs (half-width kana, say) does not pay a vector check a unit.
class KernelRuns {
 public:
  // After a run of long_run units or more the loop takes few units before the kernels look again.
  KernelRuns(const kl::linux_layer::Utf8Kernels* kernels, const kl::linux_layer::UnitRuns& runs,
             std::size_t long_run)
      : kernels_(kernels), runs_(runs), long_run_(long_run) {}
  // Moves `at` and `written` past what the kernels took.
  void Take(const char16_t* source, std::size_t count, char16_t* target, std::size_t& at, std::size_t& written) {
    if (kernels_ == nullptr || count - at < kl::linux_layer::kUnitRunKernelUnits) return;
    const std::size_t taken = kernels_->map_unit_runs(source + at, count - at, target + written, runs_);
    at += taken;
    written += taken;
    if (taken >= long_run_) {
      scalar_steps_ = kFewestScalarSteps;
    } else {
      scalar_until_ = at + scalar_steps_;
      if (scalar_steps_ < kMostScalarSteps) scalar_steps_ *= 2;
    }
  }
  // Where the loop's own steps from `at` (which is before count) end: all the rest without kernels.
  std::size_t ScalarEnd(std::size_t at, std::size_t count) const {
    if (kernels_ == nullptr || scalar_until_ >= count) return count;
    return scalar_until_ > at ? scalar_until_ : at + 1;
  }

 private:
  static constexpr std::size_t kFewestScalarSteps = 8;
  static constexpr std::size_t kMostScalarSteps = 256;
  const kl::linux_layer::Utf8Kernels* kernels_;
  const kl::linux_layer::UnitRuns& runs_;
  const std::size_t long_run_;
  std::size_t scalar_until_ = 0;
  std::size_t scalar_steps_ = kFewestScalarSteps;
};

// A single-byte page's width map: each byte to the byte its unit's width form is written as.
// That is the mapping of text in the page where every unit the page reads maps alone: no
// half-width mark that composes with the unit before it (to full width) and no voiced katakana
// that splits in two (to half width). No single-byte page reads either; a page that did would
// go through the conversions.
struct SingleByteWidth {
  bool maps_alone = true;
  unsigned char of[256];
  kl::linux_layer::UnitRuns runs;
};

SingleByteWidth* BuildSingleByteWidth(const kl::linux_layer::SingleByteTables& page_tables, bool full) {
  const WidthTables& tables = Tables();
  auto* width = new SingleByteWidth();
  for (unsigned byte = 0; byte < 256; ++byte) {
    const char16_t unit = page_tables.to_unicode[byte];
    char16_t base, mark;
    if (full ? IsHalfWidthMark(unit) : HalfWidthSplit(tables, unit, base, mark)) width->maps_alone = false;
    width->of[byte] = page_tables.from_unicode[full ? tables.to_full[unit] : tables.to_half[unit]];
  }
  width->runs = kl::linux_layer::ByteMapRuns(width->of);
  return width;
}

// Built once per page and direction by `build`; each thread keeps the last it used.
template <class Width, class PageTables>
const Width& WidthFor(const PageTables& page_tables, bool full, Width* (*build)(const PageTables&, bool)) {
  thread_local const PageTables* last_tables[2] = {};
  thread_local const Width* last_width[2] = {};
  if (last_tables[full] != &page_tables) {
    static std::mutex mutex;
    using Key = std::pair<const PageTables*, bool>;
    static auto* built = new std::map<Key, const Width*>();  // process lifetime, as the pages
    std::lock_guard<std::mutex> lock(mutex);
    const Width*& width = (*built)[Key(&page_tables, full)];
    if (width == nullptr) width = build(page_tables, full);
    last_tables[full] = &page_tables;
    last_width[full] = width;
  }
  return *last_width[full];
}

// The loop to full width takes a unit dearer than the one to half width (a half-width mark
// may compose with the unit before it), so shorter runs pay the kernels' look.
constexpr std::size_t kFullWidthLongRun = 16;
constexpr std::size_t kHalfWidthLongRun = 32;

const SingleByteWidth& SingleByteWidthFor(const kl::linux_layer::SingleByteTables& page_tables, bool full) {
  return WidthFor(page_tables, full, BuildSingleByteWidth);
}

// A double-byte page's width map, slot by slot: the bytes its character's mapped unit or units
// are written as, as they lie in memory in the low half (lead byte first), and their count (1
// or 2) in the high half. A slot written otherwise holds kByKanaRules, a count of 0: to full
// width a voiced katakana whose base and mark take more than two bytes, and a lead byte's row at
// trail 0 (a lead byte before a NUL is one alone). To full width a character that composes with
// a half-width mark after it holds a count of 0 too, and the number of its entries in
// `composers` (from 1). A mark that reaches the map has no character before it to compose with,
// so it maps alone.
struct Composer {
  std::uint32_t alone;
  std::uint32_t with_mark[2];  // with U+FF9E and U+FF9F; 0 where they do not compose
};

struct DoubleByteWidth {
  std::vector<std::uint32_t> written;
  std::vector<Composer> composers;
  // The most bytes written for a source byte, kana rules included.
  std::size_t room_per_byte = 2;
  bool ascii_words = true;  // bytes 00-7F are characters of their own that map alone
  bool ascii_kept = true;   // and each is written as itself
};

constexpr std::uint32_t kByKanaRules = 0;

bool ComposesWithAMark(const WidthTables& tables, char16_t unit) {
  for (const char16_t mark : {char16_t{0xFF9E}, char16_t{0xFF9F}})
    if (Composition(tables, unit, tables.to_full[unit], mark) != 0) return true;
  return false;
}

// How many bytes one key, or two (`second` not 0), take.
std::size_t LengthOfKeys(unsigned first, unsigned second) {
  return kl::linux_layer::CharacterLength(first) + (second != 0 ? kl::linux_layer::CharacterLength(second) : 0);
}

// The bytes of one key, or of two (`second` not 0), as written holds them, when they take two
// bytes at most.
bool InOneEntry(unsigned first, unsigned second, std::uint32_t& entry) {
  const std::size_t length = LengthOfKeys(first, second);
  if (length > 2) return false;
  const unsigned bytes = second != 0 ? first | second << 8 : first > 0xFF ? first >> 8 | (first & 0xFF) << 8 : first;
  entry = static_cast<std::uint32_t>(length << 16 | bytes);
  return true;
}

Composer ComposerOf(const kl::linux_layer::DoubleByteTables& page, const WidthTables& tables, char16_t unit) {
  Composer composer{};
  InOneEntry(page.keys[tables.to_full[unit]], 0, composer.alone);
  for (const char16_t mark : {char16_t{0xFF9E}, char16_t{0xFF9F}}) {
    const char16_t composed = Composition(tables, unit, tables.to_full[unit], mark);
    if (composed != 0) InOneEntry(page.keys[composed], 0, composer.with_mark[mark - 0xFF9E]);
  }
  return composer;
}

DoubleByteWidth* BuildDoubleByteWidth(const kl::linux_layer::DoubleByteTables& page, bool full) {
  const WidthTables& tables = Tables();
  auto* width = new DoubleByteWidth();
  width->written.resize(page.units.size());
  for (unsigned slot = 0; slot < page.units.size(); ++slot) {
    const char16_t unit = page.units[slot];
    char16_t base, mark;
    unsigned first = page.keys[full ? tables.to_full[unit] : tables.to_half[unit]], second = 0;
    if (!full && HalfWidthSplit(tables, unit, base, mark)) {
      first = page.keys[base];
      second = page.keys[mark];
    }
    std::uint32_t entry = kByKanaRules;
    const bool reached = slot <= 0xFF || (slot & 0xFF) != 0;
    if (full && ComposesWithAMark(tables, unit)) {
      if (reached && width->composers.size() < 0xFFFF) {
        width->composers.push_back(ComposerOf(page, tables, unit));
        entry = static_cast<std::uint32_t>(width->composers.size());
      }
    } else if (!reached || !InOneEntry(first, second, entry)) {
      entry = kByKanaRules;
    }
    width->written[slot] = entry;
    // A composition writes at most two bytes for the two or more of a character and a mark.
    const std::size_t length = kl::linux_layer::CharacterLength(slot);
    width->room_per_byte = std::max(width->room_per_byte, (LengthOfKeys(first, second) + length - 1) / length);
  }
  for (unsigned byte = 0; byte < 0x80; ++byte) {
    width->ascii_words = width->ascii_words && page.rows[byte] == 0 && width->written[byte] >> 16 != 0;
    width->ascii_kept = width->ascii_kept && width->written[byte] == (1u << 16 | byte);
  }
  return width;
}

const DoubleByteWidth& DoubleByteWidthFor(const kl::linux_layer::DoubleByteTables& page, bool full) {
  return WidthFor(page, full, BuildDoubleByteWidth);
}

// Stores both bytes of an entry (not kByKanaRules); returns the end of its own.
inline char* PutEntry(char* out, std::uint32_t entry) {
  const std::uint16_t bytes = static_cast<std::uint16_t>(entry);
  std::memcpy(out, &bytes, sizeof bytes);  // little-endian: the low byte first
  return out + (entry >> 16);
}

// Writes only the bytes of an entry (not kByKanaRules).
inline char* PutEntryExactly(char* out, std::uint32_t entry) {
  out[0] = static_cast<char>(entry & 0xFF);
  if (entry >> 16 == 2) out[1] = static_cast<char>(entry >> 8 & 0xFF);
  return out + (entry >> 16);
}

// To full width, the character of a composer's slot at `at`, composed with the half-width mark
// after it where they compose (both read). Moves `at` past what it read; returns where the
// writing goes on.
inline char* PutComposed(const kl::linux_layer::DoubleByteTables& page, const Composer& composer,
                         const unsigned char* source, std::size_t count, unsigned slot, std::size_t& at, char* out) {
  at += kl::linux_layer::CharacterLength(slot);
  std::uint32_t entry = composer.alone;
  if (at < count) {
    const unsigned next = page.SlotAt(source, count, at);
    const unsigned mark = static_cast<unsigned>(page.units[next] - 0xFF9E);
    if (mark < 2 && composer.with_mark[mark] != 0) {
      entry = composer.with_mark[mark];
      at += kl::linux_layer::CharacterLength(next);
    }
  }
  return PutEntryExactly(out, entry);
}

// The character of `slot` at `at` as the unit maps go, to full width composed with the
// half-width mark after it where they compose (both read). Moves `at` past what it read;
// returns where the writing goes on.
template <bool kFull>
char* MapCharacterOfPage(const kl::linux_layer::DoubleByteTables& page, const WidthTables& tables,
                         const unsigned char* source, std::size_t count, unsigned slot, std::size_t& at, char* out) {
  const char16_t unit = page.units[slot];
  at += kl::linux_layer::CharacterLength(slot);
  if (kFull) {
    const char16_t full_unit = tables.to_full[unit];
    if (at < count) {
      const unsigned next = page.SlotAt(source, count, at);
      const char16_t composed = Composition(tables, unit, full_unit, page.units[next]);
      if (composed != 0) {
        at += kl::linux_layer::CharacterLength(next);
        return out + page.Write(composed, out);
      }
    }
    return out + page.Write(full_unit, out);
  }
  char16_t base, mark;
  if (!HalfWidthSplit(tables, unit, base, mark)) return out + page.Write(tables.to_half[unit], out);
  out += page.Write(base, out);
  return out + page.Write(mark, out);
}

// Text in a double-byte page whose ASCII maps alone (ascii_words) mapped in one pass,
// character by character through the page's width map, with the answers of decoding, mapping
// and encoding. Needs room for `room_per_byte` bytes a source byte and two more. Until the last
// two bytes a lead byte's next byte is in the text, and a slot's two bytes (a word of ASCII,
// in half width where ASCII is kept) are stored at once, what lies past the character's own
// overwritten next; the last characters are written exactly, so nothing past the answer is
// touched.
template <bool kFull>
std::size_t MapDoubleByteWidth(const kl::linux_layer::DoubleByteTables& page, const DoubleByteWidth& width,
                               const unsigned char* source, std::size_t count, char* target) {
  const WidthTables& tables = Tables();
  const std::uint32_t* const written = width.written.data();
  const std::uint8_t* const rows = page.rows;
  const bool ascii_copied = !kFull && width.ascii_kept;
  const unsigned char* in = source;
  const unsigned char* const end = source + count;
  char* out = target;
  // A word of ASCII copied writes up to seven bytes past its run: the sixteen bytes or more
  // after it write at least eight, as no character writes less than a byte for two.
  const unsigned char* const words_end = count > 24 ? end - 24 : source;
  const unsigned char* const pairs_end = count > 2 ? end - 2 : source;
  while (in < pairs_end) {
    const std::size_t byte = in[0];
    if (byte < 0x80) {
      // ASCII: characters of their own, a word at a time where half width keeps them.
      if (!ascii_copied) {
        do {
          out = PutEntry(out, written[*in]);
        } while (++in < pairs_end && *in < 0x80);
        continue;
      }
      if (in < words_end) {
        const std::uint64_t word = kl::linux_layer::LoadWord(in);
        const unsigned ascii = kl::linux_layer::LeadingAsciiBytes(word);
        std::memcpy(out, &word, sizeof word);
        out += ascii;
        in += ascii;
        continue;
      }
    }
    // A pair or a byte alone, each on its own branch: the next character's place then waits
    // for no load.
    const std::size_t row = rows[byte];
    std::size_t slot = byte;
    if (row != 0) {
      slot = row << 8 | in[1];
      const std::uint32_t entry = written[slot];
      if (entry >> 16 != 0) {
        out = PutEntry(out, entry);
        in += 2;
        continue;
      }
    } else {
      const std::uint32_t entry = written[byte];
      if (entry >> 16 != 0) {
        out = PutEntry(out, entry);
        in += 1;
        continue;
      }
    }
    // By the kana rules (a composer's slot holds its number), or a lead byte before a NUL.
    std::size_t at = static_cast<std::size_t>(in - source);
    const std::uint32_t entry = written[slot];
    out = kFull && entry != kByKanaRules
              ? PutComposed(page, width.composers[entry - 1], source, count, static_cast<unsigned>(slot), at, out)
              : MapCharacterOfPage<kFull>(page, tables, source, count, page.SlotAt(source, count, at), at, out);
    in = source + at;
  }
  for (std::size_t at = static_cast<std::size_t>(in - source); at < count;)
    out = MapCharacterOfPage<kFull>(page, tables, source, count, page.SlotAt(source, count, at), at, out);
  return static_cast<std::size_t>(out - target);
}

// Both write into room for twice the units and return the count written. The kernels, where
// given, take the runs that map unit by unit; the loops' own steps the rest.
std::size_t ToFullWidth(const kl::linux_layer::Utf8Kernels* kernels, const char16_t* source,
                        std::size_t count, char16_t* target) {
  const WidthTables& tables = Tables();
  std::size_t written = 0;
  KernelRuns run(kernels, tables.full_runs, kFullWidthLongRun);
  for (std::size_t i = 0; i < count;) {
    run.Take(source, count, target, i, written);
    for (const std::size_t end = i < count ? run.ScalarEnd(i, count) : count; i < end; ++i) {
      const char16_t unit = source[i];
      const char16_t composed = i > 0 ? Composition(tables, source[i - 1], target[written - 1], unit) : 0;
      if (composed != 0) {
        target[written - 1] = composed;
        continue;
      }
      target[written++] = tables.to_full[unit];
    }
  }
  return written;
}

std::size_t ToHalfWidth(const kl::linux_layer::Utf8Kernels* kernels, const char16_t* source,
                        std::size_t count, char16_t* target) {
  const WidthTables& tables = Tables();
  std::size_t written = 0;
  KernelRuns run(kernels, tables.half_runs, kHalfWidthLongRun);
  for (std::size_t i = 0; i < count;) {
    run.Take(source, count, target, i, written);
    for (const std::size_t end = i < count ? run.ScalarEnd(i, count) : count; i < end; ++i) {
      const char16_t unit = source[i];
      char16_t base, mark;
      if (HalfWidthSplit(tables, unit, base, mark)) {
        target[written++] = base;
        target[written++] = mark;
        continue;
      }
      target[written++] = tables.to_half[unit];
    }
  }
  return written;
}

}  // namespace

std::size_t kl::linux_layer::MapWidthUnitsWith(const Utf8Kernels* kernels, const char16_t* source,
                                               std::size_t count, bool full, char16_t* target) {
  return full ? ToFullWidth(kernels, source, count, target) : ToHalfWidth(kernels, source, count, target);
}

namespace {

bool Kept(const std::uint64_t* kept, char32_t unit) { return (kept[unit / 64] >> (unit % 64) & 1) != 0; }

// The one pass in one direction. Characters the map keeps are copied as they are; to full width
// a half-width mark composes only with the katakana written for the unit just before it, when
// that unit is one that composes (`composable`: where its form starts, else nullptr).
template <bool kFull>
std::size_t MapUtf8WidthTo(const unsigned char* source, std::size_t count, char* target) {
  const WidthTables& tables = Tables();
  const std::uint64_t* const kept = kFull ? tables.kept_full : tables.kept_half;
  char* out = target;
  char* composable = nullptr;
  char16_t composable_unit = 0;  // what was written there
  for (std::size_t at = 0; at < count;) {
    char16_t unit = 0;
    bool read = false;  // whether unit holds the character at hand
    if (count - at >= 8) {
      const std::uint64_t word = kl::linux_layer::LoadWord(source + at);
      const unsigned ascii = kl::linux_layer::LeadingAsciiBytes(word);
      if (ascii != 0) {
        if (kFull) {
          for (unsigned i = 0; i < ascii; ++i) {
            const std::uint32_t form = tables.full_ascii[source[at + i]];
            std::memcpy(out, &form, sizeof form);
            out += form >> 24;
          }
          composable = nullptr;
        } else {  // ASCII has no half-width form
          std::memcpy(out, source + at, 8);
          out += ascii;
        }
        at += ascii;
        continue;
      }
      const std::uint32_t low = static_cast<std::uint32_t>(word);
      char32_t code_point = 0;
      std::size_t length = 0;
      if ((low & 0xC0E0) == 0x80C0) {
        code_point = (low & 0x1F) << 6 | (low >> 8 & 0x3F);
        length = code_point >= 0x80 ? 2 : 0;  // not overlong
      } else if ((code_point = kl::linux_layer::ThreeByteCharacter(low)) != 0) {
        length = 3;
      }
      if (length != 0) {
        at += length;
        if (Kept(kept, code_point)) {
          std::memcpy(out, &low, sizeof low);
          out += length;
          if (kFull) composable = nullptr;
          continue;
        }
        unit = static_cast<char16_t>(code_point);
        read = true;
      }
    }
    if (!read) {  // the last bytes, characters of four bytes and what is no UTF-8
      const std::size_t start = at;
      const char32_t any = kl::linux_layer::ReadUtf8(source, at, count);
      if (any >= 0x10000 && any != kl::linux_layer::kIllFormedUtf8) {
        std::memcpy(out, source + start, 4);
        out += 4;
        if (kFull) composable = nullptr;
        continue;
      }
      unit = any == kl::linux_layer::kIllFormedUtf8 ? 0xFFFD : static_cast<char16_t>(any);
    }
    if (kFull) {
      if (composable != nullptr && IsHalfWidthMark(unit) && InKatakanaBlock(composable_unit)) {
        const char16_t composed = tables.with_mark[composable_unit - kKatakanaBlock][unit - 0xFF9E];
        if (composed != 0) {
          kl::linux_layer::PutUtf8(composable, composed);  // three bytes over the three of the katakana
          composable = nullptr;
          continue;
        }
      }
      const char16_t form = tables.to_full[unit];
      if (ComposesWithMark(tables, unit)) {
        composable = out;
        composable_unit = form;
      } else {
        composable = nullptr;
      }
      out = kl::linux_layer::PutUtf8(out, form);
    } else {
      char16_t base, mark;
      if (HalfWidthSplit(tables, unit, base, mark)) {
        out = kl::linux_layer::PutUtf8(out, base);
        out = kl::linux_layer::PutUtf8(out, mark);
      } else {
        out = kl::linux_layer::PutUtf8(out, tables.to_half[unit]);
      }
    }
  }
  return static_cast<std::size_t>(out - target);
}

}  // namespace

// UTF-8 text mapped in one pass with no UTF-16 copy, with the answers of decoding, mapping and
// encoding: the width maps keep U+FFFD and surrogates, so an ill-formed part is written as
// U+FFFD and a character of four bytes copied. Needs room for three bytes a source byte (a byte
// that is no character becomes three, as does ASCII made full width) and eight more.
std::size_t kl::linux_layer::MapUtf8Width(const unsigned char* source, std::size_t count, bool full,
                                          char* target) {
  return full ? MapUtf8WidthTo<true>(source, count, target) : MapUtf8WidthTo<false>(source, count, target);
}

namespace {

// Units of one mapping: the decoded text and its mapping (up to twice as long), on the stack for
// short text.
class MappingRoom {
 public:
  explicit MappingRoom(std::size_t units) {
    if (units * 3 > kOnStack) {
      heap_.reset(new char16_t[units * 3]);
      text_ = heap_.get();
    }
    mapped_ = text_ + units;
  }
  char16_t* text() { return text_; }
  char16_t* mapped() { return mapped_; }

 private:
  static constexpr std::size_t kOnStack = 768;
  char16_t stack_[kOnStack];
  std::unique_ptr<char16_t[]> heap_;
  char16_t* text_ = stack_;
  char16_t* mapped_;
};

// The argument checks of both width mappings; false with the error set.
inline __attribute__((always_inline)) bool WidthArgumentsValid(LCID locale, DWORD flags, const void* source,
                                                               int source_count, const void* destination,
                                                               int destination_count) {
  if (flags != LCMAP_HALFWIDTH && flags != LCMAP_FULLWIDTH) {
    SetLastErrorCode(ERROR_INVALID_FLAGS);
    return false;
  }
  if (locale == 0 || source == nullptr || source_count == 0 || destination_count < 0 ||
      (destination == nullptr && destination_count != 0) || source == destination) {
    SetLastErrorCode(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

}  // namespace

LCID GetUserDefaultLCID() { return CurrentUserLocale().lcid; }

namespace {

// Up to this many bytes the one pass over UTF-8 is faster than the three passes, whatever the text.
constexpr std::size_t kShortUtf8Text = 256;

// LCMapStringA's mapping of `count` bytes in a code page, the arguments checked.
int MapWidthInPage(CodePage& page, DWORD flags, LPCSTR source, std::size_t count, LPSTR destination,
                   int destination_count) {
  // UTF-8 with room for any growth maps in one pass, which copies what it keeps as it is and maps
  // the rest a character at a time, where the kernels take only ASCII, and for text short or all
  // ASCII; else the three passes below, each a tight loop taking runs many units at a time, are
  // faster on text the maps change (kana, full-width Latin).
  const kl::linux_layer::Utf8Kernels* kernels = kl::linux_layer::ChosenUtf8Kernels();
  if (page.kind == kl::linux_layer::CodePageKind::kUtf8 && count <= static_cast<std::size_t>(INT_MAX / 3) &&
      static_cast<std::size_t>(destination_count) >= count * 3 + 8 &&
      (kernels == nullptr || !kernels->beyond_ascii || count <= kShortUtf8Text ||
       kl::linux_layer::AsciiPrefix(source, count) == count))
    return static_cast<int>(kl::linux_layer::MapUtf8Width(reinterpret_cast<const unsigned char*>(source), count,
                                                          flags == LCMAP_FULLWIDTH, destination));

  if (page.kind == kl::linux_layer::CodePageKind::kSingleByte && count <= static_cast<std::size_t>(INT_MAX)) {
    const SingleByteWidth& width = SingleByteWidthFor(*page.tables, flags == LCMAP_FULLWIDTH);
    if (width.maps_alone) {
      if (destination_count == 0) return static_cast<int>(count);
      if (static_cast<std::size_t>(destination_count) < count) {
        SetLastErrorCode(ERROR_INSUFFICIENT_BUFFER);
        return 0;
      }
      std::memcpy(destination, source, count);
      kl::linux_layer::MapBytesThroughTable(destination, count, width.of, width.runs);
      return static_cast<int>(count);
    }
  }

  // A double-byte page with room for any growth: one pass through its width map.
  if (page.double_byte != nullptr && destination_count != 0) {
    const DoubleByteWidth& width = DoubleByteWidthFor(*page.double_byte, flags == LCMAP_FULLWIDTH);
    if (width.ascii_words && count <= (INT_MAX - 2) / width.room_per_byte &&
        static_cast<std::size_t>(destination_count) >= count * width.room_per_byte + 2) {
      const auto* bytes = reinterpret_cast<const unsigned char*>(source);
      return static_cast<int>(flags == LCMAP_FULLWIDTH
                                  ? MapDoubleByteWidth<true>(*page.double_byte, width, bytes, count, destination)
                                  : MapDoubleByteWidth<false>(*page.double_byte, width, bytes, count, destination));
    }
  }

  MappingRoom room(count);
  const int units = kl::linux_layer::DecodeBytes(page, source, count, room.text(), count);
  if (units < 0) {
    SetLastErrorCode(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::size_t decoded = static_cast<std::size_t>(units);
  const std::size_t mapped =
      kl::linux_layer::MapWidthUnitsWith(kernels, room.text(), decoded, flags == LCMAP_FULLWIDTH, room.mapped());
  const int written = kl::linux_layer::EncodeUnits(page, room.mapped(), mapped, destination,
                                                   static_cast<std::size_t>(destination_count));
  if (written < 0) {
    SetLastErrorCode(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  return written;
}

}  // namespace

// Maps in the code page of the user's default locale, the only locale the module asks for.
// A destination of size 0 asks for the size; one that is too small gives 0 and
// ERROR_INSUFFICIENT_BUFFER, its contents unspecified.
int LCMapStringA(LCID locale, DWORD flags, LPCSTR source, int source_count, LPSTR destination,
                 int destination_count) {
  if (!WidthArgumentsValid(locale, flags, source, source_count, destination, destination_count)) return 0;
  const std::size_t count =
      source_count < 0 ? std::strlen(source) + 1 : static_cast<std::size_t>(source_count);
  return MapWidthInPage(kl::linux_layer::CodePageForCodeset(CurrentUserLocale().codeset.c_str()), flags, source,
                        count, destination, destination_count);
}

namespace kl {

bool CodePageWidthAvailable(UINT code_page) { return linux_layer::CodePageForNumber(code_page) != nullptr; }

// The layer's LCMapStringA, run in the given code page.
int MapTextWidthInCodePage(UINT code_page, DWORD flag, LPCSTR source, int count, LPSTR target, int capacity) {
  linux_layer::CodePage* page = linux_layer::CodePageForNumber(code_page);
  if (page == nullptr || count <= 0 ||
      !WidthArgumentsValid(GetUserDefaultLCID(), flag, source, count, target, capacity))
    return 0;
  return MapWidthInPage(*page, flag, source, static_cast<std::size_t>(count), target, capacity);
}

}  // namespace kl

// The locale only selects the mapping's code page in LCMapStringA: UTF-16 text maps alike under
// every locale. A destination of size 0 asks for the size; one that is too small gives 0 and
// ERROR_INSUFFICIENT_BUFFER.
int LCMapStringW(LCID locale, DWORD flags, LPCWSTR source, int source_count, LPWSTR destination,
                 int destination_count) {
  if (!WidthArgumentsValid(locale, flags, source, source_count, destination, destination_count)) return 0;
  std::size_t count = 0;
  if (source_count < 0) {
    while (source[count] != 0) ++count;
    ++count;
  } else {
    count = static_cast<std::size_t>(source_count);
  }
  if (count > static_cast<std::size_t>(INT_MAX / 2)) {
    SetLastErrorCode(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const auto map = [&](char16_t* target) {
    return kl::linux_layer::MapWidthUnitsWith(kl::linux_layer::ChosenUtf8Kernels(), source, count,
                                              flags == LCMAP_FULLWIDTH, target);
  };
  // Room for twice the units is written directly; less, or none, through room of its own.
  if (static_cast<std::size_t>(destination_count) >= 2 * count) return static_cast<int>(map(destination));
  MappingRoom room(count);
  const std::size_t mapped = map(room.mapped());
  if (destination_count == 0) return static_cast<int>(mapped);
  if (mapped > static_cast<std::size_t>(destination_count)) {
    SetLastErrorCode(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(destination, room.mapped(), mapped * sizeof(WCHAR));
  return static_cast<int>(mapped);
}
