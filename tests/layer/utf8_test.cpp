// The layer's UTF-8 loops against ICU's converters with U+FFFD substitution, which read and
// write UTF-8 as Windows does with flags 0: every short sequence of the bytes where the rules
// change, random text, and the counting and too-small cases.
#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <random>
#include <string>
#include <vector>

#include "linux/utf8_text.h"

namespace {

using kl::linux_layer::DecodeUtf8;
using kl::linux_layer::EncodeUtf8;

// A UTF-8 sequence gives at most one UTF-16 unit per byte (four bytes make two units, a stray byte
// one U+FFFD), so the byte count is room enough. The extra unit takes ICU's terminating NUL and is
// cut off by the resize.
std::u16string IcuDecode(const std::string& bytes) {
  std::u16string units(bytes.size() + 1, u'\0');
  int32_t written = 0;
  UErrorCode error = U_ZERO_ERROR;
  u_strFromUTF8WithSub(units.data(), static_cast<int32_t>(units.size()), &written, bytes.data(),
                       static_cast<int32_t>(bytes.size()), 0xFFFD, nullptr, &error);
  EXPECT_TRUE(U_SUCCESS(error));
  units.resize(static_cast<std::size_t>(written));
  return units;
}

// Three bytes a unit is the most UTF-8 needs: a surrogate pair takes four bytes for two units, and
// a lone surrogate becomes U+FFFD, which takes three.
std::string IcuEncode(const std::u16string& units) {
  std::string bytes(units.size() * 3 + 1, '\0');
  int32_t written = 0;
  UErrorCode error = U_ZERO_ERROR;
  u_strToUTF8WithSub(bytes.data(), static_cast<int32_t>(bytes.size()), &written, units.data(),
                     static_cast<int32_t>(units.size()), 0xFFFD, nullptr, &error);
  EXPECT_TRUE(U_SUCCESS(error));
  bytes.resize(static_cast<std::size_t>(written));
  return bytes;
}

// The room is one unit per byte with nothing to spare. The second call, with no room, only counts,
// and must agree with the first. A refusal (-1) becomes an empty text, which then differs from
// ICU's result for any text that is not empty.
std::u16string LayerDecode(const std::string& bytes) {
  std::u16string units(bytes.size(), u'\0');
  const int written = DecodeUtf8(bytes.data(), bytes.size(), units.data(), units.size());
  EXPECT_EQ(written, DecodeUtf8(bytes.data(), bytes.size(), nullptr, 0)) << "count differs";
  units.resize(written < 0 ? 0 : static_cast<std::size_t>(written));
  return units;
}

// As in LayerDecode, the writing and the counting call must agree, here with exactly three bytes
// of room per unit.
std::string LayerEncode(const std::u16string& units) {
  std::string bytes(units.size() * 3, '\0');
  const int written = EncodeUtf8(units.data(), units.size(), bytes.data(), bytes.size());
  EXPECT_EQ(written, EncodeUtf8(units.data(), units.size(), nullptr, 0)) << "count differs";
  bytes.resize(written < 0 ? 0 : static_cast<std::size_t>(written));
  return bytes;
}

std::string Hex(const std::string& bytes) {
  std::string text;
  // Two digits, a space and the terminating NUL.
  char digits[4];
  for (const unsigned char byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02X ", byte);
    text += digits;
  }
  return text;
}

// Bytes on both sides of every boundary of the lead and trail ranges.
const unsigned char kEdgeBytes[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                    0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE,
                                    0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};

// With 25 edge bytes this makes 25 + 625 + 15,625 + 390,625 = 406,900 texts. ASSERT stops at the
// first that differs and prints its bytes.
TEST(Utf8Decode, EverySequenceOfEdgeBytesUpToFourReadsAsIcuReadsIt) {
  const std::size_t edges = sizeof kEdgeBytes;
  for (std::size_t length = 1; length <= 4; ++length) {
    std::size_t combinations = 1;
    for (std::size_t i = 0; i < length; ++i) combinations *= edges;
    for (std::size_t combination = 0; combination < combinations; ++combination) {
      std::string bytes;
      // The combination number is read as digits in base 25, lowest first. For length 2, number 27
      // gives digit 2, then 1: the bytes 7F 41.
      for (std::size_t i = 0, rest = combination; i < length; ++i, rest /= edges)
        bytes += static_cast<char>(kEdgeBytes[rest % edges]);
      ASSERT_EQ(LayerDecode(bytes), IcuDecode(bytes)) << Hex(bytes);
    }
  }
}

TEST(Utf8Decode, RandomTextWithLongAsciiRunsReadsAsIcuReadsIt) {
  // The seed is fixed and the choices use the generator's raw output with %, so each run makes the
  // same texts.
  std::mt19937 random(20261222);
  // Whole characters stand beside cut ones, an encoded surrogate and a value past U+10FFFF. Pieces
  // can also join: C3 followed by 80 reads as one valid character.
  const std::vector<std::string> pieces = {"a", "The quick fox ", "\xC3\xA9", "\xE6\x97\xA5",
                                           "\xF0\x9F\x98\x80", "\xED\xA0\x80", "\xE3\x81",
                                           "\xC3", "\x80", "\xF4\x90\x80\x80", "\xEF\xBF\xBF"};
  for (int round = 0; round < 2000; ++round) {
    std::string bytes;
    const int count = static_cast<int>(random() % 40);
    for (int i = 0; i < count; ++i) bytes += pieces[random() % pieces.size()];
    ASSERT_EQ(LayerDecode(bytes), IcuDecode(bytes)) << Hex(bytes);
  }
}

TEST(Utf8Encode, RandomUnitsWithLoneAndPairedSurrogatesWriteAsIcuWritesThem) {
  std::mt19937 random(12222026);
  // The values sit on both sides of the one, two and three byte limits. Surrogates fall in random
  // order: D800 then DC00 is a pair of four bytes, DC00 then D800 two lone units of three bytes
  // each.
  const char16_t units[] = {u'a', u' ', 0x7F, 0x80, 0x7FF, 0x800, 0x3042, 0xD7FF, 0xD800,
                            0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFD, 0xFFFF};
  for (int round = 0; round < 5000; ++round) {
    std::u16string text;
    const int count = static_cast<int>(random() % 24);
    for (int i = 0; i < count; ++i) text += units[random() % std::size(units)];
    ASSERT_EQ(LayerEncode(text), IcuEncode(text)) << "round " << round;
  }
}

TEST(Utf8Conversions, RoomTooSmallByOneIsRefusedAndExactRoomIsEnough) {
  // 28 bytes: ten ASCII, one character of three bytes, one of two, thirteen ASCII. That makes 10 +
  // 1 + 1 + 13 = 25 units.
  const std::string bytes = "abcdefghij\xE6\x97\xA5\xC3\xA9xyz0123456789";
  const int units = DecodeUtf8(bytes.data(), bytes.size(), nullptr, 0);
  ASSERT_EQ(units, 25);
  std::u16string decoded(static_cast<std::size_t>(units), u'\0');
  EXPECT_EQ(DecodeUtf8(bytes.data(), bytes.size(), decoded.data(), decoded.size() - 1), -1);
  EXPECT_EQ(DecodeUtf8(bytes.data(), bytes.size(), decoded.data(), decoded.size()), units);
  EXPECT_EQ(decoded, IcuDecode(bytes));

  const int needed = EncodeUtf8(decoded.data(), decoded.size(), nullptr, 0);
  ASSERT_EQ(needed, static_cast<int>(bytes.size()));
  // Guard bytes after the room: writing past it would change them.
  std::string encoded(bytes.size() + 8, '#');
  // The buffer is not refilled between the two calls, so the last comparison also shows a write
  // past the room by the refused one.
  EXPECT_EQ(EncodeUtf8(decoded.data(), decoded.size(), encoded.data(), bytes.size() - 1), -1);
  EXPECT_EQ(EncodeUtf8(decoded.data(), decoded.size(), encoded.data(), bytes.size()), needed);
  EXPECT_EQ(encoded, bytes + std::string(8, '#'));
}

}  // namespace
