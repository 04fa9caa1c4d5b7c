// Whole commands of the host program on jobs of very different sizes, in
// pairs whose ratio is the figure: adding a 2 kB drill file (and a 2 kB
// Gerber file) to a job of five large layers against adding it to an empty
// job; "job show" of a job with a
// 1M-line rout layer carrying an attribute per line against one with a
// 1M-flash layer without; "write wessel" of that rout layer against reading a
// 1M-hole Excellon program; and a small "info" request on the testcase1 job
// against the same on a one-layer job. Times are wall seconds of the child
// process (its CPU seconds are a counter). Not here: the library-level save
// and load figures (bench_save.cpp).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "bench_files.h"
#include "dml/dml.h"
#include "dml/dml_feat.h"
#include "gen/gen.h"

namespace fs = std::filesystem;

namespace {
struct timing {
  double wall = 0, cpu = 0;
  int code = -1;
};

// Runs the host program with args (a shell line) on database db.
timing tav(const std::string &db, const std::string &args) {
  std::string line = std::string(TAV_TOOL) + " --quiet --db '" + db + "' " + args + " >/dev/null 2>&1";
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  int st = 0;
  rusage u{};
  wait4(pid, &st, 0, &u);
  timing t;
  t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  t.cpu = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  t.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return t;
}

const fs::path &root() {
  static fs::path r = [] {
    // TAV_BENCH_DIR keeps the jobs for the next run (their making is slow)
    const char *keep = std::getenv("TAV_BENCH_DIR");
    fs::path d = keep && *keep ? fs::path(keep) : fs::temp_directory_path() / ("tav_bench_job_scale_" + std::to_string(getpid()));
    if (!keep || !*keep) fs::remove_all(d);
    fs::create_directories(d);
    dml_db_set_root(d.c_str());
    return d;
  }();
  return r;
}

int layer_of(int step, const char *name) {
  int exists = 0, lyr = -1;
  dml__data_exists(DML_ENT_TYPE_LYR, name, step, 0, &exists, &lyr);
  if (!exists) dml__data_open(DML_ENT_TYPE_LYR, name, step, 0, &lyr);
  return lyr;
}

// Creates and saves a job with step "pcb"; fill(job, step) adds its data.
template <class F> void saved_job(const char *name, F fill) {
  if (fs::exists(root() / name / "job.db")) return;
  int job = -1, step = -1;
  dml__data_open(DML_ENT_TYPE_JOB, name, -1, 0, &job);
  fill(job, step);
  dml__data_open(DML_ENT_TYPE_STP, "pcb", job, 0, &step);
  fill(job, step);
  if (dml__data_save(job) != 0) std::fprintf(stderr, "save of %s: %s\n", name, dml_last_error());
  dml__data_close_no_delete(job);
}

void add_flashes(int lyr, int n) {
  dml_feat_struc f{};
  f.flags.type = DML_F_TYPE_PAD;
  f.sym = 10 * 10160;
  for (int i = 0; i < n; i++) {
    f.x = (i % 1000) * 20320;
    f.y = (i / 1000) * 20320;
    dml__f_add(lyr, &f, nullptr, 0);
  }
}

// ---- adding a 2 kB layer ------------------------------------------------------
const fs::path &small_drill() {
  static fs::path d = [] {
    fs::path dir = root() / "in_small";
    fs::create_directories(dir);
    tavbench::write_excellon(dir / "holes.drl", 120);
    return dir;
  }();
  return d;
}

// A 2 kB Gerber layer: no drill file, so the input does not look for the
// reference layer of NC registration (chosen from the layers' saved pad
// counts, then read with the drill layers).
const fs::path &small_gerber() {
  static fs::path d = [] {
    fs::path dir = root() / "in_small_gbr";
    fs::create_directories(dir);
    FILE *f = std::fopen((dir / "art.gbr").c_str(), "w");
    std::fputs("%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.010*%\nD10*\n", f);
    for (int i = 0; i < 120; i++) std::fprintf(f, "X%dY%dD03*\n", i * 100, i * 50);
    std::fputs("M02*\n", f);
    std::fclose(f);
    return dir;
  }();
  return d;
}

void BM_AddSmallLayer(benchmark::State &state) {
  const bool large = state.range(0) != 0;
  const bool drill = state.range(1) != 0;
  const char *name = large ? "large" : "empty";
  saved_job(name, [&](int, int step) {
    if (step < 0 || !large) return;
    for (int l = 0; l < 5; l++) tavbench::add_rout_lines(layer_of(step, ("big" + std::to_string(l)).c_str()), 95000, l + 1);
  });
  const fs::path keep = root() / (std::string(name) + ".keep");
  if (!fs::exists(keep)) fs::copy(root() / name, keep, fs::copy_options::recursive);
  double cpu = 0;
  for (auto _ : state) {
    fs::remove_all(root() / name);
    fs::copy(keep, root() / name, fs::copy_options::recursive);
    ::sync();   // the copy's bytes on disk first: the command's syncs are its own
    const fs::path &in = drill ? small_drill() : small_gerber();
    timing t = tav(root(), "input '" + in.string() + "' --job " + name + " --step pcb");
    if (t.code != 0) {
      state.SkipWithError("tav input failed");
      break;
    }
    state.SetIterationTime(t.wall);
    cpu += t.cpu;
  }
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
  state.counters["job_MB"] = static_cast<double>(fs::file_size(keep / "job.db")) / 1e6;
  state.SetLabel(std::string(drill ? "drill" : "Gerber") + (large ? " into a 17 MB job" : " into an empty job"));
}
BENCHMARK(BM_AddSmallLayer)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// ---- opening large layers -----------------------------------------------------
constexpr int MILLION = 1000000;

void rout_job() {
  saved_job("rout1m", [](int job, int step) {
    if (step < 0) {
      tavbench::matrix_row(job, "rout", DML_LYR_ROUT);
      return;
    }
    int lyr = layer_of(step, "rout");
    tavbench::add_rout_lines(lyr, MILLION, 3);
    int num = -1;
    if (dml__atr_num(lyr, ".rout_chain", DML_ATR_CLASS_FEATURE, &num) != 0)
      dml__atr_num(lyr, ".test_point", DML_ATR_CLASS_FEATURE, &num);
    for (int i = 0; i < MILLION; i++) {
      dml_fatr_set_struc set;
      dml__fatr_struc_reset(lyr, &set);
      dml__fatr_struc_add(lyr, num, &set, i / 100 + 1);
      dml__fatr_set_f(lyr, &set, i, 0, 0);
    }
  });
}

void flash_job() {
  saved_job("flash1m", [](int job, int step) {
    if (step < 0) {
      tavbench::matrix_row(job, "top", DML_LYR_SIGNAL);
      return;
    }
    add_flashes(layer_of(step, "top"), MILLION);
  });
}

void BM_ShowJob(benchmark::State &state) {
  const bool rout = state.range(0) != 0;
  rout ? rout_job() : flash_job();
  const char *name = rout ? "rout1m" : "flash1m";
  double cpu = 0;
  for (auto _ : state) {
    timing t = tav(root(), std::string("job show ") + name);
    if (t.code != 0) {
      state.SkipWithError("tav job show failed");
      break;
    }
    state.SetIterationTime(t.wall);
    cpu += t.cpu;
  }
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
  state.SetLabel(rout ? "1M rout lines with attributes" : "1M flashes");
}
BENCHMARK(BM_ShowJob)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// ---- writing the rout layer against reading as many holes ---------------------
void BM_WriteWesselAgainstExcellonRead(benchmark::State &state) {
  const bool write = state.range(0) != 0;
  rout_job();
  const fs::path out = root() / "out", holes = root() / "in_holes";
  if (!fs::exists(holes / "holes.drl")) {
    fs::create_directories(holes);
    tavbench::write_excellon(holes / "holes.drl", MILLION);
  }
  fs::create_directories(out);
  double cpu = 0;
  for (auto _ : state) {
    timing t;
    if (write) {
      t = tav(root(), "write wessel --job rout1m --step pcb --layer rout --dir '" + out.string() + "'");
    } else {
      fs::remove_all(root() / "exc");
      if (tav(root(), "job create exc").code != 0 || tav(root(), "step create exc pcb").code != 0) {
        state.SkipWithError("job create failed");
        break;
      }
      t = tav(root(), "input '" + holes.string() + "' --job exc --step pcb");
    }
    if (t.code != 0) {
      state.SkipWithError("tav failed");
      break;
    }
    state.SetIterationTime(t.wall);
    cpu += t.cpu;
  }
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
  state.SetLabel(write ? "write wessel, 1M lines" : "input Excellon, 1M holes");
}
BENCHMARK(BM_WriteWesselAgainstExcellonRead)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- a small info request -----------------------------------------------------
void BM_SmallInfo(benchmark::State &state) {
  const bool board = state.range(0) != 0;
  const char *name = board ? "tc1" : "one";
  if (board && !fs::exists(root() / name / "job.db")) {
    fs::path zst = fs::path(TAV_SHARED_DATA) / "ipc2581/testcase1-revc-full.xml.zst";
    if (!fs::exists(zst)) {
      state.SkipWithError(("no testcase1 in " + zst.parent_path().string()).c_str());
      return;
    }
    fs::path xml = root() / "testcase1.xml";
    std::string unz = "zstd -qdc '" + zst.string() + "' > '" + xml.string() + "'";
    if (std::system(unz.c_str()) != 0 || tav(root(), "import ipc2581 '" + xml.string() + "' --job tc1").code != 0) {
      state.SkipWithError("testcase1 import failed");
      return;
    }
    fs::remove(xml);
  }
  if (!board) saved_job(name, [](int, int step) {
      if (step >= 0) tavbench::add_rout_lines(layer_of(step, "top"), 100, 1);
    });
  double cpu = 0;
  for (auto _ : state) {
    timing t = tav(root(), std::string("info '-t job -e ") + name + " -d PATH'");
    if (t.code != 0) {
      state.SkipWithError("tav info failed");
      break;
    }
    state.SetIterationTime(t.wall);
    cpu += t.cpu;
  }
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
  state.SetLabel(board ? "testcase1 job" : "one-layer job");
}
BENCHMARK(BM_SmallInfo)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
} // namespace

int main(int argc, char **argv) {
  gen__log_set_quiet(1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const char *keep = std::getenv("TAV_BENCH_DIR");
  if (!keep || !*keep) fs::remove_all(root());
  return 0;
}
