// Info eda requests on generated steps of 1,000, 10,000 and 100,000 components (one
// package per 20 components, as many nets as components): COMP with every
// field, PKG with every figure, and NET with every parameter. Each answer
// should take time linear in its size: the 10,000 step within 1.2 times ten
// times the 1,000 step.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <set>
#include <string>

#include "dml/dml.h"
#include "dml/dml_eda.h"
#include "gen/gen.h"
#include "info/tav_info.h"

namespace {

constexpr int MIL = 10160;
constexpr int PINS = 4;

int open_job_cb(const char *name) {
  int id = 0;
  return dml__data_open(DML_ENT_TYPE_JOB, name, -1, 0, &id);
}

// A job "eN" with step "pcb": N top components on N / 20 packages of four
// pins in two rows, each component with a mount type and a height, and N
// nets each joining a pin of two neighbouring components.
std::string make_board(int n) {
  std::string name = "e" + std::to_string(n);
  // Built once per size: every benchmark of a size asks the same job.
  static std::set<int> built;
  if (!built.insert(n).second) return name;
  int job = 0, step = 0, eda = 0, lyr = 0;
  dml__data_open(DML_ENT_TYPE_JOB, name.c_str(), -1, 0, &job);
  dml__data_open(DML_ENT_TYPE_STP, "pcb", job, 0, &step);
  dml__data_open(DML_ENT_TYPE_LYR, "comp_+_top", step, 0, &lyr);
  dml__data_open(DML_ENT_TYPE_EDA, "eda", step, 0, &eda);
  dml__eda_set_lyr_by_mode(eda, 0, 0, lyr);
  int num_pkgs = n / 20;
  for (int k = 0; k < num_pkgs; k++) {
    dml_eda_pkg_struc *p = nullptr;
    int pkg = -1;
    dml__eda_add_pkg(eda, &p, &pkg);
    dml__eda_add_name(eda, ("PKG" + std::to_string(k)).c_str(), &p->name);
    for (int i = 0; i < PINS; i++) {
      dml_eda_pin_struc *pin = nullptr;
      dml__eda_add_pkg_pin(eda, pkg, &pin, 0);
      dml__eda_add_name(eda, std::to_string(i + 1).c_str(), &pin->name);
      pin->x = (i % 2) * (50 + k % 7) * MIL;
      pin->y = (i / 2) * 150 * MIL;
      pin->xmin = pin->x - 10 * MIL;
      pin->xmax = pin->x + 10 * MIL;
      pin->ymin = pin->y - 30 * MIL;
      pin->ymax = pin->y + 30 * MIL;
    }
  }
  dml__eda_calc_pkgs_limits(eda);
  dml__eda_calc_pkgs_pitch(eda);
  int mount = -1, height = -1;
  dml__atr_num(job, ".comp_mount_type", DML_ATR_CLASS_COMP, &mount);
  dml__atr_num(job, ".comp_height", DML_ATR_CLASS_COMP, &height);
  for (int i = 0; i < n; i++) {
    dml_eda_comp_struc *c = nullptr;
    int idx = -1;
    dml__eda_add_comp(eda, 0, &c, &idx);
    dml__eda_add_orig_name(eda, ("U" + std::to_string(i + 1)).c_str(), nullptr, &c->name);
    c->pkg_num = i % num_pkgs;
    c->x = (i % 100) * 300 * MIL;
    c->y = (i / 100) * 300 * MIL;
    dml__eda_add_comp_toeprints(eda, 0, idx);
    dml_eda_attr_struc v;
    v.num = mount;
    v.ival = 1;
    dml__eda_set_attr(eda, 0, idx, &v);
    v.num = height;
    v.fval = 0.02f + 0.001f * static_cast<float>(i % 10);
    dml__eda_set_attr(eda, 0, idx, &v);
  }
  for (int i = 0; i < n; i++) {
    int net = -1;
    dml__eda_add_net_and_name(eda, &net, -1, ("N" + std::to_string(i)).c_str(), nullptr);
    for (int k = 0; k < 2; k++) {
      dml_eda_subnet_struc *s = nullptr;
      int si = -1;
      dml__eda_add_subnet(eda, net, &s, &si);
      s->type = EDA_SUBNET_TOEPRINT;
      s->side = 0;
      s->comp_num = (i + k) % n;
      s->toeprint_num = k;
    }
  }
  return name;
}

void run(benchmark::State &st, const char *data) {
  static bool quiet = (gen__log_set_quiet(1), true);
  (void)quiet;
  int n = static_cast<int>(st.range(0));
  std::string job = make_board(n);
  std::string args = "-t eda -e " + job + "/pcb -d " + data;
  FILE *fp = std::fopen("/dev/null", "w");
  for (auto _ : st) {
    int s = tav__info(args.c_str(), 0, fp, open_job_cb, nullptr);
    if (s) st.SkipWithError("info request failed");
  }
  std::fclose(fp);
  st.counters["components"] = n;
}

void BM_EdaCompAllFields(benchmark::State &st) { run(st, "COMP"); }
void BM_EdaPkg(benchmark::State &st) { run(st, "PKG"); }
void BM_EdaNet(benchmark::State &st) { run(st, "NET"); }

BENCHMARK(BM_EdaCompAllFields)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EdaPkg)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EdaNet)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
