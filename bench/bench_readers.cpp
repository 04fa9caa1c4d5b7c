// The Gerber reader on generated large inputs: a plane layer drawn as one
// region whose 2,401 round holes hang on retraced cut-ins (~7,000 edges),
// and files of draws of 20 MB to 200 MB (time, and peak memory per feature
// in the counters, so that growth with the size shows); and the number
// codec alone on coordinate words of the usual shapes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <vector>
#include <unistd.h>

#include "axy/axy.h"
#include "dml/dml.h"
#include "gen/gen.h"
#include "mat/mat_int.h"
#include "readers/readers.h"
#include "tav_inp.h"

namespace fs = std::filesystem;

namespace {

fs::path bench_file(const std::string &name) {
  return fs::temp_directory_path() / ("bench_readers_" + std::to_string(getpid()) + "_" + name);
}

// n x n holes of radius 0.05 inch on a 10 inch plane, each column of holes
// reached by one cut-in that is drawn up and retraced down.
void write_plane(const fs::path &p, int n) {
  std::ofstream f(p);
  f << "%FSLAX25Y25*%\n%MOIN*%\n%ADD10C,0.01*%\nG75*\nG01*\nG36*\nX0Y0D02*\n";
  const int pitch_x = 1000000 / (n + 1), pitch_y = 1000000 / (n + 1), r = 5000;
  for (int c = 1; c <= n; c++) {
    int x = c * pitch_x;
    f << "G01X" << x << "Y0D01*\n";
    for (int k = 1; k <= n; k++) {
      f << "G01X" << x << "Y" << k * pitch_y - r << "D01*\n";
      f << "G03X" << x << "Y" << k * pitch_y - r << "I0J" << r << "D01*\n";
    }
    for (int k = n - 1; k >= 0; k--) f << "G01X" << x << "Y" << (k ? k * pitch_y - r : 0) << "D01*\n";
  }
  f << "G01X1000000Y0D01*\nX1000000Y1000000D01*\nX0Y1000000D01*\nX0Y0D01*\nG37*\nM02*\n";
}

// One region shaped as a comb: a base 10 inch wide and teeth upwards from
// it, 4 edges a tooth (the outline of a pour with many cut-ins).
void write_comb(const fs::path &p, int teeth) {
  std::ofstream f(p);
  f << "%FSLAX25Y25*%\n%MOIN*%\nG01*\nG36*\nX0Y0D02*\nX1000000Y0D01*\nX1000000Y100000D01*\n";
  const long pitch = 1000000 / (teeth + 1), w = pitch / 2;
  for (int k = teeth; k >= 1; k--) {
    long x = k * pitch;
    f << "X" << x + w / 2 << "Y100000D01*\nX" << x + w / 2 << "Y300000D01*\nX" << x - w / 2 << "Y300000D01*\nX"
      << x - w / 2 << "Y100000D01*\n";
  }
  f << "X0Y100000D01*\nX0Y0D01*\nG37*\nM02*\n";
}

// A star-shaped region of 12 * teeth + 4 edges: a square with teeth standing
// out of three sides (its lowest points stay in one place), so the teeth of the left and right sides are local
// extremes in height that all overlap in x.
void write_star(const fs::path &p, int teeth) {
  std::ofstream f(p);
  f << "%FSLAX26Y26*%\n%MOIN*%\nG01*\nG36*\n";
  const long side = 4000000, pitch = side / (teeth + 1), w = pitch / 2, out = 200000, o = out;
  auto pt = [&](long x, long y, const char *d) { f << "X" << x + o << "Y" << y + o << d << "*\n"; };
  pt(0, 0, "D02");
  pt(side, 0, "D01");
  for (int k = 1; k <= teeth; k++) {   // right, upwards, teeth right
    long y = k * pitch;
    pt(side, y - w / 2, "D01"); pt(side + out, y - w / 2, "D01"); pt(side + out, y + w / 2, "D01"); pt(side, y + w / 2, "D01");
  }
  pt(side, side, "D01");
  for (int k = teeth; k >= 1; k--) {   // top, right to left, teeth up
    long x = k * pitch;
    pt(x + w / 2, side, "D01"); pt(x + w / 2, side + out, "D01"); pt(x - w / 2, side + out, "D01"); pt(x - w / 2, side, "D01");
  }
  pt(0, side, "D01");
  for (int k = teeth; k >= 1; k--) {   // left, downwards, teeth left
    long y = k * pitch;
    pt(0, y + w / 2, "D01"); pt(-out, y + w / 2, "D01"); pt(-out, y - w / 2, "D01"); pt(0, y - w / 2, "D01");
  }
  pt(0, 0, "D01");
  f << "G37*\nM02*\n";
}

// A round star of 2 * tips edges: tips at radius 2.0 inch and valleys at
// 1.8 inch around (3, 3) inch in a 2.6 format, so that near the bottom and
// the top neighbouring tips round to one height.
void write_round_star(const fs::path &p, int tips) {
  std::ofstream f(p);
  f << "%FSLAX26Y26*%\n%MOIN*%\nG01*\nG36*\n";
  for (int k = 0; k <= 2 * tips; k++) {
    double a = M_PI * (k % (2 * tips)) / tips, r = k % 2 ? 1800000 : 2000000;
    f << "X" << std::lround(3000000 + r * std::cos(a)) << "Y" << std::lround(3000000 + r * std::sin(a))
      << (k ? "D01" : "D02") << "*\n";
  }
  f << "G37*\nM02*\n";
}

// Draws and moves of a round aperture until the file holds mb megabytes.
size_t write_draws(const fs::path &p, int mb) {
  FILE *f = std::fopen(p.c_str(), "w");
  std::fputs("%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.010*%\nD10*\n", f);
  std::minstd_rand rng(7);
  size_t bytes = 0, draws = 0;
  while (bytes < static_cast<size_t>(mb) << 20) {
    bytes += static_cast<size_t>(std::fprintf(f, "X%luY%luD0%d*\n", rng() % 200000, rng() % 200000, draws % 8 ? 1 : 2));
    draws++;
  }
  std::fputs("M02*\n", f);
  std::fclose(f);
  return draws;
}

// Counter-clockwise quarter arcs of a round aperture, each from the end of
// the one before about a centre at a random offset, written in 2.4 (the
// ends rounded to the format), until the file holds mb megabytes.
size_t write_arcs(const fs::path &p, int mb) {
  FILE *f = std::fopen(p.c_str(), "w");
  std::fputs("%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.010*%\nD10*\nG75*\nX100000Y100000D02*\n", f);
  std::minstd_rand rng(7);
  long x = 100000, y = 100000;
  size_t bytes = 0, arcs = 0;
  while (bytes < static_cast<size_t>(mb) << 20) {
    long i = static_cast<long>(rng() % 2000) - 1000, j = static_cast<long>(rng() % 2000) - 1000;
    long cx = x + i, cy = y + j, ex = cx - (y - cy), ey = cy + (x - cx);
    if (ex < 0 || ey < 0 || ex > 900000 || ey > 900000) {
      bytes += static_cast<size_t>(std::fprintf(f, "X100000Y100000D02*\n"));
      x = y = 100000;
      continue;
    }
    bytes += static_cast<size_t>(std::fprintf(f, "G03X%ldY%ldI%ldJ%ldD01*\n", ex, ey, i, j));
    x = ex;
    y = ey;
    arcs++;
  }
  std::fputs("M02*\n", f);
  std::fclose(f);
  return arcs;
}

int read_gerber(const fs::path &p, int *features) {
  int job = -1, step = -1, lyr = -1;
  dml__data_open(DML_ENT_TYPE_JOB, "bench_readers", -1, 0, &job);
  dml__data_open(DML_ENT_TYPE_STP, "pcb", job, 0, &step);
  dml__data_open(DML_ENT_TYPE_LYR, "l", step, 0, &lyr);
  tav_inp_struc e;
  std::strncpy(e.lib.path, p.c_str(), TAV_INP_PATH_LEN);
  tav__axy_get_params(e.lib.path, 0, &e.lib.axy);
  e.user.identify = 1;
  e.user.format = TAV_FORMAT_GERBER_274X;
  e.user.visible = 1;
  e.layer.target = lyr;
  int brk = 0;
  int s = tav__i274x_translate(job, &e, 1, 0, &brk);
  dml__f_count(lyr, features);
  dml__data_close(job);
  return s;
}

void BM_PlaneWithCutIns(benchmark::State &state) {
  gen__log_set_quiet(1);
  fs::path p = bench_file("plane.gbr");
  write_plane(p, 49);
  for (auto _ : state) {
    int n = 0;
    if (read_gerber(p, &n) != 0 || n != 1) state.SkipWithError("plane not read");
  }
  fs::remove(p);
}
BENCHMARK(BM_PlaneWithCutIns)->Unit(benchmark::kMillisecond);

void BM_DrawsOfMegabytes(benchmark::State &state) {
  gen__log_set_quiet(1);
  fs::path p = bench_file("draws.gbr");
  write_draws(p, static_cast<int>(state.range(0)));
  int n = 0;
  for (auto _ : state)
    if (read_gerber(p, &n) != 0) state.SkipWithError("file not read");
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  state.counters["features"] = n;
  state.counters["peak_kb"] = static_cast<double>(ru.ru_maxrss);
  state.counters["bytes_per_feature"] = n ? ru.ru_maxrss * 1024.0 / n : 0;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fs::file_size(p)));
  fs::remove(p);
}
BENCHMARK(BM_DrawsOfMegabytes)->Arg(20)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);

// A comb region of 1,000 to 100,000 teeth: its outline is one simple
// contour that takes the direct road past the union (arg 1: on, the
// default; 0: through the union, the road of any outline that crosses
// itself), for the paired ratio.
void BM_CombRegion(benchmark::State &state) {
  gen__log_set_quiet(1);
  fs::path p = bench_file("comb.gbr");
  write_comb(p, static_cast<int>(state.range(0)));
  matx::set_simple_inh(state.range(1) != 0);
  int n = 0;
  for (auto _ : state)
    if (read_gerber(p, &n) != 0) state.SkipWithError("file not read");
  matx::set_simple_inh(true);
  state.counters["edges"] = 4.0 * static_cast<double>(state.range(0)) + 6;
  fs::remove(p);
}
BENCHMARK(BM_CombRegion)
    ->Args({1000, 1})->Args({1000, 0})->Args({25000, 1})->Args({25000, 0})->Args({250000, 1})
    ->Iterations(1)->Unit(benchmark::kMillisecond);

// The same for a star outline; "direct" counts the regions that skipped the
// union (1 when the simplicity check vouched for the outline).
// Reads the region that write makes of range(0) with the direct road
// allowed by range(1).
void time_region(benchmark::State &state, const char *name, void (*write)(const fs::path &, int), double edges) {
  gen__log_set_quiet(1);
  fs::path p = bench_file(name);
  write(p, static_cast<int>(state.range(0)));
  matx::set_simple_inh(state.range(1) != 0);
  unsigned long before = matx::simple_inh_count();
  int n = 0;
  for (auto _ : state)
    if (read_gerber(p, &n) != 0) state.SkipWithError("file not read");
  matx::set_simple_inh(true);
  state.counters["edges"] = edges;
  state.counters["direct"] = static_cast<double>(matx::simple_inh_count() - before);
  fs::remove(p);
}

void BM_StarRegion(benchmark::State &state) {
  time_region(state, "star.gbr", write_star, 12.0 * static_cast<double>(state.range(0)) + 4);
}
BENCHMARK(BM_StarRegion)
    ->Args({250, 1})->Args({250, 0})->Args({8333, 1})->Args({83333, 1})
    ->Iterations(1)->Unit(benchmark::kMillisecond);

// The same for a round star (its lowest points lie in three places).
void BM_RoundStarRegion(benchmark::State &state) {
  time_region(state, "round_star.gbr", write_round_star, 2.0 * static_cast<double>(state.range(0)));
}
BENCHMARK(BM_RoundStarRegion)
    ->Args({5000, 1})->Args({5000, 0})->Args({50000, 1})->Args({500000, 1})
    ->Iterations(1)->Unit(benchmark::kMillisecond);

// The same for arcs: each is checked against its circle within the rounding
// of the format, so this shows what that check costs a large file.
void BM_ArcsOfMegabytes(benchmark::State &state) {
  gen__log_set_quiet(1);
  fs::path p = bench_file("arcs.gbr");
  size_t arcs = write_arcs(p, static_cast<int>(state.range(0)));
  int n = 0;
  for (auto _ : state)
    if (read_gerber(p, &n) != 0) state.SkipWithError("file not read");
  state.counters["features"] = n;
  state.counters["arcs_written"] = static_cast<double>(arcs);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fs::file_size(p)));
  fs::remove(p);
}
BENCHMARK(BM_ArcsOfMegabytes)->Arg(20)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);

// The number codec on 4,096 coordinate words of a 2.4 inch format with
// leading zeroes omitted, of 2.6 with trailing ones omitted, and of plain
// sizes with a point; arg 1 reads them as doubles (str2num), arg 0 as
// database units (num2db).
void BM_NumberCodec(benchmark::State &state) {
  std::minstd_rand rng(11);
  struct word {
    std::string text;
    tav_axy_struc fmt;
  };
  tav_axy_struc lead{}, trail{}, plain = tav_axy_plain(1);
  lead.zeroes = 1;
  trail.zeroes = 2;
  trail.units = 1;
  trail.nf[0] = 2;
  trail.nf[1] = 6;
  std::vector<word> words;
  for (int k = 0; k < 4096; k++) {
    char t[32];
    switch (k % 3) {
      case 0: std::snprintf(t, sizeof t, "%s%lu", k % 2 ? "-" : "", rng() % 2000000); words.push_back({t, lead}); break;
      case 1: std::snprintf(t, sizeof t, "%02lu%lu", rng() % 100, rng() % 10000); words.push_back({t, trail}); break;
      default: std::snprintf(t, sizeof t, "%lu.%03lu", rng() % 10, rng() % 1000); words.push_back({t, plain}); break;
    }
  }
  bool real = state.range(0) == 1;
  for (auto _ : state) {
    long sum = 0;
    for (const word &w : words) {
      int db = 0;
      double v = 0;
      int s = real ? tav__axy_str2num(w.text.data(), w.text.size(), &w.fmt, &v, nullptr)
                   : tav__axy_num2db(w.text.data(), w.text.size(), &w.fmt, &db);
      sum += s + db + static_cast<long>(v);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(words.size()));
}
BENCHMARK(BM_NumberCodec)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
