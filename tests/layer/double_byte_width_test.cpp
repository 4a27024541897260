// Width mapping in the Windows double-byte pages: with room for any growth (as the module gives
// it) the layer maps in one pass through a width map of the page; with less it decodes, maps the
// units and encodes. Both must give what decoding, LCMapStringW and encoding give, for every
// character the page reads (every byte alone, every lead byte with every trail byte, a lead byte
// at the end and before a NUL), half-width marks after and before each of them, and random mixes
// of kana, ASCII and other characters; with the module's room, the least the one pass takes,
// exactly the room, one byte short and the size query. Nothing past the answer is written.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "code_page_services.h"
#include "linux/code_pages.h"
#include "platform.h"
#include "width_passes.h"

namespace {

using kl::linux_layer::CodePage;

constexpr UINT kDoubleBytePages[] = {932, 936, 949, 950};
constexpr char kGuard = '#';

std::string Name(UINT number, DWORD flag) {
  return "code page " + std::to_string(number) + (flag == LCMAP_FULLWIDTH ? ", full width" : ", half width");
}

// The text mapped into room for `capacity` bytes; "" for a mapping refused. What lies past the
// answer must stay as it was.
std::string MappedWithRoom(UINT number, DWORD flag, const std::string& text, int capacity) {
  std::string room(static_cast<std::size_t>(capacity) + 8, kGuard);
  const int written = kl::MapTextWidthInCodePage(number, flag, text.data(), static_cast<int>(text.size()),
                                                 capacity == 0 ? nullptr : &room[0], capacity);
  const std::size_t answer = written > 0 ? static_cast<std::size_t>(written) : 0;
  EXPECT_EQ(room.find_first_not_of(kGuard, answer), std::string::npos)
      << Name(number, flag) << ": written past the answer with room for " << capacity;
  room.resize(answer);
  return room;
}

// Holds the mapping of one text with each room to decoding, mapping and encoding; false at the
// first difference.
bool MapsAsThroughUnits(UINT number, DWORD flag, const std::string& text, const std::string& what) {
  CodePage& page = *kl::linux_layer::CodePageForNumber(number);
  const std::string expected = WidthThroughUnits(page, flag, text);
  const int count = static_cast<int>(text.size());
  const int needed = kl::MapTextWidthInCodePage(number, flag, text.data(), count, nullptr, 0);
  EXPECT_EQ(needed, static_cast<int>(expected.size())) << Name(number, flag) << ", size of " << what;
  for (const int capacity : {4 * count, 2 * count + 2, needed}) {
    EXPECT_EQ(MappedWithRoom(number, flag, text, capacity), expected)
        << Name(number, flag) << ", " << what << ", room for " << capacity;
  }
  if (needed > 1) {
    std::string room(static_cast<std::size_t>(needed - 1), kGuard);
    EXPECT_EQ(kl::MapTextWidthInCodePage(number, flag, text.data(), count, &room[0], needed - 1), 0)
        << Name(number, flag) << ", " << what << ", one byte short";
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  }
  return !testing::Test::HasFailure();
}

struct PageBytes {
  std::vector<unsigned char> leads, singles;
  std::vector<std::string> marks;  // the page's bytes of the half-width and spacing voiced marks
};

// The bytes of a unit in the page, "" where they do not read back as it.
std::string BytesOf(CodePage& page, WCHAR unit) {
  char bytes[2];
  const std::size_t length = page.double_byte->Write(unit, bytes);
  WCHAR back[2] = {};
  const int count = kl::linux_layer::DecodeBytes(page, bytes, length, back, 2);
  return count == 1 && back[0] == unit ? std::string(bytes, length) : std::string();
}

PageBytes BytesOfPage(CodePage& page) {
  PageBytes bytes;
  for (unsigned byte = 1; byte < 0x100; ++byte)
    (page.double_byte->rows[byte] != 0 ? bytes.leads : bytes.singles)
        .push_back(static_cast<unsigned char>(byte));
  for (const WCHAR mark : {0xFF9E, 0xFF9F, 0x309B, 0x309C, 0x3099, 0x309A}) {
    const std::string mark_bytes = BytesOf(page, mark);
    if (!mark_bytes.empty()) bytes.marks.push_back(mark_bytes);
  }
  return bytes;
}

TEST(DoubleByteWidth, EveryCharacterAloneAndWithMarksMapsAsThroughUnits) {
  for (const UINT number : kDoubleBytePages) {
    CodePage* page = kl::linux_layer::CodePageForNumber(number);
    ASSERT_NE(page, nullptr) << number;
    ASSERT_NE(page->double_byte, nullptr) << number;
    const PageBytes bytes = BytesOfPage(*page);
    // Every byte alone: a lead byte before a NUL; and long enough for ASCII a word at a time.
    std::string alone = std::string(1, '\0') + "ASCII text, a word at a time\\~";
    for (unsigned byte = 0; byte < 0x100; ++byte) {
      alone += static_cast<char>(byte);
      if (page->double_byte->rows[byte] != 0) alone += '\0';
    }
    for (const DWORD flag : {LCMAP_FULLWIDTH, LCMAP_HALFWIDTH}) {
      ASSERT_TRUE(MapsAsThroughUnits(number, flag, alone, "every byte alone"));
      for (const unsigned char lead : bytes.leads) {
        const std::string what = "lead byte " + std::to_string(lead);
        const std::string lead_alone(1, static_cast<char>(lead));
        ASSERT_TRUE(MapsAsThroughUnits(number, flag, lead_alone, what + " alone"));
        ASSERT_TRUE(MapsAsThroughUnits(number, flag, "text ending in a lead byte " + lead_alone, what + " at the end"));
        std::string pairs;
        for (unsigned trail = 1; trail < 0x100; ++trail) pairs += lead_alone + static_cast<char>(trail);
        ASSERT_TRUE(MapsAsThroughUnits(number, flag, pairs, what + " with every trail byte"));
        for (const std::string& mark : bytes.marks) {
          std::string marked = mark;  // a mark first, with nothing before it
          for (unsigned trail = 1; trail < 0x100; ++trail) marked += lead_alone + static_cast<char>(trail) + mark;
          ASSERT_TRUE(MapsAsThroughUnits(number, flag, marked, what + " with every trail byte, each before a mark"));
        }
      }
      for (const std::string& mark : bytes.marks) {
        std::string marked;
        for (const unsigned char single : bytes.singles) marked += static_cast<char>(single) + mark + mark;
        ASSERT_TRUE(MapsAsThroughUnits(number, flag, marked, "every single byte before two marks"));
      }
    }
  }
}

// Random texts of kana with and without marks, ASCII runs, NULs, lead and trail bytes alone
// and in pairs, signs the pages hold in other forms; the same on every run.
TEST(DoubleByteWidth, RandomMixesMapAsThroughUnits) {
  const WCHAR units[] = {
      0x30AC, 0x30D1, 0x30F0, 0x30FD, 0x30F8, 0x30AB, 0x30CF, 0x30A6, 0x30FB,  // ガ パ ヰ ヽ ヸ カ ハ ウ ・
      0xFF76, 0xFF8A, 0xFF73, 0xFF9E, 0xFF9F, 0xFF70, 0xFF61,                  // ｶ ﾊ ｳ ﾞ ﾟ ｰ ｡
      0x304B, 0x309B, 0x309C, 0x3099, 0xFF21, 0x3000, 0x00A5, 0x00A2, 0xFFE0,  // か ゛ ゜, Ａ, ¥ ¢ ￠
      0x201C, 0x2018, 0xFF3C, 0x4E00, 0xAC00, 0x3131, 0xFFE5, 0x2015, 0xFF5E};
  std::mt19937 random(25122026);
  for (const UINT number : kDoubleBytePages) {
    CodePage& page = *kl::linux_layer::CodePageForNumber(number);
    const PageBytes bytes = BytesOfPage(page);
    std::vector<std::string> pieces = {"a", "The quick brown fox ", "\\", "~", " ", std::string(1, '\0'), "0123456789"};
    for (const WCHAR unit : units) {
      const std::string unit_bytes = BytesOf(page, unit);
      if (!unit_bytes.empty()) pieces.push_back(unit_bytes);
    }
    for (int round = 0; round < 3000; ++round) {
      std::string text;
      const int count = 1 + static_cast<int>(random() % 40);
      for (int i = 0; i < count; ++i) {
        switch (random() % 8) {
          case 0: text += static_cast<char>(bytes.leads[random() % bytes.leads.size()]); break;
          case 1: text += static_cast<char>(bytes.singles[random() % bytes.singles.size()]); break;
          case 2: text += static_cast<char>(bytes.leads[random() % bytes.leads.size()]);
                  text += static_cast<char>(0x40 + random() % 0xC0); break;
          default: text += pieces[random() % pieces.size()];
        }
      }
      for (const DWORD flag : {LCMAP_FULLWIDTH, LCMAP_HALFWIDTH})
        ASSERT_TRUE(MapsAsThroughUnits(number, flag, text, "round " + std::to_string(round)));
    }
  }
}

}  // namespace
