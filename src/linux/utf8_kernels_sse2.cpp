// The UTF-8 kernels for SSE2, which every x86-64 processor has.
#define KL_KERNEL_ISA sse2
#include "utf8_kernels_x86.inc"
