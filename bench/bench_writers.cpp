// Speed of the assembly, test and netlist writers on a generated board: N
// components of three packages on a grid, 2N nets, a via and a trace per
// component, and the derived netlist of key 0; N = 10,000 and 100,000. Each
// writer is measured beside an fwrite baseline that writes the same bytes
// (the files of one run, read back), so the writer's own cost shows. The
// rout writers write a layer of the board's holes, each in a square chain. The
// "loaded" cases write the same board saved and opened again, as a user's
// command meets it (its records then lie in the order the load made them).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "assembly/tav_gencad.h"
#include "assembly/tav_zomt.h"
#include "assembly/tav_idf.h"
#include "assembly/tav_net.h"
#include "assembly/tav_netlist.h"
#include "assembly/tav_smdopt.h"
#include "assembly/tav_testfiles_int.h"
#include "assembly/tav_vrml.h"
#include "photoplot/tav_hpgl.h"
#include "bench_files.h"
#include "dml/dml.h"
#include "dml/dml_eda.h"
#include "dml/dml_feat.h"
#include "gen/gen.h"
#include "nc/tav_rout_wr.h"
#include "photoplot/tav_dpf.h"
#include "photoplot/tav_exci.h"
#include "photoplot/tav_rpd.h"
#include "info/tav_info.h"
#include "image/tav_img.h"
#include "tav_formats.h"
#include "tav_out.h"
#include "vek/vek.h"

namespace fs = std::filesystem;

namespace {

constexpr int kInch = 10160000;

int layer(int step, const char *name) {
  int exists = 0, id = 0;
  dml__data_exists(DML_ENT_TYPE_LYR, name, step, 0, &exists, &id);
  return id;
}

int pad(int lyr, int x, int y, int size) {
  dml_feat_struc f{};
  f.flags.type = DML_F_TYPE_PAD;
  f.sym = size;
  f.x = x;
  f.y = y;
  int ind = -1;
  dml__f_add(lyr, &f, &ind, 0);
  return ind;
}

int line(int lyr, int xs, int ys, int xe, int ye, int width) {
  dml_feat_struc f{};
  f.flags.type = DML_F_TYPE_LINE;
  f.sym = width;
  f.xs = xs;
  f.ys = ys;
  f.xe = xe;
  f.ye = ye;
  int ind = -1;
  dml__f_add(lyr, &f, &ind, 0);
  return ind;
}

void link(int eda, int net, int subnet, int lyr, int f, int type = DML_EDA_FID_COPPER) {
  int ln = -1;
  dml__eda_get_lyr_num(eda, lyr, &ln);
  dml__eda_add_subnet_fid(eda, net, subnet, ln, f, type);
}

int package(int eda, const char *name, const std::vector<std::pair<int, int>> &pins) {
  dml_eda_pkg_struc *p = nullptr;
  int idx = -1, off = 0;
  dml__eda_add_pkg(eda, &p, &idx);
  dml__eda_add_orig_name(eda, name, nullptr, &off);
  p->name = off;
  for (size_t i = 0; i < pins.size(); i++) {
    dml_eda_pin_struc *pin = nullptr;
    dml__eda_add_pkg_pin(eda, idx, &pin, 0);
    dml__eda_add_name(eda, std::to_string(i + 1).c_str(), &pin->name);
    pin->x = pins[i].first;
    pin->y = pins[i].second;
    pin->type = DML_PIN_SURFACE;
    pin->etype = DML_PIN_ETYPE_ELECTRICAL;
    pin->mtype = DML_PIN_MTYPE_SMT_PAD;
    pin->xmin = pin->x - kInch / 50;
    pin->xmax = pin->x + kInch / 50;
    pin->ymin = pin->y - kInch / 50;
    pin->ymax = pin->y + kInch / 50;
  }
  return idx;
}

// One generated board per N, built once in the process.
struct board {
  int job = 0, step = 0;
  std::string dir;
};

board &board_of(int n, bool loaded = false) {
  static std::map<std::pair<int, bool>, board> boards;
  auto it = boards.find({n, loaded});
  if (it != boards.end()) return it->second;
  // The boards' database folder, removed when the run ends; with
  // TAV_BENCH_KEEP set it is kept and named, so that the files of two
  // builds can be compared.
  static struct scratch {
    std::string path;
    scratch() {
      char tmpl[] = "/tmp/tav_bench_writers_XXXXXX";
      path = mkdtemp(tmpl);
      vek__set_db_root(path.c_str());
    }
    ~scratch() {
      if (std::getenv("TAV_BENCH_KEEP"))
        std::fprintf(stderr, "kept %s\n", path.c_str());
      else
        fs::remove_all(path);
    }
  } folder;
  const std::string &root = folder.path;
  board b;
  std::string name = (loaded ? "bwl" : "bw") + std::to_string(n);
  fs::create_directories(root + "/" + name);   // the job's folder
  dml__data_open(DML_ENT_TYPE_JOB, name.c_str(), -1, 0, &b.job);
  tavbench::matrix_row(b.job, "comp_+_top", DML_LYR_COMPONENTS);
  tavbench::matrix_row(b.job, "top", DML_LYR_SIGNAL);
  tavbench::matrix_row(b.job, "bottom", DML_LYR_SIGNAL);
  tavbench::matrix_row(b.job, "drill", DML_LYR_DRILL);
  dml__data_open(DML_ENT_TYPE_STP, "pcb", b.job, 0, &b.step);
  int top = layer(b.step, "top"), bottom = layer(b.step, "bottom"), drill = layer(b.step, "drill");
  int eda = 0;
  dml__data_open(DML_ENT_TYPE_EDA, "eda", b.step, 0, &eda);
  dml__eda_set_lyr_by_mode(eda, 0, 0, layer(b.step, "comp_+_top"));
  int netlist = -1;
  dml__net_key2netid(b.step, DML_NET_KEY_CUR, &netlist);
  dml__net_set_active(netlist);
  const int d = kInch / 20;
  int pkgs[3] = {package(eda, "R0805", {{-d, 0}, {d, 0}}), package(eda, "C0603", {{-d / 2, 0}, {d / 2, 0}}),
                 package(eda, "SOT23", {{-d, -d}, {d, -d}, {0, d}})};
  int cols = 1;
  while (cols * cols < n) cols++;
  const int pitch = kInch / 5;
  for (int i = 0; i < n; i++) {
    int x = (i % cols) * pitch + pitch, y = (i / cols) * pitch + pitch;
    int pk = i % 3;
    dml_eda_comp_struc *c = nullptr;
    int ci = -1;
    dml__eda_add_comp(eda, 0, &c, &ci);
    dml__eda_add_orig_name(eda, ("U" + std::to_string(i + 1)).c_str(), nullptr, &c->name);
    c->pkg_num = pkgs[pk];
    c->x = x;
    c->y = y;
    dml__eda_add_comp_toeprints(eda, 0, ci);
    int nets[2];
    for (int k = 0; k < 2; k++)
      dml__eda_add_net_and_name(eda, &nets[k], -1, ("N" + std::to_string(2 * i + k)).c_str(), nullptr);
    dml_eda_pkg_struc *p = nullptr;
    dml__eda_get_pkg_by_num(eda, pkgs[pk], &p);
    for (int pin = 0; pin < p->num_pins; pin++) {
      int net = nets[pin == 0 ? 0 : 1];
      dml_eda_subnet_struc *s = nullptr;
      int si = -1;
      dml__eda_add_subnet(eda, net, &s, &si);
      s->type = EDA_SUBNET_TOEPRINT;
      s->side = 0;
      s->comp_num = ci;
      s->toeprint_num = pin;
      dml__eda_get_comp(eda, 0, ci, &c);
      c->toeprints[pin].net_num = net;
      c->toeprints[pin].subnet_num = si;
      link(eda, net, si, top, pad(top, x + p->pins[pin].x, y + p->pins[pin].y, kInch / 25));
    }
    // A via of the first net beside the component, and a trace to it.
    int vx = x, vy = y + pitch / 3;
    dml_eda_subnet_struc *v = nullptr;
    int vi = -1;
    dml__eda_add_subnet(eda, nets[0], &v, &vi);
    v->type = EDA_SUBNET_VIA;
    link(eda, nets[0], vi, top, pad(top, vx, vy, kInch / 40));
    link(eda, nets[0], vi, bottom, pad(bottom, vx, vy, kInch / 40));
    link(eda, nets[0], vi, drill, pad(drill, vx, vy, kInch / 80), DML_EDA_FID_DRILL);
    dml_eda_subnet_struc *t = nullptr;
    int ti = -1;
    dml__eda_add_subnet(eda, nets[0], &t, &ti);
    t->type = EDA_SUBNET_TRACE;
    link(eda, nets[0], ti, top, line(top, x + p->pins[0].x, y + p->pins[0].y, vx, vy, kInch / 100));
  }
  dml__eda_complete(eda);
  if (loaded) {
    int exists = 0;
    if (dml__data_save(b.job) || dml__data_close_no_delete(b.job) ||
        dml__data_open(DML_ENT_TYPE_JOB, name.c_str(), -1, 0, &b.job) ||
        dml__data_exists(DML_ENT_TYPE_STP, "pcb", b.job, 0, &exists, &b.step) || !exists) {
      std::fprintf(stderr, "the board %s could not be saved and opened again\n", name.c_str());
      std::exit(1);
    }
  }
  b.dir = root + "/out" + (loaded ? "l" : "") + std::to_string(n);
  fs::create_directories(b.dir);
  return boards[{n, loaded}] = b;
}

tav_out_params_struc record(const board &b) {
  tav_out_params_struc out{};
  out.stpid = b.step;
  std::snprintf(out.dir_path, sizeof out.dir_path, "%s", b.dir.c_str());
  out.units = TAV_OUT_UNITS_INCH;
  out.ict_order = TAV_OUT_ICT_BOTH;
  std::strcpy(out.ict_formats, "CTX");
  out.net_types = 1;
  out.format = TAV_FORMAT_IPC356;
  return out;
}

int write_ict(const tav_out_params_struc *o) { return tav__netlist_write(o); }
int write_gencad(const tav_out_params_struc *o) { return tav__gencad_write(o); }
int write_zomt(const tav_out_params_struc *o) { return tav__zomt_write(o); }
int write_ipc356(const tav_out_params_struc *o) { return tav__net_write_ipc(o); }
// IPC-D-356 with complex test points (route A), TTI (tails and shape
// records) and NTD (the .ipc and the .ntd file).
int write_ipc356_complex(const tav_out_params_struc *o) {
  tav_out_params_struc c = *o;
  c.net_options = TAV_OUT_NET_COMPLEX;
  return tav__net_write_ipc(&c);
}
int write_tti(const tav_out_params_struc *o) { return tav__net_write_tti_ipc_format_4(o); }
int write_ntd(const tav_out_params_struc *o) { return tav__net_write_ntd_ipc(o); }
// The VRML scene of both sides with labels, beside a site folder of its own
// (include and attributes files), which is the site only for the call.
int write_vrml(const tav_out_params_struc *o) {
  static const std::string site = [] {
    std::string dir = std::string(vek__get_db_root()) + "/vrml_site/all/eda/all";
    fs::create_directories(dir);
    std::ofstream(dir + "/vrml_inc.wrl") << "# site include\n";
    std::ofstream(dir + "/vrml_attrs") << "* PINS_CUSTOM 0 PINTYPE_PIH 999999 20 303030 MATERIAL_PLASTIC\n";
    return std::string(vek__get_db_root()) + "/vrml_site";
  }();
  // The generated packages get their limits (the box of their pins) once,
  // so that every component has a body and a label.
  static std::set<int> with_limits;
  if (with_limits.insert(o->stpid).second) {
    int eda = -1;
    dml__eda_get_edaid(o->stpid, &eda);
    dml__eda_calc_pkgs_limits(eda);
  }
  std::string old = vek__get_site_dir();
  vek__set_site_dir(site.c_str());
  std::string path = std::string(o->dir_path) + "/board.wrl";
  int status = tav__vrml_output(o->stpid, 0, 0, path.c_str(), 0, 0);
  vek__set_site_dir(old.c_str());
  return status;
}

// The rout writers on the board: layer "rout" (made on first use, without a
// matrix row, since the writer is called without the dispatcher's layer
// check) holds, for every hole of "drill", the hole and a square chain of
// four rout lines around it with the cutter compensation right: N holes and
// 4N lines.
int write_rout(const tav_out_params_struc *o, int format, const char *file) {
  gen__log_set_quiet(1);   // Wessel's warnings on the board's inch tools
  int lyr = layer(o->stpid, "rout");
  if (!lyr) {
    dml__data_open(DML_ENT_TYPE_LYR, "rout", o->stpid, 0, &lyr);
    int num = -1;
    dml__atr_num(lyr, ".comp", DML_ATR_CLASS_FEATURE, &num);
    dml_fatr_set_struc set;
    dml__fatr_struc_reset(lyr, &set);
    dml__fatr_struc_add(lyr, num, &set, 1);
    int drill = layer(o->stpid, "drill"), cursor = 0;
    const int h = kInch / 20;
    dml_feat_struc f{};
    while (dml__f_find_next_fn(drill, 0, &cursor, 0, &f, __FILE__, __LINE__) == 1) {
      int x = f.x, y = f.y;
      pad(lyr, x, y, f.sym);
      const int corner[5][2] = {{x - h, y - h}, {x - h, y + h}, {x + h, y + h}, {x + h, y - h}, {x - h, y - h}};
      for (int i = 0; i < 4; i++) {
        int ind = line(lyr, corner[i][0], corner[i][1], corner[i + 1][0], corner[i + 1][1], kInch / 25);
        dml__fatr_set_f(lyr, &set, ind, 0, 0);
      }
      dml__f_free(&f, 1);
    }
  }
  tav_out_params_struc out = *o;
  tav_out_lyr_struc entry{};
  std::snprintf(entry.name, sizeof entry.name, "rout");
  out.format = format;
  out.lyrs = &entry;
  out.num_lyrs = 1;
  return tav__rout_output(&out, 0, file);
}
int write_wessel(const tav_out_params_struc *o) { return write_rout(o, TAV_FORMAT_WESSEL, "rout.wes"); }
int write_posalux(const tav_out_params_struc *o) { return write_rout(o, TAV_FORMAT_POSALUX, "rout.pos"); }
int write_trudrill(const tav_out_params_struc *o) { return write_rout(o, TAV_FORMAT_TRUDRL, "rout.tru"); }

// The board's record with one layer entry, name, in format.
struct one_layer_record {
  tav_out_params_struc out;
  tav_out_lyr_struc entry{};
  one_layer_record(const tav_out_params_struc *o, const char *name, int format) : out(*o) {
    std::snprintf(entry.name, sizeof entry.name, "%s", name);
    out.format = format;
    out.lyrs = &entry;
    out.num_lyrs = 1;
  }
  one_layer_record(const one_layer_record &) = delete;
};

// The HP-GL/2 plot of layer "plot" (made on first use): for every hole of
// "drill" five round pads and five thin connected lines, 10N features.
int write_hpgl(const tav_out_params_struc *o) {
  int lyr = layer(o->stpid, "plot");
  if (!lyr) {
    dml__data_open(DML_ENT_TYPE_LYR, "plot", o->stpid, 0, &lyr);
    int drill = layer(o->stpid, "drill"), cursor = 0;
    const int d = kInch / 50;
    dml_feat_struc f{};
    while (dml__f_find_next_fn(drill, 0, &cursor, 0, &f, __FILE__, __LINE__) == 1) {
      for (int i = 0; i < 5; i++) {
        pad(lyr, f.x + i * d, f.y, kInch / 100);
        line(lyr, f.x + i * d, f.y + d, f.x + (i + 1) * d, f.y + d, kInch / 250);
      }
      dml__f_free(&f, 1);
    }
  }
  one_layer_record r(o, "plot", TAV_FORMAT_HPGL2);
  return tav__hpgl_write(&r.out);
}

int write_idf(const tav_out_params_struc *o) {
  tav_out_params_struc r = *o;
  std::strcpy(r.version, "3.0");
  return tav__idf_write(&r);
}

// A layer of the step (made on first use, without a matrix row): 10 N
// features on a grid, round and square pads of five sizes, lines of which
// every other one goes on from the last, and arcs; N = 100,000 gives the
// layer of 1,000,000 features.
void grid_layer(int stpid, const char *name) {
  if (layer(stpid, name)) return;
  int lyr = 0;
  dml__data_open(DML_ENT_TYPE_LYR, name, stpid, 0, &lyr);
  int n = 0;
  dml__f_count(layer(stpid, "drill"), &n);
  const int pitch = kInch / 50, mil = kInch / 1000;
  for (int i = 0; i < 10 * n; i++) {
    int x = (i % 1000) * pitch, y = (i / 1000) * pitch;
    dml_feat_struc f{};
    f.sym = (i % 5 + 4) * mil;
    switch (i % 4) {
      case 0: f.flags.type = DML_F_TYPE_PAD; f.x = x; f.y = y; break;
      case 1: f.flags.type = DML_F_TYPE_PAD; f.flags.sym_type = DML_F_SYM_SQUARE; f.x = x; f.y = y; break;
      case 2: f.flags.type = DML_F_TYPE_LINE; f.xs = x; f.ys = y; f.xe = x + pitch; f.ye = y; break;
      default:
        f.flags.type = DML_F_TYPE_ARC;
        f.xs = x; f.ys = y; f.xe = x + pitch / 2; f.ye = y + pitch / 2; f.xc = x + pitch / 2; f.yc = y;
        break;
    }
    int ind = -1;
    dml__f_add(lyr, &f, &ind, 0);
  }
}

// The DPF writer on the grid layer "dpf".
int write_dpf(const tav_out_params_struc *o) {
  grid_layer(o->stpid, "dpf");
  one_layer_record r(o, "dpf", TAV_FORMAT_DPF);
  r.out.flatten = 1;
  return tav__dpf_write(&r.out);
}

// The "Excellon .Img" writer on the grid layer "excimg": the set folder
// with the step image and the aperture file.
int write_excimg(const tav_out_params_struc *o) {
  grid_layer(o->stpid, "excimg");
  one_layer_record r(o, "excimg", TAV_FORMAT_EXCI);
  return tav__exci_write(&r.out);
}

// The "Image" writer on the grid layer "image": one archive (its temporary
// tree of layer files packed into the stream).
int write_image(const tav_out_params_struc *o) {
  grid_layer(o->stpid, "image");
  one_layer_record r(o, "image", TAV_FORMAT_IMAGE);
  return tav__img_write(&r.out);
}

// The SMD optimiser's two files of the board step, the CXF file in thou, the
// ATF file in mils and the BSL file with the adjacency of its nets.
int write_smdopt(const tav_out_params_struc *o) {
  char job[DML_NAME_LEN + 1] = "", step[DML_NAME_LEN + 1] = "";
  dml__data_id2parent(o->stpid, nullptr, job);
  dml__data_id2name(o->stpid, step);
  std::string dir = std::string(o->dir_path) + "/";
  return tav__smdopt_write(job, step, dir.c_str(), 1);
}
int write_cxf(const tav_out_params_struc *o) {
  tav_out_params_struc r = *o;
  r.units = TAV_OUT_UNITS_THOU;
  return cxf_write(&r);
}
int write_atf(const tav_out_params_struc *o) {
  tav_out_params_struc r = *o;
  r.net_decimals = 3;
  return atf_write(&r);
}
int write_bsl(const tav_out_params_struc *o) { return bsl_write(o); }

// The RPD plotter job of the grid layer "rpd" beside a site folder of its
// own (hooks/out_const and a translator that only answers "OK", so that the
// writer's files are what is measured), which is the site only for the call.
// rpd_features is the info utility's FEATURES answer for the same layer,
// which the writer's features file carries: the writer's own work is the
// writer's time less that answer's.
std::string rpd_site() {
  static const std::string site = [] {
    std::string dir = std::string(vek__get_db_root()) + "/rpd_site";
    fs::create_directories(dir + "/hooks");
    fs::create_directories(dir + "/rpd");
    std::ofstream(dir + "/hooks/out_const") << "RPD polarity_level 2 1 1\n";
    std::ofstream(dir + "/rpd/rpd.exe") << "#!/bin/sh\necho OK > \"$4\"\n";
    fs::permissions(dir + "/rpd/rpd.exe", fs::perms::owner_all);
    return dir;
  }();
  return site;
}
int write_rpd(const tav_out_params_struc *o) {
  grid_layer(o->stpid, "rpd");
  one_layer_record r(o, "rpd", TAV_FORMAT_RPD);
  std::snprintf(r.out.film_size, sizeof r.out.film_size, "24000x28000");
  r.out.resolution = 2000;
  std::string old = vek__get_site_dir();
  vek__set_site_dir(rpd_site().c_str());
  int status = tav__rpd_write(&r.out);
  vek__set_site_dir(old.c_str());
  return status;
}
int rpd_features(const tav_out_params_struc *o) {
  grid_layer(o->stpid, "rpd");
  char job[DML_NAME_LEN + 1] = "";
  dml__data_id2name(dml_ent_job(o->stpid), job);
  std::string args = std::string("-t layer -e ") + job + "/pcb/rpd -o break_sr -d FEATURES";
  FILE *fp = std::fopen((std::string(o->dir_path) + "/rpd.features").c_str(), "w");
  if (!fp) return 1;
  int status = tav__info(args.c_str(), 0, fp, nullptr, nullptr);
  std::fclose(fp);
  return status;
}

// The files a writer produces (in folders it makes too), read back once:
// the baseline writes them again.
std::map<std::string, std::string> produced(int (*write)(const tav_out_params_struc *), const board &b) {
  fs::remove_all(b.dir);
  fs::create_directories(b.dir);
  tav_out_params_struc out = record(b);
  write(&out);
  std::map<std::string, std::string> files;
  for (const auto &e : fs::recursive_directory_iterator(b.dir)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    files[e.path().string()] = ss.str();
  }
  return files;
}

void writer(benchmark::State &state, int (*write)(const tav_out_params_struc *)) {
  board &b = board_of(static_cast<int>(state.range(0)), state.range(1) != 0);
  tav_out_params_struc out = record(b);
  size_t bytes = 0;
  for (auto &f : produced(write, b)) bytes += f.second.size();
  for (auto _ : state) {
    int status = write(&out);
    if (status) state.SkipWithError(("status " + std::to_string(status)).c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
  state.counters["bytes"] = static_cast<double>(bytes);
}

void baseline(benchmark::State &state, int (*write)(const tav_out_params_struc *)) {
  board &b = board_of(static_cast<int>(state.range(0)), state.range(1) != 0);
  auto files = produced(write, b);
  size_t bytes = 0;
  for (auto &f : files) bytes += f.second.size();
  for (auto _ : state) {
    for (auto &f : files) {
      FILE *fp = std::fopen(f.first.c_str(), "wb");
      std::fwrite(f.second.data(), 1, f.second.size(), fp);
      std::fclose(fp);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
  state.counters["bytes"] = static_cast<double>(bytes);
}

} // namespace

// Wessel positions end at 999.99 mm: the board of 100,000 is larger.
BENCHMARK_CAPTURE(baseline, wessel, write_wessel)->Args({10000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(writer, wessel, write_wessel)->Args({10000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(baseline, posalux, write_posalux)->Args({10000, 0})->Args({100000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(writer, posalux, write_posalux)->Args({10000, 0})->Args({100000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(baseline, trudrill, write_trudrill)->Args({10000, 0})->Args({100000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(writer, trudrill, write_trudrill)->Args({10000, 0})->Args({100000, 0})->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(baseline, hpgl2, write_hpgl)->Args({10000, 0})->Args({100000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(writer, hpgl2, write_hpgl)->Args({10000, 0})->Args({100000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(baseline, ict, write_ict)->Args({10000, 0})->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(writer, ict, write_ict)->Args({10000, 0})->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(baseline, gencad, write_gencad)->Args({10000, 0})->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(writer, gencad, write_gencad)->Args({10000, 0})->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(baseline, ipc356, write_ipc356)->Args({10000, 0})->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(writer, ipc356, write_ipc356)->Args({10000, 0})->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(baseline, ipc356_complex, write_ipc356_complex)->Args({10000, 0})->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(writer, ipc356_complex, write_ipc356_complex)->Args({10000, 0})->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(baseline, tti, write_tti)->Args({10000, 0})->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(writer, tti, write_tti)->Args({10000, 0})->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(baseline, ntd, write_ntd)->Args({10000, 0})->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(writer, ntd, write_ntd)->Args({10000, 0})->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(baseline, vrml, write_vrml)->Args({10000, 0})->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(writer, vrml, write_vrml)->Args({10000, 0})->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(baseline, idf, write_idf)->Args({10000, 0})->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(writer, idf, write_idf)->Args({10000, 0})->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(baseline, zomt, write_zomt)->Args({10000, 0})->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(writer, zomt, write_zomt)->Args({10000, 0})->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(baseline, dpf, write_dpf)->Args({10000, 0})->Args({100000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(writer, dpf, write_dpf)->Args({10000, 0})->Args({100000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(baseline, image, write_image)->Args({10000, 0})->Args({100000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(writer, image, write_image)->Args({10000, 0})->Args({100000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(baseline, excimg, write_excimg)->Args({10000, 0})->Args({100000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(writer, excimg, write_excimg)->Args({10000, 0})->Args({100000, 0})->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(baseline, smdopt, write_smdopt)->Args({10000, 0})->Args({100000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(writer, smdopt, write_smdopt)->Args({10000, 0})->Args({100000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(baseline, cxf, write_cxf)->Args({10000, 0})->Args({100000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(writer, cxf, write_cxf)->Args({10000, 0})->Args({100000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(baseline, atf, write_atf)->Args({10000, 0})->Args({100000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(writer, atf, write_atf)->Args({10000, 0})->Args({100000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(writer, bsl, write_bsl)->Args({10000, 0})->Args({100000, 0})->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(baseline, rpd, write_rpd)->Args({10000, 0})->Args({100000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(writer, rpd_features, rpd_features)->Args({10000, 0})->Args({100000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(writer, rpd, write_rpd)->Args({10000, 0})->Args({100000, 0})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
