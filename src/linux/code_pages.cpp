#include "code_pages.h"

#include "ascii_runs.h"
#include "utf8_text.h"
#include "windows_code_pages.h"

#include <langinfo.h>
#include <unicode/uchar.h>
#include <unicode/ucnv_cb.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <bitset>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kl::linux_layer {
namespace {

#include "windows_code_pages.inc"

// Up to eight values, the first repeated to fill; empty when there are none or too many.
template <class Value>
struct ShortList {
  Value values[8];
  bool usable = false;

  void Fill(const std::vector<Value>& all) {
    usable = !all.empty() && all.size() <= 8;
    for (std::size_t i = 0; i < 8 && usable; ++i) values[i] = all[i < all.size() ? i : 0];
  }
  // Whether any of the text is in the list; no branch per element, so the loop runs in blocks.
  bool AnyIn(const Value* text, std::size_t count) const {
    const Value v0 = values[0], v1 = values[1], v2 = values[2], v3 = values[3], v4 = values[4],
                v5 = values[5], v6 = values[6], v7 = values[7];
    unsigned char hit = 0;
    for (std::size_t at = 0; at < count; ++at) {
      const Value v = text[at];
      hit |= static_cast<unsigned char>((v == v0) | (v == v1) | (v == v2) | (v == v3) | (v == v4) |
                                        (v == v5) | (v == v6) | (v == v7));
    }
    return hit != 0;
  }
};

}  // namespace

// A Windows code page's recorded differences from ICU, ready for a quick test per key and unit.
// ICU's converter runs without its own fallbacks and asks its callbacks for what it cannot read
// or write, which answer from the record; only the keys and units ICU does convert, but not as
// Windows does, must be caught before the text reaches ICU.
struct WindowsPageData {
  const WindowsCodePage* page;
  bool lead[256];
  std::once_flag prepared;  // what follows is found once, by the first thread to open the page
  std::bitset<0x10000> caught_keys;  // byte and pair keys ICU reads otherwise
  bool any_caught_key;
  bool starts_caught_key[256];       // the byte of a single key, or the lead byte of a pair key
  std::uint64_t caught_units[0x10000 / 64];  // bits of the units ICU writes otherwise
  bool any_caught_unit;
  // The same bytes and units as short lists (repeating their first), when there are at most
  // eight of them: then the test runs a block of text at a time.
  ShortList<unsigned char> caught_key_starts;
  ShortList<WCHAR> caught_unit_list;
  std::bitset<0x10000> rewritten_keys;  // keys of characters written back as other bytes
};

const WindowsCodePage* WindowsCodePageFor(const char* codeset) {
  for (const WindowsCodePage& page : kWindowsCodePages)
    if (std::strcmp(page.codeset, codeset) == 0) return &page;
  return nullptr;
}

namespace {

// The value of key in sorted ranges; false when no range holds it.
bool FindInRanges(const CodePageRange* ranges, std::size_t count, unsigned key, WCHAR& value) {
  const CodePageRange* end = ranges + count;
  const CodePageRange* after = std::upper_bound(
      ranges, end, key, [](unsigned k, const CodePageRange& range) { return k < range.first; });
  if (after == ranges || key > after[-1].last) return false;
  value = static_cast<WCHAR>(after[-1].value + (key - after[-1].first));
  return true;
}

template <class Mark>
void MarkRanges(const CodePageRange* ranges, std::size_t count, Mark mark) {
  for (std::size_t i = 0; i < count; ++i)
    for (unsigned key = ranges[i].first; key <= ranges[i].last; ++key) mark(key);
}

// Built once per Windows code page and shared by every thread.
WindowsPageData* SharedWindowsPageData(const WindowsCodePage* page) {
  static WindowsPageData* data[std::size(kWindowsCodePages)];
  static std::once_flag built[std::size(kWindowsCodePages)];
  const std::size_t index = static_cast<std::size_t>(page - kWindowsCodePages);
  std::call_once(built[index], [&] {
    auto* made = new WindowsPageData();  // lives as long as the process
    made->page = page;
    for (const char* range = page->lead_ranges; range[0] != '\0'; range += 2)
      for (unsigned byte = static_cast<unsigned char>(range[0]);
           byte <= static_cast<unsigned char>(range[1]); ++byte)
        made->lead[byte] = true;
    data[index] = made;
  });
  return data[index];
}

constexpr WCHAR kReplacementUnit = 0xFFFD;
// What other multi-byte codesets give for bytes they cannot read: KATAKANA MIDDLE DOT, as
// Windows' 932 does (the Windows pages take their own default from the record).
constexpr WCHAR kMultiByteDefaultUnit = 0x30FB;
constexpr char kDefaultByte = '?';  // what Windows writes for a character a code page lacks

thread_local DWORD last_error_code = 0;

bool FitsInt(std::size_t count) {
  return count <= static_cast<std::size_t>(std::numeric_limits<int>::max());
}

// ICU's outcome as the count the layer returns: with no room, the count needed.
int ConversionCount(UErrorCode error, int32_t written, std::size_t capacity) {
  if (error == U_BUFFER_OVERFLOW_ERROR) return capacity == 0 ? written : -1;
  return U_FAILURE(error) ? -1 : written;
}

// Invalid or unassigned bytes become one default unit for each sequence ICU reports. (In a
// codeset that is no Windows code page; Windows would also swallow a byte that cannot follow a
// lead byte, "82 20" giving one unit, where ICU reads that byte again.)
void ReplaceInvalidBytes(const void* context, UConverterToUnicodeArgs* args, const char*, int32_t,
                         UConverterCallbackReason reason, UErrorCode* error) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close, clone: nothing to write
  *error = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, static_cast<const WCHAR*>(context), 1, 0, error);
}

// A character the code page lacks becomes one default byte per UTF-16 unit: Windows writes
// "??" for a surrogate pair.
void ReplaceMissingCharacters(const void*, UConverterFromUnicodeArgs* args, const UChar*,
                              int32_t length, UChar32, UConverterCallbackReason reason,
                              UErrorCode* error) {
  if (reason > UCNV_IRREGULAR) return;
  *error = U_ZERO_ERROR;
  const char defaults[2] = {kDefaultByte, kDefaultByte};
  ucnv_cbFromUWriteBytes(args, defaults, length > 1 ? 2 : 1, 0, error);
}

// Set when a Windows page's converter met bytes that are no character of the page: ICU then
// reads again a byte Windows takes as the trail of a lead byte.
thread_local bool met_invalid_bytes = false;

// In a Windows page, bytes ICU cannot read are read as the record says, else as the page's
// default unit.
void ReadAsRecorded(const void* context, UConverterToUnicodeArgs* args, const char* bytes,
                    int32_t length, UConverterCallbackReason reason, UErrorCode* error) {
  if (reason > UCNV_IRREGULAR) return;
  *error = U_ZERO_ERROR;
  const WindowsCodePage* page = static_cast<const WindowsPageData*>(context)->page;
  WCHAR unit = page->default_unit;
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  if ((length != 1 && length != 2) ||
      !FindInRanges(page->reads, page->read_count, length == 2 ? (b[0] << 8 | b[1]) : b[0], unit))
    met_invalid_bytes = true;
  ucnv_cbToUWriteUChars(args, &unit, 1, 0, error);
}

// In a Windows page, a character ICU cannot write is written as the record says (best fit),
// else as the default byte.
void WriteAsRecorded(const void* context, UConverterFromUnicodeArgs* args, const UChar* units,
                     int32_t length, UChar32, UConverterCallbackReason reason, UErrorCode* error) {
  if (reason > UCNV_IRREGULAR) return;
  *error = U_ZERO_ERROR;
  const WindowsCodePage* page = static_cast<const WindowsPageData*>(context)->page;
  WCHAR key = 0;
  if (length == 1 && FindInRanges(page->writes, page->write_count, units[0], key)) {
    const char bytes[2] = {static_cast<char>(key >> 8), static_cast<char>(key & 0xFF)};
    ucnv_cbFromUWriteBytes(args, key > 0xFF ? bytes : bytes + 1, key > 0xFF ? 2 : 1, 0, error);
    return;
  }
  ReplaceMissingCharacters(nullptr, args, units, length, 0, reason, error);
}

UConverter* OpenConverter(const char* codeset, const WindowsPageData* windows) {
  UErrorCode error = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(windows != nullptr ? windows->page->icu_name : codeset, &error);
  if (U_FAILURE(error)) {
    error = U_ZERO_ERROR;
    converter = ucnv_open("US-ASCII", &error);
    if (U_FAILURE(error)) return nullptr;
  }
  if (windows != nullptr) {
    ucnv_setFallback(converter, false);
    ucnv_setToUCallBack(converter, ReadAsRecorded, windows, nullptr, nullptr, &error);
    ucnv_setFromUCallBack(converter, WriteAsRecorded, windows, nullptr, nullptr, &error);
    return converter;
  }
  // Windows' best-fit replacements where ICU has fallback data, the default byte for the rest.
  ucnv_setFallback(converter, true);
  const WCHAR* default_unit =
      ucnv_getMaxCharSize(converter) > 1 ? &kMultiByteDefaultUnit : &kReplacementUnit;
  ucnv_setToUCallBack(converter, ReplaceInvalidBytes, default_unit, nullptr, nullptr, &error);
  ucnv_setFromUCallBack(converter, ReplaceMissingCharacters, nullptr, nullptr, nullptr, &error);
  return converter;
}

WCHAR DecodeOneByte(UConverter* converter, unsigned char byte) {
  UErrorCode error = U_ZERO_ERROR;
  UChar units[4];
  const char source = static_cast<char>(byte);
  const int32_t count = ucnv_toUChars(converter, units, 4, &source, 1, &error);
  return (U_SUCCESS(error) && count == 1) ? units[0] : kReplacementUnit;
}

// Built once per codeset and shared by every thread; never changed afterwards.
const SingleByteTables* SharedSingleByteTables(const std::string& codeset, CodePage& page) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<SingleByteTables>>* tables_by_codeset =
      new std::map<std::string, std::unique_ptr<SingleByteTables>>();  // lives as long as the process
  std::lock_guard<std::mutex> lock(mutex);
  auto found = tables_by_codeset->find(codeset);
  if (found != tables_by_codeset->end()) return found->second.get();

  auto tables = std::make_unique<SingleByteTables>();
  for (int byte = 0; byte < 256; ++byte) tables->to_unicode[byte] = DecodeOneByte(page.converter, byte);
  if (page.windows != nullptr)
    for (unsigned byte = 0; byte < 256; ++byte)
      FindInRanges(page.windows->page->reads, page.windows->page->read_count, byte,
                   tables->to_unicode[byte]);
  // Every unit at once: a single-byte converter writes one byte for each unit.
  std::vector<UChar> units(0x10000);
  for (unsigned unit = 0; unit < 0x10000; ++unit) units[unit] = static_cast<UChar>(unit);
  std::memset(tables->from_unicode, kDefaultByte, sizeof tables->from_unicode);
  for (const auto& [first, end] : {std::pair<unsigned, unsigned>{0, 0xD800}, {0xE000, 0x10000}}) {
    UErrorCode error = U_ZERO_ERROR;
    ucnv_fromUChars(page.converter, reinterpret_cast<char*>(tables->from_unicode + first),
                    static_cast<int32_t>(end - first), units.data() + first,
                    static_cast<int32_t>(end - first), &error);
  }
  if (page.windows != nullptr)
    MarkRanges(page.windows->page->writes, page.windows->page->write_count, [&](unsigned unit) {
      WCHAR byte = 0;
      FindInRanges(page.windows->page->writes, page.windows->page->write_count, unit, byte);
      tables->from_unicode[unit] = static_cast<unsigned char>(byte);
    });
  page.tables = tables.get();  // the encodings below go through these tables
  for (int byte = 0; byte < 256; ++byte) {
    const WCHAR unit = tables->to_unicode[byte];
    char mapped[4];
    const WCHAR upper = static_cast<WCHAR>(UpperCodePoint(unit));
    const WCHAR lower = static_cast<WCHAR>(LowerCodePoint(unit));
    // Every character, mapped or not, as the page writes it (best fit included); bytes that
    // are no character stay.
    const bool valid = unit != kReplacementUnit;
    tables->upper[byte] = valid && EncodeWithBestFit(page, upper, mapped) == 1
                              ? static_cast<unsigned char>(mapped[0]) : static_cast<unsigned char>(byte);
    tables->lower[byte] = valid && EncodeWithBestFit(page, lower, mapped) == 1
                              ? static_cast<unsigned char>(mapped[0]) : static_cast<unsigned char>(byte);
  }
  const SingleByteTables* result = tables.get();
  tables_by_codeset->emplace(codeset, std::move(tables));
  return result;
}

int DecodeWithPage(CodePage& page, const char* source, std::size_t count, WCHAR* target,
                   std::size_t capacity);
int EncodeWithPage(CodePage& page, const WCHAR* source, std::size_t count, char* target,
                   std::size_t capacity);

// Whether the page reads and writes bytes 00-7F as U+0000-U+007F (not so where 5C is the yen
// sign, as in some Shift_JIS tables).
bool HasAsciiIdentity(CodePage& page) {
  char bytes[128];
  WCHAR units[128];
  for (int byte = 0; byte < 128; ++byte) bytes[byte] = static_cast<char>(byte);
  if (DecodeWithPage(page, bytes, 128, units, 128) != 128) return false;
  for (int byte = 0; byte < 128; ++byte)
    if (units[byte] != byte) return false;
  char back[512];
  return EncodeWithPage(page, units, 128, back, sizeof back) == 128 &&
         std::memcmp(back, bytes, 128) == 0;
}

int IcuDecode(CodePage& page, const char* source, std::size_t count, WCHAR* target,
              std::size_t capacity, int32_t* offsets, std::size_t base);
int IcuEncode(CodePage& page, const WCHAR* source, std::size_t count, char* target,
              std::size_t capacity);

// Whether ICU, through the callbacks, reads a recorded key as the record says: alone, and a
// single byte also before a character (ICU might take it for a lead byte).
bool IcuReadsAsRecorded(CodePage& page, unsigned key, WCHAR recorded) {
  const char bytes[3] = {static_cast<char>(key >> 8), static_cast<char>(key & 0xFF), 'A'};
  const char* own = key > 0xFF ? bytes : bytes + 1;
  const std::size_t length = key > 0xFF ? 2 : 1;
  WCHAR units[4];
  if (IcuDecode(page, own, length, units, 4, nullptr, 0) != 1 || units[0] != recorded) return false;
  if (length == 2) return true;
  return IcuDecode(page, own, 2, units, 4, nullptr, 0) == 2 && units[0] == recorded && units[1] == 'A';
}

bool IcuWritesAsRecorded(CodePage& page, WCHAR unit, WCHAR recorded) {
  char bytes[8];
  const int length = IcuEncode(page, &unit, 1, bytes, sizeof bytes);
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  return recorded > 0xFF ? length == 2 && (b[0] << 8 | b[1]) == recorded
                         : length == 1 && b[0] == recorded;
}

// Finds, once per double-byte Windows page with the first thread's converter, what ICU does
// not convert as recorded, and which valid characters are written back as other bytes of the
// same length (the page holds them twice).
void PrepareMultiBytePage(CodePage& page, WindowsPageData& data) {
  std::call_once(data.prepared, [&] {
    const WindowsCodePage& recorded = *data.page;
    std::vector<unsigned char> key_starts;
    MarkRanges(recorded.reads, recorded.read_count, [&](unsigned key) {
      WCHAR unit = 0;
      FindInRanges(recorded.reads, recorded.read_count, key, unit);
      if (IcuReadsAsRecorded(page, key, unit)) return;
      data.caught_keys.set(key);
      data.any_caught_key = true;
      const unsigned char start = static_cast<unsigned char>(key > 0xFF ? key >> 8 : key);
      if (!data.starts_caught_key[start]) key_starts.push_back(start);
      data.starts_caught_key[start] = true;
    });
    data.caught_key_starts.Fill(key_starts);
    std::vector<WCHAR> units;
    MarkRanges(recorded.writes, recorded.write_count, [&](unsigned unit) {
      WCHAR key = 0;
      FindInRanges(recorded.writes, recorded.write_count, unit, key);
      if (IcuWritesAsRecorded(page, static_cast<WCHAR>(unit), key)) return;
      data.caught_units[unit >> 6] |= std::uint64_t{1} << (unit & 63);
      data.any_caught_unit = true;
      units.push_back(static_cast<WCHAR>(unit));
    });
    data.caught_unit_list.Fill(units);

    const auto check = [&](unsigned key, const char* bytes, std::size_t length) {
      WCHAR unit[2];
      if (DecodeWithPage(page, bytes, length, unit, 2) != 1) return;
      char written[4];
      if (EncodeExactly(page, unit[0], written) == length &&
          std::memcmp(written, bytes, length) != 0)
        data.rewritten_keys.set(key);
    };
    for (unsigned byte = 0x80; byte < 256; ++byte) {
      const char single = static_cast<char>(byte);
      if (!data.lead[byte]) {
        check(byte, &single, 1);
        continue;
      }
      for (unsigned trail = 0; trail < 256; ++trail) {
        const char pair[2] = {single, static_cast<char>(trail)};
        check(byte << 8 | trail, pair, 2);
      }
    }
  });
}

struct ThreadCodePageEntry {
  std::string codeset;
  CodePage page{};
  ~ThreadCodePageEntry() {
    if (page.converter != nullptr) ucnv_close(page.converter);
  }
};

// The codeset of the C and POSIX locales, which a service started with no locale runs in.
constexpr char kAsciiCodeset[] = "ANSI_X3.4-1968";

std::unique_ptr<ThreadCodePageEntry> OpenCodePage(const char* codeset) {
  auto entry = std::make_unique<ThreadCodePageEntry>();
  entry->codeset = codeset;
  // Windows has no ASCII ANSI code page; a C locale (no locale set, or one that is not
  // installed) stands for the system default, which on Linux is UTF-8.
  const bool ascii = std::strcmp(codeset, kAsciiCodeset) == 0;
  const WindowsCodePage* recorded = ascii ? nullptr : WindowsCodePageFor(codeset);
  WindowsPageData* windows = recorded != nullptr ? SharedWindowsPageData(recorded) : nullptr;
  UConverter* converter = ascii ? nullptr : OpenConverter(codeset, windows);
  if (converter != nullptr && ucnv_getType(converter) == UCNV_UTF8) {
    ucnv_close(converter);
    converter = nullptr;
  }
  if (converter == nullptr) {
    entry->page.kind = CodePageKind::kUtf8;
    entry->page.ascii_identity = true;
    return entry;
  }
  entry->page.converter = converter;
  entry->page.windows = windows;
  if (ucnv_getMaxCharSize(converter) == 1) {
    entry->page.kind = CodePageKind::kSingleByte;
    entry->page.tables = SharedSingleByteTables(entry->codeset, entry->page);
  } else {
    entry->page.kind = CodePageKind::kMultiByte;
    if (windows != nullptr) PrepareMultiBytePage(entry->page, *windows);
  }
  entry->page.ascii_identity = HasAsciiIdentity(entry->page);
  return entry;
}

}  // namespace

CodePage& CodePageForCodeset(const char* codeset) {
  // A thread meets few codesets; the last one used is nearly always the one asked for.
  thread_local std::vector<std::unique_ptr<ThreadCodePageEntry>> entries;
  thread_local ThreadCodePageEntry* last = nullptr;
  if (last != nullptr && last->codeset == codeset) return last->page;
  for (auto& entry : entries) {
    if (entry->codeset == codeset) {
      last = entry.get();
      return last->page;
    }
  }
  entries.push_back(OpenCodePage(codeset));
  last = entries.back().get();
  return last->page;
}

CodePage& ThreadCodePage() {
  // glibc answers for the calling thread's locale (uselocale) or else the global one.
  return CodePageForCodeset(nl_langinfo(CODESET));
}

namespace {

// ICU's reading of a run of multi-byte text; offsets (with room for every unit) get each unit's
// byte offset plus base. With no capacity, the count needed.
int IcuDecode(CodePage& page, const char* source, std::size_t count, WCHAR* target,
              std::size_t capacity, int32_t* offsets, std::size_t base) {
  UErrorCode error = U_ZERO_ERROR;
  if (capacity == 0) {
    const int32_t needed = ucnv_toUChars(page.converter, nullptr, 0, source,
                                         static_cast<int32_t>(count), &error);
    return ConversionCount(error, needed, 0);
  }
  ucnv_resetToUnicode(page.converter);
  UChar* out = target;
  const char* in = source;
  ucnv_toUnicode(page.converter, &out, target + capacity, &in, source + count, offsets, true, &error);
  if (U_FAILURE(error)) return -1;
  const int32_t written = static_cast<int32_t>(out - target);
  if (offsets != nullptr)
    for (int32_t i = 0; i < written; ++i) offsets[i] += static_cast<int32_t>(base);
  return written;
}

int IcuEncode(CodePage& page, const WCHAR* source, std::size_t count, char* target,
              std::size_t capacity) {
  UErrorCode error = U_ZERO_ERROR;
  const int32_t written = ucnv_fromUChars(page.converter, target, static_cast<int32_t>(capacity),
                                          source, static_cast<int32_t>(count), &error);
  return ConversionCount(error, written, capacity);
}

// Output built piece by piece, or only counted when there is no capacity.
template <class Unit>
struct Pieces {
  Unit* target;
  std::size_t capacity;
  std::size_t written = 0;

  Unit* next() const { return capacity != 0 ? target + written : nullptr; }
  std::size_t room() const { return capacity != 0 ? capacity - written : 0; }
  // A piece of count units; false when it does not fit.
  bool reserve(std::size_t count) const { return capacity == 0 || capacity - written >= count; }
  bool add(int count) {
    if (count < 0) return false;
    written += static_cast<std::size_t>(count);
    return true;
  }
  int result() const { return FitsInt(written) ? static_cast<int>(written) : -1; }
};

// Whether a byte of the text may start a key ICU reads otherwise than the Windows page.
bool MayHoldCaughtKey(const WindowsPageData& windows, const unsigned char* bytes, std::size_t count) {
  if (!windows.any_caught_key) return false;
  if (windows.caught_key_starts.usable) return windows.caught_key_starts.AnyIn(bytes, count);
  bool hit = false;
  for (std::size_t at = 0; at < count; ++at) hit |= windows.starts_caught_key[bytes[at]];
  return hit;
}

bool HoldsCaughtUnit(const WindowsPageData& windows, const WCHAR* units, std::size_t count) {
  if (!windows.any_caught_unit) return false;
  if (windows.caught_unit_list.usable) return windows.caught_unit_list.AnyIn(units, count);
  std::uint64_t hit = 0;
  for (std::size_t at = 0; at < count; ++at)
    hit |= windows.caught_units[units[at] >> 6] >> (units[at] & 63);
  return (hit & 1) != 0;
}

// Text with bytes that are no character, read one character at a time as Windows reads it: a
// lead byte takes the byte after it (but a NUL) whatever it is, and a pair that is no
// character reads as the page's default unit. Slow, but only such text comes here.
int DecodeCharacterByCharacter(CodePage& page, const WindowsPageData& windows,
                               const unsigned char* bytes, std::size_t count, WCHAR* target,
                               std::size_t capacity, int32_t* offsets) {
  Pieces<WCHAR> out{target, capacity};
  for (std::size_t at = 0; at < count;) {
    const std::size_t length = windows.lead[bytes[at]] && at + 1 < count && bytes[at + 1] != 0 ? 2 : 1;
    const unsigned key = length == 2 ? (bytes[at] << 8 | bytes[at + 1]) : bytes[at];
    WCHAR unit = windows.page->default_unit;
    if (windows.caught_keys[key]) {
      FindInRanges(windows.page->reads, windows.page->read_count, key, unit);
    } else {
      WCHAR read[4];
      if (IcuDecode(page, reinterpret_cast<const char*>(bytes + at), length, read, 4, nullptr, 0) == 1)
        unit = read[0];
    }
    if (!out.reserve(1)) return -1;
    if (capacity != 0) {
      target[out.written] = unit;
      if (offsets != nullptr) offsets[out.written] = static_cast<int32_t>(at);
    }
    out.add(1);
    at += length;
  }
  return out.result();
}

// Multi-byte text as the Windows code page reads it: ICU's converter for the runs between the
// keys it reads otherwise, characters starting where Windows' lead bytes say.
int DecodeMultiByte(CodePage& page, const char* source, std::size_t count, WCHAR* target,
                    std::size_t capacity, int32_t* offsets) {
  const WindowsPageData* windows = page.windows;
  const auto* bytes = reinterpret_cast<const unsigned char*>(source);
  if (windows == nullptr) return IcuDecode(page, source, count, target, capacity, offsets, 0);
  met_invalid_bytes = false;
  if (!MayHoldCaughtKey(*windows, bytes, count)) {
    const int units = IcuDecode(page, source, count, target, capacity, offsets, 0);
    if (!met_invalid_bytes) return units;
    return DecodeCharacterByCharacter(page, *windows, bytes, count, target, capacity, offsets);
  }
  Pieces<WCHAR> out{target, capacity};
  std::size_t run = 0;
  const auto decode_run = [&](std::size_t end) {
    if (end == run) return true;
    if (!out.reserve(1)) return false;
    int32_t* run_offsets = offsets != nullptr && capacity != 0 ? offsets + out.written : nullptr;
    return out.add(IcuDecode(page, source + run, end - run, out.next(), out.room(), run_offsets, run));
  };
  for (std::size_t at = 0; at < count;) {
    const std::size_t length = windows->lead[bytes[at]] && at + 1 < count ? 2 : 1;
    const unsigned key = length == 2 ? (bytes[at] << 8 | bytes[at + 1]) : bytes[at];
    if (windows->caught_keys[key]) {
      if (!decode_run(at) || !out.reserve(1)) return -1;
      if (capacity != 0) {
        FindInRanges(windows->page->reads, windows->page->read_count, key, target[out.written]);
        if (offsets != nullptr) offsets[out.written] = static_cast<int32_t>(at);
      }
      out.add(1);
      run = at + length;
    }
    at += length;
  }
  if (!decode_run(count)) return -1;
  return met_invalid_bytes
             ? DecodeCharacterByCharacter(page, *windows, bytes, count, target, capacity, offsets)
             : out.result();
}

// Text in a multi-byte code page: ICU's converter for the runs between the units it writes
// otherwise than the Windows page.
int EncodeWithConverter(CodePage& page, const WCHAR* source, std::size_t count, char* target,
                        std::size_t capacity) {
  const WindowsPageData* windows = page.windows;
  if (windows == nullptr || !HoldsCaughtUnit(*windows, source, count))
    return IcuEncode(page, source, count, target, capacity);
  Pieces<char> out{target, capacity};
  std::size_t run = 0;
  const auto encode_run = [&](std::size_t end) {
    if (end == run) return true;
    if (!out.reserve(1)) return false;
    return out.add(IcuEncode(page, source + run, end - run, out.next(), out.room()));
  };
  for (std::size_t at = 0; at < count; ++at) {
    if (((windows->caught_units[source[at] >> 6] >> (source[at] & 63)) & 1) == 0) continue;
    if (!encode_run(at)) return -1;
    WCHAR key = 0;
    FindInRanges(windows->page->writes, windows->page->write_count, source[at], key);
    const std::size_t length = key > 0xFF ? 2 : 1;
    if (!out.reserve(length)) return -1;
    if (capacity != 0) {
      char* bytes = out.next();
      if (length == 2) *bytes++ = static_cast<char>(key >> 8);
      *bytes = static_cast<char>(key & 0xFF);
    }
    out.add(static_cast<int>(length));
    run = at + 1;
  }
  return encode_run(count) ? out.result() : -1;
}

int DecodeWithPage(CodePage& page, const char* source, std::size_t count, WCHAR* target,
                   std::size_t capacity) {
  if (page.kind == CodePageKind::kSingleByte) {
    if (capacity == 0) return static_cast<int>(count);
    if (capacity < count) return -1;
    const auto* bytes = reinterpret_cast<const unsigned char*>(source);
    for (std::size_t i = 0; i < count; ++i) target[i] = page.tables->to_unicode[bytes[i]];
    return static_cast<int>(count);
  }
  if (page.kind == CodePageKind::kUtf8) return DecodeUtf8(source, count, target, capacity);
  return DecodeMultiByte(page, source, count, target, capacity, nullptr);
}

int EncodeWithPage(CodePage& page, const WCHAR* source, std::size_t count, char* target,
                   std::size_t capacity) {
  if (page.kind == CodePageKind::kSingleByte) {
    if (capacity == 0) return static_cast<int>(count);
    if (capacity < count) return -1;
    for (std::size_t i = 0; i < count; ++i) target[i] = static_cast<char>(page.tables->from_unicode[source[i]]);
    return static_cast<int>(count);
  }
  if (page.kind == CodePageKind::kUtf8) return EncodeUtf8(source, count, target, capacity);
  return EncodeWithConverter(page, source, count, target, capacity);
}

// Converts a leading ASCII run unit for unit and leaves the rest to the code page. With no
// capacity, the count needed; -1 when the target is too small.
template <class From, class To, class Copy, class Convert>
int ConvertWithAsciiRun(const CodePage& page, const From* source, std::size_t count, To* target,
                        std::size_t capacity, Copy copy_ascii, Convert convert_rest) {
  if (!FitsInt(count) || !FitsInt(capacity)) return -1;
  std::size_t ascii = page.ascii_identity ? AsciiPrefix(source, count) : 0;
  if (capacity != 0) {
    if (ascii > capacity) return -1;
    copy_ascii(source, ascii, target);
  }
  if (ascii == count) return static_cast<int>(count);
  if (capacity != 0 && capacity == ascii) return -1;
  const int rest = convert_rest(source + ascii, count - ascii, capacity != 0 ? target + ascii : nullptr,
                                capacity != 0 ? capacity - ascii : 0);
  if (rest < 0 || !FitsInt(ascii + static_cast<std::size_t>(rest))) return -1;
  return static_cast<int>(ascii) + rest;
}

}  // namespace

int DecodeBytes(CodePage& page, const char* source, std::size_t count, WCHAR* target,
                std::size_t capacity) {
  return ConvertWithAsciiRun(page, source, count, target, capacity, WidenAscii,
                             [&page](const char* rest, std::size_t length, WCHAR* out,
                                     std::size_t room) {
                               return DecodeWithPage(page, rest, length, out, room);
                             });
}

int EncodeUnits(CodePage& page, const WCHAR* source, std::size_t count, char* target,
                std::size_t capacity) {
  return ConvertWithAsciiRun(page, source, count, target, capacity, NarrowAscii,
                             [&page](const WCHAR* rest, std::size_t length, char* out,
                                     std::size_t room) {
                               return EncodeWithPage(page, rest, length, out, room);
                             });
}

std::size_t DecodeWithOffsets(CodePage& page, const char* source, std::size_t count, WCHAR* target,
                              int32_t* offsets) {
  const int units = DecodeMultiByte(page, source, count, target, count, offsets);
  return units < 0 ? 0 : static_cast<std::size_t>(units);
}

bool HasPreferredForm(const CodePage& page, const char* bytes, std::size_t length) {
  if (page.windows == nullptr || length == 0 || length > 2) return false;
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  return page.windows->rewritten_keys[length == 2 ? (b[0] << 8 | b[1]) : b[0]];
}

std::size_t EncodeWithBestFit(CodePage& page, WCHAR unit, char* target) {
  char bytes[8];
  const int length = EncodeUnits(page, &unit, 1, bytes, sizeof bytes);
  const bool lacked = length == 1 && bytes[0] == kDefaultByte && unit != kDefaultByte;
  if (length <= 0 || length > 4 || (lacked && page.windows == nullptr)) return 0;
  std::memcpy(target, bytes, static_cast<std::size_t>(length));
  return static_cast<std::size_t>(length);
}

std::size_t EncodeExactly(CodePage& page, WCHAR unit, char* target) {
  if (U16_IS_SURROGATE(unit)) return 0;
  char bytes[8];
  const int length = EncodeUnits(page, &unit, 1, bytes, sizeof bytes);
  if (length <= 0 || length > 4) return 0;
  WCHAR back[4];
  if (DecodeBytes(page, bytes, static_cast<std::size_t>(length), back, 4) != 1 || back[0] != unit)
    return 0;
  std::memcpy(target, bytes, static_cast<std::size_t>(length));
  return static_cast<std::size_t>(length);
}

void SetLastErrorCode(DWORD code) { last_error_code = code; }

}  // namespace kl::linux_layer

DWORD GetLastError() { return kl::linux_layer::last_error_code; }
