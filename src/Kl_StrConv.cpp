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
WorkText MapBytes(HostString argument, ByteCaseMapping mapping) {
  WorkText mapped = ReadArgument(argument);
  if (!mapped.empty()) mapping(&mapped[0], static_cast<DWORD>(mapped.size()));
  return mapped;
}

// The argument in UTF-16, mapped per unit on a copy, and back in the thread ANSI code page.
WorkText MapWide(HostString argument, WideCaseMapping mapping) {
  const WorkText text = ReadArgument(argument);
  const WideText wide = ToWide(text);
  WideText mapped = wide;
  if (!mapped.empty()) mapping(&mapped[0], static_cast<DWORD>(mapped.size()));
  return FromWide(mapped);
}

// The mapping buffer of a call: mapped text and its NUL up to this size are mapped in place.
constexpr int kMappingBufferSize = 256;

// The bytes before the first NUL of what the service wrote, never past what it wrote.
WorkText MappedText(const char* mapped, int written) {
  const void* nul = std::memchr(mapped, '\0', static_cast<std::size_t>(written));
  const std::size_t length =
      nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - mapped)
                     : static_cast<std::size_t>(written);
  return WorkText(mapped, length);
}

// Half- or full-width forms through the user's default locale. The text and its NUL are
// mapped; results that do not fit the mapping buffer are mapped whole in a buffer of the size
// the service asks for. A mapping the service reports as failed gives empty text.
WorkText MapWidth(HostString argument, DWORD flag) {
  const WorkText text = ReadArgument(argument);
  if (text.size() >= static_cast<std::size_t>(std::numeric_limits<int>::max())) return WorkText();
  const LCID locale = GetUserDefaultLCID();
  const int source_count = static_cast<int>(text.size() + 1);  // with the NUL of c_str()
  char buffer[kMappingBufferSize];
  const int written =
      LCMapStringA(locale, flag, text.c_str(), source_count, buffer, kMappingBufferSize);
  if (written > 0) return MappedText(buffer, written);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return WorkText();

  const int needed = LCMapStringA(locale, flag, text.c_str(), source_count, nullptr, 0);
  if (needed <= 0) return WorkText();
  WorkText mapped(static_cast<std::size_t>(needed), '\0');
  const int written_whole =
      LCMapStringA(locale, flag, text.c_str(), source_count, &mapped[0], needed);
  if (written_whole <= 0) return WorkText();
  return MappedText(mapped.data(), written_whole);
}

}  // namespace

WorkText UpperCase(HostString text) { return MapBytes(text, CharUpperBuffA); }
WorkText LowerCase(HostString text) { return MapBytes(text, CharLowerBuffA); }
WorkText StrConvUpperWide(HostString text) { return MapWide(text, CharUpperBuffW); }
WorkText StrConvLowerWide(HostString text) { return MapWide(text, CharLowerBuffW); }
WorkText StrConvWide(HostString text) { return MapWidth(text, LCMAP_FULLWIDTH); }
WorkText StrConvHalf(HostString text) { return MapWidth(text, LCMAP_HALFWIDTH); }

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
