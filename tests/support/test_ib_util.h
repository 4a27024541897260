// A stand-in for Firebird's ib_util for tests: ib_util_malloc on the C heap, with a switch that
// makes a chosen allocation fail and counters of what was handed out.
#ifndef KL_TEST_IB_UTIL_H
#define KL_TEST_IB_UTIL_H

#if defined(_WIN32)
#define KL_TEST_IB_UTIL_API __cdecl
#else
#define KL_TEST_IB_UTIL_API
#pragma GCC visibility push(default)
#endif

extern "C" {
void* KL_TEST_IB_UTIL_API ib_util_malloc(long size);
// Makes the countdown-th allocation from now fail (1 = the next one); 0 lets all succeed.
void KL_TEST_IB_UTIL_API TestIbUtil_FailAt(long countdown);
// Releases a block as the server would.
void KL_TEST_IB_UTIL_API TestIbUtil_Free(void* block);
// The size asked for by the calling thread's last allocation.
long KL_TEST_IB_UTIL_API TestIbUtil_LastSize();
// Blocks handed out and not yet freed, over all threads.
long KL_TEST_IB_UTIL_API TestIbUtil_Outstanding();
}

#if !defined(_WIN32)
#pragma GCC visibility pop
#endif

#endif
