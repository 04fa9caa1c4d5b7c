// AutoPlot Gerber apertures: parameter statements, the D-code table,
// aperture blocks with standard apertures and drawn user symbols ("iatp_a%d"),
// and subfigure files flashed like apertures. The statements that draw with
// them are in tav_iatp_stmt.cpp; surfaces in tav_iatp_poly.cpp.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dml/dml.h"
#include "gen/gen.h"
#include "mat/mat.h"
#include "photoplot/tav_iatp.h"
#include "photoplot/tav_idpf.h"
#include "readers/rd_frame.h"

namespace {

// This is 400000 units per millimetre (10160000 / 25.4), so a coordinate held in an int reaches
// about 211 inches either side of zero.
constexpr double kDbPerInch = 10160000.0;
constexpr double kPi = 3.14159265358979323846;
constexpr int kCleanSize = 4978;       // islands and holes of a drawn aperture below this are dropped
// A name of this length or longer is refused, which leaves room for the terminating null: 64
// characters at most.
constexpr size_t kSubfName = 65;       // base name of a subfigure file
constexpr size_t kSubfDir = 200;       // its directory
constexpr size_t kSubfPath = 500;      // the two joined

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool white(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
// An empty value comes back as '\0'. No keyword handler accepts that letter, so a missing value
// ends as a syntax error without a separate test.
char value_char(const char *v, const char *end) { return v < end ? upper(*v) : '\0'; }

// A number of a parameter statement by the decimal rule: [+-]digits[.digits],
// taken when something of it was read (a scale above 0.01) or when white
// space follows it.
int decimal(const char *v, const char *end, bool scale, double *out) {
  const char *p = v;
  if (p < end && (*p == '+' || *p == '-')) p++;
  bool dot = false;
  for (; p < end && ((*p >= '0' && *p <= '9') || (*p == '.' && !dot)); p++)
    if (*p == '.') dot = true;
  // Only text that starts with no sign, digit or dot stops here. A lone "-" passes and is read as
  // 0 further down.
  if (p == v) return IATP_ERR_SYNTAX;
  std::string text(v, p);
  char *stop = nullptr;
  double x = std::strtod(text.c_str(), &stop);
  if (stop == text.c_str()) x = 0;
  bool ws = p < end && white(*p);
  // A scale with no white space behind it must exceed 0.01, so "0*" is refused; offsets skip this
  // test because zero and negative values are valid for them.
  if (!ws && scale && !(x > 0.01)) return IATP_ERR_SYNTAX;
  *out = x;
  return 0;
}

// Inches of an offset: mm while the units are mm.
double inches(double v) { return iatp_state.axy.units == 1 ? v / 25.4 : v; }

// A plain integer by the number codec; *next the character after it.
int plain_int(const char *v, const char *end, int *out, const char **next) {
  tav_axy_struc plain = tav_axy_plain(0);
  double x = 0;
  if (tav__axy_str2num(v, static_cast<size_t>(end - v), &plain, &x, next) != 0) return IATP_ERR_SYNTAX;
  // The test is written as "inside the range" so that NaN fails it too, and the cast below stays
  // within int. Fractions are cut toward zero.
  if (!(x >= -1e9 && x <= 1e9)) return IATP_ERR_SYNTAX;
  *out = static_cast<int>(x);
  return 0;
}

int acode_range(int v) {
  if (v >= 10 && v <= 9999) return 0;
  gen__err_ext(IATP_ERR_SYNTAX, "A-code value out of range (10-9999): %d", v);
  return IATP_ERR_SYNTAX;
}

// Enters every A-code of a comma-separated list in the D-code table under the given polygon type.
// Codes are stored as they are read, so those ahead of a bad one stay defined. An empty list is
// accepted.
int polygon_list(const char *v, const char *end, int type) {
  while (v < end) {
    int d = 0;
    GEN_TRY(plain_int(v, end, &d, &v));
    // Zero ends the list and has to be tested before the range check, which would refuse it:
    // "10,11,0" defines A10 and A11 and succeeds.
    if (d == 0) return 0;
    GEN_TRY(acode_range(d));
    iatp_aperture_struc rec;
    rec.type = type;
    std::snprintf(rec.name, sizeof rec.name, "%c%d", 'A', d);
    GEN_TRY(iatp_set_dcode(d, rec));
    // A comma is stepped over without asking for a number behind it, so a trailing comma is
    // accepted.
    if (v < end && *v == ',') v++;
    else if (v < end) return IATP_ERR_SYNTAX;
  }
  return 0;
}

// ---- aperture definitions --------------------------------------------------------

tav_axy_struc definition_format() {
  tav_axy_struc a = tav_axy_plain(0);
  a.decimal = 1;
  return a;
}

// The words of one definition piece, in one buffer kept for all of them.
struct words {
  // A reference to the shared buffer, not a copy: the next split overwrites these elements, so
  // nothing read from them may be kept across pieces.
  std::vector<tav_axy_elem_struc> &e;
  int num = 0;
};
// The vector is static so that its storage is allocated once and reused by later definitions. Two
// words objects alive at the same time would therefore share their elements.
std::vector<tav_axy_elem_struc> &definition_buffer() {
  static std::vector<tav_axy_elem_struc> buf;
  return buf;
}

int split(const char *from, const char *to, words *w) {
  if (w->e.size() < static_cast<size_t>(IATP_MAX_WORDS)) w->e.resize(IATP_MAX_WORDS);
  tav_axy_struc fmt = definition_format();
  if (tav__axy_break_string(from, static_cast<size_t>(to - from), &fmt, "", w->e.data(), IATP_MAX_WORDS, &w->num,
                            AXY_SPLIT_WIDE) != 0)
    return IATP_ERR_SYNTAX;
  return 0;
}

bool is_sep(const tav_axy_elem_struc &e) { return e.kind == AXY_ELEM_CODE && e.p[0] == ','; }

// Walks the parameters of a shape: one separator element between values.
struct cursor {
  const words *w;
  int i;
  // Skips at most one separator. With two commas in a row the second is returned as a word, and
  // the callers' kind checks then refuse it as a number or a coordinate.
  const tav_axy_elem_struc *next() {
    if (i < w->num && is_sep(w->e[static_cast<size_t>(i)])) i++;
    return i < w->num ? &w->e[static_cast<size_t>(i++)] : nullptr;
  }
  // Unlike next(), returns separators as they are, so a comma standing before a shape name is seen
  // by shape_word and matches no shape.
  const tav_axy_elem_struc *take() { return i < w->num ? &w->e[static_cast<size_t>(i++)] : nullptr; }
  bool more() const { return i < w->num; }
};

// Units of the block to database units.
int to_db(double v, int *out) {
  // The divisor comes from the APR statement and is checked here because the next line divides by
  // it.
  if (iatp_apr_divisor <= 0) return IATP_ERR_SYNTAX;
  // With a divisor of 1000, a size of 50 is 0.05 inch and becomes 508000 database units.
  return rd::round32(v / iatp_apr_divisor * kDbPerInch, out) ? 0 : IATP_ERR_SYNTAX;
}

// A point: X then Y (two coordinate words, or one with both).
int point(cursor &c, mat_point_struc *p, bool *present) {
  *present = false;
  const tav_axy_elem_struc *a = c.next();
  // Running out of words is not an error here: the result is 0 with present false and p untouched,
  // and the caller decides whether a point was required.
  if (!a) return 0;
  *present = true;
  if (a->kind != AXY_ELEM_COORD || !a->has_x) return IATP_ERR_SYNTAX;
  double y = 0;
  if (a->has_y) {
    y = a->y;
  } else {
    const tav_axy_elem_struc *b = c.next();
    // The second word must hold Y alone. If it also had an X, it would be the start of another
    // point and the first one would lack its Y.
    if (!b || b->kind != AXY_ELEM_COORD || !b->has_y || b->has_x) return IATP_ERR_SYNTAX;
    y = b->y;
  }
  GEN_TRY(to_db(a->x, &p->x));
  return to_db(y, &p->y);
}

double angle_deg(const mat_point_struc &c, const mat_point_struc &p) {
  // Coincident points have no direction, so a fixed 45 degrees is used, the same choice as in
  // square_line_ends.
  if (c.x == p.x && c.y == p.y) return 45.0;
  return std::atan2(static_cast<double>(p.y) - c.y, static_cast<double>(p.x) - c.x) * 180.0 / kPi;
}

int diameter_of(const mat_point_struc &c, const mat_point_struc &p) {
  // The radius is rounded first and then doubled, so the diameter is always even: for an offset of
  // (1,1) the radius 1.41 becomes 1 and the diameter 2, not 3.
  return 2 * static_cast<int>(std::llround(std::hypot(static_cast<double>(p.x) - c.x, static_cast<double>(p.y) - c.y)));
}

// An arc by angle: square apertures as square-line pieces, others as one arc.
int add_angle_arc(int layer, const mat_point_struc &c, double start, double sweep, int diameter, int polarity,
                  iatp_aperture_struc *rec, mat_point_struc *end) {
  if (rec->type == 1) {
    double *pts = nullptr;
    int n = 0;
    bool full = std::fabs(sweep) >= 360.0;
    // The arc is cut from the lower angle to the higher one whatever the direction: start 90 with
    // sweep -30 gives 60 to 90. A full turn is passed as two equal angles.
    double a = sweep < 0 ? start + sweep : start, b = full ? a : a + std::fabs(sweep);
    GEN_TRY(dml__trans_break_arc(c.x, c.y, diameter / 2.0, a, b, &pts, &n));
    // Releases the point array on every way out of this branch, including the early returns taken
    // when adding a line fails.
    struct free_pts {
      double *p;
      ~free_pts() { gen__mem_free(p, 1, __FILE__, __LINE__); }
    } fp{pts};
    if (n < 2) return gen__log_internal("num_pts >= 2", __FILE__, __LINE__, IATP_ERR_INTERNAL);
    std::vector<mat_point_struc> p(static_cast<size_t>(n));
    for (int k = 0; k < n; k++) {
      // A negative sweep reads the points backwards, so that the pieces start at the requested
      // start angle and the last point is the true end of the arc.
      int idx = sweep < 0 ? n - 1 - k : k;
      p[static_cast<size_t>(k)] = {static_cast<int>(std::llround(pts[2 * idx])), static_cast<int>(std::llround(pts[2 * idx + 1]))};
    }
    for (size_t k = 0; k + 1 < p.size(); k++)
      GEN_TRY(iatp_add_line_feature(layer, p[k].x, p[k].y, p[k + 1].x, p[k + 1].y, polarity, rec, iatp_state.line));
    *end = p.back();
    return 0;
  }
  // Only round and polygon-type apertures may be drawn as a real arc; any other type reaching this
  // point is reported as an internal error.
  if (rec->type != 0 && rec->type != IATP_APER_POEX && rec->type != IATP_APER_POIN)
    return gen__log_internal("round symbol", __FILE__, __LINE__, IATP_ERR_INTERNAL);
  mat_shape_struc arc{};
  arc.type = MAT_SHAPE_CURVE;
  arc.seg.xc = c.x;
  arc.seg.yc = c.y;
  // The conversion works from centre, diameter and angles in radians, and yields the start and end
  // points and direction used by the arc feature and by the caller's end point.
  double d = diameter, s = start * kPi / 180.0, w = sweep * kPi / 180.0;
  GEN_TRY(mat__trans_curve_representation(1, &arc, &d, &s, &w));
  GEN_TRY(iatp_add_arc_feature(layer, c.x, c.y, arc.seg.xs, arc.seg.ys, arc.seg.xe, arc.seg.ye, arc.seg.cw, polarity,
                               rec, iatp_state.line));
  *end = {arc.seg.xe, arc.seg.ye};
  return 0;
}

// The LNE rule: a square line whose drawn extent is the two points.
void square_line_ends(mat_point_struc *p1, mat_point_struc *p2, int *width) {
  double dx = static_cast<double>(p2->x) - p1->x, dy = static_cast<double>(p2->y) - p1->y;
  double len = std::trunc(std::hypot(dx, dy));
  double a = (dx == 0 && dy == 0) ? kPi / 4 : std::atan2(dy, dx);
  // A line shorter than its width is drawn across instead: width and length change places around
  // the midpoint. From (0,0) to (100,0) with width 300 this gives (50,150) to (50,-150) with width
  // 100, which covers the same rectangle.
  if (*width > len + 0.000001) {
    double w = *width;
    *width = static_cast<int>(len);
    // The sum is formed in 64 bits because two large int coordinates could overflow before the
    // division.
    int mx = static_cast<int>((static_cast<long long>(p1->x) + p2->x) / 2);
    int my = static_cast<int>((static_cast<long long>(p1->y) + p2->y) / 2);
    double ox = w / 2 * std::sin(a), oy = -w / 2 * std::cos(a);
    *p1 = {static_cast<int>(std::llround(mx - ox)), static_cast<int>(std::llround(my - oy))};
    *p2 = {static_cast<int>(std::llround(mx + ox)), static_cast<int>(std::llround(my + oy))};
    // The swapped line runs at a right angle to the old one, so the shortening below needs its new
    // direction.
    a = std::atan2(static_cast<double>(p2->y) - p1->y, static_cast<double>(p2->x) - p1->x);
  }
  // Each end is pulled in by half the width, because the square itself reaches that far past the
  // end point. From (0,0) to (1000,0) with width 200 the line runs from 100 to 900 and still
  // covers 0 to 1000.
  double h = *width / 2.0;
  int ox = static_cast<int>(std::trunc(h * std::cos(a))), oy = static_cast<int>(std::trunc(h * std::sin(a)));
  // An axis on which both ends agree is left alone, so horizontal and vertical lines stay exactly
  // straight.
  if (p1->x != p2->x) p1->x += ox, p2->x -= ox;
  if (p1->y != p2->y) p1->y += oy, p2->y -= oy;
}

// Reads one shape other than a polygon into rec and, while a user symbol is being drawn, also adds
// it to the current layer. Kind 1 is a flash, kind 0 a line between two points, and kind 3 an arc
// given by its centre and a point on the circle.
int shape_params(cursor &c, int type, int kind, int sign, iatp_aperture_struc *rec) {
  iatp_state_struc &s = iatp_state;
  const tav_axy_elem_struc *v = c.next();
  if (!v) return gen__log_internal("i < num", __FILE__, __LINE__, IATP_ERR_SYNTAX);
  if (v->kind != AXY_ELEM_NUMBER) return IATP_ERR_SYNTAX;
  *rec = iatp_aperture_struc();
  rec->type = type;
  GEN_TRY(to_db(v->value, &rec->size[0]));
  double sweep = 360.0;
  if (type == 2) {
    const tav_axy_elem_struc *h = c.next();
    if (!h || h->kind != AXY_ELEM_NUMBER) return IATP_ERR_SYNTAX;
    GEN_TRY(to_db(h->value, &rec->size[1]));
  } else if (type == 6) {
    // Type 6 can only be a plain aperture; as part of a drawn symbol it is refused.
    if (s.apr_mode) return gen__log_internal("!state.apr_mode", __FILE__, __LINE__, IATP_ERR_SYNTAX);
    rec->size[1] = rec->size[0];
  } else if (kind == 3) {
    if (!c.more()) return IATP_ERR_SYNTAX;
    // The sweep is optional, so the look ahead uses a copy of the cursor. If no number follows,
    // the original still stands before the centre point and the sweep stays a full 360 degrees.
    cursor peek = c;
    const tav_axy_elem_struc *w = peek.next();
    if (w && w->kind == AXY_ELEM_NUMBER) {
      // A full turn is written as 1296000000, so 324000000 gives 90 degrees.
      sweep = w->value / 1296000000.0 * 360.0;
      c = peek;
    }
  }
  mat_point_struc pos{0, 0};
  bool present = false;
  int ps = point(c, &pos, &present);
  // A malformed point is fatal for lines and arcs, which cannot be built without it. A flash falls
  // back to the origin, as it does when the point is left out.
  if (ps && (kind == 0 || kind == 3)) return ps;
  if (ps) pos = {0, 0};
  // A plain aperture needs only its type and sizes, so nothing is added to any layer.
  if (!s.apr_mode) return 0;
  if (kind == 1) return iatp_add_rot_flash(s.layer, pos.x, pos.y, 0, 0, sign, rec, s.line);
  mat_point_struc p2{0, 0};
  if (!present) return IATP_ERR_SYNTAX;
  GEN_TRY(point(c, &p2, &present));
  if (!present) return IATP_ERR_SYNTAX;
  if (kind == 0) {
    // The line gets its own copy because square_line_ends may change the width, while rec has to
    // keep the size that was read.
    iatp_aperture_struc line = *rec;
    if (type == 1) square_line_ends(&pos, &p2, &line.size[0]);
    return iatp_add_line_feature(s.layer, pos.x, pos.y, p2.x, p2.y, sign, &line, s.line);
  }
  // The second point serves twice: its direction from the centre is the start angle and its
  // distance gives the diameter.
  mat_point_struc end{};
  return add_angle_arc(s.layer, pos, angle_deg(pos, p2), sweep, diameter_of(pos, p2), sign, rec, &end);
}

// Draws a closed outline from a start point followed by STR and CUR edges, with prev carrying the
// end of one edge to the next. An early error return leaves the polygon open; unwind_symbol then
// discards it.
int shape_pol(cursor &c, int sign) {
  iatp_state_struc &s = iatp_state;
  mat_point_struc prev{};
  bool present = false;
  GEN_TRY(point(c, &prev, &present));
  if (!present) return IATP_ERR_SYNTAX;
  iatp_aperture_struc edge;   // a round of size 0
  edge.type = 0;
  iatp_begin_polygon(sign, 0);
  int polarity = sign;
  for (;;) {
    const tav_axy_elem_struc *w = c.next();
    // A sign between edges changes the polarity of the edges after it, until the next sign.
    while (w && w->kind == AXY_ELEM_CODE && (w->p[0] == '+' || w->p[0] == '-')) {
      polarity = w->p[0] == '-';
      w = c.next();
    }
    if (!w) break;
    if (w->kind != AXY_ELEM_CODE) return IATP_ERR_SYNTAX;
    const char *we = w->p + w->length;
    if (iatp_prefix(w->p, we, "STR")) {
      mat_point_struc p{};
      GEN_TRY(point(c, &p, &present));
      if (!present) return IATP_ERR_SYNTAX;
      GEN_TRY(iatp_add_line_feature(s.layer, prev.x, prev.y, p.x, p.y, polarity, &edge, s.line));
      prev = p;
    } else if (iatp_prefix(w->p, we, "CUR")) {
      const tav_axy_elem_struc *sw = c.next();
      if (!sw || sw->kind != AXY_ELEM_NUMBER) return IATP_ERR_SYNTAX;
      mat_point_struc centre{};
      GEN_TRY(point(c, &centre, &present));
      if (!present) return IATP_ERR_SYNTAX;
      double sweep = sw->value / 1296000000.0 * 360.0;
      // The current point fixes both the start angle and the radius. Those arguments are computed
      // before the call, so prev can safely receive the arc's end, from which the next edge
      // starts.
      GEN_TRY(add_angle_arc(s.layer, centre, angle_deg(centre, prev), sweep, diameter_of(centre, prev), polarity,
                            &edge, &prev));
    } else {
      // Any other code word ends the outline without an error, and the rest of the piece is not
      // read.
      break;
    }
  }
  return iatp_end_polygon();
}

// The shape word at c (after ':' and a sign): its row, and the sign.
int shape_word(cursor &c, int dcode, const iatp_shape_row **row, int *sign) {
  *sign = 0;
  // Colons and signs may be mixed ahead of the name, and the last sign counts. The sign was reset
  // above, so one from an earlier shape does not carry over.
  const tav_axy_elem_struc *w = c.take();
  while (w && w->kind == AXY_ELEM_CODE && (w->p[0] == ':' || w->p[0] == '+' || w->p[0] == '-')) {
    if (w->p[0] != ':') *sign = w->p[0] == '-';
    w = c.take();
  }
  if (!w || w->kind != AXY_ELEM_CODE) {
    gen__log_write_severity("ERROR", GEN_MSG("tav_iatp", 4251, "dcode - A%02d"), dcode);
    return IATP_ERR_SYNTAX;
  }
  int count = 0;
  const iatp_shape_row *rows = iatp_aperture_shapes(&count);
  // The first row whose name begins the word is taken, in either case, so "circle" selects CIR.
  for (int k = 0; k < count; k++)
    if (iatp_prefix(w->p, w->p + w->length, rows[k].name)) {
      *row = &rows[k];
      return 0;
    }
  gen__log_write_severity("ERROR", GEN_MSG("tav_iatp", 4243, "dcode - A%02d"), dcode);
  return IATP_ERR_SYNTAX;
}

bool has_negative(int layer) {
  int neg = 0;
  // A failed query counts as "no negative features", so finish_symbol then leaves the symbol as
  // drawn.
  return dml__f_has_negative(layer, &neg) == 0 && neg;
}

int finish_symbol(int sym_layer, iatp_aperture_struc *rec) {
  // Clear features are merged into plain contours, and small remnants removed, before the symbol
  // is compared with existing ones for reuse.
  if (has_negative(sym_layer)) {
    int n = 0;
    GEN_TRY(dml__fglobal_contourize(sym_layer, 0, 0, 0, 0, &n, 0));
    GEN_TRY(dml__fglobal_clean_islands_holes(sym_layer, 0, 0, kCleanSize, 1, &n, 0));
  }
  int exists = 0, chosen = sym_layer;
  // The layer to use is returned in chosen and may be that of an existing symbol, so the record
  // must refer to chosen and not to sym_layer.
  GEN_TRY(idpf_reuse_symbol(sym_layer, &exists, &chosen));
  *rec = iatp_aperture_struc();
  rec->is_symbol = 1;
  rec->type = IATP_APER_USER;
  rec->spare = -1;
  rec->symbol = chosen;
  return 0;
}

// Drops a half-drawn user symbol.
void unwind_symbol(int sym_layer) {
  iatp_state_struc &s = iatp_state;
  // The layer number stays at -1 until a symbol has been opened, and then there is nothing to
  // close. What gets closed is the parent entity, not the layer itself.
  if (sym_layer > 0) {
    int parent = -1;
    dml_prop_struc p[] = {{"parent", &parent}};
    if (dml__data_getv(sym_layer, p, 1) == 0 && parent > 0) dml__data_close(parent);
  }
  iatp_free_poly();
  s.poly_open = 0;
  s.apr_mode = 0;
  s.layer = s.target_layer;
}

// Defines one aperture from text without its final dot. Pieces are separated by ';' and only the
// first carries the A-code. When apr_mode is set, all shapes go into a new symbol; otherwise the
// single shape's type and sizes become the record. On failure sym_layer tells the caller what to
// unwind.
int define_pieces(const char *start, const char *end, int *dcode, int *sym_layer) {
  iatp_state_struc &s = iatp_state;
  const char *semi = static_cast<const char *>(std::memchr(start, ';', static_cast<size_t>(end - start)));
  const char *seg_end = semi ? semi : end;
  words w{definition_buffer()};
  GEN_TRY(split(start, seg_end, &w));
  if (w.num < 3) return gen__log_internal("num >= 3", __FILE__, __LINE__, IATP_ERR_SYNTAX);
  if (w.e[0].kind != AXY_ELEM_CODE) return IATP_ERR_SYNTAX;
  *dcode = 0;
  int first_shape = 1;
  // Without a leading "A" and number the code stays 0, which iatp_set_dcode refuses at the end.
  // The upper bound keeps the cast within int.
  if ((w.e[0].p[0] == 'A' || w.e[0].p[0] == 'a') && w.e[0].length == 1 && w.e[1].kind == AXY_ELEM_NUMBER &&
      w.e[1].value >= 0 && w.e[1].value < 1e9) {
    *dcode = static_cast<int>(w.e[1].value);
    first_shape = 2;
  }
  if (s.apr_mode) {
    char name[64], valid[DML_NAME_LEN + 1], unique[DML_NAME_LEN + 1];
    // A12 asks for the name "iatp_a12"; the calls below make it valid and then unique within the
    // job, so a second A12 does not collide with the first.
    std::snprintf(name, sizeof name, "iatp_%c%d", 'a', *dcode);
    GEN_TRY(dml__data_get_valid_name(name, valid));
    GEN_TRY(dml__data_duplicate_name(s.job, DML_ENT_TYPE_SYM, valid, unique));
    GEN_TRY(dml__fsym_open(s.job, unique, sym_layer, 1));
    // From here on the shape functions draw into the symbol, since they take their layer from the
    // state.
    s.layer = *sym_layer;
  }
  iatp_aperture_struc rec;
  int sign = 0;
  cursor c{&w, first_shape};
  for (;;) {
    const iatp_shape_row *row = nullptr;
    GEN_TRY(shape_word(c, *dcode, &row, &sign));
    if (row->type == -1) {
      // An outline has no type and size to record, so it is valid only inside a drawn symbol.
      if (!s.apr_mode) return IATP_ERR_SYNTAX;
      GEN_TRY(shape_pol(c, sign));
    } else {
      GEN_TRY(shape_params(c, row->type, row->kind, sign, &rec));
    }
    if (seg_end >= end) break;
    const char *from = seg_end;
    while (from < end && (*from == ';' || *from == '.')) from++;
    // Separators at the end of a definition are allowed and start no further piece.
    if (from >= end) break;
    semi = static_cast<const char *>(std::memchr(from, ';', static_cast<size_t>(end - from)));
    seg_end = semi ? semi : end;
    if (split(from, seg_end, &w) != 0 || w.num < 1) {
      gen__log_write_severity("ERROR", GEN_MSG("tav_iatp", 4265, "dcode - A%02d"), *dcode);
      return IATP_ERR_SYNTAX;
    }
    // Later pieces have no A-code, so reading starts at their first word.
    c = cursor{&w, 0};
  }
  if (s.apr_mode) {
    // Once this succeeds, sym_layer goes back to -1. If the D-code is refused afterwards, the
    // caller's unwinding then leaves the finished, possibly shared, symbol alone.
    GEN_TRY(finish_symbol(*sym_layer, &rec));
    *sym_layer = -1;
    s.apr_mode = 0;
    s.layer = s.target_layer;
  } else {
    // A plain aperture keeps its sign in the record; a drawn one already has it in the polarity of
    // its features.
    rec.sign = static_cast<unsigned char>(sign);
  }
  return iatp_set_dcode(*dcode, rec);
}

// A drawn aperture: a second shape, or a shape that draws.
bool draws(const char *start, const char *end) {
  // A second shape: a letter after a ';', its sign and ':' between (a
  // clear second shape "-CIR" is a second shape too).
  for (const char *p = start; p + 1 < end; p++) {
    if (*p != ';') continue;
    const char *q = p + 1;
    while (q < end && (*q == ';' || *q == ':' || *q == '+' || *q == '-')) q++;
    // "A12:CIR,50;-CIR,20" has a letter behind the ';' and is drawn as a symbol, whereas
    // "A12:CIR,50;" stays a plain circle.
    if (q < end && ((*q >= 'A' && *q <= 'Z') || (*q >= 'a' && *q <= 'z'))) return true;
  }
  for (const char *key : {"REL", "ARC", "REA", "POL", "LNE"})
    if (std::search(start, end, key, key + 3) != end) return true;
  return false;
}

} // namespace

// ---- the D-code table ------------------------------------------------------------

int iatp_set_dcode(int dcode, const iatp_aperture_struc &rec) {
  if (dcode < 10 || dcode > 9999) {
    gen__err_ext(IATP_ERR_SYNTAX, GEN_MSG("tav_iatp", 3485, "%s %d"), "D-code value out of range (10-9999): ", dcode);
    return IATP_ERR_SYNTAX;
  }
  auto &t = iatp_state.dcodes;
  // The code itself is the index. Growing goes 20 entries past it, so D100 gives a size of 121 and
  // the next few codes need no new allocation.
  if (static_cast<size_t>(dcode) >= t.size()) t.resize(static_cast<size_t>(dcode) + 21);
  // Defining a code again destroys its earlier record, so a pointer to the old one must not be
  // held across this call.
  t[static_cast<size_t>(dcode)] = std::make_unique<iatp_aperture_struc>(rec);
  return 0;
}

// clear() destroys the records, and shrink_to_fit() then asks for the table's own memory to be
// given back.
void iatp_free_dcodes() {
  iatp_state.dcodes.clear();
  iatp_state.dcodes.shrink_to_fit();
}

int iatp_read_aperture_block(const char *text, size_t length) {
  std::string t;
  t.reserve(length);
  for (size_t k = 0; k < length; k++) {
    // Skipping 3 here plus the loop's own step passes all four characters of the marker.
    if (k + 4 <= length && iatp_prefix(text + k, text + length, "G04%")) {
      k += 3;
      continue;
    }
    char c = text[k];
    if (c == '*' || c == '%' || white(c)) continue;
    t += c;
  }
  iatp_state_struc &s = iatp_state;
  const char *p = t.data(), *end = p + t.size();
  while (p < end) {
    // Every '.' ends a definition, even one inside a number, so sizes have to be whole numbers of
    // the block's unit. Text left without a dot is a syntax error, but the definitions before it
    // remain in the table.
    const char *dot = static_cast<const char *>(std::memchr(p, '.', static_cast<size_t>(end - p)));
    if (!dot) return IATP_ERR_SYNTAX;
    // The choice is made from the whole definition in advance, because the symbol has to be open
    // before the first shape is read.
    s.apr_mode = draws(p, dot) ? 1 : 0;
    int dcode = 0, sym_layer = -1;
    int st = dot > p ? define_pieces(p, dot, &dcode, &sym_layer) : 0;
    if (st) unwind_symbol(sym_layer);
    s.apr_mode = 0;
    s.layer = s.target_layer;
    // A syntax error costs only that one definition and reading goes on with the next; any other
    // error stops the block.
    if (st != 0 && st != IATP_ERR_SYNTAX) return st;
    p = dot + 1;
  }
  return 0;
}

// ---- parameter statements ------------------------------------------------------------

int iatp_exec_parameter(const iatp_stmt_struc &st) {
  if (st.num > IATP_MAX_WORDS) return gen__log_internal("num <= 5000", __FILE__, __LINE__, IATP_ERR_INTERNAL);
  if (st.num < 3) return 0;
  const tav_axy_elem_struc &w = st.s[2];
  // Statements whose third word does not begin with '%' are not parameters and are passed over
  // without an error.
  if (w.kind != AXY_ELEM_CODE || w.length < 1 || w.p[0] != '%') return 0;
  const char *key = w.p + 1, *end = st.end;
  int count = 0;
  const iatp_stmt_keyword *rows = iatp_stmt_keywords(&count);
  for (int k = 0; k < count; k++) {
    if (!iatp_prefix(key, end, rows[k].name)) continue;
    const char *after = key + std::strlen(rows[k].name);
    // Keywords without a value may have no handler, in which case they are accepted and do
    // nothing.
    if (!rows[k].has_value) return rows[k].handler ? rows[k].handler(after, end) : 0;
    const char *eq = static_cast<const char *>(std::memchr(after, '=', static_cast<size_t>(end - after)));
    if (!eq) return IATP_ERR_SYNTAX;
    const char *v = eq + 1;
    while (v < end && (*v == ' ' || *v == '\t')) v++;
    if (v >= end) return gen__log_internal("ptr < np", __FILE__, __LINE__, IATP_ERR_SYNTAX);
    // No null test is made here, so every table row marked as having a value must also name a
    // handler.
    return rows[k].handler(v, end);
  }
  // An unknown keyword is ignored, not refused.
  return 0;
}

int iatp_kw_mode(const char *v, const char *end) {
  char c = value_char(v, end);
  if (c != 'A' && c != 'I') return IATP_ERR_SYNTAX;
  iatp_state.axy.coord = c == 'I';
  return 0;
}
int iatp_kw_unit(const char *v, const char *end) {
  char c = value_char(v, end);
  if (c != 'I' && c != 'M') return IATP_ERR_SYNTAX;
  // The setting applies to offsets read after it: inches() consults it when XOFS, YOFS, SXOF or
  // SYOF is parsed.
  iatp_state.axy.units = c == 'M';
  return 0;
}
int iatp_kw_zero(const char *v, const char *end) {
  char c = value_char(v, end);
  if (c != 'L' && c != 'N' && c != 'T') return IATP_ERR_SYNTAX;
  iatp_state.axy.zeroes = c == 'L' ? 1 : c == 'N' ? 0 : 2;
  return 0;
}
int iatp_kw_form(const char *v, const char *end) {
  if (!(v < end && *v >= '0' && *v <= '9')) return IATP_ERR_SYNTAX;
  // Anything that is not a digit may stand between the two, so "2.4" and "24" both give 2 and 4.
  // Neither is stored unless both are found.
  const char *d = v + 1;
  while (d < end && !(*d >= '0' && *d <= '9')) d++;
  if (d >= end) return IATP_ERR_SYNTAX;
  iatp_state.axy.nf[0] = *v - '0';
  iatp_state.axy.nf[1] = *d - '0';
  return 0;
}
int iatp_kw_imtp(const char *v, const char *end) {
  // Inside a subfigure the statement is skipped before its value is checked, so even a bad value
  // passes there.
  if (iatp_state.in_subf) return 0;
  char c = value_char(v, end);
  return c == 'N' || c == 'P' ? 0 : IATP_ERR_SYNTAX;
}
int iatp_kw_cros(const char *v, const char *end) {
  char c = value_char(v, end);
  if (c == 'X') return 0;
  if (c == 'Y') return iatp_set_transform(3, 1, 0, 0, 1, 1);
  return IATP_ERR_SYNTAX;
}
int iatp_kw_xscl(const char *v, const char *end) {
  double x = 0;
  GEN_TRY(decimal(v, end, true, &x));
  return iatp_set_transform(0, 0, 0, 0, x, 1);
}
int iatp_kw_yscl(const char *v, const char *end) {
  double x = 0;
  GEN_TRY(decimal(v, end, true, &x));
  return iatp_set_transform(0, 0, 0, 0, 1, x);
}
int iatp_kw_mirr(const char *v, const char *end) {
  switch (value_char(v, end)) {
    // Mirroring in both axes equals a half turn, hence two quarter turns and no mirror flag; Y
    // alone is the mirror plus that half turn.
    case 'B': return iatp_set_transform(2, 0, 0, 0, 1, 1);
    case 'N': return 0;
    case 'X': return iatp_set_transform(0, 1, 0, 0, 1, 1);
    case 'Y': return iatp_set_transform(2, 1, 0, 0, 1, 1);
    default: return IATP_ERR_SYNTAX;
  }
}
int iatp_kw_xofs(const char *v, const char *end) {
  double x = 0;
  GEN_TRY(decimal(v, end, false, &x));
  return iatp_set_transform(0, 0, inches(x), 0, 1, 1);
}
int iatp_kw_yofs(const char *v, const char *end) {
  double x = 0;
  GEN_TRY(decimal(v, end, false, &x));
  return iatp_set_transform(0, 0, 0, inches(x), 1, 1);
}
int iatp_kw_next(const char *v, const char *end) {
  std::string name;   // noted only: chains come from the parameter blocks
  iatp_file_name(v - 1, end, 200, &name);
  return 0;
}
int iatp_kw_sxof(const char *v, const char *end) {
  double x = 0;
  GEN_TRY(decimal(v, end, false, &x));
  iatp_state.scale_cx = inches(x);
  return 0;
}
int iatp_kw_syof(const char *v, const char *end) {
  double x = 0;
  GEN_TRY(decimal(v, end, false, &x));
  iatp_state.scale_cy = inches(x);
  return 0;
}
int iatp_kw_mrge(const char *v, const char *end) {
  // A subfigure keeps the polarity handed down by iatp_translate_subfigure, so its own MRGE must
  // not replace it.
  if (iatp_state.in_subf) return 0;
  char c = value_char(v, end);
  if (c != 'P' && c != 'S') return IATP_ERR_SYNTAX;
  iatp_state.polarity = c == 'S';
  return 0;
}
int iatp_kw_nflg(const char *v, const char *end) {
  char c = value_char(v, end);
  return c == 'M' || c == 'P' ? 0 : IATP_ERR_SYNTAX;
}
int iatp_kw_poex(const char *v, const char *end) { return polygon_list(v, end, IATP_APER_POEX); }
int iatp_kw_poin(const char *v, const char *end) { return polygon_list(v, end, IATP_APER_POIN); }

// Records a subfigure file under an A-code, from a value such as 20,1,"name". The file is not
// opened until the code is used. Subfigures do not nest, so the statement is refused inside one.
int iatp_kw_subf(const char *v, const char *end) {
  iatp_state_struc &s = iatp_state;
  if (s.in_subf) return IATP_ERR_SYNTAX;
  int dcode = 0, code = 0;
  GEN_TRY(plain_int(v, end, &dcode, &v));
  GEN_TRY(acode_range(dcode));
  if (v >= end || *v != ',') return IATP_ERR_SYNTAX;
  GEN_TRY(plain_int(v + 1, end, &code, &v));
  if (code < 0 || code > 7) return IATP_ERR_SYNTAX;
  std::string name;
  if (!iatp_file_name(v, end, 513, &name) || name.size() >= kSubfName || s.dir_path.size() >= kSubfDir)
    return gen__log_internal("strlen(name) < sizeof(record.name)", __FILE__, __LINE__, IATP_ERR_INTERNAL);
  // Swaps 1 with 3 and 5 with 7, which reverses the sense of the quarter turns and leaves the
  // mirror part (4 and above) as it was: code 5 is stored as 7.
  static const int k_turn[8] = {0, 3, 2, 1, 4, 7, 6, 5};
  iatp_aperture_struc rec;
  rec.type = IATP_APER_SUBF;
  rec.subf_code = k_turn[code];
  std::snprintf(rec.name, sizeof rec.name, "%s", name.c_str());
  std::snprintf(rec.path, sizeof rec.path, "%s", s.dir_path.c_str());
  return iatp_set_dcode(dcode, rec) ? IATP_ERR_SYNTAX : 0;
}

int iatp_kw_apr(const char *v, const char *end) {
  if (v < end && *v == ',') {
    int n = 0;
    const char *p = v + 1;
    if (plain_int(p, end, &n, &p) != 0 || p >= end || *p != '.' || n < 3) return IATP_ERR_SYNTAX;
    // The divisor outlives this statement, so a later APR without ",n" reuses it. For
    // "APR,1000.A12:CIR,50." it is 1000 and the circle is 0.05 inch.
    iatp_apr_divisor = n;
    v = p;
  } else if (!(v < end && *v == '.')) {
    return IATP_ERR_SYNTAX;
  } else if (iatp_apr_divisor < 3) {
    return IATP_ERR_SYNTAX;   // no divisor set yet: the sizes would mean nothing
  }
  const char *from = v + 1;
  // Leaves out the last character of the statement, and yields an empty block when nothing follows
  // the dot.
  const char *to = end > from ? end - 1 : from;
  return iatp_read_aperture_block(from, static_cast<size_t>(to - from));
}

// ---- subfigures ------------------------------------------------------------------

int iatp_translate_subfigure(int dcode, double x, double y) {
  iatp_state_struc &s = iatp_state;
  iatp_aperture_struc *rec = iatp_dcode(dcode);
  if (!rec) {
    gen__err_ext(IATP_ERR_DCODE, GEN_MSG("tav_iatp", 4946, "illegal dcode: %d"), dcode);
    return IATP_ERR_DCODE;
  }
  std::string path = std::string(rec->path) + "/" + rec->name;
  if (path.size() >= kSubfPath) return gen__log_internal("strlen(path) < 500", __FILE__, __LINE__, IATP_ERR_INTERNAL);
  iatp_debug(GEN_MSG("tav_iatp", 4952, "Autoplot: translating subf %s\n"), path.c_str());
  int code = rec->subf_code;
  // The caller's whole state is set aside, so the subfigure starts with an empty D-code table and
  // its definitions cannot replace the caller's.
  iatp_state_struc saved = std::move(s);
  s = iatp_state_struc();
  s.job = saved.job;
  s.target_layer = s.layer = saved.target_layer;
  s.dir_path = saved.dir_path;
  s.break_p = saved.break_p;
  iatp_reset_state(path.c_str());
  // The stored code splits into quarter turns and mirror: 7 gives three turns and a mirror. The
  // flash position is added to the caller's offset, and the caller's scale is carried on.
  int st = iatp_set_transform(code % 4, code / 4, saved.offset_x + x, saved.offset_y + y, saved.scale_x,
                              saved.scale_y);
  s.polarity = saved.polarity;
  s.line_base = saved.line;
  s.in_subf = 1;
  // The result is held in st and not returned at once, because the caller's state must be put back
  // on failure as well.
  if (st == 0) st = iatp_translate_file(saved.target_layer, path.c_str(), saved.axy);
  iatp_free_dcodes();
  iatp_free_poly();
  // Only this flag is carried out of the subfigure. It is read before the state is overwritten and
  // then merged with the caller's own.
  unsigned char bad = s.bad_polygon;
  s = std::move(saved);
  s.bad_polygon = static_cast<unsigned char>(s.bad_polygon | bad);
  return st;
}
