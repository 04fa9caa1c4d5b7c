// libFuzzer target of the checklist results and result report readers: the
// input bytes become a stored results file that MEAS, ERF and MEAS_DISP_ID
// of its first action read, and a report file read into a step. Any status
// is fine; a crash, a leak or a hang is not.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_scratch.h"
#include "dml/dml.h"
#include "gen/gen.h"
#include "halvern/halvern.h"
#include "info/tav_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static int job = -1, step = -1;
  static std::string path;
  static FILE *null = nullptr;
  if (job == -1) {
    gen__log_set_quiet(1);
    dml_db_set_root(fuzz_scratch::dir("fuzz_chk").c_str());
    dml__data_open(DML_ENT_TYPE_JOB, "fuzz", -1, 0, &job);
    dml__data_open(DML_ENT_TYPE_STP, "pcb", job, 0, &step);
    int layer = 0;
    dml__data_open(DML_ENT_TYPE_LYR, "top", step, 0, &layer);
    path = fuzz_scratch::dir("fuzz_chk") + "/input";
    null = std::fopen("/dev/null", "w");
  }
  FILE *fp = std::fopen(path.c_str(), "wb");
  if (!fp) return 0;
  std::fwrite(data, 1, size, fp);
  std::fclose(fp);
  int id = 0;
  if (tav__halvern_store_chk(step, "c", path.c_str(), &id) == 0) {
    for (const char *d : {"MEAS -o action=1", "MEAS -o action=1+coords=center -m tab_delim", "ERF -o action=1",
                          "MEAS_DISP_ID -o action=1", "CHK_ATTR -o action=1", "LAST_TIME -o action=1"}) {
      std::string args = std::string("-t check -e fuzz/pcb/c -d ") + d;
      tav__info(args.c_str(), 0, null, nullptr, nullptr);
    }
    dml__data_close(id);
  }
  if (tav__halvern_read_report(step, "r", path.c_str(), &id) == 0) {
    tav__info("-t report -e fuzz/pcb/r -m display", 0, null, nullptr, nullptr);
    dml__data_close(id);
  }
  return 0;
}
