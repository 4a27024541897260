// What every entry point has in common: reading host strings into working text, the
// conversions between working text and UTF-16 wide text in the thread ANSI code page, and
// handing the final working text to the server as a block from ib_util_malloc.
#ifndef KL_UDF_FRAME_H
#define KL_UDF_FRAME_H

#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

#include "platform.h"

namespace kl {

// Memory of working and wide text: a thread-safe allocator that throws std::bad_alloc.
// Defined in its own unit so a test build can put a failing one in its place.
void* FrameAllocate(std::size_t bytes);
void FrameRelease(void* block) noexcept;

// Copies bytes in moves of 128 and 32 bytes. glibc's memcpy moves large blocks with "rep movsb",
// which some processors run many times slower when source and target lie close modulo 4 KiB, as
// a text and the block allocated right after it do. Source and target must not overlap.
void CopyFrameBytes(char* target, const char* source, std::size_t count) noexcept;

// Owned, counted units of one call. Unlike a standard string, room taken for a service to write
// into is not filled first: on long text that fill cost as much as the mapping. Only the units a
// service reports written are kept (see Shrink). Short texts live inside the object.
template <class Unit>
class FrameText {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  FrameText() noexcept = default;
  // `count` units whose values are unspecified until written.
  explicit FrameText(std::size_t count) { Reserve(count); size_ = count; }
  FrameText(const Unit* units, std::size_t count) : FrameText(count) { CopyUnits(data_, units, count); }
  FrameText(const FrameText& other) : FrameText(other.data_, other.size_) {}
  FrameText(FrameText&& other) noexcept { Take(other); }
  FrameText& operator=(FrameText other) noexcept {
    Release();
    Take(other);
    return *this;
  }
  ~FrameText() { Release(); }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  Unit* data() noexcept { return data_; }
  const Unit* data() const noexcept { return data_; }
  Unit& operator[](std::size_t at) noexcept { return data_[at]; }
  const Unit& operator[](std::size_t at) const noexcept { return data_[at]; }
  const Unit* begin() const noexcept { return data_; }
  const Unit* end() const noexcept { return data_ + size_; }

  // Keeps the first `count` units; never more than it holds.
  void Shrink(std::size_t count) noexcept {
    if (count < size_) size_ = count;
  }
  void push_back(Unit unit) {
    if (size_ == capacity_) Grow(size_ + 1);
    data_[size_++] = unit;
  }
  std::size_t find(Unit unit) const noexcept {
    for (std::size_t at = 0; at < size_; ++at)
      if (data_[at] == unit) return at;
    return npos;
  }

  static void CopyUnits(Unit* target, const Unit* source, std::size_t count) noexcept {
    CopyFrameBytes(reinterpret_cast<char*>(target), reinterpret_cast<const char*>(source),
                   count * sizeof(Unit));
  }

 private:
  static constexpr std::size_t kInlineUnits = 16 / sizeof(Unit);

  void Reserve(std::size_t count) {
    if (count <= kInlineUnits) return;
    if (count > static_cast<std::size_t>(-1) / sizeof(Unit)) throw std::bad_alloc();
    data_ = static_cast<Unit*>(FrameAllocate(count * sizeof(Unit)));
    capacity_ = count;
  }
  void Grow(std::size_t least) {
    FrameText larger(least > 2 * capacity_ ? least : 2 * capacity_);
    CopyUnits(larger.data_, data_, size_);
    larger.size_ = size_;
    *this = std::move(larger);
  }
  void Take(FrameText& other) noexcept {
    size_ = other.size_;
    if (other.data_ == other.inline_) {
      std::memcpy(inline_, other.inline_, sizeof inline_);
      data_ = inline_;
      capacity_ = kInlineUnits;
    } else {
      data_ = other.data_;
      capacity_ = other.capacity_;
    }
    other.data_ = other.inline_;
    other.size_ = 0;
    other.capacity_ = kInlineUnits;
  }
  void Release() noexcept {
    if (data_ != inline_) FrameRelease(data_);
  }

  Unit inline_[kInlineUnits];
  Unit* data_ = inline_;
  std::size_t size_ = 0;
  std::size_t capacity_ = kInlineUnits;
};

// A NUL-terminated 8-bit string owned by the server; null reads as empty text.
using HostString = const char*;
// Owned, length-counted bytes of one call. Read from a host string it never holds a NUL; read
// from a counted argument it holds the NULs the argument held.
using WorkText = FrameText<char>;
// Owned UTF-16 text of one call, counted in units.
using WideText = FrameText<WCHAR>;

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
