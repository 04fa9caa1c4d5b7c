// PDA drill and rout programs (module tav_ipda, format 22): the entry
// functions of format table B's PDA row, the status codes, and the PDA
// command handlers that the Posalux reader shares. The engine is
// tav_nc_engine.h; the command set is in tav_ipda.cpp.
#pragma once
#include "nc/tav_nc_engine.h"
#include "tav_inp.h"

// Status codes of the PDA reader (module 311).
enum {
  IPDA_ERR_INTERNAL = 311001,   // failed internal check
  IPDA_ERR_EOF = 311002,        // end of the program file (read internally)
  IPDA_ERR_OPEN = 311003,       // the program file cannot be opened
  IPDA_ERR_FORMAT = 311004,     // the entry is not a PDA entry
  IPDA_ERR_STATE = 311006       // a command not allowed in the reader's state, bad count or position
};

// Reader contract of row PDA. The content test recognises no file: PDA
// programs are translated when the host set the entry's format.
int ipda_identify(int jobid, tav_inp_struc *inp, int num_inp, int entry_num);
int ipda_translate(int jobid, tav_inp_struc *inp, int num_inp, int entry_num, int *break_p);
int ipda_sniff(const char *path, tav_axy_struc *axy_p, int *tool_units_p, unsigned char *drill_p,
               unsigned char *identified_p);
// One PDA run into layer (break_p may be null).
int ipda_read_program(int layer, const char *path, const tav_axy_struc *axy, int tool_units, unsigned char zero_skip,
                      unsigned char tool_digits, int fmt, int *break_p);
// The PDA state (one run at a time) and profile.
// The line-read hook of the PDA and Posalux profiles: a unit command holds
// for the lines read after it.
int ipda_units_read(tav_nc_state_struc &s, int first_cmd);
extern tav_nc_state_struc ipda_state;
extern const tav_nc_profile_struc ipda_profile;

// The commands PDA and Posalux programs share, each run by the same PDA
// handler: a list X(command, handler) that each reader's command set begins
// with (see NC_COMMAND_ENUM).
#define IPDA_SHARED_COMMANDS(X) \
  X(ABSOLUTE_MODE,      ipda_absolute_mode) \
  X(BEGIN_PATT,         ipda_begin_patt) \
  X(CIRCLE,             ipda_circle) \
  X(CIRCULAR_CCW_MODE,  ipda_circular_ccw_mode) \
  X(CIRCULAR_CW_MODE,   ipda_circular_cw_mode) \
  X(CUTTER_COMP_LEFT,   ipda_cutter_comp_left) \
  X(CUTTER_COMP_OFF,    ipda_cutter_comp_off) \
  X(CUTTER_COMP_RIGHT,  ipda_cutter_comp_right) \
  X(DRILL_MODE,         ipda_drill_mode) \
  X(DUAL_INLINE_PACK,   ipda_dual_inline_pack) \
  X(EIGHT_PIN_L_PACK,   ipda_eight_pin_l_pack) \
  X(END_PATT,           ipda_end_patt) \
  X(END_PROG_NO_REWIND, ipda_end_prog) \
  X(END_PROG_REWIND,    ipda_end_prog) \
  X(END_STEP_REPEAT,    ipda_begin_patt) \
  X(INCH_MODE,          ipda_inch_mode) \
  X(INC_INPUT_MODE,     ipda_inc_input_mode) \
  X(I_OFFSET,           ipda_i_offset) \
  X(J_OFFSET,           ipda_j_offset) \
  X(LINEAR_MODE,        ipda_linear_mode) \
  X(METRIC_MODE,        ipda_metric_mode) \
  X(OPTIONAL_STOP,      ipda_no_effect) \
  X(PROGRAM_HEADER,     ipda_no_effect) \
  X(REPEAT,             ipda_repeat) \
  X(REPEAT_PATT,        ipda_repeat_patt) \
  X(REWIND_STOP,        ipda_begin_patt) \
  X(ROUT_MODE,          ipda_rout_mode) \
  X(SLOT,               ipda_slot) \
  X(TABLE_FEED_RATE,    ipda_no_effect) \
  X(TOOL_SELECT,        ipda_tool_select) \
  X(ZERO_PRESET,        ipda_zero_preset) \
  X(ZERO_SET,           ipda_zero_set) \
  X(Z_AXIS_ROUT_POS,    ipda_z_axis_rout_pos) \
  X(Z_AXIS_UP_POS,      ipda_z_axis_up_pos) \
  X(POS,                ipda_pos) \
  X(ANGLE,              ipda_angle) \
  X(SLASH,              ipda_no_effect) \
  X(MAX_HITS,           ipda_no_effect)

// Handlers of the PDA command set; the Posalux reader runs the same ones
// for the commands it shares.
int ipda_absolute_mode(tav_nc_state_struc &s);
int ipda_arc_radius(tav_nc_state_struc &s);
int ipda_begin_patt(tav_nc_state_struc &s);
int ipda_circle(tav_nc_state_struc &s);
int ipda_circular_ccw_mode(tav_nc_state_struc &s);
int ipda_circular_cw_mode(tav_nc_state_struc &s);
int ipda_cutter_comp_left(tav_nc_state_struc &s);
int ipda_cutter_comp_off(tav_nc_state_struc &s);
int ipda_cutter_comp_right(tav_nc_state_struc &s);
int ipda_drill_mode(tav_nc_state_struc &s);
int ipda_dual_inline_pack(tav_nc_state_struc &s);
int ipda_eight_pin_l_pack(tav_nc_state_struc &s);
int ipda_end_patt(tav_nc_state_struc &s);
int ipda_end_prog(tav_nc_state_struc &s);
int ipda_inch_mode(tav_nc_state_struc &s);
int ipda_inc_input_mode(tav_nc_state_struc &s);
int ipda_i_offset(tav_nc_state_struc &s);
int ipda_j_offset(tav_nc_state_struc &s);
int ipda_linear_mode(tav_nc_state_struc &s);
int ipda_metric_mode(tav_nc_state_struc &s);
int ipda_mirror_x_axis(tav_nc_state_struc &s);
int ipda_mirror_y_axis(tav_nc_state_struc &s);
int ipda_no_effect(tav_nc_state_struc &s);
int ipda_repeat(tav_nc_state_struc &s);
int ipda_repeat_patt(tav_nc_state_struc &s);
int ipda_repeat_patt_offset(tav_nc_state_struc &s);
int ipda_routed_circle_ccw(tav_nc_state_struc &s);
int ipda_routed_circle_cw(tav_nc_state_struc &s);
int ipda_rout_mode(tav_nc_state_struc &s);
int ipda_slot(tav_nc_state_struc &s);
int ipda_swap_axes(tav_nc_state_struc &s);
int ipda_tool_diameter(tav_nc_state_struc &s);
int ipda_tool_select(tav_nc_state_struc &s);
int ipda_zero_preset(tav_nc_state_struc &s);
int ipda_zero_set(tav_nc_state_struc &s);
int ipda_z_axis_rout_pos(tav_nc_state_struc &s);
int ipda_z_axis_up_pos(tav_nc_state_struc &s);
int ipda_pos(tav_nc_state_struc &s);
int ipda_angle(tav_nc_state_struc &s);
int ipda_loop(tav_nc_state_struc &s);
int ipda_endloop(tav_nc_state_struc &s);
int ipda_rotate(tav_nc_state_struc &s);
int ipda_end_rotate(tav_nc_state_struc &s);
