// libFuzzer target of the placement list and Quib netlist readers: the input
// bytes become a file read as a placement list (new, then as an update) and,
// when recognised, listed as a Quib netlist. Any status is fine; a crash is not.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_scratch.h"
#include "input/tav_cpl.h"
#include "dml/dml.h"
#include "gen/gen.h"
#include "input/tav_iquib.h"
#include "tav_inp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static int job = -1, step = -1;
  static std::string path;
  if (job == -1) {
    gen__log_set_quiet(1);
    dml__data_open(DML_ENT_TYPE_JOB, "fuzz", -1, 0, &job);
    dml__data_open(DML_ENT_TYPE_STP, "pcb", job, 0, &step);
    path = fuzz_scratch::dir("fuzz_cpl") + "/input";
  }
  FILE *fp = std::fopen(path.c_str(), "wb");
  if (!fp) return 0;
  std::fwrite(data, 1, size, fp);
  std::fclose(fp);
  tav__cpl_translate(step, path.c_str(), 0);
  tav__cpl_translate(step, path.c_str(), 1);
  tav_inp_struc e;
  std::strcpy(e.lib.path, path.c_str());
  e.stpid = step;
  int brk = 0;
  if (tav__iquib_identify(job, &e, 1, 0) == 0 && e.user.identify) tav__iquib_translate(job, &e, 1, 0, &brk);
  return 0;
}
