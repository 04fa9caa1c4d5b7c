// What the benchmarks share: the generated Excellon program of n holes in
// two tools that the NC readers and writers are measured against, generated
// rout lines, a board
// layer added to a job's matrix, the input road over a folder, and the peak
// of the process's resident memory.
#pragma once
#include <cstdio>
#include <filesystem>
#include <random>

#include <benchmark/benchmark.h>

#include "dml/dml.h"
#include "dml/dml_feat.h"
#include "gen/gen.h"
#include "tav_inp_api.h"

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

// n rout lines on the 0.01 mm grid in chains of 100 connected lines, the
// first half in tool 1 (0.8 mm), the rest in tool 2 (1 mm), the same every
// run for a seed.
inline void add_rout_lines(int lyr, int n, unsigned seed) {
  std::minstd_rand rng(seed);
  int x = 0, y = 0;
  for (int i = 0; i < n; i++) {
    if (i % 100 == 0) {
      x = static_cast<int>(rng() % 50000) * 4000;
      y = static_cast<int>(rng() % 50000) * 4000;
    }
    dml_feat_struc f{};
    f.flags.type = DML_F_TYPE_LINE;
    f.flags.dcode = i < n / 2 ? 1 : 2;
    f.sym = i < n / 2 ? 800000 : 1000000;
    f.xs = x;
    f.ys = y;
    x += static_cast<int>(rng() % 200) * 4000 - 400000;
    y += static_cast<int>(rng() % 200) * 4000 - 400000;
    f.xe = x;
    f.ye = y;
    dml__f_add(lyr, &f, nullptr, 0);
  }
}

// A board layer of the given type and name at the end of the job's matrix;
// its row, -1 when it could not be added.
inline int matrix_row(int job, const char *name, int type) {
  int lst = -1, row = -1;
  if (dml__lst_get_lstid(job, &lst) != 0 || dml__lst_add_row2(lst, &row) != 0) return -1;
  lst_elem e{};
  e.type = DML_LST_ROW;
  e.row = row;
  e.u.lyr.context = DML_CTX_BOARD;
  e.u.lyr.type = type;
  std::snprintf(e.u.lyr.name, sizeof e.u.lyr.name, "%s", name);
  return dml__lst_set(lst, &e) == 0 ? row : -1;
}

// Identifies and translates everything under dir into a fresh job; format
// (-1: as identified) is set on every file entry as the host's --format does.
inline void run_road(benchmark::State &state, const std::filesystem::path &dir, const char *job_name,
                     int format = -1) {
  gen__log_set_quiet(1);
  for (auto _ : state) {
    state.PauseTiming();
    int job = -1, step = -1;
    dml__data_open(DML_ENT_TYPE_JOB, job_name, -1, 0, &job);
    dml__data_open(DML_ENT_TYPE_STP, "pcb", job, 0, &step);
    state.ResumeTiming();
    tav_inp_struc *inp = nullptr;
    int num = 0, brk = 0;
    tav__inp_create(dir.c_str(), 0, &inp, &num);
    tav__inp_identify(job, &inp, &num, 0, 0, nullptr, "", 0, nullptr, nullptr, 0, 0, 0, 0, 0, 0, &brk);
    for (int i = 0; i < num && format >= 0; i++) {
      if (inp[i].lib.is_dir) continue;
      inp[i].user.identify = 1;
      inp[i].user.format = format;
      inp[i].user.visible = 1;
      inp[i].single_layer = 1;
    }
    int s = tav__inp_translate(job, step, 0, inp, num, nullptr, nullptr, &brk);
    for (int i = 0; i < num; i++)
      if (inp[i].translated && inp[i].status) s = inp[i].status;
    tav__inp_free(inp, num);
    if (s) {
      std::fprintf(stderr, "status %d: %s\n", s, gen__err_ext_get(0));
      state.SkipWithError("translation failed");
      break;
    }
    state.PauseTiming();
    dml__data_close(job);
    state.ResumeTiming();
  }
  std::uintmax_t bytes = 0;
  for (auto &e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file()) bytes += e.file_size();
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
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
