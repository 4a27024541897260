// KL_VECTOR_CLONES compiles a function twice, for AVX2 and for any x86-64, and the processor
// picks one when the module loads (a GNU ifunc). Not in sanitizer builds: their runtimes are not
// ready yet when the loader runs ifunc resolvers.
#ifndef KL_VECTOR_CLONES_H
#define KL_VECTOR_CLONES_H

#if defined(__GLIBC__) && defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define KL_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KL_VECTOR_CLONES
#endif

#endif
