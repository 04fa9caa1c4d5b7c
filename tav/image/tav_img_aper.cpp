// The aperture pass of the "Image" archive writer: standard or not, names,
// numbers, the layer's symbol entries under its placement, the records of
// APERTURE files and the files themselves with their aperture list entries
// and id records. Layer files are tav_img_pcb.cpp's.
#include "image/tav_img_aper.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cmath>

#include "dml/dml.h"
#include "dml/dml_feat.h"
#include "dml/dml_fsym.h"
#include "gen/gen.h"
#include "mat/mat.h"

// Turns the symbols a layer uses into APERTURE files and registers each in the writer state.
// img_write_layer_apers asks for the layer's symbol list and hands each entry to one of two
// creators. A creator first searches the id records for an aperture already made, then takes a
// number and a path, collects records in an img_aper_state through img_aper_feature_cb, writes the
// file and finally appends the list entry and id record. Numbers follow from the length of
// a.apers, so registration is what moves the next number on. Symbol lists and layer boxes are
// cached in the same writer state.
bool img_std_is_standard(int size, int kind) {
  return kind == IMG_STD_ROUND ? size <= IMG_STD_ROUND_MAX : size <= IMG_STD_SQUARE_MAX;
}

std::string img_std_aper_name(int size, int kind, const std::string &suffix) {
  if (kind != IMG_STD_ROUND) return "square+";
  if (size > IMG_ROUND_NAMED_MAX) return "round+";
  long eighths = static_cast<long>(img_db_to_units(size));
  char name[32];
  // The value splits into whole mils, padded to three digits, and one digit of eighths: 100
  // eighths give 12 and 4, so the name is "r0124".
  std::snprintf(name, sizeof name, "r%3.3ld%1.1ld", eighths / 8, eighths % 8);
  std::string out = name;
  // Just the sizes above 2021840 and up to 2032000 get the suffix: 199.5 mils is 2026920 and
  // becomes "r1994" plus the suffix.
  if (size > IMG_STD_ROUND_MAX && size <= IMG_R200_MAX) out += suffix;
  return out;
}

std::string img_special_base_name(const std::string &symbol_name, int orient, int mirror) {
  std::string name = symbol_name;
  // An empty name has no last character for back() to change, and an overlong one is returned as
  // it is, dots and all.
  if (name.empty() || name.size() > IMG_NAME_MAX) return name;
  for (char &c : name)
    if (c == '.') c = '-';
  // The last character is replaced, not followed, so the length stays within the limit: "via.10"
  // turned becomes "via-1+".
  if (orient != 0 || mirror != 0) name.back() = '+';
  return name;
}

// With k = 1580 both kinds get 1999. With k = 1581 the plain number would be 2000, and a special
// aperture gets 4097 + 1581 = 5678 instead.
int img_aper_number(size_t k, bool special) {
  int n = IMG_APER_FIRST + static_cast<int>(k);
  if (special && n >= IMG_APER_SPECIAL_FROM) n = IMG_APER_SPECIAL_FIRST + static_cast<int>(k);
  return n;
}

void img_aper_transform(const dml_f_trans_struc &placement, mat_trans_struc *t) {
  *t = mat_trans_struc{};
  // Datum and target are the same point, so the transform turns and mirrors without shifting
  // anything.
  t->datum_x = t->target_x = placement.x;
  t->datum_y = t->target_y = placement.y;
  t->mirror = (placement.flags & 2) ? 1 : 0;
  if (placement.flags & 1) {
    // The angle goes to the nearest quarter turn. In C++ the remainder keeps the sign, hence the
    // second step: -90 gives -1, and (-1 + 4) % 4 is 3.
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
  // The entries are copied out because the array is freed below. After a failed listing the vector
  // stays empty and the status goes back to the caller.
  if (st == 0 && arr && count > 0) entries->assign(arr, arr + count);
  if (arr) gen__mem_free(arr, 1, __FILE__, __LINE__);
  return st;
}

int img_layer_sym_list(int lyr, int break_sr, const mat_trans_struc &t, const img_arg_struc &a,
                       const std::vector<dml_fsym_hist_struc> **entries) {
  IMG_CHECK(entries != nullptr);
  // The datum is left out of the key, so placements that differ just in position share one list.
  // The compensation values count only when a compensation mode is set.
  auto same = [&](const img_arg_struc::sym_list &l) {
    return l.lyr == lyr && l.break_sr == break_sr && l.rot == t.rot && l.mirror == t.mirror &&
           l.comp_mode == a.comp_mode && (!a.comp_mode || std::equal(a.comp, a.comp + TAV_OUT_NUM_COMP, l.comp));
  };
  // The pointer handed out refers into a.sym_lists itself, so that container must keep its
  // elements in place when later lists are appended.
  for (const img_arg_struc::sym_list &l : a.sym_lists)
    if (same(l)) {
      *entries = &l.entries;
      return 0;
    }
  img_arg_struc::sym_list l;
  l.lyr = lyr;
  l.break_sr = break_sr;
  l.rot = t.rot;
  l.mirror = t.mirror;
  l.comp_mode = a.comp_mode;
  std::copy(a.comp, a.comp + TAV_OUT_NUM_COMP, l.comp);
  // The list is filled before it is appended, so a failed listing leaves no empty entry for later
  // calls to find.
  GEN_TRY(img_layer_aper_entries(lyr, break_sr, t, a.comp_mode, a.comp, &l.entries));
  a.sym_lists.push_back(std::move(l));
  *entries = &a.sym_lists.back().entries;
  return 0;
}

int img_layer_box(int lyr, const img_arg_struc &a, mat_limits_struc *box) {
  IMG_CHECK(box != nullptr);
  for (const auto &b : a.lyr_boxes)
    if (b.first == lyr) {
      *box = b.second;
      return 0;
    }
  dml__data_init_limits(box);
  GEN_TRY(dml__f_lyr_limits_text_mode(lyr, 0, box));
  // Stored only after the limits call has succeeded, so a later call for the layer repeats a
  // failed computation.
  a.lyr_boxes.emplace_back(lyr, *box);
  return 0;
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
  // The feature's flag and the record's bit run opposite ways: flag 0 is a positive feature and is
  // written as 1.
  uint8_t polarity = f.flags.polarity ? 0 : 1;   // 1 positive
  if (f.flags.type == DML_F_TYPE_PAD) {
    APER_COORD(xc, f.x);
    APER_COORD(yc, f.y);
    // A coordinate of 200000 units passes the 256000 limit of APER_COORD but not this test, as 18
    // signed bits end at 131071.
    APER_FITS(xc);
    APER_FITS(yc);
    out->type = IMG_EDIT_FLASH;
    out->flash = img_flash{IMG_EDIT_FLASH, polarity, xc, yc, aper};
    return 0;
  }
  // Arcs have to be broken into lines before they get here; the feature callback does that.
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
  // The encoder also refuses a record that is neither flash nor vector, and that too comes back as
  // IMG_ERR_RANGE.
  GEN_CHECK(img_aper_encode(feats, out), IMG_ERR_RANGE);
  return 0;
}

// ---- APERTURE objects ------------------------------------------------------------------------
namespace {

// Tells whether the feature's sym field can be read as a size in database units, which the
// callback needs before comparing it with the standard limits.
bool drawn_with_size(const dml_feat_struc &f) {
  unsigned type = f.flags.type;
  return (type == DML_F_TYPE_PAD || type == DML_F_TYPE_LINE || type == DML_F_TYPE_ARC) &&
         (f.flags.sym_type == DML_F_SYM_ROUND || f.flags.sym_type == DML_F_SYM_SQUARE);
}

// The next aperture number of the export. Numbers from IMG_APER_SPECIAL_FROM
// on would alias the standard squares or overflow the 12 bits of a code.
int next_aper_number(const img_arg_struc &a, int *n) {
  size_t k = a.apers.size();
  // Tests the number about to be given: with 1580 apertures listed the next is 1999 and passes,
  // with 1581 it would be 2000 and is refused.
  if (IMG_APER_FIRST + k >= static_cast<size_t>(IMG_APER_SPECIAL_FROM)) {
    gen__err_ext(IMG_ERR_RANGE, IMG_MSG(4900, "Image: more than %d apertures in one export"),
                 IMG_APER_SPECIAL_FROM - IMG_APER_FIRST);
    return IMG_ERR_RANGE;
  }
  *n = img_aper_number(k, false);
  return 0;
}

// The path of a new APERTURE object; a name already taken in this export
// (two symbol names filtered alike) is made unique instead of overwritten.
int aper_path(const char *name, int ent, img_arg_struc &a, char *image, std::string *path) {
  GEN_TRY(img_make_name(name, IMG_KIND_APER, ent, a, image));
  *path = a.path + "/aperture/" + image;
  // A nonzero result means nothing exists at that path, so the first name stands.
  if (gen__unix_access(path->c_str(), 0) != 0) return 0;
  // The trailing "+" turns the taken name into a pattern, from which img_make_name builds another
  // one.
  std::string pattern = std::string(image) + "+";
  GEN_TRY(img_make_name(pattern.c_str(), IMG_KIND_APER, ent, a, image));
  *path = a.path + "/aperture/" + image;
  return 0;
}

int write_aper_file(const std::string &path, const std::vector<img_aper_feat> &feats, const char *open_msg,
                    const char *write_msg) {
  std::vector<uint8_t> bytes;
  // The bytes are built before the file is opened, so a range error leaves no file behind.
  GEN_TRY(img_aper_file_bytes(feats, &bytes));
  FILE *fp = std::fopen(path.c_str(), "wb");
  if (!fp) {
    gen__log_write_severity("ERROR", open_msg, path.c_str());
    return IMG_ERR_OPEN;
  }
  size_t nw = std::fwrite(bytes.data(), bytes.size(), 1, fp);
  // Buffered data may reach the disk only at fclose, so a failure there counts as a failed write,
  // and the incomplete file is removed below.
  if (std::fclose(fp) != 0) nw = 0;
  if (nw != 1) {
    gen__log_write_severity("ERROR", write_msg, path.c_str());
    std::remove(path.c_str());
    return img_internal("actual == size", __FILE__, __LINE__);
  }
  return 0;
}

// The aperture list entry and the id record of a written APERTURE object.
int list_aper(img_arg_struc &a, const char *image, int n, img_id_data_struc id) {
  img_mem_aper e;
  std::snprintf(e.name, sizeof e.name, "%s", image);
  e.number = img_aper_list_number(n);
  a.apers.push_back(e);
  // The list holds the plain number and the id record eight times that: 419 is stored as 419 and
  // as 3352. The id is a by-value copy, so the caller's stays as it was.
  id.aper = img_aper_value(n);
  return img_add_id_data(a, id);
}

} // namespace

int img_write_layer_apers(int lyr, int break_sr, img_arg_struc &a) {
  const tav_out_ftrans_struc &p = a.f_trans;
  dml_f_trans_struc placement{p.flags, p.x, p.y, p.angle, p.x_scale, p.y_scale};
  mat_trans_struc t{};
  img_aper_transform(placement, &t);
  const std::vector<dml_fsym_hist_struc> *list = nullptr;
  GEN_TRY(img_layer_sym_list(lyr, break_sr, t, a, &list));
  const std::vector<dml_fsym_hist_struc> entries = *list;   // the creators below may list symbols anew
  for (const dml_fsym_hist_struc &e : entries) {
    if (e.sym_type == DML_F_SYM_ROUND || e.sym_type == DML_F_SYM_SQUARE) {
      GEN_TRY(img_create_std_aper(e.sym, e.sym_type, lyr, e.smd, a));
    } else if (e.sym_type == DML_F_SYM_LIB) {
      int smd = e.smd;
      // The entry's own smd flag comes first; the query may set it only when it is clear.
      if (!smd) GEN_TRY(img_is_native_std_fsym(e.sym, DML_F_SYM_LIB, &smd));
      GEN_TRY(img_create_special_aper(e.sym, DML_F_SYM_LIB, e.mirror, e.orient, smd, a));
    } else {
      return img_internal("sym_type is 0, 1 or 2", __FILE__, __LINE__);
    }
  }
  return 0;
}

int img_create_std_aper(int size, int kind, int lyr, int smd, img_arg_struc &a) {
  if (!(kind == 1 || kind == 0)) return img_internal("sym_type == 1 || sym_type == 0", __FILE__, __LINE__);
  bool standard = img_std_is_standard(size, kind);
  // A standard size is reachable by its built-in code, so it needs an object only for the sake of
  // an smd name.
  if (!smd && standard) return 0;
  img_id_data_struc id;
  id.entity = -1;
  id.sym = size;
  id.sym_type = kind;
  id.smd = smd;
  id.kind = IMG_ID_APER;
  bool found = false;
  GEN_TRY(img_find_id_data(a, &found, id, nullptr));
  if (found) return 0;   // made already (with its smd name when the flag is set)
  char smd_name[IMG_NAME_MAX + 1] = "";
  bool has_smd = false;
  if (smd) {
    char lib[DML_NAME_LEN + 1] = "";
    GEN_TRY(dml__fsym_fsym2name(lib, 0, kind, size));
    dml_fsymlib_struc d{};
    GEN_TRY(dml__fsymlib_name2struc(lib, 0, &d));
    IMG_CHECK(d.type == DML_FSYMLIB_TYPE_ROUND || d.type == DML_FSYMLIB_TYPE_SQUARE);
    GEN_TRY(img_smd_aper_name(lib, 0, &has_smd, smd_name));
    if (!has_smd) {
      // Without an smd name a standard size falls back to its built-in code, while a larger one
      // goes on as a plain aperture.
      if (standard) return 0;
      smd = 0;
    }
  }
  id.smd = smd;
  // The flag may have been cleared since the first search, and the plain aperture of this size may
  // already exist under smd 0.
  GEN_TRY(img_find_id_data(a, &found, id, nullptr));
  if (found) return 0;
  int n = 0;
  GEN_TRY(next_aper_number(a, &n));
  std::string name = has_smd ? std::string(smd_name) : img_std_aper_name(size, kind, a.r200_suffix);
  char image[IMG_NAME_MAX + 1] = "";
  std::string path;
  GEN_TRY(aper_path(name.c_str(), -1, a, image, &path));
  img_debug_print(0, IMG_MSG(4855, "Creating Aperture: %s\n"), image);
  img_aper_state st;
  st.img_arg = &a;
  st.symbol = name;
  // The aperture's shape is a single pad at the origin. Filling it sends lines to the callback,
  // which gathers them in st.feats.
  dml_feat_struc pad{};
  pad.flags.type = DML_F_TYPE_PAD;
  pad.flags.sym_type = static_cast<unsigned>(kind);
  pad.sym = size;
  pad.ind = -1;
  GEN_TRY(img_fill_to_lines(&pad, lyr, &st, img_aper_feature_cb));
  GEN_TRY(write_aper_file(path, st.feats, IMG_MSG(4860, "unable to open file - %s"),
                          IMG_MSG(4871, "Unable to write to file - %s")));
  return list_aper(a, image, n, id);
}

int img_create_special_aper(int sym, int kind, int mirror, int orient, int smd, img_arg_struc &a) {
  IMG_CHECK(kind == 2);
  img_id_data_struc id;
  id.entity = sym;
  id.sym = sym;
  id.sym_type = 2;
  id.smd = smd;
  id.kind = IMG_ID_APER;
  id.mirror = mirror;
  id.orient = orient;
  // May change the placement in id, so the search, the names and the traversal below use id.orient
  // and id.mirror, not the arguments.
  GEN_TRY(img_fsym_id_data(id));
  bool found = false;
  GEN_TRY(img_find_id_data(a, &found, id, nullptr));
  if (found) return 0;
  char lib[DML_NAME_LEN + 1] = "";
  int standard = 0;
  dml_prop_struc p[] = {{"standard_fsym", &standard}};
  int status = dml__fsym_fsym2name(lib, 0, 2, sym);
  if (status == 0) status = dml__data_getv(sym, p, 1);
  if (status) return gen__log_internal("status == 0", __FILE__, __LINE__, IMG_ERR_INTERNAL);
  if (orient == DML_F_ORIENT_FREE) {
    // The archive places apertures at quarter turns only.
    gen__err_ext(IMG_ERR_RANGE, IMG_MSG(4150, "Image: symbol %s placed at a free angle"), lib);
    return IMG_ERR_RANGE;
  }
  int n = 0;
  GEN_TRY(next_aper_number(a, &n));
  char found_name[IMG_NAME_MAX + 1] = "";
  bool named = false;
  // For standard symbols the smd name is tried first, then the special name. If neither is found,
  // or the symbol is not standard, the name is made from the symbol's own.
  if (smd && standard) GEN_TRY(img_smd_aper_name(lib, id.orient, &named, found_name));
  if (!named && standard) GEN_TRY(img_special_aper_name(lib, id.orient, id.mirror, &named, found_name));
  char image[IMG_NAME_MAX + 1] = "";
  std::string path;
  std::string base = named ? std::string(found_name) : img_special_base_name(lib, id.orient, id.mirror);
  GEN_TRY(aper_path(base.c_str(), sym, a, image, &path));
  img_debug_print(0, IMG_MSG(4148, "Creating Aperture: %s\n"), image);
  img_aper_state st;
  st.img_arg = &a;
  st.symbol = lib;
  dml_ftravel_struc prm{};
  prm.break_feat = 1;   // library pads inside a user symbol become their shapes
  prm.lyrid = a.high_lyr_id;
  img_trav_fill(a, &prm);
  prm.callback = img_aper_feature_cb;
  prm.udata = &st;
  mat_trans_struc t{};
  t.rot = id.orient & 3;
  t.mirror = id.mirror;
  GEN_TRY(dml__ftravel(sym, &prm, &t));
  GEN_TRY(write_aper_file(path, st.feats, IMG_MSG(4153, "unable to open file - %s"),
                          IMG_MSG(4168, "Unable to write to file - %s")));
  return list_aper(a, image, n, id);
}

int img_aper_feature_cb(dml_feat_struc *f, const mat_trans_struc *, int lyr, void *udata) {
  IMG_CHECK(f != nullptr && udata != nullptr);
  img_aper_state &st = *static_cast<img_aper_state *>(udata);
  IMG_CHECK(st.img_arg != nullptr);
  if (drawn_with_size(*f)) {
    // A size that converts to zero image units would leave no mark, so the feature is dropped
    // without an error.
    if (img_db_to_units(f->sym) == 0) return 0;
    // These sizes have no standard code. The pieces come back through this same callback, as do
    // those of slanted square lines and arcs further down.
    if ((f->flags.sym_type == DML_F_SYM_ROUND && f->sym > IMG_STD_ROUND_MAX) ||
        (f->flags.sym_type == DML_F_SYM_SQUARE && f->sym > IMG_STD_SQUARE_MAX))
      return img_fill_to_lines(f, lyr, udata, img_aper_feature_cb);
  }
  switch (f->flags.type) {
    case DML_F_TYPE_LINE:
      // A square swept along a slant needs breaking up; horizontal and vertical ones go out as one
      // vector record.
      if (f->flags.sym_type == DML_F_SYM_SQUARE && f->xs != f->xe && f->ys != f->ye)
        return img_break_diag_line(f, lyr, udata, img_aper_feature_cb);
      break;
    case DML_F_TYPE_PAD: break;
    case DML_F_TYPE_ARC: return img_arc_to_lines(f, lyr, udata, img_aper_feature_cb);
    default:
      gen__err_ext(IMG_ERR_INTERNAL,
                   IMG_MSG(4300, "Image aperture of symbol %s: a surface or text the archive cannot hold (fill surfaces with surface_fill)"),
                   st.symbol.c_str());
      return img_internal("f_type is line, pad or arc", __FILE__, __LINE__);
  }
  IMG_CHECK(f->flags.sym_type == DML_F_SYM_ROUND || f->flags.sym_type == DML_F_SYM_SQUARE);
  img_id_data_struc id;
  id.entity = f->sym;
  id.sym = f->sym;
  id.sym_type = f->flags.sym_type;
  id.kind = IMG_ID_APER;
  id.mirror = f->flags.mirror;
  id.orient = f->flags.orient;
  uint16_t value = 0;
  // The id search yields an aperture value, which is converted to a code before it goes into the
  // record.
  GEN_TRY(img_get_aper_num(id, *st.img_arg, &value));
  img_aper_feat rec{};
  GEN_TRY(img_aper_record(*f, img_aper_code_of_value(value), &rec));
  st.feats.push_back(rec);
  return 0;
}
