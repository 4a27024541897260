// Code pages of the Linux layer: the codeset of a glibc locale, opened through ICU and held per
// thread (ICU converters are not thread-safe), with shared read-only tables built once per codeset.
#ifndef KL_LINUX_CODE_PAGES_H
#define KL_LINUX_CODE_PAGES_H

#include <unicode/ucnv.h>

#include <cstddef>

#include "case_tables.h"
#include "win_services.h"

namespace kl::linux_layer {

enum class CodePageKind { kUtf8, kSingleByte, kMultiByte };

// Byte tables of a single-byte code page: what each byte means, the byte of each unit, and
// each byte's case-mapped byte (the byte itself when it is no character).
struct SingleByteTables {
  WCHAR to_unicode[256];
  unsigned char from_unicode[0x10000];
  unsigned char upper[256];
  unsigned char lower[256];
};

// A Windows ANSI code page's differences from ICU, ready for a quick test per key and unit.
struct WindowsPageData;

struct CodePage {
  CodePageKind kind;
  bool ascii_identity;             // bytes 00-7F are the characters U+0000-U+007F both ways
  UConverter* converter;           // owned by the thread that opened it; null for UTF-8
  const SingleByteTables* tables;  // shared; single-byte pages only
  const WindowsPageData* windows;  // shared; null unless the codeset is a Windows ANSI code page
};

// The code page of the calling thread's LC_CTYPE locale. The C locale's ASCII reads as UTF-8; a
// codeset ICU cannot open reads as ASCII.
CodePage& ThreadCodePage();
// The code page of a codeset name as glibc spells it (nl_langinfo(CODESET)).
CodePage& CodePageForCodeset(const char* codeset);

// Windows conversion rules with flags 0: invalid input is replaced, never refused.
// Both return the count written, or with capacity 0 the count needed; -1 if it does not fit.
int DecodeBytes(CodePage& page, const char* source, std::size_t count, WCHAR* target,
                std::size_t capacity);
int EncodeUnits(CodePage& page, const WCHAR* source, std::size_t count, char* target,
                std::size_t capacity);

// Multi-byte text read as DecodeBytes reads it, with the byte offset of each unit; returns the
// count of units (at most count).
std::size_t DecodeWithOffsets(CodePage& page, const char* source, std::size_t count, WCHAR* target,
                              int32_t* offsets);

// Whether the valid character of these bytes (one byte or a pair) is written back as other
// bytes of the same length: the code page's preferred form of a character it holds twice.
bool HasPreferredForm(const CodePage& page, const char* bytes, std::size_t length);

// The bytes the code page writes for one unit, best fit and default byte included (at most 4).
// 0 for a unit a codeset that is no Windows ANSI code page lacks: there it has no default to
// keep to, and the caller keeps what it has.
std::size_t EncodeWithBestFit(CodePage& page, WCHAR unit, char* target);

// The bytes of one unit when the code page holds exactly that character (no fallback or
// replacement); 0 when it does not. At most 4 bytes.
std::size_t EncodeExactly(CodePage& page, WCHAR unit, char* target);

void SetLastErrorCode(DWORD code);

}  // namespace kl::linux_layer

#endif
