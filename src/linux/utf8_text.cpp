#include "utf8_text.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "ascii_runs.h"
#include "utf8_kernels.h"

namespace kl::linux_layer {
namespace {

bool FitsInt(std::size_t count) {
  return count <= static_cast<std::size_t>(std::numeric_limits<int>::max());
}

// Writes only when kWrite, into room for `capacity` units; the count is the same either way. A
// byte never reads as more than one unit (four bytes as two).
template <bool kWrite>
std::size_t DecodeLoop(const Utf8Kernels* kernels, const unsigned char* bytes, std::size_t count,
                       char16_t* target, std::size_t capacity) {
  std::size_t units = 0;
  for (std::size_t at = 0; at < count;) {
    // Long runs go to the vector kernel, what it leaves to the loop below.
    if (kernels != nullptr && count - at >= kDecodeKernelBytes &&
        (kernels->beyond_ascii || bytes[at] < 0x80 || !kWrite)) {
      if constexpr (kWrite) {
        if (capacity - units >= kDecodeKernelRoom)
          at += kernels->decode(bytes + at, count - at, target + units, capacity - units, units);
      } else {
        at += kernels->count(bytes + at, count - at, units);
      }
      if (at == count) break;
    }
    const unsigned byte = bytes[at];
    if (byte < 0x80 && count - at >= 8) {
      const unsigned ascii = LeadingAsciiBytes(LoadWord(bytes + at));
      if constexpr (kWrite) {
        if (capacity - units >= 8) {
          for (unsigned i = 0; i < 8; ++i) target[units + i] = bytes[at + i];
        } else {
          for (unsigned i = 0; i < ascii; ++i) target[units + i] = bytes[at + i];
        }
      }
      units += ascii;
      at += ascii;
      continue;
    }
    if constexpr (kWrite) {
      // A run of ASCII and characters of two bytes (Latin, Greek, Cyrillic, ...) in a loop of its
      // own, left where eight ASCII bytes follow, which the word above takes at once.
      while (count - at >= 2) {
        const unsigned lead = bytes[at];
        const unsigned trail = bytes[at + 1];
        const bool two = lead - 0xC2 < 0x1E && (trail & 0xC0) == 0x80;
        if (lead >= 0x80 && !two) break;
        if (lead < 0x80 && count - at >= 8 && LeadingAsciiBytes(LoadWord(bytes + at)) == 8) break;
        const unsigned both = (lead & 0x1F) << 6 | (trail & 0x3F);
        target[units++] = static_cast<char16_t>(two ? both : lead);
        at += two ? 2 : 1;
      }
      // A run of characters of three bytes (CJK, kana, full width) in a loop of its own.
      while (count - at >= 4) {
        std::uint32_t word;
        std::memcpy(&word, bytes + at, sizeof word);
        const char32_t three = ThreeByteCharacter(word);
        if (three == 0) break;
        target[units++] = static_cast<char16_t>(three);
        at += 3;
      }
      if (at == count) break;
    }
    char32_t code_point = ReadUtf8(bytes, at, count);
    if (code_point == kIllFormedUtf8) code_point = 0xFFFD;
    if (code_point < 0x10000) {
      if constexpr (kWrite) target[units] = static_cast<char16_t>(code_point);
      ++units;
    } else {
      if constexpr (kWrite) {
        target[units] = static_cast<char16_t>(0xD7C0 + (code_point >> 10));
        target[units + 1] = static_cast<char16_t>(0xDC00 | (code_point & 0x3FF));
      }
      units += 2;
    }
  }
  return units;
}

bool IsLeadSurrogate(unsigned unit) { return (unit & 0xFC00) == 0xD800; }
bool IsTrailSurrogate(unsigned unit) { return (unit & 0xFC00) == 0xDC00; }

// The bytes of a unit at `at`: a surrogate pair takes four (and both units), a lone surrogate
// the three of U+FFFD, so no unit takes more than three.
std::size_t CountUtf8Bytes(const Utf8Kernels*, const char16_t* units, std::size_t count, char*,
                           std::size_t) {
  std::size_t bytes = 0;
  for (std::size_t at = 0; at < count; ++at) {
    const unsigned unit = units[at];
    bytes += unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
    if (IsLeadSurrogate(unit) && at + 1 < count && IsTrailSurrogate(units[at + 1])) {
      ++bytes;  // four for the pair
      ++at;
    }
  }
  return bytes;
}

std::size_t WriteUtf8(const Utf8Kernels* kernels, const char16_t* units, std::size_t count,
                      char* target, std::size_t capacity) {
  char* out = target;
  char* const end = target + capacity;
  for (std::size_t at = 0; at < count; ++at) {
    if (kernels != nullptr && count - at >= kEncodeKernelUnits &&
        static_cast<std::size_t>(end - out) >= kEncodeKernelRoom &&
        (kernels->beyond_ascii || units[at] < 0x80)) {
      std::size_t written = 0;
      at += kernels->encode(units + at, count - at, out, static_cast<std::size_t>(end - out), written);
      out += written;
      if (at == count) break;
    }
    const unsigned unit = units[at];
    if (unit < 0x80) {
      if (count - at >= 4 && end - out >= 4) {
        const unsigned ascii = LeadingAsciiUnits(LoadWord(units + at));
        for (unsigned i = 0; i < 4; ++i) out[i] = static_cast<char>(units[at + i]);
        out += ascii;
        at += ascii - 1;
      } else {
        *out++ = static_cast<char>(unit);
      }
    } else if (unit < 0x800) {
      // A run of ASCII and units of two bytes in a loop of its own, each stored as a 32-bit word.
      std::size_t next = at;
      for (; next < count && end - out >= 4; ++next) {
        const unsigned run_unit = units[next];
        if (run_unit >= 0x800) break;
        const std::uint32_t bytes = run_unit < 0x80 ? run_unit : TwoUtf8Bytes(run_unit);
        std::memcpy(out, &bytes, 4);
        out += run_unit < 0x80 ? 1 : 2;
      }
      if (next == at) {  // no room for a word
        const std::uint32_t two = TwoUtf8Bytes(unit);
        std::memcpy(out, &two, 2);
        out += 2;
      } else {
        at = next - 1;
      }
    } else if ((unit & 0xF800) != 0xD800) {
      // A run of units of three bytes in a loop of its own, each stored as one 32-bit word
      // whose fourth byte the next overwrites (or that lies in the room past the end).
      std::size_t next = at;
      for (; next < count && end - out >= 4; ++next) {
        const unsigned run_unit = units[next];
        if (run_unit < 0x800 || (run_unit & 0xF800) == 0xD800) break;
        const std::uint32_t three = ThreeUtf8Bytes(run_unit);
        std::memcpy(out, &three, 4);
        out += 3;
      }
      if (next == at) {  // no room for a word
        const std::uint32_t three = ThreeUtf8Bytes(unit);
        std::memcpy(out, &three, 3);
        out += 3;
      } else {
        at = next - 1;
      }
    } else if (IsLeadSurrogate(unit) && at + 1 < count && IsTrailSurrogate(units[at + 1])) {
      const unsigned code_point = 0x10000 + ((unit - 0xD800) << 10) + (units[++at] - 0xDC00);
      out[0] = static_cast<char>(0xF0 | code_point >> 18);
      out[1] = static_cast<char>(0x80 | (code_point >> 12 & 0x3F));
      out[2] = static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
      out[3] = static_cast<char>(0x80 | (code_point & 0x3F));
      out += 4;
    } else {
      const std::uint32_t replacement = ThreeUtf8Bytes(0xFFFD);
      std::memcpy(out, &replacement, 3);
      out += 3;
    }
  }
  return static_cast<std::size_t>(out - target);
}

// Counts first only when the room might not be enough; then writes unchecked.
template <class From, class To, class Loop, class CountLoop>
int Convert(const Utf8Kernels* kernels, const From* source, std::size_t count, To* target,
            std::size_t capacity, std::size_t most_per_unit, Loop write, CountLoop count_only) {
  if (!FitsInt(count) || !FitsInt(capacity)) return -1;
  if (capacity == 0 || capacity / most_per_unit < count) {
    const std::size_t needed = count_only(kernels, source, count, nullptr, 0);
    if (!FitsInt(needed)) return -1;
    if (capacity == 0) return static_cast<int>(needed);
    if (needed > capacity) return -1;
  }
  return static_cast<int>(write(kernels, source, count, target, capacity));
}

}  // namespace

char32_t ReadAnyUtf8(const unsigned char* bytes, std::size_t& at, std::size_t count) {
  const unsigned lead = bytes[at];
  const std::size_t left = count - at;
  // How many bytes after the lead fit it, each in its range, up to `needed`.
  const auto fitting = [&](std::size_t needed, unsigned low, unsigned high) {
    std::size_t fit = 0;
    for (; fit < needed && fit + 1 < left; ++fit) {
      const unsigned byte = bytes[at + 1 + fit];
      if (byte < (fit == 0 ? low : 0x80) || byte > (fit == 0 ? high : 0xBF)) break;
    }
    return fit;
  };
  std::size_t needed = 0;
  unsigned low = 0x80, high = 0xBF;
  // The second byte's range leaves out overlong forms and surrogates (E0, ED), and code points
  // past U+10FFFF (F4).
  if (lead < 0x80) {
    ++at;
    return lead;
  } else if (lead >= 0xC2 && lead < 0xE0) {
    needed = 1;
  } else if (lead >= 0xE0 && lead < 0xF0) {
    needed = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead < 0xF5) {
    needed = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  const std::size_t fit = needed == 0 ? 0 : fitting(needed, low, high);
  if (fit < needed || needed == 0) {
    at += 1 + fit;
    return kIllFormedUtf8;
  }
  char32_t code_point = lead & (0x7Fu >> (needed + 1));
  for (std::size_t i = 1; i <= needed; ++i) code_point = code_point << 6 | (bytes[at + i] & 0x3Fu);
  at += 1 + needed;
  return code_point;
}

bool IsWellFormedUtf8With(const Utf8Kernels* kernels, const char* text, std::size_t count) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  if (kernels != nullptr && kernels->well_formed != nullptr) return kernels->well_formed(bytes, count);
  std::size_t units = 0;  // the kernel's count, not needed here
  for (std::size_t at = 0; at < count;) {
    if (kernels != nullptr && count - at >= kDecodeKernelBytes) {
      at += kernels->count(bytes + at, count - at, units);
      if (at == count) break;
    }
    if (bytes[at] < 0x80 && count - at >= 8) {
      at += LeadingAsciiBytes(LoadWord(bytes + at));
      continue;
    }
    if (ReadUtf8(bytes, at, count) == kIllFormedUtf8) return false;
  }
  return true;
}

int DecodeUtf8With(const Utf8Kernels* kernels, const char* source, std::size_t count,
                   char16_t* target, std::size_t capacity) {
  return Convert(kernels, reinterpret_cast<const unsigned char*>(source), count, target, capacity,
                 1, DecodeLoop<true>, DecodeLoop<false>);
}

int EncodeUtf8With(const Utf8Kernels* kernels, const char16_t* source, std::size_t count,
                   char* target, std::size_t capacity) {
  return Convert(kernels, source, count, target, capacity, 3, WriteUtf8, CountUtf8Bytes);
}

int DecodeUtf8(const char* source, std::size_t count, char16_t* target, std::size_t capacity) {
  return DecodeUtf8With(ChosenUtf8Kernels(), source, count, target, capacity);
}

int EncodeUtf8(const char16_t* source, std::size_t count, char* target, std::size_t capacity) {
  return EncodeUtf8With(ChosenUtf8Kernels(), source, count, target, capacity);
}

}  // namespace kl::linux_layer
