// Symbols, apertures and wheels of Image archives: the decoding of standard
// aperture codes and names into host symbols, the translators of SYMBOLS,
// APERTURE and WHEELS objects and the lookup of a layer's special apertures.
// Layer files and edit files are read in tav_iimg_layer.cpp and tav_iimg_edit.cpp.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dml/dml.h"
#include "dml/dml_fsym.h"
#include "gen/gen.h"
#include "image/tav_iimg_trans.h"

namespace {

// One mil is thus 10160 database units. The constant only turns database units back into inches,
// for attributes and messages; sizes and coordinates are converted by img_units_to_db.
constexpr double DB_PER_INCH = 10160000.0;

// ---- standard names ----------------------------------------------------------------------
// Reads count decimal digits at s into *v.
bool digits(const char *s, int count, int *v) {
  int r = 0;
  for (int i = 0; i < count; i++) {
    // A terminating zero is no digit, so a short string stops here before anything past its end is
    // read. *v keeps its old value on failure.
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    r = r * 10 + (s[i] - '0');
  }
  *v = r;
  return true;
}
// Mils (3 digits) and eighths (1 digit) into database units.
bool mils_eighths(const char *s, int *db) {
  int mils = 0, e = 0;
  // Four characters without a point: "0505" is 50 mils and 5 eighths, which makes 50 * 8 + 5 = 405
  // image units of an eighth of a mil.
  if (!digits(s, 3, &mils) || !digits(s + 3, 1, &e)) return false;
  *db = static_cast<int>(img_units_to_db(mils * 8 + e));
  return true;
}
// Takes lower case only, because iimg_std_name lowers the whole name before a parser sees it.
// Returns -1 for other characters.
int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
int mils_db(int mils) { return static_cast<int>(img_units_to_db(mils * 8)); }

// "ddddd-dddd" pairs at s: two sizes.
bool pair(const char *s, int *a, int *b) { return mils_eighths(s, a) && s[4] == '-' && mils_eighths(s + 5, b); }

// One form of standard name. The length is that of the whole name, prefix included, and is checked
// before parse is called, so the parsers may index rest at fixed offsets. A parser may leave rec
// half filled when it returns false.
struct name_form {
  const char *prefix;
  size_t length;
  bool (*parse)(const char *rest, dml_fsymlib_struc *rec, bool *smd);
};

bool parse_round(const char *s, dml_fsymlib_struc *rec, bool *) {
  rec->type = DML_FSYMLIB_TYPE_ROUND;
  return mils_eighths(s, &rec->p[0]);
}
bool parse_smd(const char *s, dml_fsymlib_struc *rec, bool *smd) {
  rec->type = DML_FSYMLIB_TYPE_RECT;
  *smd = true;
  return pair(s, &rec->p[0], &rec->p[1]);
}
// Same as the plain SMD form with two hex digits after the nine characters of the size pair, at
// s[9] and s[10]. They choose the corner shape.
bool parse_smd_corner(const char *s, dml_fsymlib_struc *rec, bool *smd) {
  if (!parse_smd(s, rec, smd)) return false;
  int hi = hexval(s[9]), lo = hexval(s[10]);
  if (hi < 0 || lo < 0) return false;
  int v = hi * 16 + lo;
  // "ff" turns the rectangle into an oval and "00" leaves the type set by parse_smd. Other values
  // give a rounded rectangle.
  if (v == 255) rec->type = DML_FSYMLIB_TYPE_OVAL;
  else if (v != 0) {
    rec->type = DML_FSYMLIB_TYPE_RRECT;
    // The hex value counts half mils, and half a mil is 4 image units: "0a" is 10, so 40 units or
    // 5 mils.
    rec->p[2] = static_cast<int>(img_units_to_db(v * 4));
  }
  return true;
}
// The outer size comes first. A name whose second size is larger than the first is refused; equal
// sizes pass.
bool parse_donut(const char *s, dml_fsymlib_struc *rec, bool *) {
  rec->type = DML_FSYMLIB_TYPE_DONUT_R;
  return pair(s, &rec->p[0], &rec->p[1]) && rec->p[1] <= rec->p[0];
}
bool parse_diamond(const char *s, dml_fsymlib_struc *rec, bool *) {
  rec->type = DML_FSYMLIB_TYPE_DIAMOND;
  return pair(s, &rec->p[0], &rec->p[1]);
}
// Thermal style digits: gap angle and the flag of the record.
struct thermal_style {
  char digit;
  int angle, flag;
};
// Digits 0 to 5 carry flag 1, and 8, 9 and a to d repeat the same angles with flag 0. Characters
// not listed, such as 6 and 7, make the name non-standard.
const thermal_style k_styles[] = {{'0', 90, 1},  {'1', 120, 1}, {'2', 135, 1}, {'3', 150, 1},
                                  {'4', 180, 1}, {'5', 210, 1}, {'8', 90, 0},  {'9', 120, 0},
                                  {'a', 135, 0}, {'b', 150, 0}, {'c', 180, 0}, {'d', 210, 0}};
// After "tp" come outer and inner size, count, style and gap, with sizes in whole mils.
// "tp080-06004015" reads as outer 80, inner 60, count 04, style 0 (angle 90, flag 1) and gap 15.
bool parse_thermal(const char *s, dml_fsymlib_struc *rec, bool *) {
  int outer = 0, inner = 0, count = 0, gap = 0;
  if (!digits(s, 3, &outer) || s[3] != '-' || !digits(s + 4, 3, &inner) || !digits(s + 7, 2, &count) ||
      !digits(s + 10, 2, &gap))
    return false;
  for (const thermal_style &st : k_styles) {
    if (st.digit != s[9]) continue;
    rec->type = DML_FSYMLIB_TYPE_THERMAL_R;
    rec->p[0] = mils_db(outer);
    rec->p[1] = mils_db(inner);
    rec->p[2] = st.angle;
    rec->p[3] = count;
    rec->p[4] = mils_db(gap);
    rec->p[5] = st.flag;
    return true;
  }
  return false;
}

// Tried in this order; the first that matches wins.
const name_form k_forms[] = {
    {"r", 5, parse_round},        {"smd", 12, parse_smd}, {"smd", 14, parse_smd_corner},
    {"rp", 11, parse_donut},      {"d", 10, parse_diamond}, {"tp", 14, parse_thermal},
};

// Stores a float attribute in inches on entity.
int set_inch_attr(int entity, const char *name, double inches) {
  // The host stores attributes by number, so the name is resolved on this entity first; an error
  // there returns before anything is written.
  int num = -1;
  GEN_TRY(dml__atr_num(entity, name, -1, &num));
  dml_atr_val_struc v{};
  v.num = num;
  v.val.f = static_cast<float>(inches);
  return dml__etr_set_val(entity, &v);
}

} // namespace

// The shape value doubles as the host symbol type, and for round and square the size stands where
// a symbol would. The status is always 0, so callers test for IMG_STD_SPECIAL instead.
int iimg_decode_std_aper(uint16_t code, int *sym_type, int *size) {
  int eighths = 0;
  img_std_shape s = img_std_aper(code, &eighths);
  *sym_type = s;
  *size = s == IMG_STD_SPECIAL ? 0 : static_cast<int>(img_units_to_db(eighths));
  return 0;
}

// Prefix and length together fit at most one form, so "r" never takes an "rp" name: 5 characters
// against 11. Case is ignored. The outputs are written only on success.
bool iimg_std_name(const char *name, dml_fsymlib_struc *rec, bool *smd) {
  std::string n(name);
  for (char &c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const name_form &f : k_forms) {
    size_t pl = std::strlen(f.prefix);
    if (n.size() != f.length || n.compare(0, pl, f.prefix) != 0) continue;
    // A fresh record for each attempt, so values left by a failed parser cannot reach the caller.
    dml_fsymlib_struc r{};
    bool is_smd = false;
    if (!f.parse(n.c_str() + pl, &r, &is_smd)) continue;
    *rec = r;
    *smd = is_smd;
    return true;
  }
  return false;
}

// Fills symbol, sym_type and, for library symbols, id of the object, which the wheel and layer
// lookups read later. With try_standard a recognised name becomes a library record and needs no
// archive file; otherwise a host symbol is opened under dml_name for the caller to fill.
int iimg_open_symbol(int job, iimg_obj_struc &obj, bool try_standard) {
  dml_fsymlib_struc rec{};
  bool smd = false;
  if (try_standard && iimg_std_name(obj.img_name, &rec, &smd)) {
    // A library symbol made here goes again when the translation fails.
    char name[DML_NAME_LEN + 1] = "";
    // Starts as 1 so that a symbol whose name or existence cannot be determined counts as already
    // there and is not marked as made here. The query has to come before the create call, after
    // which the symbol would exist in any case.
    int existed = 1;
    if (dml__fsymlib_struc2name(&rec, 0, name) == 0) dml__data_exists(DML_ENT_TYPE_SYM, name, job, 0, &existed, nullptr);
    int st = -1, sym = -1;
    GEN_TRY(dml__fsymlib_create(job, &rec, &st, &sym));
    obj.standard = true;
    obj.smd = smd;
    obj.sym_type = st;
    obj.symbol = sym;
    // Only a library symbol has a parent entity to record. For other types id and opened stay as
    // they were.
    if (st == DML_F_SYM_LIB) {
      GEN_TRY(dml__data_id2parent(sym, &obj.id, nullptr));
      obj.opened = !existed;
    }
    return 0;
  }
  int lyr = -1;
  GEN_TRY(dml__fsym_open(job, obj.dml_name, &lyr, 1));
  obj.symbol = lyr;
  obj.sym_type = DML_F_SYM_LIB;
  GEN_TRY(dml__data_id2parent(lyr, &obj.id, nullptr));
  obj.opened = true;
  return 0;
}

// Builds the symbol from its header and edit file, even when its name looks standard. The header
// gives the extents, needed to centre the vectors, and the optional fill steps. The first bad
// record ends the translation with an error, leaving the lines already added.
int iimg_translate_symbol(int job, iimg_obj_struc &obj) {
  gen__log_write_severity(2, "Translating symbol - %s ...\n", obj.img_name);
  GEN_TRY(iimg_open_symbol(job, obj, false));
  std::string dir = obj.img_path;
  std::string hdr_path = dir + "/" + IMG_SYM_HDR;
  std::vector<uint8_t> b;
  if (!iimg_read_whole(hdr_path.c_str(), &b)) {
    gen__err_ext(IIMG_ERR_OPEN, IIMG_MSG(1301, "unable to open symbol header - %s"), hdr_path.c_str());
    return IIMG_ERR_OPEN;
  }
  img_sym_hdr h{};
  // Bytes available for the header, capped at its record size; the error text reports them when
  // the file is too short.
  size_t got = b.size() > img_sym_hdr_rec.size ? img_sym_hdr_rec.size : b.size();
  if (!img_sym_hdr_decode(b.data(), b.size(), &h)) {
    gen__err_ext(IIMG_ERR_CUT,
                 IIMG_MSG(1302, "While reading SYMBOL : %s\nThe actual number of bytes that was\nread is %d instead of %d."),
                 obj.img_name, static_cast<int>(got), static_cast<int>(img_sym_hdr_rec.size));
    return IIMG_ERR_CUT;
  }
  int idx = static_cast<int>(img_units_to_db(h.dx)), idy = static_cast<int>(img_units_to_db(h.dy));
  GEN_TRY(set_inch_attr(obj.id, ".image_dx", idx / DB_PER_INCH));
  GEN_TRY(set_inch_attr(obj.id, ".image_dy", idy / DB_PER_INCH));
  int fdx = static_cast<int>(img_units_to_db(h.fill_dx)), fdy = static_cast<int>(img_units_to_db(h.fill_dy));
  // Fill steps are set only when both come to at least one database unit, so a zero in either
  // leaves the symbol's fill untouched.
  if (fdx >= 1 && fdy >= 1) {
    dml_prop_struc p[] = {{"fill_dx", &fdx}, {"fill_dy", &fdy}};
    int s = dml__data_setv(obj.symbol, p, 2);
    if (s) {
      gen__err_ext(s, IIMG_MSG(1303, "illegal symbol fill paremeters.\nSymbol name : %s.\nFill dx = %lf, Fill dy = %lf"),
                   obj.img_name, fdx / DB_PER_INCH, fdy / DB_PER_INCH);
      return s;
    }
  }
  std::string edit_path = dir + "/" + IMG_SYM_EDIT;
  if (!iimg_read_whole(edit_path.c_str(), &b)) {
    gen__err_ext(IIMG_ERR_OPEN, IIMG_MSG(1304, "unable to open symbol edit file - %s"), edit_path.c_str());
    return IIMG_ERR_OPEN;
  }
  size_t count = 0;
  // The edit file has no record count: the number of vectors follows from its length, which must
  // divide evenly.
  if (!img_whole_records(img_vector_rec, b.size(), &count)) {
    gen__err_ext(IIMG_ERR_EDIT, IIMG_MSG(1305, "While reading SYMBOL : %s\nThe length of the file is %d (Not a multiple of %d)"),
                 obj.img_name, static_cast<int>(b.size()), static_cast<int>(img_vector_rec.size));
    return IIMG_ERR_EDIT;
  }
  int pos = static_cast<int>(got);
  for (size_t i = 0; i < count; i++) {
    img_vector v{};
    img_decode(img_vector_rec, b.data() + i * img_vector_rec.size, img_vector_rec.size, &v);
    pos += static_cast<int>(img_vector_rec.size);
    int st = 0, size = 0;
    iimg_decode_std_aper(v.aper, &st, &size);
    // A symbol's vectors may use round and square apertures only, as there is no aperture list
    // here to resolve a special one.
    if (st == IMG_STD_SPECIAL) {
      gen__err_ext(IIMG_ERR_EDIT,
                   IIMG_MSG(1306, "While reading a SYMBOL: %s\nBefore position %d, the aperture number\nthat was read (%d) is not a standard aperture."),
                   obj.img_name, pos, static_cast<int>(v.aper));
      return IIMG_ERR_EDIT;
    }
    // Moves the drawing by half its extents so that its middle falls on the symbol's origin: a
    // width of 100 mils, 1016000 units, shifts x by -508000.
    dml_feat_struc f = iimg_vector_line(v, st, size, -(idx / 2), -(idy / 2));
    int s = iimg_add_line_feature(obj.symbol, f, false, nullptr);
    if (s) {
      gen__err_ext(s,
                   IIMG_MSG(1307, "While reading a SYMBOL: %s\nBefore position %d, the vector parameters are not valid.\nxs = %lf, ys = %lf, xe = %lf, ye = %lf"),
                   obj.img_name, pos, f.xs / DB_PER_INCH, f.ys / DB_PER_INCH, f.xe / DB_PER_INCH, f.ye / DB_PER_INCH);
      return s;
    }
  }
  return 0;
}

// Uses the library symbol when the name is standard; otherwise it reads a 2-byte feature count and
// then that many flashes and vectors. A count of zero gives an empty symbol, and bytes after the
// last counted feature are not looked at.
int iimg_translate_aperture(int job, iimg_obj_struc &obj) {
  gen__log_write_severity(2, "Translating aperture - %s ...\n", obj.img_name);
  GEN_TRY(iimg_open_symbol(job, obj, true));
  if (obj.standard) return 0;
  std::vector<uint8_t> b;
  if (!iimg_read_whole(obj.img_path, &b)) {
    gen__err_ext(IIMG_ERR_OPEN, IIMG_MSG(1310, "unable to open special aperture - %s"), obj.img_path);
    return IIMG_ERR_OPEN;
  }
  if (b.size() < 2) {
    gen__err_ext(IIMG_ERR_APERTURE,
                 IIMG_MSG(1311, "While reading APERTURE: %s\nThe number of features should be in the first 2 bytes.\nThe read operation of this value failed"),
                 obj.img_name);
    return IIMG_ERR_APERTURE;
  }
  unsigned count = img_get16(b.data());
  size_t pos = 2;
  for (unsigned i = 0; i < count; i++) {
    img_aper_feat a{};
    // img_aper_next moves pos as it walks, so the start of the record is kept for the error
    // message.
    size_t at = pos;
    img_walk_result w = img_aper_next(b.data(), b.size(), &pos, &a);
    if (w == IMG_WALK_END || w == IMG_WALK_SHORT) {
      gen__err_ext(IIMG_ERR_CUT, "While reading APERTURE: %s\n", obj.img_name);
      return IIMG_ERR_CUT;
    }
    if (w == IMG_WALK_BAD_TYPE) {
      gen__err_ext(IIMG_ERR_APERTURE,
                   IIMG_MSG(1312, "While reading APERTURE: %s\nat position %d, an illegal record type was found: %d"),
                   obj.img_name, static_cast<int>(at), b[at] & 15);
      return IIMG_ERR_APERTURE;
    }
    uint16_t code = a.type == IMG_EDIT_FLASH ? a.flash.aper : a.vector.aper;
    int st = 0, size = 0;
    iimg_decode_std_aper(code, &st, &size);
    if (st == IMG_STD_SPECIAL) {
      gen__err_ext(IIMG_ERR_APERTURE, IIMG_MSG(1313, "While reading APERTURE: %s\nthe aperture %d is not standard"),
                   obj.img_name, static_cast<int>(code));
      return IIMG_ERR_APERTURE;
    }
    if (a.type == IMG_EDIT_FLASH) {
      dml_feat_struc f{};
      f.flags.type = DML_F_TYPE_PAD;
      f.flags.sym_type = static_cast<unsigned>(st);
      // The two sides have opposite senses: a nonzero archive polarity is positive, which the host
      // writes as 0.
      f.flags.polarity = a.flash.polarity ? 0 : 1;
      // A round or square pad carries its size in the symbol field. Unlike the vectors of a
      // symbol, aperture features are not shifted.
      f.sym = size;
      f.x = static_cast<int>(img_units_to_db(a.flash.x));
      f.y = static_cast<int>(img_units_to_db(a.flash.y));
      f.ind = -1;
      GEN_TRY(dml__f_add(obj.symbol, &f, nullptr, 0));
    } else {
      GEN_TRY(iimg_add_line_feature(obj.symbol, iimg_vector_line(a.vector, st, size, 0, 0), false, nullptr));
    }
  }
  return 0;
}

// Fills a host wheel with one entry for each defined code, whose index in the table is the D-code
// number. Standard codes are entered by shape and size, special ones through the APERTURE object
// named in the wheel.
int iimg_translate_wheel(int job, iimg_obj_struc &obj) {
  gen__log_write_severity(2, "Translating wheel - %s ...\n", obj.img_name);
  GEN_TRY(dml__data_open(DML_ENT_TYPE_WHL, obj.dml_name, job, 0, &obj.id));
  obj.opened = true;
  GEN_TRY(dml__data_change_create(obj.id));
  img_whl w{};
  GEN_TRY(iimg_read_wheel(obj.img_path, &w));
  for (int d = 0; d < IMG_WHL_CODES; d++) {
    uint16_t code = w.codes[d];
    if (code == IMG_WHL_UNDEFINED) continue;
    int st = 0, size = 0;
    iimg_decode_std_aper(code, &st, &size);
    if (st != IMG_STD_SPECIAL) {
      GEN_TRY(dml__whl_add_dcode(obj.id, d, st, size, 0, 0));
      continue;
    }
    const img_apname *ap = img_whl_find(w, d);
    if (!ap) {
      gen__err_ext(IIMG_ERR_WHL_DCODE, "Dcode : %d", d);
      return IIMG_ERR_WHL_DCODE;
    }
    iimg_obj_struc *a = nullptr;
    GEN_TRY(iimg_find_obj(IIMG_APERTURE, ap->name, &a));
    // Type and symbol are those iimg_open_symbol stored in the aperture's object, so that aperture
    // must be translated before this entry is added.
    GEN_TRY(dml__whl_add_dcode(obj.id, d, a->sym_type, a->symbol, 0, 0));
  }
  return 0;
}

int iimg_lookup_layer_aper(unsigned ref, const std::vector<iimg_aper_entry> &list, int *sym_type, int *sym,
                           bool *smd) {
  for (const iimg_aper_entry &e : list) {
    if (e.number != ref) continue;
    iimg_obj_struc *a = nullptr;
    int s = iimg_find_obj(IIMG_APERTURE, e.name, &a);
    // The first entry with the number decides; later duplicates are not tried. A negative type
    // means the object has no symbol yet and is handled like a missing one, with the outputs left
    // unchanged.
    if (s || a->sym_type < 0) break;
    *sym_type = a->sym_type;
    *sym = a->symbol;
    *smd = a->smd;
    return 0;
  }
  return gen__log_internal("the aperture reference is in the layer's aperture list", __FILE__, __LINE__,
                           IIMG_ERR_APER_REF);
}
