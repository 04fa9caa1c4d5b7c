// Posalux drill and rout programs (module tav_ipos, format 28): the status
// codes and the entry functions of format table B's Posalux row. The reader
// runs on the line-form engine (tav_nc_engine.h) with the PDA handlers where
// the commands behave alike.
#pragma once
#include "nc/tav_nc_engine.h"
#include "tav_inp.h"

// Status codes of the Posalux reader (module 605).
enum {
  IPOS_ERR_INTERNAL = 605001,   // failed internal check
  IPOS_ERR_OPEN = 605003,       // the program file cannot be opened
  IPOS_ERR_STATE = 605004,      // entry not a Posalux entry; a command not allowed in the state
  IPOS_ERR_PATTERN = 605006     // pattern store and replay
};

// Reader contract of row Posalux. Identification recognises no file:
// Posalux programs are translated when the host set the entry's format.
int ipos_identify(int jobid, tav_inp_struc *inp, int num_inp, int entry_num);
int ipos_translate(int jobid, tav_inp_struc *inp, int num_inp, int entry_num, int *break_p);
// One Posalux run into layer (break_p may be null). zero_skip is taken and
// not used: the zero commands always apply.
int ipos_read_program(int layer, const char *path, const tav_axy_struc *axy, int tool_units, unsigned char zero_skip,
                      unsigned char tool_digits, int fmt, int *break_p);
extern tav_nc_state_struc ipos_state;
extern const tav_nc_profile_struc ipos_profile;
