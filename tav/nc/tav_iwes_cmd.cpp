// The Wessel command set: the 37 commands, the form table that recognises
// them and their handlers, with the rout geometry particular to Wessel
// programs: increments while routing, one-segment arc modes (centre, radius,
// tangent, full circle), rectangles, dual-inline packages and hole rows from
// the current position, and pattern offsets given at the pattern start.
#include <cmath>
#include <cstdlib>

#include "gen/gen.h"
#include "mat/mat.h"
#include "nc/tav_ipda.h"
#include "nc/tav_iwes.h"
#include "nc/tav_nc_words.h"
#include "readers/rd_frame.h"

namespace {

constexpr double kDbPerInch = 1000.0 * 10160.0;

// Command enum iwes_cmd_name; the handler table is indexed by it.
enum iwes_cmd_name {
  BEGIN_PATT, CIRCULAR_MODE, CIRCULAR_CENTER_MODE, DRILL_MODE, MOVE_TO, DRILL_ROW, DUAL_INLINE_PACK,
  DUAL_INLINE_SPACE, NOP, END_PATT, END_STEP_REPEAT, LINEAR_MODE, OPTIONAL_STOP, REPEAT_PATT_OFFSET,
  REPEAT_PATT_XMIR, REPEAT_PATT_YMIR, REPEAT_PATT_XYMIR, ARC_TANGENT, RECTANGLE, ROUT_RETRACT, TABLE_FEED_RATE,
  TOOL_SELECT, TOOL_DIAMETER, TOOL_DIAMETER_1, TOOL_DIAMETER_2, TOOL_DIAMETER_3, TOOL_DIAMETER_4,
  TOOL_DIAMETER_5, TOOL_DIAMETER_6, TOOL_DIAMETER_7, ZERO_PRESET, ZERO_SET, Z_AXIS_ROUT_POS, POS, SPINDLE_RPM,
  MAX_HITS, COMP_DIAM,
  NUM_CMDS
};
static_assert(NUM_CMDS == IWES_NUM_CMDS, "37 Wessel commands");

iwes_state_struc &W(tav_nc_state_struc &s) { return static_cast<iwes_state_struc &>(s); }

tav_nc_pos_struc zero_undef(tav_nc_pos_struc p) { return {nc_undef(p.x) ? 0.0 : p.x, nc_undef(p.y) ? 0.0 : p.y}; }
bool has_xy(const tav_nc_cmd_struc &c) { return !nc_undef(c.pos[0].x) && !nc_undef(c.pos[0].y); }

#define NEED(s, cond) \
  do { if (!(cond)) return (s).prof->st_state; } while (0)

// "illegal tool: %d" for a tool number outside 1 to 4095.
int check_tool(int tool) {
  if (tool >= 1 && tool < NC_NUM_TOOLS) return 0;
  gen__err_ext(IWES_ERR_STATE, GEN_MSG("tav_iwes", 3230, "illegal tool: %d"), tool);
  return IWES_ERR_STATE;
}

double side(tav_nc_pos_struc ps, tav_nc_pos_struc pe, tav_nc_pos_struc pt) {
  return (pt.y - ps.y) * (pe.x - ps.x) - (pe.y - ps.y) * (pt.x - ps.x);
}

// A rout arc between transformed points around a transformed centre.
int add_arc(tav_nc_state_struc &s, tav_nc_pos_struc start, tav_nc_pos_struc end, tav_nc_pos_struc c, int dir) {
  rd::debug(s.debug, "drill_arc( (%f,%f) , (%f,%f),\n", start.x * 25.4, start.y * 25.4, end.x * 25.4, end.y * 25.4);
  rd::debug(s.debug, "          c = (%f,%f)\n", c.x * 25.4, c.y * 25.4);
  rd::debug(s.debug, "          radius = %f)\n", std::hypot(start.x - c.x, start.y - c.y) * 25.4);
  return nc_add_arc(s, start, end, c, dir == 1);
}

// A routed circle around the current position: radius by the last-radius
// rule, direction from state.arc_cw; it starts and ends at (x + r, y).
int drill_circle(tav_nc_state_struc &s) {
  iwes_state_struc &w = W(s);
  double r = s.radius;
  GEN_TRY(nc_radius(s, &r));
  tav_nc_pos_struc c = s.pos;
  GEN_TRY(nc_xform_pos(s, &s.xform, &c));
  int dir = w.arc_cw ? 1 : 0;
  GEN_TRY(nc_xform_dir(s, &s.xform, &dir));
  tav_nc_pos_struc start{c.x + r, c.y};
  rd::debug(s.debug, "drill_circle( (%f,%f) , %f)\n", c.x * 25.4, c.y * 25.4, r * 25.4);
  return nc_add_arc(s, start, start, c, dir == 1);
}

// Arc to end around centre (both untransformed); dir as programmed.
int arc_centre(tav_nc_state_struc &s, tav_nc_pos_struc end, tav_nc_pos_struc centre, int dir) {
  tav_nc_pos_struc start = s.pos;
  if (nc_undef(centre.x) || nc_undef(centre.y) || !(std::hypot(centre.x - start.x, centre.y - start.y) > 0.0))
    return s.prof->st_state;
  s.pos = end;
  GEN_TRY(nc_xform_pos(s, &s.xform, &start));
  GEN_TRY(nc_xform_pos(s, &s.xform, &end));
  GEN_TRY(nc_xform_pos(s, &s.xform, &centre));
  GEN_TRY(nc_xform_dir(s, &s.xform, &dir));
  return add_arc(s, start, end, centre, dir);
}

// An arc of the current radius from the current position to *end, which
// becomes current: the transformed ends, the *n centres of that radius
// through them in c, and *centre the only one, or with none the middle.
int radius_arc(tav_nc_state_struc &s, tav_nc_pos_struc *start, tav_nc_pos_struc *end, int *n, tav_nc_pos_struc c[2],
               tav_nc_pos_struc *centre) {
  *start = s.pos;
  s.pos = *end;
  GEN_TRY(nc_xform_pos(s, &s.xform, start));
  GEN_TRY(nc_xform_pos(s, &s.xform, end));
  double r = s.radius;
  GEN_TRY(nc_radius(s, &r));
  GEN_TRY(nc_radius_centres(s, *start, *end, r, n, c));
  *centre = *n == 1 ? c[0] : tav_nc_pos_struc{(start->x + end->x) / 2.0, (start->y + end->y) / 2.0};
  return 0;
}

// Arc to end continuing the last rout line: of the two centres of the
// radius, the one nearer the way the line came in. Centre and direction are
// found among the transformed points, so they need no further mapping.
int arc_tangent(tav_nc_state_struc &s, tav_nc_pos_struc end) {
  tav_nc_pos_struc prev = W(s).prev_pos, start{}, centre{};
  int n = 0;
  tav_nc_pos_struc c[2];
  GEN_TRY(radius_arc(s, &start, &end, &n, c, &centre));
  GEN_TRY(nc_xform_pos(s, &s.xform, &prev));
  if (n == 2) {
    auto score = [&](tav_nc_pos_struc p) {
      return std::fabs(start.x - p.x) * std::fabs(start.x - prev.x) + std::fabs(start.y - p.y) * std::fabs(start.y - prev.y);
    };
    centre = score(c[0]) > score(c[1]) ? c[1] : c[0];
  }
  int dir = side(start, end, centre) < 0.0 ? 1 : 0;
  return add_arc(s, start, end, centre, dir);
}

// Arc of a radius to end: big picks the larger of the two arcs.
int arc_radius(tav_nc_state_struc &s, tav_nc_pos_struc end, int dir, int big) {
  tav_nc_pos_struc start{}, centre{};
  int n = 0;
  tav_nc_pos_struc c[2];
  GEN_TRY(radius_arc(s, &start, &end, &n, c, &centre));
  GEN_TRY(nc_xform_dir(s, &s.xform, &dir));
  if (n == 2) {
    double s1 = side(start, end, c[0]);
    bool c1_larger = (s1 < 0.0 && dir != 1) || (s1 >= 0.0 && dir == 1);
    centre = c1_larger == (big != 0) ? c[0] : c[1];
  }
  return add_arc(s, start, end, centre, dir);
}

// A hole at an untransformed position (the current position stays).
int add_hole(tav_nc_state_struc &s, tav_nc_pos_struc p) {
  GEN_TRY(nc_xform_pos(s, &s.xform, &p));
  return nc_add_hole(s, p);
}

// A dual-inline package from the current position toward t on the grid of
// the pitch: two rows (or columns) at the snapped distance.
int drill_dual(tav_nc_state_struc &s, tav_nc_pos_struc t) {
  iwes_state_struc &w = W(s);
  tav_nc_pos_struc c = s.pos;
  double p = nc_undef(w.dual_space) ? 0.1 : w.dual_space;
  NEED(s, p > 0.0 && std::isfinite(p));
  double dx = t.x - c.x, dy = t.y - c.y;
  GEN_TRY(iwes_snap_to_grid(&dx, p));
  GEN_TRY(iwes_snap_to_grid(&dy, p));
  if (!(dx != 0.0 || dy != 0.0)) {
    gen__log_internal("d.x != 0.0 || d.y != 0.0", __FILE__, __LINE__, s.prof->st_internal);
    return s.prof->st_state;
  }
  bool tall = std::fabs(dy) > std::fabs(dx);
  double along = tall ? dy : dx, across = tall ? dx : dy;
  double n = std::round(std::fabs(along) / p) + 1.0;
  NEED(s, std::isfinite(n) && n <= NC_MAX_COUNT);
  double step = along < 0.0 ? -p : p;
  int lines = across != 0.0 ? 2 : 1;
  rd::debug(s.debug, "drill_dual((%f,%f) , (%f,%f))\n", c.x, c.y, t.x, t.y);
  for (int i = 0; i < (tall ? lines : static_cast<int>(n)); i++) {
    for (int j = 0; j < (tall ? static_cast<int>(n) : lines); j++) {
      tav_nc_pos_struc h = tall ? tav_nc_pos_struc{c.x + i * dx, c.y + j * step}
                                : tav_nc_pos_struc{c.x + i * step, c.y + j * dy};
      GEN_TRY(add_hole(s, h));
    }
  }
  return 0;
}

// The position logic of POS and MOVE_TO on the command's coordinate.
int do_pos(tav_nc_state_struc &s) {
  iwes_state_struc &w = W(s);
  const tav_nc_cmd_struc &c = nc_cur(s);
  tav_nc_pos_struc xy = zero_undef(c.pos[0]);
  if (s.repeat_pend) {
    s.repeat_xform.dx = xy.x;
    s.repeat_xform.dy = xy.y;
    return 0;
  }
  if (s.state[DRL_STATE_ROUT]) {
    tav_nc_pos_struc target{s.pos.x + xy.x, s.pos.y + xy.y};
    w.arc_pend = 0;
    if (w.armed) {
      switch (w.wmode) {
        case IWES_MODE_CIRCLE: GEN_TRY(drill_circle(s)); break;
        case IWES_MODE_LINEAR: {
          w.prev_pos = s.pos;
          tav_nc_pos_struc from = s.pos;
          s.pos = target;
          GEN_TRY(nc_line_at(s, from, target, true));
          break;
        }
        case IWES_MODE_CENTRE: {
          double d = 0.0;
          GEN_TRY(iwes_point_line_dist(s.pos, target, w.centre, &d));
          GEN_TRY(arc_centre(s, target, w.centre, d < 0.0 ? 1 : 0));
          break;
        }
        case IWES_MODE_TANGENT: GEN_TRY(arc_tangent(s, target)); break;
        case IWES_MODE_RADIUS: GEN_TRY(arc_radius(s, target, w.arc_cw, w.big_arc)); break;
        default: GEN_CHECK((s.state[DRL_STATE_DRILL]), s.prof->st_internal);
      }
    }
    w.wmode = IWES_MODE_LINEAR;
    return 0;
  }
  if (s.state[DRL_STATE_DRILL]) {
    if (w.wmode != IWES_MODE_DRILL) return gen__log_internal("0", __FILE__, __LINE__, s.prof->st_internal);
    GEN_TRY(nc_drill_hole(s, c.pos[0]));
    w.last_hole = s.pos;
  }
  return 0;
}

// ---- handlers -----------------------------------------------------------------------
int pos(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, pos);
  return do_pos(s);
}

int move_to(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, move_to);
  iwes_state_struc &w = W(s);
  if (w.wmode == IWES_MODE_RADIUS && w.arc_pend) {
    w.wmode = IWES_MODE_CIRCLE;
    w.arc_pend = 0;
    GEN_TRY(do_pos(s));
  } else if (w.wmode == IWES_MODE_CIRCLE) {
    GEN_TRY(do_pos(s));
  }
  tav_nc_pos_struc p = nc_cur(s).pos[0];
  return nc_update_pos(s, &p);
}

int drill_mode(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, drill_mode);
  s.state[DRL_STATE_DRILL] = 1;
  s.state[DRL_STATE_ROUT] = 0;
  W(s).wmode = IWES_MODE_DRILL;
  s.comp = COMP_NONE;
  return 0;
}

int tool_select(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, tool_select);
  double v = nc_cur(s).value;
  double t = nc_undef(v) ? -1.0 : std::round(v);
  if (!(t >= 0.0 && t < NC_NUM_TOOLS))
    return gen__log_internal("state.tool < (1 << 12)", __FILE__, __LINE__, s.prof->st_internal);
  s.tool = static_cast<int>(t);
  GEN_TRY(iwes_end_rout_chain());
  s.state[DRL_STATE_DRILL] = 1;
  s.state[DRL_STATE_ROUT] = 0;
  W(s).wmode = IWES_MODE_DRILL;
  return 0;
}

// M39 and M31 to M37 (run while the file is read, on state.tool_cmd):
// diameters in tenths of a millimetre.
int run_tool_cmd(iwes_state_struc &s) {
  const tav_nc_cmd_struc &c = s.tool_cmd;
  int tool = 0, tenths = 0;
  if (c.name == TOOL_DIAMETER) {
    GEN_CHECK(has_xy(c), IWES_ERR_INTERNAL);
    GEN_TRY(iwes_get_int_after(c.text, 'X', &tool));
    GEN_TRY(check_tool(tool));
  } else {
    GEN_CHECK(c.name >= TOOL_DIAMETER_1 && c.name <= TOOL_DIAMETER_7, IWES_ERR_INTERNAL);
    tool = c.name - TOOL_DIAMETER_1 + 1;
  }
  GEN_TRY(iwes_get_int_after(c.text, 'Y', &tenths));
  double mm = tenths * 0.1;
  NEED(s, mm >= 0.0);
  int size = 0;
  GEN_TRY(nc_to_db(s, mm / 25.4, &size));
  s.tool_size[tool] = size;
  if (c.name == TOOL_DIAMETER) rd::debug(s.debug, "Tool %d has diameter %f mm\n", tool, mm);
  else rd::debug(s.debug, "Tool %d set to diameter %f mm\n", tool, mm);
  return 0;
}

int tool_diameter(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, tool_diameter);
  W(s).tool_cmd = nc_cur(s);
  return run_tool_cmd(W(s));
}

int comp_diam(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, comp_diam);
  const tav_nc_cmd_struc &c = nc_cur(s);
  GEN_CHECK(has_xy(c), s.prof->st_internal);
  int tool = 0, y = 0;
  GEN_TRY(iwes_get_int_after(c.text, 'X', &tool));
  GEN_TRY(check_tool(tool));
  GEN_TRY(iwes_get_int_after(c.text, 'Y', &y));
  s.tool = tool;
  // The side by the sign of Y, as the words table gives it (0 none).
  static_assert(int(NC_COMP_RIGHT) == int(COMP_RIGHT) && int(NC_COMP_LEFT) == int(COMP_LEFT), "one numbering of the sides");
  int comp = COMP_NONE;
  for (int v = NC_COMP_RIGHT; v < NC_COMP_VALUES; v++)
    if (y != 0 && (y > 0) == (nc_wes_words.comp_y[v] > 0)) comp = v;
  return iwes_set_comp(comp);
}

int linear_mode(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, linear_mode);
  if (s.state[DRL_STATE_DRILL]) {
    s.state[DRL_STATE_DRILL] = 0;
    s.state[DRL_STATE_ROUT] = 1;
    W(s).wmode = IWES_MODE_LINEAR;
  }
  W(s).armed = 1;
  return 0;
}

int circular_mode(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, circular_mode);
  iwes_state_struc &w = W(s);
  const tav_nc_cmd_struc &c = nc_cur(s);
  s.state[DRL_STATE_DRILL] = 0;
  s.state[DRL_STATE_ROUT] = 1;
  NEED(s, has_xy(c));
  w.armed = 1;
  s.radius = std::fabs(c.pos[0].x);
  w.arc_cw = c.pos[0].x < 0.0;
  w.centre = nc_undef_pos();
  int k = 0;
  GEN_TRY(iwes_get_int_after(c.text, 'Y', &k));
  if (k == -2) {
    w.wmode = IWES_MODE_CIRCLE;
  } else {
    w.wmode = IWES_MODE_RADIUS;
    w.big_arc = w.arc_pend = k < 0;
  }
  return 0;
}

int circular_center_mode(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, circular_center_mode);
  iwes_state_struc &w = W(s);
  const tav_nc_cmd_struc &c = nc_cur(s);
  NEED(s, s.state[DRL_STATE_ROUT]);
  NEED(s, has_xy(c));
  w.wmode = IWES_MODE_CENTRE;
  w.armed = 1;
  w.centre = {s.pos.x + c.pos[0].x, s.pos.y + c.pos[0].y};
  s.radius = std::hypot(c.pos[0].x, c.pos[0].y);
  return 0;
}

int arc_tangent_mode(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, arc_tangent_mode);
  NEED(s, s.state[DRL_STATE_ROUT]);
  s.state[DRL_STATE_DRILL] = 0;
  W(s).wmode = IWES_MODE_TANGENT;
  s.radius = nc_cur(s).pos[0].x;
  return 0;
}

int rectangle(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, rectangle);
  const tav_nc_cmd_struc &c = nc_cur(s);
  NEED(s, s.state[DRL_STATE_ROUT]);
  s.state[DRL_STATE_DRILL] = 0;
  NEED(s, has_xy(c));
  tav_nc_pos_struc o = s.pos;
  double x = c.pos[0].x, y = c.pos[0].y;
  const tav_nc_pos_struc corner[4] = {{o.x + x, o.y}, {o.x + x, o.y + y}, {o.x, o.y + y}, o};
  for (const tav_nc_pos_struc &p : corner) {
    tav_nc_pos_struc from = s.pos;
    s.pos = p;
    GEN_TRY(nc_line_at(s, from, p, true));
  }
  return 0;
}

int dual_inline_pack(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, dual_inline_pack);
  NEED(s, s.state[DRL_STATE_DRILL]);
  NEED(s, has_xy(nc_cur(s)));
  return drill_dual(s, nc_cur(s).pos[0]);
}

// M11: the pitch of dual-inline packages; one of 0 or below is refused (the
// grid snap divides by it).
int dual_inline_space(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, dual_inline_space);
  double x = nc_cur(s).pos[0].x;
  if (nc_undef(x)) return 0;
  NEED(s, x > 0.0);
  W(s).dual_space = x;
  return 0;
}

// M12: a row of n holes whose first is the last drilled hole and whose last
// is the current position.
int drill_row(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, drill_row);
  iwes_state_struc &w = W(s);
  NEED(s, s.state[DRL_STATE_DRILL]);
  NEED(s, has_xy(nc_cur(s)));
  int n = 0;
  GEN_TRY(iwes_get_int_after(nc_cur(s).text, 'X', &n));
  NEED(s, n >= 1 && n <= NC_MAX_COUNT);
  tav_nc_pos_struc a = w.last_hole, b = s.pos;
  for (int i = 1; i < n; i++) {
    double t = static_cast<double>(i) / (n - 1);
    GEN_TRY(add_hole(s, {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)}));
  }
  return 0;
}

int begin_patt(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, begin_patt);
  iwes_state_struc &w = W(s);
  GEN_TRY(nc_patt_free(s));
  if (w.num_offs >= IWES_MAX_OFFSETS) return gen__log_status_check(s.prof->st_internal, __FILE__, __LINE__);
  w.patt_offs[w.num_offs++] = zero_undef(nc_cur(s).pos[0]);
  s.bp_line = s.cmd.pc + 1;
  return 0;
}

int repeat_mirrored(tav_nc_state_struc &s, bool mx, bool my) {
  s.repeat_pend = 1;
  s.repeat_line = nc_cur(s).line;
  s.repeat_xform = nc_identity();
  s.repeat_xform.mirror_x = mx;
  s.repeat_xform.mirror_y = my;
  return 0;
}

int repeat_patt_xmir(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, repeat_patt_xmir);
  return repeat_mirrored(s, true, false);
}

int repeat_patt_ymir(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, repeat_patt_ymir);
  return repeat_mirrored(s, false, true);
}

int repeat_patt_xymir(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, repeat_patt_xymir);
  return repeat_mirrored(s, true, true);
}

int zero_set(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, zero_set);
  tav_nc_pos_struc p = zero_undef(nc_cur(s).pos[0]);
  s.xform.dx += s.pos.x - p.x;
  s.xform.dy += s.pos.y - p.y;
  return 0;
}

int rout_retract(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, rout_retract);
  s.state[DRL_STATE_ROUT] = 1;
  s.state[DRL_STATE_DRILL] = 0;
  GEN_TRY(iwes_set_comp(COMP_NONE));
  tav_nc_pos_struc p = nc_cur(s).pos[0];
  GEN_TRY(nc_update_pos(s, &p));
  W(s).armed = 0;
  return 0;
}

int table_feed_rate(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, table_feed_rate);
  double v = nc_cur(s).value;
  if (nc_undef(v)) return gen__log_status_check(s.prof->st_internal, __FILE__, __LINE__);
  v = std::trunc(v);
  W(s).feed = v > 1e9 ? 1000000000 : v < -1e9 ? -1000000000 : static_cast<int>(v);
  return 0;
}

int z_axis_rout_pos(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, z_axis_rout_pos);
  W(s).armed = 1;
  return 0;
}

} // namespace

using namespace nc_slot;
#define MXY(n) {CODE('M'), NUM(n), XY, END}

// Form table iwes_cmd_forms, tried in this order; the first match wins. An
// M code whose form has a coordinate matches only with one.
extern const tav_nc_form_struc iwes_cmd_forms[] = {
    {REPEAT_PATT_OFFSET, {CODE('M'), NUM(6), END, END}},
    {REPEAT_PATT_XMIR, {CODE('M'), NUM(7), END, END}},
    {REPEAT_PATT_YMIR, {CODE('M'), NUM(8), END, END}},
    {REPEAT_PATT_XYMIR, {CODE('M'), NUM(9), END, END}},
    {POS, {XY, END, END, END}},
    {SPINDLE_RPM, MXY(38)},
    {TOOL_DIAMETER, MXY(nc_wes_words.tool_size)},
    {CIRCULAR_MODE, MXY(nc_wes_words.radius)},
    {CIRCULAR_CENTER_MODE, MXY(nc_wes_words.centre)},
    {DRILL_MODE, {CODE('M'), NUM(1), END, END}},
    {MOVE_TO, MXY(nc_wes_words.move)},
    {DUAL_INLINE_PACK, MXY(10)},
    {DUAL_INLINE_SPACE, MXY(11)},
    {BEGIN_PATT, MXY(4)},
    {END_PATT, MXY(5)},
    {DRILL_ROW, MXY(12)},
    {LINEAR_MODE, {CODE('M'), NUM(nc_wes_words.down), END, END}},
    {ARC_TANGENT, MXY(18)},
    {RECTANGLE, MXY(19)},
    {TOOL_SELECT, {CODE(nc_wes_words.tool), ANY, END, END}},
    {ZERO_SET, MXY(13)},
    {OPTIONAL_STOP, MXY(2)},
    {TOOL_DIAMETER_1, MXY(31)},
    {TOOL_DIAMETER_2, MXY(32)},
    {TOOL_DIAMETER_3, MXY(33)},
    {TOOL_DIAMETER_4, MXY(34)},
    {TOOL_DIAMETER_5, MXY(35)},
    {TOOL_DIAMETER_6, MXY(36)},
    {TOOL_DIAMETER_7, MXY(37)},
    {COMP_DIAM, MXY(nc_wes_words.comp)},
    {MAX_HITS, MXY(30)},
    {NUM_CMDS, {END, END, END, END}}};
static_assert(sizeof(iwes_cmd_forms) / sizeof(iwes_cmd_forms[0]) == 32, "31 Wessel forms and the end row");

#undef MXY

extern const tav_nc_handler_fn iwes_cmd_handlers[IWES_NUM_CMDS] = {
    begin_patt,               // BEGIN_PATT
    circular_mode,            // CIRCULAR_MODE
    circular_center_mode,     // CIRCULAR_CENTER_MODE
    drill_mode,               // DRILL_MODE
    move_to,                  // MOVE_TO
    drill_row,                // DRILL_ROW
    dual_inline_pack,         // DUAL_INLINE_PACK
    dual_inline_space,        // DUAL_INLINE_SPACE
    ipda_no_effect,           // NOP
    ipda_end_patt,            // END_PATT
    ipda_begin_patt,          // END_STEP_REPEAT: frees the store, the pattern starts after it
    linear_mode,              // LINEAR_MODE
    ipda_no_effect,           // OPTIONAL_STOP
    ipda_repeat_patt_offset,  // REPEAT_PATT_OFFSET
    repeat_patt_xmir,         // REPEAT_PATT_XMIR
    repeat_patt_ymir,         // REPEAT_PATT_YMIR
    repeat_patt_xymir,        // REPEAT_PATT_XYMIR
    arc_tangent_mode,         // ARC_TANGENT
    rectangle,                // RECTANGLE
    rout_retract,             // ROUT_RETRACT
    table_feed_rate,          // TABLE_FEED_RATE
    tool_select,              // TOOL_SELECT
    tool_diameter,            // TOOL_DIAMETER
    tool_diameter,            // TOOL_DIAMETER_1
    tool_diameter,            // TOOL_DIAMETER_2
    tool_diameter,            // TOOL_DIAMETER_3
    tool_diameter,            // TOOL_DIAMETER_4
    tool_diameter,            // TOOL_DIAMETER_5
    tool_diameter,            // TOOL_DIAMETER_6
    tool_diameter,            // TOOL_DIAMETER_7
    ipda_zero_preset,         // ZERO_PRESET
    zero_set,                 // ZERO_SET
    z_axis_rout_pos,          // Z_AXIS_ROUT_POS
    pos,                      // POS
    ipda_no_effect,           // SPINDLE_RPM
    ipda_no_effect,           // MAX_HITS
    comp_diam,                // COMP_DIAM
};

extern const char *const iwes_cmd_names[IWES_NUM_CMDS] = {
    "BEGIN_PATT", "CIRCULAR_MODE", "CIRCULAR_CENTER_MODE", "DRILL_MODE", "MOVE_TO", "DRILL_ROW",
    "DUAL_INLINE_PACK", "DUAL_INLINE_SPACE", "NOP", "END_PATT", "END_STEP_REPEAT", "LINEAR_MODE",
    "OPTIONAL_STOP", "REPEAT_PATT_OFFSET", "REPEAT_PATT_XMIR", "REPEAT_PATT_YMIR", "REPEAT_PATT_XYMIR",
    "ARC_TANGENT", "RECTANGLE", "ROUT_RETRACT", "TABLE_FEED_RATE", "TOOL_SELECT", "TOOL_DIAMETER",
    "TOOL_DIAMETER_1", "TOOL_DIAMETER_2", "TOOL_DIAMETER_3", "TOOL_DIAMETER_4", "TOOL_DIAMETER_5",
    "TOOL_DIAMETER_6", "TOOL_DIAMETER_7", "ZERO_PRESET", "ZERO_SET", "Z_AXIS_ROUT_POS", "POS", "SPINDLE_RPM",
    "MAX_HITS", "COMP_DIAM"};

bool iwes_is_tool_diameter(const tav_nc_cmd_struc &cmd) {
  return cmd.name >= TOOL_DIAMETER && cmd.name <= TOOL_DIAMETER_7;
}

int iwes_run_tool_cmd(iwes_state_struc &s) { return run_tool_cmd(s); }

int iwes_point_line_dist(tav_nc_pos_struc ps, tav_nc_pos_struc pe, tav_nc_pos_struc pt, double *dist_p) {
  GEN_CHECK(GEN_PTR_OK(dist_p), IWES_ERR_INTERNAL);
  *dist_p = side(ps, pe, pt);
  return 0;
}

int iwes_snap_to_grid(double *val_p, double step) {
  GEN_CHECK(GEN_PTR_OK(val_p), IWES_ERR_INTERNAL);
  int v = 0, st = 0;
  if (!rd::round32(*val_p * kDbPerInch, &v) || !rd::round32(step * kDbPerInch, &st) || st <= 0)
    return IWES_ERR_STATE;
  long long q = v / st, r = v % st;
  long long res = q * st;
  if (std::llabs(r) > st / 2) res += v < 0 ? -st : st;
  *val_p = static_cast<double>(res) / kDbPerInch;
  return 0;
}
