// Stand-in reader of format-table rows whose reader module is not built
// yet (today the AutoPlot Gerber row of tav_inp_fmt.cpp). It recognises
// nothing and refuses to translate; it holds no format knowledge.
#include "gen/gen.h"
#include "input/tav_inp_int.h"

int inp_pending_identify(int, tav_inp_struc *inp, int num_inp, int entry_num) {
  GEN_CHECK(GEN_PTR_OK(inp) && entry_num >= 0 && entry_num < num_inp, INP_ERR_INTERNAL);
  inp[entry_num].user.identify = 0;
  return 0;
}

int inp_pending_translate(int, tav_inp_struc *inp, int num_inp, int entry_num, int *break_p) {
  GEN_CHECK(GEN_PTR_OK(inp) && GEN_PTR_OK(break_p) && entry_num >= 0 && entry_num < num_inp, INP_ERR_INTERNAL);
  *break_p = 0;
  int f = inp[entry_num].user.format;
  gen__err_ext(INP_ERR_NOT_AVAILABLE, "No reader for format %s in this build - %s",
               f >= 0 && f < TAV_NUM_FORMATS ? tav_format_names[f] : "?", inp[entry_num].lib.path);
  return INP_ERR_NOT_AVAILABLE;
}
