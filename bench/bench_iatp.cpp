// The AutoPlot Gerber reader on the input road: 1,000,000 flashes and draws
// of round, square and rectangle apertures against the same geometry
// written as Gerber 274X (the AutoPlot file should take at most as long),
// one polygon of 50,000 and 100,000 edges and chains of 50 and 100 files
// (twice the size should take about twice as long).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>

#include "bench_files.h"
#include "gen/gen.h"

namespace {

namespace fs = std::filesystem;

fs::path bench_dir(const std::string &name) {
  fs::path d = fs::temp_directory_path() / ("bench_iatp_" + std::to_string(getpid()) + "_" + name);
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

const char *const k_head = "PAR.ZERO=L;UNIT=I;FORM=2.4;EOP.*\n";

// n features in three apertures, flashes and draws in turn, the same points
// in both formats (inches, 2.4 digits, leading zeroes omitted).
void write_board(const fs::path &p, int n, bool atp) {
  FILE *f = std::fopen(p.c_str(), "w");
  if (!f) return;
  std::minstd_rand rng(7);
  if (atp) std::fprintf(f, "%sG04%%APR,10000.\nA10:CIR,100.\nA11:SQR,200.\nA12:REC,200,300.\nG04%%EOA.%%*\n", k_head);
  else std::fputs("%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.010*%\n%ADD11R,0.020X0.020*%\n%ADD12R,0.020X0.030*%\n", f);
  for (int i = 0; i < n; i++) {
    if (i % 1000 == 0) std::fprintf(f, "D%d*\n", 10 + (i / 1000) % 3);
    unsigned long x = rng() % 200000, y = rng() % 200000;
    std::fprintf(f, "X%luY%luD0%d*\n", x, y, i % 2 ? 1 : (i % 4 == 0 ? 3 : 2));
  }
  std::fputs("M02*\n", f);
  std::fclose(f);
}

void BM_AutoPlotMillionFeatures(benchmark::State &state) {
  fs::path d = bench_dir("atp");
  write_board(d / "top.gbr", 1000000, true);
  tavbench::run_road(state, d, "bench_iatp_read");
  fs::remove_all(d);
}
BENCHMARK(BM_AutoPlotMillionFeatures)->Unit(benchmark::kMillisecond);

void BM_AutoPlotPairedGerberMillionFeatures(benchmark::State &state) {
  fs::path d = bench_dir("gbr");
  write_board(d / "top.gbr", 1000000, false);
  tavbench::run_road(state, d, "bench_iatp_gbr");
  fs::remove_all(d);
}
BENCHMARK(BM_AutoPlotPairedGerberMillionFeatures)->Unit(benchmark::kMillisecond);

// A polygon of n edges: a comb whose teeth never cross.
void BM_AutoPlotPolygonEdges(benchmark::State &state) {
  fs::path d = bench_dir("poly");
  int n = static_cast<int>(state.range(0));
  FILE *f = std::fopen((d / "poly.gbr").c_str(), "w");
  if (!f) return;
  std::fprintf(f, "%sG04%%POEX=12,0*\nD12*\nX0Y0D02*\n", k_head);
  int teeth = (n - 2) / 2;
  for (int i = 0; i < teeth; i++) std::fprintf(f, "X%dY%dD01*\n", i * 10, i % 2 ? 500 : 1000);
  std::fprintf(f, "X%dY0D01*\nX0Y0D01*\nM02*\n", (teeth - 1) * 10);
  std::fclose(f);
  tavbench::run_road(state, d, "bench_iatp_poly");
  state.counters["edges"] = n;
  fs::remove_all(d);
}
BENCHMARK(BM_AutoPlotPolygonEdges)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A chain of n files of 100 flashes each, the head naming the second.
void BM_AutoPlotChain(benchmark::State &state) {
  fs::path d = bench_dir("chain");
  int n = static_cast<int>(state.range(0));
  for (int k = 0; k < n; k++) {
    FILE *f = std::fopen((d / ("F" + std::to_string(k) + ".GBR")).c_str(), "w");
    if (!f) return;
    if (k + 1 < n) std::fprintf(f, "PAR.ZERO=L;FORM=2.4;NEXT='F%d.GBR';EOP.*\n", k + 1);
    else std::fputs(k_head, f);
    std::fputs("G04%APR,1000.\nA10:CIR,10.\nG04%EOA.%*\nD10*\n", f);
    for (int i = 0; i < 100; i++) std::fprintf(f, "X%dY%dD03*\n", i * 100, k * 100);
    std::fclose(f);
  }
  tavbench::run_road(state, d, "bench_iatp_chain");
  state.counters["files"] = n;
  fs::remove_all(d);
}
BENCHMARK(BM_AutoPlotChain)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
