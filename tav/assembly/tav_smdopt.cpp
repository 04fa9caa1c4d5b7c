// SMD placement-optimiser writer (module tav_smdopt): for every step of a job
// whose name matches a pattern, a top and a bottom file of "|"-separated
// records: the board, every placement of the step and its nested steps, the
// fiducials of the side's outer copper layer and the side's components with
// their package outlines. Plain arguments, no output record; the files go
// through the writer frame (a failed file is removed, earlier files stay).
#include "assembly/tav_smdopt.h"

#include <climits>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "dml/dml.h"
#include "dml/dml_eda.h"
#include "dml/dml_feat.h"
#include "dml/dml_fsym.h"
#include "gen/gen.h"
#include "halvern/halvern.h"
#include "mat/mat.h"
#include "tav_units.h"
#include "tav_writer.h"

namespace {

#define SMD_CHECK(expr) GEN_CHECK(expr, SMDOPT_ERR_INTERNAL)

constexpr char SMD_SEP = '|';
constexpr const char *SMD_VERSION = "1.0";
const char *const smd_side_names[2] = {"top", "bottom"};

// Direction texts of the conveyor, by orientation code (code x 90 degrees).
const char *const smd_directions[] = {"Right2Left", "Bottom2Top", "Left2Right", "Top2Bottom"};
const char *const smd_direction_attrs[2] = {".smt_direction_top", ".smt_direction_bottom"};

// Module state of one run (cleared at entry).
struct smd_state_struc {
  FILE *fp = nullptr;
  int jobid = -1;
  std::string job_name;
  int top_stpid = -1;
  int stpid = -1;              // the current step of the walk
  char step_name[DML_NAME_LEN + 1] = "";
  int edaid = -1;
  int outer_lyr = -1;          // outer copper layer of the side in the current step
  unsigned char comp_mode = 0;
  gen_hash_struc *visited = nullptr;   // steps already written into the current file
  long long board_w = 0, board_h = 0;  // the "dimensions" of the step written
  std::string out;             // records not yet written to the file (the last one being formed)
};
smd_state_struc state;

void smd_reset() {
  if (state.visited) gen__sort_hdestroy(state.visited);
  state = smd_state_struc{};
}

tav_writer_struc smd_frame = {"tav_smdopt", SMDOPT_ERR_INTERNAL, 0, smd_reset, 0, 0, {}};

// ---- record forming -----------------------------------------------------------------
// A record is formed in place at the end of state.out: its keyword (put_text),
// its fields, then put_line.
void put_text(const char *text) { state.out += text; }
void put_field(const char *text) {
  state.out += SMD_SEP;
  state.out += text;
}
void put_field(const std::string &text) { put_field(text.c_str()); }
void put_field(long long v) {
  char buf[24];
  state.out += SMD_SEP;
  state.out.append(buf, (size_t)(std::to_chars(buf, buf + sizeof buf, v).ptr - buf));
}
// "%g": whole numbers below a million (rotations, as a rule) print as integers.
void put_double(double v) {
  if (v == std::trunc(v) && std::fabs(v) < 1e6 && !(v == 0 && std::signbit(v))) {
    put_field((long long)v);
    return;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", v);
  put_field(buf);
}
// The file's bytes not yet written go out in large blocks.
int smd_flush() {
  int status = state.out.empty() ? 0 : tav__serv_write_block(state.fp, state.out.data(), state.out.size(), 1);
  state.out.clear();
  return status;
}
// Ends the record.
int put_line() {
  state.out += "\r\n";
  return state.out.size() >= (1u << 20) ? smd_flush() : 0;
}

// ---- job attributes --------------------------------------------------------------------
// The value of a job attribute the job carries; carried is 0 (and the value
// freed) when the job does not carry it.
int smd_job_attr(const char *name, dml_atr_val_struc *value, bool *carried) {
  *carried = false;
  GEN_TRY(dml__etr_name2val(state.jobid, name, value));
  if (value->num < 0) return 0;
  int cursor = 0;
  for (;;) {
    int number = -1;
    GEN_TRY(dml__etr_next(state.jobid, &cursor, &number));
    if (number < 0) break;
    if (number == value->num) *carried = true;
  }
  if (!*carried) dml__atr_val_free(state.jobid, value);
  return 0;
}

// Width and height of a box; an empty box is 0 by 0.
void box_size(const mat_limits_struc &b, long long *w, long long *h) {
  bool empty = b.xmin > b.xmax || b.ymin > b.ymax;
  *w = empty ? 0 : (long long)b.xmax - b.xmin;
  *h = empty ? 0 : (long long)b.ymax - b.ymin;
}

// ---- steps and layers -----------------------------------------------------------------
int smd_find_outer_layer(int side) {
  GEN_TRY(dml__eda_get_edaid(state.stpid, &state.edaid));
  GEN_TRY(dml__data_id2name(state.stpid, state.step_name));
  state.outer_lyr = -1;
  int cursor = 0, first = -1, last = -1, count = 0;
  for (;;) {
    lst_elem e{};
    int lyrid = -1;
    GEN_TRY(dml__lst_lyr_next_id(state.stpid, nullptr, -1, DML_CTX_BOARD, -1, &cursor, &e, &lyrid));
    if (lyrid < 0) break;
    if (!(e.u.lyr.type & DML_LYR_COPPER)) continue;
    if (first < 0) first = lyrid;
    last = lyrid;
    count++;
  }
  state.outer_lyr = side == 0 ? first : (count >= 2 ? last : -1);
  return 0;
}

int smd_write_fiducials(bool top_level) {
  int lyr = state.outer_lyr;
  GEN_TRY(dml__f_read(lyr, 1));
  // Only the features with a pad usage are asked for it, only fiducials are read.
  int *inds = nullptr, count = 0;
  GEN_TRY(dml__fatr_f_carrying(lyr, ".pad_usage", &inds, &count));
  std::vector<int> with_usage(inds, inds + count);
  if (inds) gen__mem_free(inds, 1, __FILE__, __LINE__);
  for (int ind : with_usage) {
    int usage = -1;
    GEN_TRY(dml__fatr_pad_usage(lyr, ind, &usage));
    if (usage != 2 && usage != 3) continue;
    dml_feat_struc f{};
    GEN_TRY(dml__f_get_fn(lyr, ind, &f, __FILE__, __LINE__));
    int status = 0;
    mat_point_struc p{};
    char sym[DML_PATH_LEN + 1] = "";
    bool pad = f.flags.type == DML_F_TYPE_PAD;
    if (pad) status = dml__f_anchor_point(&f, &p);
    if (pad && !status) status = dml__fsym_fsym2name(sym, 0, f.flags.sym_type, f.sym);
    dml__f_free(&f, 1);
    GEN_TRY(status);
    if (!pad) continue;
    std::string text = std::to_string(p.x) + SMD_SEP + std::to_string(p.y) + SMD_SEP + sym + SMD_SEP;
    if (usage == 2) {
      put_text(top_level ? "board_fiducial" : "step_fiducial");
      if (!top_level) put_field(state.step_name);
      put_field(text);
    } else {
      put_text("component_fiducial");
      put_field(state.step_name);
      put_field(text);
      put_field("");
    }
    GEN_TRY(put_line());
  }
  return 0;
}

// ---- components -------------------------------------------------------------------------
int smd_write_outline(const mat_shape_struc *shape, int x, int y, const char *indent) {
  mat_cont_struc *cont = nullptr;
  GEN_TRY(mat__cont_shape(shape, &cont));
  int *order = nullptr, count = 0;
  int status = mat__cont_get_sorted_poly(cont, &order, &count);
  for (int k = 0; status == 0 && k < count; k++) {
    const mat_cont_struc *poly = nullptr;
    int edges = 0;
    status = mat__cont_get_poly(cont, order[k], &poly);
    if (!status) status = mat__poly_get_nedges(poly, &edges);
    mat_point_struc end{};
    for (int i = 0; status == 0 && i < edges; i++) {
      mat_cont_struc e{};
      if ((status = mat__poly_get_edge(poly, i, &e))) break;
      if (i == 0) {
        put_text(indent);
        state.out += poly->flags.dir ? 'I' : 'H';
        put_field((long long)e.xs - x);
        put_field((long long)e.ys - y);
        if ((status = put_line())) break;
      } else if (!(e.xs == end.x && e.ys == end.y)) {
        status = gen__log_internal("p.x == ps.x && p.y == ps.y", __FILE__, __LINE__, SMDOPT_ERR_INTERNAL);
        break;
      }
      if (e.flags.type == MAT_REC_SEG) {
        put_text(indent);
        state.out += 'S';
      } else if (e.flags.type == MAT_REC_CURVE) {
        put_text(indent);
        state.out += e.flags.dir ? 'C' : 'A';
      } else {
        status = gen__log_internal("(((mat_cont_struc *) (edge))->flags.type) & 0", __FILE__, __LINE__,
                                   SMDOPT_ERR_INTERNAL);
        break;
      }
      put_field((long long)e.xe - x);
      put_field((long long)e.ye - y);
      if (e.flags.type == MAT_REC_CURVE) {
        put_field((long long)e.xc - x);
        put_field((long long)e.yc - y);
      }
      status = put_line();
      end = {e.xe, e.ye};
    }
  }
  if (order) gen__mem_free(order, 1, __FILE__, __LINE__);
  mat__cont_free(cont);
  return status;
}

const char *or_empty(const char *t) { return t ? t : ""; }

// The toeprints of comp moved onto the centres of their package pins carried
// through the component's placement, on a copy: the job keeps its own.
int smd_move_toeprints(const dml_eda_comp_struc *comp, const dml_eda_pkg_struc *pkg, const mat_trans_struc &t) {
  std::vector<dml_eda_toeprint_struc> moved(comp->toeprints, comp->toeprints + comp->num_toeprints);
  for (auto &tp : moved) {
    if (tp.pin_num < 0 || tp.pin_num >= pkg->num_pins) continue;
    const dml_eda_pin_struc &pin = pkg->pins[tp.pin_num];
    mat_point_struc c{pin.x, pin.y};
    if (pin.shape) GEN_TRY(mat__trans_shape_center(pin.shape, &c));
    GEN_TRY(mat__trans_local2world(&c.x, &c.y, &t));
    tp.x = c.x;
    tp.y = c.y;
  }
  return 0;
}

// What the components of one step and side share: the EDA record (its name
// pool and packages) and the pin centroid of each package, found at its
// first component.
struct smd_comps_struc {
  const dml_eda_struc *eda = nullptr;
  std::vector<mat_point_struc> centroids;   // by package number
  std::vector<char> have_centroid;

  // A name of the pool; null when there is none.
  const char *name(int offset) const { return dml__eda_pool_name(eda->names, eda->names_size, offset); }
  int package(int num, const dml_eda_pkg_struc **pkg, mat_point_struc *centroid) {
    if (num < 0 || num >= eda->num_pkgs) {
      dml_eda_pkg_struc *none = nullptr;   // the status of a number outside the packages
      GEN_TRY(dml__eda_get_pkg_by_num(state.edaid, num, &none));
      SMD_CHECK(none != nullptr);
    }
    if (centroids.size() < (size_t)eda->num_pkgs) {
      centroids.assign((size_t)eda->num_pkgs, mat_point_struc{});
      have_centroid.assign((size_t)eda->num_pkgs, 0);
    }
    *pkg = &eda->pkgs[num];
    if (!have_centroid[(size_t)num]) {
      GEN_TRY(dml__eda_calc_pkg_centroid(*pkg, &centroids[(size_t)num], 1));
      have_centroid[(size_t)num] = 1;
    }
    *centroid = centroids[(size_t)num];
    return 0;
  }
};

int smd_write_component(smd_comps_struc &comps, const dml_eda_comp_struc *comp) {
  const char *refdes = comps.name(comp->name);
  const char *cpn = comps.name(comp->cpn), *ipn = comps.name(comp->ipn), *mpn = comps.name(comp->mpn);
  const char *rdk_mpn = comps.name(comp->rdk_mpn), *rdk_vendor = comps.name(comp->rdk_vendor);
  // The first part number set names the part: internal, customer, manufacturer, EDA.
  const char *label = "", *part = "";
  if (ipn && *ipn) label = "IPN", part = ipn;
  else if (cpn && *cpn) label = "CPN", part = cpn;
  else if (mpn && *mpn) label = "MPN", part = mpn;
  else {
    const char *eda_part = comps.name(comp->part_name);
    if (eda_part && *eda_part) label = "EDA", part = eda_part;
  }
  const dml_eda_pkg_struc *pkg = nullptr;
  mat_point_struc centroid{};
  GEN_TRY(comps.package(comp->pkg_num, &pkg, &centroid));
  double rotation = mat__trans_rev_rot(comp->rotation);
  bool mirrored = (comp->flags & DML_COMP_MIRROR) != 0;
  if (mirrored) rotation = mat__trans_rev_rot(rotation);
  mat_trans_struc t{};
  GEN_TRY(dml__eda_comp_to_trans(comp, &t));
  mat_point_struc pos = centroid;
  GEN_TRY(mat__trans_local2world(&pos.x, &pos.y, &t));

  put_text("component");
  put_field(state.step_name);
  put_field(label);
  put_field(part);
  put_field(pos.x);
  put_field(pos.y);
  put_double(rotation);
  put_field(or_empty(refdes));
  GEN_TRY(put_line());
  if ((rdk_mpn && *rdk_mpn) || (rdk_vendor && *rdk_vendor)) {
    put_text("  rdk");
    put_field(or_empty(rdk_vendor));
    put_field(or_empty(rdk_mpn));
    GEN_TRY(put_line());
  }
  put_text("  shape");
  GEN_TRY(put_line());
  if (pkg->outline) {
    // The outline in the package frame about its centroid; a mirrored
    // component's outline and centroid are mirrored alike.
    mat_shape_struc shape{};
    GEN_TRY(mat__shape_dup(pkg->outline, &shape));
    int status = 0;
    if (mirrored) {
      mat_trans_struc m{};
      m.mirror = 1;
      status = mat__trans_shape(&shape, &m);
      centroid.x = -centroid.x;
    }
    if (!status) status = smd_write_outline(&shape, centroid.x, centroid.y, "  ");
    mat__shape_free(&shape);
    GEN_TRY(status);
  }
  put_text("  end_shape");
  GEN_TRY(put_line());
  put_text("end_component");
  GEN_TRY(put_line());
  if (state.comp_mode == 0) GEN_TRY(smd_move_toeprints(comp, pkg, t));
  return 0;
}

int smd_write_components(int side) {
  if (state.edaid < 0) return 0;
  int count = 0;
  GEN_TRY(dml__eda_get_num_comps(state.edaid, side, 1, &count));
  smd_comps_struc comps;
  dml_eda_struc *eda = nullptr;
  GEN_TRY(dml__eda_get(state.edaid, &eda));
  comps.eda = eda;
  std::vector<dml_eda_comp_struc *> list((size_t)count);
  GEN_TRY(dml__eda_get_comps_by_mode(state.edaid, side, DML_EDA_MODE_DEFAULT, 0, count, list.data()));
  for (const dml_eda_comp_struc *comp : list) {
    // comp_mode 1 writes the placed, active components only.
    if (state.comp_mode && (comp->flags & (DML_COMP_UNPLACED | DML_COMP_INACTIVE))) continue;
    GEN_TRY(smd_write_component(comps, comp));
  }
  return 0;
}

// ---- the walk of placements -------------------------------------------------------------
int smd_write_step(int side);

int smd_write_entry(int side, int parent, const step_sr_row *row) {
  // Entry -1 (row null) is the step itself at its origin.
  int child = row ? row->stpid : parent;
  state.stpid = child;
  GEN_TRY(smd_find_outer_layer(side));
  double degrees = 0;
  if (row) degrees = row->rot == -1 ? row->angle * 180.0 / M_PI : row->rot * 90.0;
  degrees = mat__trans_rev_rot(degrees);
  std::string mirror = std::string(row && row->mirror ? "y" : "0") + "-flip";
  int nx = row ? row->nx : 1, ny = row ? row->ny : 1;
  long long x = row ? row->xa : 0, y = row ? row->ya : 0, dx = row ? row->dx : 0, dy = row ? row->dy : 0;
  for (int i = 0; i < nx; i++)
    for (int j = 0; j < ny; j++) {
      put_text("step");
      put_field(state.step_name);
      put_field(x + dx * i);
      put_field(y + dy * j);
      put_double(degrees);
      put_field(mirror);
      GEN_TRY(put_line());
    }
  int found = 0;
  GEN_TRY(gen__sort_hadd(state.visited, child, 0, 1, &found));
  if (found) return 0;
  if (state.outer_lyr >= 0) GEN_TRY(smd_write_fiducials(row == nullptr));
  GEN_TRY(smd_write_components(side));
  if (row) GEN_TRY(smd_write_step(side));
  return 0;
}

int smd_write_step(int side) {
  int self = state.stpid;
  dml_sr_list sr{};
  dml_prop_struc props[] = {{"sr", &sr}};
  GEN_TRY(dml__data_getv(self, props, 1));
  int status = 0;
  for (int e = -1; status == 0 && e < sr.num; e++) status = smd_write_entry(side, self, e < 0 ? nullptr : &sr.rows[e]);
  if (sr.rows) gen__mem_free(sr.rows, 1, __FILE__, __LINE__);
  return status;
}

int smd_orientation_record(int side) {
  dml_atr_val_struc value{};
  bool carried = false;
  GEN_TRY(smd_job_attr(smd_direction_attrs[side], &value, &carried));
  if (!carried) return 0;
  double degrees = 0;
  int status = tav__smdopt_orientation(smd_direction_attrs[side], value.text, &degrees);
  dml__atr_val_free(state.jobid, &value);
  GEN_TRY(status);
  put_text("orientation");
  put_double(degrees);
  return put_line();
}

// The width and height of the step's profile, else of its board layers: the
// same in both files of the step, found once.
int smd_board_size() {
  mat_limits_struc box{};
  GEN_TRY(dml__stp_prf_limits(state.top_stpid, &box));
  box_size(box, &state.board_w, &state.board_h);
  if (state.board_w <= 0 || state.board_h <= 0) {
    GEN_TRY(dml__stp_board_limits(state.top_stpid, &box));
    box_size(box, &state.board_w, &state.board_h);
  }
  return 0;
}

int smd_write_header(int side) {
  put_text("version");
  put_field(SMD_VERSION);
  GEN_TRY(put_line());

  dml_atr_val_struc value{};
  GEN_TRY(dml__etr_name2val(state.jobid, ".board_thickness", &value));
  double inches = value.num >= 0 ? value.val.f : 0.0;
  dml__atr_val_free(state.jobid, &value);
  long long thickness = (long long)tav_units_round(inches * 1000.0 * TAV_DB_PER_MIL);
  put_text("dimensions");
  put_field(state.board_w);
  put_field(state.board_h);
  put_field(thickness);
  GEN_TRY(put_line());

  GEN_TRY(smd_orientation_record(side));
  state.stpid = state.top_stpid;
  int status = smd_write_step(side);
  state.stpid = state.top_stpid;
  return status;
}

int smd_write_side(const char *path, int side) {
  std::string name = (path[0] ? state.job_name + "-" + state.step_name + "." : std::string("smdopt.")) +
                     smd_side_names[side];
  std::string dir = path;
  if (dir.empty()) {
    char job_dir[DML_PATH_LEN + 1] = "";
    dml_prop_struc props[] = {{"dir_path", job_dir}};
    GEN_TRY(dml__data_getv(state.jobid, props, 1));
    dir = std::string(job_dir) + "/steps/" + state.step_name + "/";
  }
  std::string file = dir + name;   // the caller's folder text ends in its separator
  GEN_TRY(gen__sort_hcreate(10, 10, &state.visited));
  int status = tav_writer_open_path(smd_frame, file, true, &state.fp);
  if (!status) status = smd_write_header(side);
  if (!status) status = smd_flush();
  state.out.clear();
  if (state.fp) {
    int closed = tav_writer_close(smd_frame, &state.fp, status == 0);
    if (!status) status = closed;
  }
  gen__sort_hdestroy(state.visited);
  state.visited = nullptr;
  return status;
}

int smd_write_body(const char *job, const char *step, const char *path) {
  int exists = 0;
  GEN_TRY(dml__data_exists(DML_ENT_TYPE_JOB, job, -1, 2, &exists, &state.jobid));
  if (!exists || state.jobid < 0) {
    gen__err_ext(SMDOPT_ERR_EXISTS, "job does not exist - %s", job);
    return SMDOPT_ERR_EXISTS;
  }
  state.job_name = job;
  const char *pattern = step && *step ? step : "*";
  char **names = nullptr;
  int count = 0;
  GEN_TRY(dml__data_list(state.jobid, DML_ENT_TYPE_STP, 0, 0, 0, &names, &count));
  int status = 0;
  for (int i = 0; status == 0 && i < count; i++) {
    if (!gen__str_cmp_w(names[i], pattern)) continue;
    int stpid = -1;
    exists = 0;
    status = dml__data_exists(DML_ENT_TYPE_STP, names[i], state.jobid, 2, &exists, &stpid);
    if (!status && (!exists || stpid < 0)) status = SMDOPT_ERR_EXISTS;
    state.top_stpid = stpid;
    if (!status) status = smd_board_size();
    for (int side = 0; status == 0 && side < 2; side++) {
      state.top_stpid = state.stpid = stpid;
      std::snprintf(state.step_name, sizeof state.step_name, "%s", names[i]);
      status = smd_write_side(path, side);
    }
  }
  gen__str_list_text_free(names, count);
  return status;
}

} // namespace

extern "C" {

int tav__smdopt_orientation(const char *attr_name, const char *text, double *degrees) {
  *degrees = 0;
  if (!GEN_PTR_OK(text)) return gen__log_internal("((ullong)(value.text) > 1000)", __FILE__, __LINE__, SMDOPT_ERR_NO_TEXT);
  if (!*text) return 0;
  for (int code = 0; code < 4; code++)
    if (gen__str_cmp_nc(text, smd_directions[code]) == 0) {
      *degrees = code * 90.0;
      return 0;
    }
  tav_writer_log("WARNING", GEN_MSG("tav_smdopt", 340, "Illegal attribute %s value %s- defaulting orientation to %g degrees"),
                 attr_name ? attr_name : "", text, 0.0);
  return 0;
}

int tav__smdopt_write(const char *job, const char *step, const char *path, unsigned char comp_mode) try {
  if (!(GEN_PTR_OK(job) && (GEN_PTR_OK(step) || step == nullptr) && GEN_PTR_OK(path)))
    return gen__log_internal("((ullong)(job) > 1000) && (((ullong)(step) > 1000) || step == ((void *)0)) && "
                             "((ullong)(path) > 1000)",
                             __FILE__, __LINE__, SMDOPT_ERR_INTERNAL);
  GEN_TRY(tav_writer_begin(smd_frame));
  state.comp_mode = comp_mode;
  int status = smd_write_body(job, step, path);
  status = tav_writer_end(smd_frame, status);
  if (state.visited) gen__sort_hdestroy(state.visited);
  state.visited = nullptr;
  return status;
}
GEN_CATCH(SMDOPT_ERR_INTERNAL, SMDOPT_ERR_INTERNAL)

} // extern "C"
