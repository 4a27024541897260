// The user's default locale and width mapping (LCMapStringA with LCMAP_HALFWIDTH or
// LCMAP_FULLWIDTH) of the Linux layer: the loops over UTF-16 and UTF-8 text through the width
// tables (width_tables.h), and the code pages' own width maps (code_page_width.h).
#include <locale.h>
#include <langinfo.h>
#include <unicode/uloc.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "ascii_runs.h"
#include "code_pages.h"
#include "utf8_kernels.h"
#include "utf8_text.h"
#include "win_services.h"
#include "code_page_services.h"
#include "code_page_width.h"
#include "width_tables.h"

namespace {

using kl::linux_layer::CodePage;
using kl::linux_layer::SetLastErrorCode;
using kl::linux_layer::ComposesWithMark;
using kl::linux_layer::ComposedWithMark;
using kl::linux_layer::Composition;
using kl::linux_layer::DoubleByteWidth;
using kl::linux_layer::HalfWidthSplit;
using kl::linux_layer::SingleByteWidth;
using kl::linux_layer::WidthTables;
using kl::linux_layer::WidthTablesOfBasicPlane;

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
  if (std::strcmp(last_name.c_str(), name) != 0) {  // one pass; std::string measures name first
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

// The loop to full width takes a unit dearer than the one to half width (a half-width mark
// may compose with the unit before it), so shorter runs pay the kernels' look.
constexpr std::size_t kFullWidthLongRun = 16;
constexpr std::size_t kHalfWidthLongRun = 32;

// Both write into room for twice the units and return the count written. The kernels, where
// given, take the runs that map unit by unit; the loops' own steps the rest.
std::size_t ToFullWidth(const kl::linux_layer::Utf8Kernels* kernels, const char16_t* source,
                        std::size_t count, char16_t* target) {
  const WidthTables& tables = WidthTablesOfBasicPlane();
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
  const WidthTables& tables = WidthTablesOfBasicPlane();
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

// The bytes the one pass to full width maps itself before it calls the text kernel again after
// the kernel took less than a block, from the fewest to the most.
constexpr std::size_t kFewestKernelWait = 8;
constexpr std::size_t kMostKernelWait = 256;

// Full width of the run of characters U+FF00-FFFF (EF BC-BF 80-BF) from `at`, the half-width
// kana and signs at which the text kernel stops, each written from its form in the tables, a
// half-width mark composed with the katakana written before it (`composable` as below). Returns
// where the run ends.
std::size_t MapHalfWidthFormsRun(const WidthTables& tables, const unsigned char* source, std::size_t at,
                                 std::size_t count, char*& target, char*& composable_at, char16_t& composable_unit) {
  // Katakana take three bytes: what composes is always the last character written. The choices
  // below are of values, not of paths, as kana with and without marks alternate in no order.
  char* out = target;
  bool composable = composable_at != nullptr;
  char16_t written = composable_unit;
  for (;;) {
    std::uint32_t word;  // the bytes from at, the first in the low byte
    if (count - at >= 4) {
      std::memcpy(&word, source + at, sizeof word);
    } else if (count - at == 3) {
      word = static_cast<std::uint32_t>(source[at]) | source[at + 1] << 8 | source[at + 2] << 16;
    } else {
      break;
    }
    if ((word & 0xC0FCFF) != 0x80BCEF) break;
    const unsigned low = (word >> 2 & 0xC0) | (word >> 16 & 0x3F);  // the low two bits of the second byte, the third's six
    const char16_t unit = static_cast<char16_t>(0xFF00 | low);
    at += 3;
    const unsigned mark = low - 0x9E;  // 0 or 1 for the half-width marks
    const bool may_compose = composable && mark < 2 && kl::linux_layer::InKatakanaBlock(written);
    const char16_t composed =
        tables.with_mark[may_compose ? written - kl::linux_layer::kKatakanaBlock : 0][mark & 1];
    const bool composes = may_compose && composed != 0;
    const std::uint32_t form = tables.full_of_ff[low];
    const std::uint32_t bytes = composes ? kl::linux_layer::ThreeUtf8Bytes(composed) : form;
    std::memcpy(composes ? out - 3 : out, &bytes, sizeof bytes);  // a composed one over the katakana
    // Of these only the half-width katakana compose with a mark after them.
    composable = !composes && kl::linux_layer::IsHalfWidthKatakana(unit);
    written = tables.to_full[unit];
    out += composes ? 0 : form >> 24;
  }
  target = out;
  composable_at = composable ? out - 3 : nullptr;
  composable_unit = written;
  return at;
}

// Whether the text kernel of a direction runs: the level has it, and the width tables write as
// they are the characters it copies.
bool TextKernelRuns(const kl::linux_layer::Utf8Kernels* kernels, const WidthTables& tables, bool full) {
  if (kernels == nullptr) return false;
  return full ? kernels->full_width_text != nullptr && tables.full_text_as_kernels_write
              : kernels->half_width_text != nullptr && tables.half_text_as_kernels_write;
}

// The one pass in one direction. Characters the map keeps are copied as they are; to full width
// a half-width mark composes only with the katakana written for the unit just before it, when
// that unit is one that composes (`composable`: where its form starts, else nullptr).
template <bool kFull>
std::size_t MapUtf8WidthTo(const kl::linux_layer::Utf8Kernels* kernels, const unsigned char* source,
                           std::size_t count, char* target) {
  const WidthTables& tables = WidthTablesOfBasicPlane();
  const std::uint64_t* const kept = kFull ? tables.kept_full : tables.kept_half;
  const auto full_width_ascii =
      kernels != nullptr && tables.full_ascii_as_kernels_write ? kernels->full_width_ascii : nullptr;
  const bool text_kernel = TextKernelRuns(kernels, tables, kFull);
  constexpr std::size_t kTextBlock = kFull ? kl::linux_layer::kFullWidthTextBlock : kl::linux_layer::kHalfWidthTextBlock;
  constexpr std::size_t kTextBytes = kFull ? kl::linux_layer::kFullWidthTextBytes : kl::linux_layer::kHalfWidthTextBytes;
  char* out = target;
  char* composable = nullptr;
  char16_t composable_unit = 0;  // what was written there
  // Where the text kernel may be called again: past what it left to the loop, and further each
  // time it takes little, so text it stops at often (half-width kana between short words, to
  // full width) does not pay a block's look for a few bytes.
  std::size_t scalar_until = 0;
  std::size_t kernel_wait = kFewestKernelWait;
  // A unit to full width: its form, or a half-width mark composed with the katakana before it.
  const auto write_full_width = [&](char16_t unit) {
    const char16_t composed = composable != nullptr ? ComposedWithMark(tables, composable_unit, unit) : 0;
    if (composed != 0) {
      kl::linux_layer::PutUtf8(composable, composed);  // three bytes over the three of the katakana
      composable = nullptr;
      return;
    }
    const char16_t form = tables.to_full[unit];
    if (ComposesWithMark(tables, unit)) {
      composable = out;
      composable_unit = form;
    } else {
      composable = nullptr;
    }
    out = kl::linux_layer::PutUtf8(out, form);
  };
  for (std::size_t at = 0; at < count;) {
    if (text_kernel && at >= scalar_until && count - at >= kTextBytes) {
      std::size_t written = 0, after = 0;
      const std::size_t taken =
          kFull ? kernels->full_width_text(source + at, count - at, out, written, after)
                : kernels->half_width_text(source + at, count - at, out, written, after, tables.half_forms);
      scalar_until = at + taken + after;
      if (taken >= kTextBlock) {
        kernel_wait = kFewestKernelWait;
      } else {
        scalar_until += kernel_wait;
        if (kernel_wait < kMostKernelWait) kernel_wait *= 2;
      }
      if (taken != 0) {
        at += taken;
        out += written;
        if (!kFull) continue;
        // The kernel copied the character before a half-width mark as it is: one that composes
        // with the mark is a katakana of three bytes, which this call took.
        composable = nullptr;
        if (taken >= 3 && count - at >= 3 && source[at] == 0xEF && source[at + 1] == 0xBE &&
            source[at - 3] >= 0xE0) {
          const char16_t copied = static_cast<char16_t>(kl::linux_layer::ThreeByteCharacter(
              static_cast<std::uint32_t>(source[at - 3]) | source[at - 2] << 8 | source[at - 1] << 16));
          if (ComposesWithMark(tables, copied)) {
            composable = out - 3;
            composable_unit = copied;
          }
        }
      }
      continue;
    }
    if (kFull && text_kernel) {
      const std::size_t end = MapHalfWidthFormsRun(tables, source, at, count, out, composable, composable_unit);
      if (end != at) {
        at = end;
        continue;
      }
    }
    char16_t unit = 0;
    bool read = false;  // whether unit holds the character at hand
    if (count - at >= 8) {
      const std::uint64_t word = kl::linux_layer::LoadWord(source + at);
      const unsigned ascii = kl::linux_layer::LeadingAsciiBytes(word);
      if (ascii == 8) {  // maybe a long run: many words at once
        if (kFull && full_width_ascii != nullptr) {
          const std::size_t taken = full_width_ascii(source + at, count - at, out);
          if (taken != 0) {
            out += 3 * taken;
            at += taken;
            composable = nullptr;
            continue;
          }
        } else if (!kFull) {  // ASCII has no half-width form
          const std::size_t run = kl::linux_layer::AsciiPrefix(reinterpret_cast<const char*>(source + at), count - at);
          std::memcpy(out, source + at, run);
          out += run;
          at += run;
          continue;
        }
      }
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
      write_full_width(unit);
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
std::size_t kl::linux_layer::MapUtf8WidthWith(const Utf8Kernels* kernels, const unsigned char* source,
                                              std::size_t count, bool full, char* target) {
  return full ? MapUtf8WidthTo<true>(kernels, source, count, target)
              : MapUtf8WidthTo<false>(kernels, source, count, target);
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
  // ASCII, and where the text kernel of the direction takes blocks of any text; else the three
  // passes below, each a tight loop taking runs many units at a time, are faster on text the maps
  // change (kana, full-width Latin).
  const kl::linux_layer::Utf8Kernels* kernels = kl::linux_layer::ChosenUtf8Kernels();
  if (page.kind == kl::linux_layer::CodePageKind::kUtf8 && count <= static_cast<std::size_t>(INT_MAX / 3) &&
      static_cast<std::size_t>(destination_count) >= count * 3 + 8 &&
      (kernels == nullptr || !kernels->beyond_ascii || count <= kShortUtf8Text ||
       TextKernelRuns(kernels, WidthTablesOfBasicPlane(), flags == LCMAP_FULLWIDTH) ||
       kl::linux_layer::AsciiPrefix(source, count) == count))
    return static_cast<int>(kl::linux_layer::MapUtf8WidthWith(
        kernels, reinterpret_cast<const unsigned char*>(source), count, flags == LCMAP_FULLWIDTH, destination));

  if (page.kind == kl::linux_layer::CodePageKind::kSingleByte && count <= static_cast<std::size_t>(INT_MAX)) {
    const SingleByteWidth& width = kl::linux_layer::SingleByteWidthFor(*page.tables, flags == LCMAP_FULLWIDTH);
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
    const DoubleByteWidth& width = kl::linux_layer::DoubleByteWidthFor(*page.double_byte, flags == LCMAP_FULLWIDTH);
    if (width.ascii_words && count <= (INT_MAX - 2) / width.room_per_byte &&
        static_cast<std::size_t>(destination_count) >= count * width.room_per_byte + 2) {
      const auto* bytes = reinterpret_cast<const unsigned char*>(source);
      return static_cast<int>(kl::linux_layer::MapDoubleByteWidth(*page.double_byte, width, bytes, count,
                                                                  flags == LCMAP_FULLWIDTH, destination));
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

// The layer's LCMapStringA, run in the given code page. The locale plays no part there, so the
// environment is not read for it.
int MapTextWidthInCodePage(UINT code_page, DWORD flag, LPCSTR source, int count, LPSTR target, int capacity) {
  linux_layer::CodePage* page = linux_layer::CodePageForNumber(code_page);
  if (page == nullptr || count <= 0 ||
      !WidthArgumentsValid(kEnglishUnitedStates, flag, source, count, target, capacity))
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
