// Code pages of the Linux layer: the codeset of a glibc locale, opened through ICU and held per
// thread (ICU converters are not thread-safe), with shared read-only tables built once per codeset.
#ifndef KL_LINUX_CODE_PAGES_H
#define KL_LINUX_CODE_PAGES_H

#include <unicode/ucnv.h>

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "case_tables.h"
#include "utf8_kernels.h"
#include "win_services.h"

namespace kl::linux_layer {

enum class CodePageKind { kUtf8, kSingleByte, kMultiByte };

// Byte tables of a single-byte code page: what each byte means, the byte of each unit, and
// each byte's case-mapped byte (the byte itself when it is no character). Beside them the
// longest runs of each table that move by one offset, for the vector kernels.
struct SingleByteTables {
  WCHAR to_unicode[256];
  unsigned char from_unicode[0x10000];
  unsigned char upper[256];
  unsigned char lower[256];
  // Each byte's UTF-16 case: the byte its unit's mapped unit is written as, as the conversions
  // and CharUpperBuffW/CharLowerBuffW give it (a byte reads as one unit, a unit writes one byte).
  unsigned char unit_case[2][256];  // to lower [0] and to upper [1]
  UnitRuns read_runs;   // bytes to units
  UnitRuns write_runs;  // units to bytes
  UnitRuns upper_runs;  // bytes to bytes, as upper and lower
  UnitRuns lower_runs;
  UnitRuns unit_case_runs[2];  // bytes to bytes, as unit_case
};

// The longest runs of a byte-to-byte table of a single-byte page that move by one offset, for
// the kernels' map.
UnitRuns ByteMapRuns(const unsigned char* byte_of_byte);

// Each byte of the text in place through such a table, its runs many at a time where the
// processor has kernels.
void MapBytesThroughTable(char* text, std::size_t length, const unsigned char* byte_of_byte, const UnitRuns& runs);

// A single-byte page's conversions with the given kernels (null: the table loops alone), with
// DecodeBytes' and EncodeUnits' counts; the text needs no ASCII run before it.
int DecodeSingleByteWith(const SingleByteKernels* kernels, const SingleByteTables& tables,
                         const char* source, std::size_t count, WCHAR* target, std::size_t capacity);
int EncodeSingleByteWith(const SingleByteKernels* kernels, const SingleByteTables& tables,
                         const WCHAR* source, std::size_t count, char* target, std::size_t capacity);

// The bytes of a double-byte page's character by its key (the byte, or lead << 8 | trail for a
// pair; lead bytes are 0x81 and up) or by its slot in DoubleByteTables: one up to 0xFF, two
// from 0x100 on.
inline std::size_t CharacterLength(unsigned key_or_slot) { return key_or_slot > 0xFF ? 2 : 1; }
// Whether text reaches the slot: none reaches a lead byte's row at trail byte 0, as a NUL ends
// the character before it.
inline bool SlotReached(unsigned slot) { return slot <= 0xFF || (slot & 0xFF) != 0; }

// Tables of a Windows double-byte code page (932, 936, 949, 950): what every byte and pair
// reads as and the bytes every unit is written as, from the record and ICU's converter.
struct DoubleByteTables {
  static constexpr std::size_t kMaxRows = 128;  // one for the bytes alone, one per lead byte

  // The row of each byte: 0 for a byte that leads no pair, a row of its own for a lead byte.
  std::uint8_t rows[256];
  // The unit of each slot, row << 8 | byte: row 0 holds each byte alone (a lead byte alone is
  // one at the end of the text or before a NUL), a lead byte's row the pair with each trail
  // byte. 512 bytes a row: 30.5 KiB for the 60 lead bytes of 932, 63.5 KiB for the 126 of
  // 936, 949 and 950.
  std::vector<WCHAR> units;
  // Slots of characters written back as other bytes of the same length: the page's preferred
  // form of a character it holds twice. 4 KiB.
  std::bitset<kMaxRows * 256> rewritten;
  // Slots whose character byte-wise case writes back, to lower case [0] and to upper [1]: it
  // maps to another unit, or it is rewritten. 4 KiB each.
  std::bitset<kMaxRows * 256> case_writes[2];
  // Slots whose character UTF-16 case writes as other bytes than its own, to lower case [0] and
  // to upper [1]: the bytes the page writes its unit's mapped unit as (which may be of another
  // length) are not the slot's. 4 KiB each.
  std::bitset<kMaxRows * 256> unit_case_writes[2];
  // Those writes as the double-byte kernel reads them: [0] case_writes, [1] unit_case_writes,
  // each to lower case and to upper. None where the page's bytes alone are not as it takes them.
  std::optional<DoubleByteCaseMap> case_kernel_maps[2][2];
  // The key of each unit of the basic plane, best fit and default byte included; a surrogate
  // writes one default byte, as Windows does for each unit of a pair. 128 KiB.
  std::uint16_t keys[0x10000];

  // The slot of the character at `at` in text of `count` bytes: a lead byte takes the byte
  // after it whatever it is, unless that is a NUL or the text ends there.
  unsigned SlotAt(const unsigned char* text, std::size_t count, std::size_t at) const {
    const unsigned row = rows[text[at]];
    return row != 0 && at + 1 < count && text[at + 1] != 0 ? row << 8 | text[at + 1] : text[at];
  }
  // The bytes of a unit (1 or 2); returns their count.
  std::size_t Write(WCHAR unit, char* target) const {
    const unsigned key = keys[unit];
    if (key > 0xFF) *target++ = static_cast<char>(key >> 8);
    *target = static_cast<char>(key & 0xFF);
    return CharacterLength(key);
  }
};

// Case of a double-byte page's text in place, byte-wise or (unit_case) UTF-16, with the given
// kernels (null: the table loop alone). Unit case returns false at a character whose form has
// another length; the text then holds no case the caller may use.
bool MapDoubleByteCaseWith(const DoubleByteKernels* kernels, const DoubleByteTables& tables, char* text,
                           std::size_t length, bool upper, bool unit_case);

// A Windows ANSI code page's record, and the tables of a double-byte one.
struct WindowsPageData;

struct CodePage {
  CodePageKind kind;
  bool ascii_identity;             // bytes 00-7F are the characters U+0000-U+007F both ways
  // Owned by the thread that opened it; null for UTF-8 and the Windows double-byte pages.
  UConverter* converter;
  const SingleByteTables* tables;  // shared; single-byte pages only
  const DoubleByteTables* double_byte;  // shared; Windows double-byte pages only
  const WindowsPageData* windows;  // shared; null unless the codeset is a Windows ANSI code page
};

// The code page of the calling thread's LC_CTYPE locale. The C locale's ASCII reads as UTF-8; a
// codeset ICU cannot open reads as ASCII.
CodePage& ThreadCodePage();
// The code page of a codeset name as glibc spells it (nl_langinfo(CODESET)).
CodePage& CodePageForCodeset(const char* codeset);
// The code page of a Windows code page number: CP_ACP and CP_THREAD_ACP are the thread's, the
// Windows ANSI code pages read and write as recorded, the others (UTF-8, ISO 8859, KOI8, DOS,
// US-ASCII, EUC-JP, GB18030) through ICU's converters. Null for a number the layer has no code
// page of.
CodePage* CodePageForNumber(UINT code_page);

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

// The bytes the code page writes for one unit, best fit and default byte included (at most 4).
// 0 for a unit a codeset that is no Windows ANSI code page lacks: there it has no default to
// keep to, and the caller keeps what it has.
std::size_t EncodeWithBestFit(CodePage& page, WCHAR unit, char* target);


void SetLastErrorCode(DWORD code);

}  // namespace kl::linux_layer

#endif
