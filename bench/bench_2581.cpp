// Benchmark of the IPC-2581 export of a large imported job (testcase1, rev C,
// 58.6 MB in) against writing a file of the document's size in the same folder,
// fsync'ed alike; the peak memory of the export against the import's; and
// the round trip of the job (the export read back, counted). Not run by CTest.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_files.h"
#include "dml/dml.h"
#include "dml/dml_bom.h"
#include "dml/dml_eda.h"
#include "gen/gen.h"
#include "ipc2581/tav_2581.h"
#include "ipc2581/tav_i2581.h"

namespace {

std::string g_dir, g_out;   // work folder, export folder
int g_job = 0;
long g_doc_size = 0;

// Resets the high-water mark of the resident memory to what is resident now.
void reset_peak() {
  FILE *f = std::fopen("/proc/self/clear_refs", "w");
  if (f) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// User CPU time of the process: the part of a run that the load of a
// shared machine's disk does not make vary.
double cpu_now() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec) + static_cast<double>(ru.ru_utime.tv_usec) / 1e6;
}

int export_once() { return tav__2581_export(g_job, g_out.c_str()); }

// Writes g_doc_size bytes in 1 MB chunks into a file of the export folder,
// synced and renamed into place as the export does.
int plain_write() {
  static std::vector<char> chunk(1 << 20, 'x');
  std::string tmp = g_out + "/plain.tmp", path = g_out + "/plain.xml";
  FILE *f = std::fopen(tmp.c_str(), "wb");
  if (!f) return 1;
  for (long left = g_doc_size; left > 0; left -= static_cast<long>(chunk.size()))
    std::fwrite(chunk.data(), 1, std::min<long>(left, static_cast<long>(chunk.size())), f);
  int s = std::fflush(f) != 0 || fsync(fileno(f)) != 0;
  std::fclose(f);
  if (!s) s = std::rename(tmp.c_str(), path.c_str()) != 0;
  int d = open(g_out.c_str(), O_RDONLY | O_DIRECTORY);
  if (d >= 0) {
    fsync(d);
    close(d);
  }
  return s;
}

void BM_Export(benchmark::State &state) {
  for (auto _ : state)
    if (export_once() != 0) state.SkipWithError("export failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * g_doc_size);
}
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_PlainWrite(benchmark::State &state) {
  for (auto _ : state)
    if (plain_write() != 0) state.SkipWithError("write failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * g_doc_size);
}
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond)->MinTime(3);

// Counts of a job: components per side, packages and their pins, nets,
// features, BOM items and designators.
struct counts_struc {
  int top = 0, bottom = 0, packages = 0, pins = 0, nets = 0, features = 0, layers = 0, items = 0, designators = 0;
};

counts_struc count(int job) {
  counts_struc c;
  int *steps = nullptr, n = 0;
  dml__stp_job2stpids(job, &steps, &n);
  for (int s = 0; s < n; s++) {
    int edaid = -1;
    dml_eda_struc *eda = nullptr;
    if (dml__eda_get_edaid(steps[s], &edaid) == 0 && edaid > 0 && dml__eda_get(edaid, &eda) == 0 && eda) {
      int t = 0, b = 0;
      dml__eda_get_num_comps_by_mode(edaid, 0, DML_EDA_MODE_CAD, 1, &t);
      dml__eda_get_num_comps_by_mode(edaid, 1, DML_EDA_MODE_CAD, 1, &b);
      c.top += t;
      c.bottom += b;
      c.packages += eda->num_pkgs;
      for (int p = 0; p < eda->num_pkgs; p++) c.pins += eda->pkgs[p].num_pins;
      c.nets += eda->num_nets;
    }
    char **names = nullptr;
    int count = 0;
    dml__data_list(steps[s], DML_ENT_TYPE_LYR, 0, 0, 0, &names, &count);
    for (int l = 0; l < count; l++) {
      int exists = 0, lyr = 0, f = 0;
      if (dml__data_exists(DML_ENT_TYPE_LYR, names[l], steps[s], 0, &exists, &lyr) == 0 && exists &&
          dml__f_read(lyr, 1) == 0 && dml__f_count(lyr, &f) == 0 && f > 0) {
        c.features += f;
        c.layers++;
      }
    }
    gen__str_list_text_free(names, count);
    dml__data_list(steps[s], DML_ENT_TYPE_BOM, 0, 0, 0, &names, &count);
    for (int i = 0; i < count; i++) {
      int exists = 0, bomid = 0;
      dml_bom_struc *bom = nullptr;
      if (dml__data_exists(DML_ENT_TYPE_BOM, names[i], steps[s], 0, &exists, &bomid) == 0 && exists &&
          dml__bom_get(bomid, &bom) == 0 && bom) {
        c.items += bom->num_cps;
        c.designators += bom->num_rds;
      }
    }
    gen__str_list_text_free(names, count);
  }
  gen__mem_free(steps, 1, __FILE__, __LINE__);
  return c;
}

void print_counts(const char *what, const counts_struc &c) {
  std::printf("%-9s components %d top + %d bottom, %d packages with %d pins, %d nets, %d features on %d layers, "
              "%d BOM items, %d designators\n",
              what, c.top, c.bottom, c.packages, c.pins, c.nets, c.features, c.layers, c.items, c.designators);
}

} // namespace

int main(int argc, char **argv) {
  gen__log_set_quiet(1);
  char dir[] = "/tmp/bench_2581_XXXXXX";
  if (!mkdtemp(dir)) return 1;
  g_dir = dir;
  g_out = g_dir + "/out";
  std::filesystem::create_directories(g_dir + "/db");
  std::filesystem::create_directories(g_out);
  dml_db_set_root((g_dir + "/db").c_str());
  std::string in = g_dir + "/testcase1-revc-full.xml";
  std::string cmd = std::string("zstd -q -dc '") + TAV_SHARED_DATA + "/ipc2581/testcase1-revc-full.xml.zst' > '" + in + "'";
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "cannot decompress the benchmark document\n");
    return 1;
  }
  reset_peak();
  long base_kb = tavbench::own_peak_kb();
  if (dml__data_open(DML_ENT_TYPE_JOB, "testcase1", -1, 0, &g_job) != 0) return 1;
  double t0 = now();
  int s = tav__i2581_translate(in.c_str(), g_job);
  double import_s = now() - t0;
  long import_kb = tavbench::own_peak_kb();
  if (s != 0 && s != 656509) {
    std::fprintf(stderr, "import failed: %d\n", s);
    return 1;
  }
  reset_peak();
  long loaded_kb = tavbench::own_peak_kb();
  t0 = now();
  if (export_once() != 0) {
    std::fprintf(stderr, "export failed: %s\n", gen__err_ext_get(0));
    return 1;
  }
  double first_export_s = now() - t0;
  long export_kb = tavbench::own_peak_kb();
  std::string doc = g_out + "/testcase1.xml";
  struct stat st;
  stat(doc.c_str(), &st);
  g_doc_size = st.st_size;

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  // Best of five runs each, taken in turns so that the load of a shared
  // machine falls on both alike.
  double exp = 1e30, plain = 1e30, exp_cpu = 1e30, plain_cpu = 1e30;
  for (int i = 0; i < 5; i++) {
    t0 = now();
    double c0 = cpu_now();
    if (export_once() == 0) exp = std::min(exp, now() - t0), exp_cpu = std::min(exp_cpu, cpu_now() - c0);
    t0 = now();
    c0 = cpu_now();
    if (plain_write() == 0) plain = std::min(plain, now() - t0), plain_cpu = std::min(plain_cpu, cpu_now() - c0);
  }
  std::printf("\ndocument %.1f MB; import %.2f s, first export %.2f s\n", g_doc_size / 1e6, import_s, first_export_s);
  std::printf("time: plain write %.3f s, export %.3f s, ratio %.2f (goal 5)\n", plain, exp, exp / plain);
  std::printf("user cpu time: plain write %.3f s, export %.3f s\n", plain_cpu, exp_cpu);
  std::printf("peak memory above what was resident before: import %.1f MB, export %.1f MB (goal: at most the import's)\n",
              (import_kb - base_kb) / 1024.0, (export_kb - loaded_kb) / 1024.0);

  // The round trip: the export read back into a new job.
  int back = 0;
  if (dml__data_open(DML_ENT_TYPE_JOB, "testcase1_rt", -1, 0, &back) != 0) return 1;
  s = tav__i2581_translate(doc.c_str(), back);
  std::printf("read back: status %d\n", s);
  print_counts("imported", count(g_job));
  print_counts("read back", count(back));
  std::error_code ec;
  std::filesystem::remove_all(g_dir, ec);
  return 0;
}
