// Whole NC programs through the input road on generated files: PDA, Posalux,
// Wessel, TruDrill and experimental Sieb & Meyer programs of 1M and 2M holes
// (the cost must grow in line with the holes), beside the Excellon
// stand-in's 1M holes as the mark to meet; a PDA rout program; and Sieb &
// Meyer 3000 programs of 1M and 2M holes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>

#include "bench_files.h"
#include "dml/dml.h"
#include "gen/gen.h"
#include "tav_inp_api.h"

namespace fs = std::filesystem;

namespace {

fs::path bench_dir(const std::string &name) {
  fs::path d = fs::temp_directory_path() / ("bench_nc_" + std::to_string(getpid()) + "_" + name);
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

// Holes in two tools, decimal inches (a hole row and a pattern repeat now and then).
void write_pda(const fs::path &p, int n) {
  FILE *f = std::fopen(p.c_str(), "w");
  std::minstd_rand rng(4);
  std::fputs("M48\nT01\nC0.020\nT02\nC0.035\nT01\nG81\n", f);
  for (int i = 0; i < n; i++) {
    if (i == n / 2) std::fputs("T02\n", f);
    std::fprintf(f, "X%lu.%04luY%lu.%04lu\n", rng() % 20, rng() % 10000, rng() % 20, rng() % 10000);
  }
  std::fputs("M02\n", f);
  std::fclose(f);
}

void write_pda_rout(const fs::path &p, int n) {
  FILE *f = std::fopen(p.c_str(), "w");
  std::fputs("M48\nT03\nC0.062\nG00X0.0Y0.0\nM15\n", f);
  for (int i = 0; i < n; i++) {
    double x = (i % 1000) * 0.01, y = (i / 1000) * 0.01;
    std::fprintf(f, "G01\nX%.4fY%.4f\nG02\nI0.005\nX%.4fY%.4f\n", x, y, x + 0.005, y + 0.005);
  }
  std::fputs("M16\nM02\n", f);
  std::fclose(f);
}

// Posalux holes in two tools, decimal inches, tools in inches.
void write_posalux(const fs::path &p, int n) {
  FILE *f = std::fopen(p.c_str(), "w");
  std::minstd_rand rng(5);
  std::fputs("M48\nT01\nD0.020\nG81\n", f);
  for (int i = 0; i < n; i++) {
    if (i == n / 2) std::fputs("T02\nD0.035\n", f);
    std::fprintf(f, "X%lu.%04luY%lu.%04lu\n", rng() % 20, rng() % 10000, rng() % 20, rng() % 10000);
  }
  std::fputs("M30\n", f);
  std::fclose(f);
}

// Wessel holes in two tools from M39 (hundredths of a millimetre).
void write_wessel(const fs::path &p, int n) {
  FILE *f = std::fopen(p.c_str(), "w");
  std::minstd_rand rng(6);
  std::fputs("M39X1Y8\nM39X2Y12\nT01\n", f);
  for (int i = 0; i < n; i++) {
    if (i == n / 2) std::fputs("T02\n", f);
    std::fprintf(f, "X%luY%lu\n", rng() % 50000 + 1, rng() % 50000 + 1);
  }
  std::fputs("M30X0Y0\n", f);
  std::fclose(f);
}

// Sieb & Meyer 3000: holes in two tools of a mm tool table, recognised by
// content; one block read on its first pass and written on its replay.
void write_sm3000(const fs::path &p, int n) {
  FILE *f = std::fopen(p.c_str(), "w");
  std::minstd_rand rng(3);
  std::fputs("%%3000\nG90\nT1\n", f);
  for (int i = 0; i < n; i++) {
    if (i == n / 2) std::fputs("T2\n", f);
    std::fprintf(f, "X%lu.%04luY%lu.%04lu\n", rng() % 20, rng() % 10000, rng() % 20, rng() % 10000);
  }
  std::fputs("M30\n$\nT1D050\nT2D090\n", f);
  std::fclose(f);
}

using tavbench::write_excellon;

// The input road into a fresh job "bench_nc".
void run_road(benchmark::State &state, const fs::path &dir, int format) {
  tavbench::run_road(state, dir, "bench_nc", format);
}

void BM_PdaHoles(benchmark::State &state) {
  int n = static_cast<int>(state.range(0));
  fs::path d = bench_dir("pda" + std::to_string(n));
  write_pda(d / "holes.pda", n);
  run_road(state, d, TAV_FORMAT_PDA);
  state.SetItemsProcessed(static_cast<int64_t>(n) * state.iterations());
  fs::remove_all(d);
}
BENCHMARK(BM_PdaHoles)->Arg(1000000)->Arg(2000000)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PdaRout(benchmark::State &state) {
  int n = static_cast<int>(state.range(0));
  fs::path d = bench_dir("rout" + std::to_string(n));
  write_pda_rout(d / "rout.pda", n);
  run_road(state, d, TAV_FORMAT_PDA);
  state.SetItemsProcessed(static_cast<int64_t>(n) * 2 * state.iterations());
  fs::remove_all(d);
}
BENCHMARK(BM_PdaRout)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PosaluxHoles(benchmark::State &state) {
  int n = static_cast<int>(state.range(0));
  fs::path d = bench_dir("pos" + std::to_string(n));
  write_posalux(d / "holes.pos", n);
  run_road(state, d, TAV_FORMAT_POSALUX);
  state.SetItemsProcessed(static_cast<int64_t>(n) * state.iterations());
  fs::remove_all(d);
}
BENCHMARK(BM_PosaluxHoles)->Arg(1000000)->Arg(2000000)->Unit(benchmark::kMillisecond)->Iterations(2);

// Recognised by content (the .wes extension), as the host finds it.
void BM_WesselHoles(benchmark::State &state) {
  int n = static_cast<int>(state.range(0));
  fs::path d = bench_dir("wes" + std::to_string(n));
  write_wessel(d / "holes.wes", n);
  run_road(state, d, -1);
  state.SetItemsProcessed(static_cast<int64_t>(n) * state.iterations());
  fs::remove_all(d);
}
BENCHMARK(BM_WesselHoles)->Arg(1000000)->Arg(2000000)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Sm3000Holes(benchmark::State &state) {
  int n = static_cast<int>(state.range(0));
  fs::path d = bench_dir("sm" + std::to_string(n));
  write_sm3000(d / "holes.nc", n);
  run_road(state, d, -1);
  state.SetItemsProcessed(static_cast<int64_t>(n) * state.iterations());
  fs::remove_all(d);
}
BENCHMARK(BM_Sm3000Holes)->Arg(1000000)->Arg(2000000)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ExcellonHoles(benchmark::State &state) {
  int n = static_cast<int>(state.range(0));
  fs::path d = bench_dir("exc" + std::to_string(n));
  write_excellon(d / "holes.drl", n);
  run_road(state, d, -1);
  state.SetItemsProcessed(static_cast<int64_t>(n) * state.iterations());
  fs::remove_all(d);
}
BENCHMARK(BM_ExcellonHoles)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);

// TruDrill holes in two tools from a header tool table, decimal inches.
void write_trudrill(const fs::path &p, int n) {
  FILE *f = std::fopen(p.c_str(), "w");
  std::minstd_rand rng(5);
  std::fputs("M48\nT1C0.020\nT2C0.035\n%\nT1\n", f);
  for (int i = 0; i < n; i++) {
    if (i == n / 2) std::fputs("T2\n", f);
    std::fprintf(f, "X%lu.%04luY%lu.%04lu\n", rng() % 20, rng() % 10000, rng() % 20, rng() % 10000);
  }
  std::fputs("M30\n", f);
  std::fclose(f);
}

// A Sieb & Meyer program of holes (X..Y..T.. now and then), tool table at the end.
void write_sm_exp(const fs::path &p, int n) {
  FILE *f = std::fopen(p.c_str(), "w");
  std::minstd_rand rng(6);
  std::fputs("%%1000\n", f);
  for (int i = 0; i < n; i++) {
    if (i == 0 || i == n / 2) std::fprintf(f, "X%lu.%04luY%lu.%04luT%d\n", rng() % 20, rng() % 10000, rng() % 20,
                                           rng() % 10000, i == 0 ? 1 : 2);
    else std::fprintf(f, "X%lu.%04luY%lu.%04lu\n", rng() % 20, rng() % 10000, rng() % 20, rng() % 10000);
  }
  std::fputs("M30\nT1D020\nT2D035\n", f);
  std::fclose(f);
}

void BM_TruDrillHoles(benchmark::State &state) {
  int n = static_cast<int>(state.range(0));
  fs::path d = bench_dir("tru" + std::to_string(n));
  write_trudrill(d / "holes.tru", n);
  run_road(state, d, TAV_FORMAT_TRUDRL);
  state.SetItemsProcessed(static_cast<int64_t>(n) * state.iterations());
  fs::remove_all(d);
}
BENCHMARK(BM_TruDrillHoles)->Arg(1000000)->Arg(2000000)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_SmExperimentalHoles(benchmark::State &state) {
  int n = static_cast<int>(state.range(0));
  fs::path d = bench_dir("smx" + std::to_string(n));
  write_sm_exp(d / "holes.sm", n);
  run_road(state, d, TAV_FORMAT_SM_EXP);
  state.SetItemsProcessed(static_cast<int64_t>(n) * state.iterations());
  fs::remove_all(d);
}
BENCHMARK(BM_SmExperimentalHoles)->Arg(1000000)->Arg(2000000)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
