// Interpreter of the dictionary-driven NC engine (module tav_drlbase): the
// machine state, the program taken over from the tokenizer, the execution
// loop, the tool table, positions, transforms and feature writers
// (tav_drlbase.cpp), the word sets and their actions
// (tav_drlbase_words.cpp) and the step-and-repeat actions
// (tav_drlbase_sr.cpp).
#pragma once
#include "dml/dml_feat.h"
#include "nc/tav_drl.h"
#include "tav_inp.h"

// Status codes of the interpreter (module 616).
enum {
  DRLBASE_ERR_INTERNAL = 616001,   // failed internal check
  DRLBASE_ERR_CMD = 616002,        // a command that cannot be executed (bad value, missing coordinates)
  DRLBASE_ERR_LEVEL = 616003,      // a pattern level that cannot be opened
  DRLBASE_ERR_NESTING = 616005,    // unbalanced or too deeply nested patterns and blocks
  DRLBASE_ERR_NOT_READY = 616006   // no dictionary or no command
};

#define DRLBASE_NUM_TOOLS 4096
#define DRLBASE_LEVELS 5
#define DRLBASE_MAX_COUNT 100000   // highest R, P and repeat count

struct drlbase_point_struc {
  double x, y;
};

// Placement transform: mirror, swap, then the offset (inches).
struct drlbase_xform_struc {
  unsigned char mirror_x, mirror_y, swap;
  int rot;
  double dx, dy;
};

struct drlbase_level_struc {
  int end;        // index of the end-of-pattern command
  double dx, dy;  // offset of the last repeat
};

// The program taken over from the tokenizer.
struct drl_prg_obj_struc {
  drl_prg_cmd_struc *cmd;
  int num_cmds;
  int pc;
};
extern drl_prg_obj_struc prg_obj;

struct drlbase_state_struc {
  int stpid;
  int layer;                        // target layer
  int tool_size[DRLBASE_NUM_TOOLS]; // database units
  int tool;
  int line_start, line_end;
  int line_has_repeat;
  double x, y;                      // current position, inches
  int block_lyr[DRLBASE_LEVELS];
  int block_level;
  unsigned char block_implicit[DRLBASE_LEVELS];   // level opened by a position, not by a block start
  unsigned char block_repeated[DRLBASE_LEVELS];   // a repeat has copied the level's block
  int opt[5];                       // merge, pattern scan, dummy offset, layer-copy transforms, linear always
  int patt_start;
  int num_levels;
  drlbase_level_struc level[DRLBASE_LEVELS];
  int dummy_offset;
  drlbase_xform_struc trans;
  int last_cycle;
  int last_tool_off;
  int incremental, rout_mode, motion;
  double last_radius;
  int comp;
  int comp_atr_num;
  dml_fatr_set_struc comp_atr[3];
  int tool_units;
  drl_dict_struc dictionary;
  drl_action_fn repeat_action;
  long long work;                   // commands executed and features written
  int depth;                        // nesting of drlbase_exec
  int in_repeat_last;
};
extern drlbase_state_struc drlbase_state;

// ---- the run (tav_drlbase.cpp) ------------------------------------------------------
int drlbase_reset(int opt1, int opt2, int opt3, int opt4, int opt5);
// Reads and tokenizes the entry's program; after a stop (drl_obj.stop) no
// program is loaded.
int drlbase_load(int jobid, tav_inp_struc *inp, int tool_units);
int drlbase_run(int from_end);
int drlbase_cleanup();
int drlbase_exec(int end);
int drlbase_exec_cmd();
int drlbase_call_token_action(int token);
int drlbase_read_tool_table(int from_end);
int drlbase_range_end(int *flag);
// Copies the features of layer from into to through rec (null: as they
// are), counted as work of the run.
int drlbase_copy_layer(int from, int to, const dml_fcopy_struc *rec);

// Token of command i (-1 for a bad index).
int drlbase_token(int i);
// Index of the last command on the line of command i.
int drlbase_line_last(int i);
// The current command and its point (absent parts DRL_UNDEF).
inline drl_prg_cmd_struc &drlbase_cur() { return prg_obj.cmd[prg_obj.pc]; }
inline bool drlbase_has_point(const drl_prg_cmd_struc &c) { return !drl_undef(c.x) || !drl_undef(c.y); }
// True when command i exists and lies on the line of the current command.
bool drlbase_same_line(int i);
// A user error of the run: logs and raises text, returns status.
int drlbase_fail(int status, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Counts a repeat; DRLBASE_ERR_CMD for a count above DRLBASE_MAX_COUNT.
int drlbase_check_count(double number, int *count);

// ---- transforms and positions ----------------------------------------------------
int drlbase_xform_pos(const drlbase_xform_struc *t, drlbase_point_struc *p);
int drlbase_xform_compose(const drlbase_xform_struc *t1, const drlbase_xform_struc *t2, drlbase_xform_struc *r);
int drlbase_xform_dir(const drlbase_xform_struc *t, int *dir);
int drlbase_xform_comp(const drlbase_xform_struc *t, int *comp);
int drlbase_update_pos(drlbase_point_struc p);
int drlbase_resolve_pos(drlbase_point_struc *p);
int drlbase_get_rout_target(drlbase_point_struc *p);
int drlbase_get_radius(double *r, int *found);
int drlbase_get_ij(double *i, double *j, int *found);
int drlbase_get_pos(drlbase_point_struc *p);
int drlbase_get_cmd(drl_prg_cmd_struc *c);

// ---- writers ----------------------------------------------------------------------
int drlbase_drill_hit(drlbase_point_struc p);
int drlbase_drill_hit_plain(drlbase_point_struc p);
int drlbase_rout_line(drlbase_point_struc target);
int drlbase_rout_arc(drlbase_point_struc target, double r, int dir);
int drlbase_rout_circle(drlbase_point_struc c, double r, int dir);
int drlbase_add_hole(drlbase_point_struc p, int size);
int drlbase_add_circle_hole(drlbase_point_struc p, double r);
int drlbase_add_line(drlbase_point_struc a, drlbase_point_struc b);
int drlbase_add_arc(drlbase_point_struc s, drlbase_point_struc e, drlbase_point_struc c, int cw);
int drlbase_add_slot(drlbase_point_struc p);
int drlbase_add_dip_holes(drlbase_point_struc a, drlbase_point_struc b, double pitch);
int drlbase_add_lpack_holes(drlbase_point_struc a, drlbase_point_struc b);
int drlbase_point_line_dist(drlbase_point_struc s, drlbase_point_struc e, drlbase_point_struc p, double *d);

// ---- word sets (tav_drlbase_words.cpp) --------------------------------------------
int drlbase_set_std_actions();
int drlbase_set_trudrill_actions();
int drlbase_set_sm_actions();

int drlbase_act_none();
int drlbase_act_absolute();
int drlbase_act_incremental();
int drlbase_act_move();
int drlbase_act_rout_mode();
int drlbase_act_comp_off();
int drlbase_act_comp_left();
int drlbase_act_comp_right();
int drlbase_act_block_delete();
int drlbase_act_skip_line();
int drlbase_act_tool_select();
int drlbase_act_sm_tool_select();
int drlbase_act_pos();
int drlbase_act_sm_pos();
int drlbase_act_linear();
int drlbase_act_cw();
int drlbase_act_ccw();
int drlbase_act_sm_circle_g46();
int drlbase_act_sm_circle_g45();
int drlbase_act_tru_g81();
int drlbase_act_dual_inline();
int drlbase_act_lpack();
int drlbase_act_circle();
int drlbase_act_slot();

// ---- step and repeat (tav_drlbase_sr.cpp) ------------------------------------------
struct drlbase_repeat_struc {
  unsigned char mirror_x, mirror_y, swap;
  int rot;
  double dx, dy;
};
int drlbase_act_begin_pattern();
int drlbase_act_end_step_repeat();
int drlbase_act_end_pattern();
int drlbase_act_repeat_pattern();
int drlbase_act_repeat_hole();
int drlbase_act_repeat_last();
int drlbase_act_sm_block_start();
int drlbase_act_sm_block_end();
int drlbase_act_sm_repeat_block();
int drlbase_scan_repeat(drlbase_repeat_struc *desc, int *count);
int drlbase_find_repeat_cmd(int from, int *index);
int drlbase_clear_patterns();
int drlbase_push_pattern();
int drlbase_pop_pattern();
int drlbase_open_level_layer(int level);
// Closes the temporary block layers of the run.
int drlbase_close_level_layers();
