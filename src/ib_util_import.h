// Firebird's allocator for blocks that the server frees. Its size argument is a C long:
// 64 bits on Linux x86_64, 32 bits on Windows (LLP64), which is what the server's own module takes.
#ifndef KL_IB_UTIL_IMPORT_H
#define KL_IB_UTIL_IMPORT_H

#if defined(_WIN32)
extern "C" void* __cdecl ib_util_malloc(long size);
#else
#include <ib_util.h>
#endif

#endif
