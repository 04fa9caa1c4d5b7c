// libFuzzer target of the input road's readers: the input bytes become a
// file that the parsing library analyses and the Gerber 274X and Excellon
// readers read into a layer, and the IPC-D-356 reader into the step's
// reference netlist. Any status is fine; a crash is not.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "fuzz_scratch.h"
#include "axy/axy.h"
#include "dml/dml.h"
#include "gen/gen.h"
#include "readers/readers.h"
#include "tav_inp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static int job = -1, lyr = -1, step = -1;
  static std::string path;
  if (job == -1) {
    gen__log_set_quiet(1);
    dml__data_open(DML_ENT_TYPE_JOB, "fuzz", -1, 0, &job);
    dml__data_open(DML_ENT_TYPE_STP, "pcb", job, 0, &step);
    dml__data_open(DML_ENT_TYPE_LYR, "l", step, 0, &lyr);
    path = fuzz_scratch::dir("fuzz_input_readers") + "/input";
  }
  FILE *fp = std::fopen(path.c_str(), "wb");
  if (!fp) return 0;
  std::fwrite(data, 1, size, fp);
  std::fclose(fp);
  tav_inp_struc e;
  std::strcpy(e.lib.path, path.c_str());
  int fmt = 0;
  if (tav__axy_find_char_fmt(e.lib.path, &fmt) != 0 || fmt != ASCII_CHAR) return 0;
  if (tav__axy_get_params(e.lib.path, 0, &e.lib.axy) != 0) return 0;
  e.layer.target = lyr;
  e.user.visible = 1;
  int brk = 0;
  if (tav__i274x_identify(job, &e, 1, 0) == 0 && e.user.identify) {
    dml__f_lyr_trunc(lyr);
    tav__i274x_translate(job, &e, 1, 0, &brk);
  }
  e.user.identify = 0;
  if (tav__iexc_identify(job, &e, 1, 0) == 0 && e.user.identify) {
    dml__f_lyr_trunc(lyr);
    tav__iexc_translate(job, &e, 1, 0, &brk);
  }
  e.user.identify = 0;
  e.stpid = step;
  if (tav__inet_identify(job, &e, 1, 0) == 0 && e.user.identify) tav__inet_translate(job, &e, 1, 0, &brk);
  return 0;
}
