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
// Parameter file "caminput.map" of the input directory.
int inp_read_param_map(tav_inp_struc **inp_p, int num_inp, const char *path);
// Aperture and tools wheels by name.
int inp_forget_wheel_templates(void);
int inp_assign_wheels(int jobid, tav_inp_struc *inp, int num_inp);
// Number-format unification per directory.
int inp_unify_params(tav_inp_struc *inp, int num_inp);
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
