// The six text functions in every Windows ANSI code page against the 32-bit DLL under Wine, on
// the generated text recorded with it, valid and not (windows_code_page_corpus.txt in
// tests/data/windows_code_pages.tar.xz, made by tools/wine-reference/make-test-data.sh). The
// entry points are called directly, the thread in a locale of the code page and LC_ALL naming
// it (the user's default locale of the width functions).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "code_page_record.h"
#include "fb_udf_kelmar.h"
#include "test_ib_util.h"

namespace {

constexpr int kFunctions = 6;
const char* const kNames[kFunctions] = {"Kl_UpperCase",        "Kl_LowerCase",
                                        "Kl_StrConvUpperWide", "Kl_StrConvLowerWide",
                                        "Kl_StrConvWide",      "Kl_StrConvHalf"};
char* (*const kEntryPoints[kFunctions])(const char*) = {
    Kl_UpperCase, Kl_LowerCase, Kl_StrConvUpperWide, Kl_StrConvLowerWide, Kl_StrConvWide,
    Kl_StrConvHalf};

struct CorpusText {
  std::string input;
  std::string expected[kFunctions];
  // Byte-wise case where a character's mapped form is longer or shorter ('~'), or of text with
  // bytes that are no valid text ('!'): Windows moves the bytes after such a character or
  // rewrites the bytes; the Linux layer keeps them, and the byte count.
  bool kept[kFunctions];
};

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t at = 0; at + 1 < hex.size(); at += 2)
    bytes += static_cast<char>(std::stoul(hex.substr(at, 2), nullptr, 16));
  return bytes;
}

std::map<unsigned, std::vector<CorpusText>> ReadCorpus() {
  std::map<unsigned, std::vector<CorpusText>> corpus;
  const char* path = std::getenv("KELMAR_CODE_PAGE_CORPUS");
  std::ifstream file(path != nullptr ? path : "windows_code_page_corpus.txt");
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string kind, input;
    unsigned page;
    if (!(fields >> kind >> page >> input) || kind != "T") continue;
    CorpusText text{FromHex(input), {}, {}};
    for (int f = 0; f < kFunctions; ++f) {
      std::string field;
      fields >> field;
      text.kept[f] = !field.empty() && (field[0] == '~' || field[0] == '!');
      if (text.kept[f]) field.erase(0, 1);
      text.expected[f] = field == "-" ? text.input : field == "=" ? "" : FromHex(field);
    }
    corpus[page].push_back(text);
  }
  return corpus;
}

const std::map<unsigned, std::vector<CorpusText>>& Corpus() {
  static const auto* corpus = new std::map<unsigned, std::vector<CorpusText>>(ReadCorpus());
  return *corpus;
}

std::vector<unsigned> CorpusPages() {
  std::vector<unsigned> pages;
  for (const auto& entry : Corpus()) pages.push_back(entry.first);
  return pages;
}

std::string Call(char* (*entry_point)(const char*), const std::string& text) {
  char* result = entry_point(text.c_str());
  if (result == nullptr) return "<null>";
  std::string bytes(result);
  TestIbUtil_Free(result);
  return bytes;
}

class CodePageCorpus : public testing::TestWithParam<unsigned> {};

TEST_P(CodePageCorpus, SixFunctionsGiveWhatTheDllGives) {
  const kl_test::CodePageRecord& record = kl_test::RecordOf(GetParam());
  ASSERT_FALSE(record.locale.empty()) << "no record of code page " << GetParam();
  kl_test::ThreadLocale locale(record.locale);
  ASSERT_TRUE(locale.active()) << record.locale << " is missing: run scripts/setup.sh";
  const std::vector<CorpusText>& texts = Corpus().at(GetParam());
  int agreeing[kFunctions] = {}, kept[kFunctions] = {}, mismatches = 0;
  for (const CorpusText& text : texts) {
    for (int f = 0; f < kFunctions; ++f) {
      const std::string result = Call(kEntryPoints[f], text.input);
      if (text.kept[f]) {
        ++kept[f];
        EXPECT_EQ(result.size(), text.input.size()) << kNames[f] << " keeps the byte count";
      } else if (result == text.expected[f]) {
        ++agreeing[f];
      } else if (++mismatches <= 20) {
        ADD_FAILURE() << "code page " << GetParam() << ", " << kNames[f] << "("
                      << kl_test::HexBytes(text.input) << "): " << kl_test::HexBytes(result)
                      << " instead of " << kl_test::HexBytes(text.expected[f]);
      }
    }
  }
  std::string summary;
  for (int f = 0; f < kFunctions; ++f) {
    summary += std::string(f ? ", " : "") + kNames[f] + " " + std::to_string(agreeing[f]);
    if (kept[f] != 0) summary += " (+" + std::to_string(kept[f]) + " kept byte-wise)";
  }
  std::printf("code page %u, %zu texts, agreeing: %s\n", GetParam(), texts.size(), summary.c_str());
  EXPECT_GT(texts.size(), 0u);
  EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(, CodePageCorpus, testing::ValuesIn(CorpusPages()),
                         [](const testing::TestParamInfo<unsigned>& info) {
                           return "cp" + std::to_string(info.param);
                         });

}  // namespace
