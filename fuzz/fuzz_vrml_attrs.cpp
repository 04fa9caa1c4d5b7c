// libFuzzer target of the VRML scene writer's attributes file: the input
// bytes become the file, read against the component types of a job. Any
// status is fine; a crash, a leak or an undefined-behaviour finding is not.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_scratch.h"
#include "assembly/tav_vrml_int.h"
#include "dml/dml.h"
#include "gen/gen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static int job = -1;
  static const atr_elem *types = nullptr;
  static std::string path;
  if (job == -1) {
    gen__log_set_quiet(1);
    dml__data_open(DML_ENT_TYPE_JOB, "fuzz", -1, 0, &job);
    int num = -1;
    if (dml__atr_comp_type_num(job, DML_ATR_CLASS_COMP, &num) == 0) dml__atr_num2attr(job, num, &types);
    path = fuzz_scratch::dir("fuzz_vrml_attrs") + "/vrml_attrs";
  }
  FILE *fp = std::fopen(path.c_str(), "wb");
  if (!fp) return 0;
  std::fwrite(data, 1, size, fp);
  std::fclose(fp);
  vrml::vrml_read_attrs(path.c_str(), types);
  vrml::vrml_free_attrs();
  return 0;
}
