// Posalux drill and rout programs on the line-form engine: the 50 commands,
// the form table that recognises them, the handlers that differ from the PDA
// ones (mirror and swap flags that stay in force, the routed circle with an
// A radius, tool diameters in tool units, zero commands that always apply),
// the Posalux profile and the entry functions of format table B's row.
#include "nc/tav_ipos.h"

#include "dml/dml.h"
#include "gen/gen.h"
#include "nc/tav_ipda.h"
#include "nc/tav_nc_words.h"

namespace {

// The command set, one row per command in the order of its enum: the
// command, the handler that runs it; first the commands run by the PDA
// handlers. The enum, the names and the handler table are made from it.
#define IPOS_COMMANDS(X) \
  IPDA_SHARED_COMMANDS(X) \
  X(MIRROR_X_AXIS,      mirror_x_axis) \
  X(MIRROR_Y_AXIS,      mirror_y_axis) \
  X(MIRROR_CANCEL,      mirror_cancel) \
  X(REPEAT_PATT_OFFSET, repeat_patt_offset) \
  X(ROUTED_CIRCLE_CCW,  routed_circle_ccw) \
  X(ROUTED_CIRCLE_CW,   routed_circle_cw) \
  X(SWAP_AXES,          swap_axes) \
  X(SWAP_AXES_OFF,      swap_axes_off) \
  X(TOOL_DIAMETER,      tool_diameter) \
  X(MOVE_TO,            ipda_no_effect) \
  X(SPINDLE_ON,         ipda_no_effect) \
  X(SPINDLE_OFF,        ipda_no_effect)

// Command enum ipos_cmd_name; the handler table is indexed by it.
enum ipos_cmd_name {
  IPOS_COMMANDS(NC_COMMAND_ENUM) IPOS_NUM_CMDS
};
static_assert(IPOS_NUM_CMDS == 50, "50 Posalux commands");

const char *const k_cmd_names[IPOS_NUM_CMDS] = {IPOS_COMMANDS(NC_COMMAND_NAME)};

using namespace nc_slot;

// Form table ipos_cmd_forms, tried in this order; the first match wins.
const tav_nc_form_struc k_forms[] = {
    {CIRCLE, {XY, CODE('G'), NUM(84), XY}},
    {SLOT, {XY, CODE('G'), NUM(85), XY}},
    {POS, {XY, END, END, END}},
    {BEGIN_PATT, {CODE('M'), NUM(25), END, END}},
    {MOVE_TO, {CODE('M'), NUM(46), END, END}},
    {CIRCULAR_CCW_MODE, {NC_WORD_SLOTS(nc_pos_words.ccw), END, END}},
    {CIRCULAR_CW_MODE, {NC_WORD_SLOTS(nc_pos_words.cw), END, END}},
    {CUTTER_COMP_LEFT, {NC_WORD_SLOTS(nc_pos_words.comp[NC_COMP_LEFT]), END, END}},
    {CUTTER_COMP_OFF, {NC_WORD_SLOTS(nc_pos_words.comp[NC_COMP_NONE]), END, END}},
    {CUTTER_COMP_RIGHT, {NC_WORD_SLOTS(nc_pos_words.comp[NC_COMP_RIGHT]), END, END}},
    {DRILL_MODE, {NC_WORD_SLOTS(nc_pos_words.drill), END, END}},
    {END_PATT, {CODE('M'), NUM(24), END, END}},
    {END_STEP_REPEAT, {CODE('M'), NUM(27), END, END}},
    {LINEAR_MODE, {NC_WORD_SLOTS(nc_pos_words.line), END, END}},
    {REPEAT, {CODE('L'), ANY, END, END}},
    {REPEAT_PATT_OFFSET, {CODE('M'), NUM(26), END, END}},
    {ROUTED_CIRCLE_CCW, {NC_WORD_SLOTS(nc_pos_words.circle_ccw), XY, LET('A')}},
    {ROUTED_CIRCLE_CCW, {CODE('G'), NUM(33), LET('A'), XY}},
    {ROUTED_CIRCLE_CCW, {CODE('G'), NUM(33), XY, END}},
    {ROUTED_CIRCLE_CW, {NC_WORD_SLOTS(nc_pos_words.circle_cw), XY, LET('A')}},
    {ROUTED_CIRCLE_CW, {CODE('G'), NUM(32), LET('A'), XY}},
    {ROUTED_CIRCLE_CW, {CODE('G'), NUM(32), XY, END}},
    {ROUT_MODE, {NC_WORD_SLOTS(nc_pos_words.move), XY, END}},
    {ROUT_MODE, {CODE('G'), NUM(80), XY, END}},
    {MIRROR_CANCEL, {CODE('G'), NUM(70), END, END}},
    {MIRROR_X_AXIS, {CODE('G'), NUM(71), END, END}},
    {MIRROR_Y_AXIS, {CODE('G'), NUM(72), END, END}},
    {SWAP_AXES_OFF, {CODE('G'), NUM(73), END, END}},
    {SWAP_AXES, {CODE('G'), NUM(74), END, END}},
    {TOOL_DIAMETER, {CODE(nc_pos_words.tool_size.letter), ANY, END, END}},
    {TOOL_SELECT, {CODE(nc_pos_words.tool.letter), ANY, END, END}},
    {ZERO_SET, {CODE('G'), NUM(92), XY, END}},
    {ZERO_SET, {CODE('G'), NUM(93), XY, END}},
    {Z_AXIS_ROUT_POS, {NC_WORD_SLOTS(nc_pos_words.down), END, END}},
    {Z_AXIS_UP_POS, {NC_WORD_SLOTS(nc_pos_words.up), END, END}},
    {ANGLE, {LET('A'), END, END, END}},
    {TABLE_FEED_RATE, {CODE('F'), ANY, END, END}},
    {REWIND_STOP, {CODE(nc_pos_words.rewind.letter), END, END, END}},
    {PROGRAM_HEADER, {NC_WORD_SLOTS(nc_pos_words.header), END, END}},
    {ABSOLUTE_MODE, {NC_WORD_SLOTS(nc_pos_words.absolute), END, END}},
    {INC_INPUT_MODE, {CODE('G'), NUM(91), END, END}},
    {METRIC_MODE, {CODE('M'), NUM(29), END, END}},
    {INCH_MODE, {NC_WORD_SLOTS(nc_pos_words.inch), END, END}},
    {END_PROG_NO_REWIND, {CODE('M'), NUM(2), OXY, END}},
    {END_PROG_REWIND, {NC_WORD_SLOTS(nc_pos_words.end), OXY, END}},
    {DUAL_INLINE_PACK, {CODE('G'), NUM(81), END, END}},   // never reached: DRILL_MODE matches G81 first
    {DUAL_INLINE_PACK, {CODE('G'), NUM(82), END, END}},
    {EIGHT_PIN_L_PACK, {CODE('G'), NUM(83), END, END}},
    {OPTIONAL_STOP, {CODE('M'), NUM(1), OXY, END}},
    {I_OFFSET, {LET('I'), END, END, END}},
    {J_OFFSET, {LET('J'), END, END, END}},
    {SLASH, {CODE('/'), END, END, END}},
    {SPINDLE_ON, {CODE('M'), NUM(3), END, END}},
    {SPINDLE_OFF, {CODE('M'), NUM(5), END, END}},
    {MAX_HITS, {CODE('C'), ANY, END, END}},
    {MAX_HITS, {CODE('H'), ANY, END, END}},
    {IPOS_NUM_CMDS, {END, END, END, END}}};
static_assert(sizeof(k_forms) / sizeof(k_forms[0]) == 57, "56 Posalux forms and the end row");


// G70 to G74: flags of the repeat transform, set or cleared whether or not a
// repeat is pending; they stay until changed or until a pattern start.
int mirror_x_axis(tav_nc_state_struc &s);
int mirror_y_axis(tav_nc_state_struc &s);
int mirror_cancel(tav_nc_state_struc &s);
int swap_axes(tav_nc_state_struc &s);
int swap_axes_off(tav_nc_state_struc &s);

int mirror_x_axis(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, mirror_x_axis);
  s.repeat_xform.mirror_x = 1;
  return 0;
}

int mirror_y_axis(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, mirror_y_axis);
  s.repeat_xform.mirror_y = 1;
  return 0;
}

int mirror_cancel(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, mirror_cancel);
  s.repeat_xform.mirror_x = s.repeat_xform.mirror_y = 0;
  return 0;
}

int swap_axes(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, swap_axes);
  s.repeat_xform.swap = 1;
  return 0;
}

int swap_axes_off(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, swap_axes_off);
  s.repeat_xform.swap = 0;
  return 0;
}

// M26: a repeat waits for the line to end; the repeat transform keeps its
// flags and step (a pattern start resets them).
int repeat_patt_offset(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, repeat_patt_offset);
  s.repeat_pend = 1;
  s.repeat_line = nc_cur(s).line;
  return 0;
}

// G33/G32: a routed circle around the line's position, of the A radius on
// the line, else of the last radius (a line without one has none of its own).
int routed_circle(tav_nc_state_struc &s, int mode) {
  s.state[DRL_STATE_DRILL] = 0;
  s.state[DRL_STATE_ROUT] = 1;
  s.mode = mode;
  const tav_nc_cmd_struc &c = nc_cur(s);
  double r = c.letter == 'a' ? c.value : NC_UNDEF;
  GEN_TRY(nc_radius(s, &r));
  return nc_drill_circle(s, c.pos[0], 2.0 * r, 0);
}

int routed_circle_ccw(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, routed_circle_ccw);
  return routed_circle(s, NC_MODE_CCW);
}

int routed_circle_cw(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, routed_circle_cw);
  return routed_circle(s, NC_MODE_CW);
}

// D: the diameter as written, in the entry's tool units.
int tool_diameter(tav_nc_state_struc &s) {
  NC_CHECK_CMD(s, tool_diameter);
  double value = nc_cur(s).value;
  if (nc_undef(value)) return gen__log_status_check(s.prof->st_internal, __FILE__, __LINE__);
  double v = s.tool_units == 1 ? value / 25.4 : value;
  if (!(v >= 0.0)) return s.prof->st_state;
  int size = 0;
  GEN_TRY(nc_to_db(s, v, &size));
  s.tool_size[s.tool] = size;
  rd::debug(s.debug, "Tool %d has diameter %f\n", s.tool, value);
  return 0;
}

void repeat_debug(tav_nc_state_struc &s, bool before) {
  if (before)
    rd::debug(s.debug, "Repeat with  X: %d  Y: %d  Swap: %d\n", s.repeat_xform.mirror_x, s.repeat_xform.mirror_y,
             s.repeat_xform.swap);
  else
    rd::debug(s.debug, " ]-- end of repeat\n");
}

const tav_nc_handler_fn k_handlers[IPOS_NUM_CMDS] = {IPOS_COMMANDS(NC_COMMAND_HANDLER)};

} // namespace

tav_nc_state_struc ipos_state{};

extern const tav_nc_profile_struc ipos_profile = {
    "tav_ipos", "pos", TAV_FORMAT_POSALUX,
    IPOS_ERR_INTERNAL, IPOS_ERR_OPEN, IPOS_ERR_STATE, IPOS_ERR_STATE, IPOS_ERR_PATTERN,
    499, 0, "aij", IPOS_NUM_CMDS,
    NC_LETTER_EQUAL, NC_CODE_SLASH, false, 10,
    NC_PARTIAL_UNKNOWN, GEN_MSG("tav_ipos", 1157, "Unknown command: %s at line %d\n"),
    0,
    GEN_MSG("tav_ipos", 793, "unable to open file - %s"),
    GEN_MSG("tav_ipos", 1399, "Error in line %d\n"),
    GEN_MSG("tav_ipos", 1431, "Error in line %d"),
    "Read layer start\n", false, 1, 2,
    false, false, false, false, true, REPEAT, REPEAT_PATT_OFFSET, repeat_debug, nullptr,
    false, nullptr,
    k_forms, k_handlers, k_cmd_names, ipda_units_read};

int ipos_read_program(int layer, const char *path, const tav_axy_struc *axy, int tool_units, unsigned char,
                      unsigned char tool_digits, int fmt, int *break_p) {
  return nc_read_program(ipos_state, ipos_profile, layer, path, axy, tool_units, 0, tool_digits, fmt, break_p);
}

int ipos_identify(int, tav_inp_struc *inp, int num_inp, int entry_num) try {
  if (int s = rd::check_args(inp, num_inp, entry_num, IPOS_ERR_INTERNAL, __FILE__, __LINE__)) return s;
  return 0;
} GEN_CATCH(IPOS_ERR_INTERNAL, IPOS_ERR_INTERNAL)

int ipos_translate(int, tav_inp_struc *inp, int num_inp, int entry_num, int *break_p) try {
  auto is_posalux = [](int format) { return format == TAV_FORMAT_POSALUX; };
  if (int s = rd::check_entry(inp, num_inp, entry_num, break_p, is_posalux,
                              IPOS_ERR_INTERNAL, __FILE__, __LINE__))
    return s;
  tav_inp_struc *inp2 = &inp[entry_num];
  GEN_TRY(rd::check_target(*inp2, IPOS_ERR_INTERNAL));
  const tav_nc_slot_struc &slot = inp2->u.nc.slot[3];
  GEN_TRY(ipos_read_program(inp2->layer.target, inp2->lib.path, &inp2->lib.axy, slot.units, slot.opt1, slot.opt2,
                            inp2->user.format, break_p));
  if (inp2->reader.flag) gen__str_ncpy(inp2->reader.path, inp2->lib.path, TAV_INP_PATH_LEN);
  return 0;
} GEN_CATCH(IPOS_ERR_INTERNAL, IPOS_ERR_INTERNAL)
