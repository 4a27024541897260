// What every entry point has in common: reading host strings into working text, the
// conversions between working text and UTF-16 wide text in the thread ANSI code page, and
// handing the final working text to the server as a block from ib_util_malloc.
#ifndef KL_UDF_FRAME_H
#define KL_UDF_FRAME_H

#include <cstddef>
#include <memory>
#include <new>
#include <string>

#include "platform.h"

namespace kl {

// Memory of working and wide text: a thread-safe allocator that throws std::bad_alloc.
// Defined in its own unit so a test build can put a failing one in its place.
void* FrameAllocate(std::size_t bytes);
void FrameRelease(void* block) noexcept;

template <class T>
struct FrameAllocator {
  using value_type = T;
  FrameAllocator() noexcept = default;
  template <class U>
  FrameAllocator(const FrameAllocator<U>&) noexcept {}
  T* allocate(std::size_t count) {
    if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(FrameAllocate(count * sizeof(T)));
  }
  void deallocate(T* block, std::size_t) noexcept { FrameRelease(block); }
  template <class U>
  bool operator==(const FrameAllocator<U>&) const noexcept { return true; }
  template <class U>
  bool operator!=(const FrameAllocator<U>&) const noexcept { return false; }
};

struct FrameBlockRelease {
  void operator()(char* block) const noexcept { FrameRelease(block); }
};
// Uninitialised room a service writes into, released when it goes out of scope.
using FrameBuffer = std::unique_ptr<char[], FrameBlockRelease>;
inline FrameBuffer AllocateFrameBuffer(std::size_t bytes) {
  return FrameBuffer(static_cast<char*>(FrameAllocate(bytes)));
}

// A NUL-terminated 8-bit string owned by the server; null reads as empty text.
using HostString = const char*;
// Owned, length-counted bytes of one call. Read from a host string it never holds a NUL; read
// from a counted argument it holds the NULs the argument held. Short or empty text needs no
// storage.
using WorkText = std::basic_string<char, std::char_traits<char>, FrameAllocator<char>>;
// Owned UTF-16 text of one call, counted in units.
using WideText = std::basic_string<WCHAR, std::char_traits<WCHAR>, FrameAllocator<WCHAR>>;

// The most bytes any code page the module maps in writes for one UTF-16 unit: three in UTF-8,
// two in the double-byte Windows code pages, four in GB18030.
constexpr std::size_t kMaxBytesPerUnit = 4;

// An argument as the server passes it: a host string (the UDF entry points), or bytes with
// their length, NULs included (the UDR routines, whose VARCHAR arguments carry a length).
struct ArgumentText {
  ArgumentText(HostString text) noexcept;  // NOLINT: a host string is an argument as it is
  ArgumentText(const char* bytes, std::size_t length) noexcept : data(bytes), size(length) {}
  const char* data;
  std::size_t size;
};

// The code pages a computation reads its arguments in and writes its result in: the thread
// ANSI code page for the UDF entry points, those of the declared character sets for a routine.
struct TextPages {
  UINT input = CP_THREAD_ACP;
  UINT output = CP_THREAD_ACP;
  bool OfThread() const { return input == CP_THREAD_ACP && output == CP_THREAD_ACP; }
};

// The argument's bytes: those of a host string before its first NUL, or all of a counted one.
WorkText ReadArgument(ArgumentText argument);

// The server reads a host string's length in 16 bits, so a longer result would come back cut.
// Such a text is handed over as this many bytes instead: longer than any declared result (at
// most 32767), so the statement fails with a string truncation (SQLSTATE 22001) whose message
// shows this length.
constexpr std::size_t kOverlongHostResult = 65534;

// n + 1 bytes from ib_util_malloc holding the text and a NUL; null when the allocator has none.
// A text longer than kOverlongHostResult is handed over as that many '?' instead.
char* HandOffResult(const WorkText& text) noexcept;

// Code page conversions, flags 0, in the thread ANSI code page unless another is named; a
// failing conversion gives empty text.
WideText ToWide(const WorkText& text, UINT code_page = CP_THREAD_ACP);
WorkText FromWide(const WideText& text, UINT code_page = CP_THREAD_ACP);
// The same for a NUL-terminated UTF-16 string from the platform; null gives empty text.
WorkText FromWide(const WCHAR* text, UINT code_page = CP_THREAD_ACP);
// Text read in one code page written in another (unchanged when they are the same).
WorkText Recode(WorkText text, TextPages pages);

// Runs one entry point's computation and hands its result over. Everything the computation
// allocated is released before the block is returned; when memory runs out on the way the
// result is a null pointer, which the server reads as SQL NULL. No exception leaves the module.
template <class Compute>
char* RunEntryPoint(Compute&& compute) noexcept {
  try {
    return HandOffResult(compute());
  } catch (...) {
    return nullptr;
  }
}

}  // namespace kl

#endif
