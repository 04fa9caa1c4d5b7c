// libFuzzer target of the DPF reader: the input bytes are recognised as a
// file (a.dpf) and parsed with the recording stand-ins of the feature,
// outline and symbol functions (counting only). Any status is fine; a
// crash, a leak or a parser state left behind is not.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_scratch.h"
#include "gen/gen.h"
#include "photoplot/tav_idpf.h"
#include "../tests/support/dpf_sink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static std::string path;
  if (path.empty()) {
    gen__log_set_quiet(1);
    path = fuzz_scratch::dir("fuzz_dpf") + "/a.dpf";
  }
  FILE *fp = std::fopen(path.c_str(), "wb");
  if (!fp) return 0;
  std::fwrite(data, 1, size, fp);
  std::fclose(fp);
  int dpf = 0;
  idpf_identify_file(path.c_str(), &dpf);
  dpf_sink::installed sink(false);
  std::string buf(reinterpret_cast<const char *>(data), size);
  buf.append(10, '\0');
  idpf_translate_text(1, 1, buf.data(), size, nullptr);
  if (idpf_state || count_rec) std::abort();
  return 0;
}
