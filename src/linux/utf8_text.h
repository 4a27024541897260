// UTF-8 <-> UTF-16 of the Linux layer, as Windows converts with flags 0: every maximal part of
// an ill-formed sequence reads as one U+FFFD, and a lone surrogate is written as U+FFFD.
#ifndef KL_LINUX_UTF8_TEXT_H
#define KL_LINUX_UTF8_TEXT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ascii_runs.h"  // little-endian words

namespace kl::linux_layer {

// Both return the count written, or with capacity 0 the count needed; -1 if it does not fit.
int DecodeUtf8(const char* source, std::size_t count, char16_t* target, std::size_t capacity);
int EncodeUtf8(const char16_t* source, std::size_t count, char* target, std::size_t capacity);

// The same with the kernels of a given level (nullptr: the scalar loops alone), which every
// level answers alike; the two above use the processor's best.
struct Utf8Kernels;
int DecodeUtf8With(const Utf8Kernels* kernels, const char* source, std::size_t count,
                   char16_t* target, std::size_t capacity);
int EncodeUtf8With(const Utf8Kernels* kernels, const char16_t* source, std::size_t count,
                   char* target, std::size_t capacity);

// The width mapping of UTF-8 text (to full width, else half) in one pass, with the answers of
// decoding, mapping the units and encoding; writes into room for three bytes a source byte and
// eight more and returns the count written. With kernels (nullptr for none) long runs of ASCII
// are taken by them, and to full width blocks of any text by the text kernel where the level has
// it. The width services use it where the UTF-8 kernels take only ASCII, for text short or all
// ASCII, and to full width where the text kernel runs.
std::size_t MapUtf8WidthWith(const Utf8Kernels* kernels, const unsigned char* source, std::size_t count, bool full,
                             char* target);

// UTF-16 text in half- or full-width forms into room for twice its units; returns the units
// written. With kernels (nullptr for none) the runs that map unit by unit are taken by them.
std::size_t MapWidthUnitsWith(const Utf8Kernels* kernels, const char16_t* source, std::size_t count,
                              bool full, char16_t* target);

// Byte-wise case of UTF-8 text in place, with the kernels of a given level (nullptr: the
// scalar loop alone), which every level answers alike; the code page services use the best.
void MapUtf8CaseWith(const Utf8Kernels* kernels, char* text, std::size_t length, bool upper);

// The same mapping of well-formed text while every character's mapped form is as long as the
// character: then the UTF-16 case of the text, as decoding, mapping each unit and encoding give
// it. False at the first character whose mapped form has another length, with the text mapped
// up to there.
bool MapWellFormedUtf8CaseWith(const Utf8Kernels* kernels, char* text, std::size_t length, bool upper);

// Whether the text holds no ill-formed part, with the kernels of a given level (nullptr: the
// scalar loop alone).
bool IsWellFormedUtf8With(const Utf8Kernels* kernels, const char* text, std::size_t count);

// What ReadUtf8 gives for an ill-formed part: a byte that cannot begin a character, or a lead
// byte with the trail bytes that fit it before one that does not (each part reads as U+FFFD).
constexpr char32_t kIllFormedUtf8 = 0x110000;

// Any character, ill-formed parts included; what ReadUtf8 leaves to it.
char32_t ReadAnyUtf8(const unsigned char* bytes, std::size_t& at, std::size_t count);

// The UTF-8 of a unit of two or of three bytes, in the low bytes of a word.
inline std::uint32_t TwoUtf8Bytes(unsigned unit) {
  return (0xC0 | unit >> 6) | (0x80 | (unit & 0x3F)) << 8;
}
inline std::uint32_t ThreeUtf8Bytes(unsigned unit) {
  return (0xE0 | unit >> 12) | (0x80 | (unit >> 6 & 0x3F)) << 8 | (0x80 | (unit & 0x3F)) << 16;
}

// The code point of the three bytes in the low end of word when they are a well-formed
// character (not overlong, no surrogate), else 0.
inline char32_t ThreeByteCharacter(std::uint32_t word) {
  if ((word & 0xC0C0F0) != 0x8080E0) return 0;
  const char32_t code_point = (word & 0x0F) << 12 | (word >> 2 & 0xFC0) | (word >> 16 & 0x3F);
  return code_point >= 0x800 && (code_point & 0xF800) != 0xD800 ? code_point : 0;
}

// The code point of the character that starts at bytes[at] (at < count), or kIllFormedUtf8;
// moves at past it. Well-formed characters of up to three bytes, nearly all text, are read here
// from one 32-bit load and one test of their lead and trail bits; the rest, and the last three
// bytes of the text, out of line.
inline char32_t ReadUtf8(const unsigned char* bytes, std::size_t& at, std::size_t count) {
  if (count - at >= 4) {
    std::uint32_t word;  // the bytes from at, the first in the low byte
    std::memcpy(&word, bytes + at, sizeof word);
    if ((word & 0x80) == 0) {
      ++at;
      return word & 0x7F;
    }
    if ((word & 0xC0E0) == 0x80C0) {
      const char32_t code_point = (word & 0x1F) << 6 | (word >> 8 & 0x3F);
      if (code_point >= 0x80) {  // not overlong
        at += 2;
        return code_point;
      }
    } else if (const char32_t code_point = ThreeByteCharacter(word); code_point != 0) {
      at += 3;
      return code_point;
    }
  }
  return ReadAnyUtf8(bytes, at, count);
}

// Writes the UTF-8 of a unit of the basic plane that is no surrogate as one 32-bit word, with
// room for four bytes at out; returns the end of its bytes (the fourth byte is for the next).
inline char* PutUtf8(char* out, unsigned unit) {
  const std::uint32_t two = TwoUtf8Bytes(unit);
  const std::uint32_t three = ThreeUtf8Bytes(unit);
  if (unit < 0x80) {
    *out = static_cast<char>(unit);
    return out + 1;
  }
  std::memcpy(out, unit < 0x800 ? &two : &three, sizeof two);
  return out + (unit < 0x800 ? 2 : 3);
}

}  // namespace kl::linux_layer

#endif
