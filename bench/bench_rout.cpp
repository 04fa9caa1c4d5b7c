// Rout output on a generated rout layer: 1M and 2M lines (chains of 100
// connected lines, two tools) written as Wessel, Posalux and TruDrill
// programs, beside the Excellon stand-in reading 1M holes through the input
// road as the mark to meet; the cost must grow in line with the lines.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>

#include "bench_files.h"
#include "dml/dml.h"
#include "dml/dml_feat.h"
#include "gen/gen.h"
#include "nc/tav_out_rout.h"
#include "tav_formats.h"
#include "tav_inp_api.h"

namespace fs = std::filesystem;

namespace {

fs::path bench_dir(const std::string &name) {
  fs::path d = fs::temp_directory_path() / ("bench_rout_" + std::to_string(getpid()) + "_" + name);
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

// A job with one rout layer of n lines on the 0.01 mm grid; returns the step.
int rout_job(int n) {
  int job = -1, step = -1;
  dml__data_open(DML_ENT_TYPE_JOB, "bench_rout", -1, 0, &job);
  tavbench::matrix_row(job, "rout", DML_LYR_ROUT);
  dml__data_open(DML_ENT_TYPE_STP, "pcb", job, 0, &step);
  int exists = 0, lyr = -1;
  dml__data_exists(DML_ENT_TYPE_LYR, "rout", step, 0, &exists, &lyr);
  tavbench::add_rout_lines(lyr, n, 3);
  return step;
}

void BM_RoutWrite(benchmark::State &state) {
  gen__log_set_quiet(1);
  int n = static_cast<int>(state.range(0));
  int format = static_cast<int>(state.range(1));
  int step = rout_job(n);
  fs::path d = bench_dir("w" + std::to_string(format));
  tav_out_lyr_struc lyr{};
  std::snprintf(lyr.name, sizeof lyr.name, "rout");
  for (auto _ : state) {
    tav_out_params_struc out{};
    out.format = format;
    out.stpid = step;
    out.lyrs = &lyr;
    out.num_lyrs = 1;
    std::snprintf(out.dir_path, sizeof out.dir_path, "%s", d.c_str());
    if (int s = tav__out_write(&out)) {
      std::fprintf(stderr, "status %d: %s\n", s, gen__err_ext_get(0));
      state.SkipWithError("rout output failed");
      break;
    }
  }
  std::error_code ec;
  state.SetBytesProcessed(static_cast<int64_t>(fs::file_size(d / "rout", ec)) * state.iterations());
  state.SetItemsProcessed(static_cast<int64_t>(n) * state.iterations());
  state.SetLabel(format == TAV_FORMAT_WESSEL ? "wessel" : format == TAV_FORMAT_POSALUX ? "posalux" : "trudrill");
  int job = -1, exists = 0;
  dml__data_exists(DML_ENT_TYPE_JOB, "bench_rout", -1, 0, &exists, &job);
  if (exists) dml__data_close(job);
  fs::remove_all(d);
}
BENCHMARK(BM_RoutWrite)
    ->Args({1000000, TAV_FORMAT_WESSEL})
    ->Args({2000000, TAV_FORMAT_WESSEL})
    ->Args({1000000, TAV_FORMAT_POSALUX})
    ->Args({2000000, TAV_FORMAT_POSALUX})
    ->Args({1000000, TAV_FORMAT_TRUDRL})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// The mark: the Excellon stand-in reads 1M holes through the input road.
using tavbench::write_excellon;

void BM_ExcellonHoles(benchmark::State &state) {
  gen__log_set_quiet(1);
  int n = static_cast<int>(state.range(0));
  fs::path d = bench_dir("exc");
  write_excellon(d / "holes.drl", n);
  for (auto _ : state) {
    state.PauseTiming();
    int job = -1, step = -1;
    dml__data_open(DML_ENT_TYPE_JOB, "bench_exc", -1, 0, &job);
    dml__data_open(DML_ENT_TYPE_STP, "pcb", job, 0, &step);
    state.ResumeTiming();
    tav_inp_struc *inp = nullptr;
    int num = 0, brk = 0;
    tav__inp_create(d.c_str(), 0, &inp, &num);
    tav__inp_identify(job, &inp, &num, 0, 0, nullptr, "", 0, nullptr, nullptr, 0, 0, 0, 0, 0, 0, &brk);
    int s = tav__inp_translate(job, step, 0, inp, num, nullptr, nullptr, &brk);
    tav__inp_free(inp, num);
    if (s) {
      state.SkipWithError("translation failed");
      break;
    }
    state.PauseTiming();
    dml__data_close(job);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(n) * state.iterations());
  fs::remove_all(d);
}
BENCHMARK(BM_ExcellonHoles)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
