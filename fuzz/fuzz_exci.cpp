// libFuzzer target of the "Excellon .Img" reader: the input bytes become the
// top-level image of a small set (an aperture file with round, rectangle,
// sub-image and null apertures) that is translated into a fresh job.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "fuzz_scratch.h"
#include "dml/dml.h"
#include "gen/gen.h"
#include "photoplot/tav_exci.h"
#include "tav_inp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static std::string dir;
  static int round = 0;
  if (dir.empty()) {
    gen__log_set_quiet(1);
    dir = fuzz_scratch::dir("fuzz_exci");
    if (dir.empty()) return 0;
    FILE *apt = std::fopen((dir + "/set.apt").c_str(), "w");
    if (apt) {
      std::fputs("1=cir10\n2=rc20x40\n3=sub.img POS 1.0000\n4=null.img\n", apt);
      std::fclose(apt);
    }
    FILE *sub = std::fopen((dir + "/sub.img").c_str(), "w");
    if (sub) {
      std::fputs("F . / . .\n", sub);
      std::fclose(sub);
    }
  }
  FILE *fp = std::fopen((dir + "/top.img").c_str(), "wb");
  if (!fp) return 0;
  std::fwrite(data, 1, size, fp);
  std::fclose(fp);
  int job = -1;
  std::string name = "fuzz" + std::to_string(round++);
  if (dml__data_open(DML_ENT_TYPE_JOB, name.c_str(), -1, 0, &job) != 0) return 0;
  tav_inp_struc e;
  std::strcpy(e.lib.path, dir.c_str());
  e.lib.is_dir = 1;
  int brk = 0;
  if (tav__exci_identify(job, &e, 1, 0) == 0 && e.user.identify) tav__exci_translate(job, &e, 1, 0, &brk);
  dml__data_close(job);
  return 0;
}
