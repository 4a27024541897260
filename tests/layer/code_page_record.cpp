/*
 * Loads the code page record once, on first use, into a map by page number, and puts the calling
 * thread into a named locale for a test. A CP line opens a page and the lines after it fill that
 * page, so its unit-to-bytes table is built only when the next CP line or the end of the file
 * closes it. Lookups hand out references into that one map, which stays unchanged after loading.
 */
#include "code_page_record.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kl_test {
namespace {

// A locale of the setup's build/locales per code page.
const std::map<unsigned, const char*> kLocales = {
    {874, "th_TH.TIS-620"},  {932, "ja_JP.WINDOWS-31J"}, {936, "zh_CN.GBK"},
    {949, "ko_KR.CP949"},    {950, "zh_TW.BIG5"},        {1250, "pl_PL.CP1250"},
    {1251, "ru_RU.CP1251"},  {1252, "en_US.CP1252"},     {1253, "el_GR.CP1253"},
    {1254, "tr_TR.CP1254"},  {1255, "he_IL.CP1255"},     {1256, "ar_SA.CP1256"},
    {1257, "lt_LT.CP1257"},  {1258, "vi_VN.CP1258"}};

unsigned Hex(const std::string& text) { return static_cast<unsigned>(std::stoul(text, nullptr, 16)); }

// What the record leaves implied: a unit is written as the lowest byte (not a lead byte) or
// valid pair that reads as it, else as '?'.
void ImplyWrites(CodePageRecord& record, const std::map<unsigned, unsigned>& written_otherwise) {
  record.written.assign(0x10000, 0x3F);
  std::vector<bool> found(0x10000, false);
  // The first key offered for a unit stays: bytes go first, then pairs in the map's ascending
  // order. If pairs 8754 and FA4A both read as one unit, 8754 is kept unless written_otherwise,
  // applied last, names another key.
  const auto imply = [&](unsigned unit, unsigned key) {
    if (!found[unit]) record.written[unit] = key, found[unit] = true;
  };
  for (unsigned b = 0; b < 256; ++b)
    if (!record.lead[b]) imply(record.single[b], b);
  for (const auto& [key, unit] : record.pairs) imply(unit, key);
  for (const auto& [unit, key] : written_otherwise) record.written[unit] = key;
}

std::map<unsigned, CodePageRecord> ReadRecords() {
  std::map<unsigned, CodePageRecord> records;
  std::map<unsigned, unsigned> written_otherwise;
  const char* path = std::getenv("KELMAR_CODE_PAGE_DATA");
  std::ifstream file(path != nullptr ? path : "windows_code_pages.txt");
  std::string line;
  CodePageRecord* record = nullptr;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string kind, first, last, value;
    fields >> kind;
    if (kind == "CP") {
      if (record != nullptr) ImplyWrites(*record, written_otherwise);
      written_otherwise.clear();
      unsigned number;
      std::string codeset, lead;
      fields >> number >> codeset >> lead;
      // Later insertions into a std::map leave this pointer valid, so it can be kept from line to
      // line.
      record = &records[number];
      record->number = number;
      record->codeset = codeset;
      const auto locale = kLocales.find(number);
      if (locale != kLocales.end()) record->locale = locale->second;
      // Ranges start at offset 5 and take six characters each with their separator: 81-9F,E0-FC
      // there is read at 5 and 11. A field shorter than ten characters gives no lead bytes.
      for (std::size_t at = 5; at + 5 <= lead.size(); at += 6)
        for (unsigned b = Hex(lead.substr(at, 2)); b <= Hex(lead.substr(at + 3, 2)); ++b)
          record->lead[b] = true;
      continue;
    }
    if (record == nullptr) continue;
    fields >> first >> last >> value;
    // The value rises with the key: first 20, last 7E and value 0020 give key 41 the unit 0041.
    for (unsigned key = Hex(first); key <= Hex(last); ++key) {
      const unsigned mapped = Hex(value) + (key - Hex(first));
      if (kind == "B") {
        std::string validity;
        fields >> validity;
        record->single[key] = static_cast<char16_t>(mapped);
        record->single_valid[key] = validity == "v";
      } else if (kind == "P") {
        record->pairs[key] = static_cast<char16_t>(mapped);
      } else if (kind == "W") {
        written_otherwise[key] = mapped;
      }
    }
  }
  if (record != nullptr) ImplyWrites(*record, written_otherwise);
  return records;
}

const std::map<unsigned, CodePageRecord>& Records() {
  static const auto* records = new std::map<unsigned, CodePageRecord>(ReadRecords());
  return *records;
}

}  // namespace

std::string CodePageRecord::Written(unsigned unit) const {
  // The unit must be below 0x10000 and the record a loaded one, as an empty record has no table to
  // index. Key 8260 gives the bytes 82 60, key 41 the one byte 41.
  const unsigned key = written[unit];
  std::string bytes;
  if (key > 0xFF) bytes += static_cast<char>(key >> 8);
  bytes += static_cast<char>(key & 0xFF);
  return bytes;
}

std::vector<unsigned> RecordedCodePages() {
  std::vector<unsigned> numbers;
  for (const auto& entry : Records()) numbers.push_back(entry.first);
  return numbers;
}

const CodePageRecord& RecordOf(unsigned number) {
  static const CodePageRecord none;
  const auto found = Records().find(number);
  return found != Records().end() ? found->second : none;
}

ThreadLocale::ThreadLocale(const std::string& name)
    : locale_(newlocale(LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(0))) {
  const char* lc_all = std::getenv("LC_ALL");
  had_lc_all_ = lc_all != nullptr;
  // Copied, because the setenv below may invalidate the string getenv returned.
  if (had_lc_all_) saved_lc_all_ = lc_all;
  if (!active()) return;
  uselocale(locale_);
  setenv("LC_ALL", name.c_str(), 1);
}

ThreadLocale::~ThreadLocale() {
  if (!active()) return;
  // The thread must leave the locale before it is freed; it goes to the global one.
  uselocale(LC_GLOBAL_LOCALE);
  freelocale(locale_);
  if (had_lc_all_) setenv("LC_ALL", saved_lc_all_.c_str(), 1);
  else unsetenv("LC_ALL");
}

std::string HexBytes(const std::string& bytes) {
  std::string text;
  char digits[4];
  for (unsigned char byte : bytes) {
    std::snprintf(digits, sizeof digits, text.empty() ? "%02X" : " %02X", byte);
    text += digits;
  }
  return text;
}

}  // namespace kl_test
