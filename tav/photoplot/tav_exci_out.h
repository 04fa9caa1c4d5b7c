// Working state of the "Excellon .Img" writer, shared by its two files
// (tav_exci_write.cpp: the set, the step image, layer numbers and records;
// tav_exci_apt_write.cpp: the aperture table, names, sub-images and the
// aperture file). One output at a time; the reader's state is elsewhere.
#pragma once
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "dml/dml_feat.h"
#include "dml/dml_fsym.h"
#include "photoplot/tav_exci_int.h"
#include "tav_writer.h"

// How an aperture's D-code was assigned (`type`), the words of out_sym_opts.
enum { EXCI_OUT_WRITTEN = 0, EXCI_OUT_ORIG = 1, EXCI_OUT_FLAG = 2, EXCI_OUT_DCODE = 3 };

// One aperture of the table out_syms, indexed by D-code (exci_out_sym_struc).
struct exci_out_sym_struc {
  int type = EXCI_OUT_WRITTEN;
  int sym_type = -1;       // 0 round, 1 square, 2 library symbol; -1 none yet
  int sym = 0;             // size or symbol layer
  int orient = 0;          // pad orientation (library symbols only)
  int mirror = 0;
  std::string name;        // the database's name of the symbol
  std::string out_name;    // aperture name; a sub-image's file name
  bool out_special = false;   // a sub-image
  bool has_orig = false;
  exci_dcode_struc orig_dcode;   // type 1: the default file's entry
  bool has_sym() const { return sym_type >= 0 && sym >= 0; }
};

// An image file being written: the stream of the writer frame and a buffer.
struct exci_file_struc {
  FILE *fp = nullptr;
  std::string path;
  std::string buf;
  // Opens <set folder>/<base><extension> as a document (bytes as written);
  // a failure raises path_msg ("Path : %s") with 307003.
  int open(const std::string &base, const char *extension, const char *path_msg);
  int flush();
};

// The writer's state for one output.
struct exci_out_state_struc {
  tav_writer_struc *w = nullptr;
  const tav_out_params_struc *out = nullptr;
  int job = -1;
  std::string job_name, step_name, dir;    // dir: the set's folder
  std::vector<exci_out_sym_struc> syms;    // out_syms; size() is num_out_syms
  int last_sym = -1;                       // exci_last_out_sym: the entry found last
  size_t free_from = 1;                    // no free written entry lies below
  std::unordered_map<uint64_t, int> written;   // lowest type-0 entry of each symbol
  std::unordered_map<int, dml_fsymlib_struc> lib_shapes;   // standard shape by symbol (type -1: none)
  bool break_mode = false;                 // pieces of a large aperture are being written
  // layer writer state (out_lyr_struc)
  int cur_layer_num = 0;
  int num_files = 0;
  std::vector<int> layer_list;             // numbers of the get_layers hook
  int run = 0, run_pol = 0, feat_count = 0;
  exci_file_struc *file = nullptr;
  std::string where;                       // what is being written, for messages ("layer top")
};
extern exci_out_state_struc exci_out;

// ---- tav_exci_write.cpp ----------------------------------------------------------------
// The traversal block of output layer `index` and its transform; first_pass
// leaves the surface fill out.
int exci_trav_params(int index, bool first_pass, dml_ftravel_struc *prm, mat_trans_struc *t);
// The path <set folder>/<base><extension>, refused whole (never cut) when
// it is too long or base holds a '/'.
int exci_set_path(const std::string &base, const char *extension, std::string &path);
// The quarter turns (0 to 3) of a pad; a free angle that is no multiple of
// 90 degrees has no aperture of the format (internal check with a message).
int exci_pad_orient(int lyr, const dml_feat_struc *f, int *orient);
// The layer of output entry index in the step; a missing one is the
// internal check (with a message naming it).
int exci_output_layer(int index, int *lyr);
// What is being written, for messages: where, else "layer <name of lyr>".
std::string exci_where(int lyr);
// One F, S or A record of a feature under layer number layer_num.
int exci_write_feature(int lyr, const dml_feat_struc *f, int layer_num, exci_file_struc &file);
// A private folder for the exchange files of a hook, removed with what it
// holds when the object ends.
struct exci_hook_dir {
  std::string path;
  ~exci_hook_dir();
  int make();
};
// The path of a site hook ("hooks/excimg/get_layers"); *exists 0 when none.
int exci_hook_path(const char *rel, std::string &path, int *exists);
// Runs a hook with its arguments (none may hold white space).
int exci_run_hook(const std::string &hook, const std::vector<std::string> &args);
// The answer lines of a hook's file: trimmed, empty and '#' lines left out.
int exci_hook_lines(const std::string &path, size_t line_max, std::vector<std::string> &lines, int *opened);

// ---- tav_exci_apt_write.cpp --------------------------------------------------------------
int exci_collect_symbols(const tav_out_params_struc *out);
int exci_get_out_sym_index(int sym_type, int sym, int orient, int mirror, int dcode, int out_flag, int *index);
int exci_make_aper_name(int sym_type, int sym, int orient, int mirror, std::string *name, bool *out_special);
int exci_run_get_apers_hook(bool run_hook);
int exci_write_symbol_imgs();
int exci_write_apt_file();
void exci_free_out_syms();
