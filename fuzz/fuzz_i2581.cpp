// libFuzzer target of the IPC-2581 reader: the input bytes become a document
// that the file test looks at and the reader translates into an open job.
// Any status is fine; a crash, a leak or undefined behaviour is not.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_scratch.h"
#include "dml/dml.h"
#include "gen/gen.h"
#include "ipc2581/tav_i2581.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static int job = -1;
  static std::string path;
  if (job == -1) {
    gen__log_set_quiet(1);
    if (dml__data_open(DML_ENT_TYPE_JOB, "fuzz", -1, 0, &job) != 0) return 0;
    path = fuzz_scratch::dir("fuzz_i2581") + "/doc.xml";
  }
  FILE *fp = std::fopen(path.c_str(), "wb");
  if (!fp) return 0;
  std::fwrite(data, 1, size, fp);
  std::fclose(fp);
  unsigned char is_xml = 0;
  tav__i2581_is_ipc2581_file(path.c_str(), &is_xml);
  tav__i2581_translate(path.c_str(), job);
  return 0;
}
