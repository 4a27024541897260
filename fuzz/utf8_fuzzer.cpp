// Fuzz target of the UTF-8 conversions: every vector level against the scalar loops, on the
// input as UTF-8 bytes (decoded and checked for well-formed text) and as UTF-16 units (byte
// pairs, low byte first). The first byte of an input chooses how much room past the needed count
// the conversion gets (0 to 63 units), so the kernels meet the end of their room at every place;
// one less than needed must be refused. The units are also mapped to both widths, into room for
// twice them, the bytes to both widths in one pass and to both cases, at every level alike. The
// same bytes and units go through some single-byte code pages at every level (both conversions
// and byte-wise case), against their table loops.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "linux/code_pages.h"
#include "linux/utf8_kernels.h"
#include "linux/utf8_text.h"

namespace {

using kl::linux_layer::Utf8Kernels;
using kl::linux_layer::VectorLevel;

constexpr std::size_t kGuard = 64;

// What a conversion gives: the count needed, the result with that room plus `slack`, and the
// answer to one unit too few; the room's end is guarded.
template <class From, class To, class Convert>
std::basic_string<To> Outcome(Convert convert, const std::basic_string<From>& source, std::size_t slack) {
  const int needed = convert(source.data(), source.size(), nullptr, 0);
  if (needed < 0) kl_fuzz::Fail("utf8", "a count that does not fit");
  const auto room = static_cast<std::size_t>(needed) + slack;
  std::basic_string<To> target(room + kGuard, static_cast<To>(0x23));
  const int written = convert(source.data(), source.size(), target.data(), room);
  if (written != needed) kl_fuzz::Fail("utf8", "written and counted differ");
  for (std::size_t i = room; i < target.size(); ++i)
    if (target[i] != static_cast<To>(0x23)) kl_fuzz::Fail("utf8", "written past the room");
  if (needed > 1 && convert(source.data(), source.size(), target.data(), static_cast<std::size_t>(needed) - 1) != -1)
    kl_fuzz::Fail("utf8", "too little room not refused");
  target.resize(static_cast<std::size_t>(needed));
  return target;
}

std::u16string Decoded(const Utf8Kernels* kernels, const std::string& bytes, std::size_t slack) {
  return Outcome<char, char16_t>(
      [kernels](const char* source, std::size_t count, char16_t* target, std::size_t room) {
        return kl::linux_layer::DecodeUtf8With(kernels, source, count, target, room);
      },
      bytes, slack);
}

std::string Encoded(const Utf8Kernels* kernels, const std::u16string& units, std::size_t slack) {
  return Outcome<char16_t, char>(
      [kernels](const char16_t* source, std::size_t count, char* target, std::size_t room) {
        return kl::linux_layer::EncodeUtf8With(kernels, source, count, target, room);
      },
      units, slack);
}

// Both width mappings of the units, one after the other, and whether the room was kept to.
std::u16string Widths(const Utf8Kernels* kernels, const std::u16string& units) {
  std::u16string both;
  for (const bool full : {true, false}) {
    std::u16string room(2 * units.size() + kGuard, u'#');
    const std::size_t written = kl::linux_layer::MapWidthUnitsWith(kernels, units.data(), units.size(), full, room.data());
    if (written > 2 * units.size()) kl_fuzz::Fail("utf8", "a width mapping grew past twice its units");
    for (std::size_t i = 2 * units.size(); i < room.size(); ++i)
      if (room[i] != u'#') kl_fuzz::Fail("utf8", "a width mapping wrote past its room");
    both += room.substr(0, written);
    both += u'|';
  }
  return both;
}

// Pages with runs of every kind: Latin-1 with the bytes 80-9F apart (1252), scattered letters
// (1250), Cyrillic at an offset (1251), Thai (874), all of Latin-1 (28591).
constexpr UINT kSingleBytePages[] = {1252, 1250, 1251, 874, 28591};

// Both conversions of a single-byte page, one after the other.
std::u16string SingleByte(const kl::linux_layer::SingleByteKernels* kernels, const kl::linux_layer::SingleByteTables& tables,
                          const std::string& bytes, const std::u16string& units, std::size_t slack) {
  std::u16string both = Outcome<char, char16_t>(
      [&](const char* source, std::size_t count, char16_t* target, std::size_t room) {
        return kl::linux_layer::DecodeSingleByteWith(kernels, tables, source, count, target, room);
      },
      bytes, slack);
  for (const char byte : Outcome<char16_t, char>(
           [&](const char16_t* source, std::size_t count, char* target, std::size_t room) {
             return kl::linux_layer::EncodeSingleByteWith(kernels, tables, source, count, target, room);
           },
           units, slack))
    both += static_cast<char16_t>(static_cast<unsigned char>(byte));
  return both;
}

void CheckSingleBytePages(const std::string& bytes, const std::u16string& units, std::size_t slack) {
  for (const UINT number : kSingleBytePages) {
    const kl::linux_layer::CodePage* page = kl::linux_layer::CodePageForNumber(number);
    if (page == nullptr || page->tables == nullptr) kl_fuzz::Fail("utf8", "a single-byte page is missing");
    const std::u16string table = SingleByte(nullptr, *page->tables, bytes, units, slack);
    for (const VectorLevel level : {VectorLevel::kSse2, VectorLevel::kAvx2})
      if (const auto* kernels = kl::linux_layer::SingleByteKernelsAt(level))
        if (SingleByte(kernels, *page->tables, bytes, units, slack) != table)
          kl_fuzz::Fail("utf8", "a vector level converts a single-byte page otherwise");
    for (const bool upper : {true, false}) {
      const unsigned char* case_table = upper ? page->tables->upper : page->tables->lower;
      std::string expected = bytes;
      for (char& byte : expected) byte = static_cast<char>(case_table[static_cast<unsigned char>(byte)]);
      for (const VectorLevel level : {VectorLevel::kSse2, VectorLevel::kAvx2})
        if (const auto* kernels = kl::linux_layer::SingleByteKernelsAt(level)) {
          std::string mapped = bytes;
          kernels->map(reinterpret_cast<unsigned char*>(&mapped[0]), mapped.size(), case_table,
                       upper ? page->tables->upper_runs : page->tables->lower_runs);
          if (mapped != expected) kl_fuzz::Fail("utf8", "a vector level maps a single-byte page's case otherwise");
        }
    }
  }
}

// Both width mappings of the bytes in one pass, one after the other, and whether the room was
// kept to.
std::string Utf8Widths(const Utf8Kernels* kernels, const std::string& bytes) {
  std::string both;
  for (const bool full : {true, false}) {
    const std::size_t room_size = 3 * bytes.size() + 8;
    std::string room(room_size + kGuard, '#');
    const std::size_t written = kl::linux_layer::MapUtf8WidthWith(
        kernels, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), full, room.data());
    if (written > room_size) kl_fuzz::Fail("utf8", "a width mapping in one pass grew past its room");
    for (std::size_t i = room_size; i < room.size(); ++i)
      if (room[i] != '#') kl_fuzz::Fail("utf8", "a width mapping in one pass wrote past its room");
    both += room.substr(0, written);
    both += '|';
  }
  return both;
}

// Byte-wise case of the bytes in both directions, one after the other.
std::string Cases(const Utf8Kernels* kernels, const std::string& bytes) {
  std::string both;
  for (const bool upper : {true, false}) {
    std::string mapped = bytes;
    kl::linux_layer::MapUtf8CaseWith(kernels, mapped.data(), mapped.size(), upper);
    both += mapped;
    both += '|';
  }
  return both;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t slack = data[0] & 63;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  std::u16string units((size - 1) / 2, u'\0');
  std::memcpy(units.data(), data + 1, units.size() * 2);

  const std::u16string decoded = Decoded(nullptr, bytes, slack);
  const bool well_formed = kl::linux_layer::IsWellFormedUtf8With(nullptr, bytes.data(), bytes.size());
  const std::string encoded = Encoded(nullptr, units, slack);
  const std::u16string widths = Widths(nullptr, units);
  const std::string cases = Cases(nullptr, bytes);
  const std::string utf8_widths = Utf8Widths(nullptr, bytes);
  for (const VectorLevel level : {VectorLevel::kSse2, VectorLevel::kAvx2}) {
    const Utf8Kernels* kernels = kl::linux_layer::Utf8KernelsAt(level);
    if (kernels == nullptr) continue;
    if (Decoded(kernels, bytes, slack) != decoded) kl_fuzz::Fail("utf8", "a vector level decodes otherwise");
    if (kl::linux_layer::IsWellFormedUtf8With(kernels, bytes.data(), bytes.size()) != well_formed)
      kl_fuzz::Fail("utf8", "a vector level checks well-formed text otherwise");
    if (Encoded(kernels, units, slack) != encoded) kl_fuzz::Fail("utf8", "a vector level encodes otherwise");
    if (Widths(kernels, units) != widths) kl_fuzz::Fail("utf8", "a vector level maps width otherwise");
    if (Cases(kernels, bytes) != cases) kl_fuzz::Fail("utf8", "a vector level maps case otherwise");
    if (Utf8Widths(kernels, bytes) != utf8_widths)
      kl_fuzz::Fail("utf8", "a vector level maps the width of UTF-8 otherwise");
  }
  CheckSingleBytePages(bytes, units, slack);
  return 0;
}
