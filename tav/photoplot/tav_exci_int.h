// Working state of the "Excellon .Img" reader, shared by its two files
// (tav_exci_read.cpp: the set, apertures, steps, matrix; tav_exci_img.cpp:
// the records of one image file). One translation at a time.
#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

#include "photoplot/tav_exci.h"

// One D-code of the aperture file (exci_dcode_struc).
struct exci_dcode_struc {
  std::string fname;   // file name of a sub-image aperture, as written; empty otherwise
  std::string orig;    // the aperture line, trimmed
  int sym_type = -1;   // -1 undefined, 0 round, 1 square, the library's kind for rectangles, 2 sub-image
  int sym = -1;        // size (0, 1), symbol id, or -1 while a sub-image is not translated
  int polarity = 0;    // always positive
  bool translating = false;   // the sub-image is being translated (guards cycles)
};

// One top-level image: a step of the job (exci_stp_struc).
struct exci_stp_struc {
  std::string fs_name;     // the image file name with its extension ".img"
  std::string file_name;   // the file as listed in the set
  std::string name;        // the step's name
  int stpid = -1;
  int lyrids[EXCI_NUM_LAYERS];
};

struct exci_lyr_num_struc {
  bool existed = true;   // the matrix row was in the job before this translation
  bool used = false;     // a record of a top-level image used the number
};

struct exci_state_struc {
  std::string job_path;                    // the image set's directory
  std::map<int, exci_dcode_struc> dcodes;  // by D-code number
  int num_used_dcodes = 0;                 // 1 + the highest defined D-code
  std::vector<exci_stp_struc> stps;
  exci_lyr_num_struc lyr_nums[EXCI_NUM_LAYERS];
  double apt_unit_factor = 1.0;            // 1 mils, 1000 inches
  int last_ent = -1, last_lyrid = -1;      // symbol layer cache
  int *stop = nullptr;                     // the translation's stop flag
};
extern exci_state_struc exci_state;

// Aperture file of the set (is_file 0: path is the directory) or the file itself.
int exci_read_apt_file(int job, int is_file, const char *path);
int exci_set_dcode(int dcode, const exci_dcode_struc &entry);
void exci_free_dcodes();
// Symbol of a record's D-code; *ignore 1 for an undefined D-code of 600 to 699.
int exci_dcode_to_symbol(int job, int dcode, int *sym_type, int *sym, int *polarity, int *ignore);
int exci_find_step_by_fs_name(const std::string &fs_name, int *stpid);
int exci_find_step_by_id(int stpid, int *serial);
// Reads one image file into entity (a step of stps, or a symbol entity).
int exci_translate_img_file(int job, int entity, const std::string &path, int show_progress);
