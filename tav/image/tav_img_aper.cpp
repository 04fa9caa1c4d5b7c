// The aperture pass of the "Image" archive writer: standard or not, names,
// numbers, the layer's symbol entries under its placement and the records
// of APERTURE files. The id list and the files are the writer state's.
#include "image/tav_img_aper.h"

#include <cstdio>
#include <cstdlib>
#include <cmath>

#include "dml/dml_feat.h"
#include "gen/gen.h"
#include "mat/mat.h"

bool img_std_is_standard(int size, int kind) {
  return kind == IMG_STD_ROUND ? size <= IMG_STD_ROUND_MAX : size <= IMG_STD_SQUARE_MAX;
}

std::string img_std_aper_name(int size, int kind, const std::string &suffix) {
  if (kind != IMG_STD_ROUND) return "square+";
  if (size > IMG_ROUND_NAMED_MAX) return "round+";
  long eighths = static_cast<long>(img_db_to_units(size));
  char name[32];
  std::snprintf(name, sizeof name, "r%3.3ld%1.1ld", eighths / 8, eighths % 8);
  std::string out = name;
  if (size > IMG_STD_ROUND_MAX && size <= IMG_R200_MAX) out += suffix;
  return out;
}

std::string img_special_base_name(const std::string &symbol_name, int orient, int mirror) {
  std::string name = symbol_name;
  if (name.empty() || name.size() > IMG_NAME_MAX) return name;
  for (char &c : name)
    if (c == '.') c = '-';
  if (orient != 0 || mirror != 0) name.back() = '+';
  return name;
}

int img_aper_number(size_t k, bool special) {
  int n = IMG_APER_FIRST + static_cast<int>(k);
  if (special && n >= IMG_APER_SPECIAL_FROM) n = IMG_APER_SPECIAL_FIRST + static_cast<int>(k);
  return n;
}

void img_aper_transform(const dml_f_trans_struc &placement, mat_trans_struc *t) {
  *t = mat_trans_struc{};
  t->datum_x = t->target_x = placement.x;
  t->datum_y = t->target_y = placement.y;
  t->mirror = (placement.flags & 2) ? 1 : 0;
  if (placement.flags & 1) {
    long q = std::lround(placement.angle / 90.0) % 4;
    t->rot = static_cast<int>((q + 4) % 4);
  }
}

int img_layer_aper_entries(int lyr, int break_sr, const mat_trans_struc &t, int comp_mode, const int *comp,
                           std::vector<dml_fsym_hist_struc> *entries) {
  GEN_CHECK(GEN_PTR_OK(entries), IMG_ERR_INTERNAL);
  entries->clear();
  dml_fsym_hist_struc *arr = nullptr;
  int count = 0;
  int st = dml__ftravel_fsym_hist(lyr, break_sr, &t, &arr, &count, comp_mode, comp_mode ? comp : nullptr, 1, 0);
  if (st == 0 && arr && count > 0) entries->assign(arr, arr + count);
  if (arr) gen__mem_free(arr, 1, __FILE__, __LINE__);
  return st;
}

namespace {

// A coordinate of an aperture record: image units, inside the record's limit.
#define APER_COORD(name, db)                                                               \
  const int32_t name = static_cast<int32_t>(img_db_to_units(db));                          \
  GEN_CHECK((name) > -IMG_APER_RECORD_LIMIT && (name) < IMG_APER_RECORD_LIMIT, IMG_ERR_RANGE)

// The signed coordinates of APERTURE records hold 18 bits: larger values
// pass the limit above but would be read back as other points.
#define APER_FITS(v) GEN_CHECK((v) >= IMG_APER_COORD_MIN && (v) <= IMG_APER_COORD_MAX, IMG_ERR_RANGE)

} // namespace

int img_aper_record(const dml_feat_struc &f, uint16_t aper, img_aper_feat *out) {
  GEN_CHECK(GEN_PTR_OK(out), IMG_ERR_INTERNAL);
  *out = img_aper_feat{};
  uint8_t polarity = f.flags.polarity ? 0 : 1;   // 1 positive
  if (f.flags.type == DML_F_TYPE_PAD) {
    APER_COORD(xc, f.x);
    APER_COORD(yc, f.y);
    APER_FITS(xc);
    APER_FITS(yc);
    out->type = IMG_EDIT_FLASH;
    out->flash = img_flash{IMG_EDIT_FLASH, polarity, xc, yc, aper};
    return 0;
  }
  GEN_CHECK(f.flags.type == DML_F_TYPE_LINE, IMG_ERR_INTERNAL);
  APER_COORD(xs, f.xs);
  APER_COORD(ys, f.ys);
  APER_COORD(xe, f.xe);
  APER_COORD(ye, f.ye);
  APER_FITS(xs);
  APER_FITS(ys);
  APER_FITS(xe);
  APER_FITS(ye);
  out->type = IMG_EDIT_VECTOR;
  out->vector = img_vector{IMG_EDIT_VECTOR, polarity, xs, ys, xe, ye, aper};
  return 0;
}

int img_aper_file_bytes(const std::vector<img_aper_feat> &feats, std::vector<uint8_t> *out) {
  GEN_CHECK(GEN_PTR_OK(out), IMG_ERR_INTERNAL);
  GEN_CHECK(feats.size() <= 0xFFFF, IMG_ERR_RANGE);   // the count is 16 bits
  GEN_CHECK(img_aper_encode(feats, out), IMG_ERR_RANGE);
  return 0;
}
