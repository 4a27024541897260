// Fuzz target of the width entry points: Kl_StrConvWide and Kl_StrConvHalf. The first byte of
// an input chooses the locale (the user's default locale of the width services), the rest is
// the argument; each call gets the checks of every text entry point.
#include "fb_udf_kelmar.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  kl_fuzz::SelectLocale(data[0]);
  kl_fuzz::CheckCall(Kl_StrConvWide, "Kl_StrConvWide", data + 1, size - 1);
  kl_fuzz::CheckCall(Kl_StrConvHalf, "Kl_StrConvHalf", data + 1, size - 1);
  return 0;
}
