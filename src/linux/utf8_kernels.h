// Vector kernels of the UTF-8 loops: runs of well-formed characters of one to three bytes read
// and written many at a time, the ASCII letters of byte-wise case, the runs of UTF-16 units a
// width map moves by one offset, and full and half width of UTF-8 text. One interface, one
// implementation per instruction set (SSE2, the x86-64 baseline; AVX2 where the processor has
// it), chosen once when first used. The scalar level has no kernels: the loops of utf8_text.cpp
// and width_services.cpp alone are the reference every level matches.
// The single-byte code pages' conversions have kernels of their own beside them, chosen with
// them; their reference is the table loops of code_pages.cpp. So has the double-byte pages'
// case (AVX2 only), whose reference is the loop of text_services.cpp alone.
#ifndef KL_LINUX_UTF8_KERNELS_H
#define KL_LINUX_UTF8_KERNELS_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>

namespace kl::linux_layer {

enum class VectorLevel { kScalar, kSse2, kAvx2 };

// Ranges of UTF-16 units that a map moves by one offset each: a unit from first to first + span
// maps to unit + offset (modulo 2^16). The ranges do not overlap. Each value is held in every
// lane of a vector of kRunLanes units, which the kernels load as they are.
constexpr std::size_t kRunLanes = 16;
struct UnitRuns {
  static constexpr std::size_t kMostRuns = 8;
  std::size_t count = 0;
  alignas(2 * kRunLanes) char16_t first[kMostRuns][kRunLanes] = {};
  alignas(2 * kRunLanes) char16_t span[kMostRuns][kRunLanes] = {};
  alignas(2 * kRunLanes) char16_t offset[kMostRuns][kRunLanes] = {};
  // Adds the range [first, last]; false when there are kMostRuns already.
  bool Add(char16_t first_unit, char16_t last_unit, char16_t unit_offset) {
    if (count == kMostRuns) return false;
    for (std::size_t lane = 0; lane < kRunLanes; ++lane) {
      first[count][lane] = first_unit;
      span[count][lane] = static_cast<char16_t>(last_unit - first_unit);
      offset[count][lane] = unit_offset;
    }
    ++count;
    return true;
  }
  bool Holds(char16_t unit) const {
    for (std::size_t run = 0; run < count; ++run)
      if (static_cast<char16_t>(unit - first[run][0]) <= span[run][0]) return true;
    return false;
  }
};

// What byte-wise case maps in a block: the ASCII letters (to upper case a-z, to lower A-Z), the
// lead bytes C0-FF whose characters may have another case (bit byte - C0 of leads), and for a few
// lead bytes C2-DF the two-byte characters a kernel maps itself. Of each such lead it takes the
// trail bytes of one range (each either moved by one of the lead's runs or keeping its case);
// a run is a range of trail bytes whose character's mapped form is its lead moved by
// lead_offset and its trail by trail_offset (modulo 256). The ranges are of trail bytes (80-BF);
// those of a lead's runs lie in its taken range and do not overlap. Each value is held in every lane
// of a vector of kCaseLanes bytes, which the kernels load as they are.
constexpr std::size_t kCaseLanes = 32;
struct CaseBlockMap {
  static constexpr std::size_t kMostLeads = 6;
  static constexpr std::size_t kMostRuns = 10;
  struct Lanes {
    alignas(kCaseLanes) unsigned char of[kCaseLanes] = {};
    void Fill(unsigned value) {
      for (unsigned char& lane : of) lane = static_cast<unsigned char>(value);
    }
  };
  bool upper = false;
  std::uint64_t leads = 0;
  std::size_t lead_count = 0;
  Lanes lead[kMostLeads];
  Lanes taken_first[kMostLeads];
  Lanes taken_span[kMostLeads];
  std::size_t runs_end[kMostLeads] = {};  // the runs of lead i are runs_end[i - 1] to runs_end[i]
  Lanes run_first[kMostRuns];
  Lanes run_span[kMostRuns];
  Lanes lead_offset[kMostRuns];
  Lanes trail_offset[kMostRuns];
  // The halves of rows (32 characters) that have characters of another case, for each
  // three-byte lead of `leads`: for lead L, second byte S and third byte T, bit
  // (S & 3) << 1 | (T >> 5 & 1) of half_rows[16 * slot_of[L & 0x0F] + (S >> 2 & 0x0F)]. With
  // rows_filtered the AVX2 kernel reports a three-byte lead only where its half has some;
  // without (more leads than slots), all of them.
  static constexpr std::size_t kMostRowLeads = 4;
  static constexpr unsigned char kNoRowSlot = 0x80;  // the slot of no lead
  bool rows_filtered = false;
  alignas(16) unsigned char slot_of[16] = {};
  alignas(16) unsigned char half_rows[16 * kMostRowLeads] = {};
  // Three-byte characters the AVX2 kernel maps itself, where all three bytes lie in the block:
  // runs of one lead and second byte and third bytes from first to first + span, whose mapped
  // forms keep the lead and move the second and third bytes by the run's offsets (mod 256).
  static constexpr std::size_t kMostThreeByteRuns = 3;
  std::size_t three_byte_runs = 0;
  Lanes three_byte_lead[kMostThreeByteRuns];
  Lanes three_byte_second[kMostThreeByteRuns];
  Lanes three_byte_first[kMostThreeByteRuns];
  Lanes three_byte_span[kMostThreeByteRuns];
  Lanes second_offset[kMostThreeByteRuns];
  Lanes third_offset[kMostThreeByteRuns];
};

// The half-width forms of the characters the half-width text kernel maps itself, all of three
// bytes: a page of 64 forms for each lead and second byte its mapped forms hold, by the third
// byte's low six bits, and the page of each, by the bits of the character's first two bytes that
// tell them apart (PageKey: a sparse table, of which a text touches a few lines). A form is a
// word: its UTF-8 (up to six bytes: a voiced katakana narrows to two characters) in the low
// bytes, their count in the top one.
struct HalfWidthForms {
  static constexpr std::size_t kMostPages = 16;
  static constexpr unsigned kLengthShift = 56;
  // Of a character's bytes read as a little-endian word: the lead's low nibble and the second
  // byte's low six bits.
  static constexpr std::uint32_t kPageKeyBits = 0x3F0F;
  static std::uint32_t PageKey(std::uint32_t bytes) { return bytes & kPageKeyBits; }
  unsigned char page_of[kPageKeyBits + 1] = {};
  std::uint64_t form[kMostPages][64] = {};
};

struct Utf8Kernels {
  // UTF-8 to UTF-16; at least 16 bytes of source and 16 units of room.
  std::size_t (*decode)(const unsigned char* bytes, std::size_t count, char16_t* target,
                        std::size_t room, std::size_t& written);
  // The units that decode would write; at least 16 bytes of source.
  std::size_t (*count)(const unsigned char* bytes, std::size_t count, std::size_t& written);
  // Whether the text, of any length, is well-formed UTF-8 as ReadUtf8 reads it (no overlong
  // form, surrogate, code point past U+10FFFF or character cut short), checked 32 bytes at a
  // time. Null at a level without byte shuffles, where count and the loop check it.
  bool (*well_formed)(const unsigned char* bytes, std::size_t count);
  // UTF-16 to UTF-8; at least 8 units of source and 32 bytes of room.
  std::size_t (*encode)(const char16_t* units, std::size_t count, char* target, std::size_t room,
                        std::size_t& written);
  // Whether decode and encode take more than ASCII; when they do not, the loops call them only
  // where ASCII begins.
  bool beyond_ascii;
  // Byte-wise case of `blocks` blocks of kCaseBlockBytes, in place, and with byte_after of
  // the byte after them, which a character of the last block may take as its trail byte: maps
  // their ASCII letters, the two-byte characters of the map's leads whose trail byte is in
  // their lead's taken range, and (AVX2) the three-byte characters of its runs that end in the
  // block. Writes for each block a mask, one bit a byte, of the lead bytes C0-FF of the map's
  // leads it holds, less those of the characters taken and (AVX2, with rows_filtered) of the
  // three-byte characters whose half row has none of another case. It may report more lead
  // bytes, never fewer, and changes no byte of a character it reports.
  void (*map_case_blocks)(unsigned char* bytes, std::size_t blocks, bool byte_after, const CaseBlockMap& map,
                          std::uint32_t* leads);
  // Maps units while each lies in one of the runs, writing as many units as it reads; at least
  // kUnitRunKernelUnits of source, and room for the whole source. It may write past what it
  // returns, never past that room.
  std::size_t (*map_unit_runs)(const char16_t* units, std::size_t count, char16_t* target,
                               const UnitRuns& runs);
  // The UTF-8 of the full-width forms of ASCII 20-7E but the backslash (U+3000 for the space,
  // U+FEE0 + byte for the others; Windows keeps the backslash, the yen sign's byte in 932, as it
  // is), three bytes a byte, kFullWidthAsciiBlock bytes at a time while each byte of the block
  // is one of them; returns the bytes taken. Writes up to four bytes past their forms.
  std::size_t (*full_width_ascii)(const unsigned char* bytes, std::size_t count, char* target);
  // Full width of UTF-8 text from the start of a character, kFullWidthTextBlock bytes a block
  // while kFullWidthTextBytes are left: writes the forms of ASCII 20-7E but the backslash as
  // full_width_ascii does, and copies the other characters of one to three bytes that no form of
  // kFullWidthWatched holds (the width tables tell whether full width writes all those as they
  // are: full_text_as_kernels_write). Stops before the first character it does not take: a
  // watched one, one of four bytes, an ill-formed part. Returns the bytes taken, with the bytes
  // written for them, and in scalar_until how far past them (up to the end of their block) the
  // characters it does not take run, after which it may be called again. Needs room for three
  // bytes a source byte; it writes up to 32 bytes past its answer, within that room. Null at a
  // level without byte shuffles.
  std::size_t (*full_width_text)(const unsigned char* bytes, std::size_t count, char* target, std::size_t& written,
                                 std::size_t& scalar_until);
  // Half width of UTF-8 text from the start of a character, kHalfWidthTextBlock bytes a block
  // while kHalfWidthTextBytes are left: copies the characters of one to three bytes that no form
  // of kHalfWidthWatched holds, and writes those its mapped forms hold from `forms`, a character
  // at a time (the width tables tell whether half width writes all the others as they are:
  // half_text_as_kernels_write). Stops before a character of four bytes and an ill-formed part,
  // and answers as full_width_text does. Writes up to 32 bytes past its answer, within room for
  // two bytes a source byte. Null where full_width_text is.
  std::size_t (*half_width_text)(const unsigned char* bytes, std::size_t count, char* target, std::size_t& written,
                                 std::size_t& scalar_until, const HalfWidthForms& forms);
};

// A form of characters the full-width text kernel leaves to the loop: a character is of the form
// when its lead byte, the byte after it and the one after that are each in the form's sets. A set
// is the bytes whose high nibble is in one mask and low nibble in the other (bit n: nibble n).
struct WatchedForm {
  std::uint16_t lead_high, lead_low, second_high, second_low, third_high, third_low;
  bool Holds(const unsigned char* bytes) const {
    const auto in = [](unsigned byte, std::uint16_t high, std::uint16_t low) {
      return (high >> (byte >> 4) & 1) != 0 && (low >> (byte & 15) & 1) != 0;
    };
    return in(bytes[0], lead_high, lead_low) && in(bytes[1], second_high, second_low) &&
           in(bytes[2], third_high, third_low);
  }
};

constexpr std::uint16_t Nibbles(std::initializer_list<unsigned> nibbles) {
  std::uint16_t mask = 0;
  for (const unsigned nibble : nibbles) mask = static_cast<std::uint16_t>(mask | 1u << nibble);
  return mask;
}
constexpr std::uint16_t kEveryNibble = 0xFFFF;

// What full width may write otherwise than as it is (some forms hold a few neighbours too, which
// the loop then maps as well), and the lead bytes whose characters are ill-formed by their second
// byte. Eight forms: one bit each in a byte of the kernel's tests.
constexpr WatchedForm kFullWidthWatched[] = {
    // C2 A2 A3 A5 A6 AC AF: the signs that widen (¢ £ ¥ ¦ ¬ ¯)
    {Nibbles({0xC}), Nibbles({2}), Nibbles({0xA}), Nibbles({2, 3, 5, 6, 0xC, 0xF}), kEveryNibble, kEveryNibble},
    // C0 C1: overlong
    {Nibbles({0xC}), Nibbles({0, 1}), kEveryNibble, kEveryNibble, kEveryNibble, kEveryNibble},
    // E0 80-9F: overlong
    {Nibbles({0xE}), Nibbles({0}), Nibbles({8, 9}), kEveryNibble, kEveryNibble, kEveryNibble},
    // E2 82 A9 and E2 A6 85 86: the won sign and the white parentheses
    {Nibbles({0xE}), Nibbles({2}), Nibbles({8, 0xA}), Nibbles({2, 6}), Nibbles({8, 0xA}), Nibbles({5, 6, 9})},
    // E3 82 9B 9C: the spacing voiced marks
    {Nibbles({0xE}), Nibbles({3}), Nibbles({8}), Nibbles({2}), Nibbles({9}), Nibbles({0xB, 0xC})},
    // ED A0-BF: surrogates
    {Nibbles({0xE}), Nibbles({0xD}), Nibbles({0xA, 0xB}), kEveryNibble, kEveryNibble, kEveryNibble},
    // EF BD A0-BF: the half-width forms from U+FF60
    {Nibbles({0xE}), Nibbles({0xF}), Nibbles({0xB}), Nibbles({0xD}), Nibbles({0xA, 0xB}), kEveryNibble},
    // EF BE EF BF: the half-width forms from U+FF80 and the specials
    {Nibbles({0xE}), Nibbles({0xF}), Nibbles({0xB}), Nibbles({0xE, 0xF}), kEveryNibble, kEveryNibble},
};

// Whether any of the forms [first, last) holds the character at `bytes` (three bytes readable).
inline bool AnyFormHolds(const WatchedForm* first, const WatchedForm* last, const unsigned char* bytes) {
  for (; first != last; ++first)
    if (first->Holds(bytes)) return true;
  return false;
}

// Whether the kernel leaves the character at `bytes` (three bytes readable) to the loop.
inline bool FullWidthKernelWatches(const unsigned char* bytes) {
  return AnyFormHolds(std::begin(kFullWidthWatched), std::end(kFullWidthWatched), bytes);
}

// What half width may write otherwise than as it is, which the half-width text kernel maps from
// its forms (the first kHalfWidthMappedForms; they hold some neighbours the map keeps, whose
// forms are themselves), and the lead bytes whose characters are ill-formed by their second
// byte, at which it stops. Eight forms, as for full width.
constexpr WatchedForm kHalfWidthWatched[] = {
    // E2 80 90-9F: the curly quotes, which narrow to ' and "
    {Nibbles({0xE}), Nibbles({2}), Nibbles({8}), Nibbles({0}), Nibbles({9}), kEveryNibble},
    // E2 84 86 87 94 96 97: the arrows, the box line, the black square and the white circle
    {Nibbles({0xE}), Nibbles({2}), Nibbles({8, 9}), Nibbles({4, 6, 7}), kEveryNibble, kEveryNibble},
    // E3 80 83 84 85: the ideographic space and signs, the katakana from U+30C0, Hangul letters
    {Nibbles({0xE}), Nibbles({3}), Nibbles({8}), Nibbles({0, 3, 4, 5}), kEveryNibble, kEveryNibble},
    // E3 82 90-BF: the voiced marks and the katakana up to U+30BF
    {Nibbles({0xE}), Nibbles({3}), Nibbles({8}), Nibbles({2}), Nibbles({9, 0xA, 0xB}), kEveryNibble},
    // EF BC BD BF: the full-width forms
    {Nibbles({0xE}), Nibbles({0xF}), Nibbles({0xB}), Nibbles({0xC, 0xD, 0xF}), kEveryNibble, kEveryNibble},
    // C0 C1: overlong
    {Nibbles({0xC}), Nibbles({0, 1}), kEveryNibble, kEveryNibble, kEveryNibble, kEveryNibble},
    // E0 80-9F: overlong
    {Nibbles({0xE}), Nibbles({0}), Nibbles({8, 9}), kEveryNibble, kEveryNibble, kEveryNibble},
    // ED A0-BF: surrogates
    {Nibbles({0xE}), Nibbles({0xD}), Nibbles({0xA, 0xB}), kEveryNibble, kEveryNibble, kEveryNibble},
};
constexpr unsigned kHalfWidthMappedForms = 5;

// Whether the kernel maps the character at `bytes` (three bytes readable) from its forms, and
// whether it stops there.
inline bool HalfWidthKernelMaps(const unsigned char* bytes) {
  return AnyFormHolds(std::begin(kHalfWidthWatched), std::begin(kHalfWidthWatched) + kHalfWidthMappedForms, bytes);
}
inline bool HalfWidthKernelStops(const unsigned char* bytes) {
  return AnyFormHolds(std::begin(kHalfWidthWatched) + kHalfWidthMappedForms, std::end(kHalfWidthWatched), bytes);
}

constexpr std::size_t kCaseBlockBytes = 32;

// What each kernel needs at least, in source units and room.
constexpr std::size_t kDecodeKernelBytes = 16;
constexpr std::size_t kDecodeKernelRoom = 16;
constexpr std::size_t kEncodeKernelUnits = 8;
constexpr std::size_t kEncodeKernelRoom = 32;
constexpr std::size_t kUnitRunKernelUnits = 8;
constexpr std::size_t kFullWidthAsciiBlock = 16;
constexpr std::size_t kFullWidthTextBlock = 32;
constexpr std::size_t kFullWidthTextBytes = kFullWidthTextBlock + 2;  // a block and two bytes of its last character
constexpr std::size_t kHalfWidthTextBlock = 32;
constexpr std::size_t kHalfWidthTextBytes = 2 * kHalfWidthTextBlock;  // a block, and a block's copy from any place in it

// The kernels of a level, or nullptr when the level has none or the processor lacks it.
const Utf8Kernels* Utf8KernelsAt(VectorLevel level);

// The best level this processor runs; the loops use its kernels.
VectorLevel ChosenVectorLevel();
const Utf8Kernels* ChosenUtf8Kernels();

// Kernels of a single-byte code page's conversions: each byte one unit and each unit one byte,
// so source and target advance alike. Units in the page's runs (ASCII, Latin-1 in 1252, the
// Cyrillic of 1251) are moved by their run's offset many at a time, the others looked up in the
// page's table, vector by vector. Both take at least kSingleByteKernelUnits of source and room
// for the whole of it, and convert the whole of it. They use the first kSingleByteMostRuns
// runs (the table takes the units of any past them); decoding's runs lie in 00-FF, and
// encoding's move their units into 00-FF. Mapping bytes in place, which checks one vector of
// bytes a block where the conversions check units, takes up to kSingleByteMostMapRuns (a case
// map of 1252 has six: the letters of each case of ASCII and of A0-FF, and what lies between).
constexpr std::size_t kSingleByteKernelUnits = 32;
constexpr std::size_t kSingleByteMostRuns = 4;
constexpr std::size_t kSingleByteMostMapRuns = 6;
struct SingleByteKernels {
  // Bytes to units: runs of bytes (as units) moved by their offset, the rest by unit_of_byte.
  void (*decode)(const unsigned char* bytes, std::size_t count, char16_t* target,
                 const char16_t* unit_of_byte, const UnitRuns& runs);
  // Units to bytes: runs of units moved by their offset, the rest by byte_of_unit.
  void (*encode)(const char16_t* units, std::size_t count, unsigned char* target,
                 const unsigned char* byte_of_unit, const UnitRuns& runs);
  // Bytes to bytes in place (byte-wise case): runs of bytes moved by their offset modulo 256,
  // the rest by byte_of_byte. Any count; each byte is mapped once.
  void (*map)(unsigned char* bytes, std::size_t count, const unsigned char* byte_of_byte,
              const UnitRuns& runs);
};

// The single-byte kernels of a level, present where its UTF-8 kernels are.
const SingleByteKernels* SingleByteKernelsAt(VectorLevel level);
const SingleByteKernels* ChosenSingleByteKernels();

// A set of bytes as the double-byte kernel tests it, by a byte's high nibble and low one: bit
// (low & 7) of halves[0][high] for a low nibble up to 7, of halves[1][high] past it.
struct ByteSet {
  alignas(16) unsigned char halves[2][16] = {};
  void Add(unsigned byte) { halves[byte >> 3 & 1][byte >> 4 & 15] |= static_cast<unsigned char>(1u << (byte & 7)); }
  bool Holds(unsigned byte) const { return (halves[byte >> 3 & 1][byte >> 4 & 15] >> (byte & 7) & 1) != 0; }
};

// What a double-byte page's case (byte-wise or UTF-16, to one case) writes, as the kernel finds
// it. A lead byte takes the byte after it as its trail, unless that is a NUL; a pair is quiet
// when case leaves its bytes as they are. Leads whose pairs write at the same trails share a
// set: their pairs are quiet unless the trail is in its writes. So are those of each hot lead
// by its own writes; those of any other lead are never quiet. A hot lead's pairs whose trail is
// in one of its shifts are written by the kernel: the lead stays, the trail moves by the shift's
// offset (in 932 the full-width, Greek and Cyrillic letters). The ASCII letters of
// `first_letter` (a or A) to 25 past it change by 0x20, and every other byte alone is quiet.
struct TrailShift {
  unsigned char first = 0, span = 0, offset = 0;  // trails first to first + span move by offset
};
struct DoubleByteCaseMap {
  static constexpr std::size_t kMostSharedSets = 2;
  static constexpr std::size_t kMostHotLeads = 8;
  static constexpr std::size_t kMostShiftsPerLead = 2;
  ByteSet leads;
  std::size_t shared_count = 0;
  ByteSet shared_leads[kMostSharedSets];
  ByteSet shared_writes[kMostSharedSets];
  std::size_t hot_count = 0;
  unsigned char hot_lead[kMostHotLeads] = {};
  ByteSet hot_writes[kMostHotLeads];
  std::size_t shift_count[kMostHotLeads] = {};
  TrailShift shifts[kMostHotLeads][kMostShiftsPerLead];
  unsigned char first_letter = 'a';
};

// Case of a double-byte page's text in place, a block of kDoubleByteCaseBlock bytes from the
// start of a character, which reads the byte after the block too: maps the ASCII letters that
// are characters of their own and the hot leads' shifted pairs, and returns a mask, one bit a
// byte, of the characters the loop maps itself (every other pair that is not quiet, and a lead
// byte before a NUL). `taken` is the block, or one byte less when its last byte leads a pair:
// that character is the next block's.
constexpr std::size_t kDoubleByteCaseBlock = 64;
struct DoubleByteKernels {
  std::uint64_t (*map_case_block)(unsigned char* block, const DoubleByteCaseMap& map, std::size_t& taken);
};

// Present at the AVX2 level alone: the sets are tested by byte shuffles, which SSE2 lacks.
const DoubleByteKernels* DoubleByteKernelsAt(VectorLevel level);
const DoubleByteKernels* ChosenDoubleByteKernels();

}  // namespace kl::linux_layer

#endif
