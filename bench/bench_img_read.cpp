// Reading a layer of a million flashes from an Image layer directory (the
// "flash" file of a pcb layer) against the Gerber 274X reader reading the
// same flashes from a 274X file: the Image read should take at most as long.
// The archive extraction is measured by bench_img.cpp.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "axy/axy.h"
#include "dml/dml.h"
#include "dml/dml_feat.h"
#include "gen/gen.h"
#include "image/tav_iimg_trans.h"
#include "readers/readers.h"
#include "tav_inp.h"

namespace fs = std::filesystem;

namespace {

// Both benchmarks share this folder. The first call clears it and registers its removal at exit;
// later calls only make sure the two subfolders exist. The handler needs no capture because d is
// static, and it runs before d is destroyed because it was registered after d was constructed.
fs::path bench_dir() {
  static fs::path d;
  if (d.empty()) {
    d = fs::temp_directory_path() / ("bench_img_read_" + std::to_string(getpid()));
    fs::remove_all(d);
    std::atexit([] { fs::remove_all(d); });
  }
  fs::create_directories(d / "all");
  fs::create_directories(d / "layer");
  return d;
}

// Flash k of n on a 1000-wide grid of 1-mil steps.
int grid_x(int k) { return k % 1000; }
// With a million flashes the grid is 1000 by 1000; flash 2345 lands in column 345, row 2.
int grid_y(int k) { return k / 1000; }

void write_image(const fs::path &d, int n) {
  FILE *f = std::fopen((d / "layer/flash").c_str(), "wb");
  // One buffer serves both record kinds below, so neither record size may exceed 16 bytes.
  uint8_t rec[16];
  for (int k = 0; k < n; k++) {
    // A grid step is 8 units here and 10 in the Gerber file; both stand for one mil.
    img_flash fl{IMG_EDIT_FLASH, 1, grid_x(k) * 8, grid_y(k) * 8, img_aper_code(10, 0)};
    img_encode(img_flash_rec, &fl, rec, img_flash_rec.size, IMG_MODE_RAW);
    std::fwrite(rec, 1, img_flash_rec.size, f);
  }
  std::fclose(f);
  // The stroke font every layer read loads: one stroke a glyph.
  f = std::fopen((d / "all/text_v").c_str(), "wb");
  for (int g = 0; g < IMG_FONT_GLYPHS; g++) {
    img_vector v{IMG_EDIT_VECTOR, 1, 0, 0, 100, 200, 0};
    img_encode(img_vector_rec, &v, rec, img_vector_rec.size, IMG_MODE_APER);
    std::fwrite(rec, 1, img_vector_rec.size, f);
    std::fputc(15, f), std::fputc(0, f);
  }
  std::fclose(f);
}

void write_gerber(const fs::path &path, int n) {
  FILE *f = std::fopen(path.c_str(), "w");
  std::fputs("%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.010*%\nD10*\n", f);
  // In 2.4 inch format a unit is 0.0001 inch, so 10 units make one mil. Flash 2345 is written as
  // X3450Y20D03, which is 0.345 by 0.002 inch.
  for (int k = 0; k < n; k++) std::fprintf(f, "X%dY%dD03*\n", grid_x(k) * 10, grid_y(k) * 10);
  std::fputs("M02*\n", f);
  std::fclose(f);
}

// Holds the target layer for one run of a benchmark function; closing the job on scope exit lets
// the next run open the same name again.
struct layer_job {
  int job = -1, step = -1, lyr = -1;
  explicit layer_job(const char *name) {
    dml__data_open(DML_ENT_TYPE_JOB, name, -1, 0, &job);
    dml__data_open(DML_ENT_TYPE_STP, "pcb", job, 0, &step);
    dml__data_open(DML_ENT_TYPE_LYR, "l", step, 0, &lyr);
  }
  ~layer_job() { dml__data_close(job); }
};

void BM_ImageFlashLayer(benchmark::State &state) {
  gen__log_set_quiet(1);
  int n = static_cast<int>(state.range(0));
  fs::path d = bench_dir();
  write_image(d, n);
  // Must precede the layer reads: this folder holds the all/text_v font written above.
  gen__cfg_set("epath", d.c_str());
  layer_job j("bench_img_read");
  for (auto _ : state) {
    // Emptying the layer on each pass keeps features from piling up, so the count after the loop
    // must equal n however many iterations ran. The cost is timed in both benchmarks.
    dml__f_lyr_trunc(j.lyr);
    if (iimg_translate_layer_files((d / "layer").c_str(), j.lyr, 0, 0) != 0) {
      state.SkipWithError("Image layer read failed");
      break;
    }
  }
  int count = 0;
  dml__f_count(j.lyr, &count);
  if (count != n) state.SkipWithError("the Image layer lacks flashes");
  state.SetItemsProcessed(static_cast<int64_t>(n) * state.iterations());
}
BENCHMARK(BM_ImageFlashLayer)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_Gerber274xSameFlashes(benchmark::State &state) {
  gen__log_set_quiet(1);
  int n = static_cast<int>(state.range(0));
  fs::path d = bench_dir();
  fs::path path = d / "top.gbr";
  write_gerber(path, n);
  layer_job j("bench_img_read_gbr");
  tav_inp_struc e;
  std::strcpy(e.lib.path, path.c_str());
  tav__axy_get_params(e.lib.path, 0, &e.lib.axy);
  e.layer.target = j.lyr;
  e.user.visible = 1;
  // Identification runs once, after the path, parameters and target are filled in, so the loop
  // times only truncation and translation.
  tav__i274x_identify(j.job, &e, 1, 0);
  for (auto _ : state) {
    dml__f_lyr_trunc(j.lyr);
    int brk = 0;
    if (tav__i274x_translate(j.job, &e, 1, 0, &brk) != 0) {
      state.SkipWithError("274X read failed");
      break;
    }
  }
  int count = 0;
  dml__f_count(j.lyr, &count);
  if (count != n) state.SkipWithError("the 274X layer lacks flashes");
  state.SetItemsProcessed(static_cast<int64_t>(n) * state.iterations());
}
BENCHMARK(BM_Gerber274xSameFlashes)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
