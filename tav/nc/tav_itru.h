// TruDrill and experimental Sieb & Meyer programs on the dictionary-driven
// NC engine (module tav_itru): the reader functions of format table B's rows
// TruDrill (29) and "SM (experim.)" (9), and the two dictionaries they build
// once per process.
#pragma once
#include "nc/tav_drl.h"
#include "tav_inp.h"

// Status code of the module (module 610); the others come from the engine.
enum { ITRU_ERR_INTERNAL = 610501 };

int itru_identify(int jobid, tav_inp_struc *inp, int num_inp, int entry_num);
int itru_translate(int jobid, tav_inp_struc *inp, int num_inp, int entry_num, int *break_p);
int itru_translate_sm(int jobid, tav_inp_struc *inp, int num_inp, int entry_num, int *break_p);
int itru_build_tru_dict();
int itru_build_sm_dict();

// The process-wide dictionary stores and their built flags.
struct itru_store_struc {
  drl_dict_struc dict;
  int built;
};
extern itru_store_struc itru_tru_store;
extern itru_store_struc itru_sm_store;
