// Steps: the step-and-repeat table, the travel over placed copies with
// composed transforms, the profile outline and the step limits, active
// margins and the job's panel classes. Matrix columns are in dml_lst.cpp.
#include <climits>
#include <cmath>
#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>

#include "dml/dml_int.h"
#include "gen/gen.h"

// Keeps a record for each step with its step-and-repeat rows, profile outline and active margins,
// and a list of panel classes for a job's panel class entity. Placement queries turn a row and its
// indices into a transform and compose it with the parent's on the way down, while limits are
// built bottom up from layer boxes and child boxes. The recursion needs an acyclic table, so rows
// are checked for loops when added and each walk is also cut off by depth. Edits made through the
// C functions mark the job as changed. Saving writes four tables keyed by persistent keys, and
// loading rebuilds the same records in saved order.
int dml_prf_from_cont(const mat_cont_struc *cont, std::vector<dml_prf_poly> *out);   // dml_stp_prf.cpp
int dml_prf_to_cont(const std::vector<dml_prf_poly> &in, mat_cont_struc **cont);
int dml_prf_write_layer(int layer, const std::vector<dml_prf_poly> &outline);
int dml_prf_layer_limits(int layer, mat_limits_struc *box);

namespace {
// A step has a record only once something was stored for it, so readers take a missing record as
// an empty table without profile or margins. The two flags tell "never set" from a value that
// happens to be zero or empty.
struct stp_rec {
  std::vector<step_sr_row> rows;
  int has_profile = 0;
  std::vector<dml_prf_poly> outline;
  int has_active = 0;
  int active_l = 0, active_r = 0, active_b = 0, active_t = 0;
};
dml_payload<stp_rec> stp_slot("stp");

// Kept apart from the step records because panel classes belong to one entity per job, whose id
// the job record holds as pclid.
struct pcl_rec {
  std::vector<stp_pcl_elem> classes;
};
dml_payload<pcl_rec> pcl_slot("stp_pcl");


constexpr double PI = 3.14159265358979323846;

// ---- transforms ------------------------------------------------------------------
double trans_radians(const mat_trans_struc &t) { return t.rot == -1 ? t.angle : t.rot * PI / 2; }

// The order is fixed: move the datum to zero, mirror in x, rotate clockwise, then add the target.
// With rot 1 the offset (10, 0) becomes (0, -10); mirrored first, it becomes (0, 10). Quarter
// turns swap and negate coordinates, so they stay exact.
void apply(const mat_trans_struc &t, double x, double y, double *ox, double *oy) {
  double px = x - t.datum_x, py = y - t.datum_y;
  if (t.mirror) px = -px;
  double rx, ry;
  switch (t.rot) {
    case 0: rx = px; ry = py; break;
    case 1: rx = py; ry = -px; break;
    case 2: rx = -px; ry = -py; break;
    case 3: rx = -py; ry = px; break;
    default: {
      // The same clockwise sense as the quarter turns: at PI/2 the cosine is 0 and the sine 1,
      // which gives (py, -px) as in case 1.
      double c = std::cos(t.angle), s = std::sin(t.angle);
      rx = px * c + py * s;
      ry = -px * s + py * c;
    }
  }
  *ox = rx + t.target_x;
  *oy = ry + t.target_y;
}

int clamp_int(double v) {
  int r = 0;
  (void)gen__round_int(v, &r);   // the nearest end when outside
  // The lowest int is moved up by one so that every result can be negated without overflow.
  return r == INT_MIN ? INT_MIN + 1 : r;
}

// outer after inner: p -> outer(inner(p)).
mat_trans_struc compose(const mat_trans_struc &outer, const mat_trans_struc &inner) {
  mat_trans_struc r{};
  // The composed transform takes points in the inner coordinates, so it keeps the inner datum.
  // That datum lands on the inner target, and sending the inner target through outer therefore
  // gives the composed target.
  r.datum_x = inner.datum_x;
  r.datum_y = inner.datum_y;
  double tx, ty;
  apply(outer, inner.target_x, inner.target_y, &tx, &ty);
  r.target_x = clamp_int(tx);
  r.target_y = clamp_int(ty);
  // Two mirrors cancel each other.
  r.mirror = outer.mirror ^ inner.mirror;
  if (outer.rot >= 0 && inner.rot >= 0) {
    // A mirror outside reverses the sense of the turn inside it. With a mirrored outer of rot 1
    // and an inner of rot 3, q is -2, and the double modulo brings it to 2, since % alone keeps
    // the negative sign.
    int q = outer.rot + (outer.mirror ? -inner.rot : inner.rot);
    r.rot = ((q % 4) + 4) % 4;
    r.angle = 0;
  } else {
    // One free angle is enough to leave quarter turns: both rotations are taken in radians, with
    // the same sign rule for an outer mirror, and rot -1 tells apply() to read the angle.
    double a = trans_radians(outer) + (outer.mirror ? -trans_radians(inner) : trans_radians(inner));
    a = std::fmod(a, 2 * PI);
    if (a < 0) a += 2 * PI;
    r.rot = -1;
    r.angle = a;
  }
  return r;
}

// Placement (ix, iy) of a row: the child's own datum point is put at the row's anchor plus whole
// pitches. The datum is read from the child at each call, so moving it moves existing placements
// too.
mat_trans_struc row_trans(const step_sr_row &row, int ix, int iy) {
  mat_trans_struc t{};
  t.datum_x = dml_scalar_get(row.stpid, "x_datum", 0);
  t.datum_y = dml_scalar_get(row.stpid, "y_datum", 0);
  // Computed in double because the product can exceed an int: ix 50000 with dx 100000 is
  // 5000000000, which is then clamped instead of overflowing.
  t.target_x = clamp_int(static_cast<double>(row.xa) + static_cast<double>(ix) * row.dx);
  t.target_y = clamp_int(static_cast<double>(row.ya) + static_cast<double>(iy) * row.dy);
  t.rot = row.rot;
  t.angle = row.rot == -1 ? row.angle : 0;
  t.mirror = row.mirror ? 1 : 0;
  return t;
}

// ---- boxes ------------------------------------------------------------------------
bool box_empty(const mat_limits_struc &b) { return b.xmin > b.xmax || b.ymin > b.ymax; }
// Grows the box outward to whole units: x = 10.3 can lower xmin to 10 and raise xmax to 11, so the
// box never cuts off the point. The box must start inverted (minimum above maximum) for the first
// point to set both ends.
void box_add(mat_limits_struc &b, double x, double y) {
  int ix = clamp_int(std::floor(x)), iy = clamp_int(std::floor(y));
  int ax = clamp_int(std::ceil(x)), ay = clamp_int(std::ceil(y));
  if (ix < b.xmin) b.xmin = ix;
  if (iy < b.ymin) b.ymin = iy;
  if (ax > b.xmax) b.xmax = ax;
  if (ay > b.ymax) b.ymax = ay;
}
void box_union(mat_limits_struc &b, const mat_limits_struc &o) {
  // The corners of an empty box are inverted extremes, and adding them as points would blow b up.
  if (box_empty(o)) return;
  box_add(b, o.xmin, o.ymin);
  box_add(b, o.xmax, o.ymax);
}
// Adds to out without resetting it, so several placements can be gathered in one box. All four
// corners are needed because a rotation can make any of them the extreme; at a free angle the
// result encloses the turned box, which may be larger than its contents.
void box_trans(mat_limits_struc &out, const mat_limits_struc &in, const mat_trans_struc &t) {
  if (box_empty(in)) return;
  const double xs[2] = {static_cast<double>(in.xmin), static_cast<double>(in.xmax)};
  const double ys[2] = {static_cast<double>(in.ymin), static_cast<double>(in.ymax)};
  for (double x : xs)
    for (double y : ys) {
      double ox, oy;
      apply(t, x, y, &ox, &oy);
      box_add(out, ox, oy);
    }
}

// Limits of an outline placed by t (identity when null): arcs contribute
// the extremes their sweep passes.
void outline_limits(const std::vector<dml_prf_poly> &outline, const mat_trans_struc *t, mat_limits_struc &b) {
  // A zeroed transform is the identity: no datum, no target, no mirror, rot 0.
  mat_trans_struc id{};
  const mat_trans_struc &tr = t ? *t : id;
  for (const auto &poly : outline) {
    double cx, cy;
    apply(tr, poly.xs, poly.ys, &cx, &cy);
    box_add(b, cx, cy);
    // Edges store just their end point, so the start of each one is carried along, already
    // transformed.
    double sx = cx, sy = cy;
    for (const auto &e : poly.edges) {
      double ex, ey;
      apply(tr, e.x, e.y, &ex, &ey);
      box_add(b, ex, ey);
      if (e.arc) {
        double ccx, ccy;
        apply(tr, e.xc, e.yc, &ccx, &ccy);
        // Mirroring reverses the direction of an arc, so the clockwise flag flips when the
        // placement is mirrored.
        bool cw = e.cw ? !tr.mirror : tr.mirror;
        // The end points are in the box already; what remains is where the arc bulges past them.
        // The radius is taken from the start point.
        double r = std::hypot(sx - ccx, sy - ccy);
        double a0 = std::atan2(sy - ccy, sx - ccx), a1 = std::atan2(ey - ccy, ex - ccx);
        // counter-clockwise sweep from a to b
        double from = cw ? a1 : a0, to = cw ? a0 : a1;
        double sweep = to - from;
        while (sweep <= 0) sweep += 2 * PI;
        // An arc that ends where it starts is a full circle. The half-unit tolerance keeps a
        // rounding difference from being read as a tiny sweep.
        if (std::fabs(sx - ex) < 0.5 && std::fabs(sy - ey) < 0.5) sweep = 2 * PI;
        // A circle reaches its extremes at 0, 90, 180 and 270 degrees. For a counter-clockwise arc
        // from 45 to 135 degrees the sweep is 90: the direction 90 lies 45 past the start and is
        // added, while 0 lies 315 past it and is not.
        for (int k = 0; k < 4; k++) {
          double a = k * PI / 2;
          double d = a - from;
          while (d < 0) d += 2 * PI;
          while (d >= 2 * PI) d -= 2 * PI;
          if (d <= sweep) box_add(b, ccx + r * std::cos(a), ccy + r * std::sin(a));
        }
      }
      sx = ex;
      sy = ey;
    }
  }
}

int job_of_step(int step) { return dml_ent_job(step); }

// True when step `from` places `target` at some level.
bool places(int from, int target, int depth = 0) {
  // Nesting that is too deep counts as a hit, so dml__stp_tab_add refuses the row rather than
  // accept a table it could not check to the end.
  if (depth > 64) return true;
  stp_rec *r = stp_slot.find(from);
  if (!r) return false;
  for (const auto &row : r->rows) {
    if (row.stpid == target) return true;
    if (places(row.stpid, target, depth + 1)) return true;
  }
  return false;
}

// Visits each placement before those inside it, with the transform from the child's coordinates to
// those of the step where the travel began. A non-zero status from fn is returned at once as a
// failure; a stop request ends the travel with 0 and sets *stopped so that the outer levels end
// too.
int travel(int step, const mat_trans_struc &base, int nested, dml_stp_travel_fn fn, void *data,
           bool *stopped, int depth) {
  if (depth > 64) return DML_ERR_INTERNAL;
  stp_rec *r = stp_slot.find(step);
  if (!r) return 0;
  std::vector<step_sr_row> rows = r->rows;   // the visitor may change the table
  for (const auto &row : rows) {
    // Rows keep plain ids, and a child may have been deleted since the row was added; such a row
    // is passed over.
    if (!dml_id_ok(row.stpid, DML_ENT_TYPE_STP)) continue;
    for (int ix = 0; ix < row.nx; ix++)
      for (int iy = 0; iy < row.ny; iy++) {
        // The row's transform acts first and base second, since base already leads from this step
        // to the top.
        mat_trans_struc t = compose(base, row_trans(row, ix, iy));
        int stop = 0;
        if (int s = fn(row.stpid, &t, data, &stop)) return s;
        if (stop) { *stopped = true; return 0; }
        if (nested) {
          if (int s = travel(row.stpid, t, nested, fn, data, stopped, depth + 1)) return s;
          if (*stopped) return 0;
        }
      }
  }
  return 0;
}

// Level 1 gathers the direct children only; any other value goes down through all levels. Ids come
// out once each, in the order first met, whatever the number of rows or copies.
void collect_ids(int step, int level, std::vector<int> &out, int depth) {
  stp_rec *r = stp_slot.find(step);
  if (!r || depth > 64) return;
  for (const auto &row : r->rows) {
    if (!dml_id_ok(row.stpid, DML_ENT_TYPE_STP)) continue;
    if (std::find(out.begin(), out.end(), row.stpid) == out.end()) out.push_back(row.stpid);
    if (level != 1) collect_ids(row.stpid, level, out, depth + 1);
  }
}

// Hands the list over as a gen__mem_malloc array that belongs to the caller. An empty list is a
// success with a null pointer and count 0, so callers must test the count and not the pointer.
int give_ids(const std::vector<int> &v, int **ids, int *count) {
  *ids = nullptr;
  *count = 0;
  if (v.empty()) return 0;
  *ids = static_cast<int *>(gen__mem_malloc(v.size() * sizeof(int), 1, __FILE__, __LINE__));
  if (!*ids) return DML_ERR_INTERNAL;
  std::memcpy(*ids, v.data(), v.size() * sizeof(int));
  *count = static_cast<int>(v.size());
  return 0;
}

// Declared ahead because step_limits and child_limits call each other, one level deeper each
// round.
int step_limits(int step, bool board_only, mat_limits_struc &b, int depth);

void child_limits(int step, bool board_only, mat_limits_struc &b, int depth) {
  stp_rec *r = stp_slot.find(step);
  if (!r) return;
  for (const auto &row : r->rows) {
    if (!dml_id_ok(row.stpid, DML_ENT_TYPE_STP)) continue;
    // The child's box is worked out once in its own coordinates and then placed, instead of
    // walking its layers for every copy.
    mat_limits_struc cb;
    dml__data_init_limits(&cb);
    step_limits(row.stpid, board_only, cb, depth + 1);
    for (int ix : {0, row.nx - 1})   // the corner placements hold the limits
      for (int iy : {0, row.ny - 1}) box_trans(b, cb, row_trans(row, ix, iy));
  }
}

// The union of the step's layer boxes and its placed children, added to b. The profile outline
// does not count here, as its layer is hidden.
int step_limits(int step, bool board_only, mat_limits_struc &b, int depth) {
  if (depth > 64) return DML_ERR_INTERNAL;
  dml_job_rec *j = dml_job(job_of_step(step));
  for (int c : dml_table[step].children) {
    // Hidden and temporary layers are left out of the limits.
    if (!dml_id_ok(c, DML_ENT_TYPE_LYR) || dml_table[c].hidden || dml_scalar_get(c, "temporary", 0)) continue;
    if (board_only) {
      lst_elem e;
      // Whether a layer is a board layer is recorded in the job's matrix, looked up by layer name.
      // A layer without a matrix row is not counted as board.
      if (!j || !dml_lst_find_row(j->lstid, dml_table[c].name, &e) || e.u.lyr.context != DML_CTX_BOARD) continue;
    }
    mat_limits_struc lb;
    dml__data_init_limits(&lb);
    if (int s = dml_prf_layer_limits(c, &lb)) return s;
    box_union(b, lb);
  }
  child_limits(step, board_only, b, depth);
  return 0;
}

// The placements of a row differ by their offsets only, which grow with the
// indices: the corner placements hold the row's limits.
void row_prf_limits(const step_sr_row &row, mat_limits_struc &b) {
  stp_rec *cr = stp_slot.find(row.stpid);
  // A child without a profile adds nothing, and the children placed inside it are not looked at:
  // only its own outline counts.
  if (!cr || !cr->has_profile) return;
  for (int ix : {0, row.nx - 1})
    for (int iy : {0, row.ny - 1}) {
      mat_trans_struc t = row_trans(row, ix, iy);
      outline_limits(cr->outline, &t, b);
    }
}
} // namespace

// The pointer leads into the live record, so use it before the profile is changed or the step goes
// away. Null means no profile was set.
const std::vector<dml_prf_poly> *dml_stp_profile(int step) {
  stp_rec *r = stp_slot.find(step);
  return r && r->has_profile ? &r->outline : nullptr;
}

// The profile layer is recognised by being hidden, not by its name. The result -1 covers both an
// invalid step and a step without such a layer.
int dml_stp_profile_layer(int step) {
  if (!dml_id_ok(step)) return -1;
  for (int c : dml_table[step].children)
    if (dml_table[c].hidden && dml_table[c].type == DML_ENT_TYPE_LYR) return c;
  return -1;
}

// out must point to a dml_sr_list. It receives a copy of the rows that the caller owns, so later
// edits of the table do not reach it; an empty table gives null and 0.
int dml_stp_sr_prop(int step, void *out) {
  auto *l = static_cast<dml_sr_list *>(out);
  l->rows = nullptr;
  l->num = 0;
  stp_rec *r = stp_slot.find(step);
  if (!r || r->rows.empty()) return 0;
  l->rows = static_cast<step_sr_row *>(gen__mem_malloc(r->rows.size() * sizeof(step_sr_row), 1, __FILE__, __LINE__));
  if (!l->rows) return DML_ERR_INTERNAL;
  std::memcpy(l->rows, r->rows.data(), r->rows.size() * sizeof(step_sr_row));
  l->num = static_cast<int>(r->rows.size());
  return 0;
}

// Persistence of the step records.
int dml_stp_save(sqlite3 *db, int job);
int dml_stp_load(sqlite3 *db, int job);
// Gives the live rows for direct editing: the loop and range checks of dml__stp_tab_add and the
// job's changed flag are then up to the caller. Without create, a step that has no record gives
// null.
std::vector<step_sr_row> *dml_stp_rows(int step, bool create) {
  stp_rec *r = create ? stp_slot.get(step) : stp_slot.find(step);
  return r ? &r->rows : nullptr;
}
// Sets the record only. Unlike dml__stp_prf_set it neither writes the profile layer nor marks the
// job as changed.
void dml_stp_set_outline(int step, const std::vector<dml_prf_poly> &outline) {
  stp_rec *r = stp_slot.get(step);
  if (!r) return;
  r->has_profile = 1;
  r->outline = outline;
}
// Takes the id of the panel class entity itself, not of the job; the pointer leads into the live
// list.
std::vector<stp_pcl_elem> *dml_stp_pcls(int pcl_entity, bool create) {
  pcl_rec *r = create ? pcl_slot.get(pcl_entity) : pcl_slot.find(pcl_entity);
  return r ? &r->classes : nullptr;
}

extern "C" {

// The name must be new among the job's steps. *id stays 0 on every failure and is set only at the
// end.
int dml__stp_create(int job, const char *name, int col, int *id) {
  if (id) *id = 0;
  if (!dml_id_ok(job, DML_ENT_TYPE_JOB)) return DML_ERR_ID;
  if (!name) return DML_ERR_ARG;
  if (dml_ent_find(DML_ENT_TYPE_STP, name, job)) return DML_ERR_EXISTS;
  int step = 0;
  if (int s = dml__data_open(DML_ENT_TYPE_STP, name, job, 0, &step)) return s;
  // Columns count from 1; a smaller value creates the step without placing it in the matrix.
  if (col >= 1) {
    dml_job_rec *j = dml_job(job);
    if (int s = dml_lst_place_col(j->lstid, name, col)) return s;
  }
  if (id) *id = step;
  return 0;
}

// Turns degrees into the pair that apply() reads: a quarter-turn count with angle 0, or rot -1
// with radians. For example -90 becomes 270 and rot 3, while 45 becomes rot -1 with an angle of
// about 0.785.
int dml__stp_set_sr_rotation(step_sr_row *row, double degrees) {
  if (!row || !std::isfinite(degrees)) return DML_ERR_ARG;
  double d = std::fmod(degrees, 360.0);
  if (d < 0) d += 360.0;
  double q = d / 90.0;
  double qr = std::round(q);
  // Near-quarter values are taken as exact so that they keep the exact integer transforms.
  // 359.9999999999 rounds to 4 quarters, which the modulo turns into 0.
  if (std::fabs(q - qr) < 1e-9) {
    row->rot = static_cast<int>(qr) % 4;
    row->angle = 0;
  } else {
    row->rot = -1;
    row->angle = d * PI / 180.0;
  }
  return 0;
}

int dml__stp_tab_add(int step, const step_sr_row *row, int index) {
  if (!dml_id_ok(step, DML_ENT_TYPE_STP)) return DML_ERR_ID;
  if (!row) return DML_ERR_ARG;
  if (!dml_id_ok(row->stpid, DML_ENT_TYPE_STP) || job_of_step(row->stpid) != job_of_step(step))
    return dml_fail(DML_ERR_ARG, "step-and-repeat child is not a step of the job");
  // Keeps the table free of loops, on which all the recursive walks depend. If B already places A,
  // adding B to A is refused because the search from B finds A.
  if (row->stpid == step || places(row->stpid, step))
    return dml_fail(DML_ERR_ARG, "step-and-repeat would place the step in itself");
  // At least one copy each way is required: the limits code uses nx - 1 and ny - 1 as the last
  // indices.
  if (row->nx < 1 || row->ny < 1 || row->rot < -1 || (row->rot == -1 && !std::isfinite(row->angle)))
    return dml_fail(DML_ERR_ARG, "illegal step-and-repeat row");
  step_sr_row r = *row;
  // The stored row is a normalised copy: rot 5 is kept as 1, and the angle is cleared unless rot
  // is -1.
  if (r.rot >= 0) { r.rot %= 4; r.angle = 0; }
  r.mirror = r.mirror ? 1 : 0;
  auto &rows = stp_slot.get(step)->rows;
  // A negative index or one past the end appends; any other inserts before the row now at that
  // index.
  if (index < 0 || index > static_cast<int>(rows.size())) rows.push_back(r);
  else rows.insert(rows.begin() + index, r);
  dml_scalar_set(job_of_step(step), "changed", 1);
  return 0;
}

int dml__stp_sr_delete(int step, int index) {
  if (!dml_id_ok(step, DML_ENT_TYPE_STP)) return DML_ERR_ID;
  stp_rec *r = stp_slot.find(step);
  // A negative index removes all rows and succeeds even when there are none; otherwise the index
  // must name an existing row, and the later rows move down by one.
  if (index < 0) {
    if (r) r->rows.clear();
  } else {
    if (!r || index >= static_cast<int>(r->rows.size())) return DML_ERR_ARG;
    r->rows.erase(r->rows.begin() + index);
  }
  dml_scalar_set(job_of_step(step), "changed", 1);
  return 0;
}

int dml__stp_get_sr_ids(int step, int level, int **ids, int *count) {
  if (!ids || !count) return DML_ERR_ARG;
  *ids = nullptr;
  *count = 0;
  if (!dml_id_ok(step, DML_ENT_TYPE_STP)) return DML_ERR_ID;
  std::vector<int> v;
  collect_ids(step, level, v, 0);
  return give_ids(v, ids, count);
}

// Runs fn over the placements, starting from the identity so that transforms lead to this step's
// coordinates. With nested zero only the direct children are visited.
int dml__stp_travel(int step, int nested, int self_last, dml_stp_travel_fn fn, void *data) {
  if (!dml_id_ok(step, DML_ENT_TYPE_STP)) return DML_ERR_ID;
  if (!fn) return DML_ERR_ARG;
  mat_trans_struc id{};
  bool stopped = false;
  if (int s = travel(step, id, nested, fn, data, &stopped, 0)) return s;
  // The step itself comes last, with the identity transform, and is left out when a visitor asked
  // to stop. Its own stop request has nothing left to end.
  if (!stopped && self_last) {
    int stop = 0;
    return fn(step, &id, data, &stop);
  }
  return 0;
}

int dml__stp_job2stpids(int job, int **ids, int *count) {
  if (!ids || !count) return DML_ERR_ARG;
  *ids = nullptr;
  *count = 0;
  if (!dml_id_ok(job, DML_ENT_TYPE_JOB)) return DML_ERR_ID;
  std::vector<int> v;
  for (int c : dml_table[job].children)
    if (dml_table[c].type == DML_ENT_TYPE_STP) v.push_back(c);
  return give_ids(v, ids, count);
}

// Serves steps and symbols alike. The origin is zeroed before the id is checked, so it is defined
// even on DML_ERR_ID.
int dml__stp_get_origin_by_cfg(int id, mat_point_struc *origin, int) {
  if (!origin) return DML_ERR_ARG;
  origin->x = origin->y = 0;
  if (!dml_id_ok(id, DML_ENT_TYPE_STP) && !dml_id_ok(id, DML_ENT_TYPE_SYM)) return DML_ERR_ID;
  origin->x = dml_scalar_get(id, "x_origin", 0);
  origin->y = dml_scalar_get(id, "y_origin", 0);
  return 0;
}

// Kind 0 is a rectangle from its corner and size, kind 1 a contour that is converted; both end as
// the same list of polygons.
int dml__stp_prf_set(int step, const stp_prf_struc *profile) {
  if (!dml_id_ok(step, DML_ENT_TYPE_STP)) return DML_ERR_ID;
  if (!profile) return DML_ERR_ARG;
  std::vector<dml_prf_poly> outline;
  if (profile->kind == 0) {
    if (profile->dx <= 0 || profile->dy <= 0) return dml_fail(DML_ERR_ARG, "illegal profile size");
    // Added in long long so that the test below sees the true sum: x 2000000000 with dx 200000000
    // gives 2200000000, above INT_MAX.
    long long x2 = static_cast<long long>(profile->x) + profile->dx;
    long long y2 = static_cast<long long>(profile->y) + profile->dy;
    if (x2 > INT_MAX || y2 > INT_MAX) return dml_fail(DML_ERR_ARG, "illegal profile size");
    dml_prf_poly p;
    p.xs = profile->x;
    p.ys = profile->y;
    p.hole = 0;
    // From the corner (x, y) up, right, down and back, which is clockwise. The last edge returns
    // to the start, so the polygon is closed explicitly.
    p.edges = {{0, profile->x, static_cast<int>(y2), 0, 0, 0},
               {0, static_cast<int>(x2), static_cast<int>(y2), 0, 0, 0},
               {0, static_cast<int>(x2), profile->y, 0, 0, 0},
               {0, profile->x, profile->y, 0, 0, 0}};
    outline.push_back(p);
  } else if (profile->kind == 1) {
    if (!profile->cont) return DML_ERR_ARG;
    if (int s = dml_prf_from_cont(profile->cont, &outline)) return s;
  } else {
    return DML_ERR_ARG;
  }
  int layer = dml_stp_profile_layer(step);
  if (layer < 0) layer = dml_ent_new(DML_ENT_TYPE_LYR, "profile", step, 1);
  // The layer is written before the record is touched: if writing fails, the record keeps its
  // former outline.
  if (int s = dml_prf_write_layer(layer, outline)) return s;
  stp_rec *r = stp_slot.get(step);
  r->has_profile = 1;
  r->outline = std::move(outline);
  dml_scalar_set(job_of_step(step), "changed", 1);
  return 0;
}

int dml__stp_prf_limits(int step, mat_limits_struc *box) {
  if (!box) return DML_ERR_ARG;
  dml__data_init_limits(box);
  if (!dml_id_ok(step, DML_ENT_TYPE_STP)) return DML_ERR_ID;
  if (stp_rec *r = stp_slot.find(step); r && r->has_profile) outline_limits(r->outline, nullptr, *box);
  return 0;
}

// A step without a profile is a success with a null contour, so callers must test *cont as well as
// the status.
int dml__stp_prf_get_poly(int step, mat_cont_struc **cont, void *feature) {
  if (!cont) return DML_ERR_ARG;
  *cont = nullptr;
  if (!dml_id_ok(step, DML_ENT_TYPE_STP)) return DML_ERR_ID;
  stp_rec *r = stp_slot.find(step);
  if (!r || !r->has_profile) return 0;
  mat_cont_struc *c = nullptr;
  if (int s = dml_prf_to_cont(r->outline, &c)) return s;
  if (feature) {
    // the contour is held by a surface feature record the caller frees
    auto *f = static_cast<dml_feat_struc *>(feature);
    *f = dml_feat_struc{};
    f->flags.type = DML_F_TYPE_SURFACE;
    f->ind = -1;
    // The feature and *cont share one contour, so it must be freed only once.
    f->cont = c;
  }
  *cont = c;
  return 0;
}

int dml__stp_limits(int step, mat_limits_struc *box) {
  if (!box) return DML_ERR_ARG;
  dml__data_init_limits(box);
  if (!dml_id_ok(step, DML_ENT_TYPE_STP)) return DML_ERR_ID;
  return step_limits(step, false, *box, 0);
}

int dml__stp_board_limits(int step, mat_limits_struc *box) {
  if (!box) return DML_ERR_ARG;
  dml__data_init_limits(box);
  if (!dml_id_ok(step, DML_ENT_TYPE_STP)) return DML_ERR_ID;
  return step_limits(step, true, *box, 0);
}

// Mode 1 joins the placed profiles of all rows and ignores row; any other mode takes the single
// row, which must exist.
int dml__stp_tab_prf_limits(int step, int mode, int row, mat_limits_struc *box) {
  if (!box) return DML_ERR_ARG;
  dml__data_init_limits(box);
  if (!dml_id_ok(step, DML_ENT_TYPE_STP)) return DML_ERR_ID;
  stp_rec *r = stp_slot.find(step);
  int n = r ? static_cast<int>(r->rows.size()) : 0;
  if (mode == 1) {
    for (int i = 0; i < n; i++) row_prf_limits(r->rows[i], *box);
    return 0;
  }
  if (row < 0 || row >= n) return DML_ERR_ARG;
  row_prf_limits(r->rows[row], *box);
  return 0;
}

// Resolves one copy in the table. Each output may be null; box is the child's profile as placed,
// and stays in its initial state when the child has no profile.
int dml__stp_tab_elem2params(int step, int row, int ix, int iy, int *child, mat_trans_struc *trans,
                             mat_limits_struc *box) {
  if (box) dml__data_init_limits(box);
  if (!dml_id_ok(step, DML_ENT_TYPE_STP)) return DML_ERR_ID;
  stp_rec *r = stp_slot.find(step);
  if (!r || row < 0 || row >= static_cast<int>(r->rows.size())) return DML_ERR_ARG;
  const step_sr_row &sr = r->rows[row];
  if (ix < 0 || ix >= sr.nx || iy < 0 || iy >= sr.ny) return DML_ERR_ARG;
  mat_trans_struc t = row_trans(sr, ix, iy);
  if (child) *child = sr.stpid;
  if (trans) *trans = t;
  if (box) {
    stp_rec *cr = stp_slot.find(sr.stpid);
    if (cr && cr->has_profile) outline_limits(cr->outline, &t, *box);
  }
  return 0;
}

// The margins are distances inward from the box of the profile and are kept as such, so the active
// area follows later profile changes.
int dml__stp_set_active_margins(int step, int left, int right, int bottom, int top) {
  if (!dml_id_ok(step, DML_ENT_TYPE_STP)) return DML_ERR_ID;
  if (left < 0 || right < 0 || bottom < 0 || top < 0) return DML_ERR_ARG;
  stp_rec *r = stp_slot.get(step);
  r->has_active = 1;
  r->active_l = left;
  r->active_r = right;
  r->active_b = bottom;
  r->active_t = top;
  dml_scalar_set(job_of_step(step), "changed", 1);
  return 0;
}

int dml__stp_sr_margins2active(int step, mat_limits_struc *box, int *present, int *other) {
  if (!box) return DML_ERR_ARG;
  dml__data_init_limits(box);
  if (present) *present = 0;
  if (other) *other = 0;
  if (!dml_id_ok(step, DML_ENT_TYPE_STP)) return DML_ERR_ID;
  stp_rec *r = stp_slot.find(step);
  if (!r || !r->has_active || !r->has_profile) return 0;
  mat_limits_struc p;
  dml__data_init_limits(&p);
  outline_limits(r->outline, nullptr, p);
  // Each side is moved inward by its margin: a profile of 0 to 1000 by 0 to 500 with 50 left and
  // right and 20 bottom and top gives 50 to 950 by 20 to 480.
  mat_limits_struc a{p.xmin + r->active_l, p.ymin + r->active_b, p.xmax - r->active_r, p.ymax - r->active_t};
  // Margins that leave no area count as no active area: the status is 0 and *present stays 0.
  if (box_empty(a)) return 0;
  *box = a;
  if (present) *present = 1;
  return 0;
}

// Any entity of the job will do, as the job is looked up from it. A job without classes gives 0
// and no error.
int dml__stp_pcl_num(int entity, int *count) {
  if (!count) return DML_ERR_ARG;
  *count = 0;
  dml_job_rec *j = dml_job(dml_ent_job(entity));
  if (!j) return DML_ERR_ID;
  if (auto *v = dml_stp_pcls(j->pclid, false)) *count = static_cast<int>(v->size());
  return 0;
}

int dml__stp_pcl_num2elem(int entity, int index, stp_pcl_elem *elem) {
  if (!elem) return DML_ERR_ARG;
  dml_job_rec *j = dml_job(dml_ent_job(entity));
  if (!j) return DML_ERR_ID;
  auto *v = dml_stp_pcls(j->pclid, false);
  if (!v || index < 0 || index >= static_cast<int>(v->size())) return DML_ERR_ARG;
  *elem = (*v)[index];
  return 0;
}

int dml__stp_pcl_add(int entity, const stp_pcl_elem *elem) {
  if (!elem) return DML_ERR_ARG;
  dml_job_rec *j = dml_job(dml_ent_job(entity));
  if (!j || !dml_id_ok(j->pclid)) return DML_ERR_ID;
  if (elem->sr.orient < 0 || elem->sr.orient > 2) return DML_ERR_ARG;
  stp_pcl_elem e = *elem;
  // Ends the name within its field even if the caller's array carries no terminator.
  e.name[DML_NAME_LEN] = '\0';
  dml_stp_pcls(j->pclid, true)->push_back(e);
  dml_scalar_set(dml_ent_job(entity), "changed", 1);
  return 0;
}

} // extern "C"

// ---- persistence of the step records --------------------------------------------
#include "dml/dml_sql.h"

int dml_stp_save(sqlite3 *db, int job) {
  // The tables are created without IF NOT EXISTS, so the save fails on a database that already has
  // them.
  if (int s = dml_sql::exec(db, "CREATE TABLE stp_sr(step INTEGER, idx INTEGER, child INTEGER, xa INTEGER, ya INTEGER,"
               " dx INTEGER, dy INTEGER, nx INTEGER, ny INTEGER, rot INTEGER, angle REAL, mirror INTEGER);"
               "CREATE TABLE stp_prf(step INTEGER, poly INTEGER, idx INTEGER, arc INTEGER, x INTEGER,"
               " y INTEGER, xc INTEGER, yc INTEGER, cw INTEGER, hole INTEGER);"
               "CREATE TABLE stp_active(step INTEGER, l INTEGER, r INTEGER, b INTEGER, t INTEGER);"
               "CREATE TABLE stp_pcl(ent INTEGER, idx INTEGER, name TEXT, width INTEGER, height INTEGER,"
               " ta INTEGER, ba INTEGER, la INTEGER, ra INTEGER, margin INTEGER, orient INTEGER);"))
    return s;
  dml_sql::stmt sr(db, "INSERT INTO stp_sr VALUES(?,?,?,?,?,?,?,?,?,?,?,?)");
  dml_sql::stmt pf(db, "INSERT INTO stp_prf VALUES(?,?,?,?,?,?,?,?,?,?)");
  dml_sql::stmt ac(db, "INSERT INTO stp_active VALUES(?,?,?,?,?)");
  dml_sql::stmt pc(db, "INSERT INTO stp_pcl VALUES(?,?,?,?,?,?,?,?,?,?,?)");
  int status = sr.status() ? sr.status() : pf.status() ? pf.status() : ac.status() ? ac.status() : pc.status();
  // Keeps the first failure, so later ones do not hide its status. The rows of the current child
  // are still tried; the loop over the children then stops.
  auto step_row = [&](dml_sql::stmt &st) {
    if (int s = st.done(); s && !status) status = s;
  };
  for (int c : dml_table[job].children) {
    if (status) break;
    if (dml_table[c].type == DML_ENT_TYPE_PANEL_CLASSES) {
      if (auto *v = dml_stp_pcls(c, false))
        for (size_t i = 0; i < v->size(); i++) {
          const auto &e = (*v)[i];
          // Rows name entities by their persistent key, which row_ids turns back into an id on
          // load, since ids are not what the file stores.
          pc.bind(1, dml_persist_key(c)).bind(2, static_cast<int>(i)).bind_text(3, e.name);
          // The order must match columns 4 to 11 of the table, because the values are bound by
          // position.
          const int vals[] = {e.width, e.height, e.t_active, e.b_active, e.l_active, e.r_active, e.sr_margin, e.sr.orient};
          for (int k = 0; k < 8; k++) pc.bind(4 + k, vals[k]);
          step_row(pc);
        }
      continue;
    }
    if (dml_table[c].type != DML_ENT_TYPE_STP) continue;
    stp_rec *r = stp_slot.find(c);
    if (!r) continue;
    long long key = dml_persist_key(c);
    for (size_t i = 0; i < r->rows.size(); i++) {
      const auto &w = r->rows[i];
      sr.bind(1, key).bind(2, static_cast<int>(i)).bind(3, dml_persist_key(w.stpid));
      const int vals[] = {w.xa, w.ya, w.dx, w.dy, w.nx, w.ny, w.rot};
      for (int k = 0; k < 7; k++) sr.bind(4 + k, vals[k]);
      sr.bind(11, w.angle).bind(12, w.mirror);
      step_row(sr);
    }
    if (r->has_profile)
      for (size_t p = 0; p < r->outline.size(); p++) {
        const auto &poly = r->outline[p];
        // edge index -1 carries the start point
        for (int e = -1; e < static_cast<int>(poly.edges.size()); e++) {
          // The start point travels as a row of its own in x and y. A rectangle therefore takes
          // five rows, with idx -1 to 3.
          dml_prf_edge ed = e < 0 ? dml_prf_edge{0, poly.xs, poly.ys, 0, 0, 0} : poly.edges[e];
          pf.bind(1, key).bind(2, static_cast<int>(p)).bind(3, e);
          const int vals[] = {ed.arc, ed.x, ed.y, ed.xc, ed.yc, ed.cw, poly.hole};
          for (int k = 0; k < 7; k++) pf.bind(4 + k, vals[k]);
          step_row(pf);
        }
      }
    if (r->has_active) {
      ac.bind(1, key);
      const int vals[] = {r->active_l, r->active_r, r->active_b, r->active_t};
      for (int k = 0; k < 4; k++) ac.bind(2 + k, vals[k]);
      step_row(ac);
    }
  }
  return status;
}

int dml_stp_load(sqlite3 *db, int /*job*/) {
  // The order matters: rows are appended as they arrive, so sorting by idx restores the saved
  // table order. The idx is read last, as column 11, for the duplicate check.
  dml_sql::stmt sr(db, "SELECT step, child, xa, ya, dx, dy, nx, ny, rot, angle, mirror, idx FROM stp_sr ORDER BY step, idx");
  // Each table has its own set of seen rows, because the same step rightly appears in several
  // tables. Panel classes accept any entity type.
  dml_sql::row_ids srs("stp_sr", DML_ENT_TYPE_STP), children("stp_sr child", DML_ENT_TYPE_STP),
      prfs("stp_prf", DML_ENT_TYPE_STP), actives("stp_active", DML_ENT_TYPE_STP), pcls("stp_pcl", DML_ENT_TYPE_NONE);
  if (int s = sr.each([&] {
        int step = 0;
        if (int s2 = srs.take(sr.i64(0), sr.i64(11), &step)) return s2;
        step_sr_row w{};
        // A child is named by many rows: each row is its own index here.
        if (int s2 = children.take(sr.i64(1), sr.i64(0) * (1LL << 32) + sr.i64(11), &w.stpid)) return s2;
        w.xa = sr.i32(2);
        w.ya = sr.i32(3);
        w.dx = sr.i32(4);
        w.dy = sr.i32(5);
        w.nx = sr.i32(6);
        w.ny = sr.i32(7);
        w.rot = sr.i32(8);
        w.angle = sr.dbl(9);
        w.mirror = sr.i32(10);
        stp_slot.get(step)->rows.push_back(w);
        return 0;
      }))
    return s;
  dml_sql::stmt pf(db, "SELECT step, poly, idx, arc, x, y, xc, yc, cw, hole FROM stp_prf ORDER BY step, poly, idx");
  if (int s = pf.each([&] {
        int step = 0;
        // Polygon and edge numbers are packed into one index so that a repeated edge is caught:
        // polygon 1 with edge 2 gives 4294967298.
        if (int s2 = prfs.take(pf.i64(0), pf.i64(1) * (1LL << 32) + pf.i64(2), &step)) return s2;
        stp_rec *r = stp_slot.get(step);
        r->has_profile = 1;
        // Polygons are saved numbered from 0 without gaps: any other number is a damaged file.
        long long pn = pf.i64(1);
        // A number equal to the current size starts the next polygon, which works because the rows
        // arrive sorted by polygon. The test also stops a wild number from causing a huge resize.
        if (pn < 0 || pn > static_cast<long long>(r->outline.size()))
          return dml_fail(DML_ERR_IO, "damaged job database: profile polygon %lld", pn);
        size_t p = static_cast<size_t>(pn);
        if (r->outline.size() <= p) r->outline.resize(p + 1);
        auto &poly = r->outline[p];
        dml_prf_edge e{pf.i32(3), pf.i32(4), pf.i32(5), pf.i32(6), pf.i32(7), pf.i32(8)};
        poly.hole = pf.i32(9);
        // Index -1 sorts before the edges, so the start point is read first, and the edges follow
        // in drawing order.
        if (pf.i32(2) < 0) { poly.xs = e.x; poly.ys = e.y; }
        else poly.edges.push_back(e);
        return 0;
      }))
    return s;
  dml_sql::stmt ac(db, "SELECT step, l, r, b, t FROM stp_active");
  if (int s = ac.each([&] {
        int step = 0;
        // Taken without an index, so a second margin row for the same step is refused instead of
        // overwriting the first.
        if (int s2 = actives.take(ac.i64(0), &step)) return s2;
        stp_rec *r = stp_slot.get(step);
        r->has_active = 1;
        r->active_l = ac.i32(1);
        r->active_r = ac.i32(2);
        r->active_b = ac.i32(3);
        r->active_t = ac.i32(4);
        return 0;
      }))
    return s;
  dml_sql::stmt pc(db, "SELECT ent, name, width, height, ta, ba, la, ra, margin, orient, idx FROM stp_pcl ORDER BY ent, idx");
  return pc.each([&] {
    int ent = 0;
    if (int s = pcls.take(pc.i64(0), pc.i64(10), &ent)) return s;
    stp_pcl_elem e{};
    // The saved name is cut to the size of the field and always terminated.
    std::snprintf(e.name, sizeof e.name, "%s", pc.text(1).c_str());
    e.width = pc.i32(2);
    e.height = pc.i32(3);
    e.t_active = pc.i32(4);
    e.b_active = pc.i32(5);
    e.l_active = pc.i32(6);
    e.r_active = pc.i32(7);
    e.sr_margin = pc.i32(8);
    e.sr.orient = pc.i32(9);
    dml_stp_pcls(ent, true)->push_back(e);
    return 0;
  });
}

// The initialiser registers the save and load pair when the program starts; the variable exists to
// make that call happen.
static int stp_persist_reg = dml_persist_register("stp", dml_stp_save, dml_stp_load);
