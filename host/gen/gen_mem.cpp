// The host allocator: plain malloc with the caller's file and line (kept for
// diagnostics only) and the fixed flag every caller passes.
#include "gen/gen.h"

#include <cstdlib>

extern "C" {
void *gen__mem_malloc(size_t size, int, const char *, int) { return std::malloc(size ? size : 1); }
void *gen__mem_calloc(size_t count, size_t size, int, const char *, int) {
  return std::calloc(count ? count : 1, size ? size : 1);
}
void *gen__mem_realloc(void *ptr, size_t size, int, const char *, int) {
  return std::realloc(ptr, size ? size : 1);
}
void gen__mem_free(void *ptr, int, const char *, int) { std::free(ptr); }
}
