// The UTF-8 kernels for AVX2 (this file alone is compiled with -mavx2); used only where the
// processor has it.
#define KL_KERNEL_ISA avx2
#include "utf8_kernels_x86.inc"
