// Code page conversion and case mapping services of the Linux layer.
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstring>
#include <vector>

#include "ascii_runs.h"
#include "code_pages.h"
#include "utf8_text.h"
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
void MapUtf8(char* text, DWORD length, bool upper) {
  const kl::linux_layer::CaseTable& table =
      upper ? kl::linux_layer::UpperCaseTable() : kl::linux_layer::LowerCaseTable();
  auto* bytes = reinterpret_cast<unsigned char*>(text);
  const std::size_t end = length;
  for (std::size_t at = 0; at < end;) {
    if (bytes[at] < 0x80 && end - at >= 8) {  // ASCII bytes are characters of their own
      const std::uint64_t word = kl::linux_layer::LoadWord(bytes + at);
      const std::uint64_t mapped = kl::linux_layer::MapAsciiLetters(word, upper);
      std::memcpy(bytes + at, &mapped, sizeof mapped);
      at += kl::linux_layer::LeadingAsciiBytes(word);
      continue;
    }
    const std::size_t start = at;
    const char32_t code_point = kl::linux_layer::ReadUtf8(bytes, at, end);
    if (code_point == kl::linux_layer::kIllFormedUtf8) continue;
    if (code_point < 0x80) {
      bytes[start] = static_cast<unsigned char>(kl::linux_layer::MapUnit(table, static_cast<char16_t>(code_point)));
    } else if (code_point < 0x800) {
      const unsigned mapped = kl::linux_layer::MapUnit(table, static_cast<char16_t>(code_point));
      if (mapped == code_point || mapped < 0x80 || mapped >= 0x800) continue;
      bytes[start] = static_cast<unsigned char>(0xC0 | mapped >> 6);
      bytes[start + 1] = static_cast<unsigned char>(0x80 | (mapped & 0x3F));
    } else if (code_point < 0x10000) {
      const unsigned mapped = kl::linux_layer::MapUnit(table, static_cast<char16_t>(code_point));
      if (mapped == code_point || mapped < 0x800) continue;
      bytes[start] = static_cast<unsigned char>(0xE0 | mapped >> 12);
      bytes[start + 1] = static_cast<unsigned char>(0x80 | (mapped >> 6 & 0x3F));
      bytes[start + 2] = static_cast<unsigned char>(0x80 | (mapped & 0x3F));
    } else {
      const UChar32 mapped = upper ? kl::linux_layer::UpperCodePoint(static_cast<UChar32>(code_point))
                                   : kl::linux_layer::LowerCodePoint(static_cast<UChar32>(code_point));
      if (mapped == static_cast<UChar32>(code_point) || U8_LENGTH(mapped) != 4) continue;
      int32_t write = static_cast<int32_t>(start);
      UBool unused_error = false;
      U8_APPEND(bytes, write, static_cast<int32_t>(end), mapped, unused_error);
      (void)unused_error;
    }
  }
}

// Double-byte and other multi-byte pages: decode with the byte offset of every unit, so a
// character's trail byte is never mapped on its own. Each valid character, mapped or not, is
// written in the code page's preferred bytes (best fit included) when they are as many as the
// original's; other bytes stay as they are.
void MapMultiByte(CodePage& page, char* text, DWORD length, CaseMapping map_case) {
  std::vector<WCHAR> units(length);
  std::vector<int32_t> offsets(length);
  const std::size_t count =
      kl::linux_layer::DecodeWithOffsets(page, text, length, units.data(), offsets.data());
  for (std::size_t i = 0; i < count; ++i) {
    const WCHAR unit = units[i];
    if (U16_IS_SURROGATE(unit)) continue;  // no ANSI code page of this kind goes past the BMP
    const int32_t start = offsets[i];
    std::size_t next = i + 1;
    while (next < count && offsets[next] == start) ++next;
    const int32_t end = next < count ? offsets[next] : static_cast<int32_t>(length);
    const std::size_t bytes_long = static_cast<std::size_t>(end - start);
    const WCHAR mapped = static_cast<WCHAR>(map_case(unit));
    if (mapped == unit && !kl::linux_layer::HasPreferredForm(page, text + start, bytes_long))
      continue;
    char bytes[4];
    const std::size_t encoded = kl::linux_layer::EncodeWithBestFit(page, mapped, bytes);
    if (encoded != 0 && encoded == bytes_long) std::memcpy(text + start, bytes, encoded);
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
      MapUtf8(rest, rest_length, upper);
      break;
    case CodePageKind::kMultiByte:
      MapMultiByte(page, rest, rest_length, map_case);
      break;
  }
  return length;
}

// Per unit from the table; a surrogate pair is mapped as one, a lone surrogate stays as it is.
DWORD MapUnits(LPWSTR text, DWORD length, bool upper) {
  if (text == nullptr) return 0;
  const kl::linux_layer::CaseTable& table =
      upper ? kl::linux_layer::UpperCaseTable() : kl::linux_layer::LowerCaseTable();
  for (DWORD at = static_cast<DWORD>(kl::linux_layer::MapAsciiPrefix(text, length, upper));
       at < length; ++at) {
    const WCHAR unit = text[at];
    if (!U16_IS_SURROGATE(unit)) {
      text[at] = kl::linux_layer::MapUnit(table, unit);
      continue;
    }
    if (!U16_IS_SURROGATE_LEAD(unit) || at + 1 == length || !U16_IS_TRAIL(text[at + 1])) continue;
    const UChar32 character = U16_GET_SUPPLEMENTARY(unit, text[at + 1]);
    const UChar32 mapped = upper ? kl::linux_layer::UpperCodePoint(character)
                                 : kl::linux_layer::LowerCodePoint(character);
    text[at] = U16_LEAD(mapped);
    text[++at] = U16_TRAIL(mapped);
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
