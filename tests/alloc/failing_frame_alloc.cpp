// A FrameAllocate unit whose chosen allocation fails, as when memory runs out in the middle of
// a call; the others come from the C heap and are counted until released.
#include "failing_frame_alloc.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "udf_frame.h"

namespace {
std::atomic<long> fail_at{0};
std::atomic<long> allocations{0};
std::atomic<bool> failed{false};
std::atomic<long> live{0};
}  // namespace

namespace kl {

void* FrameAllocate(std::size_t bytes) {
  const long number = ++allocations;
  if (number == fail_at.load()) {
    failed = true;
    throw std::bad_alloc();
  }
  void* block = std::malloc(bytes == 0 ? 1 : bytes);
  if (block == nullptr) throw std::bad_alloc();
  ++live;
  return block;
}

void FrameRelease(void* block) noexcept {
  if (block == nullptr) return;
  --live;
  std::free(block);
}

}  // namespace kl

void FailingFrame_FailAt(long countdown) {
  allocations = 0;
  failed = false;
  fail_at = countdown;
}

long FailingFrame_Allocations() { return allocations; }
bool FailingFrame_Failed() { return failed; }
long FailingFrame_Live() { return live; }
