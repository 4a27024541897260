// Fuzz target of the case entry points: Kl_UpperCase, Kl_LowerCase (byte-wise) and
// Kl_StrConvUpperWide, Kl_StrConvLowerWide (through UTF-16). The first byte of an input chooses
// the locale, the rest is the argument. Beyond the checks of every call, byte-wise case keeps
// the length, maps ASCII text as ASCII in every code page, and in a Windows double-byte page
// gives what the table loop alone gives (without the kernel that finds characters many bytes
// at a time); case through UTF-16, which may map text in place, gives what decoding, mapping
// each unit and encoding give.
#include <cstring>
#include <string>
#include <vector>

#include "fb_udf_kelmar.h"
#include "fuzz_support.h"
#include "linux/code_pages.h"
#include "platform.h"

namespace {

bool IsAscii(const std::uint8_t* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i)
    if (text[i] >= 0x80) return false;
  return true;
}

std::string AsciiCase(const std::uint8_t* text, std::size_t length, bool upper) {
  std::string mapped(reinterpret_cast<const char*>(text), length);
  for (char& c : mapped) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  }
  return mapped;
}

void CheckByteWise(kl_fuzz::TextFunction function, const char* name, bool upper,
                   const std::uint8_t* text, std::size_t size) {
  const std::size_t length = strnlen(reinterpret_cast<const char*>(text), size);
  const std::string result = kl_fuzz::CheckCall(function, name, text, size);
  if (result.size() != length) kl_fuzz::Fail(name, "byte-wise case changed the length");
  if (IsAscii(text, length) && result != AsciiCase(text, length, upper))
    kl_fuzz::Fail(name, "ASCII text not mapped as ASCII");
  if (const kl::linux_layer::DoubleByteTables* tables = kl::linux_layer::ThreadCodePage().double_byte) {
    std::string alone(reinterpret_cast<const char*>(text), length);
    kl::linux_layer::MapDoubleByteCaseWith(nullptr, *tables, &alone[0], length, upper, false);
    if (result != alone) kl_fuzz::Fail(name, "not what the table loop alone gives");
  }
}

// The three passes the UTF-16 case stands for, in the thread's code page.
std::string ThroughUtf16(const std::uint8_t* text, std::size_t length, bool upper) {
  if (length == 0) return std::string();
  std::vector<WCHAR> units(length);
  const int count = MultiByteToWideChar(CP_THREAD_ACP, 0, reinterpret_cast<const char*>(text),
                                        static_cast<int>(length), units.data(), static_cast<int>(length));
  if (count <= 0) return std::string();
  (upper ? CharUpperBuffW : CharLowerBuffW)(units.data(), static_cast<DWORD>(count));
  std::string bytes(static_cast<std::size_t>(count) * 4, '\0');
  const int written = WideCharToMultiByte(CP_THREAD_ACP, 0, units.data(), count, &bytes[0],
                                          static_cast<int>(bytes.size()), nullptr, nullptr);
  bytes.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return bytes;
}

void CheckWide(kl_fuzz::TextFunction function, const char* name, bool upper, const std::uint8_t* text,
               std::size_t size) {
  const std::size_t length = strnlen(reinterpret_cast<const char*>(text), size);
  const std::string result = kl_fuzz::CheckCall(function, name, text, size);
  const std::string expected = ThroughUtf16(text, length, upper);
  if (expected.size() <= 65534 && result != expected) kl_fuzz::Fail(name, "not what decoding, mapping and encoding give");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  kl_fuzz::SelectLocale(data[0]);
  const std::uint8_t* text = data + 1;
  const std::size_t text_size = size - 1;
  CheckByteWise(Kl_UpperCase, "Kl_UpperCase", true, text, text_size);
  CheckByteWise(Kl_LowerCase, "Kl_LowerCase", false, text, text_size);
  CheckWide(Kl_StrConvUpperWide, "Kl_StrConvUpperWide", true, text, text_size);
  CheckWide(Kl_StrConvLowerWide, "Kl_StrConvLowerWide", false, text, text_size);
  return 0;
}
