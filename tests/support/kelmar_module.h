// The module under test, loaded the way the server loads it: by file name, entry points bound
// by their exported names. A missing entry point is a null pointer.
#ifndef KL_TEST_KELMAR_MODULE_H
#define KL_TEST_KELMAR_MODULE_H

#include <memory>
#include <string>

#if defined(_WIN32)
#define KL_CDECL __cdecl
#else
#define KL_CDECL
#endif

using TextFunction = char*(KL_CDECL*)(const char*);
using ShareFunction = char*(KL_CDECL*)(const char*, const char*);

struct KelmarModule {
  ShareFunction get_share_path;
  TextFunction lower_case;
  TextFunction upper_case;
  TextFunction lower_wide;
  TextFunction upper_wide;
  TextFunction full_width;
  TextFunction half_width;
};

// Loaded once from the folder of the test program; fails the test run when it cannot be.
const KelmarModule& Module();

// A result block, freed as the server frees it.
struct ResultBlockFree {
  void operator()(char* block) const;
};
using ResultBlock = std::unique_ptr<char, ResultBlockFree>;

// Calls a text function; the result as bytes, or "<null>" for a null pointer.
std::string CallText(TextFunction function, const char* argument);

// The active ANSI code page: GetACP() on Windows; on Linux the codeset of the LC_CTYPE locale
// spelled as the Windows code page number (65001 for UTF-8 and for the C locale's ASCII, 20932
// for EUC-JP).
unsigned ActiveCodePage();

// Hex bytes, for readable failure messages.
std::string Hex(const std::string& bytes);

#endif
