#include "udf_frame.h"

#include <cstring>
#include <limits>

#include "ib_util_import.h"
#include "vector_clones.h"

namespace kl {
namespace {

// Counts above INT_MAX cannot be passed to the conversion services.
bool FitsServiceCount(std::size_t count) {
  return count <= static_cast<std::size_t>(std::numeric_limits<int>::max());
}

}  // namespace

KL_VECTOR_CLONES void CopyFrameBytes(char* target, const char* source, std::size_t count) noexcept {
  // Long moves on x86-64 only: 32-bit x86, whose baseline has no vector registers, would get
  // "rep movs" for them from GCC.
  constexpr std::size_t kMove = 32, kLongMove = sizeof(void*) == 8 ? 4 * kMove : kMove;
  std::size_t done = 0;
  for (; done + kLongMove <= count; done += kLongMove) __builtin_memcpy(target + done, source + done, kLongMove);
  for (; done + kMove <= count; done += kMove) __builtin_memcpy(target + done, source + done, kMove);
  if (done == count) return;
  // The last bytes in one move that ends at the end, over bytes already copied.
  if (count >= kMove) {
    __builtin_memcpy(target + count - kMove, source + count - kMove, kMove);
    return;
  }
  for (; done < count; ++done) target[done] = source[done];
}

ArgumentText::ArgumentText(HostString text) noexcept
    : data(text), size(text != nullptr ? std::strlen(text) : 0) {}

WorkText ReadArgument(ArgumentText argument) {
  return WorkText(argument.data, argument.size);
}

char* HandOffResult(const WorkText& text) noexcept {
  const std::size_t length = text.size() > kOverlongHostResult ? kOverlongHostResult : text.size();
  char* block = static_cast<char*>(ib_util_malloc(static_cast<long>(length + 1)));
  if (block == nullptr) return nullptr;
  if (length == text.size()) {
    CopyFrameBytes(block, text.data(), length);
  } else {  // never read: the server refuses a result of this length
    std::memset(block, '?', length);
  }
  block[length] = '\0';
  return block;
}

WideText ToWide(const WorkText& text, UINT code_page) {
  if (text.empty() || !FitsServiceCount(text.size())) return WideText();
  // A code page never yields more UTF-16 units than it has bytes.
  WideText wide(text.size());
  const int units = MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()),
                                        &wide[0], static_cast<int>(wide.size()));
  if (units <= 0) return WideText();
  wide.Shrink(static_cast<std::size_t>(units));
  return wide;
}

namespace {

// One pass into room for the widest code page (kMaxBytesPerUnit); asks for the size only in
// the rare case that is not enough.
int WideToBytes(UINT code_page, const WCHAR* units, std::size_t count, WorkText& text) {
  return WideCharToMultiByte(code_page, 0, units, static_cast<int>(count), &text[0],
                             static_cast<int>(text.size()), nullptr, nullptr);
}

WorkText FromWideUnits(const WCHAR* units, std::size_t count, UINT code_page) {
  if (count == 0 || !FitsServiceCount(count * kMaxBytesPerUnit)) return WorkText();
  WorkText text(count * kMaxBytesPerUnit);
  int bytes = WideToBytes(code_page, units, count, text);
  if (bytes <= 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
    const int needed = WideCharToMultiByte(code_page, 0, units, static_cast<int>(count), nullptr,
                                           0, nullptr, nullptr);
    if (needed <= 0) return WorkText();
    text = WorkText(static_cast<std::size_t>(needed));
    bytes = WideToBytes(code_page, units, count, text);
  }
  if (bytes <= 0) return WorkText();
  text.Shrink(static_cast<std::size_t>(bytes));
  return text;
}

std::size_t UnitLength(const WCHAR* text) {
  std::size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

}  // namespace

WorkText FromWide(const WideText& text, UINT code_page) {
  return FromWideUnits(text.data(), text.size(), code_page);
}

WorkText FromWide(const WCHAR* text, UINT code_page) {
  if (text == nullptr) return WorkText();
  return FromWideUnits(text, UnitLength(text), code_page);
}

WorkText Recode(WorkText text, TextPages pages) {
  if (pages.input == pages.output) return text;
  return FromWide(ToWide(text, pages.input), pages.output);
}

}  // namespace kl
