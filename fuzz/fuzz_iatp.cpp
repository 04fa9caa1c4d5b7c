// libFuzzer target of the AutoPlot Gerber reader: the input bytes become the
// file a.gbr of a folder that also holds a subfigure file; the file is
// identified and, when it is AutoPlot, translated into a layer of a fresh
// job. Any status is fine; a crash, a leak or a hang is not.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_scratch.h"
#include "axy/axy.h"
#include "dml/dml.h"
#include "gen/gen.h"
#include "photoplot/tav_iatp.h"
#include "tav_inp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static std::string dir;
  static int round = 0;
  if (dir.empty()) {
    gen__log_set_quiet(1);
    dir = fuzz_scratch::dir("fuzz_iatp");
    if (dir.empty()) return 0;
    FILE *sub = std::fopen((dir + "/S.GBR").c_str(), "w");
    if (sub) {
      std::fputs("PAR.EOP.*\nG04%APR,1000.\nA10:CIR,10.\nG04%EOA.%*\nD10*\nX100Y0D03*\n", sub);
      std::fclose(sub);
    }
  }
  std::string path = dir + "/a.gbr";
  FILE *fp = std::fopen(path.c_str(), "wb");
  if (!fp) return 0;
  std::fwrite(data, 1, size, fp);
  std::fclose(fp);
  tav_inp_struc e;
  std::snprintf(e.lib.path, sizeof e.lib.path, "%s", path.c_str());
  if (tav__axy_get_params(path.c_str(), 0, &e.lib.axy) != 0) e.lib.axy = tav_axy_struc();
  if (iatp_identify(1, &e, 1, 0) != 0 || !e.user.identify) return 0;
  e.user.visible = 1;
  int job = -1, step = -1, lyr = -1;
  std::string name = "fuzz" + std::to_string(round++);
  if (dml__data_open(DML_ENT_TYPE_JOB, name.c_str(), -1, 0, &job) != 0) return 0;
  if (dml__data_open(DML_ENT_TYPE_STP, "pcb", job, 0, &step) == 0 &&
      dml__data_open(DML_ENT_TYPE_LYR, "a.gbr", step, 0, &lyr) == 0) {
    e.layer.target = lyr;
    int brk = 0;
    iatp_translate(job, &e, 1, 0, &brk);
  }
  dml__data_close(job);
  return 0;
}
