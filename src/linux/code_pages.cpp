#include "code_pages.h"

#include "ascii_runs.h"

#include <langinfo.h>
#include <unicode/uchar.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kl::linux_layer {
namespace {

constexpr WCHAR kReplacementUnit = 0xFFFD;
// What the double-byte Windows code pages give for bytes they cannot read: KATAKANA MIDDLE DOT.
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

// Invalid or unassigned bytes become one default unit for each sequence ICU reports.
// (Windows also swallows a byte that cannot follow a lead byte, "82 20" giving one unit;
// ICU reads that byte again, which keeps the space.)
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

UConverter* OpenConverter(const char* codeset) {
  UErrorCode error = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(codeset, &error);
  if (U_FAILURE(error)) {
    error = U_ZERO_ERROR;
    converter = ucnv_open("US-ASCII", &error);
    if (U_FAILURE(error)) return nullptr;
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
  page.tables = tables.get();  // EncodeExactly below decodes through these tables
  for (int byte = 0; byte < 256; ++byte) {
    const WCHAR unit = tables->to_unicode[byte];
    char mapped[4];
    const WCHAR upper = static_cast<WCHAR>(UpperCodePoint(unit));
    const WCHAR lower = static_cast<WCHAR>(LowerCodePoint(unit));
    tables->upper[byte] = (upper != unit && EncodeExactly(page, upper, mapped) == 1)
                              ? static_cast<unsigned char>(mapped[0]) : static_cast<unsigned char>(byte);
    tables->lower[byte] = (lower != unit && EncodeExactly(page, lower, mapped) == 1)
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

struct ThreadCodePageEntry {
  std::string codeset;
  CodePage page{};
  ~ThreadCodePageEntry() {
    if (page.converter != nullptr) ucnv_close(page.converter);
  }
};

std::unique_ptr<ThreadCodePageEntry> OpenCodePage(const char* codeset) {
  auto entry = std::make_unique<ThreadCodePageEntry>();
  entry->codeset = codeset;
  UConverter* converter = OpenConverter(codeset);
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
  if (ucnv_getMaxCharSize(converter) == 1) {
    entry->page.kind = CodePageKind::kSingleByte;
    entry->page.tables = SharedSingleByteTables(entry->codeset, entry->page);
  } else {
    entry->page.kind = CodePageKind::kMultiByte;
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

int DecodeWithPage(CodePage& page, const char* source, std::size_t count, WCHAR* target,
                   std::size_t capacity) {
  if (page.kind == CodePageKind::kSingleByte) {
    if (capacity == 0) return static_cast<int>(count);
    if (capacity < count) return -1;
    const auto* bytes = reinterpret_cast<const unsigned char*>(source);
    for (std::size_t i = 0; i < count; ++i) target[i] = page.tables->to_unicode[bytes[i]];
    return static_cast<int>(count);
  }
  UErrorCode error = U_ZERO_ERROR;
  int32_t written = 0;
  if (page.kind == CodePageKind::kUtf8) {
    u_strFromUTF8WithSub(target, static_cast<int32_t>(capacity), &written, source,
                         static_cast<int32_t>(count), kReplacementUnit, nullptr, &error);
  } else {
    written = ucnv_toUChars(page.converter, target, static_cast<int32_t>(capacity), source,
                            static_cast<int32_t>(count), &error);
  }
  return ConversionCount(error, written, capacity);
}

// UTF-8 of the leading units of the basic plane that are not surrogates, as far as they fit;
// returns the units and bytes done. The rest (surrogates above all) is ICU's.
void EncodeBasicPlane(const WCHAR* source, std::size_t count, char* target, std::size_t capacity,
                      std::size_t& units, std::size_t& bytes) {
  units = bytes = 0;
  for (; units < count; ++units) {
    const unsigned unit = source[units];
    if (unit < 0x80) {
      if (bytes + 1 > capacity) return;
      target[bytes++] = static_cast<char>(unit);
    } else if (unit < 0x800) {
      if (bytes + 2 > capacity) return;
      target[bytes++] = static_cast<char>(0xC0 | (unit >> 6));
      target[bytes++] = static_cast<char>(0x80 | (unit & 0x3F));
    } else if (U16_IS_SURROGATE(unit)) {
      return;
    } else {
      if (bytes + 3 > capacity) return;
      target[bytes++] = static_cast<char>(0xE0 | (unit >> 12));
      target[bytes++] = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
      target[bytes++] = static_cast<char>(0x80 | (unit & 0x3F));
    }
  }
}

int EncodeWithPage(CodePage& page, const WCHAR* source, std::size_t count, char* target,
                   std::size_t capacity) {
  UErrorCode error = U_ZERO_ERROR;
  int32_t written = 0;
  if (page.kind == CodePageKind::kUtf8) {
    std::size_t units = 0, bytes = 0;
    if (capacity != 0) EncodeBasicPlane(source, count, target, capacity, units, bytes);
    if (units == count) return static_cast<int>(bytes);
    u_strToUTF8WithSub(capacity != 0 ? target + bytes : nullptr,
                       static_cast<int32_t>(capacity - bytes), &written, source + units,
                       static_cast<int32_t>(count - units), kReplacementUnit, nullptr, &error);
    const int rest = ConversionCount(error, written, capacity - bytes);
    if (rest < 0 || (capacity != 0 && error == U_BUFFER_OVERFLOW_ERROR)) return -1;
    return static_cast<int>(bytes) + rest;
  } else {
    written = ucnv_fromUChars(page.converter, target, static_cast<int32_t>(capacity), source,
                              static_cast<int32_t>(count), &error);
  }
  return ConversionCount(error, written, capacity);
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

namespace {

// The case pairs are those of Unicode 15.0, the version of the recorded Windows mappings
// (tests/data), whatever version ICU's data has (ICU 72: 15.0, ICU 76: 16.0). Unicode never
// undoes a case pair, but later versions pair new letters with old ones (U+019B with U+A7DC in
// 16.0), so a pair counts only when both of its characters are assigned in 15.0. This keeps
// ICU's own data for everything older, where a copied table would freeze one implementation's.
bool AssignedInCaseVersion(UChar32 character) {
  UVersionInfo age;
  u_charAge(character, age);
  return age[0] < 15 || (age[0] == 15 && age[1] == 0);
}

}  // namespace

// Windows maps a character only when the pair maps back (simple mappings that round-trip):
// so µ, ı, ſ, ς and the titlecase letters keep their case under upper, and İ, ẞ, the Kelvin,
// Ohm and Angstrom signs under lower. Supplementary characters are mapped as well, within
// their plane, so a character never changes its count of UTF-16 units.
UChar32 UpperCodePoint(UChar32 character) {
  if (character < 0x80)
    return (character >= 'a' && character <= 'z') ? character - 0x20 : character;
  const UChar32 upper = u_toupper(character);
  if (upper == character || u_tolower(upper) != character) return character;
  if (!AssignedInCaseVersion(character) || !AssignedInCaseVersion(upper)) return character;
  return U16_LENGTH(upper) == U16_LENGTH(character) ? upper : character;
}

UChar32 LowerCodePoint(UChar32 character) {
  if (character < 0x80)
    return (character >= 'A' && character <= 'Z') ? character + 0x20 : character;
  const UChar32 lower = u_tolower(character);
  if (lower == character || u_toupper(lower) != character) return character;
  if (!AssignedInCaseVersion(character) || !AssignedInCaseVersion(lower)) return character;
  return U16_LENGTH(lower) == U16_LENGTH(character) ? lower : character;
}

void SetLastErrorCode(DWORD code) { last_error_code = code; }

}  // namespace kl::linux_layer

DWORD GetLastError() { return kl::linux_layer::last_error_code; }
