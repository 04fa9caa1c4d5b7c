// Gerber 274X reader: the common subset into features of the target layer.
#include "gen/gen.h"
#include "readers/rd_util.h"
#include "readers/readers.h"
#include "tav/tav_inp.h"

extern "C" int tav__i274x_translate(int, tav_inp_struc *inp, int num_inp, int entry_num, int *break_p) {
  RD_CHECK_ARGS(inp, num_inp, entry_num);
  GEN_CHECK(GEN_PTR_OK(break_p), RD_ERR_INTERNAL);
  *break_p = 0;
  return RD_ERR_NO_TRANSLATOR;
}
