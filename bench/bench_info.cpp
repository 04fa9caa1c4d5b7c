// Info answers on large layers: the FEATURES text of a generated layer of one
// million pads, lines, arcs and surfaces against writing the same bytes to a
// file, FEAT_ATTR_HIST over layers of growing size (linear in features), the
// histograms and limits of that layer against one walk over its features, and
// NUM_FEATURES of a 100-layer step; LIMITS of a saved layer just reopened
// against reading it from the job file.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dml/dml.h"
#include "gen/gen.h"
#include "info/tav_info.h"

namespace {

constexpr int MIL = 10160;

int make_layer(const char *job_name, int *job_out) {
  int job = 0, step = 0, lyr = 0;
  dml__data_open(DML_ENT_TYPE_JOB, job_name, -1, 0, &job);
  dml__data_open(DML_ENT_TYPE_STP, "pcb", job, 0, &step);
  dml__data_open(DML_ENT_TYPE_LYR, "top", step, 0, &lyr);
  if (job_out) *job_out = job;
  return lyr;
}

// n features: pads, lines and arcs in turn, every 100th a small rectangle surface.
void fill(int lyr, int n) {
  dml_feat_struc pad{}, line{}, arc{};
  pad.flags.type = DML_F_TYPE_PAD;
  pad.sym = 10 * MIL;
  pad.flags.dcode = 10;
  line.flags.type = DML_F_TYPE_LINE;
  line.sym = 5 * MIL;
  line.flags.dcode = 11;
  arc.flags.type = DML_F_TYPE_ARC;
  arc.sym = 6 * MIL;
  for (int i = 0; i < n; i++) {
    int x = (i % 1000) * 20 * MIL, y = (i / 1000) * 20 * MIL;
    if (i % 100 == 99) {
      dml_feat_struc s{};
      mat_point_struc pts[] = {{x, y}, {x, y + 8 * MIL}, {x + 8 * MIL, y + 8 * MIL}, {x + 8 * MIL, y}};
      dml__f_create_lsurface(&s, pts, 4);
      dml__f_add(lyr, &s, nullptr, 0);
      dml__f_free(&s, 1);
    } else if (i % 3 == 0) {
      pad.x = x;
      pad.y = y;
      dml__f_add(lyr, &pad, nullptr, 0);
    } else if (i % 3 == 1) {
      line.xs = x; line.ys = y; line.xe = x + 10 * MIL; line.ye = y + 3 * MIL;
      dml__f_add(lyr, &line, nullptr, 0);
    } else {
      arc.xs = x + 5 * MIL; arc.ys = y; arc.xe = x; arc.ye = y + 5 * MIL; arc.xc = x; arc.yc = y;
      dml__f_add(lyr, &arc, nullptr, 0);
    }
  }
}

std::string temp_path(const char *prefix) {
  char path[GEN_PATH_MAX];
  gen__fs_tempname(nullptr, prefix, path);
  return path;
}

int features_to(const std::string &path) {
  FILE *fp = std::fopen(path.c_str(), "w");
  int s = tav__info("-t layer -e bench_info/pcb/top -d FEATURES", 0, fp, nullptr, nullptr);
  std::fclose(fp);
  return s;
}

// The generated layer, made once for both benchmarks below.
void ensure_layer(int n) {
  static bool made = false;
  if (made) return;
  made = true;
  fill(make_layer("bench_info", nullptr), n);
}

} // namespace

// The FEATURES text of 1M features into a file.
static void BM_FeaturesText1M(benchmark::State &state) {
  ensure_layer(static_cast<int>(state.range(0)));
  std::string path = temp_path("bench_info_feat");
  long long bytes = 0;
  for (auto _ : state) {
    if (features_to(path) != 0) state.SkipWithError("FEATURES failed");
    bytes = gen__fs_file_size(path.c_str());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(state.iterations() * bytes);
  gen__unix_unlink(path.c_str());
}
BENCHMARK(BM_FeaturesText1M)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The same bytes written to a file in lines, as a writer of that text would.
static void BM_SameBytesToFile1M(benchmark::State &state) {
  ensure_layer(static_cast<int>(state.range(0)));
  std::string src = temp_path("bench_info_src"), dst = temp_path("bench_info_dst");
  features_to(src);
  std::vector<std::string> lines;
  {
    FILE *in = std::fopen(src.c_str(), "r");
    char *line = nullptr;
    size_t cap = 0;
    ssize_t got;
    while ((got = getline(&line, &cap, in)) > 0) lines.emplace_back(line, static_cast<size_t>(got));
    std::free(line);
    std::fclose(in);
  }
  long long bytes = 0;
  for (auto _ : state) {
    FILE *fp = std::fopen(dst.c_str(), "w");
    for (const std::string &l : lines) std::fwrite(l.data(), 1, l.size(), fp);
    std::fclose(fp);
    bytes = gen__fs_file_size(dst.c_str());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(state.iterations() * bytes);
  gen__unix_unlink(src.c_str());
  gen__unix_unlink(dst.c_str());
}
BENCHMARK(BM_SameBytesToFile1M)->Arg(1000000)->Unit(benchmark::kMillisecond);

// FEAT_HIST, SYMS_HIST and LIMITS of the 1M-feature layer, against one walk
// over its features (what any answer about them costs at least).
int count_cb(dml_feat_struc *f, const mat_trans_struc *, int, void *ud) {
  *static_cast<long long *>(ud) += f->flags.type;
  return 0;
}

static void BM_WalkFeatures1M(benchmark::State &state) {
  ensure_layer(static_cast<int>(state.range(0)));
  int job = 0, step = 0, lyr = 0;
  dml__data_exists(0, "bench_info", -1, 0, nullptr, &job);
  dml__data_exists(1, "pcb", job, 0, nullptr, &step);
  dml__data_exists(3, "top", step, 0, nullptr, &lyr);
  for (auto _ : state) {
    long long seen = 0;
    dml_ftravel_struc p{};
    p.callback = count_cb;
    p.udata = &seen;
    dml__ftravel(lyr, &p, nullptr);
    benchmark::DoNotOptimize(seen);
  }
}
BENCHMARK(BM_WalkFeatures1M)->Arg(1000000)->Unit(benchmark::kMillisecond);

static void BM_LayerAnswer1M(benchmark::State &state, const char *data) {
  ensure_layer(1000000);
  std::string args = std::string("-t layer -e bench_info/pcb/top -d ") + data;
  for (auto _ : state) {
    FILE *fp = std::fopen("/dev/null", "w");
    if (tav__info(args.c_str(), 0, fp, nullptr, nullptr) != 0) state.SkipWithError(data);
    std::fclose(fp);
  }
}
BENCHMARK_CAPTURE(BM_LayerAnswer1M, FEAT_HIST, "FEAT_HIST")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LayerAnswer1M, SYMS_HIST, "SYMS_HIST")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LayerAnswer1M, LIMITS, "LIMITS")->Unit(benchmark::kMillisecond);

// NUM_FEATURES of a step of 100 matrix layers holding n features in all.
static void BM_NumFeatures100Layers(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  std::string name = "bench_numf_" + std::to_string(n);
  int job = 0, step = 0, lst = -1;
  dml__data_open(DML_ENT_TYPE_JOB, name.c_str(), -1, 0, &job);
  dml__data_open(DML_ENT_TYPE_STP, "pcb", job, 0, &step);
  dml__lst_get_lstid(job, &lst);
  for (int i = 0; i < 100; i++) dml__lst_lyr_add(lst, ("l" + std::to_string(i)).c_str(), -1);
  dml_feat_struc pad{};
  pad.flags.type = DML_F_TYPE_PAD;
  pad.sym = 10 * MIL;
  for (int i = 0; i < 100; i++) {
    int lyr = 0;
    dml__data_exists(3, ("l" + std::to_string(i)).c_str(), step, 0, nullptr, &lyr);
    for (int k = 0; k < n / 100; k++) {
      pad.x = k;
      dml__f_add(lyr, &pad, nullptr, 0);
    }
  }
  std::string args = "-t step -e " + name + "/pcb -d NUM_FEATURES";
  for (auto _ : state) {
    FILE *fp = std::fopen("/dev/null", "w");
    if (tav__info(args.c_str(), 0, fp, nullptr, nullptr) != 0) state.SkipWithError("NUM_FEATURES failed");
    std::fclose(fp);
  }
  state.SetComplexityN(n);
  dml__data_close(job);
}
BENCHMARK(BM_NumFeatures100Layers)->RangeMultiplier(4)->Range(100000, 1600000)->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// FEAT_ATTR_HIST over n features with two attributes each.
static void BM_FeatAttrHist(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  std::string name = "bench_hist_" + std::to_string(n);
  int job = 0;
  int lyr = make_layer(name.c_str(), &job);
  atr_elem d{};
  d.type = DML_ATR_INT;
  std::snprintf(d.name, sizeof d.name, "%s", "net_class");
  d.ent_mask = DML_ATR_CLASS_FEATURE;
  d.min_int = INT32_MIN;
  d.max_int = INT32_MAX;
  int num = -1, smd = -1;
  dml__atr_define(job, &d, &num);
  dml__atr_num(job, ".smd", -1, &smd);
  dml_feat_struc pad{};
  pad.flags.type = DML_F_TYPE_PAD;
  pad.sym = 10 * MIL;
  for (int i = 0; i < n; i++) {
    pad.x = i;
    int ind = -1;
    dml__f_add(lyr, &pad, &ind, 0);
    dml_fatr_set_struc set{};
    dml__fatr_struc_add(lyr, num, &set, i % 50);
    dml__fatr_struc_add(lyr, smd, &set, 1);
    dml__fatr_set_f(lyr, &set, ind, 0, 0);
  }
  std::string args = "-t layer -e " + name + "/pcb/top -d FEAT_ATTR_HIST";
  for (auto _ : state) {
    FILE *fp = std::fopen("/dev/null", "w");
    if (tav__info(args.c_str(), 0, fp, nullptr, nullptr) != 0) state.SkipWithError("FEAT_ATTR_HIST failed");
    std::fclose(fp);
  }
  state.SetComplexityN(n);
  dml__data_close(job);
}
BENCHMARK(BM_FeatAttrHist)->RangeMultiplier(4)->Range(25000, 1600000)->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// LIMITS of a layer of a job saved and opened again, against reading the same
// layer from the job file: its features read and walked once, as every answer
// about them and every writer does. Each side runs in a child process of its own that
// opens the job afresh, so that no box or feature is cached from an earlier
// run; the sides alternate and each reports its CPU time.
namespace {

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

template <class F> double in_child(const std::string &root, F fn) {
  int fd[2];
  if (pipe(fd) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fd[0]);
    dml_db_set_root(root.c_str());
    double t = cpu_seconds();
    double r = fn() == 0 ? cpu_seconds() - t : -1;
    (void)!write(fd[1], &r, sizeof r);
    _exit(0);
  }
  close(fd[1]);
  double r = -1;
  if (read(fd[0], &r, sizeof r) != sizeof r) r = -1;
  close(fd[0]);
  waitpid(pid, nullptr, 0);
  return r;
}

int open_fresh_layer(int *lyr) {
  int job = 0, step = 0;
  if (dml__data_open(DML_ENT_TYPE_JOB, "bench_fresh", -1, 0, &job) != 0) return -1;
  if (dml__data_open(DML_ENT_TYPE_STP, "pcb", job, 0, &step) != 0) return -1;
  return dml__data_open(DML_ENT_TYPE_LYR, "top", step, 0, lyr);
}

// What the info utility calls to open a job that is not in memory.
int open_job(const char *name) {
  int id = 0;
  return dml__data_open(DML_ENT_TYPE_JOB, name, -1, 0, &id);
}

} // namespace

static void BM_FreshLayerLimitsOverRead1M(benchmark::State &state) {
  const std::string root = std::filesystem::temp_directory_path() / ("tav_bench_fresh_" + std::to_string(getpid()));
  std::filesystem::create_directories(root);
  double made = in_child(root, [] {
      int job = 0;
      fill(make_layer("bench_fresh", &job), 1000000);
      return dml__data_save(job);
    });
  if (made < 0 || !std::filesystem::exists(root + "/bench_fresh")) {
    state.SkipWithError("the job was not saved");
    return;
  }
  std::vector<double> ratios;
  for (auto _ : state) {
    double read = in_child(root, [] {
        int lyr = 0;
        if (open_fresh_layer(&lyr) != 0) return -1;
        long long seen = 0;
        dml_ftravel_struc p{};
        p.callback = count_cb;
        p.udata = &seen;
        int s = dml__ftravel(lyr, &p, nullptr);
        return s == 0 && seen > 0 ? 0 : -1;
      });
    double limits = in_child(root, [] {
        FILE *fp = std::fopen("/dev/null", "w");
        int s = tav__info("-t layer -e bench_fresh/pcb/top -d LIMITS", 0, fp, open_job, nullptr);
        std::fclose(fp);
        return s;
      });
    if (read <= 0 || limits < 0) {
      state.SkipWithError("a side failed");
      break;
    }
    state.SetIterationTime(limits);
    ratios.push_back(limits / read);
  }
  if (!ratios.empty()) {
    std::sort(ratios.begin(), ratios.end());
    state.counters["limits_over_read_median"] = ratios[ratios.size() / 2];
    state.counters["limits_over_read_min"] = ratios.front();
  }
  if (!std::getenv("TAV_BENCH_KEEP")) std::filesystem::remove_all(root);
}
BENCHMARK(BM_FreshLayerLimitsOverRead1M)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
