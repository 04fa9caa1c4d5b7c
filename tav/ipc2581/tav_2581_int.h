// Private header of the IPC-2581 revision "B" writer: the run state, the
// dictionary and property records, and the emitter shared by its sections.
// The exported entry is tav__2581_export (tav_2581.h).
#pragma once
#include <cstdio>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dml/dml.h"

#define I2581W_NAME_LEN 64
#define I2581W_DIR_LEN 511
#define I2581W_PATH_LEN 512

enum {
  I2581W_ERR_CHECK = 657501,   // failed internal check, bad argument or entity
  I2581W_ERR_MEM = 657502,     // an allocation failed
  I2581W_ERR_FILE = 657503,    // the file cannot be opened, or a write was short
  I2581W_ERR_STOP = 657504,    // the user stopped the export
  I2581W_ERR_NO_LAYER = 57007  // a span names a layer the matrix lacks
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

// Names written where the schema restricts their characters: the name as
// written for each (scope, name) of the job, and the written names taken in
// each scope, so that two names that become alike stay apart ("+n").
struct ipc2581w_names_struc {
  std::unordered_map<std::string, std::string> written;
  std::unordered_set<std::string> taken;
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
  int warned_bytes;            // the warning on bytes XML cannot carry was given
  int has_cad_data;            // the job has a layer and a step: CadData is written
  ipc2581w_names_struc names;
  std::vector<std::string> avl_items;   // customer part numbers written, in order
  std::string now;                      // the export's time, as the schema's dateTime
  unsigned serial;                      // of the export in this process: caches made for one run
  std::string out;                      // text not yet handed to file (ipc2581w_flush)
};

// The writer's state, i2581w::out_state (qualified, never a bare global).
namespace i2581w {
extern out_state_struc *out_state;
}
using i2581w::out_state;

// One progress step of the export (a section, a step of the job); a stop
// request gives I2581W_ERR_STOP.
int ipc2581w_progress_step(void);

// ---- emitter --------------------------------------------------------------
int ipc2581w_write_xml_decl(void);
int ipc2581w_open_tag(const char *name, int depth);
int ipc2581w_close_tag(const char *name, int depth);
// Element start without line end: depth blanks, '<' and the name.
int ipc2581w_start_elem(const char *name, int depth);
// A text-content element on one line: start tag, escaped text, end tag.
int ipc2581w_text_elem(const char *name, int depth, const char *text);
int ipc2581w_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Text is gathered in out_state->out and written to the file in large
// chunks; ipc2581w_flush writes what is gathered.
int ipc2581w_write_bytes(const char *bytes, size_t len);
int ipc2581w_flush(void);
// Direct appends for the lines written most: the gathered text itself, a
// length as "%.12lf" gives it, and the check after the appends of a line
// (writes the text out once it is large).
std::string &ipc2581w_out(void);
void ipc2581w_put_len(std::string &out, double value);
int ipc2581w_put_done(void);
// New text with the five XML special characters escaped, or nullptr when
// text is null or holds none of them (print the text unchanged then).
char *ipc2581w_xml_escape(const char *text);
// The escaped text, or the text itself: for printing only.
std::string ipc2581w_esc(const char *text);
int ipc2581w_init_escape_table(void);
// A StepRepeat or Xform angle in degrees as the schema's angleType.
std::string ipc2581w_angle_text(double degrees);

// ---- names of restricted form (tav_2581_eda.cpp) ------------------------------
// Kinds of the schema's name types: qualified names ([a-zA-Z0-9_-.+<>] and
// ':' between parts) and short names ([a-zA-Z0-9_-#+/.<>]).
enum { I2581W_QNAME = 0, I2581W_SHORT = 1 };
// The name with each character outside the kind's set turned to '_'.
std::string ipc2581w_legal_name(const char *name, int kind);
// The name as written: legal, and unique among the names taken in
// taken_scope; the same name of map_scope always gives the same text.
const std::string &ipc2581w_scoped_name(const std::string &map_scope, const std::string &taken_scope,
                                        const char *name, int kind);
// Names of one step: packages and components (unique in the document),
// nets (unique in the step).
const std::string &ipc2581w_pkg_name(int stpid, const char *name);
const std::string &ipc2581w_comp_name(int stpid, const char *name);
const std::string &ipc2581w_net_name(int stpid, const char *name);
// The written name of pin pin of package pkg ("" when out of range).
int ipc2581w_pin_name(int edaid, int pkg, int pin, std::string *name);
// A customer part number as written in BomItem and AvlItem.
const std::string &ipc2581w_cpn_name(const char *cpn);
// The no-net name of the EDA data: written as no net at all.
bool ipc2581w_is_no_net(const char *name);
// The text at offset of the EDA data's name store ("" outside it).
const char *ipc2581w_pool_name(const struct dml_eda_struc *eda, int offset);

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

// ---- symbols of pin shapes and net points (tav_2581_sym.cpp) ---------------
// A pin's symbol reference; symbol and sym_type -1 when none (the pin is
// left out). Constructed symbols are kept by (edaid, package, pin). shape is
// the caller's copy and may be rewritten; it owns nothing that is freed.
int ipc2581w_shapes_to_symbol(int edaid, int pkg, int pin, struct mat_shape_struc *shape, int *rotation,
                              int *symbol, int *sym_type);
int ipc2581w_net_point_symbol(const struct net_point *point, int *symbol, int *sym_type);
// The shape a pin is written with: a copy of its own (owning nothing), or
// the default pin outline of its box when it has none.
int ipc2581w_pin_shape(const struct dml_eda_pin_struc *pin, struct mat_shape_struc *shape);

// ---- dictionaries (tav_2581_dict.cpp) ---------------------------------------
int ipc2581w_collect_symbols(void);
// The points (and names) of every net of the step's netlist of kind key,
// read before any symbol is made: a symbol made between two reads of a
// derived netlist has it derived again. A step without that netlist gives
// no nets (none is made). keep: the netlist is kept for the next read of the
// same export, which takes it instead of reading it again.
int ipc2581w_netlist_points(int stpid, int key, int resolution, std::vector<std::vector<struct net_point>> &nets,
                            std::vector<std::string> *names, bool keep);
// Frees the netlists kept and not taken (an export that stopped).
void ipc2581w_drop_kept_netlists(void);
int ipc2581w_add_symbol(int sym, int sym_type);
// Pin, fiducial and mark symbols: always in the standard dictionary.
int ipc2581w_add_pin_symbol(int sym, int sym_type);
int ipc2581w_symbol_is_standard(int sym, int sym_type, int *standard);
// The user dictionary first (*standard_p 0, *value_p the id index), then
// the standard one (*standard_p 1); *found_p tells whether it was found.
int ipc2581w_find_symbol(int sym, int sym_type, int *value_p, int *found_p, int *standard_p);
int ipc2581w_dict_find(ipc2581w_dict_struc *dict, int sym, int sym_type, int *value_p, int *found_p);
// The symbol's name (the base's for an unresized dependent symbol); room
// for DML_NAME_LEN + 1.
int ipc2581w_get_symbol_name(int sym, int sym_type, char *sym_name);
int ipc2581w_write_std_dictionary(void);
int ipc2581w_write_user_dictionary(void);
// "Contour" per island at depth 5 with "Polygon" and "Cutout" at depth 6.
int ipc2581w_write_contour(const struct mat_cont_struc *cont);
// "PolyBegin" and the steps of one polygon at depth 6.
int ipc2581w_write_poly_steps(const struct mat_cont_struc *poly);

// ---- Ecad, layers, steps (tav_2581_ecad.cpp) --------------------------------
int ipc2581w_write_ecad(void);
// Sections of the EDA writer, called inside every Step.
int ipc2581w_write_packages(int stpid);
int ipc2581w_write_components(int stpid);
int ipc2581w_write_logical_nets(int stpid);
int ipc2581w_write_phy_nets(int stpid);

// ---- layer features (tav_2581_feat.cpp) -------------------------------------
int ipc2581w_write_layer_features(int stpid);
int ipc2581w_collect_nonstd_attrs(int stpid, int lyrid, int key, int is_comp, int mode, int side);
int ipc2581w_write_nonstd_attrs(void);
void ipc2581w_reset_set_props(void);
int ipc2581w_write_primitive_ref(int symbol, int sym_type, int data, int is_std);

int ipc2581w_get_feature_net(int edaid, int lyrid, int f, int *print_head, char **net_name_p);
