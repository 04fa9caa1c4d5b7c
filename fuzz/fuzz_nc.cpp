// libFuzzer target of the NC readers: the first byte picks the dialect
// (PDA, Posalux, Wessel, Sieb & Meyer; TruDrill and experimental Sieb &
// Meyer on the dictionary engine) and the options, the rest is the program,
// read into a fresh layer with a number format of decimal inches. Work
// limits keep runaway repeats short; what they must give then is the
// reader's state status.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_scratch.h"
#include "dml/dml.h"
#include "gen/gen.h"
#include "nc/tav_drlbase.h"
#include "nc/tav_ipda.h"
#include "nc/tav_ipos.h"
#include "nc/tav_iwes.h"
#include "nc/tav_ism.h"
#include "nc/tav_itru.h"
#include "nc/tav_nc_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static std::string dir;
  static int job = -1, step = -1, round = 0;
  if (dir.empty()) {
    gen__log_set_quiet(1);
    rd::set_work_limit(200000);
    dir = fuzz_scratch::dir("fuzz_nc");
    if (dir.empty()) return 0;
    if (dml__data_open(DML_ENT_TYPE_JOB, "fuzz_nc", -1, 0, &job) != 0) return 0;
    if (dml__data_open(DML_ENT_TYPE_STP, "pcb", job, 0, &step) != 0) return 0;
  }
  if (size < 1 || step < 1) return 0;
  std::string path = dir + "/program.nc";
  FILE *fp = std::fopen(path.c_str(), "wb");
  if (!fp) return 0;
  std::fwrite(data + 1, 1, size - 1, fp);
  std::fclose(fp);
  int lyr = -1;
  std::string name = "l" + std::to_string(round++ % 8);
  if (dml__data_open(DML_ENT_TYPE_LYR, name.c_str(), step, 0, &lyr) != 0) return 0;
  dml__f_lyr_trunc(lyr);
  tav_axy_struc axy;
  axy.decimal = 1;
  axy.units = data[0] & 1;
  axy.coord = (data[0] >> 1) & 1;
  int brk = 0;
  // Bit 7 with bits 5-6 at 2 or 3: TruDrill or experimental Sieb & Meyer.
  if ((data[0] & 0x80) && ((data[0] >> 5) & 3) >= 2) {
    tav_inp_struc e;
    gen__str_ncpy(e.lib.path, path.c_str(), TAV_INP_PATH_LEN);
    axy.sep = '\n';
    e.lib.axy = axy;
    e.user.identify = 1;
    e.user.visible = 1;
    e.user.format = ((data[0] >> 5) & 3) == 3 ? TAV_FORMAT_SM_EXP : TAV_FORMAT_TRUDRL;
    e.layer.target = lyr;
    e.stpid = step;
    e.u.nc.slot[0].units = e.u.nc.slot[1].units = (data[0] >> 2) & 1;
    if (e.user.format == TAV_FORMAT_TRUDRL) itru_translate(job, &e, 1, 0, &brk);
    else itru_translate_sm(job, &e, 1, 0, &brk);
    return 0;
  }
  if (data[0] & 0x80) {   // Sieb & Meyer: the content test, then the program as SM3000 or SM1000
    tav_axy_struc sniffed = axy;
    int tool_units = 0, format = -1;
    unsigned char drill = 1, identified = 0;
    ism_sniff(path.c_str(), &sniffed, &tool_units, &drill, &format, &identified);
    ism_read_program(lyr, path.c_str(), &axy, (data[0] >> 2) & 1,
                     (data[0] >> 3) & 1 ? TAV_FORMAT_SM1000 : TAV_FORMAT_SM3000);
    return 0;
  }
  // Bits 0-3: units, coordinates, tool units, zero skip (Wessel: the fold);
  // bits 4-6 pick the line-form dialect.
  int tool_units = (data[0] >> 2) & 1;
  unsigned char opt = static_cast<unsigned char>((data[0] >> 3) & 1);
  switch (((data[0] >> 4) & 7) % 3) {
    case 0: ipda_read_program(lyr, path.c_str(), &axy, tool_units, opt, 0, TAV_FORMAT_PDA, &brk); break;
    case 1: ipos_read_program(lyr, path.c_str(), &axy, tool_units, opt, 0, TAV_FORMAT_POSALUX, &brk); break;
    default: iwes_read_program(lyr, path.c_str(), &axy, tool_units, opt, TAV_FORMAT_WESSEL, &brk); break;
  }
  return 0;
}
