// The floor of one call, as a function and as a UDF module: the argument's length, one block
// from ib_util_malloc, one copy of its bytes and NUL. Every entry point of the module does at
// least this much, so the benchmarks measure the rest against it.
#include <ib_util.h>

#include <cstring>

#include "copy_udf.h"

char* KbCopyText(const char* text) {
  const char* source = text != nullptr ? text : "";
  const std::size_t length = std::strlen(source);
  char* block = static_cast<char*>(ib_util_malloc(static_cast<long>(length + 1)));
  if (block != nullptr) std::memcpy(block, source, length + 1);
  return block;
}

extern "C" __attribute__((visibility("default"))) char* Kb_Copy(const char* text) {
  return KbCopyText(text);
}
