// Fast paths of the Linux layer for runs of ASCII, which most text is: whole blocks are checked
// and converted in loops the compiler vectorises (with AVX2 where the processor has it).
#ifndef KL_LINUX_ASCII_RUNS_H
#define KL_LINUX_ASCII_RUNS_H

#include <cstddef>

namespace kl::linux_layer {

// How many leading bytes (units) are ASCII.
std::size_t AsciiPrefix(const char* text, std::size_t count);
std::size_t AsciiPrefix(const char16_t* text, std::size_t count);

// ASCII bytes to the same UTF-16 units and back; the source must be all ASCII.
void WidenAscii(const char* source, std::size_t count, char16_t* target);
void NarrowAscii(const char16_t* source, std::size_t count, char* target);

// Maps the case of the leading ASCII run in place and returns its length: everything before
// the first byte (unit) that is not ASCII.
std::size_t MapAsciiPrefix(char* text, std::size_t count, bool upper);
std::size_t MapAsciiPrefix(char16_t* text, std::size_t count, bool upper);

}  // namespace kl::linux_layer

#endif
