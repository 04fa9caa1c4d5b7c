// Internals of the input manager shared by its files (tav_inp*.cpp): the
// temporary ASCII copies, the list-wide steps of identification and
// translation, and the stand-ins of readers that are not built yet.
// Nothing here is exported.
#pragma once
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
// Splitting, the parameter file, wheels, unification, layer rules, matrix
// rows and registration. Until each is built in a file of its own, its
// stand-in in tav_inp_hooks.cpp leaves the list as it is and returns 0;
// splitting, which runs only when asked for, answers INP_ERR_NOT_AVAILABLE.
// Split directory "halvern.ext" below the input directory.
int inp_prepare_ext_dir(tav_inp_struc **inp_p, int *num_inp_p, int *ok_p);
int inp_split_entries(tav_inp_struc *inp, int num_inp, int split_gbr, int split_exc, tav_inp_struc **ext_inp_p,
                      int *num_ext_inp_p);
// Parameter file "caminput.map" of the input directory (tav_inp_map.cpp):
// every line applied to every entry it concerns; the last complete line that
// concerns an entry fixes it (map_fixed). An unreadable file is logged, 0.
int inp_read_param_map(tav_inp_struc **inp_p, int num_inp, const char *path);
// Applies one line (its ';'-separated words) to one entry.
int inp_apply_map_line(tav_inp_struc *entry, char **words, int num_words);
// Index in keys (nullptr-ended) of the word's key, any case, -1 when none;
// *p the value after the key's separator (a blank or '=').
int inp_map_find_key(const char *word, const char *const *keys, int *index, const char **p);
// Aperture and tools wheels by name.
int inp_forget_wheel_templates(void);
int inp_assign_wheels(int jobid, tav_inp_struc *inp, int num_inp);
// Number-format unification per directory (tav_inp_unify.cpp): entries of
// one format in one folder take the parameters of the greatest weight.
int inp_unify_params(tav_inp_struc *inp, int num_inp);
// Unifies the entries of format whose parent folder is dir.
int inp_unify_dir_params(tav_inp_struc *inp, int num_inp, int format, const char *dir, int nc);
// Paths of the list's directory entries in list order (free the list with
// gen__str_list_text_free).
int inp_list_entry_dirs(const tav_inp_struc *inp, int num_inp, char ***list_p, int *num_list_p);
// Parent folder of path: the text before the last '/' (empty without one);
// *has_parent 0 for "", "/" and a drive root. parent holds
// TAV_INP_PATH_LEN + 1 bytes. Folders are compared whole.
int inp_get_parent_dir(const char *path, char *parent, int *has_parent);
// Layer rules and target layer names.
int inp_read_layer_rules(int jobid);
int inp_name_layers_by_rules(int jobid, tav_inp_struc *inp, int num_inp);
// Job matrix rows of the layers a translation creates.
int inp_add_matrix_rows(int jobid, int stpid, tav_inp_struc *inp, int num_inp);
// Registration of translated drill and rout layers.
int inp_auto_register(int stpid, tav_inp_struc *inp, int num_inp);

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
