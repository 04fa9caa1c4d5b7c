// Feature emitters of the NC line-form readers: holes as pads of the tool's
// size, slots and rout lines, rout arcs, circles, and the dual-inline and
// eight-pin package patterns, each tagged with its program line; rout
// features carry the tool and the .comp attribute. Positions are inches.
#include <cmath>

#include "dml/dml.h"
#include "gen/gen.h"
#include "mat/mat.h"
#include "nc/tav_nc_engine.h"
#include "readers/rd_frame.h"

namespace {

// Database units in one inch, 10160000, so 0.1 inch becomes 1016000. A signed 32-bit coordinate
// therefore ends at about 211 inches.
constexpr double kDbPerInch = 1000.0 * 10160.0;

// Gives -1 when pc is outside the command list, which can happen because nc_read_program sets pc
// to num before it flushes a last repeat.
int cur_line(const tav_nc_state_struc &s) {
  return s.cmd.pc >= 0 && s.cmd.pc < s.cmd.num ? s.cmd.cmd[s.cmd.pc].line : -1;
}

// Only for debug text: the features are built from the values in inches.
double dbg(const tav_nc_state_struc &s, double v) { return s.prof->debug_mm ? v * 25.4 : v; }

// The mask keeps the table index within 0 to NC_NUM_TOOLS - 1, even for a negative or too large
// tool number. The dcode field takes the low 12 bits of the same number.
dml_feat_struc tool_feature(const tav_nc_state_struc &s, int type) {
  dml_feat_struc f{};
  f.flags.type = static_cast<unsigned>(type) & 0xf;
  f.flags.sym_type = DML_F_SYM_ROUND;
  f.flags.dcode = static_cast<unsigned>(s.tool) & 0xfff;
  f.sym = s.tool_size[s.tool & (NC_NUM_TOOLS - 1)];
  f.ind = -1;
  return f;
}

int point_db(const tav_nc_state_struc &s, tav_nc_pos_struc p, int *x, int *y) {
  GEN_TRY(nc_to_db(s, p.x, x));
  GEN_TRY(nc_to_db(s, p.y, y));
  return 0;
}

// Adds a rout feature with its .comp (through the transform) and the reader's further attributes.
int add_rout(tav_nc_state_struc &s, const dml_feat_struc &f) {
  // Counted before the feature is emitted, so a run over the work limit ends without adding it.
  GEN_TRY(nc_count_work(s));
  int ind = -1;
  GEN_TRY(rd::emit(s.layer, f, cur_line(s), &ind));
  int comp = s.comp;
  // Works on a copy, because s.comp must stay as programmed for the next feature, which may run
  // under another transform.
  GEN_TRY(nc_xform_comp(s, &s.xform, &comp));
  // The value indexes comp_atr, of which nc_init_state fills entries 0 to 2, so anything outside
  // the known range is drawn without compensation.
  if (comp < COMP_NONE || comp > COMP_LEFT) comp = COMP_NONE;
  // Needs the index that rd::emit returned, so the feature has to exist before its attributes are
  // set.
  GEN_TRY(dml__fatr_set_f(s.layer, &s.comp_atr[comp], ind, 0, 0));
  if (s.prof->rout_attrs) GEN_TRY(s.prof->rout_attrs(s, ind));
  return 0;
}

} // namespace

// A value that round32 refuses ends the run with the reader's st_state instead of storing a wrong
// coordinate.
int nc_to_db(const tav_nc_state_struc &s, double inches, int *db) {
  if (!rd::round32(inches * kDbPerInch, db)) return s.prof->st_state;
  return 0;
}

// Expects a position that has already gone through the transform. A diameter of zero or more
// replaces the tool's size; a negative one or a NaN leaves the size from the tool table.
int nc_add_hole(tav_nc_state_struc &s, tav_nc_pos_struc pos, double diameter) {
  GEN_TRY(nc_count_work(s));
  dml_feat_struc f = tool_feature(s, DML_F_TYPE_PAD);
  if (diameter >= 0.0) GEN_TRY(nc_to_db(s, diameter, &f.sym));
  GEN_TRY(point_db(s, pos, &f.x, &f.y));
  return rd::emit(s.layer, f, cur_line(s));
}

int nc_hole_at(tav_nc_state_struc &s, tav_nc_pos_struc pos) {
  // The state keeps the position before the transform; only the local copy is transformed. Storing
  // the transformed point would apply the transform again to whatever is later drawn from s.pos.
  s.pos = pos;
  GEN_TRY(nc_xform_pos(s, &s.xform, &pos));
  rd::debug(s.debug, "drill_hole( (%f,%f))\n", dbg(s, pos.x), dbg(s, pos.y));
  return nc_add_hole(s, pos);
}

int nc_drill_hole(tav_nc_state_struc &s, tav_nc_pos_struc pos) {
  GEN_TRY(nc_update_pos(s, &pos));
  return nc_hole_at(s, pos);
}

// Takes both ends in program coordinates. With compensation the line becomes a rout feature
// through add_rout; without it, as for slots, it is counted and emitted here with no .comp. The
// last debug value is the slot flag, hence the inverse of with_comp.
int nc_line_at(tav_nc_state_struc &s, tav_nc_pos_struc a, tav_nc_pos_struc b, bool with_comp) {
  GEN_TRY(nc_xform_pos(s, &s.xform, &a));
  GEN_TRY(nc_xform_pos(s, &s.xform, &b));
  rd::debug(s.debug, "drill_line((%f,%f), (%f,%f), %d)\n", dbg(s, a.x), dbg(s, a.y), dbg(s, b.x), dbg(s, b.y),
           with_comp ? 0 : 1);
  dml_feat_struc f = tool_feature(s, DML_F_TYPE_LINE);
  GEN_TRY(point_db(s, a, &f.xs, &f.ys));
  GEN_TRY(point_db(s, b, &f.xe, &f.ye));
  if (with_comp) return add_rout(s, f);
  GEN_TRY(nc_count_work(s));
  return rd::emit(s.layer, f, cur_line(s));
}

int nc_drill_line(tav_nc_state_struc &s, tav_nc_pos_struc *pos1, tav_nc_pos_struc *pos2, int slot) {
  GEN_CHECK(GEN_PTR_OK(pos1) && GEN_PTR_OK(pos2), s.prof->st_internal);
  // Read before nc_update_pos handles the end point, so a rout line starts where the tool stood. A
  // slot brings its own start, which is resolved first because pos2 is updated after it.
  tav_nc_pos_struc a = s.pos;
  if (slot) {
    GEN_TRY(nc_update_pos(s, pos1));
    a = *pos1;
  }
  GEN_TRY(nc_update_pos(s, pos2));
  return nc_line_at(s, a, *pos2, slot == 0);
}

// Expects all three points and the direction after the transform, since nothing here transforms
// them.
int nc_add_arc(tav_nc_state_struc &s, tav_nc_pos_struc start, tav_nc_pos_struc end, tav_nc_pos_struc centre,
               int cw) {
  dml_feat_struc f = tool_feature(s, DML_F_TYPE_ARC);
  f.flags.cw = cw ? 1 : 0;
  GEN_TRY(point_db(s, start, &f.xs, &f.ys));
  GEN_TRY(point_db(s, end, &f.xe, &f.ye));
  GEN_TRY(point_db(s, centre, &f.xc, &f.yc));
  return add_rout(s, f);
}

// The centres of an arc of radius r through a and b are the points where the circles of radius r
// around a and b meet. For a = (0,0), b = (6,0) and r = 5 these are (3,4) and (3,-4).
int nc_radius_centres(tav_nc_state_struc &s, tav_nc_pos_struc a, tav_nc_pos_struc b, double r, int *n,
                      tav_nc_pos_struc c[2]) {
  mat_int_struc ir{};
  GEN_TRY(mat__int_construct(&ir, 2));
  int st = mat__int_dcircle2dcircle_tol(a.x, a.y, r, b.x, b.y, r, 0.000001, &ir);
  *n = 0;
  if (!st) {
    if (ir.num < 0 || ir.num > 2) {
      mat__int_destruct(&ir);
      return gen__log_internal("ir.num >= 0 && ir.num <= 2", __FILE__, __LINE__, s.prof->st_internal);
    }
    *n = ir.num;
    for (int k = 0; k < ir.num; k++) c[k] = {ir.pts[k].x, ir.pts[k].y};
  }
  // The points were copied to c above, so the intersection buffer can go; the internal-error
  // return frees it separately.
  mat__int_destruct(&ir);
  return st;
}

int nc_drill_arc(tav_nc_state_struc &s, tav_nc_pos_struc *pos2, double radius, int dir) {
  GEN_CHECK(GEN_PTR_OK(pos2), s.prof->st_internal);
  tav_nc_pos_struc start = s.pos;
  GEN_TRY(nc_update_pos(s, pos2));
  tav_nc_pos_struc end = *pos2;
  // Ends and direction are transformed before the centre is sought, so the centre comes out in the
  // transformed frame and needs no transform of its own.
  GEN_TRY(nc_xform_pos(s, &s.xform, &start));
  GEN_TRY(nc_xform_pos(s, &s.xform, &end));
  GEN_TRY(nc_xform_dir(s, &s.xform, &dir));
  double r = radius;
  GEN_TRY(nc_radius(s, &r));
  int n = 0;
  tav_nc_pos_struc centres[2];
  GEN_TRY(nc_radius_centres(s, start, end, r, &n, centres));
  // Stays in use when no centre is found: the midpoint of the chord, so (0,0) to (2,0) gets centre
  // (1,0).
  tav_nc_pos_struc c{(start.x + end.x) / 2.0, (start.y + end.y) / 2.0};
  if (n == 1) c = centres[0];
  if (n == 2) {
    // Of the two arcs, the one with the smaller box (the second on a tie).
    double best = 0.0;
    // Both candidates run in the same direction, so one gives the short way round and the other
    // the long way. Counterclockwise from (0,0) to (6,0) with r = 5, centre (3,4) has a 6 by 1 box
    // and (3,-4) a 10 by 9 box, so (3,4) is taken.
    for (int k = 0; k < 2; k++) {
      mat_dcurve_struc arc{};
      arc.xs = start.x;
      arc.ys = start.y;
      arc.xe = end.x;
      arc.ye = end.y;
      arc.xc = centres[k].x;
      arc.yc = centres[k].y;
      arc.cw = dir == 1;
      mat_dlimits_struc box{};
      GEN_TRY(mat__trans_dcurve_limits(&arc, r, &box));
      double area = (box.xmax - box.xmin) * (box.ymax - box.ymin);
      if (k == 0 || area <= best) {
        best = area;
        c = centres[k];
      }
    }
  }
  rd::debug(s.debug, "drill_arc( (%f,%f) , (%f,%f),\n", dbg(s, start.x), dbg(s, start.y), dbg(s, end.x), dbg(s, end.y));
  rd::debug(s.debug, "          c = (%f,%f)\n", dbg(s, c.x), dbg(s, c.y));
  rd::debug(s.debug, "          radius = %f)\n", dbg(s, r));
  return nc_add_arc(s, start, end, c, dir == 1);
}

int nc_circle_at(tav_nc_state_struc &s, tav_nc_pos_struc pos, double diameter, int as_pad) {
  if (nc_undef(diameter) || !(diameter > 0.0) || !std::isfinite(diameter)) return s.prof->st_state;
  GEN_TRY(nc_xform_pos(s, &s.xform, &pos));
  rd::debug(s.debug, "drill_circle( (%f,%f) , %f)\n", dbg(s, pos.x), dbg(s, pos.y), dbg(s, diameter));
  if (as_pad) return nc_add_hole(s, pos, diameter);
  int dir = s.mode == NC_MODE_CW ? 1 : 0;
  GEN_TRY(nc_xform_dir(s, &s.xform, &dir));
  // Start and end are the same point, which stands for the full circle. Centre (1,1) with diameter
  // 0.5 starts at (1.25,1).
  tav_nc_pos_struc start{pos.x + diameter / 2.0, pos.y};
  return nc_add_arc(s, start, start, pos, dir == 1);
}

int nc_drill_circle(tav_nc_state_struc &s, tav_nc_pos_struc pos, double diameter, int as_pad) {
  GEN_TRY(nc_update_pos(s, &pos));
  return nc_circle_at(s, pos, diameter, as_pad);
}

// Pins sit 0.1 inch apart along the longer side, in two rows always 0.3 apart, whatever the
// shorter side measures. Corners (0,0) and (0.3,0.6) give 7 pins in each of 2 columns, 14 holes.
// Equal sides count as wide.
int nc_drill_dual(tav_nc_state_struc &s, tav_nc_pos_struc pos1, tav_nc_pos_struc pos2) {
  double xmin = std::fmin(pos1.x, pos2.x), xmax = std::fmax(pos1.x, pos2.x);
  double ymin = std::fmin(pos1.y, pos2.y), ymax = std::fmax(pos1.y, pos2.y);
  double w = xmax - xmin, h = ymax - ymin;
  bool tall = h > w;
  double n = std::round((tall ? h : w) / 0.1) + 1.0;
  if (!std::isfinite(n)) return s.prof->st_state;
  rd::debug(s.debug, "drill_dual((%f,%f) , (%f,%f))\n", xmin, ymin, xmax, ymax);
  if (n < 1.0) return 0;
  long long count = static_cast<long long>(n);
  long long cols = tall ? 2 : count, rows = tall ? count : 2;
  for (long long i = 0; i < cols; i++) {
    for (long long j = 0; j < rows; j++) {
      tav_nc_pos_struc p{tall ? xmin + i * 0.3 : xmin + i * 0.1, tall ? ymin + j * 0.1 : ymin + j * 0.3};
      // Each pin is laid out in program coordinates and then transformed, so the rows turn with
      // the pattern.
      GEN_TRY(nc_xform_pos(s, &s.xform, &p));
      GEN_TRY(nc_add_hole(s, p));
    }
  }
  return 0;
}

int nc_drill_8pin(tav_nc_state_struc &s, tav_nc_pos_struc pos1, tav_nc_pos_struc pos2) {
  GEN_TRY(nc_xform_pos(s, &s.xform, &pos1));
  GEN_TRY(nc_xform_pos(s, &s.xform, &pos2));
  double xmin = std::fmin(pos1.x, pos2.x), xmax = std::fmax(pos1.x, pos2.x);
  double ymin = std::fmin(pos1.y, pos2.y), ymax = std::fmax(pos1.y, pos2.y);
  double cx = (xmin + xmax) / 2.0, cy = (ymin + ymax) / 2.0;
  double r = std::fmax(xmax - xmin, ymax - ymin) / 2.0;
  double d = r * 0.7071067811865476;
  const tav_nc_pos_struc pins[8] = {{cx - r, cy}, {cx - d, cy + d}, {cx, cy + r}, {cx + d, cy + d},
                                    {cx + r, cy}, {cx + d, cy - d}, {cx, cy - r}, {cx - d, cy - d}};
  for (const tav_nc_pos_struc &p : pins) GEN_TRY(nc_add_hole(s, p));
  rd::debug(s.debug, "drill_8pin((%f,%f) , (%f,%f))\n", pos1.x, pos1.y, pos2.x, pos2.y);
  return 0;
}
