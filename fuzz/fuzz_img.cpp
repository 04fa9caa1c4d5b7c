// libFuzzer target of the Image archive reader: the input bytes are an
// archive that is recognised and extracted into a fresh tree; anything the
// extraction leaves outside that tree aborts. The same bytes go through the
// record walkers of the member files (edit, APERTURE, WHEELS, panel header,
// stroke font). Object translation is not reached.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_scratch.h"
#include "gen/gen.h"
#include "image/tav_iimg.h"
#include "tav_inp.h"

namespace {

void walk_records(const uint8_t *data, size_t size) {
  size_t pos = 0, len = 0;
  while (pos < size && img_edit_rec_length(data + pos, size - pos, &len) == IMG_LEN_OK) pos += len;
  img_aper_feat f{};
  pos = 2;
  while (img_aper_next(data, size, &pos, &f) == IMG_WALK_OK) {
  }
  static img_whl whl;
  img_whl_decode(data, size, &whl);
  img_pnl_hdr pnl{};
  std::vector<img_sr> sr;
  img_pnl_hdr_decode(data, size, &pnl, &sr);
  static img_font font;
  img_font_decode(data, size, &font);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static std::string dir;
  if (dir.empty()) {
    gen__log_set_quiet(1);
    dir = fuzz_scratch::dir("fuzz_img");
    if (dir.empty()) return 0;
  }
  walk_records(data, size);
  std::string path = dir + "/a.img";
  FILE *fp = std::fopen(path.c_str(), "wb");
  if (!fp) return 0;
  std::fwrite(data, 1, size, fp);
  std::fclose(fp);
  tav_inp_struc e;
  std::strncpy(e.lib.path, path.c_str(), TAV_INP_PATH_LEN);
  iimg_identify(0, &e, 1, 0);
  std::string tmpl = dir + "/tree_XXXXXX";
  std::vector<char> root(tmpl.begin(), tmpl.end());
  root.push_back('\0');
  if (!mkdtemp(root.data())) return 0;
  int stop = 0;
  iimg_extract_archive(path.c_str(), root.data(), &stop);
  // Only the archive and the tree may be in the scratch folder.
  for (const auto &entry : std::filesystem::directory_iterator(dir)) {
    std::string p = entry.path().string();
    if (p != path && p != root.data()) std::abort();
  }
  gen__fs_deldir(root.data(), 0);
  return 0;
}
