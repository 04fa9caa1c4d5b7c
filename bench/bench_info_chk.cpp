// Info MEAS of one checklist action: 100k measurements on 2k layers in 20k
// categories (and smaller actions of the same shape, to show the time is
// linear in the lines written), against writing the same bytes; and the
// first request, which loads the stored results file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "dml/dml.h"
#include "gen/gen.h"
#include "info/tav_info.h"

namespace {

struct bench_db {
  std::string root;
  bench_db() {
    char tmpl[] = "/tmp/tav_bench_chk_XXXXXX";
    const char *d = mkdtemp(tmpl);
    root = d ? d : "/tmp";
    dml_db_set_root(root.c_str());
  }
  ~bench_db() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};
bench_db &db() {
  static bench_db d;
  return d;
}

// Results text of one action with n measurements over n / 50 layers and
// n / 5 categories, every shape in turn.
std::string results(int n) {
  static const char *shapes[] = {"PT", "SG", "CU", "LN", "S", "SQ", "RC", "AR"};
  static const char *points[] = {"1;2", "0;0;1;0", "1;0;0;1;0;0", "0;0;2;0", "1;1", "1;1", "1;1", "1;0;0;1;0;0"};
  int layers = n / 50 > 0 ? n / 50 : 1, cats = n / 5 > 0 ? n / 5 : 1;
  std::string t = "ACTION {\nTITLE=dfm\nSTATUS=DONE\nERF=1\n}\nERF {\nACTION=1\nNAME=m\n}\n";
  t += "RANGE {\nACTION=1\nERF=1\nNAME=r\nKIND=1\nVALUES=0.001;0.002;0.003\n}\n";
  for (int c = 0; c < cats; c++)
    t += "CATEGORY {\nACTION=1\nNAME=cat" + std::to_string(c) + "\nRANGE=1\nFIELDS=1;2:0;2:1\n}\n";
  for (int l = 0; l < layers; l++) t += "LAYER {\nACTION=1\nNAME=l" + std::to_string(l) + "\n}\n";
  for (int i = 0; i < n; i++) {
    int s = i % 8;
    t += "MEAS {\nACTION=1\nLAYER=" + std::to_string(i % layers + 1) + "\nCATEGORY=" + std::to_string(i % cats + 1) +
         "\nSHAPE=" + shapes[s] + "\nPOINTS=" + points[s] + "\nWIDTH=0.01\nSIZE=0.02\nTEXT=0.0035\nFEATURES=p" +
         std::to_string(i) + ";q\nCOMPS=1;0\nSEVERITY=" + std::to_string(i % 4) + "\n}\n";
  }
  return t;
}

// A job "bc<n>" whose check "c" stores the results of n measurements; unread.
int make_check(int n) {
  db();
  std::string job_name = "bc" + std::to_string(n);
  int job = 0, step = 0, check = 0;
  dml__data_open(DML_ENT_TYPE_JOB, job_name.c_str(), -1, 0, &job);
  dml__data_open(DML_ENT_TYPE_STP, "pcb", job, 0, &step);
  int found = 0;
  dml__data_exists(DML_ENT_TYPE_CHK, "c", step, 0, &found, &check);
  if (!found) dml__act_chklist_add(step, "c", &check);
  char path[DML_PATH_LEN + 1];
  dml__act_chklist_path(check, path);
  gen__fs_create_dir(path, 0777, 1, nullptr);
  std::string text = results(n);
  FILE *fp = std::fopen(path, "w");
  std::fwrite(text.data(), 1, text.size(), fp);
  std::fclose(fp);
  dml__act_chklist_unload(check);
  return check;
}

int meas(int n, FILE *fp) {
  std::string args = "-t check -e bc" + std::to_string(n) + "/pcb/c -m tab_delim -d MEAS -o action=1";
  return tav__info(args.c_str(), 0, fp, nullptr, nullptr);
}

void BM_MeasLines(benchmark::State &state) {
  int n = static_cast<int>(state.range(0));
  make_check(n);
  FILE *null = std::fopen("/dev/null", "w");
  if (meas(n, null)) state.SkipWithError("MEAS failed");   // loads the results
  for (auto _ : state) {
    std::rewind(null);
    if (meas(n, null)) state.SkipWithError("MEAS failed");
  }
  std::fclose(null);
  state.SetItemsProcessed(state.iterations() * n);
  state.SetComplexityN(n);
}
BENCHMARK(BM_MeasLines)->RangeMultiplier(2)->Range(12500, 100000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

// The same number of lines of the same length written with one fwrite each.
void BM_SameLinesToFile(benchmark::State &state) {
  int n = static_cast<int>(state.range(0));
  make_check(n);
  char *buf = nullptr;
  size_t len = 0;
  FILE *mem = open_memstream(&buf, &len);
  meas(n, mem);
  std::fclose(mem);
  std::string text(buf, len);
  std::free(buf);
  FILE *null = std::fopen("/dev/null", "w");
  for (auto _ : state) {
    std::rewind(null);
    size_t from = 0;
    while (from < text.size()) {
      size_t end = text.find('\n', from);
      end = end == std::string::npos ? text.size() : end + 1;
      std::fwrite(text.data() + from, 1, end - from, null);
      from = end;
    }
  }
  std::fclose(null);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SameLinesToFile)->Arg(100000)->Unit(benchmark::kMillisecond);

// The first request of a job: reading and checking the stored results file.
void BM_LoadResults(benchmark::State &state) {
  int n = static_cast<int>(state.range(0));
  int check = make_check(n);
  FILE *null = std::fopen("/dev/null", "w");
  std::string args = "-t check -e bc" + std::to_string(n) + "/pcb/c -d NUM_ACT";
  for (auto _ : state) {
    dml__act_chklist_unload(check);
    if (tav__info(args.c_str(), 0, null, nullptr, nullptr)) state.SkipWithError("NUM_ACT failed");
  }
  std::fclose(null);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_LoadResults)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
