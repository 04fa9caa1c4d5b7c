// Reading member files of an extracted Image tree whole and bounded: the
// file of a WHEELS object and a panel's "panelhdr", each checked against
// its size before a record is decoded. What the translators do with the
// records (wheels, step-repeat entries) is in their own files.
#include <cstdio>
#include <vector>

#include "gen/gen.h"
#include "image/tav_iimg.h"
#include "image/tav_iimg_trans.h"

namespace {

// Up to max bytes of path into out; false when it cannot be opened.
bool read_bounded(const char *path, size_t max, std::vector<uint8_t> *out) {
  FILE *fp = std::fopen(path, "rb");
  if (!fp) return false;
  out->resize(max);
  size_t got = std::fread(out->data(), 1, max, fp);
  std::fclose(fp);
  out->resize(got);
  return true;
}

} // namespace

bool iimg_read_whole(const char *path, std::vector<uint8_t> *out) {
  FILE *fp = std::fopen(path, "rb");
  if (!fp) return false;
  out->clear();
  uint8_t buf[65536];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, fp)) > 0) out->insert(out->end(), buf, buf + got);
  std::fclose(fp);
  return true;
}

int iimg_read_wheel(const char *path, img_whl *whl) {
  GEN_CHECK(GEN_PTR_OK(path) && GEN_PTR_OK(whl), IIMG_ERR_INTERNAL);
  int64_t size = gen__fs_file_size(path);
  if (size < 0 || gen__fs_file_type(path) != 1) {
    gen__err_ext(IIMG_ERR_NOT_FOUND, "Path : %s", path);
    return IIMG_ERR_NOT_FOUND;
  }
  // The code table and fewer than 1000 names; bytes beyond them are not read.
  size_t max = IMG_WHL_TABLE + (IMG_WHL_CODES - 1) * IMG_WHL_APNAME;
  if (img_whl_apname_count(static_cast<size_t>(size)) >= static_cast<size_t>(IMG_WHL_CODES))
    gen__log_internal("num_apnames < 1000", __FILE__, __LINE__, IIMG_ERR_INTERNAL);
  std::vector<uint8_t> b;
  if (!read_bounded(path, max, &b)) {
    gen__err_ext(IIMG_ERR_OPEN, "Path : %s", path);
    return IIMG_ERR_OPEN;
  }
  if (!img_whl_decode(b.data(), b.size(), whl)) {
    gen__err_ext(IIMG_ERR_CUT, "Path : %s", path);
    return IIMG_ERR_CUT;
  }
  return 0;
}

int iimg_read_panelhdr(const char *path, img_pnl_hdr *hdr, std::vector<img_sr> *sr, bool *sr_whole) {
  GEN_CHECK(GEN_PTR_OK(path) && GEN_PTR_OK(hdr) && GEN_PTR_OK(sr) && GEN_PTR_OK(sr_whole), IIMG_ERR_INTERNAL);
  std::vector<uint8_t> b;
  if (!read_bounded(path, img_pnl_hdr_rec.size + IMG_PNL_MAX_SR * img_sr_rec.size, &b)) {
    gen__err_ext(IIMG_ERR_OPEN, IIMG_MSG(2959, "unable to open panelhdr file - %s"), path);
    return IIMG_ERR_OPEN;
  }
  img_pnl_result r = img_pnl_hdr_decode(b.data(), b.size(), hdr, sr);
  if (r == IMG_PNL_SHORT) {
    gen__err_ext(IIMG_ERR_PANELHDR, IIMG_MSG(2971, "illegal panelhdr file - %s"), path);
    return IIMG_ERR_PANELHDR;
  }
  if (r == IMG_PNL_PCBS) {
    gen__err_ext(IIMG_ERR_PANELHDR,
                 IIMG_MSG(2982, "Illegal panelhdr file - %s\nNumber of pcbs is illegal - %d"), path,
                 hdr->num_pcbs);
    return IIMG_ERR_PANELHDR;
  }
  *sr_whole = r == IMG_PNL_OK;
  return 0;
}

int iimg_check_sr_list(const char *path, bool sr_whole) {
  if (sr_whole) return 0;
  gen__err_ext(IIMG_ERR_PANELHDR, IIMG_MSG(2971, "illegal panelhdr file - %s"), path);
  return IIMG_ERR_PANELHDR;
}
