/*
 * Supplies the facts about a Firebird character set that a routine needs to read its text and
 * check a result's length. A set's id leads through a constant table to its code page and its byte
 * and character limits. Characters are then counted in that code page by one of two paths:
 * well-formed UTF-8 is counted straight from its bytes, anything else is converted to UTF-16
 * first. Nothing here changes after loading, so calls share no mutable state.
 */
#include "character_sets.h"

#include "code_page_services.h"
#include "udf_frame.h"
#include "vector_clones.h"

namespace kl {
namespace {

// Ids have gaps (6 is followed by 9), so a row's position is not its id. Rows without a code page
// hold 0, which is also CP_ACP and would pass CodePageAvailable, so has_code_page must be tested
// first. The bytes per character serve as a divisor in the result's length check and must not be
// 0.
constexpr CharacterSet kCharacterSets[] = {
    {0, "NONE", true, CP_THREAD_ACP, 1, false},       {1, "OCTETS", true, CP_THREAD_ACP, 1, false},
    {2, "ASCII", true, 20127, 1, false},              {3, "UNICODE_FSS", true, CP_UTF8, 3, false},
    {4, "UTF8", true, CP_UTF8, 4, true},             {5, "SJIS_0208", true, 932, 2, false},
    {6, "EUCJ_0208", true, 20932, 2, false},          {9, "DOS737", true, 737, 1, false},
    {10, "DOS437", true, 437, 1, false},              {11, "DOS850", true, 850, 1, false},
    {12, "DOS865", true, 865, 1, false},              {13, "DOS860", true, 860, 1, false},
    {14, "DOS863", true, 863, 1, false},              {15, "DOS775", true, 775, 1, false},
    {16, "DOS858", true, 858, 1, false},              {17, "DOS862", true, 862, 1, false},
    {18, "DOS864", true, 864, 1, false},              {19, "NEXT", false, 0, 1, false},
    {21, "ISO8859_1", true, 28591, 1, false},         {22, "ISO8859_2", true, 28592, 1, false},
    {23, "ISO8859_3", true, 28593, 1, false},         {34, "ISO8859_4", true, 28594, 1, false},
    {35, "ISO8859_5", true, 28595, 1, false},         {36, "ISO8859_6", true, 28596, 1, false},
    {37, "ISO8859_7", true, 28597, 1, false},         {38, "ISO8859_8", true, 28598, 1, false},
    {39, "ISO8859_9", true, 28599, 1, false},         {40, "ISO8859_13", true, 28603, 1, false},
    {44, "KSC_5601", true, 949, 2, false},            {45, "DOS852", true, 852, 1, false},
    {46, "DOS857", true, 857, 1, false},              {47, "DOS861", true, 861, 1, false},
    {48, "DOS866", true, 866, 1, false},              {49, "DOS869", true, 869, 1, false},
    {50, "CYRL", false, 0, 1, false},                 {51, "WIN1250", true, 1250, 1, false},
    {52, "WIN1251", true, 1251, 1, false},            {53, "WIN1252", true, 1252, 1, false},
    {54, "WIN1253", true, 1253, 1, false},            {55, "WIN1254", true, 1254, 1, false},
    {56, "BIG_5", true, 950, 2, false},               {57, "GB_2312", true, 936, 2, false},
    {58, "WIN1255", true, 1255, 1, false},            {59, "WIN1256", true, 1256, 1, false},
    {60, "WIN1257", true, 1257, 1, false},            {63, "KOI8R", true, 20866, 1, false},
    {64, "KOI8U", true, 21866, 1, false},             {65, "WIN1258", true, 1258, 1, false},
    {66, "TIS620", true, 874, 1, false},              {67, "GBK", true, 936, 2, true},
    {68, "CP943C", true, 932, 2, true},              {69, "GB18030", true, 54936, 4, true},
};

// The bytes that are no UTF-8 trail byte (80-BF): a byte a lane for up to 255 blocks, summed
// after them, which the compiler keeps in one vector register.
KL_VECTOR_CLONES std::size_t CountLeadBytes(const char* text, std::size_t count) {
  constexpr std::size_t kBlock = 32;
  constexpr std::size_t kMostBlocksPerSum = 255;
  // As signed bytes, 80-BF are -128 to -65, below -0x40 (-64); ASCII and C0-FF pass.
  const auto leads = [](char byte) { return static_cast<signed char>(byte) >= -0x40; };
  std::size_t characters = 0;
  std::size_t at = 0;
  while (count - at >= kBlock) {
    unsigned char lanes[kBlock] = {};
    // A lane grows by at most 1 a block, so 255 blocks (8160 bytes) just fit an unsigned char; one
    // more could wrap it to 0.
    for (std::size_t blocks = 0; blocks < kMostBlocksPerSum && count - at >= kBlock; ++blocks, at += kBlock)
      for (std::size_t lane = 0; lane < kBlock; ++lane) lanes[lane] += leads(text[at + lane]);
    for (const unsigned char lane : lanes) characters += lane;
  }
  // The last 0 to 31 bytes.
  for (; at < count; ++at) characters += leads(text[at]);
  return characters;
}

}  // namespace

// The pointer is to static storage, so callers may keep it. Id 0 must stay in the table:
// VarcharRoutine dereferences its row by default.
const CharacterSet* CharacterSetOf(unsigned id) {
  for (const CharacterSet& set : kCharacterSets)
    if (set.id == id) return &set;
  return nullptr;
}

std::size_t CharacterCount(const char* text, std::size_t length, UINT code_page) {
  if (IsWellFormedUtf8InCodePage(code_page, text, length)) return CountLeadBytes(text, length);
  std::size_t characters = 0;
  const WideText wide = ToWide(ReadArgument(ArgumentText(text, length)), code_page);
  // A surrogate pair counts once, by its first unit: D83D DE00 gives 1, as its UTF-8 form F0 9F 98
  // 80 does by lead bytes.
  for (const WCHAR unit : wide) characters += (unit & 0xFC00) != 0xDC00;
  return characters;
}

}  // namespace kl
