// Feature store and geometry throughput: adding and traversing 10 million
// pads and lines on one layer, and the union of 100,000 overlapping round
// pads. Bytes per stored feature are reported as a counter.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <string>

#include "dml/dml.h"

namespace {
// Three benchmarks fill layer "top" of a job from reused feature structs, then walk it with a
// callback or merge it into surfaces. The first times adding and walking together, the second only
// repeated walks over a layer filled once, the third only the union. Memory is read as the peak
// resident size, which does not fall when memory is released, so growth means a rise of that peak.
long rss_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Opens job, step and layer in turn, as each needs its parent's id, and hands back only the layer;
// a caller that wants to close the job must climb back through the parents.
int layer(const char *job_name) {
  int job = 0, step = 0, lyr = 0;
  dml__data_open(DML_ENT_TYPE_JOB, job_name, -1, 0, &job);
  dml__data_open(DML_ENT_TYPE_STP, "pcb", job, 0, &step);
  dml__data_open(DML_ENT_TYPE_LYR, "top", step, 0, &lyr);
  return lyr;
}

// Sums the lowest bit of xs, which forces a read of the record; the total is the number of odd xs
// values, not of features.
int count_cb(dml_feat_struc *f, const mat_trans_struc *, int, void *ud) {
  *static_cast<long long *>(ud) += f->xs & 1;
  return 0;
}
} // namespace

static void BM_AddAndTraverse10M(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    int lyr = layer("bench_feat");
    long before = rss_kb();
    state.ResumeTiming();
    dml_feat_struc pad{}, line{};
    pad.flags.type = DML_F_TYPE_PAD;
    pad.sym = 10 * 10160;
    line.flags.type = DML_F_TYPE_LINE;
    line.sym = 5 * 10160;
    for (int i = 0; i < n; i++) {
      // Rows hold 10,000 features at a pitch of 20320: i = 10001 lies at 20320, 20320 and, being
      // odd, is a line ending at x 30480.
      int x = (i % 10000) * 20320, y = (i / 10000) * 20320;
      if (i & 1) {
        line.xs = x; line.ys = y; line.xe = x + 10160; line.ye = y;
        dml__f_add(lyr, &line, nullptr, 0);
      } else {
        pad.x = x; pad.y = y;
        dml__f_add(lyr, &pad, nullptr, 0);
      }
    }
    long long seen = 0;
    dml_ftravel_struc p{};
    p.callback = count_cb;
    p.udata = &seen;
    dml__ftravel(lyr, &p, nullptr);
    benchmark::DoNotOptimize(seen);
    state.PauseTiming();
    // The peak is in kB, hence the 1024: a rise of 400,000 kB over 10,000,000 features reports
    // 40.96 bytes each.
    state.counters["rss_growth_bytes_per_feature"] = (rss_kb() - before) * 1024.0 / n;
    int job = 0;
    // The first call puts the step's id into job, the second replaces it with the job's own.
    dml__data_id2parent(lyr, &job, nullptr);
    dml__data_id2parent(job, &job, nullptr);
    dml__data_close(job);
    state.ResumeTiming();
  }
  state.counters["stored_record_bytes"] = 36;
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AddAndTraverse10M)->Arg(10000000)->Unit(benchmark::kMillisecond)->Iterations(1);

static void BM_Traverse10M(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  int lyr = layer("bench_trav");
  dml_feat_struc pad{};
  pad.flags.type = DML_F_TYPE_PAD;
  pad.sym = 10 * 10160;
  for (int i = 0; i < n; i++) {
    pad.x = (i % 10000) * 20320;
    pad.y = (i / 10000) * 20320;
    dml__f_add(lyr, &pad, nullptr, 0);
  }
  // Handed to the walk as its transform, where the first benchmark passes null.
  mat_trans_struc t{};
  t.rot = 1;
  t.target_x = 5;
  for (auto _ : state) {
    long long seen = 0;
    dml_ftravel_struc p{};
    p.callback = count_cb;
    p.udata = &seen;
    dml__ftravel(lyr, &p, &t);
    benchmark::DoNotOptimize(seen);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Traverse10M)->Arg(10000000)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_Union100kRoundPads(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    int lyr = layer("bench_union");
    // The job stays open after a pass, so the layer is emptied first to keep earlier pads out of
    // the union.
    dml__f_lyr_trunc(lyr);
    dml_feat_struc pad{};
    pad.flags.type = DML_F_TYPE_PAD;
    pad.sym = 40 * 10160;   // 40 mil pads on a 30 mil grid: neighbours overlap
    for (int i = 0; i < n; i++) {
      // With 316 pads to a row, 100,000 pads fill 316 rows and put the last 144 in another, close
      // to a square.
      pad.x = (i % 316) * 30 * 10160;
      pad.y = (i / 316) * 30 * 10160;
      dml__f_add(lyr, &pad, nullptr, 0);
    }
    state.ResumeTiming();
    int surfaces = 0;
    dml__fglobal_contourize(lyr, 0, 0, 0, 0, &surfaces, 0);
    benchmark::DoNotOptimize(surfaces);
    state.PauseTiming();
    state.counters["surfaces"] = surfaces;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Union100kRoundPads)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
