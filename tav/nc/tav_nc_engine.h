// The line-form engine of the NC drill and rout readers (PDA, Posalux,
// Wessel): a reader is a profile (its statuses, messages, line rules and
// switches) plus its command forms, handlers and state. The engine reads a
// program line by line into commands and executes them; the transforms,
// positions and pattern repeats (tav_nc_xform.cpp) and the feature emitters
// (tav_nc_emit.cpp) are shared too. Command sets live in each reader.
#pragma once
#include <cstddef>
#include <string>

#include "axy/axy.h"
#include "dml/dml_feat.h"
#include "readers/rd_frame.h"

// A coordinate that a line does not give (inches).
#define NC_UNDEF (-100000000.0)
// No line / no pattern start.
#define NC_NO_LINE (-2147483647)
// Room for the elements of one line.
#define NC_MAX_ELEMS 5000
// Most commands of one line.
#define NC_MAX_LINE_CMDS 7
// Longest command text (the Wessel field; the others keep 10).
#define NC_TEXT_LEN 20
// Highest count of a repeat, loop or pattern.
#define NC_MAX_COUNT 100000
// Tools of the tool table.
#define NC_NUM_TOOLS 4096

inline bool nc_undef(double v) { return v == NC_UNDEF; }

// Element kinds of a form slot (0 to 3 are also the splitter's kinds).
enum tav_nc_elem_kind {
  NC_ELEM_COORD = 0,
  NC_ELEM_LETTER = 1,
  NC_ELEM_NUMBER = 2,     // ch 127 matches any number
  NC_ELEM_CODE = 3,
  NC_ELEM_OPT_COORD = 4,  // an optional trailing coordinate
  NC_ELEM_REST = 5,       // the rest of the line
  NC_ELEM_END = 6
};
#define NC_ANY_NUMBER 127

struct tav_nc_form_slot_struc {
  int kind;            // tav_nc_elem_kind
  unsigned char ch;    // letter (kinds 1, 3) or number (kind 2)
};
// One row of a reader's form table; the table ends at the row whose name is
// the reader's number of commands.
struct tav_nc_form_struc {
  int name;            // command enum value
  tav_nc_form_slot_struc slot[4];
};

// The slots a form table row is written with.
namespace nc_slot {
constexpr tav_nc_form_slot_struc XY{NC_ELEM_COORD, 0};
constexpr tav_nc_form_slot_struc OXY{NC_ELEM_OPT_COORD, 0};
constexpr tav_nc_form_slot_struc ANY{NC_ELEM_NUMBER, NC_ANY_NUMBER};
constexpr tav_nc_form_slot_struc END{NC_ELEM_END, 0};
constexpr tav_nc_form_slot_struc CODE(char c) { return {NC_ELEM_CODE, static_cast<unsigned char>(c)}; }
constexpr tav_nc_form_slot_struc NUM(int n) { return {NC_ELEM_NUMBER, static_cast<unsigned char>(n)}; }
constexpr tav_nc_form_slot_struc LET(char c) { return {NC_ELEM_LETTER, static_cast<unsigned char>(c)}; }
} // namespace nc_slot

// A reader's command set is one list X(command, handler) in the order of
// its enum; these make the enum, the names and the handler table of it.
#define NC_COMMAND_ENUM(name, handler) name,
#define NC_COMMAND_NAME(name, handler) #name,
#define NC_COMMAND_HANDLER(name, handler) handler,

struct tav_nc_pos_struc {
  double x, y;
};
inline tav_nc_pos_struc nc_undef_pos() { return {NC_UNDEF, NC_UNDEF}; }

// One command of the program.
struct tav_nc_cmd_struc {
  int name;                    // command enum value
  int line;                    // file line, the first line 0
  int num_pos;                 // coordinate groups in pos
  tav_nc_pos_struc pos[2];     // inches; an absent axis NC_UNDEF
  double value;                // last field letter or number (converted), else NC_UNDEF
  double number;               // the same value as written, else NC_UNDEF
  char text[NC_TEXT_LEN + 1];  // code-word text (see nc_make_cmd)
  char letter;                 // field letter that gave value (lower case), 0 a number or none
};

// The program read from the file.
struct tav_nc_prg_struc {
  tav_nc_cmd_struc *cmd;
  int num;
  int capacity;
  int pc;                      // command being executed
};

// Commands of one line: element index after each, and its form row.
struct tav_nc_match_struc {
  int num;
  int end[8];
  int form[8];
};

// Placement transform: mirror, swap, then the offset (inches).
struct tav_nc_xform_struc {
  unsigned char mirror_x, mirror_y, swap;
  double dx, dy;
};
inline tav_nc_xform_struc nc_identity() { return {0, 0, 0, 0.0, 0.0}; }

struct tav_nc_patt_struc {
  int first;                   // program index of the command that opened the level
  double dx, dy;               // offset of the level
};
struct tav_nc_patt_store_struc {
  int num;
  int capacity;
  tav_nc_patt_struc *entry;
};

enum { DRL_STATE_DRILL = 0, DRL_STATE_ROUT = 1 };
enum { COMP_NONE = 0, COMP_RIGHT = 1, COMP_LEFT = 2 };
// Motion modes.
enum {
  NC_MODE_CCW = 1,
  NC_MODE_CW = 2,
  NC_MODE_CIRCLE = 3,
  NC_MODE_DUAL = 4,
  NC_MODE_8PIN = 5,
  NC_MODE_DRILL = 6,
  NC_MODE_LINEAR = 7,
  NC_MODE_SLOT = 8
};

struct tav_nc_state_struc;
struct tav_nc_profile_struc;
// A command handler: runs s.cmd.cmd[s.cmd.pc].
typedef int (*tav_nc_handler_fn)(tav_nc_state_struc &s);

// Field-letter rules of a form slot of kind 1.
enum {
  NC_LETTER_VALUE_EXCEPT_IJ,   // letters equal; other letters than I and J need a value (PDA)
  NC_LETTER_EQUAL,             // letters equal (Posalux)
  NC_LETTER_NEVER              // never matches (Wessel)
};
// Code-word rules of a form slot of kind 3.
enum {
  NC_CODE_SLASH_IJ_PREFIX,     // the letter, "/" and the letter, or for I and J any word beginning with it (PDA)
  NC_CODE_SLASH,               // the letter, or "/" and the letter (Posalux)
  NC_CODE_EXACT                // the letter (Wessel)
};
// Lines that hold more than their commands.
enum {
  NC_PARTIAL_ONCE,             // one message per run, whatever stopped the split (PDA)
  NC_PARTIAL_UNKNOWN           // a message each time no row matches after a command (Posalux, Wessel)
};

// What one reader is: the engine walks this record.
struct tav_nc_profile_struc {
  const char *module;          // "tav_ipda": debug switch and message keys
  const char *dialect;         // "pda": "Execute %s start"
  int format;                  // tav_format of the reader
  int st_internal;             // failed internal check
  int st_open;                 // file cannot be opened
  int st_format;               // entry of another format
  int st_state;                // command not allowed in the state; bad counts and positions
  int st_pattern;              // repeat without a pattern level
  size_t line_len;             // longest text line
  char comment;                // character that starts a comment, 0 none
  const char *field_chars;     // lower case
  int num_cmds;                // commands of the reader; ends the form table
  int letter_rule;             // NC_LETTER_*
  int code_rule;               // NC_CODE_*
  bool ij_word_zero;           // a code word beginning with I or J sets the value 0
  int text_len;                // characters of a command's text
  int partial;                 // NC_PARTIAL_*
  const char *partial_msg;     // its message ("%s" the line; NC_PARTIAL_UNKNOWN also "%d" the line + 1)
  int unknown_fmt_severity;    // of "   received unknown format name" (debug only)
  const char *open_msg;        // "unable to open file - %s"
  const char *flush_msg;       // "Error in line %d\n", a failed replay
  const char *dispatch_msg;    // "Error in line %d", a failed command
  const char *read_msg;        // logged at severity 2 before reading (null: none)
  bool debug_matches;          // debug line per line read with its command count
  int first_tool, first_next_tool;
  // transforms and repeats (tav_nc_xform.cpp)
  bool rotation;               // the rotation step of nc_xform_pos
  bool own_last_radius;        // the last-radius rule keeps state.last_radius, not state.radius
  bool repeat_count_reduced;   // count less one when no repeat follows the repeat line
  bool level_offset_carried;   // the level offset carries on to the next repeat
  bool patt_free_resets_repeat;  // freeing the store resets the repeat transform
  int cmd_repeat;              // command values that keep a repeat count whole (-1 none)
  int cmd_repeat_offset;
  void (*repeat_debug)(tav_nc_state_struc &s, bool before);  // debug lines around a replay, may be null
  int (*patt_pushed)(tav_nc_state_struc &s);   // after a level is pushed, may be null
  // emitters (tav_nc_emit.cpp)
  bool debug_mm;               // debug positions in millimetres
  int (*rout_attrs)(tav_nc_state_struc &s, int ind);  // after .comp on rout features, may be null
  // the reader's own
  const tav_nc_form_struc *forms;
  const tav_nc_handler_fn *handlers;   // num_cmds entries
  const char *const *cmd_names;        // num_cmds names, for checks and debug lines
  // a line read, before its commands join the program (null: none)
  int (*line_read)(tav_nc_state_struc &s, int first_cmd);
};

// Reader state: the engine's part; a reader with more keeps a struct that
// begins with this one. Positions are inches, untransformed unless said.
struct tav_nc_state_struc {
  const tav_nc_profile_struc *prof;
  int layer;                           // target layer
  int debug;                           // the module's debug switch
  const tav_nc_form_struc *cmd_forms;
  unsigned char state[2];              // DRL_STATE_DRILL, DRL_STATE_ROUT allowed
  unsigned char z_down;                // rout tool down
  tav_axy_struc axy;                   // entry's number format; units and coord change
  int tool_units;                      // 1 mm
  int *tool_size;                      // NC_NUM_TOOLS sizes, database units
  int tool, next_tool;
  unsigned char tool_set;
  unsigned char zero_skip, tool_digits;
  int mode;                            // NC_MODE_*
  tav_nc_pos_struc pos;                // current position
  tav_nc_pos_struc p1, p2;             // anchors of the last two-point command
  double circle_diam;
  double radius;
  double last_radius;                  // own_last_radius readers
  double i_offset, j_offset;
  double rot_cos, rot_sin;
  int comp;                            // COMP_*
  tav_nc_xform_struc xform;
  int bp_line;                         // first command of the pattern
  tav_nc_patt_store_struc patt;
  unsigned char repeat_pend;
  int repeat_line;
  tav_nc_xform_struc repeat_xform;
  int r_line, r_count;
  int loop_start, loop_count;
  tav_nc_prg_struc cmd;
  int comp_atr_num;                    // attribute number of .comp
  dml_fatr_set_struc comp_atr[3];      // .comp none, right, left
  unsigned char pair_second;           // the second command of an I/J pair runs
  // engine bookkeeping
  tav_axy_elem_struc *elems;           // room for one line's elements
  int depth;                           // nesting of nc_exec_loop
  long long work;                      // commands executed and features made
  int *break_p;                        // stop flag of the run, may be null
  int stopped;
  rd::frame frame;                     // the run's text, first error and once-only messages
};

// ---- the engine (tav_nc_engine.cpp) ---------------------------------------------
// The whole run of one entry: reads path into the program and executes it
// into layer. break_p (may be null) is set when the user stops.
int nc_read_program(tav_nc_state_struc &s, const tav_nc_profile_struc &prof, int layer, const char *path,
                    const tav_axy_struc *axy, int tool_units, unsigned char zero_skip, unsigned char tool_digits,
                    int fmt, int *break_p);
// Resets s for a run into layer.
int nc_init_state(tav_nc_state_struc &s, const tav_nc_profile_struc &prof, int layer);
// Releases what a run holds (tool table, program, pattern store, elements).
void nc_free_state(tav_nc_state_struc &s);
// Splits, matches and stores the commands of one line (its text, length bytes).
int nc_read_line(tav_nc_state_struc &s, const char *line, size_t length, int line_num);
// The next text line of text from *at, at most n - 1 characters, line ends
// removed; false at the end of the text.
bool nc_get_line(const std::string &text, size_t *at, size_t n, std::string *line);
// Splits a tokenized line into commands.
int nc_match_line(tav_nc_state_struc &s, const tav_axy_elem_struc *elems, int num, const char *line, int line_num,
                  tav_nc_match_struc *match);
// Tries one form at *index; on a match sets *matched and moves *index.
int nc_match_form(const tav_nc_state_struc &s, const tav_nc_form_struc &form, const tav_axy_elem_struc *elems,
                  int num, int *index, int *matched);
// A command record from elements [start, end).
int nc_make_cmd(const tav_nc_state_struc &s, const tav_axy_elem_struc *elems, int num, int start, int end,
                int name, const char *line_end, tav_nc_cmd_struc *cmd);
int nc_add_cmd(tav_nc_state_struc &s, const tav_nc_cmd_struc &cmd);
// Executes from s.cmd.pc up to and including index limit (re-entrant).
int nc_exec_loop(tav_nc_state_struc &s, int limit);
// Runs the handler of s.cmd.cmd[s.cmd.pc].
int nc_dispatch_cmd(tav_nc_state_struc &s);
// Checks that the current command is one that handler runs (internal
// failure otherwise). Handlers are shared by readers whose command numbers
// differ, so a command is known by its handler.
int nc_check_cmd(const tav_nc_state_struc &s, tav_nc_handler_fn handler, const char *expr, const char *file,
                 int line);
#define NC_CHECK_CMD(s, handler) \
  do { if (int nc_s_ = nc_check_cmd((s), (handler), #handler, __FILE__, __LINE__)) return nc_s_; } while (0)
// True when cmd is run by handler in s's reader.
bool nc_is(const tav_nc_state_struc &s, const tav_nc_cmd_struc &cmd, tav_nc_handler_fn handler);
// The command being executed.
inline tav_nc_cmd_struc &nc_cur(tav_nc_state_struc &s) { return s.cmd.cmd[s.cmd.pc]; }
// The command after the current one, or null.
const tav_nc_cmd_struc *nc_next(const tav_nc_state_struc &s);
// Counts one unit of work (a command or a feature); the state status when a
// program would make more than the frame's work limit (rd::work_limit).
int nc_count_work(tav_nc_state_struc &s, long long n = 1);

// ---- transforms, positions, patterns (tav_nc_xform.cpp) ---------------------------
int nc_xform_pos(const tav_nc_state_struc &s, const tav_nc_xform_struc *xform, tav_nc_pos_struc *pos);
int nc_xform_compose(const tav_nc_state_struc &s, const tav_nc_xform_struc *x1, const tav_nc_xform_struc *x2,
                     tav_nc_xform_struc *out);
int nc_xform_comp(const tav_nc_state_struc &s, const tav_nc_xform_struc *xform, int *comp);
int nc_xform_dir(const tav_nc_state_struc &s, const tav_nc_xform_struc *xform, int *dir);
// Resolves a programmed position against the current one and makes it current.
int nc_update_pos(tav_nc_state_struc &s, tav_nc_pos_struc *pos);
// The last-radius rule: a defined radius is remembered, an undefined one replaced.
int nc_get_radius(tav_nc_state_struc &s, double *r);
int nc_patt_push(tav_nc_state_struc &s);
int nc_patt_pop(tav_nc_state_struc &s);
int nc_patt_free(tav_nc_state_struc &s);
// Replays the pattern for the pending repeat.
int nc_flush_repeat(tav_nc_state_struc &s);

// ---- emitters (tav_nc_emit.cpp) ----------------------------------------------------
// Inches to database units, checked: the state status outside the range.
int nc_to_db(const tav_nc_state_struc &s, double inches, int *db);
// A pad of the current tool at a transformed position (size 0: the tool's).
int nc_add_hole(tav_nc_state_struc &s, tav_nc_pos_struc pos, double diameter = -1.0);
// A hole at a programmed position (resolved, made current, transformed).
int nc_drill_hole(tav_nc_state_struc &s, tav_nc_pos_struc pos);
// A hole at a resolved position (made current, transformed).
int nc_hole_at(tav_nc_state_struc &s, tav_nc_pos_struc pos);
// Line from *pos1 to *pos2: slot 1 both programmed (resolved in place, no
// .comp); slot 0 a rout move from the current position to *pos2 (with .comp).
int nc_drill_line(tav_nc_state_struc &s, tav_nc_pos_struc *pos1, tav_nc_pos_struc *pos2, int slot);
// A line between resolved positions; with_comp attaches .comp (a rout move).
int nc_line_at(tav_nc_state_struc &s, tav_nc_pos_struc a, tav_nc_pos_struc b, bool with_comp);
// The centres of the circles of radius r through a and b: *n of them (0 to
// 2) in c; none when no circle of that radius passes through both.
int nc_radius_centres(tav_nc_state_struc &s, tav_nc_pos_struc a, tav_nc_pos_struc b, double r, int *n,
                      tav_nc_pos_struc c[2]);
// Rout arc from the current position to the programmed *pos2 (resolved in
// place); radius by the last-radius rule; dir 1 clockwise.
int nc_drill_arc(tav_nc_state_struc &s, tav_nc_pos_struc *pos2, double radius, int dir);
// An arc between transformed points around a transformed centre, with .comp.
int nc_add_arc(tav_nc_state_struc &s, tav_nc_pos_struc start, tav_nc_pos_struc end, tav_nc_pos_struc centre,
               int cw);
// A circle of diameter around a programmed position (resolved, made
// current): as_pad 1 a pad of that size, 0 a routed circle.
int nc_drill_circle(tav_nc_state_struc &s, tav_nc_pos_struc pos, double diameter, int as_pad);
// The same around a resolved position.
int nc_circle_at(tav_nc_state_struc &s, tav_nc_pos_struc pos, double diameter, int as_pad);
// Dual-inline package and eight-pin package between two untransformed corners.
int nc_drill_dual(tav_nc_state_struc &s, tav_nc_pos_struc pos1, tav_nc_pos_struc pos2);
int nc_drill_8pin(tav_nc_state_struc &s, tav_nc_pos_struc pos1, tav_nc_pos_struc pos2);
// A radius resolved by the last-radius rule that must be above 0 (the state
// status otherwise).
int nc_radius(tav_nc_state_struc &s, double *r);
