// Text services in a code page named by its number, for text whose code page is not the calling
// thread's (a routine declared in a character set of its own). One interface on every platform:
// on Linux the layer's own mapping run in that page, on Windows built from the conversion and
// UTF-16 case services (code_page_services_windows.cpp).
#ifndef KL_CODE_PAGE_SERVICES_H
#define KL_CODE_PAGE_SERVICES_H

#include <cstddef>

#include "platform.h"

namespace kl {

// Whether the platform reads and writes text in the code page.
bool CodePageAvailable(UINT code_page);

// In-place byte-wise case mapping of text in the code page: the same bytes CharUpperBuffA and
// CharLowerBuffA give where that page is the thread's, except that a character whose mapped
// form has another byte length, and bytes that are no character, stay as they are. The length
// never changes; returns it (0 for a code page that is not available).
DWORD CharUpperBuffInCodePage(UINT code_page, LPSTR text, DWORD length);
DWORD CharLowerBuffInCodePage(UINT code_page, LPSTR text, DWORD length);

// What MapTextCaseInPlace did with the text.
enum class InPlaceCase {
  kMapped,     // it holds the text's UTF-16 case
  kUnmapped,   // it reads as it did; it may have an ASCII prefix mapped, which leaves its UTF-16 case as it was
  kReadAgain,  // it holds neither: the caller maps a fresh copy of the text
};

// UTF-16 case of text read in one code page and written in another (or the same), mapped in
// place where the platform can give the bytes that the conversions and CharUpperBuffW or
// CharLowerBuffW give without them (text all ASCII where both pages read ASCII as itself, or
// text read and written in one page whose characters map to as many bytes).
InPlaceCase MapTextCaseInPlace(UINT input_page, UINT output_page, LPSTR text, DWORD length, bool upper);

// Whether the code page is UTF-8 and the `length` bytes of text are well-formed in it: then
// MultiByteToWideChar reads each of their lead bytes as one character.
bool IsWellFormedUtf8InCodePage(UINT code_page, LPCSTR text, std::size_t length);

// Half- or full-width forms (LCMAP_HALFWIDTH or LCMAP_FULLWIDTH) of `count` bytes of text read
// and written in one code page, into room for `capacity` bytes, as LCMapStringA maps them where
// that page is the user's: the count written. 0 when the page is not available, the room is too
// small, or the platform leaves such text to the conversions and LCMapStringW (Windows, whose
// LCMapStringA maps only in the user's page, always does).
int MapTextWidthInCodePage(UINT code_page, DWORD flag, LPCSTR source, int count, LPSTR target, int capacity);
// Whether MapTextWidthInCodePage maps text in the code page.
bool CodePageWidthAvailable(UINT code_page);

}  // namespace kl

#endif
