// libFuzzer target of the Image object translators: the input is cut into
// the member files of a small extracted tree (a pcb with one layer, a panel,
// a symbol, an aperture and a wheel), which is then translated into a job.
// The archive stream itself is fuzzed by fuzz_img.cpp.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_scratch.h"
#include "dml/dml.h"
#include "gen/gen.h"
#include "image/tav_iimg.h"

namespace {

void put(const std::string &path, const uint8_t *data, size_t size) {
  FILE *fp = std::fopen(path.c_str(), "wb");
  if (!fp) return;
  if (size) std::fwrite(data, 1, size, fp);
  std::fclose(fp);
}

// A font of one line stroke per glyph.
void write_font(const std::string &dir) {
  gen__fs_create_dir((dir + "/all").c_str(), 0755, 0, nullptr);
  std::vector<uint8_t> b;
  for (int g = 0; g < IMG_FONT_GLYPHS; g++) {
    img_vector v{};
    v.type = IMG_EDIT_VECTOR, v.polarity = 1, v.xe = 100 + g, v.ye = 200;
    uint8_t rec[16];
    img_encode(img_vector_rec, &v, rec, img_vector_rec.size, IMG_MODE_APER);
    b.insert(b.end(), rec, rec + img_vector_rec.size);
    b.push_back(15), b.push_back(0);
  }
  put(dir + "/all/text_v", b.data(), b.size());
}

// The files the input is cut into, in order; each piece is preceded by its
// 16-bit length (a missing piece leaves the file out).
const char *const k_files[] = {
    "pcbs/top/pcbhdr",        "pcbs/top/l1/flash_aper", "pcbs/top/l1/flash", "pcbs/top/l1/vec_aper",
    "pcbs/top/l1/vector",     "pcbs/top/l1/extra",      "pcbs/top/l1/edit",  "panels/pnl/panelhdr",
    "panels/pnl/l1/layerhdr", "symbols/s/hdr",          "symbols/s/edit",    "aperture/a",
    "wheels/w",
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static std::string dir;
  static int job = -1;
  if (dir.empty()) {
    gen__log_set_quiet(1);
    dir = fuzz_scratch::dir("fuzz_img_objs");
    if (dir.empty()) return 0;
    write_font(dir);
    gen__cfg_set("epath", dir.c_str());
  }
  std::string root = dir + "/tree";
  gen__fs_deldir(root.c_str(), 0);
  for (const char *d : {"", "/pcbs", "/pcbs/top", "/pcbs/top/l1", "/panels", "/panels/pnl", "/panels/pnl/l1",
                        "/symbols", "/symbols/s", "/aperture", "/wheels"})
    gen__fs_create_dir((root + d).c_str(), 0755, 0, nullptr);
  size_t pos = 0;
  for (const char *f : k_files) {
    if (size - pos < 2) break;
    size_t n = static_cast<size_t>(data[pos] << 8 | data[pos + 1]);
    pos += 2;
    if (n > size - pos) n = size - pos;
    put(root + "/" + f, data + pos, n);
    pos += n;
  }
  if (job == -1) dml__data_open(DML_ENT_TYPE_JOB, "fuzzimg", -1, 0, &job);
  int brk = 0;
  if (iimg_translate_objs(job, root.c_str(), &brk) == 0) {
    // Translated entities are dropped so that the job stays small.
    dml__data_close(job);
    job = -1;
  }
  gen__fs_deldir(root.c_str(), 0);
  return 0;
}
