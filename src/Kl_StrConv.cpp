// Text-mapping entry points: upper and lower case, byte-wise or through UTF-16.
#include <cstring>
#include <limits>

#include "Kl_StrConv.h"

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

// The argument in UTF-16, mapped per unit on a copy, and back in the thread ANSI code page.
WorkText MapWide(ArgumentText argument, WideCaseMapping mapping) {
  const WorkText text = ReadArgument(argument);
  const WideText wide = ToWide(text);
  WideText mapped = wide;
  if (!mapped.empty()) mapping(&mapped[0], static_cast<DWORD>(mapped.size()));
  return FromWide(mapped);
}

// The mapping buffer of a call: mapped text and its NUL up to this size are mapped in place.
constexpr int kMappingBufferSize = 256;

// The bytes of what the service wrote before the NUL that the text's terminator maps to: the
// first NUL, or the one after as many NULs as the text holds. Never past what it wrote.
WorkText MappedText(const char* mapped, int written, std::size_t text_nuls) {
  const char* end = mapped + written;
  const char* nul = mapped;
  for (std::size_t seen = 0;; ++seen, ++nul) {
    nul = static_cast<const char*>(std::memchr(nul, '\0', static_cast<std::size_t>(end - nul)));
    if (nul == nullptr) return WorkText(mapped, static_cast<std::size_t>(written));
    if (seen == text_nuls) return WorkText(mapped, static_cast<std::size_t>(nul - mapped));
  }
}

std::size_t CountNuls(const WorkText& text) {
  std::size_t nuls = 0;
  for (const char byte : text) nuls += byte == '\0' ? 1 : 0;
  return nuls;
}

// Half- or full-width forms through the user's default locale. The text and its NUL are
// mapped; results that do not fit the mapping buffer are mapped whole in a buffer of the size
// the service asks for. A mapping the service reports as failed gives empty text.
WorkText MapWidth(ArgumentText argument, DWORD flag) {
  const WorkText text = ReadArgument(argument);
  if (text.size() >= static_cast<std::size_t>(std::numeric_limits<int>::max())) return WorkText();
  const LCID locale = GetUserDefaultLCID();
  const int source_count = static_cast<int>(text.size() + 1);  // with the NUL of c_str()
  char buffer[kMappingBufferSize];
  const std::size_t text_nuls = CountNuls(text);
  const int written =
      LCMapStringA(locale, flag, text.c_str(), source_count, buffer, kMappingBufferSize);
  if (written > 0) return MappedText(buffer, written, text_nuls);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return WorkText();

  const int needed = LCMapStringA(locale, flag, text.c_str(), source_count, nullptr, 0);
  if (needed <= 0) return WorkText();
  WorkText mapped(static_cast<std::size_t>(needed), '\0');
  const int written_whole =
      LCMapStringA(locale, flag, text.c_str(), source_count, &mapped[0], needed);
  if (written_whole <= 0) return WorkText();
  return MappedText(mapped.data(), written_whole, text_nuls);
}

}  // namespace

WorkText UpperCase(ArgumentText text) { return MapBytes(text, CharUpperBuffA); }
WorkText LowerCase(ArgumentText text) { return MapBytes(text, CharLowerBuffA); }
WorkText StrConvUpperWide(ArgumentText text) { return MapWide(text, CharUpperBuffW); }
WorkText StrConvLowerWide(ArgumentText text) { return MapWide(text, CharLowerBuffW); }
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
