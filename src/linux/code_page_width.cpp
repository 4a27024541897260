// The width maps of the single-byte and double-byte code pages (code_page_width.h) and the one
// pass of double-byte text through its page's map.
#include "code_page_width.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <map>
#include <mutex>
#include <utility>

#include "ascii_runs.h"
#include "width_tables.h"

namespace kl::linux_layer {
namespace {

SingleByteWidth* BuildSingleByteWidth(const SingleByteTables& page_tables, bool full) {
  const WidthTables& tables = WidthTablesOfBasicPlane();
  auto* width = new SingleByteWidth();
  for (unsigned byte = 0; byte < 256; ++byte) {
    const char16_t unit = page_tables.to_unicode[byte];
    char16_t base, mark;
    if (full ? IsHalfWidthMark(unit) : HalfWidthSplit(tables, unit, base, mark)) width->maps_alone = false;
    width->of[byte] = page_tables.from_unicode[full ? tables.to_full[unit] : tables.to_half[unit]];
  }
  width->runs = ByteMapRuns(width->of);
  return width;
}

// Built once per page and direction by `build`; each thread keeps the last it used.
template <class Width, class PageTables>
const Width& WidthFor(const PageTables& page_tables, bool full, Width* (*build)(const PageTables&, bool)) {
  thread_local const PageTables* last_tables[2] = {};
  thread_local const Width* last_width[2] = {};
  if (last_tables[full] != &page_tables) {
    static std::mutex mutex;
    using Key = std::pair<const PageTables*, bool>;
    static auto* built = new std::map<Key, const Width*>();  // process lifetime, as the pages
    std::lock_guard<std::mutex> lock(mutex);
    const Width*& width = (*built)[Key(&page_tables, full)];
    if (width == nullptr) width = build(page_tables, full);
    last_tables[full] = &page_tables;
    last_width[full] = width;
  }
  return *last_width[full];
}

bool ComposesWithAMark(const WidthTables& tables, char16_t unit) {
  for (const char16_t mark : {char16_t{0xFF9E}, char16_t{0xFF9F}})
    if (Composition(tables, unit, tables.to_full[unit], mark) != 0) return true;
  return false;
}

// How many bytes one key, or two (`second` not 0), take.
std::size_t LengthOfKeys(unsigned first, unsigned second) {
  return CharacterLength(first) + (second != 0 ? CharacterLength(second) : 0);
}

// The bytes of one key, or of two (`second` not 0), as written holds them, when they take two
// bytes at most.
bool InOneEntry(unsigned first, unsigned second, std::uint32_t& entry) {
  const std::size_t length = LengthOfKeys(first, second);
  if (length > 2) return false;
  const unsigned bytes = second != 0 ? first | second << 8 : first > 0xFF ? first >> 8 | (first & 0xFF) << 8 : first;
  entry = static_cast<std::uint32_t>(length << 16 | bytes);
  return true;
}

Composer ComposerOf(const DoubleByteTables& page, const WidthTables& tables, char16_t unit) {
  Composer composer{};
  InOneEntry(page.keys[tables.to_full[unit]], 0, composer.alone);
  for (const char16_t mark : {char16_t{0xFF9E}, char16_t{0xFF9F}}) {
    const char16_t composed = Composition(tables, unit, tables.to_full[unit], mark);
    if (composed != 0) InOneEntry(page.keys[composed], 0, composer.with_mark[mark - 0xFF9E]);
  }
  return composer;
}

DoubleByteWidth* BuildDoubleByteWidth(const DoubleByteTables& page, bool full) {
  const WidthTables& tables = WidthTablesOfBasicPlane();
  auto* width = new DoubleByteWidth();
  width->written.resize(page.units.size());
  for (unsigned slot = 0; slot < page.units.size(); ++slot) {
    const char16_t unit = page.units[slot];
    char16_t base, mark;
    unsigned first = page.keys[full ? tables.to_full[unit] : tables.to_half[unit]], second = 0;
    if (!full && HalfWidthSplit(tables, unit, base, mark)) {
      first = page.keys[base];
      second = page.keys[mark];
    }
    std::uint32_t entry = kByKanaRules;
    const bool reached = SlotReached(slot);
    if (full && ComposesWithAMark(tables, unit)) {
      if (reached && width->composers.size() < 0xFFFF) {
        width->composers.push_back(ComposerOf(page, tables, unit));
        entry = static_cast<std::uint32_t>(width->composers.size());
      }
    } else if (!reached || !InOneEntry(first, second, entry)) {
      entry = kByKanaRules;
    }
    width->written[slot] = entry;
    // A composition writes at most two bytes for the two or more of a character and a mark.
    const std::size_t length = CharacterLength(slot);
    width->room_per_byte = std::max(width->room_per_byte, (LengthOfKeys(first, second) + length - 1) / length);
  }
  for (unsigned byte = 0; byte < 0x80; ++byte) {
    width->ascii_words = width->ascii_words && page.rows[byte] == 0 && width->written[byte] >> 16 != 0;
    width->ascii_kept = width->ascii_kept && width->written[byte] == (1u << 16 | byte);
  }
  return width;
}

// Stores both bytes of an entry (not kByKanaRules); returns the end of its own.
inline char* PutEntry(char* out, std::uint32_t entry) {
  const std::uint16_t bytes = static_cast<std::uint16_t>(entry);
  std::memcpy(out, &bytes, sizeof bytes);  // little-endian: the low byte first
  return out + (entry >> 16);
}

// Writes only the bytes of an entry (not kByKanaRules).
inline char* PutEntryExactly(char* out, std::uint32_t entry) {
  out[0] = static_cast<char>(entry & 0xFF);
  if (entry >> 16 == 2) out[1] = static_cast<char>(entry >> 8 & 0xFF);
  return out + (entry >> 16);
}

// To full width, the character of a composer's slot at `at`, composed with the half-width mark
// after it where they compose (both read). Moves `at` past what it read; returns where the
// writing goes on.
inline char* PutComposed(const DoubleByteTables& page, const Composer& composer,
                         const unsigned char* source, std::size_t count, unsigned slot, std::size_t& at, char* out) {
  at += CharacterLength(slot);
  std::uint32_t entry = composer.alone;
  if (at < count) {
    const unsigned next = page.SlotAt(source, count, at);
    const unsigned mark = static_cast<unsigned>(page.units[next] - 0xFF9E);
    if (mark < 2 && composer.with_mark[mark] != 0) {
      entry = composer.with_mark[mark];
      at += CharacterLength(next);
    }
  }
  return PutEntryExactly(out, entry);
}

// The character of `slot` at `at` as the unit maps go, to full width composed with the
// half-width mark after it where they compose (both read). Moves `at` past what it read;
// returns where the writing goes on.
template <bool kFull>
char* MapCharacterOfPage(const DoubleByteTables& page, const WidthTables& tables,
                         const unsigned char* source, std::size_t count, unsigned slot, std::size_t& at, char* out) {
  const char16_t unit = page.units[slot];
  at += CharacterLength(slot);
  if (kFull) {
    const char16_t full_unit = tables.to_full[unit];
    if (at < count) {
      const unsigned next = page.SlotAt(source, count, at);
      const char16_t composed = Composition(tables, unit, full_unit, page.units[next]);
      if (composed != 0) {
        at += CharacterLength(next);
        return out + page.Write(composed, out);
      }
    }
    return out + page.Write(full_unit, out);
  }
  char16_t base, mark;
  if (!HalfWidthSplit(tables, unit, base, mark)) return out + page.Write(tables.to_half[unit], out);
  out += page.Write(base, out);
  return out + page.Write(mark, out);
}

// The one pass in one direction.
template <bool kFull>
std::size_t MapDoubleByteWidthTo(const DoubleByteTables& page, const DoubleByteWidth& width,
                                 const unsigned char* source, std::size_t count, char* target) {
  const WidthTables& tables = WidthTablesOfBasicPlane();
  const std::uint32_t* const written = width.written.data();
  const std::uint8_t* const rows = page.rows;
  const bool ascii_copied = !kFull && width.ascii_kept;
  const unsigned char* in = source;
  const unsigned char* const end = source + count;
  char* out = target;
  // A word of ASCII copied writes up to seven bytes past its run: the sixteen bytes or more
  // after it write at least eight, as no character writes less than a byte for two.
  const unsigned char* const words_end = count > 24 ? end - 24 : source;
  const unsigned char* const pairs_end = count > 2 ? end - 2 : source;
  while (in < pairs_end) {
    const std::size_t byte = in[0];
    if (byte < 0x80) {
      // ASCII: characters of their own, a word at a time where half width keeps them.
      if (!ascii_copied) {
        // Eight bytes that each write two (full-width Latin): their pairs at fixed places.
        if (end - in >= 8 && LeadingAsciiBytes(LoadWord(in)) == 8) {
          std::uint32_t entries[8];
          std::uint32_t all = ~std::uint32_t{0};
#pragma GCC unroll 8
          for (unsigned i = 0; i < 8; ++i) all &= entries[i] = written[in[i]];
          if (all >> 16 == 2) {  // counts are 0, 1 or 2
#pragma GCC unroll 8
            for (unsigned i = 0; i < 8; ++i) PutEntry(out + 2 * i, entries[i]);
            out += 16;
            in += 8;
            continue;
          }
        }
        do {
          out = PutEntry(out, written[*in]);
        } while (++in < pairs_end && *in < 0x80);
        continue;
      }
      if (in < words_end) {
        const std::uint64_t word = LoadWord(in);
        const unsigned ascii = LeadingAsciiBytes(word);
        std::memcpy(out, &word, sizeof word);
        out += ascii;
        in += ascii;
        continue;
      }
    }
    // A pair or a byte alone, each on its own branch: the next character's place then waits
    // for no load.
    const std::size_t row = rows[byte];
    std::size_t slot = byte;
    if (row != 0) {
      slot = row << 8 | in[1];
      const std::uint32_t entry = written[slot];
      if (entry >> 16 != 0) {
        out = PutEntry(out, entry);
        in += 2;
        continue;
      }
    } else {
      const std::uint32_t entry = written[byte];
      if (entry >> 16 != 0) {
        out = PutEntry(out, entry);
        in += 1;
        continue;
      }
    }
    // By the kana rules (a composer's slot holds its number), or a lead byte before a NUL.
    std::size_t at = static_cast<std::size_t>(in - source);
    const std::uint32_t entry = written[slot];
    out = kFull && entry != kByKanaRules
              ? PutComposed(page, width.composers[entry - 1], source, count, static_cast<unsigned>(slot), at, out)
              : MapCharacterOfPage<kFull>(page, tables, source, count, page.SlotAt(source, count, at), at, out);
    in = source + at;
  }
  for (std::size_t at = static_cast<std::size_t>(in - source); at < count;)
    out = MapCharacterOfPage<kFull>(page, tables, source, count, page.SlotAt(source, count, at), at, out);
  return static_cast<std::size_t>(out - target);
}

}  // namespace

const SingleByteWidth& SingleByteWidthFor(const SingleByteTables& page_tables, bool full) {
  return WidthFor(page_tables, full, BuildSingleByteWidth);
}

const DoubleByteWidth& DoubleByteWidthFor(const DoubleByteTables& page, bool full) {
  return WidthFor(page, full, BuildDoubleByteWidth);
}

std::size_t MapDoubleByteWidth(const DoubleByteTables& page, const DoubleByteWidth& width, const unsigned char* source,
                               std::size_t count, bool full, char* target) {
  return full ? MapDoubleByteWidthTo<true>(page, width, source, count, target)
              : MapDoubleByteWidthTo<false>(page, width, source, count, target);
}

}  // namespace kl::linux_layer
