// libFuzzer target of the whole input road on a small folder: the input
// bytes, cut at lines "~~~~", become the folder's parameter file
// "caminput.map", the site's layer rules file, an aperture wheel, a Gerber
// layer, a drill program and a drill parameter file "nc_param.txt"; the
// folder is then listed, identified (map, rules, number-format unification,
// wheel assignment, content tests of the NC dialects) and translated into a
// step. Any status is fine; a crash, a leak or a hang is not. The readers
// alone are fuzz_input_readers'.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz_scratch.h"
#include "dml/dml.h"
#include "gen/gen.h"
#include "tav_inp.h"
#include "tav_inp_api.h"
#include "vek/vek.h"

namespace {

const char *const kFiles[] = {"in/caminput.map", "site/hooks/lyr_rule", "in/apertures.whl",
                              "in/top.gbr",       "in/drill.drl",        "in/nc_param.txt"};

void write(const std::string &path, std::string_view text) {
  FILE *fp = std::fopen(path.c_str(), "wb");
  if (!fp) return;
  std::fwrite(text.data(), 1, text.size(), fp);
  std::fclose(fp);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static int job = -1, step = -1, runs = 0;
  static std::string dir;
  if (job == -1 || ++runs % 200 == 0) {
    gen__log_set_quiet(1);
    if (job != -1) dml__data_close(job);
    dml__data_open(DML_ENT_TYPE_JOB, "fuzz_road", -1, 0, &job);
    dml__data_open(DML_ENT_TYPE_STP, "pcb", job, 0, &step);
    dir = fuzz_scratch::dir("fuzz_input_road");
    std::error_code ec;
    std::filesystem::create_directories(dir + "/in", ec);
    std::filesystem::create_directories(dir + "/site/hooks", ec);
    vek__set_site_dir((dir + "/site").c_str());
    tav__inp_init();
  }
  // The parts in the order of kFiles; missing parts leave their files out.
  std::string_view rest(reinterpret_cast<const char *>(data), size);
  for (const char *name : kFiles) {
    std::string path = dir + "/" + name;
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (rest.empty()) continue;
    size_t cut = rest.find("\n~~~~\n");
    write(path, rest.substr(0, cut));
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 6);
  }
  tav_inp_struc *inp = nullptr;
  int num = 0, brk = 0;
  if (tav__inp_create((dir + "/in").c_str(), 0, &inp, &num) != 0 || num == 0) return 0;
  if (tav__inp_identify(job, &inp, &num, 1, 0, nullptr, "*.whl", 0, nullptr, nullptr, 0, 0, 0, 0, 0, 0, &brk) == 0)
    tav__inp_translate(job, step, 0, inp, num, nullptr, nullptr, &brk);
  tav__inp_free(inp, num);
  return 0;
}
