// The benchmarks' floor of one call (copy_udf.cpp).
#ifndef KELMAR_BENCH_COPY_UDF_H
#define KELMAR_BENCH_COPY_UDF_H

char* KbCopyText(const char* text);

#endif
