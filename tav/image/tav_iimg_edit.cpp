// Edit files of Image layers: free vectors, symbol placements, texts drawn
// with the stroke font "text_v", and rout lines, arcs and holes with their
// rout attributes. The other layer files are read in tav_iimg_layer.cpp.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dml/dml.h"
#include "gen/gen.h"
#include "vek/vek.h"
#include "image/tav_iimg_trans.h"

namespace {

constexpr double DB_PER_INCH = 10160000.0;
constexpr int DB_PER_MIL = 10160;

img_font g_font;
bool g_font_loaded = false;
int g_font_reads = 0;

// Halves go away from zero, so 2.5 gives 3 and -2.5 gives -3. Both ends are limited to 2147483647
// in size; a NaN would pass both comparisons, which is why inch_db and the feed and speed
// conversion test isfinite first.
int round_db(double v) {
  double r = v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
  if (r > 2147483647.0) return 2147483647;
  if (r < -2147483647.0) return -2147483647;
  return static_cast<int>(r);
}
int inch_db(float v) { return std::isfinite(v) ? round_db(v * DB_PER_INCH) : 0; }

// State of one edit file.
struct edit_state {
  const char *path;
  int layer;
  int dx, dy;
  const std::vector<std::string> &symbols;
  bool flash_reported = false;
  int atr_comp = -1, atr_chain = -1, atr_feed = -1, atr_speed = -1;
  std::vector<dml_rout_elem_struc> chain_list;   // chain elements, put in image order at the end
};

dml_feat_struc round_feature(int type, int size) {
  dml_feat_struc f{};
  f.flags.type = static_cast<unsigned>(type);
  f.flags.sym_type = DML_F_SYM_ROUND;
  f.sym = size;
  f.ind = -1;
  return f;
}

int edit_vector(edit_state &st, const uint8_t *p) {
  img_vector v{};
  img_decode(img_vector_rec, p, img_vector_rec.size, &v);
  int type = 0, size = 0;
  iimg_decode_std_aper(v.aper, &type, &size);
  // Vectors in edit files take standard apertures only; a special one ends the reading of the
  // whole file with an edit error.
  if (type == IMG_STD_SPECIAL) return IIMG_ERR_EDIT;
  dml_feat_struc f = iimg_vector_line(v, type, size, st.dx, st.dy);
  return iimg_add_line_feature(st.layer, f, false, nullptr);
}

int edit_sym(edit_state &st, const uint8_t *p) {
  img_sym r{};
  img_decode(img_sym_rec, p, img_sym_rec.size, &r);
  if (r.symbol >= st.symbols.size() || st.symbols[r.symbol].empty()) {
    gen__log_write_severity("ERROR", IIMG_MSG(1501, "Incorrect symbol reference in edit file - %s\nOperation continued"),
                            st.path);
    return 0;
  }
  iimg_obj_struc *o = nullptr;
  // Placement goes through the object list, so the list must exist and the symbol's sym_type and
  // symbol must be filled in before the edit file is read.
  if (iimg_find_obj(IIMG_SYMBOL, st.symbols[r.symbol].c_str(), &o) != 0) {
    gen__log_write_severity("ERROR",
                            IIMG_MSG(1502, "Incorrect symbol reference in edit file - %s, symbol - %s\nOperation continued"),
                            st.path, st.symbols[r.symbol].c_str());
    return 0;
  }
  dml_feat_struc f{};
  f.flags.type = DML_F_TYPE_PAD;
  f.flags.sym_type = static_cast<unsigned>(o->sym_type);
  f.flags.polarity = r.negative ? 1 : 0;
  f.flags.orient = r.rot & 3;
  f.flags.mirror = r.mirror & 1;
  f.sym = o->symbol;
  f.x = static_cast<int>(img_units_to_db(r.x)) + st.dx;
  f.y = static_cast<int>(img_units_to_db(r.y)) + st.dy;
  f.ind = -1;
  return dml__f_add(st.layer, &f, nullptr, 0);
}

// A point of a glyph turned by direction code d.
void turn(int d, int gx, int gy, int *x, int *y) {
  // Each row holds the factors xx, xy, yx, yy. Row 1 maps (1, 0) to (0, -1), a quarter turn
  // clockwise. Rows 4 to 7 are rows 0 to 3 followed by a change of sign of x.
  static const int k[8][4] = {{1, 0, 0, 1}, {0, 1, -1, 0}, {-1, 0, 0, -1}, {0, -1, 1, 0},
                              {-1, 0, 0, 1}, {0, -1, -1, 0}, {1, 0, 0, -1}, {0, 1, 1, 0}};
  *x = k[d][0] * gx + k[d][1] * gy;
  *y = k[d][2] * gx + k[d][3] * gy;
}

int edit_text(edit_state &st, const uint8_t *p) {
  img_text t{};
  img_decode(img_text_rec, p, img_text_rec.size, &t);
  int x = static_cast<int>(img_units_to_db(t.x)) + st.dx, y = static_cast<int>(img_units_to_db(t.y)) + st.dy;
  int size = t.size, zoom = t.zoom;
  if (size < 1 || size > 4) {
    gen__log_write_severity("ERROR", IIMG_MSG(1510, "Text element size is illegal : %d (should be 1-4)"), size);
    size = size < 1 ? 1 : 4;
  }
  if (zoom > 6) {
    gen__log_write_severity("ERROR", IIMG_MSG(1511, "Text element zf is illegal : %d (should be 0-6)"), zoom);
    zoom = 6;
  }
  int width = img_text_stroke_mils(size, zoom) * DB_PER_MIL;
  // Size multiplies and each zoom step halves: size 3 with zoom 1 gives 1.5, size 1 with zoom 2
  // gives 0.25.
  double scale = size / static_cast<double>(1 << zoom);
  static const int k_dir[4] = {1, 0, 3, 2};
  // Bit 0 of direction is dropped and bits 1 and 2 pick the turn: direction 2 gives code 0,
  // reading along positive x, and direction 0 gives code 1.
  int d = k_dir[(t.direction >> 1) & 3] + (t.mirror ? 4 : 0);
  // Rows 5 and 7 of turn mirror after the quarter turn. Exchanging them gives the glyph mirrored
  // first and turned afterwards; codes 4 and 6 come out the same either way.
  if (d == 5) d = 7;
  else if (d == 7) d = 5;
  // Each row is where turn takes the point (1, 0) for the same code, so the characters advance
  // along their own turned baseline. A change to one table needs the same change in the other.
  static const int k_adv[8][2] = {{1, 0}, {0, -1}, {-1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 0}, {0, 1}};
  const uint8_t *chars = p + IMG_TEXT_HDR;
  for (int i = 0; i < t.length; i++) {
    // Glyph 0 is the space, so 'A' (65) has index 33. A character outside the font ends the file
    // with an error, when strokes of the characters before it are already in the layer.
    int index = chars[i] - 32;
    if (index < 0 || index >= IMG_FONT_GLYPHS) {
      gen__log_write_severity("ERROR",
                   IIMG_MSG(1512, "Text element contains a character with index %d\n(should be between %d and %d)"),
                   index, 0, IMG_FONT_GLYPHS - 1);
      return IIMG_ERR_INTERNAL;
    }
    // The pitch is 350 mils at scale 1. Each offset is computed from i and not added up, so
    // rounding does not grow along the text: character 2 at scale 0.5 stands at 3556000.
    int a = round_db(350.0 * i * DB_PER_MIL * scale);
    int ox = iimg_add_clamped(x, static_cast<int64_t>(k_adv[d][0]) * a);
    int oy = iimg_add_clamped(y, static_cast<int64_t>(k_adv[d][1]) * a);
    for (const img_stroke &s : g_font.glyphs[index]) {
      dml_feat_struc f = round_feature(DML_F_TYPE_LINE, width);
      f.flags.polarity = t.negative ? 1 : 0;
      int gx1 = static_cast<int>(static_cast<double>(img_units_to_db(s.x1)) * scale);
      int gy1 = static_cast<int>(static_cast<double>(img_units_to_db(s.y1)) * scale);
      int gx2 = static_cast<int>(static_cast<double>(img_units_to_db(s.x2)) * scale);
      int gy2 = static_cast<int>(static_cast<double>(img_units_to_db(s.y2)) * scale);
      // Strokes are turned about the glyph's own origin and shifted afterwards; shifting first
      // would turn the offset too.
      turn(d, gx1, gy1, &f.xs, &f.ys);
      turn(d, gx2, gy2, &f.xe, &f.ye);
      f.xs = iimg_add_clamped(f.xs, ox), f.ys = iimg_add_clamped(f.ys, oy);
      f.xe = iimg_add_clamped(f.xe, ox), f.ye = iimg_add_clamped(f.ye, oy);
      GEN_TRY(dml__f_add(st.layer, &f, nullptr, 0));
    }
  }
  return 0;
}

// Rout element values in inches, as the records give them.
struct rout_elem {
  int kind;              // DML_F_TYPE_LINE, DML_F_TYPE_ARC or DML_F_TYPE_PAD (a hole)
  float v[7];            // line xs ys xe ye; arc xs ys xe ye xc yc; hole x y
  float size;            // width or diameter
  bool ccw;
  int chain;             // IMG_NO_CHAIN: none
  int order;             // image order index within the chain
  int comp;
  float feed, speed;
};

void set_rout_attr(edit_state &st, dml_fatr_set_struc *set, int num, int value, const char *refused) {
  // A refused or unknown attribute costs only itself: the message is logged and the feature stays.
  if (num < 0 || dml__fatr_struc_add(st.layer, num, set, value) != 0)
    gen__log_write_severity("ERROR", "%s", refused);
}

int add_rout(edit_state &st, const rout_elem &e) {
  int size = inch_db(e.size);
  if (size < 0) size = DB_PER_MIL;
  dml_feat_struc f = round_feature(e.kind, size);
  f.xs = iimg_add_clamped(inch_db(e.v[0]), st.dx);
  f.ys = iimg_add_clamped(inch_db(e.v[1]), st.dy);
  // A hole has no end point, and for drill records v[2] holds the diameter, so these values must
  // not be read as coordinates.
  if (e.kind != DML_F_TYPE_PAD) {
    f.xe = iimg_add_clamped(inch_db(e.v[2]), st.dx);
    f.ye = iimg_add_clamped(inch_db(e.v[3]), st.dy);
  }
  if (e.kind == DML_F_TYPE_ARC) {
    f.xc = iimg_add_clamped(inch_db(e.v[4]), st.dx);
    f.yc = iimg_add_clamped(inch_db(e.v[5]), st.dy);
    f.flags.cw = e.ccw ? 0 : 1;
  }
  int ind = -1;
  int s = dml__f_add(st.layer, &f, &ind, 0);
  // Only a refused arc is passed over with a message; for a line or hole the status ends the file.
  if (s && e.kind == DML_F_TYPE_ARC) {
    char name[DML_NAME_LEN + 1] = "";
    dml__data_id2name(st.layer, name);
    gen__log_write_severity("ERROR",
                            IIMG_MSG(1520, "illegal arc in layer - %s; the feature\nwas not added to the layer, and the translation continued"),
                            name);
    return 0;
  }
  if (s) return s;
  // Holes and elements outside a chain get no rout attributes and take no part in the reordering.
  if (e.kind == DML_F_TYPE_PAD || e.chain == IMG_NO_CHAIN) return 0;
  // Codes 1 and 2 change places between record and attribute; 0 and 3 both give 0.
  static const int k_comp[4] = {0, 2, 1, 0};
  dml_fatr_set_struc set{};
  GEN_TRY(dml__fatr_struc_reset(st.layer, &set));
  auto whole = [](float v) { return std::isfinite(v) && v > 0 ? round_db(v) : 0; };
  set_rout_attr(st, &set, st.atr_comp, k_comp[e.comp & 3], "Illegal compensation");
  // Chain indices count from 0 in the records and from 1 in the attribute and the chain list.
  set_rout_attr(st, &set, st.atr_chain, e.chain + 1, "Illegal chain number");
  set_rout_attr(st, &set, st.atr_feed, whole(e.feed), "Illegal feed");
  set_rout_attr(st, &set, st.atr_speed, whole(e.speed), "Illegal speed");
  if (set.num > 0) GEN_TRY(dml__fatr_set_f(st.layer, &set, ind, 0, 0));
  st.chain_list.push_back({ind, e.chain + 1, e.order});
  return 0;
}

int edit_orout(edit_state &st, const uint8_t *p) {
  img_orout o{};
  img_decode(img_orout_rec, p, img_orout_rec.size, &o);
  rout_elem e{};
  e.chain = 0;
  switch (o.type & 15) {
    case IMG_EDIT_OROUT_LINE:
      e.kind = DML_F_TYPE_LINE;
      std::memcpy(e.v, o.f, sizeof e.v);
      break;
    case IMG_EDIT_OROUT_ARC:
      e.kind = DML_F_TYPE_ARC;
      std::memcpy(e.v, o.f, sizeof e.v);
      e.ccw = true;
      break;
    case IMG_EDIT_OROUT_HOLE:
      e.kind = DML_F_TYPE_PAD;
      // Elements 4 and 5 are the centre and element 6 a radius, hence doubled: 0.05 gives a
      // diameter of 0.1 inch, 1016000 units.
      e.v[0] = o.f[4], e.v[1] = o.f[5];
      e.size = o.f[6] * 2;
      break;
    default:
      return 0;
  }
  return add_rout(st, e);
}

int edit_rout(edit_state &st, const uint8_t *p, size_t len) {
  const img_record *rec = img_rout_record(p[1]);
  if (!rec) return 0;   // rtext and the graphic records are skipped
  img_rout r{};
  // A record that cannot be decoded from its len bytes ends the file; a subtype without a layout
  // is merely skipped above.
  if (!img_decode(*rec, p, len, &r)) return IIMG_ERR_EDIT;
  rout_elem e{};
  std::memcpy(e.v, r.v, sizeof e.v);
  e.kind = r.subtype == IMG_ROUT_LINE ? DML_F_TYPE_LINE : r.subtype == IMG_ROUT_ARC ? DML_F_TYPE_ARC : DML_F_TYPE_PAD;
  e.size = r.subtype == IMG_ROUT_DRILL ? r.v[2] : r.width;
  e.ccw = r.ccw;
  e.chain = r.chain;
  e.order = r.order;
  e.comp = r.comp;
  e.feed = r.feed;
  e.speed = r.speed;
  return add_rout(st, e);
}

int edit_record(edit_state &st, const uint8_t *p, size_t len) {
  switch (p[0] & 15) {
    case IMG_EDIT_NONE:
    case IMG_EDIT_SKIP:
    case IMG_EDIT_OROUT_NONE:
      return 0;
    case IMG_EDIT_FLASH:
      if (!st.flash_reported)
        gen__log_write_severity("ERROR",
                                IIMG_MSG(1503, "Flash features are not allowed in edit files - %s.\nFeatures ignored ; The process continued"),
                                st.path);
      st.flash_reported = true;
      return 0;
    case IMG_EDIT_VECTOR:
    case IMG_EDIT_VECTOR3:
    case IMG_EDIT_VECTOR4:
      return edit_vector(st, p);
    case IMG_EDIT_SYM:
      return edit_sym(st, p);
    case IMG_EDIT_TEXT:
    case IMG_EDIT_TEXT14:
      return edit_text(st, p);
    case IMG_EDIT_OROUT_LINE:
    case IMG_EDIT_OROUT_ARC:
    case IMG_EDIT_OROUT_HOLE:
      return edit_orout(st, p);
    case IMG_EDIT_ROUT:
      return edit_rout(st, p, len);
    default:
      return IIMG_ERR_EDIT;
  }
}

} // namespace

int iimg_load_text_font() {
  if (g_font_loaded) return 0;
  char path[GEN_PATH_MAX];
  std::snprintf(path, sizeof path, "%s/%s/text_v", vek__ver_get_epath("all"), "all");
  if (gen__fs_file_type(path) != 1) {
    gen__log_internal("the text font file exists", __FILE__, __LINE__, IIMG_ERR_FONT);
    gen__err_ext(IIMG_ERR_FONT, IIMG_MSG(1530, "text font file not found - %s"), path);
    return IIMG_ERR_FONT;
  }
  std::vector<uint8_t> b;
  if (!iimg_read_whole(path, &b)) {
    gen__err_ext(IIMG_ERR_OPEN, IIMG_MSG(393, "unable to open file - %s"), path);
    return IIMG_ERR_OPEN;
  }
  g_font_reads++;
  if (img_font_decode(b.data(), b.size(), &g_font) != IMG_FONT_OK) {
    // A failed decode may leave some glyphs filled. They are cleared, and g_font_loaded stays
    // false, so the next call reads the file again.
    for (auto &g : g_font.glyphs) g.clear();
    return gen__log_internal("a whole text font of fewer than 8192 strokes", __FILE__, __LINE__, IIMG_ERR_INTERNAL);
  }
  g_font_loaded = true;
  return 0;
}

int iimg_text_font_reads() { return g_font_reads; }

void iimg_forget_text_font() {
  for (auto &g : g_font.glyphs) g.clear();
  g_font_loaded = false;
}

int iimg_read_edit_file(const char *path, int layer, int dx, int dy, const std::vector<std::string> &symbols) {
  GEN_CHECK(GEN_PTR_OK(path), IIMG_ERR_INTERNAL);
  // The font is loaded before the edit file is looked for, so a missing font is an error even for
  // a layer without an edit file, which by itself gives 0.
  GEN_TRY(iimg_load_text_font());
  if (gen__fs_file_type(path) != 1) return 0;
  std::vector<uint8_t> b;
  if (!iimg_read_whole(path, &b)) {
    gen__err_ext(IIMG_ERR_OPEN, IIMG_MSG(1504, "unable to open edit file - %s"), path);
    return IIMG_ERR_OPEN;
  }
  edit_state st{path, layer, dx, dy, symbols, false, -1, -1, -1, -1, {}};
  dml__atr_num(layer, ".comp", 0x40000000, &st.atr_comp);
  dml__atr_num(layer, ".rout_chain", 0x40000000, &st.atr_chain);
  dml__atr_num(layer, ".feed", 0x40000000, &st.atr_feed);
  dml__atr_num(layer, ".speed", 0x40000000, &st.atr_speed);
  size_t pos = 0;
  int s = 0;
  while (pos < b.size()) {
    size_t len = 0;
    // Lengths are measured against the bytes left, and the loop relies on a length above 0 for
    // each accepted record, as pos would stand still otherwise.
    img_len_result r = img_edit_rec_length(b.data() + pos, b.size() - pos, &len);
    if (r == IMG_LEN_BAD_TYPE) {
      gen__log_write_severity("ERROR", IIMG_MSG(1505, "illegal record type - %d (file = %s)"), b[pos] & 15, path);
      s = IIMG_ERR_EDIT;
    } else if (r == IMG_LEN_BAD_SUBTYPE) {
      gen__log_write_severity("ERROR", IIMG_MSG(1506, "illegal rout record type - %d (file = %s)"), b[pos + 1], path);
      s = IIMG_ERR_EDIT;
    } else if (r == IMG_LEN_SHORT || len > b.size() - pos) {
      s = IIMG_ERR_EDIT;
    } else {
      s = edit_record(st, b.data() + pos, len);
    }
    // pos is left at the start of the failing record, which is the position the message below
    // gives. Features of earlier records are already in the layer.
    if (s) break;
    pos += len;
  }
  if (s) {
    gen__err_ext(s, IIMG_MSG(1507, "Error in edit file - %s,Position - %d"), path, static_cast<int>(pos));
    return s;
  }
  // Ordering waits until the whole file is read, since a chain's elements may be spread over it. A
  // failure is only logged.
  if (!st.chain_list.empty()) {
    dml_rout_chain_list_struc list{static_cast<int>(st.chain_list.size()), st.chain_list.data()};
    if (dml__rout_rearange_image_ind(layer, &list) != 0)
      gen__log_write_severity("ERROR", IIMG_MSG(4412, "Ordering the chains according to image order didn't succeed"));
  }
  return 0;
}
