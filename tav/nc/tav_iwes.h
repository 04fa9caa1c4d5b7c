// Wessel drill and rout programs (module tav_iwes, format 27): the status
// codes, the reader state beyond the engine's, the entry functions of format
// table B's Wessel row, the content test, and the helpers of the command set
// (tav_iwes_cmd.cpp) that the reader and its tests share.
#pragma once
#include "nc/tav_nc_engine.h"
#include "tav_inp.h"

// Status codes of the Wessel reader (module 604).
enum {
  IWES_ERR_INTERNAL = 604001,   // failed internal check; a missing value of M20/M39; a full offset queue
  IWES_ERR_OPEN = 604003,       // the program file cannot be opened
  IWES_ERR_FORMAT = 604004,     // the entry is not a Wessel entry
  IWES_ERR_STATE = 604006       // a command not allowed in the state, a bad value, an illegal tool
};

// Wessel motion modes (state.wmode).
enum {
  IWES_MODE_CIRCLE = 1,   // full circle at the current position
  IWES_MODE_DRILL = 2,
  IWES_MODE_LINEAR = 3,
  IWES_MODE_CENTRE = 4,   // arc around a given centre
  IWES_MODE_TANGENT = 5,
  IWES_MODE_RADIUS = 6    // arc of a given radius
};
#define IWES_MAX_OFFSETS 21

// The Wessel reader's state: the engine's, then its own. radius is the
// radius the arc-mode commands set, last_radius the last-radius memory.
struct iwes_state_struc : tav_nc_state_struc {
  int wmode;                           // IWES_MODE_*
  unsigned char armed;                 // rout tool engaged
  unsigned char arc_cw, big_arc, arc_pend;
  unsigned char wrap16;                // fold coordinates above 12.90039 inches
  unsigned char chain_on;              // rout-chain attributes are written
  tav_nc_pos_struc centre;             // centre arc, current position + offset
  tav_nc_pos_struc prev_pos;           // start of the last rout line
  tav_nc_pos_struc last_hole;          // the last drilled hole, untransformed
  double dual_space;                   // pitch of dual-inline holes, NC_UNDEF 0.1 inch
  tav_nc_pos_struc patt_offs[IWES_MAX_OFFSETS];
  int num_offs;
  int chain;                           // current rout chain; negative: ended
  int last_comp;                       // compensation of the last rout feature
  int feed;                            // written as .feed when at least 1
  tav_nc_cmd_struc tool_cmd;           // tool-diameter command run while reading
  dml_fatr_set_struc chain_atr, feed_atr;
};

// Reader contract of row Wessel.
int iwes_identify(int jobid, tav_inp_struc *inp, int num_inp, int entry_num);
int iwes_translate(int jobid, tav_inp_struc *inp, int num_inp, int entry_num, int *break_p);
// The content test (see tav_iwes.cpp); it also gives the number format,
// tool units and drill flag of a Wessel program.
int iwes_sniff(const char *path, tav_axy_struc *axy_p, int *tool_units_p, unsigned char *drill_p,
               unsigned char *identified_p);
// One Wessel run into layer; tool_units is kept but not used (tool
// diameters are tenths of a millimetre). break_p may be null.
int iwes_read_program(int layer, const char *path, const tav_axy_struc *axy, int tool_units, unsigned char wrap16,
                      int fmt, int *break_p);
// The integer after the first ch of str; 604001 when str has no ch.
int iwes_get_int_after(const char *str, char ch, int *val_p);
// Rout chains.
int iwes_set_comp(int comp);
int iwes_end_rout_chain(void);
int iwes_set_rout_attrs(int feature);
// Geometry of the command set.
int iwes_snap_to_grid(double *val_p, double step);
int iwes_point_line_dist(tav_nc_pos_struc ps, tav_nc_pos_struc pe, tav_nc_pos_struc pt, double *dist_p);

extern iwes_state_struc iwes_state;
extern const tav_nc_profile_struc iwes_profile;
// Command forms, handlers and names (tav_iwes_cmd.cpp).
#define IWES_NUM_CMDS 37
extern const tav_nc_form_struc iwes_cmd_forms[];
extern const tav_nc_handler_fn iwes_cmd_handlers[IWES_NUM_CMDS];
extern const char *const iwes_cmd_names[IWES_NUM_CMDS];
// Runs a tool-diameter command of a line being read (its record is
// state.tool_cmd); false when cmd is none.
bool iwes_is_tool_diameter(const tav_nc_cmd_struc &cmd);
int iwes_run_tool_cmd(iwes_state_struc &s);
