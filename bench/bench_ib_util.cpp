// ib_util_malloc for the benchmark program, in its own unit so no call is inlined: what the
// server's ib_util does on Linux, a plain malloc.
#include <ib_util.h>

#include <cstdlib>

void* ib_util_malloc(long size) { return std::malloc(static_cast<std::size_t>(size)); }
