// The "Image" writer on panels: a board of N features (pads and lines on
// one layer) placed C times in a panel step, written as one archive. The
// board is written once as a pcb whatever C is, so the time should follow
// the features written (N) and barely the copies (C: one s_r entry each).
// Compare (10000, 25) with (10000, 100), and (10000, 100) with (40000, 100).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "bench_files.h"
#include "dml/dml.h"
#include "dml/dml_feat.h"
#include "gen/gen.h"
#include "image/tav_img.h"
#include "tav_formats.h"
#include "tav_out.h"
#include "vek/vek.h"

namespace fs = std::filesystem;

namespace {

constexpr int kInch = 10160000;
constexpr int kMil = kInch / 1000;

struct panel_job {
  int job = 0, panel = 0;
  std::string dir;
};

const std::string &root() {
  static struct scratch {
    std::string path;
    scratch() {
      char tmpl[] = "/tmp/tav_bench_img_panel_XXXXXX";
      path = mkdtemp(tmpl);
      vek__set_db_root(path.c_str());
    }
    ~scratch() { fs::remove_all(path); }
  } folder;
  return folder.path;
}

// A board of n features on "top" (a 200-column grid at 10 mils), placed
// copies times (10 columns) in the step "panel".
panel_job &job_of(int n, int copies) {
  static std::map<std::pair<int, int>, panel_job> jobs;
  auto it = jobs.find({n, copies});
  if (it != jobs.end()) return it->second;
  panel_job j;
  std::string name = "p" + std::to_string(n) + "_" + std::to_string(copies);
  fs::create_directories(root() + "/" + name);
  dml__data_open(DML_ENT_TYPE_JOB, name.c_str(), -1, 0, &j.job);
  tavbench::matrix_row(j.job, "top", DML_LYR_SIGNAL);
  int pcb = 0, top = 0;
  dml__data_open(DML_ENT_TYPE_STP, "pcb", j.job, 0, &pcb);
  dml__data_open(DML_ENT_TYPE_LYR, "top", pcb, 0, &top);
  const int pitch = 10 * kMil;
  for (int i = 0; i < n; i++) {
    int x = (i % 200) * pitch + pitch, y = (i / 200) * pitch + pitch;
    dml_feat_struc f{};
    f.sym = 4 * kMil;
    if (i % 2) {
      f.flags.type = DML_F_TYPE_PAD;
      f.x = x, f.y = y;
    } else {
      f.flags.type = DML_F_TYPE_LINE;
      f.xs = x, f.ys = y, f.xe = x + pitch / 2, f.ye = y;
    }
    int ind = -1;
    dml__f_add(top, &f, &ind, 0);
  }
  const int board_w = 202 * pitch, board_h = (n / 200 + 2) * pitch;
  dml__data_open(DML_ENT_TYPE_STP, "panel", j.job, 0, &j.panel);
  step_sr_row row{};
  row.stpid = pcb;
  row.xa = row.ya = kInch;
  row.dx = board_w + kInch / 10;
  row.dy = board_h + kInch / 10;
  row.nx = copies < 10 ? copies : 10;
  row.ny = copies / row.nx;
  dml__stp_tab_add(j.panel, &row, -1);
  dml__data_save(j.job);   // the image count lives in the job folder
  j.dir = root() + "/out_" + name;
  fs::create_directories(j.dir);
  return jobs[{n, copies}] = j;
}

void BM_ImgPanelWrite(benchmark::State &state) {
  gen__log_set_quiet(1);
  panel_job &j = job_of(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  tav_out_lyr_struc lyr{};
  std::strcpy(lyr.name, "top");
  tav_out_params_struc out{};
  out.format = TAV_FORMAT_IMAGE;
  out.stpid = j.panel;
  out.lyrs = &lyr;
  out.num_lyrs = 1;
  std::snprintf(out.dir_path, sizeof out.dir_path, "%s", j.dir.c_str());
  for (auto _ : state) {
    int status = tav__img_write(&out);
    if (status) state.SkipWithError(("status " + std::to_string(status)).c_str());
  }
  state.counters["features"] = static_cast<double>(state.range(0));
  state.counters["copies"] = static_cast<double>(state.range(1));
  state.counters["archive_bytes"] = static_cast<double>(fs::file_size(j.dir + "/" + "p" + std::to_string(state.range(0)) +
                                                                      "_" + std::to_string(state.range(1))));
}
BENCHMARK(BM_ImgPanelWrite)
    ->Args({10000, 25})
    ->Args({10000, 100})
    ->Args({40000, 100})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
