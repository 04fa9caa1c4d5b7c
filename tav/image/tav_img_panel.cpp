// Panel geometry of the "Image" archive writer: panel offset, panel size
// and step-and-repeat rows in panel coordinates. The panel header and the
// panel layers are written elsewhere.
#include "image/tav_img_panel.h"

#include <cstdio>
#include <utility>

#include "gen/gen.h"
#include "dml/dml_feat.h"
#include "image/tav_img_aper.h"
#include "mat/mat.h"

// Places a panel in the archive's coordinates and packs its contents. The offset, zero or
// negative, moves a box that starts below zero to the origin; the same offset must then go to the
// size and pad functions, which subtract it. Step-and-repeat rows are transformed in place.
// Symbols must be numbered before the extra file is built, because its records follow that
// numbering.
void img_panel_offset(const mat_limits_struc &box, bool no_offset, int32_t *x, int32_t *y) {
  *x = *y = 0;
  if (no_offset) return;
  if (box.xmin < 0) *x = img_units(box.xmin);
  if (box.ymin < 0) *y = img_units(box.ymin);
}

int img_panel_size(const mat_limits_struc *profile, const mat_limits_struc &box, int32_t off_x, int32_t off_y,
                   int32_t *sizex, int32_t *sizey) {
  int64_t sx = 0, sy = 0;
  // A profile with no extent in either direction is ignored and the box is used.
  if (profile && profile->xmin < profile->xmax && profile->ymin < profile->ymax) {
    sx = img_db_to_units(static_cast<int64_t>(profile->xmax) - profile->xmin);
    sy = img_db_to_units(static_cast<int64_t>(profile->ymax) - profile->ymin);
  } else {
    // Measures from the offset origin: a box from -100 to 900 units has offset -100 and size 900 +
    // 100 = 1000.
    sx = img_db_to_units(box.xmax) - off_x;
    sy = img_db_to_units(box.ymax) - off_y;
  }
  IMG_CHECK(sx < IMG_COORD_WRITE_MAX + 1);
  IMG_CHECK(sy < IMG_COORD_WRITE_MAX + 1);
  *sizex = static_cast<int32_t>(sx);
  *sizey = static_cast<int32_t>(sy);
  return 0;
}

int img_sr_row_to_panel(img_sr_row *row, const mat_trans_struc &t) {
  IMG_CHECK(GEN_PTR_OK(row));
  img_sr_row &r = *row;
  // Brings negative turns into 0 to 3: -1 becomes 3.
  int turn = ((t.rot % 4) + 4) % 4;
  // The steps are swapped below but not negated, so the row must start from the copy that comes
  // first after the turn. With nx = 3, dx = 100 and x = 0, one turn starts from x = 200. This has
  // to happen before the transform, while x and y are still local.
  if ((turn == 1 || turn == 2) && r.nx > 1) r.x += (r.nx - 1) * r.dx;
  if ((turn == 2 || turn == 3) && r.ny > 1) r.y += (r.ny - 1) * r.dy;
  GEN_TRY(mat__trans_local2world(&r.x, &r.y, &t));
  // A quarter turn makes columns into rows, so counts and steps change places.
  if (turn == 1 || turn == 3) {
    std::swap(r.nx, r.ny);
    std::swap(r.dx, r.dy);
  }
  // a rotation of 4 or more would be read back as another one
  r.rot = (r.rot + turn) % 4;
  // Two mirrors cancel each other.
  r.mirror = (r.mirror ? 1 : 0) ^ (t.mirror ? 1 : 0);
  return 0;
}

// Appends one packed pad to out. If packing fails, out is cut back to its former length, so it
// still ends on a whole record.
int img_panel_pad_record(const dml_feat_struc &f, uint16_t aper_value, int sym_num, int32_t off_x, int32_t off_y,
                         std::vector<uint8_t> *out) {
  IMG_CHECK(GEN_PTR_OK(out));
  IMG_CHECK(f.flags.type == DML_F_TYPE_PAD);
  const int64_t xc = img_db_to_units(f.x) - off_x, yc = img_db_to_units(f.y) - off_y;
  // Checked in 64 bits, before the casts to 32 bits below.
  GEN_CHECK((xc) >= 0 && (xc) < IMG_COORD_WRITE_MAX + 1, IMG_ERR_RANGE);
  GEN_CHECK((yc) >= 0 && (yc) < IMG_COORD_WRITE_MAX + 1, IMG_ERR_RANGE);
  const bool standard = f.flags.sym_type != IMG_STD_SPECIAL && img_std_is_standard(f.sym, f.flags.sym_type);
  size_t at = out->size();
  if (standard) {
    img_mem_vector v;
    v.kind = IMG_EDIT_VECTOR3;
    // The vector's polarity is the inverse of the feature's flag, while the symbol record below
    // takes the flag as it is.
    v.polarity = f.flags.polarity ? 0 : 1;
    v.aper = aper_value;
    // Start and end coincide: a standard pad is drawn as a vector of zero length with its
    // aperture.
    v.xs = v.xe = static_cast<int32_t>(xc);
    v.ys = v.ye = static_cast<int32_t>(yc);
    out->resize(at + img_vector_rec.size);
    int st = img_pack_vector(out->data() + at, v, false);
    if (st) out->resize(at);
    return st;
  }
  // The record stores the symbol number in one byte.
  IMG_CHECK(sym_num >= 0 && sym_num < 256);
  img_sym s{};
  s.type = IMG_EDIT_SYM;
  s.symbol = static_cast<uint8_t>(sym_num);
  s.rot = static_cast<uint8_t>(f.flags.orient & 3);
  s.mirror = f.flags.mirror;
  s.negative = f.flags.polarity;
  s.x = static_cast<int32_t>(xc);
  s.y = static_cast<int32_t>(yc);
  out->resize(at + img_sym_rec.size);
  if (!img_encode(img_sym_rec, &s, out->data() + at, img_sym_rec.size)) {
    out->resize(at);
    return img_internal("img_encode(sym)", __FILE__, __LINE__);
  }
  return 0;
}

// Numbers the panel symbols from 0 in list order, passing over those at -1: 5, -1, 0 becomes 0,
// -1, 1.
void img_number_panel_symbols(std::vector<img_id_data_struc> &ids) {
  int next = 0;
  for (img_id_data_struc &id : ids)
    if (id.kind == IMG_ID_PANEL_SYM && id.real_sym_num != -1) id.real_sym_num = next++;
}

int img_extra_file_bytes(const std::vector<img_id_data_struc> &ids, const std::vector<std::string> &names,
                         std::vector<uint8_t> *out) {
  IMG_CHECK(GEN_PTR_OK(out));
  out->clear();
  if (names.empty()) return 0;
  for (const img_id_data_struc &id : ids) {
    // The same entries that received a number, in the same order, so the record at position n
    // names symbol n.
    if (id.kind != IMG_ID_PANEL_SYM || id.real_sym_num < 0) continue;
    // For a panel symbol aper is an index into names.
    const int num = id.aper;
    IMG_CHECK(num >= 0 && num < static_cast<int>(names.size()));
    img_extra e{};
    // A name that is too long is cut to fit the field with its terminator.
    std::snprintf(e.name, sizeof e.name, "%s", names[static_cast<size_t>(num)].c_str());
    size_t at = out->size();
    out->resize(at + img_extra_rec.size);
    IMG_CHECK(img_encode(img_extra_rec, &e, out->data() + at, img_extra_rec.size));
  }
  return 0;
}
