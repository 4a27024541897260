// UTF-8 <-> UTF-16 of the Linux layer, as Windows converts with flags 0: every maximal part of
// an ill-formed sequence reads as one U+FFFD, and a lone surrogate is written as U+FFFD.
#ifndef KL_LINUX_UTF8_TEXT_H
#define KL_LINUX_UTF8_TEXT_H

#include <cstddef>

namespace kl::linux_layer {

// Both return the count written, or with capacity 0 the count needed; -1 if it does not fit.
int DecodeUtf8(const char* source, std::size_t count, char16_t* target, std::size_t capacity);
int EncodeUtf8(const char16_t* source, std::size_t count, char* target, std::size_t capacity);

// What ReadUtf8 gives for an ill-formed part: a byte that cannot begin a character, or a lead
// byte with the trail bytes that fit it before one that does not (each part reads as U+FFFD).
constexpr char32_t kIllFormedUtf8 = 0x110000;

// Any character, ill-formed parts included; what ReadUtf8 leaves to it.
char32_t ReadAnyUtf8(const unsigned char* bytes, std::size_t& at, std::size_t count);

// The code point of the character that starts at bytes[at] (at < count), or kIllFormedUtf8;
// moves at past it. Well-formed characters of up to three bytes, nearly all text, are read here,
// the rest out of line.
inline char32_t ReadUtf8(const unsigned char* bytes, std::size_t& at, std::size_t count) {
  const unsigned lead = bytes[at];
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  const std::size_t left = count - at;
  if (left >= 2 && (bytes[at + 1] & 0xC0) == 0x80) {
    const char32_t second = bytes[at + 1] & 0x3Fu;
    if ((lead & 0xE0) == 0xC0 && lead >= 0xC2) {
      at += 2;
      return (lead & 0x1Fu) << 6 | second;
    }
    if ((lead & 0xF0) == 0xE0 && left >= 3 && (bytes[at + 2] & 0xC0) == 0x80) {
      const char32_t code_point = (lead & 0x0Fu) << 12 | second << 6 | (bytes[at + 2] & 0x3Fu);
      // Not overlong, and no surrogate.
      if (code_point >= 0x800 && (code_point & 0xF800) != 0xD800) {
        at += 3;
        return code_point;
      }
    }
  }
  return ReadAnyUtf8(bytes, at, count);
}

}  // namespace kl::linux_layer

#endif
