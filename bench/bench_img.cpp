// Extraction of a generated Image archive of about 200 MB (21 pcbs of 8
// layers, member files of up to 1 MB) into its temporary tree, against
// copying the same bytes with cp; the growth of the peak resident memory
// during the extraction is reported beside the time (it should stay below
// the largest member file). The object translation is not measured here.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench_files.h"
#include "gen/gen.h"
#include "image/tav_iimg.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kMember = 1 << 20;   // the largest member file

fs::path bench_dir() {
  static fs::path d;
  if (d.empty()) {
    d = fs::temp_directory_path() / ("bench_img_" + std::to_string(getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    std::atexit([] { fs::remove_all(d); });
  }
  return d;
}

void put_record(FILE *f, const img_record &rec, const void *v) {
  std::vector<uint8_t> b(rec.size);
  img_encode(rec, v, b.data(), b.size(), IMG_MODE_RAW);
  std::fwrite(b.data(), 1, b.size(), f);
}

void put_file(FILE *f, const char *name, const std::vector<uint8_t> &data, size_t n) {
  img_file_hdr h{};
  h.type = IMG_HDR_FILE;
  gen__str_ncpy(h.name, name, IMG_NAME_MAX);
  h.file_size = static_cast<uint32_t>(n);
  put_record(f, img_file_rec, &h);
  std::fwrite(data.data(), 1, n, f);
}

void put_dir(FILE *f, int subtype, const char *name) {
  img_dir_hdr h{};
  h.type = IMG_HDR_DIR;
  h.subtype = static_cast<uint8_t>(subtype);
  gen__str_ncpy(h.name, name, IMG_NAME_MAX);
  put_record(f, img_dir_rec, &h);
}

// The archive, made once: 21 pcbs of 8 layers with four files each.
const fs::path &archive() {
  static fs::path p;
  if (!p.empty()) return p;
  p = bench_dir() / "big.img";
  FILE *f = std::fopen(p.c_str(), "wb");
  std::vector<uint8_t> data(kMember);
  std::minstd_rand rng(3);
  for (uint8_t &b : data) b = static_cast<uint8_t>(rng());
  img_session_hdr s{};
  std::memset(s.tag, 7, 4);
  s.flag = 1;
  put_record(f, img_session_rec, &s);
  for (int pcb = 0; pcb < 21; pcb++) {
    img_object_hdr o{};
    std::memset(o.tag, 8, 4);
    o.type_index = IMG_OBJ_PCBS;
    std::snprintf(o.name, sizeof o.name, "pcb%d", pcb);
    put_record(f, img_object_rec, &o);
    put_file(f, "pcbhdr", data, 318 + 16 * 8);
    for (int l = 0; l < 8; l++) {
      char layer[16];
      std::snprintf(layer, sizeof layer, "layer%d", l);
      put_dir(f, IMG_DIR_ENTER, layer);
      put_file(f, "layerhdr", data, 752);
      put_file(f, "flash", data, kMember / 8);
      put_file(f, "vector", data, kMember);
      put_file(f, "edit", data, kMember / 16);
      put_dir(f, IMG_DIR_LEAVE, layer);
    }
  }
  s.flag = 0;
  put_record(f, img_session_rec, &s);
  std::fclose(f);
  return p;
}

void BM_ImgExtract(benchmark::State &state) {
  gen__log_set_quiet(1);
  const fs::path &a = archive();
  long before = tavbench::own_peak_kb();
  for (auto _ : state) {
    char root[GEN_PATH_MAX];
    std::snprintf(root, sizeof root, "%s/tree_XXXXXX", bench_dir().c_str());
    if (!mkdtemp(root)) state.SkipWithError("mkdtemp failed");
    int stop = 0;
    if (iimg_extract_archive(a.c_str(), root, &stop) != 0) state.SkipWithError("extraction failed");
    state.PauseTiming();
    gen__fs_deldir(root, 0);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(fs::file_size(a)) * state.iterations());
  state.counters["peak_growth_kb"] = static_cast<double>(tavbench::own_peak_kb() - before);
  state.counters["largest_member_kb"] = kMember / 1024;
}
BENCHMARK(BM_ImgExtract)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The baseline: cp of the same archive into the same folder.
void BM_ImgCopyBaseline(benchmark::State &state) {
  const fs::path &a = archive();
  fs::path copy = bench_dir() / "copy.img";
  for (auto _ : state) {
    const char *argv[] = {"cp", a.c_str(), copy.c_str(), nullptr};
    if (gen__unix_execute("cp", -1, -1, const_cast<char *const *>(argv), 1) != 0) state.SkipWithError("cp failed");
    state.PauseTiming();
    fs::remove(copy);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(fs::file_size(a)) * state.iterations());
}
BENCHMARK(BM_ImgCopyBaseline)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
