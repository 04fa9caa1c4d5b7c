// libFuzzer target of wheel files and multi-part files: the input bytes
// become a file that the wheel templates import into a job and that the
// Gerber and Excellon splitters split into part files (removed again).
// Any status is fine; a crash, a leak or a hang is not.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz_scratch.h"
#include "dml/dml.h"
#include "gen/gen.h"
#include "readers/readers.h"
#include "tav_inp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static int job = -1, runs = 0;
  static std::string dir;
  if (job == -1 || ++runs % 500 == 0) {
    gen__log_set_quiet(1);
    if (job != -1) dml__data_close(job);
    dml__data_open(DML_ENT_TYPE_JOB, "fuzz_wheels", -1, 0, &job);
    dir = fuzz_scratch::dir("fuzz_wheels");
  }
  std::string path = dir + "/input.whl";
  FILE *fp = std::fopen(path.c_str(), "wb");
  if (!fp) return 0;
  std::fwrite(data, 1, size, fp);
  std::fclose(fp);
  int whl = -1;
  char used[DML_NAME_LEN + 1];
  dml__wtp_import_whl(path.c_str(), job, "input.whl", "", "", 2, 2, 0, &whl, used, 0, 0, 0);

  std::string parts = dir + "/parts";
  std::filesystem::create_directories(parts);
  tav_inp_struc e;
  std::strcpy(e.lib.path, path.c_str());
  char **names = nullptr;
  int n = 0, split = 0;
  if (tav__igbr_split(path.c_str(), '*', (parts + "/p").c_str(), &split, &names, &n) == 0)
    gen__str_list_text_free(names, n);
  if (tav__iexc_split(&e, (parts + "/q").c_str(), &split, &names, &n) == 0) gen__str_list_text_free(names, n);
  std::error_code ec;
  std::filesystem::remove_all(parts, ec);
  return 0;
}
