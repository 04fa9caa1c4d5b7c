// Benchmark of the IPC-2581 translation of a large real document (testcase1, rev C,
// 58.6 MB: 160,542 features) against expat parsing the same file with empty handlers, the
// peak memory of each in a fresh process, and the save of the translated job. Not run by CTest.
#include <benchmark/benchmark.h>
#include <expat.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_files.h"
#include "dml/dml.h"
#include "gen/gen.h"
#include "ipc2581/tav_i2581.h"

namespace {

std::string g_file;   // decompressed document

void XMLCALL no_start(void *, const XML_Char *, const XML_Char **) {}
void XMLCALL no_end(void *, const XML_Char *) {}

// Parses the file with expat and empty element handlers, reading as the walker does.
int bare_parse(const char *path) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) return 1;
  XML_Parser p = XML_ParserCreate(nullptr);
  XML_SetElementHandler(p, no_start, no_end);
  int status = 0;
  for (;;) {
    void *buf = XML_GetBuffer(p, 256 * 1024);
    ssize_t n = read(fd, buf, 256 * 1024);
    if (n < 0 || XML_ParseBuffer(p, static_cast<int>(n), n == 0) != XML_STATUS_OK) {
      status = 1;
      break;
    }
    if (n == 0) break;
  }
  XML_ParserFree(p);
  close(fd);
  return status;
}

// The saved job of the last translation goes under this root.
std::string g_root;

double g_last_translation = 0;   // seconds of the last translation alone

// Translates the document into a fresh job; with save, saves it and gives the save's time.
int translate(const char *path, bool save, double *save_seconds) {
  static int serial = 0;
  std::string name = "bench_i2581_" + std::to_string(++serial);
  int job = 0;
  if (dml__data_open(DML_ENT_TYPE_JOB, name.c_str(), -1, 0, &job) != 0) return 1;
  auto t_start = std::chrono::steady_clock::now();
  int s = tav__i2581_translate(path, job);
  g_last_translation = std::chrono::duration<double>(std::chrono::steady_clock::now() - t_start).count();
  if (s == 656509) s = 0;
  if (!s && save) {
    auto t0 = std::chrono::steady_clock::now();
    s = dml__data_save(job);
    if (save_seconds) *save_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  dml__data_close_no_delete(job);
  return s;
}
int reader_walk(const char *path) { return translate(path, false, nullptr); }

void BM_ExpatBareParse(benchmark::State &state) {
  for (auto _ : state)
    if (bare_parse(g_file.c_str()) != 0) state.SkipWithError("expat parse failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * 58600000);
}
BENCHMARK(BM_ExpatBareParse)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_I2581Walk(benchmark::State &state) {
  for (auto _ : state)
    if (reader_walk(g_file.c_str()) != 0) state.SkipWithError("IPC-2581 walk failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * 58600000);
}
BENCHMARK(BM_I2581Walk)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_I2581TranslateAndSave(benchmark::State &state) {
  double save = 0, total = 0;
  for (auto _ : state) {
    if (translate(g_file.c_str(), true, &save) != 0) state.SkipWithError("IPC-2581 translation or save failed");
    total += save;
  }
  state.counters["save_s"] = total / double(state.iterations());
}
BENCHMARK(BM_I2581TranslateAndSave)->Unit(benchmark::kMillisecond)->Iterations(3);

// Peak resident memory in kB of this program run afresh with "--measure MODE FILE ROOT":
// the child prints its own high-water mark (VmHWM belongs to the program after exec; the
// rusage of a forked child would carry the parent's size across the exec).
long peak_kb(const char *mode) {
  std::string cmd = "'/proc/" + std::to_string(getpid()) + "/exe' --measure " + mode + " '" + g_file + "' '" +
                    g_root + "'";
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  long kb = -1;
  if (std::fscanf(p, "%ld", &kb) != 1) kb = -1;
  return pclose(p) == 0 ? kb : -1;
}

double seconds(int (*fn)(const char *)) {
  auto t0 = std::chrono::steady_clock::now();
  if (fn(g_file.c_str()) != 0) return 1e30;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main(int argc, char **argv) {
  gen__log_set_quiet(1);
  if (argc == 5 && std::strcmp(argv[1], "--measure") == 0) {
    g_file = argv[3];
    dml_db_set_root(argv[4]);
    int s = std::strcmp(argv[2], "expat") == 0 ? bare_parse(argv[3])
                                               : translate(argv[3], std::strcmp(argv[2], "save") == 0, nullptr);
    std::printf("%ld\n", tavbench::own_peak_kb());
    return s;
  }
  char dir[] = "/tmp/bench_i2581_XXXXXX";
  if (!mkdtemp(dir)) return 1;
  g_root = std::string(dir) + "/db";
  std::filesystem::create_directories(g_root);
  dml_db_set_root(g_root.c_str());
  g_file = std::string(dir) + "/testcase1-revc-full.xml";
  std::string cmd = std::string("zstd -q -dc '") + TAV_SHARED_DATA +
                    "/ipc2581/testcase1-revc-full.xml.zst' > '" + g_file + "'";
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "cannot decompress the benchmark document\n");
    return 1;
  }
  struct stat st;
  stat(g_file.c_str(), &st);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  // Best of five runs each, taken in turns so that the load of a shared machine falls
  // on both alike.
  double bare = 1e30, walk = 1e30, save = 1e30;
  for (int i = 0; i < 5; i++) {
    bare = std::min(bare, seconds(bare_parse));
    if (reader_walk(g_file.c_str()) == 0) walk = std::min(walk, g_last_translation);
    double s = 1e30;
    if (translate(g_file.c_str(), true, &s) == 0) save = std::min(save, s);
  }
  long bare_kb = peak_kb("expat"), walk_kb = peak_kb("walk"), save_kb = peak_kb("save");
  double file_mb = st.st_size / 1e6;
  std::printf("\nfile %.1f MB\n", file_mb);
  std::printf("time: expat bare %.3f s, translation %.3f s, ratio %.2f (goal 2)\n", bare, walk, walk / bare);
  std::printf("peak memory: expat bare %.1f MB, translation %.1f MB = %.2f x file size (goal 2)\n",
              bare_kb * 1024 / 1e6, walk_kb * 1024 / 1e6, walk_kb * 1024.0 / st.st_size);
  std::printf("job save after the translation: %.3f s, peak %.1f MB with the translation\n", save,
              save_kb * 1024 / 1e6);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
