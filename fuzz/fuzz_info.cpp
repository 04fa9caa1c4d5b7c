// libFuzzer target of info requests: the input bytes are one request text
// (after a first byte of flags: bit 0 millimetres, bit 1 XML unique names)
// asked of a small fixed job, as text and as XML. The job has a step with
// features and placed components, and a step without EDA data. Web reports
// are left out: their stream and page belong to the host. Any status is
// fine; a crash, a leak or a hang is not.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_scratch.h"
#include "dml/dml.h"
#include "dml/dml_feat.h"
#include "gen/gen.h"
#include "info/tav_info.h"
#include "input/tav_cpl.h"
#include "qtxmlif/qtxmlif.h"

namespace {
constexpr int kMil = 10160;

void add(int lyr, dml_feat_struc f) { dml__f_add(lyr, &f, nullptr, 0); }

// job "fz": step "pcb" (layers top, bot; two components from a placement
// list, one of them not populated) and step "bare" (one layer, no EDA data).
void make_job(const std::string &dir) {
  dml_db_set_root(dir.c_str());
  int job = -1, pcb = -1, bare = -1, top = -1, bot = -1, art = -1;
  dml__data_open(DML_ENT_TYPE_JOB, "fz", -1, 0, &job);
  dml__data_open(DML_ENT_TYPE_STP, "pcb", job, 0, &pcb);
  dml__data_open(DML_ENT_TYPE_STP, "bare", job, 0, &bare);
  dml__data_open(DML_ENT_TYPE_LYR, "top", pcb, 0, &top);
  dml__data_open(DML_ENT_TYPE_LYR, "bot", pcb, 0, &bot);
  dml__data_open(DML_ENT_TYPE_LYR, "art", bare, 0, &art);
  dml_feat_struc pad{};
  pad.flags.type = DML_F_TYPE_PAD;
  pad.flags.dcode = 10;
  pad.sym = 50 * kMil;
  pad.x = 1000 * kMil;
  pad.y = 2000 * kMil;
  add(top, pad);
  add(art, pad);
  dml_feat_struc line{};
  line.flags.type = DML_F_TYPE_LINE;
  line.flags.sym_type = 1;
  line.sym = 8 * kMil;
  line.xe = 500 * kMil;
  line.ye = 250 * kMil;
  add(top, line);
  dml_feat_struc arc{};
  arc.flags.type = DML_F_TYPE_ARC;
  arc.flags.polarity = 1;
  arc.sym = 10 * kMil;
  arc.xs = 100 * kMil;
  arc.ye = 100 * kMil;
  add(bot, arc);
  const mat_point_struc square[] = {{0, 0}, {300 * kMil, 0}, {300 * kMil, 300 * kMil}, {0, 300 * kMil}, {0, 0}};
  dml_feat_struc surface{};
  if (dml__f_create_lsurface(&surface, square, 5) == 0) {
    add(bot, surface);
    dml__f_free(&surface, 1);
  }
  const std::string cpl = dir + "/board.cpl";
  if (FILE *fp = std::fopen(cpl.c_str(), "wb")) {
    std::fputs("R1 * 1 2 * * 90 top RES R0603\nU1 TRUE 3 3 2.95 3.1 0 bot MCU QFP64\n", fp);
    std::fclose(fp);
    tav__cpl_translate(pcb, cpl.c_str(), 0);
  }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static std::string out;
  if (out.empty()) {
    gen__log_set_quiet(1);
    const std::string &dir = fuzz_scratch::dir("fuzz_info");
    make_job(dir);
    out = dir + "/answer";
  }
  if (size == 0 || size > 4096) return 0;
  const int flags = data[0];
  std::string args(reinterpret_cast<const char *>(data) + 1, size - 1);
  args = args.c_str();   // the request is a C text: it ends at a NUL byte
  std::string lower(args);
  for (char &c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (lower.find("web_report") != std::string::npos) return 0;
  const int units = flags & 1;
  if (FILE *fp = std::fopen(out.c_str(), "wb")) {
    tav__info(args.c_str(), units, fp, nullptr, nullptr);
    std::fclose(fp);
  }
  tav__info_xml_set_unique_flag((flags >> 1) & 1);
  int doc = -1;
  if (gen__qtxmlif_create("info", &doc) == 0) {
    int count = 0;
    tav__info_xml(args.c_str(), units, doc, 3, &count, nullptr);
    gen__qtxmlif_destroy(doc);
  }
  return 0;
}
