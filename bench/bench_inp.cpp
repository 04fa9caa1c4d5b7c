// The input road on large generated files: identification and translation
// of a Gerber 274X layer of a million flashes and draws, one of 100,000
// regions (against the peer gerbv parsing it, and with every region through
// the boolean pass), the contours of those regions alone and of regions of
// many vertices, an Excellon program
// of 500,000 holes, and an "Excellon .Img" set of 500,000 records; and the
// identification of folders of 1,000 to 5,000 small files with a parameter
// file (the cost must grow in line with the count); registration of 50,000
// holes on 50,000 pads.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench_files.h"
#include "dml/dml.h"
#include "dml/dml_feat.h"
#include "gen/gen.h"
#include "mat/mat_int.h"
#include "photoplot/tav_exci.h"
#include "tav_inp_api.h"
#include "vek/vek.h"

namespace fs = std::filesystem;

namespace {

fs::path bench_dir(const std::string &name) {
  fs::path d = fs::temp_directory_path() / ("bench_inp_" + std::to_string(getpid()) + "_" + name);
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

void write_gerber(const fs::path &p, int n) {
  FILE *f = std::fopen(p.c_str(), "w");
  std::minstd_rand rng(1);
  std::fputs("%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.010*%\n%ADD11R,0.020X0.030*%\nD10*\n", f);
  for (int i = 0; i < n; i++) {
    std::fprintf(f, "X%luY%luD03*\n", rng() % 200000, rng() % 200000);
    if (i % 2) std::fprintf(f, "X%luY%luD01*\n", rng() % 200000, rng() % 200000);
  }
  std::fputs("M02*\n", f);
  std::fclose(f);
}

// n regions: rectangles and L-shapes (G36/G37), each its own island.
void write_regions(const fs::path &p, int n) {
  FILE *f = std::fopen(p.c_str(), "w");
  std::fputs("%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.010*%\nD10*\n", f);
  for (int i = 0; i < n; i++) {
    int x = (i % 400) * 500, y = (i / 400) * 500;
    std::fprintf(f, "G36*\nX%dY%dD02*\nX%dY%dD01*\nX%dY%dD01*\n", x, y, x + 400, y, x + 400, y + 200);
    if (i % 2) std::fprintf(f, "X%dY%dD01*\nX%dY%dD01*\n", x + 200, y + 200, x + 200, y + 400);
    std::fprintf(f, "X%dY%dD01*\nX%dY%dD01*\nG37*\n", x, y + (i % 2 ? 400 : 200), x, y);
  }
  std::fputs("M02*\n", f);
  std::fclose(f);
}

using tavbench::write_excellon;

void write_image_set(const fs::path &d, int n) {
  FILE *a = std::fopen((d / "set.apt").c_str(), "w");
  std::fputs("1=cir10\n2=rc20x40\n", a);
  std::fclose(a);
  FILE *f = std::fopen((d / "top.img").c_str(), "w");
  std::minstd_rand rng(3);
  char l[16], dc[16], x[16], y[16];
  for (int i = 0; i < n; i++) {
    exci_format_b64_signed(1 + i % 3, l);
    exci_format_b64_signed(1 + i % 2, dc);
    exci_format_b64_signed(static_cast<int>(rng() % 200000), x);
    exci_format_b64_signed(static_cast<int>(rng() % 200000), y);
    std::fprintf(f, "F %s %s %s %s\n", l, dc, x, y);
  }
  std::fclose(f);
}

using tavbench::run_road;

// n small files: half in dir itself, half in sub-folders of five; Gerber
// 274X and Excellon in turn; a "caminput.map" line for two files in five.
void write_small_files(const fs::path &dir, int n) {
  FILE *map = std::fopen((dir / "caminput.map").c_str(), "w");
  for (int i = 0; i < n; i++) {
    fs::path sub = i < n / 2 ? dir : dir / ("s" + std::to_string((i - n / 2) / 5));
    if (i >= n / 2 && (i - n / 2) % 5 == 0) fs::create_directories(sub);
    bool gerber = i % 2 == 0;
    std::string name = "f" + std::to_string(i) + (gerber ? ".gbr" : ".drl");
    FILE *f = std::fopen((sub / name).c_str(), "w");
    if (gerber)
      std::fprintf(f, "%%FSLAX24Y24*%%\n%%MOIN*%%\n%%ADD10C,0.010*%%\nD10*\nX%dY10000D03*\nM02*\n", 1000 + i);
    else
      std::fprintf(f, "M48\nINCH,TZ\nT1C0.035\n%%\nT1\nX%dY20000\nX15000Y20000\nM30\n", 1000 + i);
    std::fclose(f);
    if (i % 5 < 2)
      std::fprintf(map, "file=%s;layer=l%d;format=%s;coord=abs;units=inch;number_fmt=2.4;zero_omission=lead\n",
                   name.c_str(), i, gerber ? "274x" : "excellon");
  }
  std::fclose(map);
}

} // namespace

static void BM_IdentifyFolderOfSmallFiles(benchmark::State &state) {
  fs::path d = bench_dir("folder");
  int n = static_cast<int>(state.range(0));
  write_small_files(d, n);
  gen__log_set_quiet(1);
  int identified = 0;
  for (auto _ : state) {
    tav_inp_struc *inp = nullptr;
    int num = 0, brk = 0;
    int s = tav__inp_create(d.c_str(), 0, &inp, &num);
    if (s == 0) s = tav__inp_identify(1, &inp, &num, 0, 0, nullptr, "", 0, nullptr, nullptr, 0, 0, 0, 0, 0, 0, &brk);
    identified = 0;
    for (int i = 0; i < num; i++) identified += inp[i].user.identify ? 1 : 0;
    tav__inp_free(inp, num);
    if (s || identified != n) {
      state.SkipWithError("identification failed");
      break;
    }
  }
  state.counters["files"] = n;
  state.SetItemsProcessed(static_cast<int64_t>(n) * state.iterations());
  fs::remove_all(d);
}
BENCHMARK(BM_IdentifyFolderOfSmallFiles)->Arg(1000)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond);

// Translation of n small files into new layers of a fresh job, named by
// layer rules (every drill file asks for the name "drill", so the names
// clash and fall back to the file names) with matrix rows.
static void BM_TranslateFolderWithRules(benchmark::State &state) {
  fs::path d = bench_dir("rules");
  int n = static_cast<int>(state.range(0));
  write_small_files(d, n);
  fs::path site = bench_dir("rules_site");
  fs::create_directories(site / "hooks");
  FILE *r = std::fopen((site / "hooks/lyr_rule").c_str(), "w");
  std::fputs("-1 * * * * * \\.drl$\n-> drill board drill positive none 1\n"
             "-1 * * * * * ^f1\n-> top board signal positive top 2\n", r);
  std::fclose(r);
  std::string old_site = vek__get_site_dir();
  vek__set_site_dir(site.c_str());
  gen__log_set_quiet(1);
  int k = 0;
  for (auto _ : state) {
    state.PauseTiming();
    int job = -1, step = -1;
    std::string name = "bench_inp_rules_" + std::to_string(n) + "_" + std::to_string(k++);
    dml__data_open(DML_ENT_TYPE_JOB, name.c_str(), -1, 0, &job);
    dml__data_open(DML_ENT_TYPE_STP, "pcb", job, 0, &step);
    tav_inp_struc *inp = nullptr;
    int num = 0, brk = 0;
    tav__inp_create(d.c_str(), 0, &inp, &num);
    tav__inp_identify(job, &inp, &num, 0, 0, nullptr, "", 0, nullptr, nullptr, 0, 0, 0, 0, 0, 0, &brk);
    state.ResumeTiming();
    int s = tav__inp_translate(job, step, 0, inp, num, nullptr, nullptr, &brk);
    state.PauseTiming();
    int lst = -1, rows = 0, cols = 0;
    dml__lst_get_lstid(job, &lst);
    dml__lst_get_rows_cols(lst, &rows, &cols);
    tav__inp_free(inp, num);
    dml__data_close(job);
    state.ResumeTiming();
    if (s || rows - 1 != n) {
      state.SkipWithError("translation failed");
      break;
    }
  }
  vek__set_site_dir(old_site.c_str());
  state.SetItemsProcessed(static_cast<int64_t>(n) * state.iterations());
  fs::remove_all(d);
  fs::remove_all(site);
}
BENCHMARK(BM_TranslateFolderWithRules)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Registration of a drill layer of n holes, offset from the n pads of the
// reference layer.
static void BM_RegisterHolesOnPads(benchmark::State &state) {
  int n = static_cast<int>(state.range(0));
  int job = -1, step = -1;
  dml__data_open(DML_ENT_TYPE_JOB, "bench_inp_reg", -1, 0, &job);
  dml__data_open(DML_ENT_TYPE_STP, "pcb", job, 0, &step);
  int ref = -1, drill = -1, existed = 0;
  dml__data_open_layer(step, "top", nullptr, 0, &existed, &ref);
  dml__data_open_layer(step, "drill", nullptr, 0, &existed, &drill);
  std::minstd_rand rng(5);
  for (int i = 0; i < n; i++) {
    dml_feat_struc f{};
    f.flags.type = DML_F_TYPE_PAD;
    f.sym = 254000;
    f.x = static_cast<int>(rng() % 100000000);
    f.y = static_cast<int>(rng() % 100000000);
    dml__f_add(ref, &f, nullptr, 0);
    f.x -= 5080000;
    f.y += 2540000;
    dml__f_add(drill, &f, nullptr, 0);
  }
  for (auto _ : state) {
    dml_lyr_reg_struc rec{};
    rec.lyr = drill;
    if (dml__f_lyrs_reg(ref, &rec, 1, -1, 0) != 0 || !rec.registered) {
      state.SkipWithError("registration failed");
      break;
    }
    state.PauseTiming();
    mat_trans_struc back{};
    back.target_x = -rec.trans.target_x;
    back.target_y = -rec.trans.target_y;
    int moved = 0;
    dml__fglobal_trans(drill, 0, 0, &back, &moved, 0);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(n) * state.iterations());
  dml__data_close(job);
}
BENCHMARK(BM_RegisterHolesOnPads)->Arg(50000)->Unit(benchmark::kMillisecond);

static void BM_Gerber274xMillionFeatures(benchmark::State &state) {
  fs::path d = bench_dir("gbr");
  write_gerber(d / "top.gbr", static_cast<int>(state.range(0)));
  run_road(state, d, "bench_inp_gbr");
  fs::remove_all(d);
}
BENCHMARK(BM_Gerber274xMillionFeatures)->Arg(666667)->Unit(benchmark::kMillisecond);

static void BM_Gerber100kRegions(benchmark::State &state) {
  fs::path d = bench_dir("regions");
  write_regions(d / "top.gbr", static_cast<int>(state.range(0)));
  run_road(state, d, "bench_inp_regions");
  fs::remove_all(d);
}
BENCHMARK(BM_Gerber100kRegions)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same file with every region through the boolean pass (no direct road
// for simple outlines), for comparison.
static void BM_Gerber100kRegionsByUnion(benchmark::State &state) {
  fs::path d = bench_dir("regions_union");
  write_regions(d / "top.gbr", static_cast<int>(state.range(0)));
  matx::set_simple_inh(false);
  run_road(state, d, "bench_inp_regions_union");
  matx::set_simple_inh(true);
  fs::remove_all(d);
}
BENCHMARK(BM_Gerber100kRegionsByUnion)->Arg(100000)->Unit(benchmark::kMillisecond);

// The contours of those regions alone (mat__cont_from_shapes), by the direct
// road (1) or the union (0).
static void BM_RegionContours100k(benchmark::State &state) {
  std::vector<mat_shape_struc> e;
  auto seg = [&](int xs, int ys, int xe, int ye) {
    mat_shape_struc s{};
    s.type = MAT_SHAPE_SEG;
    s.seg = {xs, ys, xe, ye, 0, 0, 0, 0};
    e.push_back(s);
  };
  matx::set_simple_inh(state.range(0) != 0);
  for (auto _ : state) {
    for (int i = 0; i < 100000; i++) {
      int x = (i % 400) * 5080000, y = (i / 400) * 5080000, w = 4064000, h = 2032000;
      e.clear();
      seg(x, y, x + w, y);
      seg(x + w, y, x + w, y + h);
      if (i % 2) {
        seg(x + w, y + h, x + h, y + h);
        seg(x + h, y + h, x + h, y + w);
        seg(x + h, y + w, x, y + w);
      } else {
        seg(x + w, y + h, x, y + h);
      }
      seg(e.back().seg.xe, e.back().seg.ye, x, y);
      mat_cont_struc *c = nullptr;
      if (mat__cont_from_shapes(e.data(), static_cast<int>(e.size()), &c)) state.SkipWithError("no contour");
      mat__cont_free(c);
    }
  }
  matx::set_simple_inh(true);
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_RegionContours100k)->ArgName("direct")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Regions of many vertices, by the direct road (direct 1) or the union (0):
// round polygons, and polygons of deep teeth whose checks run past their
// budget and go to the union after all (the worst the direct road adds).
static void BM_RegionContoursOfManyVertices(benchmark::State &state) {
  int n = static_cast<int>(state.range(0)), teeth = static_cast<int>(state.range(1));
  int count = 1200000 / n;
  std::vector<mat_shape_struc> e;
  for (int k = 0; k < n; k++) {
    double a0 = 2 * M_PI * k / n + 0.01, a1 = 2 * M_PI * (k + 1) / n + 0.01;   // one lowest vertex
    double r0 = teeth && k % 2 ? 9000000 : 10000000, r1 = teeth && k % 2 == 0 ? 9000000 : 10000000;
    mat_shape_struc s{};
    s.type = MAT_SHAPE_SEG;
    s.seg = {static_cast<int>(std::lround(r0 * std::cos(a0))), static_cast<int>(std::lround(r0 * std::sin(a0))),
             static_cast<int>(std::lround(r1 * std::cos(a1))), static_cast<int>(std::lround(r1 * std::sin(a1))), 0, 0, 0, 0};
    e.push_back(s);
  }
  e.back().seg.xe = e.front().seg.xs;
  e.back().seg.ye = e.front().seg.ys;
  matx::set_simple_inh(state.range(2) != 0);
  unsigned long before = matx::simple_inh_count();
  for (auto _ : state)
    for (int i = 0; i < count; i++) {
      mat_cont_struc *c = nullptr;
      if (mat__cont_from_shapes(e.data(), static_cast<int>(e.size()), &c)) state.SkipWithError("no contour");
      mat__cont_free(c);
    }
  state.counters["direct"] = static_cast<double>(matx::simple_inh_count() - before) /
                             static_cast<double>(count * std::max<benchmark::IterationCount>(state.iterations(), 1));
  matx::set_simple_inh(true);
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_RegionContoursOfManyVertices)
    ->ArgNames({"vertices", "teeth", "direct"})
    ->ArgsProduct({{120, 250, 500, 1000, 5000}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The peer's parse of the same file (gerbv -x rs274x), for comparison.
static void BM_Gerber100kRegionsGerbv(benchmark::State &state) {
  if (std::system("command -v gerbv >/dev/null 2>&1") != 0) {
    state.SkipWithError("gerbv is not installed");
    return;
  }
  fs::path d = bench_dir("regions_gerbv");
  write_regions(d / "top.gbr", static_cast<int>(state.range(0)));
  std::string cmd = "gerbv -x rs274x -o '" + (d / "out.gbr").string() + "' '" + (d / "top.gbr").string() + "' >/dev/null 2>&1";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("gerbv failed");
  fs::remove_all(d);
}
BENCHMARK(BM_Gerber100kRegionsGerbv)->Arg(100000)->Unit(benchmark::kMillisecond);

static void BM_ExcellonHalfMillionHoles(benchmark::State &state) {
  fs::path d = bench_dir("exc");
  write_excellon(d / "drill.xln", static_cast<int>(state.range(0)));
  run_road(state, d, "bench_inp_exc");
  fs::remove_all(d);
}
BENCHMARK(BM_ExcellonHalfMillionHoles)->Arg(500000)->Unit(benchmark::kMillisecond);

static void BM_ImageSetHalfMillionRecords(benchmark::State &state) {
  fs::path d = bench_dir("exci");
  write_image_set(d, static_cast<int>(state.range(0)));
  run_road(state, d, "bench_inp_exci");
  fs::remove_all(d);
}
BENCHMARK(BM_ImageSetHalfMillionRecords)->Arg(500000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
