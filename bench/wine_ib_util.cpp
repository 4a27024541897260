// The ib_util.dll of the Windows benchmark program: what the server's ib_util does, a plain
// malloc, and the free the program releases every result with, as the server does.
#include <cstdlib>

extern "C" {
void* __cdecl ib_util_malloc(long size) { return std::malloc(static_cast<std::size_t>(size)); }
void __cdecl BenchIbUtil_Free(void* block) { std::free(block); }
}
