// Generated input files the benchmarks share: the Excellon program of n
// holes in two tools that the NC readers and writers are measured against.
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

} // namespace tavbench
