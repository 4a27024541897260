// Turns the probe's record of the Windows ANSI code pages (section cptables) into
//  - the compact reference the tests hold the Linux layer to: every single byte, every valid
//    byte pair and every BMP unit, in ranges, writing only what the reading does not imply;
//  - the layer's override table: only where ICU's converter, used as the layer uses it (without
//    ICU's fallbacks), gives another answer than Windows.
// usage: code_page_tables RECORD REFERENCE_OUT INC_OUT "WINE VERSION"
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Page {
  unsigned number = 0;
  std::vector<std::pair<unsigned, unsigned>> lead_ranges;
  bool lead[256] = {};
  unsigned single[256] = {};  // what each byte alone reads as
  bool single_valid[256] = {};
  std::map<unsigned, unsigned> pairs;  // lead << 8 | trail -> unit, valid pairs only
  std::vector<unsigned> written;       // per unit: the bytes as a key (one byte, or lead << 8 | trail)
};

// glibc's codeset name of each Windows ANSI code page.
const std::map<unsigned, const char*> kCodesets = {
    {874, "TIS-620"}, {932, "WINDOWS-31J"}, {936, "GBK"},       {949, "CP949"},
    {950, "BIG5"},    {1250, "CP1250"},     {1251, "CP1251"},   {1252, "CP1252"},
    {1253, "CP1253"}, {1254, "CP1254"},     {1255, "CP1255"},   {1256, "CP1256"},
    {1257, "CP1257"}, {1258, "CP1258"}};

// ICU's converter where the one ICU opens by the glibc name is another code page: ICU's CP949
// is IBM's 949, not Windows' unified Hangul code page.
const char* IcuName(unsigned number, const char* codeset) {
  return number == 949 ? "windows-949" : codeset;
}

std::vector<unsigned> HexList(const std::string& bracketed) {
  std::vector<unsigned> values;
  std::string inner = bracketed.substr(1, bracketed.size() - 2);
  std::istringstream fields(inner);
  std::string hex;
  while (fields >> hex) values.push_back(static_cast<unsigned>(std::stoul(hex, nullptr, 16)));
  return values;
}

std::map<unsigned, Page> ReadRecord(const char* path) {
  std::map<unsigned, Page> pages;
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string kind;
    unsigned number;
    if (!(fields >> kind >> number)) continue;
    Page& page = pages[number];
    page.number = number;
    if (page.written.empty()) page.written.assign(0x10000, 0x3F);
    if (kind == "CP") {
      std::string max, lead;
      fields >> max >> lead;
      lead = lead.substr(5);
      std::istringstream ranges(lead);
      std::string range;
      while (std::getline(ranges, range, ',')) {
        const unsigned first = std::stoul(range.substr(0, 2), nullptr, 16);
        const unsigned last = std::stoul(range.substr(3, 2), nullptr, 16);
        page.lead_ranges.push_back({first, last});
        for (unsigned b = first; b <= last; ++b) page.lead[b] = true;
      }
    } else if (kind == "B") {
      std::string byte, units, validity;
      fields >> byte;
      std::getline(fields, units);
      const std::size_t open = units.find('['), close = units.find(']');
      const std::vector<unsigned> read = HexList(units.substr(open, close - open + 1));
      validity = units.substr(close + 2);
      const unsigned b = std::stoul(byte, nullptr, 16);
      if (read.size() != 1) {
        std::cerr << "code page " << number << " byte " << byte << " reads as " << read.size() << " units\n";
        std::exit(1);
      }
      page.single[b] = read[0];
      page.single_valid[b] = validity == "v";
    } else if (kind == "P") {
      std::string pair, unit;
      fields >> pair >> unit;
      page.pairs[std::stoul(pair, nullptr, 16)] = std::stoul(unit, nullptr, 16);
    } else if (kind == "W") {
      std::string unit, bytes;
      fields >> unit;
      std::getline(fields, bytes);
      const std::vector<unsigned> out = HexList(bytes.substr(bytes.find('[')));
      const unsigned u = std::stoul(unit, nullptr, 16);
      if (out.size() == 1) page.written[u] = out[0];
      else if (out.size() == 2) page.written[u] = out[0] << 8 | out[1];
      else {
        std::cerr << "code page " << number << " unit " << unit << " writes " << out.size() << " bytes\n";
        std::exit(1);
      }
    }
  }
  return pages;
}

// ICU as the layer uses it for a Windows page before the record: no fallbacks, unreadable
// bytes one default unit, missing characters one '?' per unit.
struct IcuPage {
  UConverter* converter;
  UChar default_unit;
};

void ReplaceInvalidBytes(const void* context, UConverterToUnicodeArgs* args, const char*, int32_t,
                         UConverterCallbackReason reason, UErrorCode* error) {
  if (reason > UCNV_IRREGULAR) return;
  *error = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, static_cast<const UChar*>(context), 1, 0, error);
}

void ReplaceMissingCharacters(const void*, UConverterFromUnicodeArgs* args, const UChar*,
                              int32_t length, UChar32, UConverterCallbackReason reason,
                              UErrorCode* error) {
  if (reason > UCNV_IRREGULAR) return;
  *error = U_ZERO_ERROR;
  const char defaults[2] = {'?', '?'};
  ucnv_cbFromUWriteBytes(args, defaults, length > 1 ? 2 : 1, 0, error);
}

std::u16string IcuRead(IcuPage& icu, const std::string& bytes) {
  UChar units[16];
  UErrorCode error = U_ZERO_ERROR;
  ucnv_resetToUnicode(icu.converter);
  const int32_t count = ucnv_toUChars(icu.converter, units, 16, bytes.data(),
                                      static_cast<int32_t>(bytes.size()), &error);
  return U_SUCCESS(error) ? std::u16string(reinterpret_cast<char16_t*>(units), count) : u"\xFFFF";
}

unsigned IcuWrite(IcuPage& icu, unsigned unit) {
  char bytes[16];
  const UChar source = static_cast<UChar>(unit);
  UErrorCode error = U_ZERO_ERROR;
  ucnv_resetFromUnicode(icu.converter);
  const int32_t count = ucnv_fromUChars(icu.converter, bytes, 16, &source, 1, &error);
  if (U_FAILURE(error) || count < 1 || count > 2) return 0xFFFFFFFF;
  const auto* b = reinterpret_cast<unsigned char*>(bytes);
  return count == 1 ? b[0] : (b[0] << 8 | b[1]);
}

struct Range {
  unsigned first, last, value;
};

// Consecutive keys with consecutive values become one range.
std::vector<Range> Ranges(const std::map<unsigned, unsigned>& entries) {
  std::vector<Range> ranges;
  for (const auto& [key, value] : entries) {
    if (!ranges.empty() && ranges.back().last + 1 == key &&
        ranges.back().value + (key - ranges.back().first) == value)
      ranges.back().last = key;
    else
      ranges.push_back({key, key, value});
  }
  return ranges;
}

// The bytes that would be written for each unit if Windows wrote back what it reads: the
// lowest single byte (not a lead byte) or valid pair that reads as the unit, else '?'.
std::vector<unsigned> ImpliedWrites(const Page& page) {
  std::vector<unsigned> implied(0x10000, 0xFFFFFFFF);
  for (const auto& [key, unit] : page.pairs)
    if (implied[unit] == 0xFFFFFFFF) implied[unit] = key;
  for (int b = 255; b >= 0; --b)
    if (!page.lead[b]) implied[page.single[b]] = static_cast<unsigned>(b);
  for (unsigned& key : implied)
    if (key == 0xFFFFFFFF) key = 0x3F;
  return implied;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: code_page_tables RECORD REFERENCE_OUT INC_OUT WINE_VERSION\n";
    return 2;
  }
  const std::map<unsigned, Page> pages = ReadRecord(argv[1]);
  std::ofstream reference(argv[2]);
  std::ofstream inc(argv[3]);
  reference << "# Windows ANSI code pages as " << argv[4] << " converts them (flags 0).\n"
            << "# CP page codeset lead=ranges. B first last unit v|i: each byte alone (v: valid).\n"
            << "# P first last unit: valid pairs, lead << 8 | trail. W first last bytes: units\n"
            << "# written otherwise than as the lowest non-lead byte or valid pair reading as them\n"
            << "# (or '?' when none does). Ranges step key and value by one.\n";
  inc << "// Generated by tools/wine-reference/make-test-data.sh from the probe's record of the\n"
      << "// Windows ANSI code pages (" << argv[4] << "): where Windows converts otherwise\n"
      << "// than ICU's converter without its fallbacks. Do not edit; run the script again.\n";
  std::string table_list;
  for (const auto& [number, page] : pages) {
    const auto codeset = kCodesets.find(number);
    if (codeset == kCodesets.end() || page.written.empty()) continue;
    UErrorCode error = U_ZERO_ERROR;
    const char* icu_name = IcuName(number, codeset->second);
    IcuPage icu{ucnv_open(icu_name, &error), 0xFFFD};
    if (U_FAILURE(error)) {
      std::cerr << "ICU cannot open " << codeset->second << "\n";
      return 1;
    }
    // A lone lead byte reads as the page's default unit.
    for (unsigned b = 0; b < 256; ++b)
      if (page.lead[b]) {
        icu.default_unit = static_cast<UChar>(page.single[b]);
        break;
      }
    ucnv_setFallback(icu.converter, false);  // the layer takes no fallback of ICU's for a Windows page
    ucnv_setToUCallBack(icu.converter, ReplaceInvalidBytes, &icu.default_unit, nullptr, nullptr, &error);
    ucnv_setFromUCallBack(icu.converter, ReplaceMissingCharacters, nullptr, nullptr, nullptr, &error);

    // Reference.
    reference << "CP " << number << " " << codeset->second << " lead=";
    for (std::size_t i = 0; i < page.lead_ranges.size(); ++i) {
      char text[16];
      std::snprintf(text, sizeof text, "%s%02X-%02X", i ? "," : "", page.lead_ranges[i].first,
                    page.lead_ranges[i].second);
      reference << text;
    }
    reference << "\n";
    char line[64];
    for (unsigned b = 0; b < 256;) {
      unsigned last = b;
      while (last + 1 < 256 && page.single[last + 1] == page.single[b] + (last + 1 - b) &&
             page.single_valid[last + 1] == page.single_valid[b])
        ++last;
      std::snprintf(line, sizeof line, "B %02X %02X %04X %c\n", b, last, page.single[b],
                    page.single_valid[b] ? 'v' : 'i');
      reference << line;
      b = last + 1;
    }
    for (const Range& range : Ranges(page.pairs)) {
      std::snprintf(line, sizeof line, "P %04X %04X %04X\n", range.first, range.last, range.value);
      reference << line;
    }
    const std::vector<unsigned> implied = ImpliedWrites(page);
    std::map<unsigned, unsigned> written_otherwise;
    for (unsigned unit = 0; unit < 0x10000; ++unit)
      if (page.written[unit] != implied[unit]) written_otherwise[unit] = page.written[unit];
    for (const Range& range : Ranges(written_otherwise)) {
      std::snprintf(line, sizeof line, "W %04X %04X %04X\n", range.first, range.last, range.value);
      reference << line;
    }

    // Overrides: what ICU reads otherwise, bytes whose reading depends on what follows in
    // ICU but not in Windows, and what ICU writes otherwise.
    std::map<unsigned, unsigned> reads, writes;
    for (unsigned b = 0; b < 256; ++b) {
      const std::u16string alone = IcuRead(icu, std::string(1, static_cast<char>(b)));
      bool differs = alone != std::u16string(1, static_cast<char16_t>(page.single[b]));
      for (unsigned next = 0; next < 256 && !differs && !page.lead[b]; ++next) {
        if (page.lead[next]) continue;
        const std::string both{static_cast<char>(b), static_cast<char>(next)};
        differs = IcuRead(icu, both) != alone + IcuRead(icu, std::string(1, static_cast<char>(next)));
      }
      if (differs) reads[b] = page.single[b];
    }
    for (const auto& [key, unit] : page.pairs) {
      const std::string both{static_cast<char>(key >> 8), static_cast<char>(key & 0xFF)};
      if (IcuRead(icu, both) != std::u16string(1, static_cast<char16_t>(unit))) reads[key] = unit;
    }
    for (unsigned unit = 0; unit < 0x10000; ++unit) {
      const bool surrogate = unit >= 0xD800 && unit < 0xE000;
      if (IcuWrite(icu, unit) == page.written[unit]) continue;
      if (surrogate) {
        std::cerr << "code page " << number << ": surrogate " << std::hex << unit << " differs\n";
        return 1;
      }
      writes[unit] = page.written[unit];
    }
    const std::vector<Range> read_ranges = Ranges(reads), write_ranges = Ranges(writes);
    std::cerr << "code page " << number << " (" << codeset->second << "): " << reads.size()
              << " readings in " << read_ranges.size() << " ranges, " << writes.size()
              << " writings in " << write_ranges.size() << " ranges\n";
    const std::string suffix = std::to_string(number);
    const auto emit = [&](const char* name, const std::vector<Range>& ranges) {
      if (ranges.empty()) return std::string("nullptr, 0");
      inc << "constexpr CodePageRange " << name << suffix << "[] = {";
      for (std::size_t i = 0; i < ranges.size(); ++i) {
        std::snprintf(line, sizeof line, "%s{0x%04X, 0x%04X, 0x%04X},", i % 3 ? " " : "\n    ",
                      ranges[i].first, ranges[i].last, ranges[i].value);
        inc << line;
      }
      inc << "\n};\n";
      return std::string(name) + suffix + ", std::size(" + name + suffix + ")";
    };
    const std::string read_table = emit("kReads", read_ranges);
    const std::string write_table = emit("kWrites", write_ranges);
    std::snprintf(line, sizeof line, "0x%04X", icu.default_unit);
    table_list += "    {" + suffix + ", \"" + codeset->second + "\", \"" + icu_name + "\", " + line +
                  ", \"";
    for (const auto& [first, last] : page.lead_ranges) {
      std::snprintf(line, sizeof line, "\\x%02X\\x%02X", first, last);
      table_list += line;
    }
    table_list += "\", " + read_table + ", " + write_table + "},\n";
    ucnv_close(icu.converter);
  }
  inc << "constexpr WindowsCodePage kWindowsCodePages[] = {\n" << table_list << "};\n";
  return 0;
}
