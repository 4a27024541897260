// Google Benchmark of the layer's UTF-8 <-> UTF-16 conversion at each vector level, with ICU's
// conversion of the same text in the same run as the reference.
#ifndef KB_TRANSCODING_BENCH_H
#define KB_TRANSCODING_BENCH_H

#include <string>

// Registers both directions of `text` (UTF-8, kept by the caller as long as the program) at
// every level this processor runs and through ICU, named DIRECTION/TEXT_NAME/LEVEL/SIZE.
void RegisterTranscodingBenchmarks(const char* text_name, const std::string* text);

// ICU's time over the level's for a pair of such names: "" when `name` is no level's row.
std::string IcuRowFor(const std::string& row);

#endif
