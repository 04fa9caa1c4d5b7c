// The DPF reader's text preparation and command loop on generated files of
// flashes, moves and draws (20 MB is about 1,000,000 of them, 40 MB twice
// that), the feature functions replaced by the counting stand-ins of
// tests/support/dpf_sink.h: the parser's own cost, in one buffer of the
// file's size plus 10 bytes. Twice the file should take at most 2.2 times.
// Then the whole reader on the input road: 1,000,000 flashes and draws of
// circle, square and rectangle apertures against the same geometry written
// as Gerber 274X (the DPF file should take at most as long), and CONTOUR
// squares of 5 and 10 inches filled with C90:0.02 dots (four times the dots
// should take about four times as long).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>

#include "bench_files.h"
#include "gen/gen.h"
#include "photoplot/tav_idpf.h"
#include "../tests/support/dpf_sink.h"

namespace {

// Lines of CR LF text in inches until the text holds mb megabytes.
std::string dpf_text(int mb) {
  std::string t = "U=INCH\r\n; generated board\r\nA10=C,0.010\r\nA11=S,0.020,ROTATION=90\r\nA10\r\n";
  std::minstd_rand rng(11);
  char line[64];
  size_t n = 0;
  while (t.size() < static_cast<size_t>(mb) << 20) {
    double x = static_cast<double>(rng() % 200000) / 10000.0, y = static_cast<double>(rng() % 200000) / 10000.0;
    int len = n % 3 == 0   ? std::snprintf(line, sizeof line, "F%.3f,%.3f\r\n", x, y)
              : n % 3 == 1 ? std::snprintf(line, sizeof line, "M%.3f,%.3f ", x, y)
                           : std::snprintf(line, sizeof line, "D%.3f,%.3f\r\n", x, y);
    t.append(line, static_cast<size_t>(len));
    n++;
  }
  return t;
}

void BM_DpfPrepareAndParse(benchmark::State &state) {
  gen__log_set_quiet(1);
  const std::string text = dpf_text(static_cast<int>(state.range(0)));
  std::string buf(text.size() + 10, '\0');
  dpf_sink::installed sink(false);
  for (auto _ : state) {
    std::memcpy(buf.data(), text.data(), text.size());
    dpf_sink::log().calls = 0;
    int s = idpf_translate_text(1, 1, buf.data(), text.size(), nullptr);
    if (s) state.SkipWithError("the parse failed");
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["features"] = static_cast<double>(dpf_sink::log().calls);
  state.counters["buffer_bytes"] = static_cast<double>(buf.size());
}
BENCHMARK(BM_DpfPrepareAndParse)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);

namespace fs = std::filesystem;

fs::path bench_dir(const std::string &name) {
  fs::path d = fs::temp_directory_path() / ("bench_dpf_" + std::to_string(getpid()) + "_" + name);
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

// n features in three apertures (circle, square, rectangle), flashes and
// draws in turn, the same points in both formats (inches, 4 decimals).
void write_board(const fs::path &p, int n, bool dpf) {
  FILE *f = std::fopen(p.c_str(), "w");
  if (!f) return;
  std::minstd_rand rng(7);
  if (dpf) std::fputs("U=INCH\nA10=C,0.010\nA11=S,0.020\nA12=R,0.020,0.030\n", f);
  else std::fputs("%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.010*%\n%ADD11R,0.020X0.020*%\n%ADD12R,0.020X0.030*%\n", f);
  for (int i = 0; i < n; i++) {
    if (i % 1000 == 0) std::fprintf(f, dpf ? "A%d\n" : "D%d*\n", 10 + (i / 1000) % 3);
    unsigned long x = rng() % 200000, y = rng() % 200000;
    if (dpf) std::fprintf(f, "%s%.4f,%.4f\n", i % 2 ? "D" : (i % 4 == 0 ? "F" : "M"), x / 1e4, y / 1e4);
    else std::fprintf(f, "X%luY%luD0%d*\n", x, y, i % 2 ? 1 : (i % 4 == 0 ? 3 : 2));
  }
  if (!dpf) std::fputs("M02*\n", f);
  std::fclose(f);
}

void BM_DpfReadMillionFeatures(benchmark::State &state) {
  fs::path d = bench_dir("dpf");
  write_board(d / "top.dpf", 1000000, true);
  tavbench::run_road(state, d, "bench_dpf_read");
  fs::remove_all(d);
}
BENCHMARK(BM_DpfReadMillionFeatures)->Unit(benchmark::kMillisecond);

void BM_DpfPairedGerberMillionFeatures(benchmark::State &state) {
  fs::path d = bench_dir("gbr");
  write_board(d / "top.gbr", 1000000, false);
  tavbench::run_road(state, d, "bench_dpf_gbr");
  fs::remove_all(d);
}
BENCHMARK(BM_DpfPairedGerberMillionFeatures)->Unit(benchmark::kMillisecond);

// A CONTOUR square of inches on a side filled with dots of 0.01 every 0.02.
void BM_DpfPatternFill(benchmark::State &state) {
  fs::path d = bench_dir("pat");
  double side = static_cast<double>(state.range(0));
  FILE *f = std::fopen((d / "fill.dpf").c_str(), "w");
  if (!f) return;
  std::fprintf(f, "U=INCH\nA10=C,0.01\nA5=CO,PATTERN=C90:0.02:0.01\nM0,0\nD%g,0\nD%g,%g\nD0,%g\nA10\nF0,0\n", side,
               side, side, side);
  std::fclose(f);
  tavbench::run_road(state, d, "bench_dpf_pat");
  state.counters["dots"] = (side / 0.02) * (side / 0.02);
  fs::remove_all(d);
}
BENCHMARK(BM_DpfPatternFill)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
