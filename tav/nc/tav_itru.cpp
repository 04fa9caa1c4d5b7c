// TruDrill and experimental Sieb & Meyer translation: each entry point sets
// up the tokenizer for the entry's format, attaches (or builds once) its
// dictionary, resets the interpreter with the format's options, loads, runs
// and cleans up. TruDrill files are never recognised by content.
#include "nc/tav_itru.h"

#include "dml/dml.h"
#include "gen/gen.h"
#include "nc/tav_drlbase.h"

itru_store_struc itru_tru_store{};
itru_store_struc itru_sm_store{};

namespace {

// M04, M21 and M22 are known words that do nothing in both dictionaries.
int add_quiet_words() {
  GEN_TRY(drl_dict_set(53, "M04", drlbase_act_none));
  GEN_TRY(drl_dict_set(23, "M21", drlbase_act_none));
  GEN_TRY(drl_dict_set(24, "M22", drlbase_act_none));
  return 0;
}

bool is_trudrill(int format) { return format == TAV_FORMAT_TRUDRL; }
bool is_sm(int format) {
  return format == TAV_FORMAT_SM1000 || format == TAV_FORMAT_SM3000 || format == TAV_FORMAT_SM_EXP;
}

// Load, run and clean up; the cleanup runs whatever the run gave. A stop
// while reading runs nothing.
int load_and_run(int jobid, tav_inp_struc *inp2, int tool_units, int from_end, int *break_p) {
  int st = drlbase_load(jobid, inp2, tool_units);
  if (!st && drl_obj.stop) {
    GEN_TRY(drlbase_cleanup());
    return rd::stopped(break_p);
  }
  if (!st) {
    st = drlbase_run(from_end);
    if (st) gen__log_status_check(st, __FILE__, __LINE__);
  } else {
    gen__log_status_check(st, __FILE__, __LINE__);
  }
  int cs = drlbase_cleanup();
  if (cs) gen__log_status_check(cs, __FILE__, __LINE__);
  return st ? st : cs;
}

} // namespace

int itru_build_tru_dict() {
  GEN_TRY(drl_dict_attach(&itru_tru_store.dict));
  GEN_TRY(drlbase_set_std_actions());
  GEN_TRY(drlbase_set_trudrill_actions());
  GEN_TRY(add_quiet_words());
  GEN_TRY(drl_dict_save(&itru_tru_store.dict));
  itru_tru_store.built = 1;
  return 0;
}

int itru_build_sm_dict() {
  GEN_TRY(drl_dict_attach(&itru_sm_store.dict));
  if (itru_sm_store.built) return 0;
  GEN_TRY(drlbase_set_std_actions());
  GEN_TRY(drlbase_set_sm_actions());
  GEN_TRY(add_quiet_words());
  GEN_TRY(drl_dict_save(&itru_sm_store.dict));
  itru_sm_store.built = 1;
  return 0;
}

int itru_identify(int, tav_inp_struc *inp, int num_inp, int entry_num) try {
  if (int s = rd::check_args(inp, num_inp, entry_num, ITRU_ERR_INTERNAL, __FILE__, __LINE__)) return s;
  inp[entry_num].user.identify = 0;
  return 0;
} GEN_CATCH(ITRU_ERR_INTERNAL, ITRU_ERR_INTERNAL)

int itru_translate(int jobid, tav_inp_struc *inp, int num_inp, int entry_num, int *break_p) try {
  if (int s = rd::check_entry(inp, num_inp, entry_num, break_p, is_trudrill, ITRU_ERR_INTERNAL, __FILE__, __LINE__))
    return s;
  tav_inp_struc *inp2 = &inp[entry_num];
  GEN_TRY(rd::check_target(*inp2, ITRU_ERR_INTERNAL));
  GEN_TRY(drl_set_format(TAV_FORMAT_TRUDRL));
  if (itru_tru_store.built) GEN_TRY(drl_dict_attach(&itru_tru_store.dict));
  else GEN_TRY(itru_build_tru_dict());
  GEN_TRY(drl_set_remark_chars("#/"));
  GEN_TRY(drlbase_reset(1, 1, 1, 0, 0));
  return load_and_run(jobid, inp2, inp2->u.nc.slot[0].units, 0, break_p);
} GEN_CATCH(ITRU_ERR_INTERNAL, ITRU_ERR_INTERNAL)

int itru_translate_sm(int jobid, tav_inp_struc *inp, int num_inp, int entry_num, int *break_p) try {
  if (int s = rd::check_entry(inp, num_inp, entry_num, break_p, is_sm, ITRU_ERR_INTERNAL, __FILE__, __LINE__))
    return s;
  tav_inp_struc *inp2 = &inp[entry_num];
  GEN_TRY(rd::check_target(*inp2, ITRU_ERR_INTERNAL));
  GEN_TRY(drl_set_format(inp2->user.format == TAV_FORMAT_SM_EXP ? TAV_FORMAT_SM1000 : inp2->user.format));
  GEN_TRY(itru_build_sm_dict());
  GEN_TRY(drl_set_field_chars("a"));
  GEN_TRY(drl_set_remark_chars("("));
  GEN_TRY(drlbase_reset(1, 1, 1, 1, 1));
  return load_and_run(jobid, inp2, inp2->u.nc.slot[1].units, 1, break_p);
} GEN_CATCH(ITRU_ERR_INTERNAL, ITRU_ERR_INTERNAL)
