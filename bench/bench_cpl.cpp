// Placement lists and Quib netlists on generated files: a placement list of
// 20,000 to 100,000 components read new and then again as an update, and a
// Quib netlist of 20,000 to 100,000 nets listed. The cost must grow in line
// with the count (each line's component and package found by name).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "input/tav_cpl.h"
#include "dml/dml.h"
#include "gen/gen.h"
#include "input/tav_iquib.h"
#include "tav_inp.h"

namespace fs = std::filesystem;

namespace {

// Two benchmarks generate their input as text in an emptied folder under the temp path, run the
// readers on it against step "pcb" of a job, and remove the folder at the end. The process id in
// the folder name keeps parallel runs apart. Files are written and the job opened before the timed
// loop, so generation costs do not enter the figures. Logging is quiet from before the loop until
// the job is closed.
fs::path bench_dir(const std::string &name) {
  fs::path d = fs::temp_directory_path() / ("bench_cpl_" + std::to_string(getpid()) + "_" + name);
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

// n components on both sides in 200 named packages and "*" packages, with
// pin-1 offsets and no-populate marks.
void write_cpl(const fs::path &p, int n, bool update) {
  FILE *f = std::fopen(p.c_str(), "w");
  for (int i = 0; i < n; i++) {
    // The division in y is integral, so a row holds 300 components: 301 lands at x 0.05, y 0.05.
    double x = (i % 300) * 0.05, y = (i / 300) * 0.05;
    const char *side = i % 3 == 0 ? "bot" : "top";
    // The test for 7 comes first, so 35, divisible by both 7 and 5, gets TRUE.
    const char *pop = i % 7 == 0 ? "TRUE" : i % 5 == 0 ? "FALSE" : "*";
    // Odd i = 7 gives "U7 TRUE 0.3500 0.0000 0.3700 0.0000 270 top PART7 PKG7"; the update moves
    // the first x to 0.3600 and leaves 0.3700 alone. Even lines keep their position and replace
    // the angle 90 by "*".
    if (i % 2)
      std::fprintf(f, "U%d %s %.4f %.4f %.4f %.4f %d %s PART%d PKG%d\n", i, pop, x + (update ? 0.01 : 0), y,
                   x + 0.02, y, (i % 4) * 90, side, i % 50, i % 200);
    else
      std::fprintf(f, "R%d %s %.4f %.4f %.4f %.4f %s %s RES *\n", i, pop, x, y, x + 0.03 * (i % 3), y,
                   update ? "*" : "90", side);
  }
  std::fclose(f);
}

void BM_CplReadThenUpdate(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  fs::path dir = bench_dir("cpl");
  write_cpl(dir / "new.cpl", n, false);
  write_cpl(dir / "upd.cpl", n, true);
  gen__log_set_quiet(1);
  int job = -1, step = -1;
  dml__data_open(DML_ENT_TYPE_JOB, "bench_cpl", -1, 0, &job);
  dml__data_open(DML_ENT_TYPE_STP, "pcb", job, 0, &step);
  for (auto _ : state) {
    int s = tav__cpl_translate(step, (dir / "new.cpl").c_str(), 0);
    // The update runs only after a clean first read, and its last argument is what tells the two
    // calls apart.
    if (!s) s = tav__cpl_translate(step, (dir / "upd.cpl").c_str(), 1);
    if (s) state.SkipWithError("placement list not read");
  }
  // Each pass reads two files of n lines, so 20,000 components count as 40,000 items.
  state.SetItemsProcessed(state.iterations() * n * 2);
  dml__data_close(job);
  gen__log_set_quiet(0);
  fs::remove_all(dir);
}
BENCHMARK(BM_CplReadThenUpdate)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_QuibListing(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  fs::path dir = bench_dir("quib");
  fs::path path = dir / "board.net";
  FILE *f = std::fopen(path.c_str(), "w");
  std::fputs("*QUIB2000* generated\n*NET\n", f);
  // Neighbouring nets share a component: N5 lists U5.1, U6.2 and R5.1, then C5.2 on a second line,
  // and N6 names U6 again with pin 1.
  for (int i = 0; i < n; i++) std::fprintf(f, "*SIG* N%d\nU%d.1 U%d.2 R%d.1\nC%d.2\n", i, i, i + 1, i, i);
  std::fputs("*END*\n", f);
  std::fclose(f);
  fs::path log = dir / "log.txt";
  gen__log_set_quiet(1);
  int job = -1, step = -1;
  dml__data_open(DML_ENT_TYPE_JOB, "bench_quib", -1, 0, &job);
  dml__data_open(DML_ENT_TYPE_STP, "pcb", job, 0, &step);
  for (auto _ : state) {
    gen__log_set_file(log.c_str());
    tav_inp_struc e;
    std::strncpy(e.lib.path, path.c_str(), TAV_INP_PATH_LEN);
    e.stpid = step;
    int brk = 0;
    // The order matters: translation takes the entry that identification has filled in, and is
    // skipped if that fails or leaves the entry unmarked.
    if (tav__iquib_identify(job, &e, 1, 0) || !e.user.identify || tav__iquib_translate(job, &e, 1, 0, &brk))
      state.SkipWithError("Quib netlist not listed");
    // The log target is reset before its file is removed, so the next pass starts a new one.
    gen__log_set_file(nullptr);
    fs::remove(log);
  }
  state.SetItemsProcessed(state.iterations() * n);
  dml__data_close(job);
  gen__log_set_quiet(0);
  fs::remove_all(dir);
}
BENCHMARK(BM_QuibListing)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
