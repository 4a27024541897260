// Width maps of the single-byte and double-byte code pages, built once per page and direction
// from the width tables: text in such a page maps byte to byte, or character to character,
// with no conversion to UTF-16 and back.
#ifndef KL_LINUX_CODE_PAGE_WIDTH_H
#define KL_LINUX_CODE_PAGE_WIDTH_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "code_pages.h"
#include "utf8_kernels.h"

namespace kl::linux_layer {

// A single-byte page's width map: each byte to the byte its unit's width form is written as.
// That is the mapping of text in the page where every unit the page reads maps alone: no
// half-width mark that composes with the unit before it (to full width) and no voiced katakana
// that splits in two (to half width). No single-byte page reads either; a page that did would
// go through the conversions.
struct SingleByteWidth {
  bool maps_alone = true;
  unsigned char of[256];
  UnitRuns runs;
};

const SingleByteWidth& SingleByteWidthFor(const SingleByteTables& page_tables, bool full);

// A double-byte page's width map, slot by slot: the bytes its character's mapped unit or units
// are written as, as they lie in memory in the low half (lead byte first), and their count (1
// or 2) in the high half. A slot written otherwise holds kByKanaRules, a count of 0: to full
// width a voiced katakana whose base and mark take more than two bytes, and a lead byte's row at
// trail 0 (a lead byte before a NUL is one alone). To full width a character that composes with
// a half-width mark after it holds a count of 0 too, and the number of its entries in
// `composers` (from 1). A mark that reaches the map has no character before it to compose with,
// so it maps alone.
struct Composer {
  std::uint32_t alone;
  std::uint32_t with_mark[2];  // with U+FF9E and U+FF9F; 0 where they do not compose
};

struct DoubleByteWidth {
  std::vector<std::uint32_t> written;
  std::vector<Composer> composers;
  // The most bytes written for a source byte, kana rules included.
  std::size_t room_per_byte = 2;
  bool ascii_words = true;  // bytes 00-7F are characters of their own that map alone
  bool ascii_kept = true;   // and each is written as itself
};

constexpr std::uint32_t kByKanaRules = 0;

const DoubleByteWidth& DoubleByteWidthFor(const DoubleByteTables& page, bool full);

// Text in a double-byte page whose ASCII maps alone (ascii_words) mapped in one pass,
// character by character through the page's width map, with the answers of decoding, mapping
// and encoding. Needs room for `room_per_byte` bytes a source byte and two more. Until the last
// two bytes a lead byte's next byte is in the text, and a slot's two bytes (a word of ASCII,
// in half width where ASCII is kept) are stored at once, what lies past the character's own
// overwritten next; the last characters are written exactly, so nothing past the answer is
// touched.
std::size_t MapDoubleByteWidth(const DoubleByteTables& page, const DoubleByteWidth& width, const unsigned char* source,
                               std::size_t count, bool full, char* target);

}  // namespace kl::linux_layer

#endif
