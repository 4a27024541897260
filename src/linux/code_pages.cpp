#include "code_pages.h"

#include "ascii_runs.h"
#include "utf8_text.h"
#include "windows_code_pages.h"

#include <langinfo.h>
#include <unicode/uchar.h>
#include <unicode/ucnv_cb.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kl::linux_layer {
namespace {

#include "windows_code_pages.inc"

}  // namespace

// A Windows ANSI code page's record, and for a double-byte page the tables made from it.
struct WindowsPageData {
  const WindowsCodePage* page;
  std::unique_ptr<const DoubleByteTables> double_byte;  // null for a single-byte page
};

const WindowsCodePage* WindowsCodePageFor(const char* codeset) {
  for (const WindowsCodePage& page : kWindowsCodePages)
    if (std::strcmp(page.codeset, codeset) == 0) return &page;
  return nullptr;
}

namespace {

// The value of key in sorted ranges; false when no range holds it.
bool FindInRanges(const CodePageRange* ranges, std::size_t count, unsigned key, WCHAR& value) {
  const CodePageRange* end = ranges + count;
  const CodePageRange* after = std::upper_bound(
      ranges, end, key, [](unsigned k, const CodePageRange& range) { return k < range.first; });
  if (after == ranges || key > after[-1].last) return false;
  value = static_cast<WCHAR>(after[-1].value + (key - after[-1].first));
  return true;
}

template <class Mark>
void MarkRanges(const CodePageRange* ranges, std::size_t count, Mark mark) {
  for (std::size_t i = 0; i < count; ++i)
    for (unsigned key = ranges[i].first; key <= ranges[i].last; ++key) mark(key);
}

std::unique_ptr<const DoubleByteTables> MakeDoubleByteTables(const WindowsCodePage& recorded);

// Built once per Windows code page and shared by every thread.
WindowsPageData* SharedWindowsPageData(const WindowsCodePage* page) {
  static WindowsPageData* data[std::size(kWindowsCodePages)];
  static std::once_flag built[std::size(kWindowsCodePages)];
  const std::size_t index = static_cast<std::size_t>(page - kWindowsCodePages);
  std::call_once(built[index], [&] {
    auto* made = new WindowsPageData();  // lives as long as the process
    made->page = page;
    if (page->lead_ranges[0] != '\0') made->double_byte = MakeDoubleByteTables(*page);
    data[index] = made;
  });
  return data[index];
}

constexpr WCHAR kReplacementUnit = 0xFFFD;
// What other multi-byte codesets give for bytes they cannot read: KATAKANA MIDDLE DOT, as
// Windows' 932 does (the Windows pages take their own default from the record).
constexpr WCHAR kMultiByteDefaultUnit = 0x30FB;
constexpr char kDefaultByte = '?';  // what Windows writes for a character a code page lacks

thread_local DWORD last_error_code = 0;

bool FitsInt(std::size_t count) {
  return count <= static_cast<std::size_t>(std::numeric_limits<int>::max());
}

// ICU's outcome as the count the layer returns: with no room, the count needed.
int ConversionCount(UErrorCode error, int32_t written, std::size_t capacity) {
  if (error == U_BUFFER_OVERFLOW_ERROR) return capacity == 0 ? written : -1;
  return U_FAILURE(error) ? -1 : written;
}

// Invalid or unassigned bytes become one default unit for each sequence ICU reports. (Windows
// would also swallow a byte that cannot follow a lead byte, "82 20" giving one unit, where ICU
// reads that byte again; the Windows double-byte pages read through their tables instead.)
void ReplaceInvalidBytes(const void* context, UConverterToUnicodeArgs* args, const char*, int32_t,
                         UConverterCallbackReason reason, UErrorCode* error) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close, clone: nothing to write
  *error = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, static_cast<const WCHAR*>(context), 1, 0, error);
}

// A character the code page lacks becomes one default byte per UTF-16 unit: Windows writes
// "??" for a surrogate pair.
void ReplaceMissingCharacters(const void*, UConverterFromUnicodeArgs* args, const UChar*,
                              int32_t length, UChar32, UConverterCallbackReason reason,
                              UErrorCode* error) {
  if (reason > UCNV_IRREGULAR) return;
  *error = U_ZERO_ERROR;
  const char defaults[2] = {kDefaultByte, kDefaultByte};
  ucnv_cbFromUWriteBytes(args, defaults, length > 1 ? 2 : 1, 0, error);
}

// A Windows page's tables take the record's readings and writings over what ICU gives, which
// is then ICU's without its own fallbacks; elsewhere Windows' best-fit replacements are
// ICU's fallbacks. The default unit and byte for the rest.
UConverter* OpenConverter(const char* codeset, const WindowsCodePage* windows) {
  UErrorCode error = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(windows != nullptr ? windows->icu_name : codeset, &error);
  if (U_FAILURE(error)) {
    error = U_ZERO_ERROR;
    converter = ucnv_open("US-ASCII", &error);
    if (U_FAILURE(error)) return nullptr;
  }
  ucnv_setFallback(converter, windows == nullptr);
  const WCHAR* default_unit = windows != nullptr                  ? &windows->default_unit
                              : ucnv_getMaxCharSize(converter) > 1 ? &kMultiByteDefaultUnit
                                                                   : &kReplacementUnit;
  ucnv_setToUCallBack(converter, ReplaceInvalidBytes, default_unit, nullptr, nullptr, &error);
  ucnv_setFromUCallBack(converter, ReplaceMissingCharacters, nullptr, nullptr, nullptr, &error);
  return converter;
}

WCHAR DecodeOneByte(UConverter* converter, unsigned char byte) {
  UErrorCode error = U_ZERO_ERROR;
  UChar units[4];
  const char source = static_cast<char>(byte);
  const int32_t count = ucnv_toUChars(converter, units, 4, &source, 1, &error);
  return (U_SUCCESS(error) && count == 1) ? units[0] : kReplacementUnit;
}

// The longest runs of keys 0 to count - 1 whose values lie at one offset from them, for the
// vector kernels. Every run costs each block of the kernels as much, so only a few long ones:
// the rest goes through the table.
template <class ValueOf>
UnitRuns LongestRuns(unsigned count, ValueOf value_of, std::size_t most_runs = kSingleByteMostRuns) {
  constexpr unsigned kShortestRun = 16;
  struct Run {
    unsigned first, last;
  };
  std::vector<Run> runs;
  const auto offset_of = [&](unsigned key) { return static_cast<char16_t>(value_of(key) - key); };
  for (unsigned first = 0; first < count;) {
    unsigned last = first;
    while (last + 1 < count && offset_of(last + 1) == offset_of(first)) ++last;
    if (last - first + 1 >= kShortestRun) runs.push_back({first, last});
    first = last + 1;
  }
  std::stable_sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) {
    return a.last - a.first > b.last - b.first;
  });
  UnitRuns longest;
  for (std::size_t i = 0; i < runs.size() && i < most_runs; ++i)
    longest.Add(static_cast<char16_t>(runs[i].first), static_cast<char16_t>(runs[i].last),
                offset_of(runs[i].first));
  return longest;
}

// Built once per codeset and shared by every thread; never changed afterwards.
const SingleByteTables* SharedSingleByteTables(const std::string& codeset, CodePage& page) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<SingleByteTables>>* tables_by_codeset =
      new std::map<std::string, std::unique_ptr<SingleByteTables>>();  // lives as long as the process
  std::lock_guard<std::mutex> lock(mutex);
  auto found = tables_by_codeset->find(codeset);
  if (found != tables_by_codeset->end()) return found->second.get();

  auto tables = std::make_unique<SingleByteTables>();
  for (int byte = 0; byte < 256; ++byte) tables->to_unicode[byte] = DecodeOneByte(page.converter, byte);
  if (page.windows != nullptr)
    for (unsigned byte = 0; byte < 256; ++byte)
      FindInRanges(page.windows->page->reads, page.windows->page->read_count, byte,
                   tables->to_unicode[byte]);
  // Every unit at once: a single-byte converter writes one byte for each unit.
  std::vector<UChar> units(0x10000);
  for (unsigned unit = 0; unit < 0x10000; ++unit) units[unit] = static_cast<UChar>(unit);
  std::memset(tables->from_unicode, kDefaultByte, sizeof tables->from_unicode);
  for (const auto& [first, end] : {std::pair<unsigned, unsigned>{0, 0xD800}, {0xE000, 0x10000}}) {
    UErrorCode error = U_ZERO_ERROR;
    ucnv_fromUChars(page.converter, reinterpret_cast<char*>(tables->from_unicode + first),
                    static_cast<int32_t>(end - first), units.data() + first,
                    static_cast<int32_t>(end - first), &error);
  }
  if (page.windows != nullptr)
    MarkRanges(page.windows->page->writes, page.windows->page->write_count, [&](unsigned unit) {
      WCHAR byte = 0;
      FindInRanges(page.windows->page->writes, page.windows->page->write_count, unit, byte);
      tables->from_unicode[unit] = static_cast<unsigned char>(byte);
    });
  page.tables = tables.get();  // the encodings below go through these tables
  for (int byte = 0; byte < 256; ++byte) {
    const WCHAR unit = tables->to_unicode[byte];
    char mapped[4];
    const WCHAR upper = static_cast<WCHAR>(UpperCodePoint(unit));
    const WCHAR lower = static_cast<WCHAR>(LowerCodePoint(unit));
    // Every character, mapped or not, as the page writes it (best fit included); bytes that
    // are no character stay.
    const bool valid = unit != kReplacementUnit;
    tables->upper[byte] = valid && EncodeWithBestFit(page, upper, mapped) == 1
                              ? static_cast<unsigned char>(mapped[0]) : static_cast<unsigned char>(byte);
    tables->lower[byte] = valid && EncodeWithBestFit(page, lower, mapped) == 1
                              ? static_cast<unsigned char>(mapped[0]) : static_cast<unsigned char>(byte);
  }
  tables->read_runs = LongestRuns(
      256, [&](unsigned byte) { return tables->to_unicode[byte]; });
  tables->write_runs = LongestRuns(
      0x10000, [&](unsigned unit) { return tables->from_unicode[unit]; });
  tables->upper_runs = ByteMapRuns(tables->upper);
  tables->lower_runs = ByteMapRuns(tables->lower);
  for (const bool upper : {false, true}) {
    unsigned char* unit_case = tables->unit_case[upper];
    for (unsigned byte = 0; byte < 256; ++byte)
      unit_case[byte] = tables->from_unicode[MapUnit(CaseTableFor(upper), tables->to_unicode[byte])];
    tables->unit_case_runs[upper] = ByteMapRuns(unit_case);
  }
  const SingleByteTables* result = tables.get();
  tables_by_codeset->emplace(codeset, std::move(tables));
  return result;
}

int DecodeWithPage(CodePage& page, const char* source, std::size_t count, WCHAR* target,
                   std::size_t capacity);
int EncodeWithPage(CodePage& page, const WCHAR* source, std::size_t count, char* target,
                   std::size_t capacity);

// Whether the page reads and writes bytes 00-7F as U+0000-U+007F (not so where 5C is the yen
// sign, as in some Shift_JIS tables).
bool HasAsciiIdentity(CodePage& page) {
  char bytes[128];
  WCHAR units[128];
  for (int byte = 0; byte < 128; ++byte) bytes[byte] = static_cast<char>(byte);
  if (DecodeWithPage(page, bytes, 128, units, 128) != 128) return false;
  for (int byte = 0; byte < 128; ++byte)
    if (units[byte] != byte) return false;
  char back[512];
  return EncodeWithPage(page, units, 128, back, sizeof back) == 128 &&
         std::memcmp(back, bytes, 128) == 0;
}

// ICU's converter of a Windows page as its tables are made from it: without its own fallbacks,
// and stopping at what it cannot convert. Null when ICU has no such converter.
UConverter* OpenStrictConverter(const char* name) {
  UErrorCode error = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(name, &error);
  if (U_FAILURE(error)) return nullptr;
  ucnv_setFallback(converter, false);
  ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
  ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
  return converter;
}

// What a key reads as on its own: the record's unit, else ICU's when it reads exactly one
// character, else the page's default unit.
WCHAR ReadKey(UConverter* strict, const WindowsCodePage& recorded, unsigned key) {
  WCHAR unit = recorded.default_unit;
  if (FindInRanges(recorded.reads, recorded.read_count, key, unit)) return unit;
  const char bytes[2] = {static_cast<char>(key >> 8), static_cast<char>(key & 0xFF)};
  const std::size_t length = CharacterLength(key);
  UErrorCode error = U_ZERO_ERROR;
  UChar read[4];
  const int32_t count = ucnv_toUChars(strict, read, 4, bytes + 2 - length,
                                      static_cast<int32_t>(length), &error);
  return U_SUCCESS(error) && count == 1 ? read[0] : recorded.default_unit;
}

// The key a unit is written as: the record's (Windows' best fit), else ICU's, else the default
// byte.
std::uint16_t WriteKey(UConverter* strict, const WindowsCodePage& recorded, WCHAR unit) {
  WCHAR key = kDefaultByte;
  if (FindInRanges(recorded.writes, recorded.write_count, unit, key)) return key;
  char bytes[4];
  UErrorCode error = U_ZERO_ERROR;
  const int32_t length = ucnv_fromUChars(strict, bytes, 4, &unit, 1, &error);
  if (U_FAILURE(error) || length < 1 || length > 2) return kDefaultByte;
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  return static_cast<std::uint16_t>(length == 2 ? b[0] << 8 | b[1] : b[0]);
}

// The runs of a lead's trails, longest first, at least kShortestShift long, whose pairs case
// writes as the same lead and the trail moved by one offset.
std::vector<TrailShift> TrailShiftsOf(const DoubleByteTables& tables,
                                      const std::bitset<DoubleByteTables::kMaxRows * 256>& writes,
                                      const CaseTable& case_table, unsigned lead) {
  constexpr unsigned kShortestShift = 4;
  // The offset the pair with this trail moves by, or none (-1).
  const auto offset_at = [&](unsigned trail) {
    const unsigned slot = tables.rows[lead] << 8 | trail;
    char written[2];
    if (!writes[slot] || tables.Write(MapUnit(case_table, tables.units[slot]), written) != 2 ||
        static_cast<unsigned char>(written[0]) != lead)
      return -1;
    return static_cast<int>((static_cast<unsigned char>(written[1]) - trail) & 0xFF);
  };
  std::vector<TrailShift> shifts;
  for (unsigned trail = 1; trail < 256;) {
    const int offset = offset_at(trail);
    unsigned end = trail + 1;
    while (offset > 0 && end < 256 && offset_at(end) == offset) ++end;
    if (offset > 0 && end - trail >= kShortestShift)
      shifts.push_back({static_cast<unsigned char>(trail), static_cast<unsigned char>(end - trail - 1),
                        static_cast<unsigned char>(offset)});
    trail = end;
  }
  std::stable_sort(shifts.begin(), shifts.end(), [](const TrailShift& a, const TrailShift& b) { return a.span > b.span; });
  return shifts;
}

// The kernel's form of one case's writes, when the bytes alone are as it takes them: ASCII
// letters of that case move by 0x20 and no other byte alone writes. The two largest groups of
// leads whose pairs write at the same trails share a set (in 932 the ideographs' rows, which
// write at the trails of no character); of the other leads those with the most quiet pairs are
// hot (in 932 the punctuation, the kana and the rows of ideographs with gaps, and the rows of
// letters, whose shifts the kernel writes). Leads with fewer pairs the kernel takes than
// kFewestQuietPairs are left to the loop.
std::optional<DoubleByteCaseMap> MakeDoubleByteCaseMap(const DoubleByteTables& tables,
                                                       const std::bitset<DoubleByteTables::kMaxRows * 256>& writes,
                                                       const CaseTable& case_table, bool upper) {
  constexpr unsigned kFewestQuietPairs = 16;
  DoubleByteCaseMap map;
  map.first_letter = upper ? 'a' : 'A';
  for (unsigned byte = 0; byte < 256; ++byte) {
    const bool letter = byte >= map.first_letter && byte < map.first_letter + 26u;
    if (tables.rows[byte] != 0) {
      map.leads.Add(byte);
      continue;
    }
    if (writes[byte] != letter) return std::nullopt;
    if (letter && (MapUnit(case_table, tables.units[byte]) != (byte ^ 0x20) || tables.keys[byte ^ 0x20] != (byte ^ 0x20)))
      return std::nullopt;
  }
  // The trails 1-FF at which each lead's pairs write; a NUL is no trail.
  struct Group {
    std::bitset<256> trails;
    std::vector<unsigned> leads;
    std::size_t quiet() const { return 255 - trails.count(); }
  };
  std::vector<Group> groups;
  for (unsigned lead = 0; lead < 256; ++lead) {
    if (tables.rows[lead] == 0) continue;
    std::bitset<256> trails;
    for (unsigned trail = 1; trail < 256; ++trail) trails[trail] = writes[tables.rows[lead] << 8 | trail];
    const auto same = std::find_if(groups.begin(), groups.end(), [&](const Group& group) { return group.trails == trails; });
    if (same != groups.end()) same->leads.push_back(lead);
    else groups.push_back({trails, {lead}});
  }
  groups.erase(std::remove_if(groups.begin(), groups.end(),
                              [](const Group& group) { return group.quiet() < kFewestQuietPairs; }),
               groups.end());
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
    return a.leads.size() > b.leads.size() || (a.leads.size() == b.leads.size() && a.quiet() > b.quiet());
  });
  const auto add_trails = [](ByteSet& set, const std::bitset<256>& trails) {
    for (unsigned trail = 1; trail < 256; ++trail)
      if (trails[trail]) set.Add(trail);
  };
  struct HotLead {
    const Group* group;
    unsigned lead;
    std::vector<TrailShift> shifts;  // longest first
    std::size_t taken;               // quiet pairs and shifted ones
  };
  std::vector<HotLead> hot_leads;
  for (const Group& group : groups) {
    if (group.leads.size() > 1 && map.shared_count < DoubleByteCaseMap::kMostSharedSets) {
      for (const unsigned lead : group.leads) map.shared_leads[map.shared_count].Add(lead);
      add_trails(map.shared_writes[map.shared_count++], group.trails);
      continue;
    }
    for (const unsigned lead : group.leads) {
      std::vector<TrailShift> shifts = TrailShiftsOf(tables, writes, case_table, lead);
      if (shifts.size() > DoubleByteCaseMap::kMostShiftsPerLead) shifts.resize(DoubleByteCaseMap::kMostShiftsPerLead);
      std::size_t taken = group.quiet();
      for (const TrailShift& shift : shifts) taken += shift.span + 1u;
      hot_leads.push_back({&group, lead, std::move(shifts), taken});
    }
  }
  std::stable_sort(hot_leads.begin(), hot_leads.end(), [](const HotLead& a, const HotLead& b) { return a.taken > b.taken; });
  for (const HotLead& lead : hot_leads) {
    if (map.hot_count == DoubleByteCaseMap::kMostHotLeads) break;
    map.hot_lead[map.hot_count] = static_cast<unsigned char>(lead.lead);
    map.shift_count[map.hot_count] = lead.shifts.size();
    std::copy(lead.shifts.begin(), lead.shifts.end(), map.shifts[map.hot_count]);
    add_trails(map.hot_writes[map.hot_count++], lead.group->trails);
  }
  return map;
}

// Made once per double-byte Windows page, one ICU call for each byte, pair and unit.
std::unique_ptr<const DoubleByteTables> MakeDoubleByteTables(const WindowsCodePage& recorded) {
  UConverter* strict = OpenStrictConverter(recorded.icu_name);
  if (strict == nullptr) return nullptr;
  auto tables = std::make_unique<DoubleByteTables>();
  unsigned char lead_of_row[DoubleByteTables::kMaxRows] = {};
  unsigned row_count = 1;
  for (const char* range = recorded.lead_ranges; range[0] != '\0'; range += 2)
    for (unsigned byte = static_cast<unsigned char>(range[0]);
         byte <= static_cast<unsigned char>(range[1]) && row_count < DoubleByteTables::kMaxRows;
         ++byte) {
      lead_of_row[row_count] = static_cast<unsigned char>(byte);
      tables->rows[byte] = static_cast<std::uint8_t>(row_count++);
    }
  const auto key_of_slot = [&](unsigned slot) {
    return slot > 0xFF ? lead_of_row[slot >> 8] << 8 | (slot & 0xFF) : slot;
  };
  tables->units.assign(row_count * 256, recorded.default_unit);
  for (unsigned slot = 0; slot < row_count * 256; ++slot)
    if (SlotReached(slot)) tables->units[slot] = ReadKey(strict, recorded, key_of_slot(slot));
  for (unsigned unit = 0; unit < 0x10000; ++unit)
    tables->keys[unit] = WriteKey(strict, recorded, static_cast<WCHAR>(unit));
  ucnv_close(strict);

  // A character is rewritten when its unit is written as other bytes of the same length that
  // read back as that unit.
  for (unsigned slot = 0x80; slot < row_count * 256; ++slot) {
    const bool lead_byte_alone = slot <= 0xFF && tables->rows[slot] != 0;
    if (!SlotReached(slot) || lead_byte_alone) continue;
    const WCHAR unit = tables->units[slot];
    const unsigned key = tables->keys[unit];
    const std::size_t length = CharacterLength(key);
    if (key == key_of_slot(slot) || length != CharacterLength(slot)) continue;
    const unsigned char bytes[2] = {static_cast<unsigned char>(key >> 8),
                                    static_cast<unsigned char>(key & 0xFF)};
    const unsigned back = tables->SlotAt(bytes + 2 - length, length, 0);
    tables->rewritten[slot] = CharacterLength(back) == length && tables->units[back] == unit;
  }
  for (const bool upper : {false, true}) {
    const CaseTable& case_table = CaseTableFor(upper);
    for (unsigned slot = 0; slot < row_count * 256; ++slot) {
      const WCHAR unit = tables->units[slot];
      tables->case_writes[upper][slot] = MapUnit(case_table, unit) != unit || tables->rewritten[slot];
      tables->unit_case_writes[upper][slot] = SlotReached(slot) && tables->keys[MapUnit(case_table, unit)] != key_of_slot(slot);
    }
    for (const bool unit_case : {false, true})
      tables->case_kernel_maps[unit_case][upper] = MakeDoubleByteCaseMap(
          *tables, unit_case ? tables->unit_case_writes[upper] : tables->case_writes[upper], case_table, upper);
  }
  return tables;
}

struct ThreadCodePageEntry {
  std::string codeset;
  CodePage page{};
  ~ThreadCodePageEntry() {
    if (page.converter != nullptr) ucnv_close(page.converter);
  }
};

// The codeset of the C and POSIX locales, which a service started with no locale runs in.
constexpr char kAsciiCodeset[] = "ANSI_X3.4-1968";

std::unique_ptr<ThreadCodePageEntry> OpenCodePage(const char* codeset) {
  auto entry = std::make_unique<ThreadCodePageEntry>();
  entry->codeset = codeset;
  // Windows has no ASCII ANSI code page; a C locale (no locale set, or one that is not
  // installed) stands for the system default, which on Linux is UTF-8.
  const bool ascii = std::strcmp(codeset, kAsciiCodeset) == 0;
  const WindowsCodePage* recorded = ascii ? nullptr : WindowsCodePageFor(codeset);
  const WindowsPageData* windows = recorded != nullptr ? SharedWindowsPageData(recorded) : nullptr;
  if (windows != nullptr && windows->double_byte != nullptr) {
    // Read and written through the shared tables alone: no converter of the thread's own.
    entry->page.kind = CodePageKind::kMultiByte;
    entry->page.double_byte = windows->double_byte.get();
    entry->page.windows = windows;
    entry->page.ascii_identity = HasAsciiIdentity(entry->page);
    return entry;
  }
  UConverter* converter = ascii ? nullptr : OpenConverter(codeset, recorded);
  if (converter != nullptr && ucnv_getType(converter) == UCNV_UTF8) {
    ucnv_close(converter);
    converter = nullptr;
  }
  if (converter == nullptr) {
    entry->page.kind = CodePageKind::kUtf8;
    entry->page.ascii_identity = true;
    return entry;
  }
  entry->page.converter = converter;
  entry->page.windows = windows;
  if (ucnv_getMaxCharSize(converter) == 1) {
    entry->page.kind = CodePageKind::kSingleByte;
    entry->page.tables = SharedSingleByteTables(entry->codeset, entry->page);
  } else {
    entry->page.kind = CodePageKind::kMultiByte;
  }
  entry->page.ascii_identity = HasAsciiIdentity(entry->page);
  return entry;
}

}  // namespace

CodePage& CodePageForCodeset(const char* codeset) {
  // A thread meets few codesets; the last one used is nearly always the one asked for.
  thread_local std::vector<std::unique_ptr<ThreadCodePageEntry>> entries;
  thread_local ThreadCodePageEntry* last = nullptr;
  if (last != nullptr && last->codeset == codeset) return last->page;
  for (auto& entry : entries) {
    if (entry->codeset == codeset) {
      last = entry.get();
      return last->page;
    }
  }
  entries.push_back(OpenCodePage(codeset));
  last = entries.back().get();
  return last->page;
}

namespace {

// The codesets of the Windows code pages that are no ANSI code page, as ICU names them.
struct NumberedCodeset {
  UINT number;
  const char* codeset;
};
constexpr NumberedCodeset kOtherCodePages[] = {
    {CP_UTF8, "UTF-8"},       {20127, "US-ASCII"},     {20866, "KOI8-R"},
    {21866, "KOI8-U"},        {20932, "EUC-JP"},       {54936, "GB18030"},
    {28591, "ISO-8859-1"},    {28592, "ISO-8859-2"},   {28593, "ISO-8859-3"},
    {28594, "ISO-8859-4"},    {28595, "ISO-8859-5"},   {28596, "ISO-8859-6"},
    {28597, "ISO-8859-7"},    {28598, "ISO-8859-8"},   {28599, "ISO-8859-9"},
    {28603, "ISO-8859-13"},   {437, "IBM437"},         {737, "IBM737"},
    {775, "IBM775"},          {850, "IBM850"},         {852, "IBM852"},
    {855, "IBM855"},          {857, "IBM857"},         {858, "IBM00858"},
    {860, "IBM860"},          {861, "IBM861"},         {862, "IBM862"},
    {863, "IBM863"},          {864, "IBM864"},         {865, "IBM865"},
    {866, "IBM866"},          {869, "IBM869"},
};

const char* CodesetOfNumber(UINT number) {
  for (const WindowsCodePage& page : kWindowsCodePages)
    if (page.number == number) return page.codeset;
  for (const NumberedCodeset& page : kOtherCodePages)
    if (page.number == number) return page.codeset;
  return nullptr;
}

}  // namespace

CodePage* CodePageForNumber(UINT code_page) {
  if (code_page == CP_ACP || code_page == CP_THREAD_ACP) return &ThreadCodePage();
  // A routine asks for the same page on every call.
  thread_local UINT last_number = CP_THREAD_ACP;
  thread_local CodePage* last_page = nullptr;
  if (last_page != nullptr && last_number == code_page) return last_page;
  const char* codeset = CodesetOfNumber(code_page);
  if (codeset == nullptr) return nullptr;
  last_number = code_page;
  last_page = &CodePageForCodeset(codeset);
  return last_page;
}

CodePage& ThreadCodePage() {
  // glibc answers for the calling thread's locale (uselocale) or else the global one.
  return CodePageForCodeset(nl_langinfo(CODESET));
}

namespace {

// ICU's reading of multi-byte text; offsets (with room for every unit) get each unit's byte
// offset. With no capacity, the count needed.
int IcuDecode(CodePage& page, const char* source, std::size_t count, WCHAR* target,
              std::size_t capacity, int32_t* offsets) {
  UErrorCode error = U_ZERO_ERROR;
  if (capacity == 0) {
    const int32_t needed = ucnv_toUChars(page.converter, nullptr, 0, source,
                                         static_cast<int32_t>(count), &error);
    return ConversionCount(error, needed, 0);
  }
  ucnv_resetToUnicode(page.converter);
  UChar* out = target;
  const char* in = source;
  ucnv_toUnicode(page.converter, &out, target + capacity, &in, source + count, offsets, true, &error);
  if (U_FAILURE(error)) return -1;
  return static_cast<int32_t>(out - target);
}

int IcuEncode(CodePage& page, const WCHAR* source, std::size_t count, char* target,
              std::size_t capacity) {
  UErrorCode error = U_ZERO_ERROR;
  const int32_t written = ucnv_fromUChars(page.converter, target, static_cast<int32_t>(capacity),
                                          source, static_cast<int32_t>(count), &error);
  return ConversionCount(error, written, capacity);
}

// Units with room for two bytes each, as the module gives it: no room to check, and each
// unit's key stored as two bytes without a branch, the lead first (for one byte: the byte, and
// one that the next unit overwrites); the last unit writes only its own bytes. (Reading keeps
// its one loop: without branches each character waits for the length of the one before it, and
// without the room check it measured no faster.)
std::size_t EncodeDoubleByteWithRoom(const DoubleByteTables& tables, const WCHAR* source,
                                     std::size_t count, char* target) {
  char* out = target;
  for (std::size_t at = 0; at + 1 < count; ++at) {
    const std::uint16_t key = tables.keys[source[at]];
    const bool two = key > 0xFF;
    const std::uint16_t stored = two ? __builtin_bswap16(key) : key;
    std::memcpy(out, &stored, sizeof stored);  // little-endian: the low byte first
    out += 1 + static_cast<std::size_t>(two);
  }
  if (count > 0) out += tables.Write(source[count - 1], out);
  return static_cast<std::size_t>(out - target);
}

// Multi-byte text: a Windows page through its tables, one unit for each character; another
// codeset through ICU's converter.
int DecodeMultiByte(CodePage& page, const char* source, std::size_t count, WCHAR* target,
                    std::size_t capacity, int32_t* offsets) {
  if (page.double_byte == nullptr) return IcuDecode(page, source, count, target, capacity, offsets);
  const DoubleByteTables& tables = *page.double_byte;
  const auto* bytes = reinterpret_cast<const unsigned char*>(source);
  std::size_t written = 0;
  if (capacity == 0) {
    for (std::size_t at = 0; at < count; ++written)
      at += CharacterLength(tables.SlotAt(bytes, count, at));
  } else {
    for (std::size_t at = 0; at < count; ++written) {
      if (written == capacity) return -1;
      const unsigned slot = tables.SlotAt(bytes, count, at);
      target[written] = tables.units[slot];
      if (offsets != nullptr) offsets[written] = static_cast<int32_t>(at);
      at += CharacterLength(slot);
    }
  }
  return FitsInt(written) ? static_cast<int>(written) : -1;
}

// Text in a multi-byte code page: a Windows page through its tables, another codeset through
// ICU's converter.
int EncodeWithConverter(CodePage& page, const WCHAR* source, std::size_t count, char* target,
                        std::size_t capacity) {
  if (page.double_byte == nullptr) return IcuEncode(page, source, count, target, capacity);
  const DoubleByteTables& tables = *page.double_byte;
  std::size_t written = 0;
  if (capacity == 0) {
    for (std::size_t at = 0; at < count; ++at) written += CharacterLength(tables.keys[source[at]]);
  } else if (capacity / 2 >= count) {
    written = EncodeDoubleByteWithRoom(tables, source, count, target);
  } else {
    for (std::size_t at = 0; at < count; ++at) {
      if (capacity - written < CharacterLength(tables.keys[source[at]])) return -1;
      written += tables.Write(source[at], target + written);
    }
  }
  return FitsInt(written) ? static_cast<int>(written) : -1;
}

}  // namespace

UnitRuns ByteMapRuns(const unsigned char* byte_of_byte) {
  return LongestRuns(256, [&](unsigned byte) { return byte_of_byte[byte]; }, kSingleByteMostMapRuns);
}

void MapBytesThroughTable(char* text, std::size_t length, const unsigned char* byte_of_byte, const UnitRuns& runs) {
  auto* bytes = reinterpret_cast<unsigned char*>(text);
  if (const SingleByteKernels* kernels = ChosenSingleByteKernels())
    kernels->map(bytes, length, byte_of_byte, runs);
  else
    for (std::size_t i = 0; i < length; ++i) bytes[i] = byte_of_byte[bytes[i]];
}

// One unit a byte: the kernels take whatever they can, the table loops the rest (a short text,
// or a page without runs, where the kernels would look up every unit in the table anyway).
int DecodeSingleByteWith(const SingleByteKernels* kernels, const SingleByteTables& tables,
                         const char* source, std::size_t count, WCHAR* target, std::size_t capacity) {
  if (!FitsInt(count)) return -1;
  if (capacity == 0) return static_cast<int>(count);
  if (capacity < count) return -1;
  const auto* bytes = reinterpret_cast<const unsigned char*>(source);
  if (kernels != nullptr && count >= kSingleByteKernelUnits && tables.read_runs.count != 0)
    kernels->decode(bytes, count, target, tables.to_unicode, tables.read_runs);
  else
    for (std::size_t i = 0; i < count; ++i) target[i] = tables.to_unicode[bytes[i]];
  return static_cast<int>(count);
}

int EncodeSingleByteWith(const SingleByteKernels* kernels, const SingleByteTables& tables,
                         const WCHAR* source, std::size_t count, char* target, std::size_t capacity) {
  if (!FitsInt(count)) return -1;
  if (capacity == 0) return static_cast<int>(count);
  if (capacity < count) return -1;
  auto* bytes = reinterpret_cast<unsigned char*>(target);
  if (kernels != nullptr && count >= kSingleByteKernelUnits && tables.write_runs.count != 0)
    kernels->encode(source, count, bytes, tables.from_unicode, tables.write_runs);
  else
    for (std::size_t i = 0; i < count; ++i) bytes[i] = tables.from_unicode[source[i]];
  return static_cast<int>(count);
}

namespace {

int DecodeWithPage(CodePage& page, const char* source, std::size_t count, WCHAR* target,
                   std::size_t capacity) {
  if (page.kind == CodePageKind::kSingleByte)
    return DecodeSingleByteWith(ChosenSingleByteKernels(), *page.tables, source, count, target, capacity);
  if (page.kind == CodePageKind::kUtf8) return DecodeUtf8(source, count, target, capacity);
  return DecodeMultiByte(page, source, count, target, capacity, nullptr);
}

int EncodeWithPage(CodePage& page, const WCHAR* source, std::size_t count, char* target,
                   std::size_t capacity) {
  if (page.kind == CodePageKind::kSingleByte)
    return EncodeSingleByteWith(ChosenSingleByteKernels(), *page.tables, source, count, target, capacity);
  if (page.kind == CodePageKind::kUtf8) return EncodeUtf8(source, count, target, capacity);
  return EncodeWithConverter(page, source, count, target, capacity);
}

// Converts a leading ASCII run unit for unit and leaves the rest to the code page. With no
// capacity, the count needed; -1 when the target is too small.
template <class From, class To, class Copy, class Convert>
int ConvertWithAsciiRun(const CodePage& page, const From* source, std::size_t count, To* target,
                        std::size_t capacity, Copy copy_ascii, Convert convert_rest) {
  if (!FitsInt(count) || !FitsInt(capacity)) return -1;
  std::size_t ascii = page.ascii_identity ? AsciiPrefix(source, count) : 0;
  if (capacity != 0) {
    if (ascii > capacity) return -1;
    copy_ascii(source, ascii, target);
  }
  if (ascii == count) return static_cast<int>(count);
  if (capacity != 0 && capacity == ascii) return -1;
  const int rest = convert_rest(source + ascii, count - ascii, capacity != 0 ? target + ascii : nullptr,
                                capacity != 0 ? capacity - ascii : 0);
  if (rest < 0 || !FitsInt(ascii + static_cast<std::size_t>(rest))) return -1;
  return static_cast<int>(ascii) + rest;
}

}  // namespace

int DecodeBytes(CodePage& page, const char* source, std::size_t count, WCHAR* target,
                std::size_t capacity) {
  return ConvertWithAsciiRun(page, source, count, target, capacity, WidenAscii,
                             [&page](const char* rest, std::size_t length, WCHAR* out,
                                     std::size_t room) {
                               return DecodeWithPage(page, rest, length, out, room);
                             });
}

int EncodeUnits(CodePage& page, const WCHAR* source, std::size_t count, char* target,
                std::size_t capacity) {
  return ConvertWithAsciiRun(page, source, count, target, capacity, NarrowAscii,
                             [&page](const WCHAR* rest, std::size_t length, char* out,
                                     std::size_t room) {
                               return EncodeWithPage(page, rest, length, out, room);
                             });
}

std::size_t DecodeWithOffsets(CodePage& page, const char* source, std::size_t count, WCHAR* target,
                              int32_t* offsets) {
  const int units = DecodeMultiByte(page, source, count, target, count, offsets);
  return units < 0 ? 0 : static_cast<std::size_t>(units);
}

std::size_t EncodeWithBestFit(CodePage& page, WCHAR unit, char* target) {
  char bytes[8];
  const int length = EncodeUnits(page, &unit, 1, bytes, sizeof bytes);
  const bool lacked = length == 1 && bytes[0] == kDefaultByte && unit != kDefaultByte;
  if (length <= 0 || length > 4 || (lacked && page.windows == nullptr)) return 0;
  std::memcpy(target, bytes, static_cast<std::size_t>(length));
  return static_cast<std::size_t>(length);
}

void SetLastErrorCode(DWORD code) { last_error_code = code; }

}  // namespace kl::linux_layer

DWORD GetLastError() { return kl::linux_layer::last_error_code; }
