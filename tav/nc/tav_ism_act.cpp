// Actions of the Sieb & Meyer command table (tools, skipping, compensation,
// moves, slots, G1/G2/G3 routs, circles and circle and rectangle cycles, the
// V1/V2/W hole patterns, the M50 to M90 repeat words) and the writers of
// holes, rout lines, arcs and circles with their .comp and .rout_chain.
#include <cmath>

#include "dml/dml.h"
#include "gen/gen.h"
#include "mat/mat.h"
#include "nc/tav_ism.h"
#include "readers/rd_frame.h"

// Turns the parsed words of a program line into drill and rout features of the layer, working on
// the one global reader state. An action resolves the statement's coordinate, updates the modes
// (drill, linear, cw, ccw, compensation, open pattern, pending slot) and hands untransformed
// program coordinates to a writer. The writer stores the new position first; then, if the
// statement may write, it applies the repeat transform and adds the feature. Inside an open block
// the actions still keep position and modes current while nothing is drawn. Hole patterns and
// repeat words can instead add transforms to the block's list of repeats.
#define S ism_state

namespace {

const ism_eform_struc kIdentity{0.0, 0.0, 0, 0, 0, 0, 0};

// Features are written during a replay, or outside every block, and only
// while the statement cuts.
bool writing() { return S.level == 0 && S.st && S.st->cut == 1; }

// Turns a failed condition on the input into a logged ISM_ERR_INTERNAL, so that callers can wrap
// it in GEN_TRY and stop the statement.
int need(bool ok) { return ok ? 0 : gen__log_internal("value given", __FILE__, __LINE__, ISM_ERR_INTERNAL); }

// The undefined marker is tested before scaling, so a missing coordinate is reported as an error
// and never reaches the layer as a far-off point.
int to_db(double inches, int *db) {
  if (ism_undef(inches) || !rd::round32(inches * GEN_DB_PER_INCH, db))
    return gen__log_internal("coordinate in range", __FILE__, __LINE__, ISM_ERR_INTERNAL);
  return 0;
}

int point_db(ism_pos_struc p, int *x, int *y) {
  GEN_TRY(to_db(p.x, x));
  return to_db(p.y, y);
}

// The starting record of the writers: round symbol, current tool number and size. The masks keep
// the values within their bit fields; coordinates stay zero until the writer fills them, and
// ism_drill_circle also replaces the size.
dml_feat_struc tool_feature(int type) {
  dml_feat_struc f{};
  f.flags.type = static_cast<unsigned>(type) & 0xf;
  f.flags.sym_type = DML_F_SYM_ROUND;
  f.flags.dcode = static_cast<unsigned>(S.tool) & 0xfff;
  // Before the first tool selection there is no table entry: the default size.
  f.sym = S.tool >= 0 && S.tool < ISM_NUM_TOOLS ? S.tool_size[S.tool] : ISM_DEF_SIZE;
  f.ind = -1;
  return f;
}

// The work count comes first, so a program with runaway repeats stops at the limit before another
// feature is added.
int add_feature(const dml_feat_struc &f, int *ind) {
  GEN_TRY(ism_count_work());
  return rd::emit(S.layer, f, S.line_num - 1, ind);
}

// .comp through the transform, then the chain number.
int set_rout_attrs(int ind, const ism_eform_struc *form) {
  int comp = S.comp;
  GEN_TRY(ism_xform_comp(form, &comp));
  // A transform result outside the three known values falls back to no compensation, because comp
  // indexes comp_atr on the next line.
  if (comp < ISM_COMP_NONE || comp > ISM_COMP_LEFT) comp = ISM_COMP_NONE;
  GEN_TRY(dml__fatr_set_f(S.layer, &S.comp_atr[comp], ind, 0, 0));
  if (!S.chain_on) return 0;
  // A negative chain number means that the last chain has ended. The first rout after that takes
  // the positive value as its new number, and the routs that follow keep it until the chain is
  // ended again.
  if (S.chain < 0) S.chain = -S.chain;
  // The compensation before the transform is remembered, since ism_set_comp compares it with the
  // value the program sets, not with a mirrored one.
  S.last_rout_comp = S.comp;
  S.chain_atr.list[0].ival = S.chain;
  return dml__fatr_set_f(S.layer, &S.chain_atr, ind, 0, 0);
}

// The statement's first coordinate resolved (absent when it has none).
int target(const ism_statement_struc *st, ism_pos_struc *p) {
  *p = st->num_coords > 0 ? st->coords[0] : ism_undef_pos();
  return ism_update_pos(p);
}

// An offset as written; an axis not given is 0.
ism_eform_struc offset_form(const ism_statement_struc *st) {
  // Reads the first coordinate without a check, so the caller must have made sure that the
  // statement has one, as repeat_word does.
  ism_eform_struc f = kIdentity;
  f.dx = ism_undef(st->coords[0].x) ? 0.0 : st->coords[0].x;
  f.dy = ism_undef(st->coords[0].y) ? 0.0 : st->coords[0].y;
  return f;
}

bool is_repeat_word(ism_action_fn a) {
  return a == ism_act_m50 || a == ism_act_m60 || a == ism_act_m70 || a == ism_act_m80 || a == ism_act_m90;
}

int check_st(const ism_statement_struc *st) {
  GEN_CHECK(GEN_PTR_OK(st), ISM_ERR_INTERNAL);
  return 0;
}

} // namespace

// ---- writers ------------------------------------------------------------------------
int ism_drill_hole(ism_pos_struc p, const ism_eform_struc *form) {
  GEN_CHECK(GEN_PTR_OK(form), ISM_ERR_INTERNAL);
  S.pos = p;
  if (!writing()) return 0;
  GEN_TRY(ism_xform_pos(form, &p));
  rd::debug(S.debug, "drill_hole( (%f,%f))\n", p.x, p.y);
  dml_feat_struc f = tool_feature(DML_F_TYPE_PAD);
  GEN_TRY(point_db(p, &f.x, &f.y));
  return add_feature(f, nullptr);
}

// A slot is written as a line without rout attributes, so it gets neither .comp nor a chain number
// and does not open a new chain.
int ism_drill_line(ism_pos_struc a, ism_pos_struc b, int slot, const ism_eform_struc *form) {
  GEN_CHECK(GEN_PTR_OK(form), ISM_ERR_INTERNAL);
  S.pos = b;
  if (!writing()) return 0;
  GEN_TRY(ism_xform_pos(form, &a));
  GEN_TRY(ism_xform_pos(form, &b));
  rd::debug(S.debug, "drill_line((%f,%f), (%f,%f), %d)\n", a.x, a.y, b.x, b.y, slot);
  dml_feat_struc f = tool_feature(DML_F_TYPE_LINE);
  GEN_TRY(point_db(a, &f.xs, &f.ys));
  GEN_TRY(point_db(b, &f.xe, &f.ye));
  int ind = -1;
  GEN_TRY(add_feature(f, &ind));
  if (!slot) GEN_TRY(set_rout_attrs(ind, form));
  return 0;
}

// Written as a single round pad and not as a rout, so it gets no .comp or chain number; the
// position ends at the centre.
int ism_drill_circle(ism_pos_struc c, double radius, const ism_eform_struc *form) {
  GEN_CHECK(GEN_PTR_OK(form), ISM_ERR_INTERNAL);
  S.pos = c;
  if (!writing()) return 0;
  GEN_TRY(ism_xform_pos(form, &c));
  rd::debug(S.debug, "drill_circle( (%f,%f) , %f)\n", c.x, c.y, radius);
  dml_feat_struc f = tool_feature(DML_F_TYPE_PAD);
  GEN_TRY(to_db(radius, &f.sym));
  GEN_TRY(point_db(c, &f.x, &f.y));
  return add_feature(f, nullptr);
}

// dir is 1 for clockwise and 0 for counter-clockwise, and the transform may change it. An open arc
// ignores centre and derives its own from the two end points and the radius. Equal end points mean
// a full circle, where the end points alone cannot fix a centre, so the caller must give one, even
// when nothing is written.
int ism_drill_arc(ism_pos_struc a, ism_pos_struc b, const ism_pos_struc *centre, double radius, int dir,
                  const ism_eform_struc *form) {
  GEN_CHECK(GEN_PTR_OK(form), ISM_ERR_INTERNAL);
  S.pos = b;
  if (ism_undef(radius)) radius = S.last_radius;
  bool closed = a.x == b.x && a.y == b.y;
  if (closed) GEN_CHECK(GEN_PTR_OK(centre), ISM_ERR_INTERNAL);
  if (!writing()) return 0;
  GEN_TRY(need(!ism_undef(radius) && std::isfinite(radius)));
  GEN_TRY(ism_xform_dir(form, &dir));
  GEN_TRY(ism_xform_pos(form, &a));
  GEN_TRY(ism_xform_pos(form, &b));
  ism_pos_struc c{(a.x + b.x) / 2.0, (a.y + b.y) / 2.0};
  if (closed) {
    c = *centre;
    GEN_TRY(ism_xform_pos(form, &c));
  } else {
    mat_int_struc ir{};
    GEN_TRY(mat__int_construct(&ir, 2));
    // The possible centres lie at distance radius from both end points, so they are where two
    // circles of that radius around a and b meet. One meeting point means a half circle. With
    // none, c stays the midpoint set above.
    int st = mat__int_dcircle2dcircle_tol(a.x, a.y, radius, b.x, b.y, radius, 0.000001, &ir);
    if (!st && ir.num == 1) {
      c = {ir.pts[0].x, ir.pts[0].y};
    } else if (!st && ir.num == 2) {
      // Of two possible centres the one whose arc has the smaller bounding box wins, which picks
      // the short way round; the squared area orders the boxes just as the area would.
      // Counter-clockwise from (0,0) to (1,1) with radius 1 the centres are (0,1) and (1,0): the
      // first gives a quarter arc, the second a three-quarter arc, so (0,1) is taken. On a tie the
      // second point is used.
      double area[2] = {0, 0};
      for (int k = 0; k < 2 && !st; k++) {
        mat_dcurve_struc arc{};
        arc.xs = a.x;
        arc.ys = a.y;
        arc.xe = b.x;
        arc.ye = b.y;
        arc.xc = ir.pts[k].x;
        arc.yc = ir.pts[k].y;
        arc.cw = dir == 1;
        mat_dlimits_struc box{};
        st = mat__trans_dcurve_limits(&arc, radius, &box);
        double w = box.xmax - box.xmin, h = box.ymax - box.ymin;
        area[k] = w * w * h * h;
      }
      int k = area[0] < area[1] ? 0 : 1;
      c = {ir.pts[k].x, ir.pts[k].y};
    } else if (!st && ir.num != 0) {
      mat__int_destruct(&ir);
      return gen__log_internal("0", __FILE__, __LINE__, ISM_ERR_INTERNAL);
    }
    // The intersection list is released before the status is tested, so a failure in the calls
    // above does not leak it.
    mat__int_destruct(&ir);
    GEN_TRY(st);
  }
  rd::debug(S.debug, "drill_arc( (%f,%f) , (%f,%f),\n", a.x, a.y, b.x, b.y);
  rd::debug(S.debug, "          c = (%f,%f)\n", c.x, c.y);
  rd::debug(S.debug, "          radius = %f)\n", radius);
  dml_feat_struc f = tool_feature(DML_F_TYPE_ARC);
  f.flags.cw = dir == 1 ? 1 : 0;
  GEN_TRY(point_db(a, &f.xs, &f.ys));
  GEN_TRY(point_db(b, &f.xe, &f.ye));
  GEN_TRY(point_db(c, &f.xc, &f.yc));
  int ind = -1;
  GEN_TRY(add_feature(f, &ind));
  return set_rout_attrs(ind, form);
}

// ---- tools, modes, skipping, compensation ------------------------------------------------
int ism_end_rout_chain() {
  // Maps an open chain n to -1 - n, which set_rout_attrs later turns into n + 1: chain 3 becomes
  // -4, and the next rout starts chain 4. A chain that has already ended is left alone, so
  // repeated calls do not skip numbers.
  if (S.chain >= 0) S.chain = -1 - S.chain;
  return 0;
}

int ism_set_comp(int comp) {
  GEN_CHECK((comp >= ISM_COMP_NONE) && (comp <= ISM_COMP_LEFT), ISM_ERR_INTERNAL);
  S.comp = comp;
  // Routs with different compensation must not share a chain. Switching off and back on also
  // splits it: the first change ends the chain, and returning to the old value does not reopen it.
  if (comp != S.last_rout_comp) GEN_TRY(ism_end_rout_chain());
  return 0;
}

// Goes back to drill mode with compensation off and clears cut, so the rest of this statement
// moves the position without writing features.
int ism_act_tool_zero(ism_statement_struc *st) {
  GEN_TRY(check_st(st));
  S.drill = 1;
  S.linear = S.cw = S.ccw = 0;
  st->cut = 0;
  return ism_set_comp(ISM_COMP_NONE);
}

int ism_act_tool_select(ism_statement_struc *st) {
  GEN_TRY(check_st(st));
  // Here cur is an index into the letters, not the actions. While skipping, or when the letter has
  // no number, n is -1 and the word acts as tool zero.
  int n = S.skipping || st->cur < 0 || st->cur >= st->num_letters ? -1 : st->numbers[st->cur];
  GEN_TRY(ism_end_rout_chain());
  if (n == -1) return ism_act_tool_zero(st);
  // Number 0 or one above 99 leaves the current tool in place, though the rout chain has already
  // been ended.
  if (n >= 1 && n <= 99) {
    S.tool = n;
    // A negative size marks a tool without one; it becomes 0 so that no negative symbol size gets
    // into a feature.
    if (S.tool_size[n] < 0) S.tool_size[n] = 0;
  }
  return 0;
}

int ism_act_absolute(ism_statement_struc *) {
  S.axy.coord = 0;
  return 0;
}

int ism_act_incremental(ism_statement_struc *) {
  S.axy.coord = 1;
  return 0;
}

int ism_act_skip_toggle(ism_statement_struc *) {
  S.skipping = !S.skipping;
  return 0;
}

int ism_act_skip_end(ism_statement_struc *) {
  S.skipping = 0;
  return 0;
}

int ism_act_comp_off(ism_statement_struc *) { return ism_set_comp(ISM_COMP_NONE); }
int ism_act_comp_left(ism_statement_struc *) { return ism_set_comp(ISM_COMP_LEFT); }
int ism_act_comp_right(ism_statement_struc *) { return ism_set_comp(ISM_COMP_RIGHT); }

// ---- moves and routs -------------------------------------------------------------------------
int ism_act_m97(ism_statement_struc *st) {
  GEN_TRY(check_st(st));
  if (st->num_coords == 0) return 0;
  ism_pos_struc p;
  // The resolved point is not used: the call is made for the effect ism_update_pos has on the
  // reader state, and no feature is written.
  return target(st, &p);
}

int ism_act_m98(ism_statement_struc *st) { return ism_act_m97(st); }

int ism_act_g85(ism_statement_struc *st) {
  GEN_TRY(check_st(st));
  ism_pos_struc p;
  GEN_TRY(target(st, &p));
  // Nothing is drawn yet. The slot runs from the position reached here to the next plain position,
  // where ism_act_pos writes it and clears the flag.
  S.slot_pending = 1;
  return 0;
}

int ism_act_pos(ism_statement_struc *st) {
  GEN_TRY(check_st(st));
  GEN_TRY(need(st->num_coords > 0));
  // prev is copied before target runs, so it holds the position before this statement whatever
  // resolving the coordinate does to S.pos.
  ism_pos_struc prev = S.pos, p;
  GEN_TRY(target(st, &p));
  // The order of these tests is the priority: an open pattern takes the position as its end
  // corner, then a pending slot takes it as its end, and only then does the drill or rout mode
  // decide.
  if (S.pattern_open) {
    S.pattern_open = 0;
    S.pattern_end = p;
    return ism_flush_hole_pattern(st);
  }
  if (S.slot_pending) {
    S.slot_pending = 0;
    return ism_pos_full(prev) ? ism_drill_line(prev, p, 1, st->eform) : 0;
  }
  if (S.drill) return ism_drill_hole(p, st->eform);
  // A line or arc needs a known start, so the first position of a program in rout mode just sets
  // the place to start from.
  if (!ism_pos_full(prev)) return 0;
  if (S.linear) return ism_drill_line(prev, p, 0, st->eform);
  if (S.cw || S.ccw) return ism_drill_arc(prev, p, nullptr, S.last_radius, S.cw ? 1 : 0, st->eform);
  return 0;
}

int ism_act_linear(ism_statement_struc *st) {
  GEN_TRY(check_st(st));
  // Without a full position the mode is left unchanged as well, unlike in arc(), which sets its
  // mode before this test.
  if (!ism_pos_full(S.pos)) return 0;
  S.linear = 1;
  S.drill = S.cw = S.ccw = 0;
  if (st->num_coords == 0) return 0;
  ism_pos_struc prev = S.pos, p;
  GEN_TRY(target(st, &p));
  return ism_drill_line(prev, p, 0, st->eform);
}

namespace {
int arc(ism_statement_struc *st, int dir) {
  GEN_TRY(check_st(st));
  S.cw = dir == 1;
  S.ccw = dir == 0;
  S.drill = S.linear = 0;
  if (!ism_pos_full(S.pos) || st->num_coords == 0) return 0;
  ism_pos_struc prev = S.pos, p;
  GEN_TRY(target(st, &p));
  double r = st->r;
  if (ism_undef(r)) {
    GEN_TRY(need(!(ism_undef(st->i) && ism_undef(st->j))));
    double i = st->i, j = st->j;
    GEN_TRY(ism_get_ij(&i, &j));
    r = std::sqrt(i * i + j * j);
  }
  GEN_TRY(ism_get_radius(&r));
  return ism_drill_arc(prev, p, nullptr, r, dir, st->eform);
}

// The r of the statement, else the last radius; one of them must be given.
int radius_of(const ism_statement_struc *st, double *r) {
  *r = st->r;
  GEN_TRY(ism_get_radius(r));
  return need(!ism_undef(*r));
}

// Routs a full circle around the coordinate, starting and ending at the rim point c.x + side * r:
// with centre (2,1) and radius 0.5 that is (2.5,1) for side 1 and (1.5,1) for side -1. The
// position ends there, not at the centre. Drill mode goes off, but linear, cw and ccw keep their
// values for later positions.
int circle_cycle(ism_statement_struc *st, int comp, double side, int dir) {
  GEN_TRY(check_st(st));
  S.drill = 0;
  ism_pos_struc c;
  GEN_TRY(target(st, &c));
  double r = 0;
  GEN_TRY(radius_of(st, &r));
  GEN_TRY(need(ism_pos_full(c)));
  // Must come before the arc is written, because set_rout_attrs reads S.comp; the new compensation
  // stays in force after the cycle.
  GEN_TRY(ism_set_comp(comp));
  ism_pos_struc s{c.x + side * r, c.y};
  return ism_drill_arc(s, s, &c, r, dir, st->eform);
}

int rect_cycle(ism_statement_struc *st, bool g49) {
  GEN_TRY(check_st(st));
  S.drill = 0;
  ism_pos_struc c;
  GEN_TRY(target(st, &c));
  double w = ISM_UNDEF, h = ISM_UNDEF;
  if (!ism_undef(st->r)) {
    w = h = st->r;
    GEN_TRY(ism_get_radius(&w));
  } else {
    GEN_TRY(need(!(ism_undef(st->i) && ism_undef(st->j))));
    w = st->i;
    h = st->j;
    GEN_TRY(ism_get_ij(&w, &h));
  }
  // The small negative tolerance lets rounding noise around zero pass.
  GEN_TRY(need(!ism_undef(w) && !ism_undef(h) && w >= -0.000001 && h >= -0.000001));
  GEN_TRY(need(ism_pos_full(c)));
  // From here w and h are half sizes. I 2 and J 1 around (0,0) give corners at x of -1 and 1 and y
  // of -0.5 and 0.5.
  w /= 2.0;
  h /= 2.0;
  GEN_TRY(ism_set_comp(g49 ? ISM_COMP_LEFT : ISM_COMP_RIGHT));
  // The first corner is repeated as the fifth point so that four lines close the outline. Both
  // orders begin at the lower left, and the position ends there.
  const ism_pos_struc ccw[5] = {
      {c.x - w, c.y - h}, {c.x + w, c.y - h}, {c.x + w, c.y + h}, {c.x - w, c.y + h}, {c.x - w, c.y - h}};
  const ism_pos_struc cw[5] = {
      {c.x - w, c.y - h}, {c.x - w, c.y + h}, {c.x + w, c.y + h}, {c.x + w, c.y - h}, {c.x - w, c.y - h}};
  const ism_pos_struc *pts = g49 ? ccw : cw;
  for (int k = 0; k < 4; k++) GEN_TRY(ism_drill_line(pts[k], pts[k + 1], 0, st->eform));
  return 0;
}
} // namespace

int ism_act_cw(ism_statement_struc *st) { return arc(st, 1); }
int ism_act_ccw(ism_statement_struc *st) { return arc(st, 0); }

int ism_act_circle(ism_statement_struc *st) {
  GEN_TRY(check_st(st));
  ism_pos_struc c;
  GEN_TRY(target(st, &c));
  double r = 0;
  GEN_TRY(radius_of(st, &r));
  return ism_drill_circle(c, r, st->eform);
}

// Compensation and direction together decide the side of the cutter: left of a counter-clockwise
// path and right of a clockwise one are inside the circle (G45, G46), the other two pairings are
// outside (G47, G48).
int ism_act_g45(ism_statement_struc *st) { return circle_cycle(st, ISM_COMP_LEFT, 1.0, 0); }
int ism_act_g46(ism_statement_struc *st) { return circle_cycle(st, ISM_COMP_RIGHT, -1.0, 1); }
int ism_act_g47(ism_statement_struc *st) { return circle_cycle(st, ISM_COMP_RIGHT, 1.0, 0); }
int ism_act_g48(ism_statement_struc *st) { return circle_cycle(st, ISM_COMP_LEFT, -1.0, 1); }
int ism_act_g49(ism_statement_struc *st) { return rect_cycle(st, true); }
int ism_act_g50(ism_statement_struc *st) { return rect_cycle(st, false); }

// ---- hole patterns -------------------------------------------------------------------------
int ism_act_v1(ism_statement_struc *st) {
  GEN_TRY(check_st(st));
  GEN_TRY(need(st->num_coords > 0));
  GEN_TRY(target(st, &S.pattern_start));
  S.pattern_open = 1;
  S.pattern_mode = ISM_PATT_GRID;
  S.pattern_count = 0;
  return 0;
}

// The first V2 opens a line pattern and resets the pending transform. A V2 met while a pattern is
// open moves the start through that transform and, if its statement holds a repeat word, turns the
// pattern into repeats of the block.
int ism_act_v2(ism_statement_struc *st) {
  GEN_TRY(check_st(st));
  if (S.level >= 2) return 0;
  GEN_TRY(need(st->num_coords > 0));
  if (!S.pattern_open) {
    S.pattern_open = 1;
    S.pattern_mode = ISM_PATT_LINE;
    S.pattern_start = st->coords[0];
    S.pattern_count = 0;
    S.pending = kIdentity;
    return 0;
  }
  GEN_TRY(ism_xform_pos(&S.pending, &S.pattern_start));
  for (int a = 0; a < st->num_actions; a++)
    if (is_repeat_word(st->actions[a])) {
      S.pattern_mode = ISM_PATT_REPEAT;
      S.recording = 0;
      break;
    }
  return 0;
}

int ism_act_w(ism_statement_struc *st) {
  GEN_TRY(check_st(st));
  GEN_TRY(need(st->num_coords > 0));
  // A W with no pattern begun is ignored, since a finished flush leaves the mode at ISM_PATT_NONE.
  if (!S.pattern_open) return S.pattern_mode != ISM_PATT_NONE ? need(false) : 0;
  int count = -1;
  bool found = false;
  for (int l = 0; l < st->num_letters && !found; l++)
    if (st->letters[l] == 'w' && st->numbers[l] != -1) {
      count = st->numbers[l];
      found = true;
    }
  // The upper limit also keeps the later conversion of the count to int in range.
  GEN_TRY(need(found && count <= ISM_MAX_HOLES));
  S.pattern_count = count;
  S.pattern_end = st->coords[0];
  S.pattern_open = 0;
  GEN_TRY(ism_xform_pos(&S.pending, &S.pattern_end));
  return ism_flush_hole_pattern(st);
}

int ism_flush_hole_pattern(ism_statement_struc *st) {
  GEN_TRY(check_st(st));
  int n = static_cast<int>(S.pattern_count);
  switch (S.pattern_mode) {
    case ISM_PATT_GRID:
      if (S.level == 0 && st->cut == 1) GEN_TRY(ism_hole_grid(S.pattern_start, S.pattern_end, n, st->eform));
      break;
    case ISM_PATT_LINE: GEN_TRY(ism_hole_pattern_v2(S.pattern_start, S.pattern_end, n, st->eform)); break;
    // Repeats carry the pending mirror and rotation instead of the transform of this pass, because
    // they are stored for a later replay and not drawn now.
    case ISM_PATT_REPEAT: GEN_TRY(ism_hole_pattern_v2(S.pattern_start, S.pattern_end, n, &S.pending)); break;
    default: return gen__log_internal("0", __FILE__, __LINE__, ISM_ERR_INTERNAL);
  }
  // Set explicitly because the last hole drilled need not be the end corner, and a pattern that
  // wrote nothing has not moved the position at all.
  S.pos = S.pattern_end;
  S.pattern_mode = ISM_PATT_NONE;
  return 0;
}

// Places two parallel rows of holes along the longer side of the rectangle, n holes in a row; a
// square counts as tall. A count of 1 is refused because the step divides by n - 1.
int ism_hole_grid(ism_pos_struc a, ism_pos_struc b, int n, const ism_eform_struc *form) {
  if (!(GEN_PTR_OK(&a) && GEN_PTR_OK(form)))
    return gen__log_internal("((ullong)(pos1) > 1000) && ((ullong)(pos2) > 1000) && ((ullong)(eform) > 1000)",
                             __FILE__, __LINE__, ISM_ERR_INTERNAL);
  GEN_TRY(need(n != 1 && ism_pos_full(a) && ism_pos_full(b)));
  double left = std::fmin(a.x, b.x), bottom = std::fmin(a.y, b.y);
  double w = std::fabs(a.x - b.x), h = std::fabs(a.y - b.y);
  bool tall = w <= h;
  double span = tall ? h : w;
  // Without a count the pitch is 0.1 inch: a span of 0.7 gives 8 holes in a row, 16 in all. A span
  // of 0.72 also gives 8, and the last hole stays at 0.7, short of the corner.
  double count = n > 0 ? n : std::round(span / 0.1) + 1.0;
  double step = n > 0 ? span / (n - 1) : 0.1;
  // Tested while count is still a double, since converting a huge or non-finite value to int is
  // undefined.
  GEN_TRY(need(std::isfinite(count) && count * 2 <= ISM_MAX_HOLES));
  int num = static_cast<int>(count);
  rd::debug(S.debug, "hole_grid((%f,%f) , (%f,%f), %d)\n", a.x, a.y, b.x, b.y, num);
  if (tall) {
    for (int col = 0; col < 2; col++)
      for (int k = 0; k < num; k++) GEN_TRY(ism_drill_hole({left + col * w, bottom + k * step}, form));
  } else {
    for (int k = 0; k < num; k++)
      for (int row = 0; row < 2; row++) GEN_TRY(ism_drill_hole({left + k * step, bottom + row * h}, form));
  }
  return 0;
}

int ism_hole_pattern_v2(ism_pos_struc a, ism_pos_struc b, int n, const ism_eform_struc *form) {
  GEN_CHECK(GEN_PTR_OK(form), ISM_ERR_INTERNAL);
  GEN_TRY(need(n >= 2 && n <= 65002 && ism_pos_full(a) && ism_pos_full(b)));
  // Both ends are included: n of 4 from x 0 to x 3 gives a step of 1 and places at 0, 1, 2 and 3.
  // The lower limit of 2 keeps the divisor above zero.
  double sx = (b.x - a.x) / (n - 1), sy = (b.y - a.y) / (n - 1);
  if (S.pattern_mode == ISM_PATT_LINE) {
    if (S.level > 0) return 0;
    for (int k = 0; k < n; k++) GEN_TRY(ism_drill_hole({a.x + k * sx, a.y + k * sy}, form));
    return 0;
  }
  // In repeat mode no hole is written: one transform per place is added, with its offset moved
  // along the line. Without recorded block text there is nothing to repeat, so none is added.
  ism_eform_struc copy = *form;
  copy.dx += a.x;
  copy.dy += a.y;
  for (int k = 0; k < n; k++) {
    if (S.block_start[S.nest_num] && S.block_len[S.nest_num] > 0) GEN_TRY(ism_eform_add(&copy));
    copy.dx += sx;
    copy.dy += sy;
  }
  return 0;
}

// ---- repeat words --------------------------------------------------------------------------
namespace {
// Shared by the repeat words. With a pattern open, only the pending transform is stored, for V2
// and W to use; otherwise one repeat is added, with the statement's offset and the mirror and
// rotation flags of add.
int repeat_word(ism_statement_struc *st, ism_eform_struc pending, ism_eform_struc add, bool guard_m60) {
  GEN_TRY(check_st(st));
  GEN_TRY(need(st->num_coords > 0));
  if (S.pattern_open) {
    S.pending = pending;
    return 0;
  }
  // An M60 earlier in the statement has already merged the word after it, so running that word too
  // would add a second repeat.
  if (guard_m60 && st->m60_seen) return 0;
  ism_eform_struc f = offset_form(st);
  f.mirror_x = add.mirror_x;
  f.mirror_y = add.mirror_y;
  f.rotation = add.rotation;
  f.late_mirror_y = add.late_mirror_y;
  return ism_eform_add(&f);
}

ism_eform_struc flags(int mx, int my, int rot, int late) { return {0.0, 0.0, mx, my, rot, 0, late}; }
} // namespace

int ism_act_m50(ism_statement_struc *st) { return repeat_word(st, kIdentity, kIdentity, false); }

int ism_act_m60(ism_statement_struc *st) {
  GEN_TRY(check_st(st));
  ism_eform_struc add = flags(0, 0, 1, 0);
  // Looks at the word directly after M60 and folds both into one repeat. With M90, a quarter turn
  // counter-clockwise and a half turn make a clockwise quarter turn: (1,0) goes to (0,1) and then
  // to (0,-1), hence rotation -1. With M70 the mirror is applied before the rotation, so the turn
  // is reversed to give the same result as turning first.
  ism_action_fn next = st->cur + 1 < st->num_actions ? st->actions[st->cur + 1] : nullptr;
  if (next == ism_act_m70) add = flags(1, 0, -1, 0);
  else if (next == ism_act_m80) add = flags(0, 1, 1, 1);
  else if (next == ism_act_m90) add = flags(0, 0, -1, 0);
  int r = repeat_word(st, flags(0, 0, 1, 0), add, false);
  st->m60_seen = 1;
  return r;
}

int ism_act_m70(ism_statement_struc *st) { return repeat_word(st, flags(1, 0, 0, 0), flags(1, 0, 0, 0), true); }
int ism_act_m80(ism_statement_struc *st) { return repeat_word(st, flags(0, 1, 0, 0), flags(0, 1, 0, 0), true); }
// Mirroring both axes is the same as a half turn.
int ism_act_m90(ism_statement_struc *st) { return repeat_word(st, flags(1, 1, 0, 0), flags(1, 1, 0, 0), true); }
