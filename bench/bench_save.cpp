// Saving and reopening a job of 10 million features against a bare SQLite
// one-blob insert and read of the same bytes (CPU time of each side, back to
// back), peak memory of the save against the feature store, a reopen that
// then reads every layer against the bare read, and "tav info ... EXISTS" and
// "tav job show" on that job (wall time and peak memory of the program); and
// the save and reopen of a layer of 100k regions, 100k texts and 100k
// free-angle pads with its side data in rows or packed (wall time, file
// size). Each case runs in a child process so that its peak memory is its own.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "dml/dml.h"
#include "dml/dml_feat_int.h"

namespace {
constexpr int N = 10000000;
constexpr size_t RECORD = 36;   // bytes of one stored feature

long rss_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// CPU seconds of this process (user and system): on a shared, oversubscribed
// machine the wall time of a child measures the neighbours as much as the work.
double now() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
double wall() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

const std::string &root() {
  static std::string r = [] {
    std::string d = std::filesystem::temp_directory_path() / ("tav_bench_save_" + std::to_string(getpid()));
    std::filesystem::create_directories(d);
    dml_db_set_root(d.c_str());
    return d;
  }();
  return r;
}

// A new job of N features. The job saved by an earlier run is removed
// first: opening it would load it, and the features would be added to it.
int make_job(const char *name) {
  std::filesystem::remove_all(root() + "/" + name);
  int job = 0, step = 0, lyr = 0;
  dml__data_open(DML_ENT_TYPE_JOB, name, -1, 0, &job);
  dml__data_open(DML_ENT_TYPE_STP, "pcb", job, 0, &step);
  dml__data_open(DML_ENT_TYPE_LYR, "top", step, 0, &lyr);
  dml_feat_struc pad{}, line{};
  pad.flags.type = DML_F_TYPE_PAD;
  pad.sym = 10 * 10160;
  line.flags.type = DML_F_TYPE_LINE;
  line.sym = 5 * 10160;
  for (int i = 0; i < N; i++) {
    int x = (i % 10000) * 20320, y = (i / 10000) * 20320;
    if (i & 1) {
      line.xs = x; line.ys = y; line.xe = x + 10160; line.ye = y;
      dml__f_add(lyr, &line, nullptr, 0);
    } else {
      pad.x = x; pad.y = y;
      dml__f_add(lyr, &pad, nullptr, 0);
    }
  }
  return job;
}

struct figures {
  double seconds = 0;
  double peak_over_base = 0;   // peak memory added by the measured part, over base_kb
  long base_kb = 0;
  double wall_seconds = 0;
};

// Runs fn in a child; fn returns its figures through a pipe.
template <class F> figures in_child(F fn) {
  int fd[2];
  if (pipe(fd) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(fd[0]);
    figures f = fn();
    (void)!write(fd[1], &f, sizeof f);
    _exit(0);
  }
  close(fd[1]);
  figures f{};
  (void)!read(fd[0], &f, sizeof f);
  close(fd[0]);
  waitpid(pid, nullptr, 0);
  return f;
}

void report(benchmark::State &state, const figures &f) {
  state.SetIterationTime(f.seconds);
  if (f.base_kb) state.counters["peak_over_store"] = f.peak_over_base;
}

figures save_job() {
  return in_child([] {
      long before = rss_kb();
      int job = make_job("save10m");
      long store = rss_kb() - before;
      double t = now();
      dml__data_save(job);
      figures r;
      r.seconds = now() - t;
      r.base_kb = store;
      r.peak_over_base = static_cast<double>(rss_kb() - before) / static_cast<double>(store);
      return r;
    });
}

figures bare_insert(const std::string &path) {
  return in_child([&] {
      long before = rss_kb();
      std::vector<char> bytes(N * RECORD, 1);
      long store = rss_kb() - before;
      double t = now();
      std::string tmp = path + ".tmp";
      std::filesystem::remove(tmp);
      sqlite3 *db = nullptr;
      sqlite3_open(tmp.c_str(), &db);
      sqlite3_exec(db, "PRAGMA synchronous=FULL; BEGIN; CREATE TABLE t(k INTEGER PRIMARY KEY, b BLOB);", nullptr,
                   nullptr, nullptr);
      sqlite3_stmt *st = nullptr;
      sqlite3_prepare_v2(db, "INSERT INTO t VALUES(1, ?)", -1, &st, nullptr);
      sqlite3_bind_blob64(st, 1, bytes.data(), bytes.size(), SQLITE_STATIC);
      sqlite3_step(st);
      sqlite3_finalize(st);
      sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
      sqlite3_close(db);
      std::filesystem::rename(tmp, path);
      figures r;
      r.seconds = now() - t;
      r.base_kb = store;
      r.peak_over_base = static_cast<double>(rss_kb() - before) / static_cast<double>(store);
      return r;
    });
}

figures reopen_job() {
  return in_child([] {
      double t = now();
      int job = 0, lyr = 0, step = 0, count = 0;
      dml__data_open(DML_ENT_TYPE_JOB, "save10m", -1, 0, &job);
      dml__data_open(DML_ENT_TYPE_STP, "pcb", job, 0, &step);
      dml__data_open(DML_ENT_TYPE_LYR, "top", step, 0, &lyr);
      dml__f_count(lyr, &count);   // the features themselves, not only the entities
      figures r;
      r.seconds = now() - t;
      return r;
    });
}

// The reopen followed by a read of every layer's features, as a writer that
// walks the whole job does.
figures reopen_read_all() {
  return in_child([] {
      double t = now();
      int job = 0;
      dml__data_open(DML_ENT_TYPE_JOB, "save10m", -1, 0, &job);
      for (int step : dml__ent_children(job))
        for (int lyr : dml__ent_children(step))
          if (dml_id_ok(lyr, DML_ENT_TYPE_LYR)) dml__f_read(lyr, 1);
      figures r;
      r.seconds = now() - t;
      return r;
    });
}

figures bare_read(const std::string &path) {
  return in_child([&] {
      double t = now();
      sqlite3 *db = nullptr;
      sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
      sqlite3_stmt *st = nullptr;
      sqlite3_prepare_v2(db, "SELECT b FROM t WHERE k = 1", -1, &st, nullptr);
      std::vector<char> bytes;
      if (sqlite3_step(st) == SQLITE_ROW) {
        const char *b = static_cast<const char *>(sqlite3_column_blob(st, 0));
        bytes.assign(b, b + sqlite3_column_bytes(st, 0));
      }
      sqlite3_finalize(st);
      sqlite3_close(db);
      benchmark::DoNotOptimize(bytes.data());
      figures r;
      r.seconds = now() - t;
      return r;
    });
}

void warm(const std::string &path) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return;
  static char buf[1 << 20];
  while (std::fread(buf, 1, sizeof buf, f) == sizeof buf) {
  }
  std::fclose(f);
}

// On a shared machine the times drift: each iteration measures both sides
// back to back and reports their ratio.
void BM_SaveOverBareInsert(benchmark::State &state) {
  root();
  for (auto _ : state) {
    figures ours = save_job(), bare = bare_insert(root() + "/bare.db");
    state.SetIterationTime(ours.seconds);
    state.counters["bare_ms"] = bare.seconds * 1000;
    state.counters["ratio"] = ours.seconds / bare.seconds;
    state.counters["peak_over_store"] = ours.peak_over_base;
    state.counters["bare_peak_over_store"] = bare.peak_over_base;
  }
}
BENCHMARK(BM_SaveOverBareInsert)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

// A reopen of the 10M-feature job (by `reopen`) against a bare read of the
// same bytes, both files in the page cache first: the figure is the work,
// not the disk.
void reopen_over_bare_read(benchmark::State &state, figures (*reopen)()) {
  root();
  if (!std::filesystem::exists(root() + "/save10m/job.db")) save_job();
  if (!std::filesystem::exists(root() + "/bare.db")) bare_insert(root() + "/bare.db");
  for (auto _ : state) {
    warm(root() + "/save10m/job.db");
    warm(root() + "/bare.db");
    figures ours = reopen(), bare = bare_read(root() + "/bare.db");
    state.SetIterationTime(ours.seconds);
    state.counters["bare_ms"] = bare.seconds * 1000;
    state.counters["ratio"] = ours.seconds / bare.seconds;
  }
}

void BM_ReopenOverBareRead(benchmark::State &state) { reopen_over_bare_read(state, reopen_job); }
BENCHMARK(BM_ReopenOverBareRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

void BM_ReopenReadAllOverBareRead(benchmark::State &state) { reopen_over_bare_read(state, reopen_read_all); }
BENCHMARK(BM_ReopenReadAllOverBareRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

void BM_SaveJob10M(benchmark::State &state) {
  root();
  for (auto _ : state) report(state, save_job());
}
BENCHMARK(BM_SaveJob10M)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// The floor: the same bytes as one blob in a new SQLite file, in one
// transaction with full sync, then renamed over the old file.
void BM_BareBlobInsert10M(benchmark::State &state) {
  for (auto _ : state) report(state, bare_insert(root() + "/bare.db"));
}
BENCHMARK(BM_BareBlobInsert10M)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ReopenJob10M(benchmark::State &state) {
  root();
  if (!std::filesystem::exists(root() + "/save10m/job.db")) save_job();
  for (auto _ : state) report(state, reopen_job());
}
BENCHMARK(BM_ReopenJob10M)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BareBlobRead10M(benchmark::State &state) {
  std::string path = root() + "/bare.db";
  if (!std::filesystem::exists(path)) {
    state.SkipWithError("run BM_BareBlobInsert10M first");
    return;
  }
  for (auto _ : state) report(state, bare_read(path));
}
BENCHMARK(BM_BareBlobRead10M)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The host program as a user runs it: wall time and peak memory of the whole process.
void run_tool(benchmark::State &state, std::vector<const char *> args) {
  root();
  if (!std::filesystem::exists(root() + "/save10m/job.db")) in_child([] {
      dml__data_save(make_job("save10m"));
      return figures{};
    });
  for (auto _ : state) {
    double t = wall();
    pid_t pid = fork();
    if (pid == 0) {
      std::freopen("/dev/null", "w", stdout);
      args.insert(args.begin(), {TAV_TOOL, "--db", root().c_str()});
      args.push_back(nullptr);
      execv(TAV_TOOL, const_cast<char *const *>(args.data()));
      _exit(127);
    }
    int st = 0;
    rusage u{};
    wait4(pid, &st, 0, &u);
    state.SetIterationTime(wall() - t);
    state.counters["peak_MiB"] = u.ru_maxrss / 1024.0;
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) state.SkipWithError("tav failed");
  }
}

// One layer of side data: 100k regions (rectangles and L shapes), 100k
// texts and 100k pads at free angles.
constexpr int SIDE_N = 100000;
int make_side_job(const char *name) {
  int job = 0, step = 0, lyr = 0;
  dml__data_open(DML_ENT_TYPE_JOB, name, -1, 0, &job);
  dml__data_open(DML_ENT_TYPE_STP, "pcb", job, 0, &step);
  dml__data_open(DML_ENT_TYPE_LYR, "top", step, 0, &lyr);
  for (int i = 0; i < SIDE_N; i++) {
    int x = (i % 400) * 50800, y = (i / 400) * 50800;
    std::vector<mat_point_struc> pts = {{x, y}, {x + 40640, y}, {x + 40640, y + 20320}};
    if (i % 2) pts.insert(pts.end(), {{x + 20320, y + 20320}, {x + 20320, y + 40640}, {x, y + 40640}});
    else pts.push_back({x, y + 20320});
    dml_feat_struc f{};
    dml__f_create_lsurface(&f, pts.data(), static_cast<int>(pts.size()));
    dml__f_add(lyr, &f, nullptr, 0);
    dml__f_free(&f, 1);
    dml_feat_struc t{};
    std::string text = "T" + std::to_string(i);
    dml__f_create_text(job, &t, lyr, "standard", x, y + 45000, 508000, 508000, 121920, text.c_str(), 0, 0.0, 0, 0, 0);
    dml__f_add(lyr, &t, nullptr, 0);
    dml__f_free(&t, 1);
    dml_feat_struc pad{};
    pad.flags.type = DML_F_TYPE_PAD;
    pad.flags.orient = DML_F_ORIENT_FREE;
    pad.rotation = (i % 3600) / 10.0;
    pad.sym = 10 * 10160;
    pad.x = x + 30000;
    pad.y = y + 30000;
    dml__f_add(lyr, &pad, nullptr, 0);
  }
  return job;
}

// Save (arg 1: packed, 0: a row per slot as before) and reopen, each in a
// child: CPU and wall time, and the job file's size.
void BM_SideData100k(benchmark::State &state) {
  root();
  const bool packed = state.range(0) != 0;
  const char *name = packed ? "side_pack" : "side_rows";
  for (auto _ : state) {
    std::filesystem::remove_all(root() + "/" + name);   // a fresh job, not the last one reopened
    figures save = in_child([&] {
        if (!packed) dmlf::ext_pack_min_slots = static_cast<size_t>(-1);
        int job = make_side_job(name);
        double t = now(), w = wall();
        dml__data_save(job);
        figures r;
        r.seconds = now() - t;
        r.wall_seconds = wall() - w;
        return r;
      });
    warm(root() + "/" + name + "/job.db");
    figures open = in_child([&] {
        double t = now(), w = wall();
        int job = 0, step = 0, lyr = 0, count = 0;
        dml__data_open(DML_ENT_TYPE_JOB, name, -1, 0, &job);
        dml__data_open(DML_ENT_TYPE_STP, "pcb", job, 0, &step);
        dml__data_open(DML_ENT_TYPE_LYR, "top", step, 0, &lyr);
        dml__f_count(lyr, &count);
        figures r;
        r.seconds = now() - t;
        r.wall_seconds = wall() - w;
        if (count != 3 * SIDE_N) r.seconds = -1;
        return r;
      });
    if (open.seconds < 0) state.SkipWithError("the reopened layer lost features");
    state.SetIterationTime(save.seconds);
    state.counters["save_wall_ms"] = save.wall_seconds * 1000;
    state.counters["open_cpu_ms"] = open.seconds * 1000;
    state.counters["open_wall_ms"] = open.wall_seconds * 1000;
    sqlite3 *db = nullptr;
    sqlite3_open_v2((root() + "/" + name + "/job.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    for (const char *table : {"feat_ext", "feat_ext_pack"}) {
      sqlite3_stmt *st = nullptr;
      sqlite3_prepare_v2(db, (std::string("SELECT count(*) FROM ") + table).c_str(), -1, &st, nullptr);
      if (sqlite3_step(st) == SQLITE_ROW) state.counters[std::string(table) + "_rows"] = sqlite3_column_double(st, 0);
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
    state.counters["file_MiB"] =
        static_cast<double>(std::filesystem::file_size(root() + "/" + name + "/job.db")) / (1 << 20);
  }
}
BENCHMARK(BM_SideData100k)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

void BM_InfoExists10M(benchmark::State &state) { run_tool(state, {"info", "-t job -e save10m -d EXISTS"}); }
BENCHMARK(BM_InfoExists10M)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// "tav job show" without --features: steps, layers, matrix, symbols ... but no record.
void BM_JobShow10M(benchmark::State &state) { run_tool(state, {"job", "show", "save10m"}); }
BENCHMARK(BM_JobShow10M)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(root());
  return 0;
}
