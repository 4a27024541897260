// Text services in a code page named by its number, for text whose code page is not the calling
// thread's (a routine declared in a character set of its own). One interface on every platform:
// on Linux the layer's own mapping run in that page, on Windows built from the conversion and
// UTF-16 case services (code_page_services_windows.cpp).
#ifndef KL_CODE_PAGE_SERVICES_H
#define KL_CODE_PAGE_SERVICES_H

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

// UTF-16 case of text that may be all ASCII, read in one code page and written in another (or
// the same). Where both pages read and write ASCII as itself, such text changes only in its
// letters, as CharUpperBuffW and CharLowerBuffW map them, and the platform may map it in place
// without the conversions: true when it did. False when it did not; it may then have mapped an
// ASCII prefix in place, which leaves the text's UTF-16 case as it was.
bool MapAsciiTextCase(UINT input_page, UINT output_page, LPSTR text, DWORD length, bool upper);

}  // namespace kl

#endif
