// Where the Windows ANSI code pages convert otherwise than ICU's converters of the same glibc
// codesets, used without ICU's own fallbacks: bytes they read as other units, units they write
// as other bytes (mostly Windows' best-fit substitutes). The data, windows_code_pages.inc, is
// recorded from the reference (the Windows services under Wine) by
// tools/wine-reference/make-test-data.sh, which also writes the tests' record of every byte,
// byte pair and unit; run it again after a Wine or ICU upgrade.
#ifndef KL_LINUX_WINDOWS_CODE_PAGES_H
#define KL_LINUX_WINDOWS_CODE_PAGES_H

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace kl::linux_layer {

// Keys first..last map to value, value + 1, ... A byte key is the byte, a pair's key
// lead << 8 | trail (lead bytes are 0x81 and up, so the two never meet).
struct CodePageRange {
  std::uint16_t first;
  std::uint16_t last;
  std::uint16_t value;
};

struct WindowsCodePage {
  unsigned number;
  const char* codeset;       // as glibc names it (nl_langinfo(CODESET))
  const char* icu_name;      // the ICU converter that comes closest
  char16_t default_unit;     // what a byte that starts no character reads as
  const char* lead_ranges;   // first and last byte of each range of lead bytes
  const CodePageRange* reads;  // byte or pair key -> unit
  std::size_t read_count;
  const CodePageRange* writes;  // unit -> byte or pair key
  std::size_t write_count;
};

// The Windows ANSI code page a codeset names, or null.
const WindowsCodePage* WindowsCodePageFor(const char* codeset);

}  // namespace kl::linux_layer

#endif
