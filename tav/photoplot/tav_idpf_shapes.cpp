// The DPF aperture shapes that name standard symbols or boxes: the handler
// contract's parameter reader, CIRCLE, SQUARE, RECTANGLE, OCTAGON, DONUT,
// THERMAL and BOX with its corner forms and outlines. CONTOUR, TEXT, COMPLEX
// and BLOCK are in tav_idpf_nested.cpp.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dml/dml.h"
#include "dml/dml_feat.h"
#include "gen/gen.h"
#include "mat/mat.h"
#include "photoplot/tav_idpf.h"
#include "readers/rd_frame.h"

namespace {

// Logs the failed expression with this file's name and returns what the logger hands back, so a
// caller can return the result directly.
int internal(const char *expr, int line, int status = IDPF_ERR_INTERNAL) {
  return gen__log_internal(expr, __FILE__, line, status);
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Rounds to the nearest whole number with halves going away from zero: 2.5 gives 3 and -2.5 gives
// -3, so outlines mirrored about the origin stay symmetric.
long half_away(double v) { return static_cast<long>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }

// The parameter text of one definition: tokens in order, the ',' of the last.
struct params {
  // The cursor p moves forward with each token and is what gets handed back to the caller; end
  // bounds all reading.
  const char *p, *end;
  int comma = 0;

  int token(char *buf, size_t *n, const idpf_delim_set &delims = idpf_delims) {
    return idpf_next_token(p, end, buf, IDPF_TOKEN, delims, &p, &comma, n);
  }
  // A size: a non-empty number in the file's unit, in database units.
  int size(double *v) {
    char buf[IDPF_TOKEN];
    size_t n = 0;
    GEN_TRY(token(buf, &n));
    // An empty field is an error here, not a zero size.
    if (n == 0) return IDPF_ERR_TEXT;
    double x = 0.0;
    if (idpf_parse_number(buf, n, &x, nullptr)) return IDPF_ERR_TEXT;
    // The conversion goes through an int, so a size is a whole number of database units although
    // it is carried as a double.
    int db = 0;
    if (idpf_to_db_units(x, &db)) return IDPF_ERR_TEXT;
    *v = db;
    return 0;
  }
  void skip_blanks() {
    while (p < end && *p == ' ') p++;
  }
  // The modifiers, when the last token ended at a ','.
  int modifiers(idpf_trans_struc *mods) {
    // Without a comma the modifiers keep the values copied from the state. Clearing the flag
    // afterwards makes a second call do nothing.
    if (!comma) return 0;
    comma = 0;
    return idpf_parse_modifiers(p, end, &p, mods);
  }
};

// A record parameter: size times scale, truncated to 32 bits.
int scaled(double size, double scale, int *out) {
  // Truncation, not rounding: 333 at scale 0.5 is 166.5 and is stored as 166.
  double v = std::trunc(size * scale);
  // Written as a negated comparison so that NaN, which fails every comparison, is rejected along
  // with values too large for an int.
  if (!(std::fabs(v) <= 2147483647.0)) return IDPF_ERR_TEXT;
  *out = static_cast<int>(v);
  return 0;
}

// True for a quarter turn either way, when width and height change places. A half turn leaves them
// as they are and gives false.
bool quarter_exchanged(double angle) {
  for (double a : {90.0, -90.0, 270.0, -270.0})
    if (std::fabs(angle - a) < 1e-6) return true;
  return false;
}

// Style of DONUT and THERMAL at the reader's position (-1: none).
struct style_row {
  const char *name;
  int index;
};
const style_row k_styles[] = {{"RR", 0}, {"RS", 1}, {"SR", 2}, {"SS", 3}};
enum { STYLE_NONE = -1, STYLE_RR = 0, STYLE_RS = 1, STYLE_SR = 2, STYLE_SS = 3 };

// Looks for a two-letter style without regard to case. When none matches, only blanks have been
// passed and the comma flag is untouched, so modifiers() can still read the same text.
int read_style(params *r, int *style) {
  *style = STYLE_NONE;
  r->skip_blanks();
  for (const style_row &row : k_styles) {
    size_t n = std::strlen(row.name);
    // The text is bounded by end, so a remainder shorter than the name must be passed over before
    // its characters are compared.
    if (static_cast<size_t>(r->end - r->p) < n) continue;
    bool same = true;
    for (size_t i = 0; i < n && same; i++) same = upper(r->p[i]) == row.name[i];
    if (!same) continue;
    *style = row.index;
    char buf[IDPF_TOKEN];
    size_t len = 0;
    // This token also resets the comma flag, which then tells whether modifiers follow the style.
    return r->token(buf, &len);   // the style consumed to the next delimiter
  }
  return 0;
}

// The common start: the modifier block from the state, a zeroed record.
struct definition {
  // Each shape reads its parameters through r, lets the modifiers override a private copy of the
  // state's block, fills rec and ends with finish(). The state's own block is not changed by this.
  params r;
  idpf_trans_struc mods;
  idpf_dcode_struc rec{};
  const char **next;
  definition(const char *ptr, const char *end, const char **n) : r{ptr, end}, mods(idpf_state->trans), next(n) {}
  void hand_back() {
    if (next) *next = r.p;
  }
  // One size and the modifiers behind it, the position handed back.
  int single_size(double *size) {
    // The position is handed back even when reading failed, so the caller learns where the parser
    // stopped.
    int s = r.size(size);
    if (s == 0) s = r.modifiers(&mods);
    hand_back();
    return s;
  }
  // The standard-symbol ending: the aperture symbol (RECTANGLE and OCTAGON
  // ask for the library symbol first), then the record stored.
  int finish(bool library_first = false) {
    if (library_first) {
      // The kind and symbol found are not used here; what counts is the status, since a failure
      // ends the definition before anything is stored.
      int kind = 0, sym = 0;
      GEN_TRY(idpf_aperture_symbol(&rec, &kind, &sym, nullptr));
    }
    GEN_TRY(idpf_make_aperture_symbol(&rec, mods));
    // Stored under the state's current dcode, and only once the aperture symbol has been made.
    if (idpf_set_dcode(idpf_state->dcode, &rec)) return internal("idpf_set_dcode", __LINE__);
    return 0;
  }
};

// One size shape (CIRCLE, SQUARE).
int one_size(const char *ptr, const char *end, const char **next, int type) {
  definition d(ptr, end, next);
  double size = 0.0;
  GEN_TRY(d.single_size(&size));
  d.rec.sym_type = type;
  GEN_TRY(scaled(size, d.mods.scale, &d.rec.sym_params[0]));
  return d.finish();
}

} // namespace

int idpf_shape_circle(const char *ptr, const char *end, const char **next) {
  return one_size(ptr, end, next, DML_FSYMLIB_TYPE_ROUND);
}

int idpf_shape_square(const char *ptr, const char *end, const char **next) {
  return one_size(ptr, end, next, DML_FSYMLIB_TYPE_SQUARE);
}

int idpf_shape_rectangle(const char *ptr, const char *end, const char **next) {
  definition d(ptr, end, next);
  double w = 0.0, h = 0.0;
  // The status s carries the first failure past the remaining reads, so the position is handed
  // back once for success and failure alike.
  int s = d.r.size(&w);
  if (s == 0) s = d.r.size(&h);
  if (s == 0) s = d.r.modifiers(&d.mods);
  d.hand_back();
  if (s) return s;
  // Exchanged before scaling: 100 by 40 at 90 degrees is recorded as 40 by 100.
  if (quarter_exchanged(d.mods.angle)) std::swap(w, h);
  d.rec.sym_type = DML_FSYMLIB_TYPE_RECT;
  GEN_TRY(scaled(w, d.mods.scale, &d.rec.sym_params[0]));
  GEN_TRY(scaled(h, d.mods.scale, &d.rec.sym_params[1]));
  return d.finish(true);
}

int idpf_shape_octagon(const char *ptr, const char *end, const char **next) {
  definition d(ptr, end, next);
  double size = 0.0;
  GEN_TRY(d.single_size(&size));
  // The scale is applied here, so the calls to scaled() below pass 1.0 and serve only to truncate
  // and check the range. A size of 1000 at scale 1 gives a width of 923 (1000 cos 22.5°) and a cut
  // of 270, from (923 - 382.68) / 2.
  const double across = size * d.mods.scale;   // corner to corner
  int w = 0, cut = 0;
  GEN_TRY(scaled(across * std::cos(M_PI / 8), 1.0, &w));
  GEN_TRY(scaled((w - across * std::sin(M_PI / 8)) / 2, 1.0, &cut));
  d.rec.sym_type = DML_FSYMLIB_TYPE_OCTAGON;
  d.rec.sym_params[0] = d.rec.sym_params[1] = w;
  d.rec.sym_params[2] = cut;
  return d.finish(true);
}

int idpf_shape_donut(const char *ptr, const char *end, const char **next) {
  definition d(ptr, end, next);
  double outer = 0.0, inner = 0.0;
  int style = STYLE_NONE;
  int s = d.r.size(&outer);
  if (s == 0) s = d.r.size(&inner);
  // A style is looked for only after a comma; without one the donut falls through to the round
  // type, just as RR does.
  if (s == 0 && d.r.comma) s = read_style(&d.r, &style);
  if (s == 0) s = d.r.modifiers(&d.mods);
  d.hand_back();
  if (s) return s;
  // Refused after the position is handed back, so the caller can continue behind the definition.
  if (style == STYLE_RS) {
    gen__err_ext(IDPF_ERR_SHAPE, GEN_MSG("tav_idpf", 2936, "DPF: unsupported donut shape - RS"));
    return IDPF_ERR_SHAPE;
  }
  d.rec.sym_type = style == STYLE_SS ? DML_FSYMLIB_TYPE_DONUT_S
                   : style == STYLE_SR ? DML_FSYMLIB_TYPE_THERMAL_SR
                                       : DML_FSYMLIB_TYPE_DONUT_R;
  GEN_TRY(scaled(outer, d.mods.scale, &d.rec.sym_params[0]));
  GEN_TRY(scaled(inner, d.mods.scale, &d.rec.sym_params[1]));
  return d.finish();
}

// Reads three sizes, the spoke count, the angle, then an optional style and the modifiers. This
// angle is a parameter of the symbol, apart from the angle in the modifiers.
int idpf_shape_thermal(const char *ptr, const char *end, const char **next) {
  definition d(ptr, end, next);
  double a = 0.0, b = 0.0, c = 0.0, angle = 0.0;
  int spokes = 0, style = STYLE_NONE;
  int s = d.r.size(&a);
  if (s == 0) s = d.r.size(&b);
  if (s == 0) s = d.r.size(&c);
  char buf[IDPF_TOKEN];
  size_t n = 0;
  if (s == 0) s = d.r.token(buf, &n);
  if (s == 0 && n == 0) s = IDPF_ERR_TEXT;
  if (s == 0) spokes = std::atoi(buf);
  if (s == 0) s = d.r.token(buf, &n);
  if (s == 0 && (n == 0 || idpf_parse_number(buf, n, &angle, nullptr))) s = IDPF_ERR_TEXT;
  if (s == 0) s = read_style(&d.r, &style);
  if (s == 0) s = d.r.modifiers(&d.mods);
  d.hand_back();
  if (s) return s;
  // The first letter of the style picks the type: S gives the square thermal, while R or no style
  // gives the round one.
  bool square = style == STYLE_SR || style == STYLE_SS;
  d.rec.sym_type = square ? DML_FSYMLIB_TYPE_THERMAL_S : DML_FSYMLIB_TYPE_THERMAL_R;
  GEN_TRY(scaled(a, d.mods.scale, &d.rec.sym_params[0]));
  GEN_TRY(scaled(b, d.mods.scale, &d.rec.sym_params[1]));
  GEN_TRY(scaled(c, d.mods.scale, &d.rec.sym_params[2]));
  // The angle is kept as whole degrees of the written number, so 22.5 is stored as 22.
  GEN_TRY(scaled(angle, 1.0, &d.rec.sym_params[3]));
  d.rec.sym_params[4] = spokes;
  // The flag is 0 for RR or no style and 1 for RS, SR and SS.
  d.rec.sym_params[5] = style == STYLE_NONE || style == STYLE_RR ? 0 : 1;
  return d.finish();
}

// ---- BOX --------------------------------------------------------------------------------

namespace {

// The corner token "k=x[:y]": form, and the cuts as written and in database units.
int box_corner(params *r, char *form, double cut_file[2], double cut_db[2]) {
  // The key is read with '=' as its delimiter, which leaves the cursor on that character; it is
  // checked and stepped over by hand before the values are read with the usual delimiters.
  static const idpf_delim_set eq_only = idpf_make_delims("=");
  char buf[IDPF_TOKEN];
  size_t n = 0;
  GEN_TRY(r->token(buf, &n, eq_only));
  if (n == 0 || r->p >= r->end || *r->p != '=') return IDPF_ERR_TEXT;
  r->p++;
  *form = upper(buf[0]);
  // The empty key must be ruled out first, because strchr would also find the terminating zero.
  if (!std::strchr("RSAC", *form)) return IDPF_ERR_TEXT;
  GEN_TRY(r->token(buf, &n));
  if (n == 0) return IDPF_ERR_TEXT;
  // "R=10:5" gives cuts of 10 and 5, while "R=10" gives 10 for both. The values as written are
  // kept for the messages in idpf_shape_box.
  if (const char *colon = std::strchr(buf, ':')) {
    cut_file[0] = std::atof(buf);
    if (idpf_parse_number(colon + 1, std::strlen(colon + 1), &cut_file[1], nullptr)) return IDPF_ERR_TEXT;
  } else {
    if (idpf_parse_number(buf, n, &cut_file[0], nullptr)) return IDPF_ERR_TEXT;
    cut_file[1] = cut_file[0];
  }
  for (int i = 0; i < 2; i++) {
    int db = 0;
    if (idpf_to_db_units(cut_file[i], &db)) return IDPF_ERR_TEXT;
    cut_db[i] = db;
  }
  return 0;
}

// Adds the closed outline to the current layer as one surface; the temporary feature is released
// whether or not the add succeeded.
int add_surface_points(const std::vector<mat_point_struc> &pts) {
  dml_feat_struc f{};
  GEN_TRY(dml__f_create_lsurface(&f, pts.data(), static_cast<int>(pts.size())));
  int s = dml__f_add_nodup(idpf_state->cur_layer, &f, nullptr);
  dml__f_free(&f, 1);
  return s;
}

// The straight-cut outline: eight points, a side of zero length as one point.
std::vector<mat_point_struc> straight_cut(int hx, int hy, int ex, int ey) {
  // Points run clockwise from the right side. With hx 50, hy 20 and both cuts 20, ey is 0, so the
  // left and right sides shrink to single points and six points remain. Testing for less than 1
  // also covers a side made negative by rounding.
  std::vector<mat_point_struc> p;
  if (ey < 1) p.push_back({hx, 0});
  else { p.push_back({hx, ey}); p.push_back({hx, -ey}); }
  if (ex < 1) p.push_back({0, -hy});
  else { p.push_back({ex, -hy}); p.push_back({-ex, -hy}); }
  if (ey < 1) p.push_back({-hx, 0});
  else { p.push_back({-hx, -ey}); p.push_back({-hx, ey}); }
  if (ex < 1) p.push_back({0, hy});
  else { p.push_back({-ex, hy}); p.push_back({ex, hy}); }
  return p;
}

// The centre matters for curves only; straight segments leave it at zero.
mat_shape_struc seg(int type, int xs, int ys, int xe, int ye, int xc = 0, int yc = 0) {
  mat_shape_struc s{};
  s.type = type;
  s.seg.xs = xs;
  s.seg.ys = ys;
  s.seg.xe = xe;
  s.seg.ye = ye;
  s.seg.xc = xc;
  s.seg.yc = yc;
  return s;
}

// Four concave quarter arcs on the corners and the four sides between them.
int arc_notches(int hx, int hy, int ex, int ey) {
  // Each arc is centred on a corner of the box, so its two ends are equally far from the centre
  // only when both cuts are equal; idpf_box_surface sends unequal cuts to idpf_box_corners
  // instead.
  const mat_shape_struc sh[] = {
      seg(MAT_SHAPE_CURVE, hx, -ey, ex, -hy, hx, -hy),  seg(MAT_SHAPE_SEG, ex, -hy, -ex, -hy),
      seg(MAT_SHAPE_CURVE, -ex, -hy, -hx, -ey, -hx, -hy), seg(MAT_SHAPE_SEG, -hx, -ey, -hx, ey),
      seg(MAT_SHAPE_CURVE, -hx, ey, -ex, hy, -hx, hy),  seg(MAT_SHAPE_SEG, -ex, hy, ex, hy),
      seg(MAT_SHAPE_CURVE, ex, hy, hx, ey, hx, hy),     seg(MAT_SHAPE_SEG, hx, ey, hx, -ey)};
  mat_cont_struc *poly = nullptr, *cont = nullptr;
  int s = mat__poly_create_fn(12, &poly, __FILE__, __LINE__);
  if (s == 0) s = mat__poly_add_mat_shapes(&poly, sh, 8);
  // When a cut reaches half the box, two of the sides have no length and are dropped before the
  // polygon is closed.
  if (s == 0) s = mat__poly_filter_zero_length(poly);
  if (s == 0) s = mat__poly_close(&poly);
  // The direction flag must be set before the polygon goes into the contour.
  if (s == 0 && !poly->flags.dir) s = mat__poly_change_dir(poly);
  if (s == 0) s = mat__cont_create_fn(16, &cont, __FILE__, __LINE__);
  if (s == 0) s = mat__cont_add_phys_poly(&cont, poly);
  if (s == 0) {
    dml_feat_struc f{};
    f.flags.type = DML_F_TYPE_SURFACE;
    f.cont = cont;
    s = dml__f_add_nodup(idpf_state->cur_layer, &f, nullptr);
  }
  mat__poly_free(poly);
  mat__cont_free(cont);
  return s ? gen__log_status_check(s, __FILE__, __LINE__) : 0;
}

// A pad of a library symbol (type, p0, p1) at (x, y).
int library_pad(int type, int p0, int p1, int x, int y, int negative) {
  // Only two parameters are filled, enough for the rectangle and ellipse used here; the rest stay
  // zero. A nonzero negative sets the polarity bit, so the pad removes material.
  idpf_dcode_struc rec{};
  rec.sym_type = type;
  rec.sym_params[0] = p0;
  rec.sym_params[1] = p1;
  int kind = 0, sym = 0;
  GEN_TRY(idpf_aperture_symbol(&rec, &kind, &sym, nullptr));
  dml_feat_struc f{};
  f.flags.type = DML_F_TYPE_PAD;
  f.flags.sym_type = static_cast<unsigned>(kind);
  f.flags.polarity = negative ? 1 : 0;
  f.sym = sym;
  f.x = x;
  f.y = y;
  return dml__f_add(idpf_state->cur_layer, &f, nullptr, 0);
}

} // namespace

// Builds corners from ellipse pads on the current layer, so the symbol must already be open. R
// puts ellipses on a straight-cut body, centred one cut in from each corner; A lays a full
// rectangle and takes ellipses out at its corners.
int idpf_box_corners(char form, double w, double h, double xcut, double ycut, int *done) {
  const int hx = static_cast<int>(half_away(w / 2)), hy = static_cast<int>(half_away(h / 2));
  const int rx = static_cast<int>(half_away(xcut)), ry = static_cast<int>(half_away(ycut));
  const int ex = hx - rx, ey = hy - ry;
  double ox = xcut, oy = ycut;   // the oval of the corners, ten times as long as wide at most
  // Limits how thin the ellipse gets: cuts of 1000 and 100 have a ratio of 10, so oy becomes 201
  // and the pad measures 2000 by 402.
  if (ycut > 0 && xcut / ycut > 5.000001) oy = xcut / 5 + 1;
  if (xcut > 0 && ycut / xcut > 5.000001) ox = ycut / 5 + 1;
  const int ow = static_cast<int>(2 * ox), oh = static_cast<int>(2 * oy);
  if (form == 'R') {
    GEN_TRY(add_surface_points(straight_cut(hx, hy, ex, ey)));
    const int at[4][2] = {{-ex, ey}, {ex, ey}, {ex, -ey}, {-ex, -ey}};
    for (const auto &p : at) GEN_TRY(library_pad(DML_FSYMLIB_TYPE_ELLIPSE, ow, oh, p[0], p[1], 0));
  } else if (form == 'A') {
    GEN_TRY(library_pad(DML_FSYMLIB_TYPE_RECT, static_cast<int>(w), static_cast<int>(h), 0, 0, 0));
    const int at[4][2] = {{-hx, hy}, {hx, hy}, {hx, -hy}, {-hx, -hy}};
    for (const auto &p : at) GEN_TRY(library_pad(DML_FSYMLIB_TYPE_ELLIPSE, ow, oh, p[0], p[1], 1));
  } else {
    return internal("form == 'R' || form == 'A'", __LINE__);
  }
  int count = 0;
  // The order matters: the separate pads and body are contourized first, and the small islands and
  // holes are cleaned from that result.
  GEN_TRY(dml__fglobal_contourize(idpf_state->cur_layer, 0, 0, 0, 0, &count, 0));
  GEN_TRY(dml__fglobal_clean_islands_holes(idpf_state->cur_layer, 0, 0, 4978, 1, &count, 0));
  *done = 1;
  return 0;
}

int idpf_box_surface(char form, double w, double h, double xcut, double ycut, int *done) {
  *done = 0;
  char name[64];
  // The counter is raised before use, so successive names differ even for the same dcode: counter
  // 6 and dcode 12 give "dpf.7_12".
  std::snprintf(name, sizeof name, "dpf.%d_%d", ++idpf_sym_counter, idpf_state->dcode);
  // From here the drawing goes to the layer of the opened symbol; the caller has to put cur_layer
  // back, on failure too.
  GEN_TRY(idpf_open_symbol(name));
  const bool equal = xcut == ycut;
  if (form == 'R' || (form == 'A' && !equal)) return idpf_box_corners(form, w, h, xcut, ycut, done);
  const int hx = static_cast<int>(half_away(w / 2)), hy = static_cast<int>(half_away(h / 2));
  const int rx = static_cast<int>(half_away(xcut)), ry = static_cast<int>(half_away(ycut));
  const int ex = hx - rx, ey = hy - ry;
  switch (form) {
    case 'S':
      GEN_TRY(add_surface_points(straight_cut(hx, hy, ex, ey)));
      break;
    case 'C':
      // A twelve-point cross: each corner loses a rectangle of xcut by ycut.
      GEN_TRY(add_surface_points({{hx, ey}, {hx, -ey}, {ex, -ey}, {ex, -hy}, {-ex, -hy}, {-ex, -ey},
                                  {-hx, -ey}, {-hx, ey}, {-ex, ey}, {-ex, hy}, {ex, hy}, {ex, ey}}));
      break;
    case 'A':
      GEN_TRY(arc_notches(hx, hy, ex, ey));
      break;
    default:
      return internal("corner form", __LINE__);
  }
  *done = 1;
  return 0;
}

// Reads the box, limits and evens out the cuts, then uses a standard symbol where one fits. Other
// forms are drawn as a symbol of their own and recorded as a user symbol.
int idpf_shape_box(const char *ptr, const char *end, const char **next) {
  definition d(ptr, end, next);
  double w = 0.0, h = 0.0, cut_file[2] = {0, 0}, cut[2] = {0, 0};
  char form = 0;
  int s = d.r.size(&w);
  if (s == 0) s = d.r.size(&h);
  if (s == 0) s = box_corner(&d.r, &form, cut_file, cut);
  if (s == 0) s = d.r.modifiers(&d.mods);
  d.hand_back();
  if (s) return s;
  const bool exchanged = quarter_exchanged(d.mods.angle);
  // Taken before the limits below, which can make equal cuts differ.
  const bool equal = cut[0] == cut[1];
  if (cut[0] > w / 2) {
    gen__log_write_severity("ERROR", GEN_MSG("tav_idpf", 3163, "DPF: Invalid X cutoff value: %f .Changed to half X size"),
                            cut_file[0]);
    cut[0] = w / 2;
  }
  if (cut[1] > h / 2) {
    gen__log_write_severity("ERROR", GEN_MSG("tav_idpf", 3167, "DPF: Invalid Y cutoff value: %f .Changed to half Y size"),
                            cut_file[1]);
    cut[1] = h / 2;
  }
  // Cuts written as equal stay equal: 30 on a 100 by 40 box is limited to 30 and 20, so both
  // become 20.
  if (equal) cut[0] = cut[1] = std::min(cut[0], cut[1]);
  const double diff = std::fabs(cut[0] - cut[1]), smaller = std::min(cut[0], cut[1]);
  // Nearly equal cuts are averaged so that a standard symbol can be used: 1000000 and 1060000
  // differ by 6 percent and both become 1030000, unless half the box is less.
  if (diff > 0 && (diff < 10160 || (smaller > 0 && diff / smaller < 0.07)))
    cut[0] = cut[1] = std::min((cut[0] + cut[1]) / 2, std::min(w / 2, h / 2));
  const double w2 = exchanged ? h : w, h2 = exchanged ? w : h;
  const double sc = d.mods.scale;
  // Corner forms A and C do not qualify even with equal cuts and go on to the drawn outline.
  if (cut[0] == cut[1] && (form == 'R' || form == 'S')) {
    d.rec.sym_type = form == 'R' ? DML_FSYMLIB_TYPE_RRECT : DML_FSYMLIB_TYPE_CRECT;
    GEN_TRY(scaled(w2, sc, &d.rec.sym_params[0]));
    GEN_TRY(scaled(h2, sc, &d.rec.sym_params[1]));
    GEN_TRY(scaled(cut[0], sc, &d.rec.sym_params[2]));
    return d.finish();
  }
  if (cut[0] != cut[1] && form == 'R' && std::fabs(cut[0] - w2 / 2) < 1e-6 && std::fabs(cut[1] - h2 / 2) < 1e-6) {
    d.rec.sym_type = DML_FSYMLIB_TYPE_ELLIPSE;
    GEN_TRY(scaled(w2, sc, &d.rec.sym_params[0]));
    GEN_TRY(scaled(h2, sc, &d.rec.sym_params[1]));
    return d.finish();
  }
  // The outline drawn with W along x into a symbol of its own.
  int done = 0, sizes[4];   // the scaled sizes must fit the database's coordinates
  // The results are not used further; the calls reject sizes beyond the int range before the casts
  // in the drawing code.
  GEN_TRY(scaled(w, sc, &sizes[0]));
  GEN_TRY(scaled(h, sc, &sizes[1]));
  GEN_TRY(scaled(cut[0], sc, &sizes[2]));
  GEN_TRY(scaled(cut[1], sc, &sizes[3]));
  idpf_state_struc *st = idpf_state;
  s = idpf_box_surface(form, sc * w, sc * h, sc * cut[0], sc * cut[1], &done);
  int sym_layer = st->cur_layer;
  // Restored before the status is tested, so a failed outline does not leave later features going
  // into the symbol's layer. The layer number is saved first because the lookup below needs it.
  st->cur_layer = st->layer;
  if (s) return s;
  d.rec.sym_type = DML_FSYMLIB_TYPE_RECT;
  // Marks the record as naming a symbol through symid; the size parameters stay zero.
  d.rec.is_user_sym = 1;
  GEN_TRY(idpf_reuse_aperture_symbol(sym_layer, &d.rec.symid));
  if (std::fabs(d.mods.angle) > 1e-6) {   // turned at every angle, quarter turns included
    GEN_TRY(idpf_turned_symbol(d.rec.symid, d.mods.angle, d.mods.mirror, &d.rec.symid));
    // The turn is already in the symbol, so the angle is cleared to keep finish() from passing it
    // on again.
    d.mods.angle = 0.0;
  }
  return d.finish();
}
