// The input report and the identify and translate summaries of lists of
// 1,000 and 5,000 entries (half of them translated Gerber layers with a few
// D-codes, half unidentified files): the cost must grow in line with the
// count, the padding of the summaries being one pass to measure and one to
// write.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "dml/dml.h"
#include "dml/dml_feat.h"
#include "gen/gen.h"
#include "tav_inp_api.h"

namespace fs = std::filesystem;

namespace {

struct bench_list {
  std::vector<tav_inp_struc> inp;
  int job = -1;
  ~bench_list() {
    if (job > 0) dml__data_close(job);
  }
};

// n entries; the even ones are translated Gerber 274X layers of one step.
void make_list(int n, bench_list *l) {
  gen__log_set_quiet(1);
  std::string name = "bench_rep_" + std::to_string(n);
  dml__data_open(DML_ENT_TYPE_JOB, name.c_str(), -1, 0, &l->job);
  int step = -1;
  dml__data_open(DML_ENT_TYPE_STP, "pcb", l->job, 0, &step);
  l->inp.resize(n);
  for (int i = 0; i < n; i++) {
    tav_inp_struc &e = l->inp[i];
    tav__inp_reset(&e, nullptr);
    std::snprintf(e.lib.path, sizeof e.lib.path, "/data/customer/order %d/gerber/layer_%05d.gbr", i / 50, i);
    e.lib.file_size = 1000 + i;
    if (i % 2) continue;
    e.user.identify = 1;
    e.user.format = TAV_FORMAT_GERBER_274X;
    e.single_layer = 1;
    std::snprintf(e.layer.name, sizeof e.layer.name, "layer_%05d", i);
    int existed = 0, lyr = -1;
    dml__data_open_layer(step, e.layer.name, nullptr, 0, &existed, &lyr);
    for (int k = 0; k < 8; k++) {
      dml_feat_struc f{};
      f.flags.type = DML_F_TYPE_PAD;
      f.flags.dcode = 10 + k % 4;
      f.sym = k % 4 == 3 ? 0 : 50000 * (1 + k % 4);
      f.x = k * 100000;
      dml__f_add(lyr, &f, nullptr, 0);
    }
    e.translated = 1;
    e.start_time = 1700000000;
    e.end_time = 1700000001;
    e.layer.target = e.layer.result = lyr;
  }
}

void BM_ReportAndSummaries(benchmark::State &state) {
  int n = static_cast<int>(state.range(0));
  bench_list l;
  make_list(n, &l);
  fs::path dir = fs::temp_directory_path() / ("bench_inp_report_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string rep = (dir / "report.txt").string(), id = (dir / "id.csh").string(), tr = (dir / "tr.csh").string();
  for (auto _ : state) {
    if (tav__inp_report(rep.c_str(), 1, l.inp.data(), n) || tav__inp_identify_summary(id.c_str(), l.inp.data(), n) ||
        tav__inp_translate_summary(tr.c_str(), l.inp.data(), n)) {
      state.SkipWithError("report or summary failed");
      break;
    }
  }
  state.counters["entries"] = n;
  state.counters["bytes"] = static_cast<double>(fs::file_size(rep) + fs::file_size(id) + fs::file_size(tr));
  fs::remove_all(dir);
}
BENCHMARK(BM_ReportAndSummaries)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
