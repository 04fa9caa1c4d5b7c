// What the benchmarks share: the generated Excellon program of n holes in
// two tools that the NC readers and writers are measured against, and the
// peak of the process's resident memory.
#pragma once
#include <cstdio>
#include <filesystem>
#include <random>

namespace tavbench {

// Excellon holes in two tools, inch with trailing zeros, the same every run.
inline void write_excellon(const std::filesystem::path &p, int n) {
  FILE *f = std::fopen(p.c_str(), "w");
  if (!f) return;
  std::minstd_rand rng(2);
  std::fputs("M48\nINCH,TZ\nT1C0.020\nT2C0.035\n%\nT1\n", f);
  for (int i = 0; i < n; i++) {
    if (i == n / 2) std::fputs("T2\n", f);
    std::fprintf(f, "X%luY%lu\n", rng() % 200000 + 1, rng() % 200000 + 1);
  }
  std::fputs("M30\n", f);
  std::fclose(f);
}

// The high-water mark of the process's resident memory in kB (-1: unknown).
inline long own_peak_kb() {
  FILE *f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmHWM: %ld", &kb) == 1) break;
  std::fclose(f);
  return kb;
}

} // namespace tavbench
