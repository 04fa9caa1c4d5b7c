// Info comp requests on steps of 100, 1,000 and 10,000 components: one field
// by serial number, one by reference designator (the last component of the
// side), the component type, and every data type of the comp entity at once.
// The time of a request should not grow with the step's size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "dml/dml.h"
#include "dml/dml_eda.h"
#include "gen/gen.h"
#include "info/tav_info.h"

namespace {

constexpr int MIL = 10160;

// Hands back only the status of the open. The job id is dropped, because tav__info gets this
// callback to open a job by name.
int open_job_cb(const char *name) {
  int id = 0;
  return dml__data_open(DML_ENT_TYPE_JOB, name, -1, 0, &id);
}

// A job "cN" with step "pcb": N top components of a two-pin package, each
// with a mount type, a height and BOM texts.
std::string make_board(int n) {
  std::string name = "c" + std::to_string(n);
  int job = 0, step = 0, eda = 0, lyr = 0;
  dml__data_open(DML_ENT_TYPE_JOB, name.c_str(), -1, 0, &job);
  dml__data_open(DML_ENT_TYPE_STP, "pcb", job, 0, &step);
  dml__data_open(DML_ENT_TYPE_LYR, "comp_+_top", step, 0, &lyr);
  dml__data_open(DML_ENT_TYPE_EDA, "eda", step, 0, &eda);
  dml__eda_set_lyr_by_mode(eda, 0, 0, lyr);
  dml_eda_pkg_struc *p = nullptr;
  int pkg = -1;
  dml__eda_add_pkg(eda, &p, &pkg);
  dml__eda_add_name(eda, "R0805", &p->name);
  for (int i = 0; i < 2; i++) {
    dml_eda_pin_struc *pin = nullptr;
    dml__eda_add_pkg_pin(eda, pkg, &pin, 0);
    dml__eda_add_name(eda, i ? "2" : "1", &pin->name);
    // The two pins mirror each other about the origin: the boxes run from -65 to -15 mil and from
    // 15 to 65 mil in x, which leaves a 30 mil gap.
    pin->x = (i ? 40 : -40) * MIL;
    pin->xmin = pin->x - 25 * MIL;
    pin->xmax = pin->x + 25 * MIL;
    pin->ymin = -30 * MIL;
    pin->ymax = 30 * MIL;
  }
  dml__eda_calc_pkgs_limits(eda);
  dml__eda_calc_pkgs_pitch(eda);
  // The attribute numbers belong to the job, so they are looked up once here and reused for every
  // component.
  int mount = -1, height = -1;
  dml__atr_num(job, ".comp_mount_type", DML_ATR_CLASS_COMP, &mount);
  dml__atr_num(job, ".comp_height", DML_ATR_CLASS_COMP, &height);
  for (int i = 0; i < n; i++) {
    dml_eda_comp_struc *c = nullptr;
    int idx = -1;
    dml__eda_add_comp(eda, 0, &c, &idx);
    // Names count from 1 while the index counts from 0, so index 99 of 100 becomes R100. That
    // makes "R" plus n the last component, which run relies on.
    dml__eda_add_orig_name(eda, ("R" + std::to_string(i + 1)).c_str(), nullptr, &c->name);
    c->pkg_num = pkg;
    // Rows of 100 on a 200 mil grid: i = 250 lands at x = 10000 mil, y = 400 mil. The package is
    // 130 mil wide, so neighbours never overlap.
    c->x = (i % 100) * 200 * MIL;
    c->y = (i / 100) * 200 * MIL;
    // This call gets only the side and index, so the package number and position must already be
    // in the record.
    dml__eda_add_comp_toeprints(eda, 0, idx);
    dml_eda_attr_struc v;
    v.num = mount;
    v.ival = 1;
    dml__eda_set_attr(eda, 0, idx, &v);
    v.num = height;
    v.fval = 0.02f;
    dml__eda_set_attr(eda, 0, idx, &v);
    std::string mpn = "MPN-" + std::to_string(i);
    dml__eda_set_comp_ext_info(eda, 0, idx, "CPN", "IPN", "R0805", mpn.c_str(), "ACME", nullptr, nullptr);
    dml__eda_add_comp_description(eda, 0, idx, "resistor");
  }
  return name;
}

void run(benchmark::State &st, const char *what) {
  // The static initialiser quiets the log once per process, before the first board is built.
  static bool quiet = (gen__log_set_quiet(1), true);
  (void)quiet;
  int n = static_cast<int>(st.range(0));
  std::string job = make_board(n);
  std::string path = job + "/pcb/top/";
  std::string args;
  if (std::string(what) == "serial") args = "-t comp -e " + path + std::to_string(n) + " -d PART_DESC1";
  else if (std::string(what) == "refdes") args = "-t comp -e " + path + "R" + std::to_string(n) + " -d REFDES";
  else if (std::string(what) == "type") args = "-t comp -e " + path + std::to_string(n) + " -d TYPE";
  else args = "-t comp -e " + path + "R" + std::to_string(n);
  FILE *fp = std::fopen("/dev/null", "w");
  // The board, the arguments and the output file are prepared before the loop, so only the request
  // is timed.
  for (auto _ : st) {
    int s = tav__info(args.c_str(), 0, fp, open_job_cb, nullptr);
    if (s) st.SkipWithError("info request failed");
  }
  std::fclose(fp);
  st.counters["components"] = n;
}

void BM_CompFieldBySerial(benchmark::State &st) { run(st, "serial"); }
void BM_CompFieldByRefdes(benchmark::State &st) { run(st, "refdes"); }
void BM_CompType(benchmark::State &st) { run(st, "type"); }
void BM_CompEveryDataType(benchmark::State &st) { run(st, "all"); }

BENCHMARK(BM_CompFieldBySerial)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompFieldByRefdes)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompType)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompEveryDataType)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
