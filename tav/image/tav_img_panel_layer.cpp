// Image writer: the layers of a panel (an "edit" file of vectors, symbol
// placements and texts, the "extra" list of panel symbols, the plot
// parameters' "layerhdr"; rout layers go to tav_img_rout.cpp) and the
// SYMBOLS objects those layers place. The panel itself is tav_img_panel_write.cpp's.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dml/dml.h"
#include "dml/dml_feat.h"
#include "dml/dml_fsym.h"
#include "gen/gen.h"
#include "image/tav_img.h"
#include "image/tav_img_aper.h"
#include "image/tav_img_panel.h"
#include "image/tav_img_rout.h"
#include "mat/mat.h"
#include "tav_writer.h"

namespace {

// Layer types compared with what img_layer_entry reports: a rout layer leaves
// img_translate_panel_layer early for the rout writer, a drill layer only sets the traversal's
// drill_lyr flag.
constexpr int kLyrDrill = 64, kLyrRout = 128;

// Returns from the enclosing function with IMG_ERR_RANGE, so use it only where the function
// returns an int and holds nothing that still has to be closed or freed. The value is evaluated
// twice, so pass a plain variable.
#define PNL_COORD(v, what)                                                              \
  do {                                                                                  \
    if (!((v) >= 0 && (v) <= IMG_COORD_WRITE_MAX))                                      \
      return gen__log_internal(what, __FILE__, __LINE__, IMG_ERR_RANGE);               \
  } while (0)

// Texts and surfaces are left out, so the size tests on f.sym are made only for features drawn
// with a symbol.
bool drawn(const dml_feat_struc &f) {
  return f.flags.type == DML_F_TYPE_PAD || f.flags.type == DML_F_TYPE_LINE || f.flags.type == DML_F_TYPE_ARC;
}
// A round or square that rounds to no image unit draws nothing.
bool zero_size(const dml_feat_struc &f) {
  // A special symbol is excluded because its f.sym is a symbol id, not a size, and must not be
  // converted to image units.
  return drawn(f) && f.flags.sym_type != IMG_STD_SPECIAL && img_units(f.sym) == 0;
}
// A round or square above the standard sizes.
bool oversize(const dml_feat_struc &f) {
  // The feature type is not looked at here; a caller that may hold a text or a surface has to ask
  // drawn() first.
  return f.flags.sym_type != IMG_STD_SPECIAL && !img_std_is_standard(f.sym, f.flags.sym_type);
}

// A failed read gives false as well, so the caller has to check the status to tell an error from a
// setting that is off. Missing, empty, "0" and "no" are off; other text, such as "1", is on.
bool cfg_on(const char *key, int *status) {
  char text[64] = "";
  int found = 0;
  *status = gen__cfg_get(key, text, sizeof text, &found);
  return *status == 0 && found && text[0] && std::strcmp(text, "0") != 0 && std::strcmp(text, "no") != 0;
}

// The id record of a panel symbol: {-1, size, kind} for rounds and squares, {symbol, symbol, 2} else.
img_id_data_struc panel_sym_key(int sym, int kind) {
  img_id_data_struc id;
  // The sym of a round or square is a size and names no entity, hence -1. The kind is part of the
  // key, so a round and a square of one size have different keys.
  id.entity = kind == IMG_STD_SPECIAL ? sym : -1;
  id.sym = sym;
  id.sym_type = kind;
  id.kind = IMG_ID_PANEL_SYM;
  return id;
}

int panel_sym_record(const img_arg_struc &a, int sym, int kind, const img_id_data_struc **rec) {
  bool found = false;
  int i = 0;
  GEN_TRY(img_find_id_data(a, &found, panel_sym_key(sym, kind), &i));
  if (!found || a.ids[static_cast<size_t>(i)].real_sym_num < 0)
    return img_internal("the panel symbol is listed for the layer", __FILE__, __LINE__);
  *rec = &a.ids[static_cast<size_t>(i)];
  return 0;
}

// The aperture value of a vector: the standard code of a round or square,
// the panel symbol number of a special symbol.
int vector_aper(const dml_feat_struc &f, const img_arg_struc &a, uint16_t *value) {
  if (f.flags.sym_type == IMG_STD_SPECIAL) {
    const img_id_data_struc *rec = nullptr;
    GEN_TRY(panel_sym_record(a, f.sym, IMG_STD_SPECIAL, &rec));
    *value = static_cast<uint16_t>(rec->real_sym_num);
    return 0;
  }
  // There is no aperture code for a larger round or square, so those must have been broken into
  // lines or turned into a placement before they get here.
  IMG_CHECK(img_std_is_standard(f.sym, f.flags.sym_type));
  *value = f.flags.sym_type == IMG_STD_ROUND ? img_std_round_value(f.sym) : img_std_square_value(f.sym);
  return 0;
}

// A line or pad (its centre twice) as a type 3 vector, coordinates in image
// units less (x0, y0), onto fp.
int write_vector(const dml_feat_struc &f, const img_arg_struc &a, int32_t x0, int32_t y0, FILE *fp, const char *msg) {
  IMG_CHECK(f.flags.type == DML_F_TYPE_LINE || f.flags.type == DML_F_TYPE_PAD);
  IMG_CHECK(GEN_PTR_OK(fp));
  // A pad uses its centre as both start and end, so it becomes a zero-length vector of its
  // aperture.
  const bool pad = f.flags.type == DML_F_TYPE_PAD;
  // Each point is converted to image units first and then reduced by the origin in 64 bits. With
  // an origin of -800, a point at -500 is written as 300. The origin is the panel offset for a
  // layer and the lower-left corner of the area for a panel symbol.
  const int64_t xs = img_db_to_units(pad ? f.x : f.xs) - x0, ys = img_db_to_units(pad ? f.y : f.ys) - y0;
  const int64_t xe = img_db_to_units(pad ? f.x : f.xe) - x0, ye = img_db_to_units(pad ? f.y : f.ye) - y0;
  // The range tests come before the casts to 32 bits further down, so a coordinate that is too
  // large ends in IMG_ERR_RANGE instead of being cut.
  PNL_COORD(xs, "(xs) >= 0 && (xs) < 512000");
  PNL_COORD(xe, "(xe) >= 0 && (xe) < 512000");
  PNL_COORD(ys, "(ys) >= 0 && (ys) < 512000");
  PNL_COORD(ye, "(ye) >= 0 && (ye) < 512000");
  img_mem_vector v;
  v.kind = IMG_EDIT_VECTOR3;
  // The sense is reversed in the record: a polarity flag that is set is written as 0, a clear one
  // as 1.
  v.polarity = f.flags.polarity ? 0 : 1;
  GEN_TRY(vector_aper(f, a, &v.aper));
  v.xs = static_cast<int32_t>(xs), v.ys = static_cast<int32_t>(ys);
  v.xe = static_cast<int32_t>(xe), v.ye = static_cast<int32_t>(ye);
  uint8_t buf[12];
  static_assert(sizeof buf == 12, "a vector record");
  GEN_TRY(img_pack_vector(buf, v, false));
  if (std::fwrite(buf, sizeof buf, 1, fp) != 1) {
    gen__log_write_severity("ERROR", "%s", msg);
    return img_internal("actual == size", __FILE__, __LINE__);
  }
  return 0;
}

// The open_msg text is used as a format and must hold exactly one %s, for the path.
int write_bytes(const std::string &path, const std::vector<uint8_t> &bytes, const char *open_msg) {
  FILE *fp = std::fopen(path.c_str(), "wb");
  if (!fp) {
    gen__log_write_severity("ERROR", open_msg, path.c_str());
    return IMG_ERR_OPEN;
  }
  // fwrite of zero bytes returns 0, which would look like a failure, so empty data counts as
  // written and leaves an empty file.
  size_t nw = bytes.empty() ? 1 : std::fwrite(bytes.data(), bytes.size(), 1, fp);
  // Buffered bytes may reach the disk only at the close, so a failed close counts as a failed
  // write.
  if (std::fclose(fp) != 0) nw = 0;
  if (nw != 1) {
    gen__log_write_severity("ERROR", IMG_MSG(7313, "Unable to write to file - %s"), path.c_str());
    return img_internal("nw == 1", __FILE__, __LINE__);
  }
  return 0;
}

// ---- the features of a panel layer -------------------------------------------------------------
int img_write_panel_vector(dml_feat_struc *f, int lyr, img_out_struc &st) {
  IMG_CHECK(f->flags.type == DML_F_TYPE_LINE || f->flags.type == DML_F_TYPE_PAD);
  // A line wider than the standard sizes has no aperture code. It is handed to img_fill_to_lines
  // together with the layer callback, which then receives the pieces as features of their own.
  if (f->flags.type == DML_F_TYPE_LINE && oversize(*f)) return img_fill_to_lines(f, lyr, &st, img_panel_feature_cb);
  IMG_CHECK(GEN_PTR_OK(st.img_arg));
  return write_vector(*f, *st.img_arg, st.x0, st.y0, st.edit, IMG_MSG(7555, "Unable to write to aperture file."));
}

// Writes a pad as the placement of a panel symbol: finds the centre of the symbol's area, carries
// it through the pad's turn and mirror, and has img_panel_pad_record build the record from the
// number the symbol has on this layer.
int img_write_panel_sym(const dml_feat_struc &f, img_out_struc &st) {
  IMG_CHECK(GEN_PTR_OK(st.edit) && GEN_PTR_OK(st.img_arg));
  IMG_CHECK(f.flags.type == DML_F_TYPE_PAD);
  const img_arg_struc &a = *st.img_arg;
  mat_limits_struc lim{};
  if (f.flags.sym_type == IMG_STD_SPECIAL) {
    dml_prop_struc p[] = {{"limits", &lim}};
    int status = dml__data_getv(f.sym, p, 1);
    if (status) return gen__log_internal("status == 0", __FILE__, __LINE__, status);
  } else {
    IMG_CHECK(oversize(f));
    // A round or square is centred on its origin, so these limits give a centre of 0, 0.
    lim = {-f.sym / 2, -f.sym / 2, f.sym / 2, f.sym / 2};
  }
  const img_id_data_struc *rec = nullptr;
  GEN_TRY(panel_sym_record(a, f.sym, f.flags.sym_type, &rec));
  // The symbol's edit file runs from its lower-left corner: the record
  // places the centre of its area.
  int cx = 0, cy = 0;
  // With the use-given-size flag set, the symbol's area was laid out evenly about its origin and
  // the centre stays 0, 0. Otherwise it is the middle of the limits: xmin -100 and xmax 300 give
  // 100. The sum is formed in 64 bits so that it cannot overflow.
  if (!rec->limits[0]) {
    cx = static_cast<int>((static_cast<int64_t>(lim.xmin) + lim.xmax) / 2);
    cy = static_cast<int>((static_cast<int64_t>(lim.ymin) + lim.ymax) / 2);
  }
  mat_trans_struc t{};
  t.target_x = f.x;
  t.target_y = f.y;
  t.rot = static_cast<int>(f.flags.orient & 3);
  t.mirror = f.flags.mirror;
  // The centre has to be turned and mirrored with the pad before it is used as the record's place;
  // adding it unturned would misplace an off-centre symbol on a turned pad.
  GEN_TRY(mat__trans_local2world(&cx, &cy, &t));
  dml_feat_struc placed = f;
  placed.x = cx;
  placed.y = cy;
  placed.flags.sym_type = IMG_STD_SPECIAL;   // a placement whatever its shape
  std::vector<uint8_t> rec_bytes;
  // The aperture value is 0 because a placement is identified by its panel symbol number instead.
  GEN_TRY(img_panel_pad_record(placed, 0, rec->real_sym_num, a.pnl_off_x, a.pnl_off_y, &rec_bytes));
  if (std::fwrite(rec_bytes.data(), rec_bytes.size(), 1, st.edit) != 1) {
    gen__log_write_severity("ERROR", "%s", IMG_MSG(7689, "Unable to write to aperture file."));
    return img_internal("actual == size", __FILE__, __LINE__);
  }
  return 0;
}

// ---- panel symbols -----------------------------------------------------------------------------
struct sym_state {
  img_out_struc out;   // edit file, lower-left corner (image units), writer state
  // INT_MAX means that no feature has been seen yet; img_symbol_min_xy turns it into 0.
  int min_x = INT_MAX, min_y = INT_MAX;
};

// Writes one feature of a panel symbol as vectors. Features that cannot be one vector go to a
// helper along with this same callback and udata, so their pieces pass through the same tests
// again.
int img_symbol_feature_cb(dml_feat_struc *f, const mat_trans_struc *, int lyr, void *udata) {
  IMG_CHECK(GEN_PTR_OK(f) && GEN_PTR_OK(udata));
  // The udata must be a sym_state here, whereas img_panel_feature_cb expects a bare img_out_struc;
  // callback and state have to be passed on as a pair.
  sym_state &st = *static_cast<sym_state *>(udata);
  if (zero_size(*f)) return 0;
  // Done before the switch so that write_vector meets only standard sizes and special symbols;
  // vector_aper would refuse anything larger.
  if (drawn(*f) && oversize(*f)) return img_fill_to_lines(f, lyr, udata, img_symbol_feature_cb);
  IMG_CHECK(GEN_PTR_OK(st.out.edit) && GEN_PTR_OK(st.out.img_arg));
  switch (f->flags.type) {
    case DML_F_TYPE_LINE:
      // Only a line drawn with a square and changing in both x and y is broken up; horizontal and
      // vertical ones are written directly. The pieces must not be slanted square lines
      // themselves, or the callback would recurse without end.
      if (f->flags.sym_type == IMG_STD_SQUARE && f->xs != f->xe && f->ys != f->ye)
        return img_break_diag_line(f, lyr, udata, img_symbol_feature_cb);
      [[fallthrough]];
    case DML_F_TYPE_PAD:
      return write_vector(*f, *st.out.img_arg, st.out.x0, st.out.y0, st.out.edit,
                          IMG_MSG(8274, "Unable to write to symbol's edit file."));
    case DML_F_TYPE_ARC: return img_arc_to_lines(f, lyr, udata, img_symbol_feature_cb);
    default: return img_internal("f_type == 0 || f_type == 1", __FILE__, __LINE__);
  }
}

// Finds the smallest x and y among the points that img_symbol_feature_cb would write, using the
// same breaking of large, slanted and curved features. It measures centres and end points, not
// outlines, because those are the coordinates that must not fall below the symbol's corner.
int img_min_corner_cb(dml_feat_struc *f, const mat_trans_struc *, int lyr, void *udata) {
  IMG_CHECK(GEN_PTR_OK(f) && GEN_PTR_OK(udata));
  sym_state &st = *static_cast<sym_state *>(udata);
  if (drawn(*f) && oversize(*f)) return img_fill_to_lines(f, lyr, udata, img_min_corner_cb);
  switch (f->flags.type) {
    case DML_F_TYPE_PAD:
      st.min_x = std::min(st.min_x, f->x);
      st.min_y = std::min(st.min_y, f->y);
      return 0;
    case DML_F_TYPE_ARC: return img_arc_to_lines(f, lyr, udata, img_min_corner_cb);
    case DML_F_TYPE_LINE:
      if (f->flags.sym_type == IMG_STD_SQUARE && f->xs != f->xe && f->ys != f->ye)
        return img_break_diag_line(f, lyr, udata, img_min_corner_cb);
      st.min_x = std::min({st.min_x, f->xs, f->xe});
      st.min_y = std::min({st.min_y, f->ys, f->ye});
      return 0;
    default: return img_internal("f_type == 0 || f_type == 1 || f_type == 3", __FILE__, __LINE__);
  }
}

// Runs cb over the features of a symbol in the symbol's own coordinates, as no placement is given.
// The callback gets st as its udata and must treat it as a sym_state. Nothing is reset here, so
// pass a fresh state for each run.
int travel_symbol(int sym, const img_arg_struc &a, dml_ftravel_cb cb, sym_state &st) {
  dml_ftravel_struc prm{};
  prm.lyrid = a.high_lyr_id;
  img_trav_fill(a, &prm);
  prm.callback = cb;
  prm.udata = &st;
  return dml__ftravel(sym, &prm, nullptr);
}

// An extent attribute of the symbol's parent (inches) in database units;
// -1 when not given. An attribute the entity does not carry reads as its
// default 0, which would give the symbol no extent at all: only a value
// set on the entity counts.
int given_extent(int parent, const char *name) {
  int num = -1;
  char text[64] = "";
  if (dml__atr_num(parent, name, -1, &num) != 0 || num < 0) return -1;
  // This read decides whether a value was really set on the entity; an empty text counts as not
  // given.
  if (dml__etr_get_val_str(parent, num, text) != 0 || !text[0]) return -1;
  dml_atr_val_struc val{};
  if (dml__etr_name2val(parent, name, &val) != 0 || val.num < 0) return -1;
  double v = val.val.f;
  dml__atr_val_free(parent, &val);
  // The negated test also rejects a NaN. The upper bound keeps the conversion below inside an int:
  // 64 inches are 650,240,000 database units.
  if (!(v >= 0) || v > 64.0) return -1;
  // Inches to mils to database units: 0.5 becomes 500 mils and then 5,080,000.
  return static_cast<int>(std::lround(v * 1000.0 * 10160.0));
}

int add_panel_symbol(img_arg_struc &a, const char *image_name, img_id_data_struc id) {
  // The index of the name about to be added, so it must be read before emplace_back.
  // img_extra_file_bytes later looks the name up through it.
  id.aper = static_cast<int>(a.pnl_syms.size());
  // Only a mark that the current layer uses the symbol; img_number_panel_symbols replaces it with
  // the real number.
  id.real_sym_num = 1;
  a.pnl_syms.emplace_back(image_name);
  return img_add_id_data(a, id);
}

} // namespace

int img_write_symbol_edit(int sym, int kind, int lyr, const std::string &sym_path, const dml_feat_struc *pad,
                          img_arg_struc &a, bool use_size, int dx, int dy) {
  mat_limits_struc lim{};
  if (kind == IMG_STD_ROUND || kind == IMG_STD_SQUARE) {
    // A standard size is drawn by its aperture code and never needs a symbol of its own.
    IMG_CHECK(!img_std_is_standard(sym, kind));
    lim = {-sym / 2, -sym / 2, sym / 2, sym / 2};
  } else {
    IMG_CHECK(kind == IMG_STD_SPECIAL);
    dml_prop_struc p[] = {{"limits", &lim}};
    int status = dml__data_getv(sym, p, 1);
    if (status) return gen__log_internal("status == 0", __FILE__, __LINE__, status);
  }
  const std::string path = sym_path + "/edit";
  sym_state st;
  st.out.img_arg = &a;
  // The corner that all vectors are measured from. A given extent is centred on the origin: a dx
  // of 2,032,000 starts at -1,016,000 database units. img_write_panel_sym relies on this when it
  // places such a symbol with centre 0, 0, so the two must change together.
  st.out.x0 = img_units(use_size ? -(dx / 2) : lim.xmin);
  st.out.y0 = img_units(use_size ? -(dy / 2) : lim.ymin);
  st.out.edit = std::fopen(path.c_str(), "wb");
  if (!st.out.edit) {
    gen__log_write_severity("ERROR", IMG_MSG(8037, "unable to open file - %s"), path.c_str());
    return IMG_ERR_OPEN;
  }
  int status = 0;
  if (kind == IMG_STD_SPECIAL) {
    status = travel_symbol(sym, a, img_symbol_feature_cb, st);
  } else if (!GEN_PTR_OK(pad)) {
    status = img_internal("((ullong)(f_big) > 1000)", __FILE__, __LINE__);
  } else {
    status = img_fill_to_lines(pad, lyr, &st, img_symbol_feature_cb);
  }
  // The file is closed on every outcome, but a failed close is reported only when nothing went
  // wrong earlier.
  if (std::fclose(st.out.edit) != 0 && status == 0) status = img_internal("fclose(edit) == 0", __FILE__, __LINE__);
  return status;
}

int img_symbol_min_xy(int sym, int kind, img_arg_struc &a, int *x, int *y) {
  IMG_CHECK(GEN_PTR_OK(x) && GEN_PTR_OK(y));
  IMG_CHECK(kind == IMG_STD_SPECIAL);
  // No edit file is opened for this run, since img_min_corner_cb only updates the two minimums.
  sym_state st;
  st.out.img_arg = &a;
  GEN_TRY(travel_symbol(sym, a, img_min_corner_cb, st));
  *x = st.min_x == INT_MAX ? 0 : st.min_x;
  *y = st.min_y == INT_MAX ? 0 : st.min_y;
  return 0;
}

int img_create_panel_std_symbol(int size, int kind, int lyr, img_arg_struc &a) {
  IMG_CHECK(kind == IMG_STD_ROUND || kind == IMG_STD_SQUARE);
  if (img_std_is_standard(size, kind)) return 0;
  bool found = false;
  int i = 0;
  GEN_TRY(img_find_id_data(a, &found, panel_sym_key(size, kind), &i));
  // The symbol was already written for an earlier layer, so its directory is reused and only the
  // mark for the current layer is set.
  if (found) {
    a.ids[static_cast<size_t>(i)].real_sym_num = 1;
    return 0;
  }
  const std::string base = img_std_aper_name(size, kind, "");
  char image_name[IMG_NAME_MAX + 1] = "";
  GEN_TRY(img_make_name(base.c_str(), IMG_KIND_APER, -1, a, image_name));
  const std::string path = a.path + "/symbols/" + image_name;
  img_debug_print(0, IMG_MSG(7845, "Creating panel symbol: %s \n"), image_name);
  int created = 0;
  GEN_TRY(gen__fs_create_dir(path.c_str(), 509, 0, &created));
  GEN_TRY(img_write_sym_hdr(size, kind, path, false, 0, 0));
  // The cleared record leaves the pad at 0, 0, which matches the symmetric limits that
  // img_write_symbol_edit assumes for this size.
  dml_feat_struc pad{};
  pad.flags.type = DML_F_TYPE_PAD;
  pad.flags.sym_type = static_cast<unsigned>(kind);
  pad.sym = size;
  pad.ind = -1;
  GEN_TRY(img_write_symbol_edit(size, kind, lyr, path, &pad, a, false, 0, 0));
  // Listed only after header and edit file are written, so a failure on the way leaves no record
  // of an unfinished symbol.
  return add_panel_symbol(a, image_name, panel_sym_key(size, kind));
}

int img_create_panel_symbol(int sym, int kind, img_arg_struc &a) {
  IMG_CHECK(kind == IMG_STD_SPECIAL);
  bool found = false;
  int i = 0;
  GEN_TRY(img_find_id_data(a, &found, panel_sym_key(sym, kind), &i));
  if (found) {
    a.ids[static_cast<size_t>(i)].real_sym_num = 1;
    return 0;
  }
  char lib_name[DML_NAME_LEN + 1] = "";
  GEN_TRY(dml__fsym_fsym2name(lib_name, 0, IMG_STD_SPECIAL, sym));
  char image_name[IMG_NAME_MAX + 1] = "";
  GEN_TRY(img_make_name(lib_name, IMG_KIND_SYMBOL, sym, a, image_name));
  const std::string path = a.path + "/symbols/" + image_name;
  img_debug_print(0, IMG_MSG(7845, "Creating panel symbol: %s \n"), image_name);
  int created = 0;
  GEN_TRY(gen__fs_create_dir(path.c_str(), 509, 0, &created));
  int parent = -1;
  // The extent attributes are read from the symbol's parent entity, not from the symbol.
  dml_prop_struc p[] = {{"parent", &parent}};
  GEN_TRY(dml__data_getv(sym, p, 1));
  const int dx = given_extent(parent, ".image_dx"), dy = given_extent(parent, ".image_dy");
  int min_x = 0, min_y = 0;
  GEN_TRY(img_symbol_min_xy(sym, kind, a, &min_x, &min_y));
  // The given extent is used only when both sides are set and its lower-left corner is not above
  // the smallest point found; otherwise some vector would get a negative coordinate and be
  // refused. With dx 200 the left edge is -100: a min_x of -80 passes, -120 does not.
  const bool use_size = dx >= 0 && dy >= 0 && -(dx / 2) <= min_x && -(dy / 2) <= min_y;
  GEN_TRY(img_write_sym_hdr(sym, IMG_STD_SPECIAL, path, use_size, dx, dy));
  GEN_TRY(img_write_symbol_edit(sym, IMG_STD_SPECIAL, -1, path, nullptr, a, use_size, dx, dy));
  img_id_data_struc id = panel_sym_key(sym, kind);
  // a panel symbol has no limits of its own: they hold the use-given-size flag and the extent
  id.limits[0] = use_size ? 1 : 0;
  // Stored whether or not the extent is used, and -1 when it was not given, so limits[0] has to be
  // consulted first.
  id.limits[1] = dx;
  id.limits[2] = dy;
  return add_panel_symbol(a, image_name, id);
}

// Must run before the layer's features are travelled, because each placement record needs the
// number assigned here. The symbols in use come from the layer's symbol histogram.
int img_write_panel_symbols(int lyr, img_arg_struc &a) {
  dml_fsym_hist_struc *arr = nullptr;
  int count = 0;
  GEN_TRY(dml__ftravel_fsym_hist(lyr, 0, nullptr, &arr, &count, 0, nullptr, 1, 0));
  // Numbers hold for one layer only. Clearing them first makes symbols of earlier layers drop out
  // unless this layer marks them again.
  for (img_id_data_struc &id : a.ids)
    if (id.kind == IMG_ID_PANEL_SYM) id.real_sym_num = -1;
  int status = 0;
  for (int i = 0; status == 0 && i < count; i++) {
    const dml_fsym_hist_struc &e = arr[i];
    if (e.sym_type == IMG_STD_ROUND || e.sym_type == IMG_STD_SQUARE)
      status = img_create_panel_std_symbol(e.sym, e.sym_type, lyr, a);
    else if (e.sym_type == IMG_STD_SPECIAL)
      status = img_create_panel_symbol(e.sym, e.sym_type, a);
    else
      status = IMG_ERR_INTERNAL;
    // Logs without returning: the loop ends by its own status test and the histogram array still
    // gets freed.
    if (status) gen__log_internal("panel symbol made", __FILE__, __LINE__, 0);
  }
  if (arr) gen__mem_free(arr, 1, __FILE__, __LINE__);
  if (status) return IMG_ERR_INTERNAL;
  // Turns the marks into numbers: of three records of which the first and third are used, they
  // become 0, -1 and 1.
  img_number_panel_symbols(a.ids);
  return 0;
}

// ---- layer -------------------------------------------------------------------------------------
int img_panel_feature_cb(dml_feat_struc *f, const mat_trans_struc *, int lyr, void *udata) {
  IMG_CHECK(GEN_PTR_OK(f) && GEN_PTR_OK(udata));
  img_out_struc &st = *static_cast<img_out_struc *>(udata);
  IMG_CHECK(GEN_PTR_OK(st.img_arg));
  if (zero_size(*f)) return 0;
  // With aper_mode set, large rounds and squares are filled with lines instead of being placed as
  // panel symbols.
  if (st.img_arg->out.aper_mode && drawn(*f) && oversize(*f)) return img_fill_to_lines(f, lyr, udata, img_panel_feature_cb);
  switch (f->flags.type) {
    case DML_F_TYPE_LINE:
      if (f->flags.sym_type == IMG_STD_SQUARE && f->xs != f->xe && f->ys != f->ye)
        return img_break_diag_line(f, lyr, udata, img_panel_feature_cb);
      return img_write_panel_vector(f, lyr, st);
    case DML_F_TYPE_PAD:
      // Standard rounds and squares fit a vector record; special symbols and larger sizes go out
      // as placements.
      if (f->flags.sym_type != IMG_STD_SPECIAL && !oversize(*f)) return img_write_panel_vector(f, lyr, st);
      return img_write_panel_sym(*f, st);
    case DML_F_TYPE_ARC: return img_arc_to_lines(f, lyr, udata, img_panel_feature_cb);
    case DML_F_TYPE_TEXT: return img_write_text(f, lyr, st.x0, st.y0, st, img_panel_feature_cb);
    default: {
      char name[DML_NAME_LEN + 1] = "";
      dml__data_id2name(lyr, name);
      gen__err_ext(IMG_ERR_INTERNAL,
                   IMG_MSG(2800, "Image layer %s: a surface the archive cannot hold (fill it with surface_fill)"), name);
      return img_internal("f_type is line, pad, arc or text", __FILE__, __LINE__);
    }
  }
}

void img_panel_layerhdr_fill(const lpd &r, int sx, int sy, img_panel_layerhdr *h) {
  *h = img_panel_layerhdr{};
  // Database units to inches: 10,160,000 gives 1.0.
  auto inch = [](int64_t v) { return static_cast<float>(v / 1000.0 / 10160.0); };
  // Database units to twice the mils, cut to a whole number and kept to 16 bits: 53,340 is 5.25
  // mils, doubled 10.5, stored as 10.
  auto twice = [](int v) { return static_cast<uint16_t>(static_cast<int>(v / 10160.0 * 2) & 0xFFFF); };
  h->p1 = static_cast<uint8_t>(r.polarity);
  h->p2 = static_cast<uint8_t>(r.speed);
  h->f2 = static_cast<float>(r.xstretch);
  h->f6 = static_cast<float>(r.ystretch);
  // Positions lose the shift, in 64 bits so that the difference cannot overflow; stretches, areas
  // and sizes are not shifted.
  h->inch[0] = inch(static_cast<int64_t>(r.xshift) - sx);
  h->inch[1] = inch(static_cast<int64_t>(r.yshift) - sy);
  h->inch[2] = inch(static_cast<int64_t>(r.xcenter) - sx);
  h->inch[3] = inch(static_cast<int64_t>(r.ycenter) - sy);
  h->f26 = static_cast<float>(r.copper_area);
  // Also twice the mils, but kept as a float so that fractions and negative values survive.
  h->mils30 = static_cast<float>((static_cast<int64_t>(r.minvec) - sx) / 10160.0) * 2;
  h->mils34 = static_cast<float>((static_cast<int64_t>(r.advec) - sy) / 10160.0) * 2;
  h->p3 = static_cast<uint8_t>(r.xmirror);
  h->p4 = static_cast<uint8_t>(r.ymirror);
  h->mils46[0] = twice(r.minflash);
  h->mils46[1] = twice(r.adflash);
  h->mils46[2] = twice(r.plot_kind1);
  h->mils46[3] = twice(r.plot_kind2);
  const int cond[5] = {r.conductors1, r.conductors2, r.conductors3, r.conductors4, r.conductors5};
  for (int i = 0; i < 5; i++) h->conductors[i] = twice(cond[i]);
  h->p5 = static_cast<uint8_t>(r.media);
  h->p6 = static_cast<uint8_t>(r.resolution);
  h->p7 = static_cast<uint8_t>(r.smoothing);
  h->p8 = static_cast<uint8_t>(r.swap_axes);
}

namespace {

int img_write_panel_layerhdr(int lyr, const std::string &path, const img_arg_struc &a) {
  lpd r{};
  GEN_TRY(dml__lpd_get(lyr, &r));
  // A layer without defined plot parameters gets no layerhdr, which is not an error.
  if (r.is_defined != 1) return dml__lpd_free_struc(&r);
  char text[64] = "";
  int found = 0;
  int status = gen__cfg_get("tav_img_shift_comp", text, sizeof text, &found);
  if (status) {
    dml__lpd_free_struc(&r);
    return status;
  }
  // Shifting is the default: only a setting of exactly "0" turns it off.
  const bool shift = !(found && std::strcmp(text, "0") == 0);
  // The offset is kept in image units and is scaled back to database units here. It is 0 or
  // negative, so subtracting it moves the plot positions the same way as the layer's coordinates.
  const int sx = shift ? static_cast<int>(static_cast<int64_t>(a.pnl_off_x) * IMG_DB_PER_UNIT) : 0;
  const int sy = shift ? static_cast<int>(static_cast<int64_t>(a.pnl_off_y) * IMG_DB_PER_UNIT) : 0;
  img_panel_layerhdr h{};
  img_panel_layerhdr_fill(r, sx, sy, &h);
  dml__lpd_free_struc(&r);
  std::vector<uint8_t> bytes(img_panel_layerhdr_rec.size);
  IMG_CHECK(img_encode(img_panel_layerhdr_rec, &h, bytes.data(), bytes.size()));
  return write_bytes(path, bytes, IMG_MSG(7418, "unable to open file - %s"));
}

} // namespace

int img_translate_panel_layer(int lyr, const std::string &pnl_path, int mode, img_arg_struc &a) {
  int lyr_type = 0, index = -1;
  char name[DML_NAME_LEN + 1] = "";
  GEN_TRY(img_layer_entry(lyr, a, &lyr_type, name, &index));
  GEN_TRY(dml__f_read(lyr, 1));
  char image_name[IMG_NAME_MAX + 1] = "";
  GEN_TRY(img_make_name(name, IMG_KIND_LAYER, lyr, a, image_name));
  img_debug_print(0, IMG_MSG(6892, "Creating panel layer: %s\n"), image_name);
  const std::string lyr_path = pnl_path + "/" + image_name;
  int created = 0;
  GEN_TRY(gen__fs_create_dir(lyr_path.c_str(), 509, 0, &created));
  // A rout layer needs only its directory from here; the rout writer does the rest, and no extra
  // file or plot parameters follow.
  if (lyr_type == kLyrRout) return img_write_rout_edit(lyr, lyr_path, 2, 0, index, a);

  if (a.out.aper_mode != 1) GEN_TRY(img_write_panel_symbols(lyr, a));
  // The list holds the symbols of all layers so far, so the file can come out empty when this
  // layer uses none. It depends on the numbers assigned just above.
  if (!a.pnl_syms.empty()) {
    std::vector<uint8_t> extra;
    GEN_TRY(img_extra_file_bytes(a.ids, a.pnl_syms, &extra));
    GEN_TRY(write_bytes(lyr_path + "/extra", extra, IMG_MSG(7293, "unable to open file - %s")));
  }
  img_out_struc st;
  st.img_arg = &a;
  st.x0 = a.pnl_off_x;
  st.y0 = a.pnl_off_y;
  const tav_out_lyr_struc &l = a.out.lyrs[index];
  // Datum and target differ only by the layer's shift, so this placement is a plain move by
  // x_shift, y_shift.
  mat_trans_struc t{};
  t.datum_x = l.f_trans.x;
  t.datum_y = l.f_trans.y;
  t.target_x = l.f_trans.x + l.x_shift;
  t.target_y = l.f_trans.y + l.y_shift;
  dml_ftravel_struc prm{};
  IMG_CHECK(mode == 0 || mode == 1 || mode == 2);
  // Only mode 1 asks the traversal to break up step-and-repeat and features; panels come with mode
  // 2.
  prm.break_sr = prm.break_feat = mode == 1 ? 1 : 0;
  prm.aper_mode = a.out.aper_mode ? 1 : 0;
  tav_out_place_struc place{};
  place.target_x = t.target_x;
  place.target_y = t.target_y;
  img_trav_scale(a, l, place, &prm);
  prm.drill_lyr = lyr_type == kLyrDrill;
  img_trav_fill(a, &prm);
  prm.opt1 = prm.opt2 = 1;
  prm.callback = img_panel_feature_cb;
  prm.udata = &st;
  const std::string edit_path = lyr_path + "/edit";
  st.edit = std::fopen(edit_path.c_str(), "wb");
  if (!st.edit) {
    gen__log_write_severity("ERROR", IMG_MSG(6950, "unable to open file - %s"), edit_path.c_str());
    return IMG_ERR_OPEN;
  }
  // The status is held back until the edit file is closed.
  int status = dml__ftravel(lyr, &prm, &t);
  if (std::fclose(st.edit) != 0 && status == 0) status = img_internal("fclose(edit) == 0", __FILE__, __LINE__);
  st.edit = nullptr;
  GEN_TRY(status);
  int cfg = 0;
  const bool plot = cfg_on("tav_img_use_plotprms", &cfg);
  GEN_TRY(cfg);
  // Plot parameters are an extra: a failure to write them is logged and the layer still succeeds,
  // while a failed read of the setting above ends it.
  if (plot && img_write_panel_layerhdr(lyr, lyr_path + "/layerhdr", a) != 0)
    gen__log_write_severity("ERROR", IMG_MSG(7041, "writing of panel layerhdr failed - %s"), lyr_path.c_str());
  return 0;
}
