// Text-mapping entry points: upper and lower case, byte-wise or through UTF-16.
#include "fb_udf_kelmar.h"
#include "udf_frame.h"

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

}  // namespace
}  // namespace kl

extern "C" {

char* KL_UDF_CALL Kl_UpperCase(const char* text) {
  return kl::RunEntryPoint([=] { return kl::MapBytes(text, CharUpperBuffA); });
}

char* KL_UDF_CALL Kl_LowerCase(const char* text) {
  return kl::RunEntryPoint([=] { return kl::MapBytes(text, CharLowerBuffA); });
}

char* KL_UDF_CALL Kl_StrConvUpperWide(const char* text) {
  return kl::RunEntryPoint([=] { return kl::MapWide(text, CharUpperBuffW); });
}

char* KL_UDF_CALL Kl_StrConvLowerWide(const char* text) {
  return kl::RunEntryPoint([=] { return kl::MapWide(text, CharLowerBuffW); });
}

}  // extern "C"
