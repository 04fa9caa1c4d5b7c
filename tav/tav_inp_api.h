// The exported functions and status codes of the input manager, and its
// three format tables. The input entry and the format-table row they work on
// are the neutral records of tav_inp.h and tav_formats.h.
#pragma once
#include "tav_formats.h"
#include "tav_inp.h"

// Status codes of the input manager (module 64).
enum {
  INP_ERR_INTERNAL = 64001,    // failed internal check, unknown format row
  INP_ERR_NOT_FOUND = 64002,   // the input path does not exist
  INP_ERR_NO_STEP = 64003,     // a single-layer entry but no step
  INP_ERR_STOPPED = 64004,     // the user stopped during this entry
  INP_ERR_OPEN_WRITE = 64005,  // the report or a summary file cannot be written
  INP_ERR_RULES_OPEN = 64006,      // the layer rules file "hooks/lyr_rule" cannot be opened
  INP_ERR_RULES_CONTEXT = 64007,   // layer rules: illegal layer context
  INP_ERR_RULES_TYPE = 64008,      // layer rules: illegal layer type
  INP_ERR_RULES_POLARITY = 64009,  // layer rules: illegal layer polarity
  INP_ERR_RULES_SIDE = 64010,      // layer rules: illegal layer side
  INP_ERR_RULES_ATTR = 64011,      // layer rules: empty attribute name
  INP_ERR_RULES_NAME = 64012,      // layer rules: layer name or serial too long
  INP_ERR_RULES_ARROW = 64013,     // layer rules: a rule without its "->" line
  INP_ERR_NO_WHEEL = 64014,    // a Gerber/Pentax/Mutoh entry without aperture wheel
  INP_ERR_NO_EXT_DIR = 64015,  // extraction of a list whose first entry is no directory
  INP_ERR_NOTHING_TO_EXTRACT = 64016  // no identified Gerber or Excellon entry to extract
};
// INP_ERR_NOT_AVAILABLE (64999, a reader not available in this build) is in tav_formats.h.

struct gen_dir_rec_struc;
struct lst_elem;

// Per-entry callback of the translation loop; a non-zero result is logged.
typedef int (*tav_inp_cb)(tav_inp_struc *entry, void *user);

extern "C" {
// Start-up of the input manager, once; later calls return 0 at once.
int tav__inp_init(void);
// Resets entry to its reset values; with a listing record also takes the
// directory flag and the size. Fills the Korvel block with its defaults.
int tav__inp_reset(tav_inp_struc *entry, const gen_dir_rec_struc *listing_record);
// The sorted entries of path (the path itself first when it is a directory).
// 64002 when path does not exist; an empty listing gives a null array.
int tav__inp_create(const char *path, int list_option, tav_inp_struc **inp_p, int *num_inp_p);
// Releases every entry's err_text and the array. Returns 0.
int tav__inp_free(tav_inp_struc *inp, int num_inp);
// Checks every entry; the first bad one is logged "Illegal input structure".
int tav__inp_verify(tav_inp_struc *inp, int num_inp);
// Moves every path from inp[0]'s path to new_path.
int tav__inp_move_path(tav_inp_struc *inp, int num_inp, const char *new_path);
// Identifies the format of every entry (see tav_inp_ident.cpp).
int tav__inp_identify(int jobid, tav_inp_struc **inp_p, int *num_inp_p, unsigned char try_wheels,
                      unsigned char wtp_flag, const char *wtp_filter, const char *whl_names,
                      unsigned char tools_wtp_flag, const char *tools_wtp_filter, const char *const *exclude,
                      int num_exclude, int gbr_preset, int nc_preset, unsigned char split_gbr,
                      unsigned char split_exc, unsigned char skip_tables, int *break_p);
// Splits the identified Gerber, Pentax, Mutoh and Excellon entries into
// part files of "<input directory>/halvern.ext", identifies the parts (as
// wheel files or by a parameter file there) and appends them, then assigns
// wheels. 64016 without such an entry, 64015 when inp[0] is no directory.
int tav__inp_extract(int jobid, tav_inp_struc **inp_p, int *num_inp_p, unsigned char try_wheels,
                     unsigned char wtp_flag, const char *wtp_filter, const char *whl_names,
                     unsigned char tools_wtp_flag, const char *tools_wtp_filter, const char *const *exclude,
                     int num_exclude, int gbr_preset, int nc_preset, int *break_p);
// Tries one entry as a wheel file (table C); cb (may be null) sees the
// result first. The entry changes only when the try succeeded.
int tav__inp_identify_whl(int jobid, tav_inp_struc *inp, tav_inp_cb cb, void *user, int *break_p);
// Translates the selected, identified, visible entries into step stpid (see
// tav_inp_trans.cpp).
int tav__inp_translate(int jobid, int stpid, unsigned char into_existing, tav_inp_struc *inp, int num_inp,
                       tav_inp_cb cb, void *user, int *break_p);
// The same loop for NC programs with the NC flag set, into new layers.
int tav__inp_translate_nc(int jobid, int stpid, tav_inp_struc *inp, int num_inp, int *break_p);
// Matrix row elements of num_names file names with their formats, classified
// by the layer rules and in stack order (row numbers 1..n); mode set: a name
// given twice takes its file name, or "geninp_%d". *lst_elem_p is released
// by the caller with gen__mem_free.
int tav__inp_files2lst(int jobid, const char *const *names, int num_names, const int *formats,
                       unsigned char mode, struct lst_elem **lst_elem_p);
// Plain-text report of the list (see tav_inp_report.cpp); grand_total adds
// the D-codes of all translated Gerber layers. 64005 when path cannot be
// written; a failing block deletes the file.
int tav__inp_report(const char *path, unsigned char grand_total, tav_inp_struc *inp, int num_inp);
// C-shell variable files of the identification ("set giPATH = (...)" ...)
// and of the translation (TPATH, TSTATUS, TLAYER, TTIME, UDCODES); every
// value is quoted so that sourcing the file runs nothing (tav_inp_summary.cpp).
int tav__inp_identify_summary(const char *path, tav_inp_struc *inp, int num_inp);
int tav__inp_translate_summary(const char *path, tav_inp_struc *inp, int num_inp);
}

// NC flag: -1 reads it; any other value sets it (as a byte). Set only while
// tav__inp_translate_nc runs; the Sieb & Meyer and Wessel readers read it.
unsigned char inp_nc_flag(int value);
// Diagnostic listing of all entries into the log.
int inp_log_entries(const tav_inp_struc *inp, int num_inp);

// ---- format tables -----------------------------------------------------------
// Table A (no number-format analysis), B (after a successful analysis), C
// (wheel files), each ended by a row of format -1; tav_inp_fmt_tables lists
// them in that order.
extern "C" const tav_fmt_act_struc tav_inp_fmt_acts[];
extern "C" const tav_fmt_act_struc tav_inp_axy_fmt_acts[];
extern "C" const tav_fmt_act_struc tav_inp_whl_fmt_acts[];
extern "C" const tav_fmt_act_struc *const tav_inp_fmt_tables[3];

// Row lookup over tables A, B, C: copies the first row of that format.
// 64001 for an unknown format (no log line) or a null fmt_act_p (logged).
int inp_get_fmt_act(int format, tav_fmt_act_struc *fmt_act_p);
// Kind test: bit 2 of the mask for a directory, bit 1 for a file.
bool inp_kind_mask_match(int is_dir, int kind_mask);
// Character test: bit 1 for ascii, bit 2 for binary; EBCDIC and EIA are an
// internal error (logged "(0)") and never match.
bool inp_char_mask_match(int char_fmt, int char_mask);
// Runs the identify functions of one table on inp[entry_num] (see
// tav_inp_fmt.cpp); *identify_p tells whether a row won.
int inp_try_format_table(int jobid, tav_inp_struc *inp, int num_inp, int entry_num,
                         const tav_fmt_act_struc *table, int gbr_preset, int nc_preset, int *identify_p);
