// The host allocator: plain malloc with the caller's file and line (kept for
// diagnostics only) and the fixed flag every caller passes; and the growth
// rule of growable arrays. Index lists and texts are in gen_sort/gen_str.
#include "gen/gen.h"

#include <cstdlib>
#include <cstring>

extern "C" {
void *gen__mem_malloc(size_t size, int, const char *, int) { return std::malloc(size ? size : 1); }
void *gen__mem_calloc(size_t count, size_t size, int, const char *, int) {
  return std::calloc(count ? count : 1, size ? size : 1);
}
void *gen__mem_realloc(void *ptr, size_t size, int, const char *, int) {
  return std::realloc(ptr, size ? size : 1);
}
void gen__mem_free(void *ptr, int, const char *, int) { std::free(ptr); }

int gen__mem_grow(void **array, int *capacity, size_t elem_size, int needed, int min_step,
                  int max_step) {
  if (!array || !capacity || elem_size == 0 || needed < 0 || *capacity < 0) return GEN_ERR_INTERNAL;
  if (needed <= *capacity) return 0;
  if (max_step <= 0) max_step = 1000000;
  if (min_step < 1) min_step = 1;
  long long cap = *capacity;
  while (cap < needed) {
    long long step = 2 * cap;
    if (step < min_step) step = min_step;
    if (step > max_step) step = max_step;
    cap += step;
    if (cap > 0x7fffffffLL) return GEN_ERR_NOMEM;
  }
  size_t bytes = static_cast<size_t>(cap) * elem_size;
  if (bytes / elem_size != static_cast<size_t>(cap)) return GEN_ERR_NOMEM;
  void *p = std::realloc(*array, bytes);
  if (!p) return GEN_ERR_NOMEM;
  std::memset(static_cast<char *>(p) + static_cast<size_t>(*capacity) * elem_size, 0,
              bytes - static_cast<size_t>(*capacity) * elem_size);
  *array = p;
  *capacity = static_cast<int>(cap);
  return 0;
}
}
