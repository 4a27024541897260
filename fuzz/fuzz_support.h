// What the fuzz targets share: the locale an input chooses, and the checks of one call.
#ifndef KL_FUZZ_SUPPORT_H
#define KL_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace kl_fuzz {

using TextFunction = char* (*)(const char*);

// Makes the locale chosen by the first byte of an input (UTF-8, WINDOWS-31J, CP1252, C) the
// calling thread's LC_CTYPE (what the case and UTF-16 services read) and the environment's
// LC_ALL (what the width services read as the user's default locale).
void SelectLocale(std::uint8_t choice);

// Calls the function with the text as a NUL-terminated string and checks what holds for every
// text entry point: the result is a block of the test ib_util, NUL-terminated at the size
// asked for with no NUL before, the argument bytes are unchanged, and freeing the block leaves
// no block outstanding. Returns the result's text. Aborts on a broken invariant.
std::string CheckCall(TextFunction function, const char* name, const std::uint8_t* text,
                      std::size_t size);

// Aborts with a message: libFuzzer records the input that led here.
[[noreturn]] void Fail(const char* name, const char* what);

}  // namespace kl_fuzz

#endif
