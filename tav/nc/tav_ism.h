// Sieb & Meyer 1000 and 3000 drill and rout programs (module tav_ism): the
// status codes, the reader state, the statement record and the functions the
// content test (tav_ism_ident.cpp), the block reader (tav_ism_read.cpp) and
// the command actions and writers (tav_ism_act.cpp) share.
#pragma once
#include <cstddef>
#include <cstdio>
#include <vector>

#include "axy/axy.h"
#include "dml/dml_feat.h"
#include "readers/rd_frame.h"
#include "tav_inp.h"

// Status codes of the reader (module 304).
enum {
  ISM_ERR_INTERNAL = 304001,   // failed internal check, missing value, bad count
  ISM_ERR_NOMEM = 304002,      // no memory for the element array or a buffer
  ISM_ERR_OPEN = 304003,       // the program file cannot be opened
  ISM_ERR_STATEMENT = 304004,  // a statement cannot be built or run; unknown format
  ISM_ERR_TOOL = 304005,       // a tool number of the tool table outside 0..99
  ISM_ERR_EOF = 304006         // end of the file while reading lines
};

// A coordinate or value that a statement does not give (inches).
#define ISM_UNDEF (-100000000.0)
#define ISM_NUM_TOOLS 100
#define ISM_NO_TOOL 100
#define ISM_DEF_SIZE 10160       // size of a tool without table entry (1 mil)
#define ISM_MAX_ELEMS 5000
#define ISM_MAX_ST 20            // coordinates, numbers, letters, actions of a statement
#define ISM_MAX_LEVEL 5          // block nesting of one pass
#define ISM_MAX_NEST 6           // replay depth
#define ISM_MAX_HOLES 100000     // most holes of one count or grid

inline bool ism_undef(double v) { return v == ISM_UNDEF; }

enum { ISM_COMP_NONE = 0, ISM_COMP_RIGHT = 1, ISM_COMP_LEFT = 2 };
enum { ISM_PATT_NONE = 0, ISM_PATT_GRID = 1, ISM_PATT_REPEAT = 2, ISM_PATT_LINE = 3 };

struct ism_pos_struc {
  double x, y;
};
inline ism_pos_struc ism_undef_pos() { return {ISM_UNDEF, ISM_UNDEF}; }
inline bool ism_pos_full(const ism_pos_struc &p) { return !ism_undef(p.x) && !ism_undef(p.y); }

// A repeat transform: mirror, rotation by quarter turns, the late y mirror,
// the swap, then the offset.
struct ism_eform_struc {
  double dx, dy;
  int mirror_x, mirror_y;
  int rotation;     // 1 counter-clockwise (x, y -> -y, x), -1 clockwise (x, y -> y, -x)
  int swap;
  int late_mirror_y;
};

struct ism_statement_struc;
typedef int (*ism_action_fn)(ism_statement_struc *st);

// One row of the command table.
struct ism_cmd_struc {
  char letter;          // lower case
  int number;           // -1 any
  ism_action_fn action; // null: no effect
  unsigned char ends_recording;
  unsigned char while_skipping;
  unsigned char immediate;
};

// One program line built into letters, numbers, coordinates and actions.
struct ism_statement_struc {
  const tav_axy_elem_struc *s;
  int num_elems;
  const ism_eform_struc *eform;   // transform of the pass
  int cut;                        // 0: the statement writes nothing
  ism_action_fn actions[ISM_MAX_ST];
  int num_actions;
  int cur;                        // letter index (immediate) or action index
  char letters[ISM_MAX_ST];
  int numbers[ISM_MAX_ST];        // number of each letter, -1 none
  int num_letters;
  int num_numbers;
  ism_pos_struc coords[ISM_MAX_ST];
  int num_coords;
  unsigned char m60_seen;
  double r, i, j;
};

// What a block pass starts with: the state when the block was opened.
struct ism_block_snap_struc {
  int tool;
  unsigned char drill, linear, cw, ccw;
  int coord;
  int comp;
};

struct ism_state_struc {
  int layer;
  int debug;
  unsigned char skipping, pattern_open, drill, linear, cw, ccw, recording, slot_pending;
  tav_axy_struc axy;
  int tool_units;
  int tool_size[ISM_NUM_TOOLS];
  int tool;
  int pattern_mode;
  ism_pos_struc pattern_start, pattern_end;
  double pattern_count;
  ism_pos_struc pos;
  double last_radius, last_i, last_j;
  ism_eform_struc pending;
  int level;
  int comp, last_rout_comp;
  const char *block_start[ISM_MAX_NEST + 1];
  size_t block_len[ISM_MAX_NEST + 1];
  ism_block_snap_struc block_snap[ISM_MAX_NEST + 1];
  std::vector<ism_eform_struc> eforms;        // repeats of the block being read
  std::vector<ism_eform_struc> saved_eforms;  // repeats of the block being replayed
  ism_eform_struc block_xform;
  int skip_count;
  int line_num;
  int block_start_line;
  int chain;
  unsigned char chain_on;
  int comp_atr_num, chain_atr_num;
  dml_fatr_set_struc comp_atr[3];
  dml_fatr_set_struc chain_atr;
  int nest_num;
  ism_statement_struc *st;        // statement being run
  tav_axy_elem_struc *elems[ISM_MAX_NEST + 2];   // one element array per replay depth
};

extern ism_state_struc ism_state;
extern const ism_cmd_struc ism_cmd_table[35];

// ---- identification (tav_ism_ident.cpp) -------------------------------------------
extern "C" int tav__ism_identify(int jobid, tav_inp_struc *inp, int num_inp, int entry_num);
extern "C" int tav__ism_translate(int jobid, tav_inp_struc *inp, int num_inp, int entry_num, int *break_p);
int ism_sniff(const char *path, tav_axy_struc *axy_params_p, int *tool_units_p, unsigned char *drill_p,
              int *tav_format_p, unsigned char *identified_p);
int ism_match_xyt(const char *line, int *match);
// scan 1 measures the table (format, diameter sum, tools); scan 0 loads the
// reader's tool sizes (the outputs may be null).
int ism_read_tool_table(const char *buf, size_t length, int scan, int *format, double *sum, int *count);

// ---- the block reader (tav_ism_read.cpp) -------------------------------------------
// One run into layer through the reader frame; a stop sets *break_p (may be null).
int ism_read_program(int layer, const char *path, const tav_axy_struc *fmt, int tool_units, int format,
                     int *break_p = nullptr);
int ism_init_state(int layer);
void ism_free_state();
// Counts one statement or feature against the frame's work limit
// (rd::work_limit): ISM_ERR_STATEMENT beyond it.
int ism_count_work();
int ism_parse_block(const char *buf, size_t length, const ism_eform_struc *eform);
int ism_exec_statement(const tav_axy_elem_struc *s, int num, unsigned char *sr_store, const ism_eform_struc *eform,
                       int *close_count);
int ism_build_statement(ism_statement_struc *st, unsigned char *sr_store);
int ism_block_open(ism_statement_struc *st);
int ism_block_close(ism_statement_struc *st);
int ism_eform_add(const ism_eform_struc *form);
int ism_eform_compose(ism_eform_struc *f1, const ism_eform_struc *f2);
void ism_swap_xy(ism_pos_struc *p);
int ism_xform_pos(const ism_eform_struc *f, ism_pos_struc *p);
int ism_xform_comp(const ism_eform_struc *f, int *comp);
int ism_xform_dir(const ism_eform_struc *f, int *dir);
int ism_update_pos(ism_pos_struc *p);
int ism_get_radius(double *r);
int ism_get_ij(double *i, double *j);

// ---- actions and writers (tav_ism_act.cpp) ------------------------------------------
int ism_act_absolute(ism_statement_struc *st);
int ism_act_incremental(ism_statement_struc *st);
int ism_act_skip_toggle(ism_statement_struc *st);
int ism_act_skip_end(ism_statement_struc *st);
int ism_act_tool_zero(ism_statement_struc *st);
int ism_act_tool_select(ism_statement_struc *st);
int ism_act_v1(ism_statement_struc *st);
int ism_act_v2(ism_statement_struc *st);
int ism_act_w(ism_statement_struc *st);
int ism_act_m97(ism_statement_struc *st);
int ism_act_m98(ism_statement_struc *st);
int ism_act_linear(ism_statement_struc *st);
int ism_act_cw(ism_statement_struc *st);
int ism_act_ccw(ism_statement_struc *st);
int ism_act_comp_off(ism_statement_struc *st);
int ism_act_comp_left(ism_statement_struc *st);
int ism_act_comp_right(ism_statement_struc *st);
int ism_act_g45(ism_statement_struc *st);
int ism_act_g46(ism_statement_struc *st);
int ism_act_g47(ism_statement_struc *st);
int ism_act_g48(ism_statement_struc *st);
int ism_act_g49(ism_statement_struc *st);
int ism_act_g50(ism_statement_struc *st);
int ism_act_circle(ism_statement_struc *st);
int ism_act_g85(ism_statement_struc *st);
int ism_act_m50(ism_statement_struc *st);
int ism_act_m60(ism_statement_struc *st);
int ism_act_m70(ism_statement_struc *st);
int ism_act_m80(ism_statement_struc *st);
int ism_act_m90(ism_statement_struc *st);
int ism_act_pos(ism_statement_struc *st);
int ism_set_comp(int comp);
int ism_end_rout_chain();
int ism_flush_hole_pattern(ism_statement_struc *st);
int ism_hole_grid(ism_pos_struc a, ism_pos_struc b, int n, const ism_eform_struc *form);
int ism_hole_pattern_v2(ism_pos_struc a, ism_pos_struc b, int n, const ism_eform_struc *form);
int ism_drill_hole(ism_pos_struc p, const ism_eform_struc *form);
int ism_drill_line(ism_pos_struc a, ism_pos_struc b, int slot, const ism_eform_struc *form);
int ism_drill_arc(ism_pos_struc a, ism_pos_struc b, const ism_pos_struc *centre, double radius, int dir,
                  const ism_eform_struc *form);
int ism_drill_circle(ism_pos_struc c, double radius, const ism_eform_struc *form);
