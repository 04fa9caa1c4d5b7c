// Private header of the IPC-2581 revision "B" writer: the run state, the
// dictionary and property records, and the emitter shared by its sections.
// The exported entry is tav__2581_export (tav_2581.h).
#pragma once
#include <cstdio>
#include <string>

#include "dml/dml.h"

#define I2581W_NAME_LEN 64
#define I2581W_DIR_LEN 511
#define I2581W_PATH_LEN 512

enum {
  I2581W_ERR_CHECK = 657501,   // failed internal check, bad argument or entity
  I2581W_ERR_MEM = 657502,     // an allocation failed
  I2581W_ERR_FILE = 657503     // the file cannot be opened, or a write was short
};

struct ipc2581w_step_struc {
  int stpid;
  char stp_name[I2581W_NAME_LEN + 1];
};

struct ipc2581w_lyr_struc {
  char lyr_name[I2581W_NAME_LEN + 1];
  lst_elem elem;               // the matrix row as the job database lists it
};

// Symbol dictionary: a sorted tree of symbol keys and the ids of user symbols.
struct ipc2581w_dict_struc {
  void *tree;
  char **ids;
  int num_ids;
  int ids_alloc;
};

struct ipc2581w_prop_struc {
  char name[I2581W_NAME_LEN + 1];
  char type[I2581W_NAME_LEN + 1];
  std::string value;           // written whole, however long
};

struct ipc2581w_props_struc {
  int used_num;
  int prop_alloc;
  ipc2581w_prop_struc *f_props;
};

struct out_state_struc {
  int jobid;
  char job_name[I2581W_NAME_LEN + 1];
  ipc2581w_step_struc *steps_info;
  int stp_num;
  int stp_alloc;
  ipc2581w_lyr_struc *lyr_info;
  int lyr_num;
  int lyr_alloc;
  FILE *file;
  char full_path[I2581W_PATH_LEN + 1];
  int units;
  int units_factor;
  unsigned char has_pad_usage;
  char pad_usage[I2581W_NAME_LEN + 1];
  ipc2581w_dict_struc *std_dictionary;
  ipc2581w_dict_struc *user_dictionary;
  ipc2581w_dict_struc *pkg_pin_2_symbol_dictionary;
  ipc2581w_props_struc *std_prop;
  ipc2581w_props_struc *non_std_attr;
};

// The writer's state, i2581w::out_state (qualified, never a bare global).
namespace i2581w {
extern out_state_struc *out_state;
}
using i2581w::out_state;

// ---- emitter --------------------------------------------------------------
int ipc2581w_write_xml_decl(void);
int ipc2581w_open_tag(const char *name, int depth);
int ipc2581w_close_tag(const char *name, int depth);
// Element start without line end: depth blanks, '<' and the name.
int ipc2581w_start_elem(const char *name, int depth);
// A text-content element on one line: start tag, escaped text, end tag.
int ipc2581w_text_elem(const char *name, int depth, const char *text);
int ipc2581w_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int ipc2581w_write_bytes(const char *bytes, size_t len);
// New text with the five XML special characters escaped, or nullptr when
// text is null or holds none of them (print the text unchanged then).
char *ipc2581w_xml_escape(const char *text);
// The escaped text, or the text itself: for printing only.
std::string ipc2581w_esc(const char *text);
int ipc2581w_init_escape_table(void);

// ---- sections -------------------------------------------------------------
int ipc2581w_write_content(void);
int ipc2581w_write_function_mode(void);
int ipc2581w_write_step_refs(void);
int ipc2581w_write_layer_refs(void);
int ipc2581w_write_bom_refs(void);
int ipc2581w_write_logistic_header(void);
int ipc2581w_write_history_record(void);
int ipc2581w_write_boms(void);
int ipc2581w_write_bom(int stpid, int bomid);
int ipc2581w_write_bom_header(int stpid, int bomid);
int ipc2581w_write_bom_item(int stpid, int bomid);
int ipc2581w_write_avl(void);
// Hooks of the sections still to come: they write nothing yet.
int ipc2581w_collect_symbols(void);
int ipc2581w_write_std_dictionary(void);
int ipc2581w_write_user_dictionary(void);
int ipc2581w_write_ecad(void);

int ipc2581w_get_feature_net(int edaid, int lyrid, int f, int *print_head, char **net_name_p);
