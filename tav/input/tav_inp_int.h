// Internals of the input manager shared by its files (tav_inp*.cpp): the
// temporary ASCII copies, the list-wide steps of identification and
// translation, and the stand-ins of readers that are not built yet.
// Nothing here is exported.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "dml/dml.h"
#include "readers/readers.h"
#include "tav_inp_api.h"

// ---- temporary ASCII copies of EBCDIC and EIA files (tav_inp_ident.cpp) ------
// Saved state of one converted entry.
struct inp_ascii_save_struc {
  int char_fmt = ASCII_CHAR;
  char path[TAV_INP_PATH_LEN + 1] = "";
  int converted = 0;
};
// Converts inp[i] into a temporary ASCII copy when its lib.char_fmt is EBCDIC
// or EIA; save->converted tells whether it did.
int inp_to_ascii_temp(tav_inp_struc *inp, int i, inp_ascii_save_struc *save);
// Undoes inp_to_ascii_temp: deletes the copy, restores path and character
// format. i below 0 only clears the flag.
int inp_restore_path(tav_inp_struc *inp, int i, inp_ascii_save_struc *save);

// ---- list-wide steps --------------------------------------------------------
// Split folder "halvern.ext" of the input directory (tav_inp_split.cpp):
// made empty, old parts removed from the list (the folder itself and what
// lies below it); *ok_p 0 when inp[0] is no directory.
int inp_prepare_ext_dir(tav_inp_struc **inp_p, int *num_inp_p, int *ok_p);
// The split folder's path (*ok_p 0 when inp[0] is no directory).
int inp_get_ext_dir(const tav_inp_struc *inp, int num_inp, std::string *path_p, int *ok_p);
// Splits the identified, not map-fixed entries of the chosen kinds into part
// files of the split folder; the new entries (the folder first, then one per
// part file) in a separate array. A split entry is made invisible.
int inp_split_entries(tav_inp_struc *inp, int num_inp, int split_gbr, int split_exc, tav_inp_struc **ext_inp_p,
                      int *num_ext_inp_p);
// Appends count entries of ext to the list (tav_inp_ident.cpp; reallocates).
int inp_append_entries(tav_inp_struc **inp_p, int *num_inp_p, const tav_inp_struc *ext, int count);
// Parameter file "caminput.map" of the input directory (tav_inp_map.cpp):
// every line applied to every entry it concerns; the last complete line that
// concerns an entry fixes it (map_fixed). An unreadable file is logged, 0.
int inp_read_param_map(tav_inp_struc **inp_p, int num_inp, const char *path);
// Applies one line (its ';'-separated words) to one entry.
int inp_apply_map_line(tav_inp_struc *entry, char **words, int num_words);
// Index in keys (nullptr-ended) of the word's key, any case, -1 when none;
// *p the value after the key's separator (a blank or '=').
int inp_map_find_key(const char *word, const char *const *keys, int *index, const char **p);
// Wheel files (tav_iwhl.cpp): the identify function of table C, forgetting
// the templates' remembered headlines, and the start of an identification
// (a second wheel file of one name then takes the name's unique form).
enum { IWHL_ERR_INTERNAL = 63001 };
int iwhl_identify(int jobid, tav_inp_struc *inp, int num_inp, int entry_num);
int iwhl_forget_templates(void);
void iwhl_begin_pass(void);
// Wheel assignment (tav_inp_whl.cpp).
struct inp_name_ref_struc {
  char *name;   // own copy of the file name
  int entry;    // index in the entry list
};
// Sorted name lists of the Gerber and Pentax entries and of the entries
// with a loaded aperture wheel; free with inp_free_wheel_name_lists.
int inp_build_wheel_name_lists(int jobid, const tav_inp_struc *inp, int num_inp, inp_name_ref_struc **gbr_names_p,
                               inp_name_ref_struc **whl_names_p, int *gbr_num_p, int *whls_num_p);
void inp_free_wheel_name_lists(inp_name_ref_struc *gbr, int gbr_num, inp_name_ref_struc *whl, int whl_num);
int inp_forget_wheel_templates(void);
// Aperture wheels of Gerber, Pentax and Mutoh entries, then tools wheels of
// NC entries; entries fixed by the parameter file are left alone.
int inp_assign_wheels(int jobid, tav_inp_struc *inp, int num_inp);
// The same; skip_map_fixed false also reaches fixed entries (extraction).
int inp_assign_wheels_list(int jobid, tav_inp_struc *inp, int num_inp, bool skip_map_fixed);
// Number-format unification per directory (tav_inp_unify.cpp): entries of
// one format in one folder take the parameters of the greatest weight.
int inp_unify_params(tav_inp_struc *inp, int num_inp);
// Drill programs whose digit split is a guess take the split that fits the
// extent of the board drawn by the Gerber layers of their folder
// (tav_inp_extent.cpp).
int inp_fit_digit_splits(tav_inp_struc *inp, int num_inp);
// NC programs that state no digits take the format of a drill parameter
// file ("nc_param.txt") beside them, as stated (tav_inp_extent.cpp).
int inp_apply_nc_param_files(tav_inp_struc *inp, int num_inp);
// A number format as the warnings print it: "2.4 inch, leading zeroes
// omitted, absolute".
std::string inp_axy_text(const tav_axy_struc &a);
// Unifies the entries of format whose parent folder is dir.
int inp_unify_dir_params(tav_inp_struc *inp, int num_inp, int format, const char *dir, int nc);
// Paths of the list's directory entries in list order (free the list with
// gen__str_list_text_free).
int inp_list_entry_dirs(const tav_inp_struc *inp, int num_inp, char ***list_p, int *num_list_p);
// Parent folder of path: the text before the last '/' (empty without one);
// *has_parent 0 for "", "/" and a drive root. parent holds
// TAV_INP_PATH_LEN + 1 bytes. Folders are compared whole.
int inp_get_parent_dir(const char *path, char *parent, int *has_parent);
// Layer rules and target layer names (tav_inp_rules.cpp). The rules file is
// loaded into a job's rule list when it changed since that job's last load.
int inp_read_layer_rules(int jobid);
// Names the target layers of the single-layer entries by the rules; names
// are distinct within the list (a clash takes the file name's form or
// "geninp_%d", with a warning).
int inp_name_layers_by_rules(int jobid, tav_inp_struc *inp, int num_inp);
// A rule's format word: the format id of a display name (any case), -2 for
// "halvern", -1 otherwise.
int inp_parse_rule_format(const char *format_str, int *format_p);
// A keyword's index in list (any case), or 1 << index with mask_mode; an
// unknown word logs "illegal layer <role>" and returns error_code.
int inp_parse_rule_keyword(const char *str, int *field_p, int mask_mode, const char *const *list, int count,
                           const char *role, int error_code);
// Job matrix rows of the layers a translation creates (tav_inp_matrix.cpp):
// rows for the entries' layers that have none, in stack order.
int inp_add_matrix_rows(int jobid, int stpid, tav_inp_struc *inp, int num_inp);
// Working element of tav__inp_files2lst: the row element with the rule's
// side and rank (negative: no rule) and the position of its name.
struct inp_lst_work_struc {
  lst_elem elem{};
  int side = 0;
  int rank = -1;
  int index = 0;
};
// Stack order: board rows first, drill and rout rows last, top side first,
// bottom side last, the outside of each side outermost; antisymmetric.
int inp_cmp_lst_elems(const inp_lst_work_struc *e1, const inp_lst_work_struc *e2);
// Registration of translated drill and rout layers (tav_inp_reg.cpp).
int inp_auto_register(int stpid, tav_inp_struc *inp, int num_inp);
// The layers to register: translated drill and rout layers of the list.
int inp_collect_nc_layers(const tav_inp_struc *inp, int num_inp, std::vector<int> *ids);
// The reference layer of the step (most counted pads; not drill, rout or
// document); -1 when there is none.
int inp_find_reference_layer(int stpid, int *refid_p);

// ---- report and summaries (tav_inp_report.cpp, tav_inp_summary.cpp) ----------
// The result layers of the translated, visible Gerber-family entries (the
// grand total and the UDCODES variable).
int inp_collect_gerber_layers(const tav_inp_struc *inp, int num_inp, std::vector<int> *lyrs);
// One value of a summary variable as written: cut to 999 characters, then,
// unless it is a plain word, quoted for the C shell (see tav_inp_summary.cpp).
std::string inp_summary_quote(const std::string &value);

// ---- readers of later modules (tav_inp_pending.cpp) --------------------------
// Identify: leaves the entry unidentified, returns 0. Translate: refuses
// with INP_ERR_NOT_AVAILABLE and a message naming the format.
int inp_pending_identify(int jobid, tav_inp_struc *inp, int num_inp, int entry_num);
int inp_pending_translate(int jobid, tav_inp_struc *inp, int num_inp, int entry_num, int *break_p);

// Entry check of tav__inp_verify for one entry (tav_inp.cpp).
int inp_check_entry(const tav_inp_struc *inp);
// The file name after the last '/' of path (the whole path without one).
const char *inp_file_name(const char *path);
// NC tool slot of an NC format's family (0 Excellon1/2, ATI, Wessel,
// TruDrill; 1 Sieb & Meyer; 2 PDA; 3 Posalux; 5 Hitachi); -1 for others.
int inp_nc_slot(int format);
