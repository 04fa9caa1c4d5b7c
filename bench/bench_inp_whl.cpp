// RS-274D files with their wheel files: identification (wheel files loaded
// through the wheel templates, wheels assigned by name) and translation of
// folders of n Gerber files and n wheel files. The cost must grow in line
// with the count: 5,000 entries at most about five times 1,000.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "dml/dml.h"
#include "gen/gen.h"
#include "tav_inp_api.h"

namespace fs = std::filesystem;

namespace {

// n RS-274D files f<i>.gbr in folders of 50, each with its wheel f<i>.whl.
fs::path write_folder(int n) {
  fs::path d = fs::temp_directory_path() / ("bench_inp_whl_" + std::to_string(getpid()) + "_" + std::to_string(n));
  fs::remove_all(d);
  for (int i = 0; i < n; i++) {
    fs::path sub = d / ("s" + std::to_string(i / 50));
    fs::create_directories(sub);
    std::string stem = "f" + std::to_string(i);
    FILE *g = std::fopen((sub / (stem + ".gbr")).c_str(), "w");
    std::fprintf(g, "G54D10*\nX%dY1000D03*\nG54D11*\nX1000Y1000D02*\nX%dY2000D01*\nM02*\n", 1000 + i, 2000 + i);
    std::fclose(g);
    FILE *w = std::fopen((sub / (stem + ".whl")).c_str(), "w");
    std::fprintf(w, "Wheel of %s\nUNITS MIL\nD10 round %d\nD11 rect %d 10\n", stem.c_str(), 5 + i % 20, 10 + i % 30);
    std::fclose(w);
  }
  return d;
}

} // namespace

static void BM_Rs274dWithWheelFiles(benchmark::State &state) {
  int n = static_cast<int>(state.range(0));
  fs::path d = write_folder(n);
  gen__log_set_quiet(1);
  int k = 0;
  for (auto _ : state) {
    state.PauseTiming();
    int job = -1, step = -1;
    std::string name = "bench_whl_" + std::to_string(n) + "_" + std::to_string(k++);
    dml__data_open(DML_ENT_TYPE_JOB, name.c_str(), -1, 0, &job);
    dml__data_open(DML_ENT_TYPE_STP, "pcb", job, 0, &step);
    state.ResumeTiming();
    tav_inp_struc *inp = nullptr;
    int num = 0, brk = 0;
    int s = tav__inp_create(d.c_str(), 0, &inp, &num);
    if (s == 0)
      s = tav__inp_identify(job, &inp, &num, 1, 0, nullptr, "*.whl", 0, nullptr, nullptr, 0, 0, 0, 0, 0, 0, &brk);
    if (s == 0) s = tav__inp_translate(job, step, 0, inp, num, nullptr, nullptr, &brk);
    int layers = 0;
    for (int i = 0; i < num; i++) {
      if (inp[i].translated && inp[i].status) s = inp[i].status;
      if (inp[i].user.format == TAV_FORMAT_GERBER && inp[i].translated && inp[i].whlid != -1) layers++;
    }
    tav__inp_free(inp, num);
    state.PauseTiming();
    dml__data_close(job);
    state.ResumeTiming();
    if (s || layers != n) {
      std::fprintf(stderr, "status %d, %d layers with wheels of %d\n", s, layers, n);
      state.SkipWithError("identification or translation failed");
      break;
    }
  }
  state.counters["entries"] = 2 * n;
  state.SetItemsProcessed(static_cast<int64_t>(2 * n) * state.iterations());
  fs::remove_all(d);
}
BENCHMARK(BM_Rs274dWithWheelFiles)->Arg(500)->Arg(2500)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
