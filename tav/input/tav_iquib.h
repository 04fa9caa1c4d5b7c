// Quib ASCII netlists: the identify/translate pair of the input format
// tables (row "QUIB") and the status codes of module tav_iquib. The listing
// of nets and pins is private to tav_iquib.cpp.
#pragma once

struct tav_inp_struc;

enum {
  IQUIB_ERR_INTERNAL = 319001,   // failed check: arguments, netlist, tokens, empty file
  IQUIB_ERR_FILE = 319002        // not a regular file, or a file that does not open
};

extern "C" {
int tav__iquib_identify(int jobid, tav_inp_struc *inp, int num_inp, int entry_num);
int tav__iquib_translate(int jobid, tav_inp_struc *inp, int num_inp, int entry_num, int *break_p);
}
