// Byte-wise case mapping in a code page that need not be the thread's, on Windows: each
// character read through MultiByteToWideChar, mapped by CharUpperBuffW/CharLowerBuffW and
// written back through WideCharToMultiByte, which is what CharUpperBuffA and CharLowerBuffA do
// with the thread's page; a character whose mapped form has another length, and bytes that are
// no character, stay (the Linux layer keeps them the same way).
#include "code_page_services.h"

#include <climits>
#include <cstring>

namespace kl {
namespace {

using WideCaseMapping = DWORD(WINAPI*)(LPWSTR, DWORD);

bool IsAsciiByte(unsigned char byte) { return byte < 0x80; }

// The byte length a UTF-8 lead byte announces; 1 for a byte that leads no character.
std::size_t Utf8LeadLength(unsigned char byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return 2;
  if (byte >= 0xE0 && byte <= 0xEF) return 3;
  if (byte >= 0xF0 && byte <= 0xF4) return 4;
  return 1;
}

struct PageShape {
  UINT code_page;
  UINT max_char_size;
};

// The bytes of the character at `at` that read as text, or 0 when none does: UTF-8 by its lead
// byte, a double-byte page by its lead bytes, other multi-byte pages (GB18030, EUC-JP) by the
// shortest sequence that converts. A lead byte takes the byte after it, unless that is a NUL or
// the text ends there.
std::size_t CharacterAt(const PageShape& shape, const char* text, std::size_t at, std::size_t end,
                        WCHAR* units, int& unit_count) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t first = 1;
  std::size_t last = 1;
  if (shape.code_page == CP_UTF8) {
    first = last = Utf8LeadLength(lead);
  } else if (shape.max_char_size == 2) {
    if (IsDBCSLeadByteEx(shape.code_page, lead) && at + 1 < end && text[at + 1] != '\0') first = last = 2;
  } else if (shape.max_char_size > 2) {
    last = shape.max_char_size;
  }
  for (std::size_t length = first; length <= last && at + length <= end; ++length) {
    unit_count = MultiByteToWideChar(shape.code_page, MB_ERR_INVALID_CHARS, text + at,
                                     static_cast<int>(length), units, 2);
    if (unit_count > 0) return length;
  }
  return 0;
}

// Where a double-byte character is no text the pair is passed over, as the Linux layer reads
// it as one unknown character; in UTF-8 and elsewhere one byte, so that an ill-formed part never
// hides the character after it.
std::size_t SkippedBytes(const PageShape& shape, const char* text, std::size_t at, std::size_t end) {
  if (shape.max_char_size == 2 && IsDBCSLeadByteEx(shape.code_page, static_cast<unsigned char>(text[at])) &&
      at + 1 < end && text[at + 1] != '\0')
    return 2;
  return 1;
}

DWORD MapInCodePage(UINT code_page, LPSTR text, DWORD length, WideCaseMapping mapping) {
  CPINFO info;
  if (text == nullptr || length == 0 || !GetCPInfo(code_page, &info)) return 0;
  const PageShape shape{code_page, info.MaxCharSize};
  for (std::size_t at = 0; at < length;) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (IsAsciiByte(byte)) {  // never a lead byte: a character of its own in every page
      WCHAR unit = byte;
      mapping(&unit, 1);
      text[at++] = static_cast<char>(unit);
      continue;
    }
    WCHAR units[2];
    int unit_count = 0;
    const std::size_t character = CharacterAt(shape, text, at, length, units, unit_count);
    if (character == 0) {
      at += SkippedBytes(shape, text, at, length);
      continue;
    }
    mapping(units, static_cast<DWORD>(unit_count));
    char mapped[8];
    const int written = WideCharToMultiByte(code_page, 0, units, unit_count, mapped, sizeof mapped,
                                            nullptr, nullptr);
    if (written > 0 && static_cast<std::size_t>(written) == character)
      std::memcpy(text + at, mapped, character);
    at += character;
  }
  return length;
}

}  // namespace

bool CodePageAvailable(UINT code_page) {
  return code_page == CP_ACP || code_page == CP_THREAD_ACP || IsValidCodePage(code_page) != 0;
}

DWORD CharUpperBuffInCodePage(UINT code_page, LPSTR text, DWORD length) {
  if (code_page == CP_ACP || code_page == CP_THREAD_ACP) return CharUpperBuffA(text, length);
  return MapInCodePage(code_page, text, length, CharUpperBuffW);
}

DWORD CharLowerBuffInCodePage(UINT code_page, LPSTR text, DWORD length) {
  if (code_page == CP_ACP || code_page == CP_THREAD_ACP) return CharLowerBuffA(text, length);
  return MapInCodePage(code_page, text, length, CharLowerBuffW);
}

// On Windows the conversions always run: the DLL's answers stay those of Windows' own services.
InPlaceCase MapTextCaseInPlace(UINT, UINT, LPSTR, DWORD, bool) { return InPlaceCase::kUnmapped; }
int MapTextWidthInCodePage(UINT, DWORD, LPCSTR, int, LPSTR, int) { return 0; }
bool CodePageWidthAvailable(UINT) { return false; }

// MB_ERR_INVALID_CHARS fails at any ill-formed part; asked for the count alone, it writes nothing.
bool IsWellFormedUtf8InCodePage(UINT code_page, LPCSTR text, std::size_t length) {
  return code_page == CP_UTF8 && length > 0 && length <= static_cast<std::size_t>(INT_MAX) &&
         MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, static_cast<int>(length), nullptr, 0) > 0;
}

}  // namespace kl
