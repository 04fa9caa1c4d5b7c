// Big generated boards: building the EDA data of 10k and 100k components
// (linear in the components), and the ICT netlists and IPC-2581 document of
// the 100k board against writing bytes bare. The board has EDA data, a BOM
// and a matrix of layers, no features.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "assembly/tav_netlist.h"
#include "bench_files.h"
#include "dml/dml.h"
#include "dml/dml_eda.h"
#include "ipc2581/tav_2581.h"
#include "tav_out.h"

namespace {
constexpr int PKGS = 50, PINS = 4, MIL = 10160;

struct board {
  int job = 0, step = 0, eda = 0;
};

// N components of PKGS four-pin packages, 1.5 N nets joining their pins, and
// a BOM with one designator per component and one part per package, on a
// matrix of component and copper layers (the IPC-2581 export writes the
// CAD data of a job with layers only).
board make_board(const char *name, int n) {
  board b;
  dml__data_open(DML_ENT_TYPE_JOB, name, -1, 0, &b.job);
  tavbench::matrix_row(b.job, "comp_+_top", DML_LYR_COMPONENTS);
  tavbench::matrix_row(b.job, "top", DML_LYR_SIGNAL);
  tavbench::matrix_row(b.job, "bottom", DML_LYR_SIGNAL);
  tavbench::matrix_row(b.job, "comp_+_bot", DML_LYR_COMPONENTS);
  dml__stp_create(b.job, "pcb", -1, &b.step);
  dml__data_open(DML_ENT_TYPE_EDA, "eda", b.step, 0, &b.eda);
  for (int side = 0; side < 2; side++) {
    int exists = 0, lyr = -1;
    dml__data_exists(DML_ENT_TYPE_LYR, side == 0 ? "comp_+_top" : "comp_+_bot", b.step, 0, &exists, &lyr);
    if (exists) dml__eda_set_lyr_by_mode(b.eda, side, 0, lyr);
  }
  for (int p = 0; p < PKGS; p++) {
    dml_eda_pkg_struc *pkg = nullptr;
    int idx = -1, off = 0;
    dml__eda_add_pkg(b.eda, &pkg, &idx);
    dml__eda_add_orig_name(b.eda, ("PKG" + std::to_string(p)).c_str(), nullptr, &off);
    pkg->name = off;
    for (int k = 0; k < PINS; k++) {
      dml_eda_pin_struc *pin = nullptr;
      dml__eda_add_pkg_pin(b.eda, idx, &pin, 0);
      dml__eda_add_name(b.eda, std::to_string(k + 1).c_str(), &pin->name);
      pin->x = (k - 2) * 25 * MIL;
      pin->type = DML_PIN_SURFACE;
      pin->etype = DML_PIN_ETYPE_ELECTRICAL;
      pin->mtype = DML_PIN_MTYPE_SMT_PAD;
      pin->xmin = pin->x - 5 * MIL, pin->xmax = pin->x + 5 * MIL;
      pin->ymin = -5 * MIL, pin->ymax = 5 * MIL;
    }
  }
  dml__eda_calc_pkgs_limits(b.eda);
  const int nets = n + n / 2;
  for (int i = 0; i < nets; i++) {
    int net = -1;
    dml__eda_add_net_and_name(b.eda, &net, -1, ("N" + std::to_string(i)).c_str(), nullptr);
  }
  int bom = 0;
  dml__data_open(DML_ENT_TYPE_BOM, "bom", b.step, 0, &bom);
  dml__bom_add_header(bom, "bom", 0, 0, "A", 0, 0);
  for (int i = 0; i < n; i++) {
    dml_eda_comp_struc *c = nullptr;
    int idx = -1;
    int side = i % 4 == 3 ? 1 : 0;
    dml__eda_add_comp(b.eda, side, &c, &idx);
    std::string rd = "U" + std::to_string(i);
    dml__eda_add_orig_name(b.eda, rd.c_str(), nullptr, &c->name);
    c->pkg_num = i % PKGS;
    c->x = (i % 300) * 120 * MIL;
    c->y = (i / 300) * 60 * MIL;
    dml__eda_add_comp_toeprints(b.eda, side, idx);
    for (int k = 0; k < PINS; k++) {
      int net = static_cast<int>((static_cast<long long>(i) * PINS + k) % nets);
      dml_eda_subnet_struc *s = nullptr;
      int si = -1;
      dml__eda_add_subnet(b.eda, net, &s, &si);
      s->type = EDA_SUBNET_TOEPRINT;
      s->side = side;
      s->comp_num = idx;
      s->toeprint_num = k;
      dml__eda_get_comp(b.eda, side, idx, &c);
      c->toeprints[k].net_num = net;
      c->toeprints[k].subnet_num = si;
    }
    std::string cpn = "CPN" + std::to_string(i % PKGS);
    dml__bom_add_rd_cpn(bom, rd.c_str(), "", 0, cpn.c_str(), "", 0, 0);
  }
  for (int p = 0; p < PKGS; p++) {
    std::string cpn = "CPN" + std::to_string(p), pkg = "PKG" + std::to_string(p);
    dml__bom_add_cp(bom, cpn.c_str(), "", 0, pkg.c_str(), "", 0, "", "", 0, nullptr, 0, 0, 0, n / PKGS, 0, 0, 0);
  }
  return b;
}

std::string scratch(const char *what) {
  std::string dir = std::filesystem::temp_directory_path() / ("tav_bench_" + std::to_string(getpid()) + "_" + what);
  std::filesystem::create_directories(dir);
  return dir;
}

uintmax_t folder_bytes(const std::string &dir) {
  uintmax_t n = 0;
  for (const auto &e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file()) n += e.file_size();
  return n;
}

// Writing n bytes in lines of 64 with stdio: the floor a writer is held to.
void write_bare(const std::string &path, uintmax_t n) {
  FILE *f = std::fopen(path.c_str(), "wb");
  std::string line(62, 'x');
  line += "\r\n";
  for (uintmax_t w = 0; w < n; w += line.size()) std::fputs(line.c_str(), f);
  std::fclose(f);
}

void BM_EdaBuild(benchmark::State &state) {
  int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    board b = make_board("eda_build", n);
    state.PauseTiming();
    dml__data_close_no_delete(b.job);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_EdaBuild)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The 100k board, saved (the writers look the job up in the database).
board &board_100k() {
  static board b = [] {
    dml_db_set_root(scratch("db").c_str());
    board nb = make_board("board_100k", 100000);
    dml__data_save(nb.job);
    return nb;
  }();
  return b;
}

void BM_WriteIct100k(benchmark::State &state) {
  board &b = board_100k();
  std::string dir = scratch("ict");
  uintmax_t bytes = 0;
  for (auto _ : state) {
    tav_out_params_struc out{};
    out.format = -1;
    out.stpid = b.step;
    out.ict_order = TAV_OUT_ICT_BOTH;
    std::snprintf(out.ict_formats, sizeof out.ict_formats, "CTX");
    std::snprintf(out.dir_path, sizeof out.dir_path, "%s", dir.c_str());
    int s = tav__netlist_write(&out);
    if (s) {
      state.SkipWithError(("ICT write failed, status " + std::to_string(s)).c_str());
      break;
    }
    state.PauseTiming();
    bytes = folder_bytes(dir);
    state.ResumeTiming();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WriteIct100k)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Export2581_100k(benchmark::State &state) {
  board &b = board_100k();
  std::string dir = scratch("2581");
  uintmax_t bytes = 0;
  for (auto _ : state) {
    int s = tav__2581_export(b.job, dir.c_str());
    if (s) {
      state.SkipWithError(("IPC-2581 export failed, status " + std::to_string(s)).c_str());
      break;
    }
    state.PauseTiming();
    bytes = folder_bytes(dir);
    state.ResumeTiming();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_Export2581_100k)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same number of bytes as the IPC-2581 document of the 100k board, bare.
void BM_WriteBareBytes(benchmark::State &state) {
  std::string dir = scratch("bare");
  for (auto _ : state) write_bare(dir + "/bare.txt", static_cast<uintmax_t>(state.range(0)));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WriteBareBytes)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(scratch("db"));
  return 0;
}
