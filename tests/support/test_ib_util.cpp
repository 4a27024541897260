/*
 * Wraps the C heap with a failure countdown and a count of live blocks, both atomic and shared by
 * all threads; the last size is kept per thread.
 */
#include "test_ib_util.h"

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<long> fail_countdown{0};
std::atomic<long> outstanding{0};
thread_local long last_size = -1;
}  // namespace

extern "C" {

void* KL_TEST_IB_UTIL_API ib_util_malloc(long size) {
  last_size = size;
  long countdown = fail_countdown.load();
  // A failed exchange reloads countdown, which ends as the value before this call's decrement:
  // after FailAt(2), one call sees 2 and allocates, the next sees 1 and fails.
  while (countdown > 0 && !fail_countdown.compare_exchange_weak(countdown, countdown - 1)) {
  }
  if (countdown == 1) return nullptr;
  void* block = std::malloc(size > 0 ? static_cast<std::size_t>(size) : 1);
  if (block != nullptr) ++outstanding;
  return block;
}

void KL_TEST_IB_UTIL_API TestIbUtil_FailAt(long countdown) { fail_countdown = countdown; }

void KL_TEST_IB_UTIL_API TestIbUtil_Free(void* block) {
  if (block == nullptr) return;
  --outstanding;
  std::free(block);
}

long KL_TEST_IB_UTIL_API TestIbUtil_LastSize() { return last_size; }
long KL_TEST_IB_UTIL_API TestIbUtil_Outstanding() { return outstanding; }
}
