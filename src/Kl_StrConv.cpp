// Text-mapping entry points: upper and lower case, byte-wise or through UTF-16.
#include <cstring>
#include <limits>

#include "Kl_StrConv.h"

#include "code_page_services.h"

#include "fb_udf_kelmar.h"

namespace kl {
namespace {

using ByteCaseMapping = DWORD(WINAPI*)(LPSTR, DWORD);
using WideCaseMapping = DWORD(WINAPI*)(LPWSTR, DWORD);

// The bytes of the argument mapped in place on a copy; the length never changes.
WorkText MapBytes(ArgumentText argument, ByteCaseMapping mapping) {
  WorkText mapped = ReadArgument(argument);
  if (!mapped.empty()) mapping(&mapped[0], static_cast<DWORD>(mapped.size()));
  return mapped;
}

using PageCaseMapping = DWORD (*)(UINT, LPSTR, DWORD);

// The text in UTF-16, mapped per unit in place, and back in the result's code page.
WorkText WideCase(const WorkText& text, bool upper, TextPages pages) {
  WideText wide = ToWide(text, pages.input);
  const WideCaseMapping mapping = upper ? CharUpperBuffW : CharLowerBuffW;
  if (!wide.empty()) mapping(&wide[0], static_cast<DWORD>(wide.size()));
  return FromWide(wide, pages.output);
}

// The same in the output's code page, after the text is written in it.
WorkText MapBytesInPage(ArgumentText argument, TextPages pages, PageCaseMapping mapping) {
  WorkText mapped = Recode(ReadArgument(argument), pages);
  if (!mapped.empty()) mapping(pages.output, &mapped[0], static_cast<DWORD>(mapped.size()));
  return mapped;
}

// The argument in UTF-16, mapped per unit in place, and back in the result's code page. The
// platform may map the text as it is where that gives the same.
WorkText MapWide(ArgumentText argument, bool upper, TextPages pages = TextPages()) {
  WorkText text = ReadArgument(argument);
  const bool countable = !text.empty() && text.size() <= static_cast<std::size_t>(std::numeric_limits<int>::max());
  const InPlaceCase in_place =
      countable ? MapTextCaseInPlace(pages.input, pages.output, &text[0], static_cast<DWORD>(text.size()), upper)
                : InPlaceCase::kUnmapped;
  if (in_place == InPlaceCase::kMapped) return text;
  if (in_place == InPlaceCase::kReadAgain) text = ReadArgument(argument);
  return WideCase(text, upper, pages);
}

// Room for the width mapping of `bytes` bytes of text, as far as a service count reaches. A
// byte reads as at most one UTF-16 unit, and a unit maps to one unit, or to two where half width
// splits a voiced kana, which takes two bytes or more in every code page that has it. So no
// byte becomes more than kMaxBytesPerUnit bytes (in UTF-8 a full-width ASCII letter takes three,
// a split kana six for its three).
int WidthMappingCapacity(std::size_t bytes) {
  constexpr std::size_t kLargestCount = static_cast<std::size_t>(std::numeric_limits<int>::max());
  return static_cast<int>(bytes > kLargestCount / kMaxBytesPerUnit ? kLargestCount
                                                                   : bytes * kMaxBytesPerUnit);
}

// How many bytes of what the service wrote lie before the NUL that the text's terminator maps
// to: the first NUL, or the one after as many NULs as the text holds. Never past what it wrote.
std::size_t MappedLength(const char* mapped, int written, std::size_t text_nuls) {
  const char* end = mapped + written;
  const char* nul = mapped;
  for (std::size_t seen = 0;; ++seen, ++nul) {
    nul = static_cast<const char*>(std::memchr(nul, '\0', static_cast<std::size_t>(end - nul)));
    if (nul == nullptr || seen == text_nuls) break;
  }
  return static_cast<std::size_t>((nul != nullptr ? nul : end) - mapped);
}

std::size_t CountNuls(const char* text, std::size_t size) {
  std::size_t nuls = 0;
  const char* end = text + size;
  for (const char* at = text;; ++at, ++nuls) {
    at = static_cast<const char*>(std::memchr(at, '\0', static_cast<std::size_t>(end - at)));
    if (at == nullptr) return nuls;
  }
}

// Where in the answer's room the text is copied: past all the mapping may write, at a 16-byte
// boundary as the heap's own blocks, and, for long text, half a page from the answer modulo
// 4 KiB. A load at the 12 low address bits of a store just made waits on that store, in
// whatever page each lies. A text and a block allocated right after it lie a page or more and a
// few bytes apart, and where mapped characters keep their length the mapping reads each one
// right after writing the one before at that distance, the whole text through.
std::size_t TextPlaceInRoom(std::size_t capacity) {
  constexpr std::size_t kPageBytes = 4096;
  constexpr std::size_t kHalfPage = kPageBytes / 2;
  constexpr std::size_t kBlockAlignment = 16;
  if (capacity <= kHalfPage) return (capacity + kBlockAlignment - 1) & ~(kBlockAlignment - 1);
  return capacity + (kPageBytes + kHalfPage - capacity % kPageBytes) % kPageBytes;
}

using WidthMapping = int (*)(UINT code_page, DWORD flag, LPCSTR source, int count, LPSTR target, int capacity);

int MapWidthInUserLocale(UINT, DWORD flag, LPCSTR source, int count, LPSTR target, int capacity) {
  return LCMapStringA(GetUserDefaultLCID(), flag, source, count, target, capacity);
}

// Half- or full-width forms of the bytes in a code page (LCMapStringA, through the user's
// default locale; or the platform's mapping in a page named), mapped once into room for the
// largest growth. The text and a NUL after it are mapped, from a copy in the same block past the
// answer's room. False when the mapping reports it failed.
bool MapWidthOfBytes(ArgumentText argument, DWORD flag, UINT code_page, WidthMapping mapping, WorkText& mapped) {
  if (argument.size >= static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
  const std::size_t text_bytes = argument.size + 1;  // with the NUL after it
  const int capacity = WidthMappingCapacity(text_bytes);
  const std::size_t text_at = TextPlaceInRoom(static_cast<std::size_t>(capacity));
  if (text_at > static_cast<std::size_t>(-1) - text_bytes) throw std::bad_alloc();
  mapped = WorkText(text_at + text_bytes);
  char* text = mapped.data() + text_at;
  WorkText::CopyUnits(text, argument.data, argument.size);
  text[argument.size] = '\0';
  const int written = mapping(code_page, flag, text, static_cast<int>(text_bytes), mapped.data(), capacity);
  if (written <= 0) return false;
  mapped.Shrink(MappedLength(mapped.data(), written, CountNuls(text, argument.size)));
  return true;
}

// Width through the user's default locale; a mapping the service reports as failed gives empty
// text.
WorkText MapWidth(ArgumentText argument, DWORD flag) {
  WorkText mapped;
  if (!MapWidthOfBytes(argument, flag, CP_THREAD_ACP, MapWidthInUserLocale, mapped)) return WorkText();
  return mapped;
}

// Width of text in pages of its own: as the bytes in that page where both are one and the
// platform maps there; else UTF-16 text mapped through the user's default locale, at most two
// units for one (a voiced kana split).
WorkText MapWidthInPages(ArgumentText argument, DWORD flag, TextPages pages) {
  if (pages.input == pages.output && CodePageWidthAvailable(pages.input)) {
    WorkText mapped;
    if (MapWidthOfBytes(argument, flag, pages.input, MapTextWidthInCodePage, mapped)) return mapped;
  }
  const WideText wide = ToWide(ReadArgument(argument), pages.input);
  if (wide.empty() || wide.size() > static_cast<std::size_t>(std::numeric_limits<int>::max() / 2))
    return WorkText();
  WideText mapped(wide.size() * 2);
  const int units = LCMapStringW(GetUserDefaultLCID(), flag, wide.data(), static_cast<int>(wide.size()),
                                 &mapped[0], static_cast<int>(mapped.size()));
  if (units <= 0) return WorkText();
  mapped.Shrink(static_cast<std::size_t>(units));
  return FromWide(mapped, pages.output);
}

}  // namespace

WorkText UpperCase(ArgumentText text, TextPages pages) {
  return pages.OfThread() ? UpperCase(text) : MapBytesInPage(text, pages, CharUpperBuffInCodePage);
}
WorkText LowerCase(ArgumentText text, TextPages pages) {
  return pages.OfThread() ? LowerCase(text) : MapBytesInPage(text, pages, CharLowerBuffInCodePage);
}
WorkText StrConvUpperWide(ArgumentText text, TextPages pages) { return MapWide(text, true, pages); }
WorkText StrConvLowerWide(ArgumentText text, TextPages pages) { return MapWide(text, false, pages); }
WorkText StrConvWide(ArgumentText text, TextPages pages) {
  return pages.OfThread() ? StrConvWide(text) : MapWidthInPages(text, LCMAP_FULLWIDTH, pages);
}
WorkText StrConvHalf(ArgumentText text, TextPages pages) {
  return pages.OfThread() ? StrConvHalf(text) : MapWidthInPages(text, LCMAP_HALFWIDTH, pages);
}

WorkText UpperCase(ArgumentText text) { return MapBytes(text, CharUpperBuffA); }
WorkText LowerCase(ArgumentText text) { return MapBytes(text, CharLowerBuffA); }
WorkText StrConvUpperWide(ArgumentText text) { return MapWide(text, true); }
WorkText StrConvLowerWide(ArgumentText text) { return MapWide(text, false); }
WorkText StrConvWide(ArgumentText text) { return MapWidth(text, LCMAP_FULLWIDTH); }
WorkText StrConvHalf(ArgumentText text) { return MapWidth(text, LCMAP_HALFWIDTH); }

}  // namespace kl

extern "C" {

char* KL_UDF_CALL Kl_UpperCase(const char* text) {
  return kl::RunEntryPoint([=] { return kl::UpperCase(text); });
}

char* KL_UDF_CALL Kl_LowerCase(const char* text) {
  return kl::RunEntryPoint([=] { return kl::LowerCase(text); });
}

char* KL_UDF_CALL Kl_StrConvUpperWide(const char* text) {
  return kl::RunEntryPoint([=] { return kl::StrConvUpperWide(text); });
}

char* KL_UDF_CALL Kl_StrConvLowerWide(const char* text) {
  return kl::RunEntryPoint([=] { return kl::StrConvLowerWide(text); });
}

char* KL_UDF_CALL Kl_StrConvWide(const char* text) {
  return kl::RunEntryPoint([=] { return kl::StrConvWide(text); });
}

char* KL_UDF_CALL Kl_StrConvHalf(const char* text) {
  return kl::RunEntryPoint([=] { return kl::StrConvHalf(text); });
}

}  // extern "C"
