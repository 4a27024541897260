// The texts the benchmarks give the text entry points, as UTF-8 pieces that a program converts
// to the code page it runs in, and the sizes they are filled to. Shared by the benchmark of the
// module's code (entry_points_bench.cpp) and the one of two builds of the Windows module
// (wine_dll_bench.cpp), so both time the same inputs.
#ifndef KELMAR_BENCH_TEXTS_H
#define KELMAR_BENCH_TEXTS_H

#include <cstddef>
#include <string>
#include <vector>

namespace kelmar_bench_texts {

inline const int kSizes[] = {64, 4096, 1 << 20};
inline const char* const kSizeNames[] = {"64 B", "4 KiB", "1 MiB"};

// Exactly `size` bytes made of whole pieces, cycling through them; ASCII letters fill the rest.
inline std::string Fill(const std::vector<std::string>& pieces, std::size_t size) {
  std::string text;
  for (std::size_t i = 0;; ++i) {
    const std::string& piece = pieces[i % pieces.size()];
    if (text.size() + piece.size() > size) break;
    text += piece;
  }
  while (text.size() < size) text += static_cast<char>('a' + text.size() % 26);
  return text;
}

inline const std::vector<std::string> kAscii = {
    "The ", "Quick ", "Brown ", "fox ", "JUMPS ", "over ", "the ", "lazy ", "Dog; ", "0123 ",
    "MiXeD, "};
// Latin letters with accents, UTF-8: é É à À ü Ü ç Ç ß ø Ø, between ASCII.
inline const std::vector<std::string> kAccented = {
    "\xC3\xA9t\xC3\xA9 ", "\xC3\x89T\xC3\x89 ", "\xC3\xA0 ", "\xC3\x80 ", "\xC3\xBC\xC3\x9C ",
    "\xC3\xA7\xC3\x87 ", "stra\xC3\x9F" "e ", "\xC3\xB8\xC3\x98 "};
// Half-width katakana with voiced marks and ASCII: what full width composes (ｶﾞ ｷﾞ ｱ ﾊﾟ abc).
inline const std::vector<std::string> kHalfWidth = {
    "\xEF\xBD\xB6\xEF\xBE\x9E", "\xEF\xBD\xB7\xEF\xBE\x9E", "\xEF\xBD\xB1",
    "\xEF\xBE\x8A\xEF\xBE\x9F", " ", "abc"};
// Full-width Latin, kana and ideographic space: what half width splits (Ａｂ ガ パ 　).
inline const std::vector<std::string> kFullWidth = {
    "\xEF\xBC\xA1", "\xEF\xBD\x82", "\xE3\x82\xAC", "\xE3\x83\x91", "\xE3\x80\x80", "\xE6\x97\xA5"};
// Japanese, accented Latin and ASCII mixed, as a UTF8 column of names and notes would hold:
// 日本語の テキスト ｶﾞｲﾄﾞ été ÉTÉ Straße ガイド ＡＢＣ１ «Ça» The Quick fox, 0123
inline const std::vector<std::string> kMixed = {
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE ",
    "\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88 ",
    "\xEF\xBD\xB6\xEF\xBE\x9E\xEF\xBD\xB2\xEF\xBE\x84\xEF\xBE\x9E ",
    "\xC3\xA9t\xC3\xA9 ", "\xC3\x89T\xC3\x89 ", "Stra\xC3\x9F" "e ",
    "\xE3\x82\xAC\xE3\x82\xA4\xE3\x83\x89 ",
    "\xEF\xBC\xA1\xEF\xBC\xA2\xEF\xBC\xA3\xEF\xBC\x91 ",
    "\xC2\xAB\xC3\x87" "a\xC2\xBB ", "The Quick ", "fox, ", "0123 "};

struct Text {
  const char* name;
  const std::vector<std::string>* pieces;
};

// Each text entry point with the texts it is timed on: ASCII, the text it maps, mixed text.
struct TextEntryPoint {
  const char* name;
  std::vector<Text> texts;
};

inline const std::vector<TextEntryPoint> kTextEntryPoints = {
    {"Kl_UpperCase", {{"ascii", &kAscii}, {"accented", &kAccented}, {"mixed", &kMixed}}},
    {"Kl_LowerCase", {{"ascii", &kAscii}, {"accented", &kAccented}, {"mixed", &kMixed}}},
    {"Kl_StrConvUpperWide", {{"ascii", &kAscii}, {"accented", &kAccented}, {"mixed", &kMixed}}},
    {"Kl_StrConvLowerWide", {{"ascii", &kAscii}, {"accented", &kAccented}, {"mixed", &kMixed}}},
    {"Kl_StrConvWide", {{"ascii", &kAscii}, {"halfwidth", &kHalfWidth}, {"mixed", &kMixed}}},
    {"Kl_StrConvHalf", {{"ascii", &kAscii}, {"fullwidth", &kFullWidth}, {"mixed", &kMixed}}},
};

}  // namespace kelmar_bench_texts

#endif
