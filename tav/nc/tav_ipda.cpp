// PDA drill and rout programs on the line-form engine: the 52 commands, the
// form table that recognises them, their handlers (shared with the Posalux
// reader where its commands behave alike), the PDA profile, and the entry
// functions of format table B's PDA row. Engine, transforms and emitters
// are tav_nc_engine.cpp, tav_nc_xform.cpp and tav_nc_emit.cpp.
#include "nc/tav_ipda.h"

#include <cmath>
#include <cstring>

#include "dml/dml.h"
#include "gen/gen.h"
#include "readers/readers.h"

namespace {

// The command set, one row per command in the order of its enum: the
// command, the handler that runs it; the commands Posalux shares first. The
// enum, the names and the handler table are made from it.
#define IPDA_COMMANDS(X) \
  IPDA_SHARED_COMMANDS(X) \
  X(ARC_RADIUS,         ipda_arc_radius) \
  X(MIRROR_X_AXIS,      ipda_mirror_x_axis) \
  X(MIRROR_Y_AXIS,      ipda_mirror_y_axis) \
  X(REPEAT_PATT_OFFSET, ipda_repeat_patt_offset) \
  X(ROUTED_CIRCLE_CCW,  ipda_routed_circle_ccw) \
  X(ROUTED_CIRCLE_CW,   ipda_routed_circle_cw) \
  X(SWAP_AXES,          ipda_swap_axes) \
  X(TOOL_DIAMETER,      ipda_tool_diameter) \
  X(Z_AXIS_UP_POS_SPFA, ipda_z_axis_up_pos) \
  X(SPINDLE_RPM,        ipda_no_effect) \
  X(LOOP,               ipda_loop) \
  X(ENDLOOP,            ipda_endloop) \
  X(ROTATE,             ipda_rotate) \
  X(END_ROTATE,         ipda_end_rotate)

// Command enum ipda_cmd_name; the handler table is indexed by it.
enum ipda_cmd_name {
  // IPDA_NUM_CMDS comes after the last command, so it equals the number of commands. It sizes the
  // name and handler tables and marks the end row of the form table.
  IPDA_COMMANDS(NC_COMMAND_ENUM) IPDA_NUM_CMDS
};
// A new row in IPDA_COMMANDS or in the shared list changes this count, so the number here has to
// change with it.
static_assert(IPDA_NUM_CMDS == 52, "52 PDA commands");

const char *const k_cmd_names[IPDA_NUM_CMDS] = {IPDA_COMMANDS(NC_COMMAND_NAME)};

using namespace nc_slot;

// Form table ipda_cmd_forms, tried in this order; the first match wins.
const tav_nc_form_struc k_forms[] = {
    {POS, {XY, END, END, END}},
    {BEGIN_PATT, {CODE('M'), NUM(25), END, END}},
    {CIRCULAR_CCW_MODE, {CODE('G'), NUM(3), END, END}},
    {CIRCULAR_CW_MODE, {CODE('G'), NUM(2), END, END}},
    {CUTTER_COMP_LEFT, {CODE('G'), NUM(41), END, END}},
    {CUTTER_COMP_OFF, {CODE('G'), NUM(40), END, END}},
    {CUTTER_COMP_RIGHT, {CODE('G'), NUM(42), END, END}},
    {DRILL_MODE, {CODE('G'), NUM(81), END, END}},
    {DRILL_MODE, {CODE('G'), NUM(82), END, END}},
    {DRILL_MODE, {CODE('G'), NUM(83), END, END}},
    {END_PATT, {CODE('M'), NUM(24), END, END}},
    {END_PROG_NO_REWIND, {CODE('M'), NUM(2), OXY, END}},
    {END_STEP_REPEAT, {CODE('M'), NUM(27), END, END}},
    {LINEAR_MODE, {CODE('G'), NUM(1), END, END}},
    {MIRROR_X_AXIS, {CODE('M'), NUM(21), END, END}},
    {MIRROR_Y_AXIS, {CODE('M'), NUM(22), END, END}},
    {PROGRAM_HEADER, {CODE('M'), NUM(48), END, END}},
    {REPEAT, {CODE('R'), ANY, END, END}},
    {REPEAT_PATT, {CODE('P'), ANY, XY, END}},
    {REPEAT_PATT_OFFSET, {CODE('M'), NUM(26), END, END}},
    {ROUTED_CIRCLE_CCW, {CODE('G'), NUM(23), XY, END}},
    {ROUTED_CIRCLE_CW, {CODE('G'), NUM(22), XY, END}},
    {ROUT_MODE, {CODE('G'), NUM(80), XY, END}},
    {ROUT_MODE, {CODE('G'), NUM(0), XY, END}},
    {ROTATE, {CODE('G'), NUM(51), XY, END}},
    {END_ROTATE, {CODE('G'), NUM(52), END, END}},
    {SWAP_AXES, {CODE('M'), NUM(23), END, END}},
    {TOOL_DIAMETER, {LET('C'), END, END, END}},
    {TOOL_SELECT, {CODE('T'), ANY, END, END}},
    {Z_AXIS_ROUT_POS, {CODE('M'), NUM(15), END, END}},
    {Z_AXIS_UP_POS, {CODE('M'), NUM(16), END, END}},
    {Z_AXIS_UP_POS_SPFA, {CODE('M'), NUM(17), END, END}},
    {LOOP, {CODE('M'), NUM(50), LET('L'), XY}},
    {ENDLOOP, {CODE('M'), NUM(51), END, END}},
    {TABLE_FEED_RATE, {CODE('F'), ANY, END, END}},
    {ZERO_PRESET, {CODE('G'), NUM(92), XY, END}},
    {INCH_MODE, {CODE('M'), NUM(28), END, END}},
    {METRIC_MODE, {CODE('M'), NUM(29), END, END}},
    {INC_INPUT_MODE, {CODE('G'), NUM(91), END, END}},
    {ABSOLUTE_MODE, {CODE('G'), NUM(90), END, END}},
    {OPTIONAL_STOP, {CODE('M'), NUM(1), OXY, END}},
    {I_OFFSET, {LET('I'), END, END, END}},
    {J_OFFSET, {LET('J'), END, END, END}},
    {I_OFFSET, {CODE('I'), END, END, END}},
    {J_OFFSET, {CODE('J'), END, END, END}},
    {SLASH, {CODE('/'), END, END, END}},
    {SPINDLE_RPM, {CODE('S'), ANY, END, END}},
    {MAX_HITS, {CODE('H'), ANY, END, END}},
    {IPDA_NUM_CMDS, {END, END, END, END}}};
// The end row carries IPDA_NUM_CMDS, which is no command's value, so it can't be mistaken for a
// form. A form added above raises the number checked here.
static_assert(sizeof(k_forms) / sizeof(k_forms[0]) == 49, "48 PDA forms and the end row");


// Leaves the calling handler with the profile's state error when the condition fails. It returns
// from the function it stands in, so that function must return an int status and should not have
// changed state that a failure must leave alone.
#define NEED(s, cond) \
  do { if (!(cond)) return (s).prof->st_state; } while (0)

// Replaces a missing axis by 0, each axis on its own: a step given as X0.1 alone becomes (0.1, 0).
// It suits steps and offsets, not target positions, where a missing axis must stay undefined until
// it is resolved.
tav_nc_pos_struc zero_undef(tav_nc_pos_struc p) {
  return {nc_undef(p.x) ? 0.0 : p.x, nc_undef(p.y) ? 0.0 : p.y};
}

// I_OFFSET and J_OFFSET; the second of a pair on one line runs at once.
int ij_offset(tav_nc_state_struc &s, bool is_i, tav_nc_handler_fn other) {
  double v = nc_cur(s).value;
  if (nc_undef(v)) v = 0.0;
  (is_i ? s.i_offset : s.j_offset) = v;
  if (!s.pair_second) {
    (is_i ? s.j_offset : s.i_offset) = 0.0;
    const tav_nc_cmd_struc *next = nc_next(s);
    if (next && next->line == nc_cur(s).line && nc_is(s, *next, other)) {
      // Moving pc makes the partner the current command for nc_dispatch_cmd and also uses it up,
      // so it does not run again in its own turn. The nested call works out the radius from both
      // values, and this call returns its status.
      s.cmd.pc++;
      s.pair_second = 1;
      int st = nc_dispatch_cmd(s);
      // Cleared before the status is looked at, so a failing partner can't leave the flag set for
      // the next line.
      s.pair_second = 0;
      return st;
    }
  }
  // The radius is the length of the vector to the centre: I3 J4 gives 5, and a lone I3 gives 3.
  // ipda_pos hands it to the arc that follows.
  s.radius = std::sqrt(s.i_offset * s.i_offset + s.j_offset * s.j_offset);
  return 0;
}

} // namespace

// ---- handlers -----------------------------------------------------------------
int ipda_absolute_mode(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, ipda_absolute_mode);
  // 0 is absolute and 1 is incremental; ipda_pos tests this value to choose how it steps a row of
  // holes.
  s.axy.coord = 0;
  return 0;
}

int ipda_inc_input_mode(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, ipda_inc_input_mode);
  s.axy.coord = 1;
  return 0;
}

// M28 and M29: the program's units hold for the coordinates (read in them,
// see ipda_units_read) and for the tool sizes that follow.
int ipda_inch_mode(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, ipda_inch_mode);
  s.axy.units = 0;
  s.tool_units = 0;
  return 0;
}

int ipda_metric_mode(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, ipda_metric_mode);
  s.axy.units = 1;
  s.tool_units = 1;
  return 0;
}

int ipda_arc_radius(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, ipda_arc_radius);
  s.radius = nc_cur(s).value;
  return 0;
}

// While drilling, the value is also stored as the circle diameter, which ipda_repeat_patt uses for
// its copies. ipda_pos runs this command ahead of its own work when it follows a position on the
// same line.
int ipda_angle(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, ipda_angle);
  s.radius = nc_cur(s).value;
  if (s.state[DRL_STATE_DRILL]) s.circle_diam = nc_cur(s).value;
  return 0;
}

int ipda_begin_patt(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, ipda_begin_patt);
  GEN_TRY(nc_patt_free(s));
  // The pattern starts at the command after this one, so repeating it does not run BEGIN_PATT
  // again and discard the stored patterns.
  s.bp_line = s.cmd.pc + 1;
  return 0;
}

int ipda_end_patt(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, ipda_end_patt);
  // A newest entry that starts before this command is dropped first. If the entry then on top
  // starts exactly here, it is kept and nothing is pushed. The count is tested again because the
  // pop may have emptied the list.
  if (s.patt.num > 0 && s.cmd.pc > s.patt.entry[s.patt.num - 1].first) GEN_TRY(nc_patt_pop(s));
  if (s.patt.num > 0 && s.patt.entry[s.patt.num - 1].first == s.cmd.pc) return 0;
  return nc_patt_push(s);
}

// Opens a pending repeat with an identity transform. Mirror and swap commands then set flags on it
// and ipda_pos fills in its step, so this command has to come first: it resets what the others
// add.
int ipda_repeat_patt_offset(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, ipda_repeat_patt_offset);
  s.repeat_pend = 1;
  s.repeat_line = nc_cur(s).line;
  s.repeat_xform = nc_identity();
  return 0;
}

// A mirror or swap flag on the pending repeat.
static int repeat_flag(tav_nc_state_struc &s, unsigned char tav_nc_xform_struc::*flag) {
  // M21, M22 or M23 without an open M26 is a state error, as there would be no transform to put
  // the flag on.
  NEED(s, s.repeat_pend);
  // The flag is set, not toggled, so giving the same mirror twice before the step still mirrors
  // once.
  s.repeat_xform.*flag = 1;
  return 0;
}

int ipda_mirror_x_axis(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, ipda_mirror_x_axis);
  return repeat_flag(s, &tav_nc_xform_struc::mirror_x);
}

int ipda_mirror_y_axis(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, ipda_mirror_y_axis);
  return repeat_flag(s, &tav_nc_xform_struc::mirror_y);
}

int ipda_swap_axes(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, ipda_swap_axes);
  return repeat_flag(s, &tav_nc_xform_struc::swap);
}

int ipda_repeat(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, ipda_repeat);
  const tav_nc_cmd_struc &c = nc_cur(s);
  // The count is tied to its line. ipda_pos compares r_line with its own line, so an R does not
  // turn positions on later lines into rows.
  s.r_line = c.line;
  // The count is rounded to the nearest whole number: 2.6 becomes 3, while 0.4 becomes 0 and is
  // refused. A missing value counts as 0 and is refused as well.
  double n = nc_undef(c.value) ? 0.0 : std::round(c.value);
  NEED(s, n >= 1.0 && n <= NC_MAX_COUNT);
  s.r_count = static_cast<int>(n);
  return 0;
}

// An interpolation mode, allowed only while routing.
static int rout_motion(tav_nc_state_struc &s, int mode) {
  // G1, G2 and G3 are a state error until ROUT_MODE has been run, and again after DRILL_MODE,
  // which clears the rout state.
  NEED(s, s.state[DRL_STATE_ROUT]);
  s.mode = mode;
  return 0;
}

int ipda_circular_ccw_mode(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, ipda_circular_ccw_mode);
  return rout_motion(s, NC_MODE_CCW);
}

int ipda_circular_cw_mode(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, ipda_circular_cw_mode);
  return rout_motion(s, NC_MODE_CW);
}

int ipda_linear_mode(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, ipda_linear_mode);
  return rout_motion(s, NC_MODE_LINEAR);
}

int ipda_drill_mode(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, ipda_drill_mode);
  s.state[DRL_STATE_DRILL] = 1;
  // Drill and rout are kept as two flags, so both have to be set here. Leaving rout on would let
  // the interpolation commands through while drilling.
  s.state[DRL_STATE_ROUT] = 0;
  s.mode = NC_MODE_DRILL;
  s.comp = COMP_NONE;
  return 0;
}

int ipda_rout_mode(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, ipda_rout_mode);
  s.state[DRL_STATE_DRILL] = 0;
  s.state[DRL_STATE_ROUT] = 1;
  s.comp = COMP_NONE;
  // nc_update_pos works on a local copy, so the stored command keeps its programmed coordinates
  // and can be run again by a loop.
  tav_nc_pos_struc p = nc_cur(s).pos[0];
  return nc_update_pos(s, &p);
}

int ipda_cutter_comp_left(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, ipda_cutter_comp_left);
  s.comp = COMP_LEFT;
  return 0;
}

int ipda_cutter_comp_off(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, ipda_cutter_comp_off);
  s.comp = COMP_NONE;
  return 0;
}

int ipda_cutter_comp_right(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, ipda_cutter_comp_right);
  s.comp = COMP_RIGHT;
  return 0;
}

int ipda_z_axis_rout_pos(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, ipda_z_axis_rout_pos);
  s.z_down = 1;
  return 0;
}

int ipda_z_axis_up_pos(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, ipda_z_axis_up_pos);
  s.z_down = 0;
  return 0;
}

// A package mode while drilling; both anchors wait for the next positions.
static int package_mode(tav_nc_state_struc &s, int mode) {
  NEED(s, s.state[DRL_STATE_DRILL]);
  // Undefined anchors are the signal ipda_pos reads: the first position fills p1, the second fills
  // p2 and drills the package, and later ones are plain holes.
  s.p1 = s.p2 = nc_undef_pos();
  s.mode = mode;
  return 0;
}

int ipda_dual_inline_pack(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, ipda_dual_inline_pack);
  return package_mode(s, NC_MODE_DUAL);
}

int ipda_eight_pin_l_pack(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, ipda_eight_pin_l_pack);
  return package_mode(s, NC_MODE_8PIN);
}

// A pad at the first position whose diameter is the x of the second; the
// position is resolved once and becomes current.
int ipda_circle(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, ipda_circle);
  NEED(s, s.state[DRL_STATE_DRILL]);
  tav_nc_pos_struc p = nc_cur(s).pos[0];
  double d = nc_cur(s).pos[1].x;
  // The diameter is halved because nc_radius deals in radii: 10 goes in as 5 and comes back out as
  // a pad of 10. A missing diameter is passed on as undefined, so that nc_radius can supply the
  // last radius.
  double r = nc_undef(d) ? NC_UNDEF : d / 2.0;
  GEN_TRY(nc_radius(s, &r));
  GEN_TRY(nc_update_pos(s, &p));
  GEN_TRY(nc_circle_at(s, p, 2.0 * r, 1));
  s.mode = NC_MODE_CIRCLE;
  // The resolved centre and the diameter are kept for ipda_repeat_patt, which copies from them
  // without reading this command again.
  s.p1 = p;
  s.circle_diam = 2.0 * r;
  return 0;
}

// A slot between two programmed positions, each resolved once, in order.
int ipda_slot(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, ipda_slot);
  NEED(s, s.state[DRL_STATE_DRILL]);
  tav_nc_pos_struc a = nc_cur(s).pos[0], b = nc_cur(s).pos[1];
  // Both ends are passed by address and come back resolved, so p1 and p2 below hold real positions
  // that a following P can offset.
  GEN_TRY(nc_drill_line(s, &a, &b, 1));
  s.mode = NC_MODE_SLOT;
  s.p1 = a;
  s.p2 = b;
  return 0;
}

// G23/G22 with a coordinate: a routed circle of the last radius (the form
// has no radius of its own).
static int routed_circle(tav_nc_state_struc &s, int mode) {
  NEED(s, s.state[DRL_STATE_ROUT]);
  s.state[DRL_STATE_DRILL] = 0;
  s.mode = mode;
  // An undefined radius asks nc_radius for the last one used.
  double r = NC_UNDEF;
  GEN_TRY(nc_radius(s, &r));
  return nc_drill_circle(s, nc_cur(s).pos[0], 2.0 * r, 0);
}

int ipda_routed_circle_ccw(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, ipda_routed_circle_ccw);
  return routed_circle(s, NC_MODE_CCW);
}

int ipda_routed_circle_cw(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, ipda_routed_circle_cw);
  return routed_circle(s, NC_MODE_CW);
}

// P n with a step: n copies of the last circle, package or slot, each
// anchor already resolved, so that incremental mode moves nothing twice.
int ipda_repeat_patt(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, ipda_repeat_patt);
  NEED(s, s.state[DRL_STATE_DRILL]);
  const tav_nc_cmd_struc &c = nc_cur(s);
  // A step without one axis moves along the other one alone: X0.1 copies along x and leaves y
  // unchanged.
  tav_nc_pos_struc step = zero_undef(c.pos[0]);
  double n = nc_undef(c.value) ? 0.0 : c.value;
  NEED(s, n <= NC_MAX_COUNT);
  // P0, a negative count or a missing one makes no copies and puts the current position back to
  // the origin.
  if (!(n > 0.0)) {
    s.pos = {0.0, 0.0};
    return 0;
  }
  tav_nc_pos_struc a{}, b{};
  // The count is not rounded, so a fraction adds a copy: 2.5 runs i = 1, 2 and 3. Offsets start at
  // one step, since the original is already drawn: with p1.x at 1.0 and a step of 0.1, three
  // copies lie at 1.1, 1.2 and 1.3.
  for (int i = 1; n > i - 1; i++) {
    a = {s.p1.x + i * step.x, s.p1.y + i * step.y};
    b = {s.p2.x + i * step.x, s.p2.y + i * step.y};
    switch (s.mode) {
      case NC_MODE_CIRCLE: GEN_TRY(nc_circle_at(s, a, s.circle_diam, 1)); break;
      case NC_MODE_DUAL: GEN_TRY(nc_drill_dual(s, a, b)); break;
      case NC_MODE_8PIN: GEN_TRY(nc_drill_8pin(s, a, b)); break;
      case NC_MODE_SLOT: GEN_TRY(nc_line_at(s, a, b, false)); break;
      default:
        // Reached when P follows a mode that leaves no figure to copy, such as plain DRILL_MODE.
        return gen__log_internal("state.mode == 3 || state.mode == 4 || state.mode == 5 || state.mode == 8",
                                 __FILE__, __LINE__, s.prof->st_internal);
    }
  }
  // The current position ends on the last copy: its centre for a circle, its second anchor for the
  // two-point figures. p1 and p2 stay at the original, so another P counts its steps from there
  // again.
  s.pos = s.mode == NC_MODE_CIRCLE ? a : b;
  return 0;
}

int ipda_end_prog(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, ipda_end_prog);
  // A program that selected no tool gets the next free number. tool_set is left at 0, so a further
  // program end without a tool takes the number after that. The number must fit in 12 bits, that
  // is, stay below 4096.
  if (!s.tool_set) {
    s.tool = s.next_tool;
    s.next_tool++;
    GEN_CHECK(s.tool < (1 << 12), s.prof->st_internal);
  }
  return 0;
}

int ipda_tool_select(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, ipda_tool_select);
  // Skips to the first digit and takes the run of digits from there, looking at no more than ten
  // characters. Text without a digit in that span is an error.
  const char *t = nc_cur(s).text;
  int n = 0;
  while (t[n] && n < 10 && !(t[n] >= '0' && t[n] <= '9')) n++;
  int first = n;
  while (t[n] && n < 10 && t[n] >= '0' && t[n] <= '9') n++;
  int digits = n - first;
  if (digits == 0) return gen__log_status_check(s.prof->st_internal, __FILE__, __LINE__);
  // With tool_digits set, a long number holds the tool in its leading digits: T312 is tool 3 and
  // T0102 is tool 1. One or two digits are taken whole, and without the option T312 is tool 312.
  if (s.tool_digits) digits = digits == 3 ? 1 : digits >= 4 ? 2 : digits;
  long long tool = 0;
  for (int k = 0; k < digits; k++) tool = tool * 10 + (t[first + k] - '0');
  // The limit of 4096 matters beyond this function, because s.tool is used as the index into
  // tool_size.
  GEN_CHECK(tool < (1 << 12), s.prof->st_internal);
  s.tool = static_cast<int>(tool);
  s.tool_set = 1;
  return 0;
}

int ipda_tool_diameter(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, ipda_tool_diameter);
  double value = nc_cur(s).value;
  if (nc_undef(value)) return gen__log_status_check(s.prof->st_internal, __FILE__, __LINE__);
  double v = value;
  // Brings the size from the tool units into the coordinate units before nc_to_db. A metric 2.54
  // with inch coordinates becomes 0.1, and an inch 0.1 with metric coordinates becomes 2.54. With
  // equal units the value stays as it is, apart from rounding.
  if (s.tool_units == 1) {
    if (s.axy.units == 1) v *= 25.4;
    v /= 25.4;
  } else if (s.axy.units == 1) {
    v *= 25.4;
  }
  NEED(s, v >= 0.0);
  int size = 0;
  GEN_TRY(nc_to_db(s, v, &size));
  // The size goes to the tool selected at this moment, so T has to come before its C. The message
  // below prints the value as read, before conversion.
  s.tool_size[s.tool] = size;
  rd::debug(s.debug, "Tool %d has diameter %f\n", s.tool, value);
  return 0;
}

int ipda_i_offset(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, ipda_i_offset);
  return ij_offset(s, true, ipda_j_offset);
}

int ipda_j_offset(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, ipda_j_offset);
  return ij_offset(s, false, ipda_i_offset);
}

// G92: the offset becomes the current position minus the programmed one; a
// missing axis counts as 0.
int ipda_zero_preset(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, ipda_zero_preset);
  if (s.zero_skip) return 0;
  tav_nc_pos_struc p = zero_undef(nc_cur(s).pos[0]);
  // With the current position at x 5, G92 X2 gives dx = 3. The current position itself is not
  // changed.
  s.xform.dx = s.pos.x - p.x;
  s.xform.dy = s.pos.y - p.y;
  return 0;
}

// Takes the programmed position itself as the offset, whatever the current position is, unlike
// ipda_zero_preset. With zero_skip set, both leave the offset alone.
int ipda_zero_set(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, ipda_zero_set);
  if (s.zero_skip) return 0;
  tav_nc_pos_struc p = zero_undef(nc_cur(s).pos[0]);
  s.xform.dx = p.x;
  s.xform.dy = p.y;
  return 0;
}

// M50 L n: the count as written (L is a field letter, whose value the number
// format would scale).
int ipda_loop(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, ipda_loop);
  double v = nc_cur(s).number;
  NEED(s, !nc_undef(v));
  // Fractions are cut off, so 2.9 loops twice and 0.5 becomes 0 and is refused. A negative count
  // passes, and ipda_endloop then adds no further runs.
  double n = std::trunc(v);
  NEED(s, n != 0.0 && n <= NC_MAX_COUNT && n >= -NC_MAX_COUNT);
  s.loop_count = static_cast<int>(n);
  s.loop_start = s.cmd.pc + 1;
  return 0;
}

int ipda_endloop(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, ipda_endloop);
  // nc_exec_loop moves pc, so the place of this command is kept to end each run and to carry on
  // from afterwards.
  int here = s.cmd.pc;
  // The body has already run once by the time ENDLOOP is met, so L3 adds two runs. A stop inside
  // the body ends the repeats early.
  for (int k = 0; k < s.loop_count - 1 && !s.stopped; k++) {
    s.cmd.pc = s.loop_start;
    // The run ends one command before this one. Including ENDLOOP would start the loop again from
    // within itself.
    GEN_TRY(nc_exec_loop(s, here - 1));
  }
  s.cmd.pc = here;
  return 0;
}

int ipda_rotate(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, ipda_rotate);
  return 0;
}

int ipda_end_rotate(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, ipda_end_rotate);
  // Cosine 1 and sine 0 are a turn by zero degrees, which leaves positions unrotated.
  s.rot_cos = 1.0;
  s.rot_sin = 0.0;
  return 0;
}

// Accepts a command that does not affect the output, such as SPINDLE_RPM, so that a program
// containing it reads on without an error.
int ipda_no_effect(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, ipda_no_effect);
  return 0;
}

// Decides what a bare coordinate means from the state left by earlier commands. The order of the
// tests matters: a pending repeat takes it as a step, then a count on the line makes it a row of
// holes, then routing cuts to it, and last the drill mode places a hole or a package anchor.
int ipda_pos(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, ipda_pos);
  const int line = nc_cur(s).line;
  tav_nc_pos_struc target = nc_cur(s).pos[0];
  if (s.repeat_pend) {   // the step of the pending repeat
    tav_nc_pos_struc step = zero_undef(target);
    s.repeat_xform.dx = step.x;
    s.repeat_xform.dy = step.y;
    return 0;
  }
  const tav_nc_cmd_struc *next = nc_next(s);
  if (next && next->line == line &&
      (nc_is(s, *next, ipda_repeat) || nc_is(s, *next, ipda_angle) || nc_is(s, *next, ipda_i_offset) ||
       nc_is(s, *next, ipda_j_offset))) {
    s.cmd.pc++;
    GEN_TRY(nc_dispatch_cmd(s));
  }
  // Holds whether the R stood before or after the coordinate, since both orders have set r_line by
  // now.
  if (s.r_line == line) {   // a hole row
    tav_nc_pos_struc step = zero_undef(target);
    // The start is saved because drilling moves the current position. In absolute mode from x 1.0,
    // X0.1 with R3 gives holes at 1.1, 1.2 and 1.3; the start itself gets no new hole. In
    // incremental mode the same step is handed over again for each hole.
    tav_nc_pos_struc start = s.pos;
    for (int i = 1; i <= s.r_count; i++) {
      if (s.axy.coord == 1) GEN_TRY(nc_drill_hole(s, target));
      else GEN_TRY(nc_hole_at(s, {start.x + i * step.x, start.y + i * step.y}));
    }
    return 0;
  }
  if (s.state[DRL_STATE_ROUT] &&
      (s.mode == NC_MODE_CCW || s.mode == NC_MODE_CW || s.mode == NC_MODE_LINEAR)) {
    if (s.mode == NC_MODE_CCW) return nc_drill_arc(s, &target, s.radius, 0);
    if (s.mode == NC_MODE_CW) return nc_drill_arc(s, &target, s.radius, 1);
    // Read again, because a command taken from this line above has moved pc.
    next = nc_next(s);
    // With the tool up, a linear move cuts nothing and just changes the position. If the very next
    // command lowers the tool, on this line or a later one, the move is already cut.
    if (!s.z_down && !(next && nc_is(s, *next, ipda_z_axis_rout_pos))) return nc_update_pos(s, &target);
    tav_nc_pos_struc from = s.pos;
    return nc_drill_line(s, &from, &target, 0);
  }
  if (s.state[DRL_STATE_ROUT]) {
    GEN_CHECK((s.state[DRL_STATE_DRILL]), s.prof->st_internal);
  } else if (!s.state[DRL_STATE_DRILL]) {
    // With neither drill nor rout mode on, the coordinate is ignored, and the current position
    // does not follow it.
    return 0;
  }
  switch (s.mode) {
    case NC_MODE_CIRCLE:
    case NC_MODE_DRILL:
    case NC_MODE_SLOT: return nc_drill_hole(s, target);
    case NC_MODE_DUAL:
    case NC_MODE_8PIN: {
      // The anchor is stored after nc_update_pos has resolved it, so in incremental mode it holds
      // the real position and not the step.
      if (nc_undef(s.p1.x) && nc_undef(s.p1.y)) {
        GEN_TRY(nc_update_pos(s, &target));
        s.p1 = target;
      } else if (nc_undef(s.p2.x) && nc_undef(s.p2.y)) {
        GEN_TRY(nc_update_pos(s, &target));
        s.p2 = target;
        return s.mode == NC_MODE_DUAL ? nc_drill_dual(s, s.p1, s.p2) : nc_drill_8pin(s, s.p1, s.p2);
      } else {
        // Once both anchors are set, further positions are single holes. The anchors are kept, so
        // a later P still copies the package.
        return nc_drill_hole(s, target);
      }
      return 0;
    }
    default:
      return gen__log_internal("state.mode >= 3 && state.mode <= 8", __FILE__, __LINE__, s.prof->st_internal);
  }
}

// ---- the reader -------------------------------------------------------------------
// A line read: its unit command (M28 inch, M29 metric) holds for the lines
// split after it, so that their coordinates and tool sizes are read in the
// program's units; execution starts again from the entry's units and meets
// the command in its turn.
int ipda_units_read(tav_nc_state_struc &s, int first_cmd) {
  for (int k = first_cmd; k < s.cmd.num; k++) {
    // Commands are recognised by their handler, looked up through the profile. With both M28 and
    // M29 among the new commands the last one counts. tool_units is left for execution to set.
    tav_nc_handler_fn h = s.prof->handlers[s.cmd.cmd[k].name];
    if (h == ipda_inch_mode) s.axy.units = 0;
    else if (h == ipda_metric_mode) s.axy.units = 1;
  }
  return 0;
}

namespace {

// Made from the same list as the enum, so a command's value is the index of its handler.
// Reordering the list keeps the two in step.
const tav_nc_handler_fn k_handlers[IPDA_NUM_CMDS] = {IPDA_COMMANDS(NC_COMMAND_HANDLER)};

} // namespace

// One state serves the reads made through ipda_read_program, so two of them must not run at the
// same time.
tav_nc_state_struc ipda_state{};

// The extern is needed because a const at namespace scope is otherwise private to its source file.
// The values are matched by position, so they must follow the order of the fields in
// tav_nc_profile_struc.
extern const tav_nc_profile_struc ipda_profile = {
    "tav_ipda", "pda", TAV_FORMAT_PDA,
    IPDA_ERR_INTERNAL, IPDA_ERR_OPEN, IPDA_ERR_FORMAT, IPDA_ERR_STATE, IPDA_ERR_STATE,
    99, 0, "aclij", IPDA_NUM_CMDS,
    NC_LETTER_VALUE_EXCEPT_IJ, NC_CODE_SLASH_IJ_PREFIX, true, 10,
    NC_PARTIAL_ONCE, GEN_MSG("tav_ipda", 1178, "Error in line: %s\nFurther error messages suppressed"),
    5,
    GEN_MSG("tav_ipda", 827, "unable to open file - %s"),
    GEN_MSG("tav_ipda", 1428, "Error in line %d\n"),
    GEN_MSG("tav_ipda", 1619, "Error in line %d"),
    nullptr, false, 50, 51,
    true, false, true, true, false, REPEAT, REPEAT_PATT_OFFSET, nullptr, nullptr,
    false, nullptr,
    k_forms, k_handlers, k_cmd_names, ipda_units_read};

int ipda_read_program(int layer, const char *path, const tav_axy_struc *axy, int tool_units, unsigned char zero_skip,
                      unsigned char tool_digits, int fmt, int *break_p) {
  return nc_read_program(ipda_state, ipda_profile, layer, path, axy, tool_units, zero_skip, tool_digits, fmt,
                         break_p);
}

int ipda_sniff(const char *path, tav_axy_struc *axy_p, int *tool_units_p, unsigned char *drill_p,
               unsigned char *identified_p) {
  GEN_CHECK(GEN_PTR_OK(path) && GEN_PTR_OK(axy_p) && GEN_PTR_OK(tool_units_p) && GEN_PTR_OK(drill_p) &&
                GEN_PTR_OK(identified_p),
            IPDA_ERR_INTERNAL);
  *identified_p = 0;
  return 0;
}

int ipda_identify(int jobid, tav_inp_struc *inp, int num_inp, int entry_num) try {
  if (int s = rd::check_args(inp, num_inp, entry_num, IPDA_ERR_INTERNAL, __FILE__, __LINE__)) return s;
  tav_inp_struc &e = inp[entry_num];
  // Directories and entries whose character format is OTHER_CHAR are passed over with status 0,
  // before the file is touched.
  if (e.lib.is_dir || e.lib.axy.char_fmt == OTHER_CHAR) return 0;
  if (gen__fs_file_size(e.lib.path) > 100) {
    // The check runs on a copy, so the fields it sets there don't alter the caller's entry. The
    // copy's err_text is cleared so that it does not share the entry's pointer.
    tav_inp_struc copy = e;
    copy.err_text = nullptr;
    GEN_TRY(tav__iexc_identify(jobid, &copy, 1, 0));
    if (!copy.user.identify) return 0;
  }
  tav_axy_struc axy = e.lib.axy;
  int tool_units = 0;
  unsigned char drill = 1, identified = 0;
  GEN_TRY(ipda_sniff(e.lib.path, &axy, &tool_units, &drill, &identified));
  return 0;
} GEN_CATCH(IPDA_ERR_INTERNAL, IPDA_ERR_INTERNAL)

int ipda_translate(int, tav_inp_struc *inp, int num_inp, int entry_num, int *break_p) try {
  auto is_pda = [](int format) { return format == TAV_FORMAT_PDA; };
  if (int s = rd::check_entry(inp, num_inp, entry_num, break_p, is_pda,
                              IPDA_ERR_INTERNAL, __FILE__, __LINE__))
    return s;
  tav_inp_struc *inp2 = &inp[entry_num];
  GEN_TRY(rd::check_target(*inp2, IPDA_ERR_INTERNAL));
  // The PDA settings are in slot 2: units gives the tool units, opt1 is passed as zero_skip and
  // opt2 as tool_digits.
  const tav_nc_slot_struc &slot = inp2->u.nc.slot[2];
  GEN_TRY(ipda_read_program(inp2->layer.target, inp2->lib.path, &inp2->lib.axy, slot.units, slot.opt1, slot.opt2,
                            inp2->user.format, break_p));
  // Reached after a successful read, so a failed one leaves reader.path as it was.
  if (inp2->reader.flag) gen__str_ncpy(inp2->reader.path, inp2->lib.path, TAV_INP_PATH_LEN);
  return 0;
} GEN_CATCH(IPDA_ERR_INTERNAL, IPDA_ERR_INTERNAL)
