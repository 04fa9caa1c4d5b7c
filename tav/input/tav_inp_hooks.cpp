// Stand-ins of the list-wide steps of identification and translation that
// are built in files of their own later (splitting, wheels): each returns
// 0, but splitting, asked for by the caller, answers that it is not
// available.
#include "gen/gen.h"
#include "input/tav_inp_int.h"

int inp_prepare_ext_dir(tav_inp_struc **, int *, int *ok_p) {
  if (ok_p) *ok_p = 0;
  gen__err_ext(INP_ERR_NOT_AVAILABLE, "Splitting of Gerber and Excellon files is not available in this build");
  return INP_ERR_NOT_AVAILABLE;
}

int inp_split_entries(tav_inp_struc *, int, int, int, tav_inp_struc **ext_inp_p, int *num_ext_inp_p) {
  if (ext_inp_p) *ext_inp_p = nullptr;
  if (num_ext_inp_p) *num_ext_inp_p = 0;
  return 0;
}

int inp_forget_wheel_templates(void) { return 0; }
int inp_assign_wheels(int, tav_inp_struc *, int) { return 0; }
