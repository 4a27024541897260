// Working and wide text memory: the C runtime heap, which is safe under concurrent use.
#include <cstdlib>

#include "udf_frame.h"

namespace kl {

void* FrameAllocate(std::size_t bytes) {
  void* block = std::malloc(bytes == 0 ? 1 : bytes);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void FrameRelease(void* block) noexcept { std::free(block); }

}  // namespace kl
