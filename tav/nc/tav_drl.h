// Dictionary-driven NC tokenizer (module tav_drl): the dictionary of words,
// the tokenizer object and the command records it makes from the text of a
// drill or rout program. The interpreter that runs the commands is
// tav_drlbase.h; the words themselves come from its word sets.
#pragma once
#include <cstddef>
#include <cstdio>

#include "axy/axy.h"
#include "readers/rd_frame.h"

// Status codes of the tokenizer (module 617).
enum {
  DRL_ERR_INTERNAL = 617001,   // failed internal check
  DRL_ERR_EOF = 617002,        // end of the program text
  DRL_ERR_OPEN = 617003,       // the program file cannot be opened
  DRL_ERR_TOO_MANY = 617004,   // too many words that match nothing
  DRL_ERR_MEMORY = 617006,     // the command array cannot grow
  DRL_ERR_NO_MATCH = 617009,   // a word that matches no dictionary entry
  DRL_ERR_NOT_READY = 617010   // no file read or no dictionary
};

// Token ids with a meaning to the engine (others only group words).
enum drl_token {
  DRL_TOK_CIRCLE = 2,        // G84
  DRL_TOK_CCW = 3,           // G03
  DRL_TOK_CW = 4,            // G02
  DRL_TOK_G81 = 8,
  DRL_TOK_DIP = 9,           // G82
  DRL_TOK_LPACK = 10,        // G83
  DRL_TOK_END_PATTERN = 11,
  DRL_TOK_END_SR = 15,
  DRL_TOK_I = 18,
  DRL_TOK_J = 19,
  DRL_TOK_LINEAR = 20,       // G01
  DRL_TOK_MIRROR_X = 23,
  DRL_TOK_MIRROR_Y = 24,
  DRL_TOK_COUNT = 28,        // R
  DRL_TOK_REPEAT = 30,
  DRL_TOK_QUARTER = 31,
  DRL_TOK_HALF = 32,
  DRL_TOK_CYCLE1 = 34,
  DRL_TOK_CYCLE2 = 35,
  DRL_TOK_G80 = 36,
  DRL_TOK_SLOT = 37,         // G85
  DRL_TOK_C = 42,
  DRL_TOK_T = 43,
  DRL_TOK_POS = 48,
  DRL_TOK_RADIUS1 = 49,
  DRL_TOK_RADIUS2 = 50
};

// A coordinate that a line does not give (inches).
#define DRL_UNDEF (-100000000.0)
#define DRL_WORD_LEN 20      // source text kept per command
#define DRL_LINE_SIZE 500    // line buffer: at most 499 characters of a line
#define DRL_MAX_ELEMS 5000   // elements of one line
#define DRL_MAX_ERRORS 10    // words that match nothing before tokenizing stops

inline bool drl_undef(double v) { return v == DRL_UNDEF; }

// An action bound to a word: runs the current command of the interpreter.
typedef int (*drl_action_fn)(void);

// One dictionary entry.
struct drl_cmd_struc {
  int cmd_name;            // drl_token
  drl_action_fn action;
  char cmd_str[5];         // the word, at most 4 characters
  int value;               // the number in the word ("G01" 1), -1 none: any number matches
};

// A dictionary, and the record a caller keeps one in.
struct drl_dict_struc {
  int num;
  int capacity;
  drl_cmd_struc *drl_cmd;
};

// One command of the program.
struct drl_prg_cmd_struc {
  int id;                        // index of its dictionary entry
  double x, y;                   // inches, DRL_UNDEF when absent
  int line;                      // program line, the first 1
  char word[DRL_WORD_LEN + 1];   // source text from its word on
  double number;                 // the number after the word as written, 0 none
  double value;                  // the same by the number format (inches), 0 none
};

// The program read by the reader frame: its text and the place reached.
struct drl_file_struc {
  rd::frame frame;
  bool loaded = false;
  size_t pos = 0;
  tav_axy_struc axy;
};

// The tokenizer object (one per process).
struct drl_obj_struc {
  int format;
  int initialised;
  drl_dict_struc dictionary;
  char fc[20];                   // field characters
  char rc[3];                    // remark characters
  int pos_index;                 // dictionary index of POS, -1 not looked up
  int pos_merge;
  int num_cmds;
  drl_prg_cmd_struc *cmds;
  int cmd_capacity;
  char line[DRL_LINE_SIZE];
  int line_num;
  int num_errors;
  drl_file_struc file;
  int stop;                      // the user stopped the tokenizing: the commands end where it stopped
};
extern drl_obj_struc drl_obj;

int drl_set_format(int format);
int drl_set_pos_merge(int flag);
int drl_set_field_chars(const char *fchars);
int drl_set_remark_chars(const char *fchars);

// Dictionary: storage is the caller's record; its entries stay the caller's.
int drl_dict_attach(drl_dict_struc *storage);
int drl_dict_save(drl_dict_struc *storage);
int drl_dict_append(int token, const char *name, drl_action_fn cb);
int drl_dict_set(int token, const char *name, drl_action_fn cb);
int drl_dict_replace_entry(int token, const char *name, drl_action_fn cb);
int drl_dict_replace(int token, const char *name, drl_action_fn cb);
int drl_dict_find(int token, int *index);
int drl_dict_get_action(int token, drl_action_fn *action);

// Reads the program at path through the reader frame.
int drl_read_file(const char *path, const tav_axy_struc *tav_axy);
int drl_read_line(char *line, size_t size);
// The commands of the whole text, with progress by bytes: a stop ends them
// early and sets drl_obj.stop.
int drl_tokenize(drl_prg_cmd_struc **cmd_array, int *num_cmds);
int drl_tokenize_line();
// Index of the first entry matching a word of len characters with the
// number after it (-1 none); DRL_ERR_NO_MATCH when none matches.
int drl_match_word(const char *word, int len, double number, int *index);
int drl_add_pos_cmd(const tav_axy_elem_struc *elem);
int drl_cmd_append(const drl_prg_cmd_struc *cmd);
// Frees the command array handed out by drl_tokenize.
int drl_free_cmds(drl_prg_cmd_struc **cmd_array, int *num_cmds);
