// Code page conversion and case mapping services of the Linux layer.
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstring>
#include <vector>

#include "ascii_runs.h"
#include "code_pages.h"
#include "win_services.h"

using kl::linux_layer::CodePage;
using kl::linux_layer::CodePageKind;
using kl::linux_layer::SetLastErrorCode;

namespace {

CodePage* CodePageFor(UINT code_page) {
  static const char kUtf8[] = "UTF-8";
  switch (code_page) {
    case CP_ACP:
    case CP_THREAD_ACP:
      return &kl::linux_layer::ThreadCodePage();
    case CP_UTF8:
      return &kl::linux_layer::CodePageForCodeset(kUtf8);
    default:
      return nullptr;
  }
}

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

using CaseMapping = UChar32 (*)(UChar32);

// UTF-8: each valid character is mapped when its mapped form has the same byte length.
void MapUtf8(char* text, DWORD length, CaseMapping map_case) {
  auto* bytes = reinterpret_cast<uint8_t*>(text);
  int32_t offset = 0;
  const int32_t end = static_cast<int32_t>(length);
  while (offset < end) {
    const int32_t start = offset;
    UChar32 character;
    U8_NEXT(bytes, offset, end, character);
    if (character < 0) continue;
    const UChar32 mapped = map_case(character);
    if (mapped == character || U8_LENGTH(mapped) != offset - start) continue;
    int32_t write = start;
    UBool unused_error = false;
    U8_APPEND(bytes, write, end, mapped, unused_error);
    (void)unused_error;
  }
}

// A character's mapped bytes replace its own only when they are as many: the text keeps its
// length and every other character its place.
void ReplaceWhenAsLong(char* character, std::size_t length, const char* mapped,
                       std::size_t mapped_length) {
  if (mapped_length == length) std::memcpy(character, mapped, length);
}

// Windows double-byte pages, character by character through their tables: each character,
// mapped or not, is written in the page's preferred bytes (best fit and default byte
// included). Bytes that are no character read as the default unit, which has no case.
void MapDoubleByte(const kl::linux_layer::DoubleByteTables& tables, char* text, DWORD length,
                   CaseMapping map_case) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  for (std::size_t at = 0; at < length;) {
    const unsigned slot = tables.SlotAt(bytes, length, at);
    const std::size_t character_length = kl::linux_layer::CharacterLength(slot);
    const WCHAR unit = tables.units[slot];
    const WCHAR mapped = static_cast<WCHAR>(map_case(unit));
    if (mapped != unit || tables.rewritten[slot]) {
      char written[2];
      ReplaceWhenAsLong(text + at, character_length, written, tables.Write(mapped, written));
    }
    at += character_length;
  }
}

// Other multi-byte codesets: decode with the byte offset of every unit, so a character's trail
// byte is never mapped on its own. Each mapped character is written in the codeset's bytes
// (best fit included) when it holds it; other bytes stay as they are.
void MapMultiByte(CodePage& page, char* text, DWORD length, CaseMapping map_case) {
  if (page.double_byte != nullptr) return MapDoubleByte(*page.double_byte, text, length, map_case);
  std::vector<WCHAR> units(length);
  std::vector<int32_t> offsets(length);
  const std::size_t count =
      kl::linux_layer::DecodeWithOffsets(page, text, length, units.data(), offsets.data());
  for (std::size_t i = 0; i < count; ++i) {
    const WCHAR unit = units[i];
    if (U16_IS_SURROGATE(unit)) continue;  // no ANSI code page of this kind goes past the BMP
    const WCHAR mapped = static_cast<WCHAR>(map_case(unit));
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

DWORD MapBytes(LPSTR text, DWORD length, bool upper) {
  if (text == nullptr || length == 0) return 0;
  // ASCII letters map the same way in every code page, and every byte before the first one
  // that is not ASCII is a character of its own; the code page reads the rest.
  const std::size_t ascii = kl::linux_layer::MapAsciiPrefix(text, length, upper);
  if (ascii == length) return length;
  char* rest = text + ascii;
  const DWORD rest_length = length - static_cast<DWORD>(ascii);
  CodePage& page = kl::linux_layer::ThreadCodePage();
  const CaseMapping map_case =
      upper ? kl::linux_layer::UpperCodePoint : kl::linux_layer::LowerCodePoint;
  switch (page.kind) {
    case CodePageKind::kSingleByte: {
      const unsigned char* table = upper ? page.tables->upper : page.tables->lower;
      for (DWORD i = 0; i < rest_length; ++i)
        rest[i] = static_cast<char>(table[static_cast<unsigned char>(rest[i])]);
      break;
    }
    case CodePageKind::kUtf8:
      MapUtf8(rest, rest_length, map_case);
      break;
    case CodePageKind::kMultiByte:
      MapMultiByte(page, rest, rest_length, map_case);
      break;
  }
  return length;
}

// Per character: a surrogate pair is mapped as one, a lone surrogate stays as it is.
DWORD MapUnits(LPWSTR text, DWORD length, bool upper) {
  if (text == nullptr) return 0;
  const CaseMapping map_case =
      upper ? kl::linux_layer::UpperCodePoint : kl::linux_layer::LowerCodePoint;
  const int32_t end = static_cast<int32_t>(length);
  int32_t offset = static_cast<int32_t>(kl::linux_layer::MapAsciiPrefix(text, length, upper));
  while (offset < end) {
    const int32_t start = offset;
    UChar32 character;
    U16_NEXT(text, offset, end, character);
    const UChar32 mapped = map_case(character);
    if (mapped == character) continue;
    int32_t write = start;
    U16_APPEND_UNSAFE(text, write, mapped);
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

DWORD CharUpperBuffA(LPSTR text, DWORD length) { return MapBytes(text, length, true); }
DWORD CharLowerBuffA(LPSTR text, DWORD length) { return MapBytes(text, length, false); }
DWORD CharUpperBuffW(LPWSTR text, DWORD length) {
  return MapUnits(text, length, true);
}
DWORD CharLowerBuffW(LPWSTR text, DWORD length) {
  return MapUnits(text, length, false);
}
