// AutoPlot Gerber statements: the statement loop with its lexical rules and
// position report, G, M and D codes, the current point and the image
// transform, and segments, arcs and flashes as features. Surfaces are in
// tav_iatp_poly.cpp; apertures, parameters and subfigures in tav_iatp_aper.cpp.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dml/dml.h"
#include "gen/gen.h"
#include "mat/mat.h"
#include "photoplot/tav_iatp.h"
#include "readers/rd_frame.h"

namespace {

// At this scale a 32-bit coordinate reaches about 211 inches either side of zero, which is the
// limit round_db enforces.
constexpr double kDbPerInch = 10160000.0;
constexpr size_t kProgressChunk = 256 * 1024;

bool unset(double v) { return v == IATP_UNSET; }

// Database units rounded half away from zero; false outside 32 bits.
bool round_db(double v, int *out) {
  // Written as a negated range test so that NaN is refused too. The bounds lie half a unit outside
  // the integer range, so the rounding in the cast cannot overflow.
  if (!(v > -2147483648.5 && v < 2147483647.5)) return false;
  *out = static_cast<int>(v < 0 ? v - 0.5 : v + 0.5);
  return true;
}
bool white(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// First case-insensitive occurrence of key in [from, end), or end.
const char *find_nc(const char *from, const char *end, const char *key) {
  size_t n = std::strlen(key);
  for (const char *p = from; p + n <= end; p++)
    if (iatp_prefix(p, end, key)) return p;
  return end;
}

// Lines counted once over the buffer, forwards only.
struct line_counter {
  const char *buf;
  size_t at = 0;
  int line = 1;
  int of(size_t pos) {
    while (at < pos) {
      const void *nl = std::memchr(buf + at, '\n', pos - at);
      if (!nl) {
        at = pos;
        break;
      }
      line++;
      at = static_cast<size_t>(static_cast<const char *>(nl) - buf) + 1;
    }
    return line;
  }
};

void position_report(const char *buf, size_t start, size_t term) {
  size_t from = start;
  for (size_t k = start; k < term; k++)
    if (buf[k] == '\n') from = k + 1;
  while (from < term && white(buf[from])) from++;
  // The terminator is included, so term must be a valid index; the caller passes length - 1 when
  // it is not. The record starts at the last line break before term, while the position reported
  // is that of the whole statement.
  std::string rec(buf + from, buf + term + 1);
  if (rec.size() > 199) rec.resize(199);
  gen__log_write_severity("ERROR", GEN_MSG("tav_iatp", 966, "File = %s; Position = %d; Last record = %s"),
                          iatp_state.cur_file.c_str(), static_cast<int>(start + 1), rec.c_str());
}

// The words of one statement (Part of the format: letters g, m, d).
int read_words(iatp_stmt_struc *st) {
  // The letter is carried from a code word to the numbers after it: the words G, 54, D, 10 give G
  // = 54 and D = 10.
  char letter = 0;
  bool x_given = false, y_given = false;
  for (int k = 0; k < st->num; k++) {
    const tav_axy_elem_struc &e = st->s[k];
    switch (e.kind) {
      case AXY_ELEM_CODE: {
        // Searched from the back, so the printable character nearest the number decides which code
        // it belongs to.
        for (int c = e.length - 1; c >= 0; c--)
          if (e.p[c] > ' ' && e.p[c] < 127) {
            letter = lower(e.p[c]);
            break;
          }
        break;
      }
      case AXY_ELEM_NUMBER: {
        // Numbers outside the range become -1, the same as a code not given, which also keeps the
        // cast from overflowing.
        int v = e.value >= -1e9 && e.value <= 1e9 ? static_cast<int>(e.value) : -1;
        // Only the first number of each code counts; later ones are ignored once the field is no
        // longer negative.
        if (letter == 'g' && st->G < 0) st->G = v;
        else if (letter == 'm' && st->M < 0) st->M = v;
        else if (letter == 'd' && st->D < 0) st->D = v;
        // A statement starting with G and 4 stops here, so its text is not taken for further codes
        // or coordinates.
        if (k == 1 && letter == 'g' && e.value == 4 && st->s[0].length == 1) return 0;
        break;
      }
      case AXY_ELEM_COORD:
        if (e.has_x) {
          if (x_given) return iatp_syntax("X twice");
          x_given = true;
          st->x = e.x;
        } else {
          st->x = IATP_UNSET;
        }
        if (e.has_y) {
          if (y_given) return iatp_syntax("Y twice");
          y_given = true;
          st->y = e.y;
        } else {
          st->y = IATP_UNSET;
        }
        break;
      case AXY_ELEM_LETTER:
        if (e.letter == 'i') st->i = e.value;
        if (e.letter == 'j') st->j = e.value;
        break;
      default: break;
    }
  }
  return 0;
}

int draw_line(double x0, double y0, double x, double y) {
  iatp_state_struc &s = iatp_state;
  // The aperture must exist even while a polygon is being collected, because the line passes
  // through the same feature call.
  iatp_aperture_struc *a = iatp_dcode(s.cur_dcode);
  if (!a) {
    gen__err_ext(IATP_ERR_DCODE, GEN_MSG("tav_iatp", 2646, "illegal dcode: %d"), s.cur_dcode);
    return IATP_ERR_DCODE;
  }
  int x1, y1, x2, y2;
  GEN_TRY(iatp_transform_point(x0, y0, &x1, &y1));
  GEN_TRY(iatp_transform_point(x, y, &x2, &y2));
  return iatp_add_line_feature(s.layer, x1, y1, x2, y2, s.polarity, a, s.line);
}

int draw_arc(const iatp_stmt_struc &st) {
  iatp_state_struc &s = iatp_state;
  if (unset(st.i) || unset(st.j)) {
    gen__err_ext(IATP_ERR_INTERNAL, GEN_MSG("tav_iatp", 2435, "arc error: I, J values not defined"));
    return IATP_ERR_INTERNAL;
  }
  double r = std::sqrt(st.i * st.i + st.j * st.j);
  // An arc of zero radius draws nothing, but the current point has already moved to its end.
  if (r == 0) return 0;
  bool cw = s.mode == IATP_CW;
  double xc, yc;
  if (s.quadrant == 1) {
    xc = st.x0 + st.i;
    yc = st.y0 + st.j;
  } else {
    if (st.i < 0 || st.j < 0) {
      gen__err_ext(IATP_ERR_INTERNAL, GEN_MSG("tav_iatp", 2459, "Illegal arc"));
      return IATP_ERR_INTERNAL;
    }
    double dx = st.x - st.x0, dy = st.y - st.y0;
    double d = std::sqrt(dx * dx + dy * dy);
    // Coinciding ends have no chord direction; leaving here also avoids the division by d below.
    if (std::fabs(d) < 0.000001) return draw_line(st.x0, st.y0, st.x, st.y);
    double h2 = r * r - d * d / 4, h = 0;
    // A negative value means the chord is longer than the diameter. A shortfall within 0.000001
    // counts as rounding, and the centre then sits at the middle of the chord.
    if (h2 < -0.000001) {
      gen__err_ext(IATP_ERR_INTERNAL, GEN_MSG("tav_iatp", 2492, "Illegal arc"));
      return IATP_ERR_INTERNAL;
    }
    if (std::fabs(h2) >= 0.000001) h = std::sqrt(h2);
    double ux = dx / d, uy = dy / d;
    double mx = (st.x0 + st.x) / 2, my = (st.y0 + st.y) / 2;
    // The centre lies at distance h from the middle of the chord, on the side the turning
    // direction asks for. From (0,0) to (1,1) with radius 1, h is 0.7071 and the clockwise centre
    // is (1,0); counterclockwise it is (0,1).
    xc = cw ? mx + h * uy : mx - h * uy;
    yc = cw ? my - h * ux : my + h * ux;
  }
  iatp_aperture_struc *a = iatp_dcode(s.cur_dcode);
  if (!a) {
    gen__err_ext(IATP_ERR_DCODE, GEN_MSG("tav_iatp", 2509, "illegal dcode: %d"), s.cur_dcode);
    return IATP_ERR_DCODE;
  }
  int pc[6];
  GEN_TRY(iatp_transform_point(xc, yc, &pc[0], &pc[1]));
  GEN_TRY(iatp_transform_point(st.x0, st.y0, &pc[2], &pc[3]));
  GEN_TRY(iatp_transform_point(st.x, st.y, &pc[4], &pc[5]));
  int dir = cw ? 1 : 0;
  // Mirroring reverses the sense of rotation, so the flag flips while the three points go through
  // the ordinary transform.
  if (s.mirror) dir = !dir;
  return iatp_add_arc_feature(s.layer, pc[0], pc[1], pc[2], pc[3], pc[4], pc[5], dir, s.polarity, a, s.line);
}

int flash(double x, double y) {
  iatp_state_struc &s = iatp_state;
  iatp_aperture_struc *a = iatp_dcode(s.cur_dcode);
  // A subfigure gets the point as programmed, before the image transform; the other apertures get
  // it in database units.
  if (a && a->type == IATP_APER_SUBF) return iatp_translate_subfigure(s.cur_dcode, x, y);
  int px, py;
  GEN_TRY(iatp_transform_point(x, y, &px, &py));
  if (!a) {
    gen__err_ext(IATP_ERR_DCODE, GEN_MSG("tav_iatp", 2610, "illegal dcode: %d"), s.cur_dcode);
    return IATP_ERR_DCODE;
  }
  return iatp_add_rot_flash(s.layer, px, py, s.rotate, s.mirror, s.polarity, a, s.line);
}

// Opens the surface of the current aperture when it is a polygon aperture.
void open_polygon_aperture() {
  iatp_state_struc &s = iatp_state;
  iatp_aperture_struc *a = iatp_dcode(s.cur_dcode);
  if (!a) return;
  // An exterior aperture keeps the image polarity and opens an island. An interior one opens with
  // the opposite polarity and no island flag, which iatp_end_polygon treats as a hole outside
  // apr_mode.
  if (a->type == IATP_APER_POEX) iatp_begin_polygon(s.polarity, 1);
  if (a->type == IATP_APER_POIN) iatp_begin_polygon(!s.polarity, 0);
}

int exec_statement(iatp_stmt_struc &st) {
  iatp_state_struc &s = iatp_state;
  GEN_TRY(read_words(&st));
  GEN_TRY(iatp_exec_parameter(st));
  if (st.G >= 0) {
    const iatp_gcode_row *g = iatp_gcode(st.G);
    // The mode is stored before the action is looked at, so it changes even when the action ends
    // the statement.
    if (g->mode >= 0) s.mode = g->mode;
    switch (g->action) {
      // Only this action goes on to the M and D codes and coordinates; the others return, leaving
      // the rest of the statement unexecuted.
      case IATP_G_CONTINUE: break;
      case IATP_G_SELECT: return iatp_select_dcode(st.D);
      case IATP_G_INCH: s.axy.units = 0; return 0;
      case IATP_G_MM: s.axy.units = 1; return 0;
      case IATP_G_QUAD1: s.quadrant = 0; return 0;
      case IATP_G_QUAD4: s.quadrant = 1; return 0;
      case IATP_G_ABS: s.axy.coord = 0; return 0;
      case IATP_G_INC: s.axy.coord = 1; return 0;
      case IATP_G_UNSUPPORTED:
        gen__log_write_severity("ERROR", GEN_MSG("tav_iatp", 2259, "unsupported code - G%02d"), st.G);
        return 0;
      default: return 0;
    }
  }
  if (st.M >= 0) {
    int m = iatp_mcode(st.M);
    if (m == IATP_M_UNSUPPORTED)
      gen__log_write_severity("ERROR", GEN_MSG("tav_iatp", 2295, "unsupported code - M%02d"), st.M);
    if (m == IATP_M_UNSUPPORTED || m == IATP_M_END) return 0;
    if (m == IATP_M_END_PLOT) s.end_seen = 1;
    // An end-of-plot code alone finishes here. With a D code in the same statement the missing
    // terminator is logged and the D code is still carried out.
    if (st.D < 0) return 0;
    gen__log_write_severity("ERROR", GEN_MSG("tav_iatp", 2308, "Missing terminator before code - M%02d"), st.M);
  }
  // Codes from 4 up select an aperture and leave the current point and last_d alone; 0 to 3 are
  // handled as operations below.
  if (st.D >= 4) return iatp_select_dcode(st.D);
  int d = st.D;
  // A bare D code acts at the current point, and coordinates without a code repeat the last one:
  // after D01, a statement with only X and Y draws another line.
  if (unset(st.x) && unset(st.y) && unset(st.i) && unset(st.j)) {
    if (d < 0) return 0;
    s.last_d = d;
  } else if (d < 0) {
    d = s.last_d;
  } else {
    s.last_d = d;
  }
  // The start point must be saved before the current point moves. An axis that was not given keeps
  // its value.
  st.x0 = s.cur_x;
  st.y0 = s.cur_y;
  if (s.axy.coord == 1) {
    if (!unset(st.x)) s.cur_x += st.x;
    if (!unset(st.y)) s.cur_y += st.y;
  } else {
    if (!unset(st.x)) s.cur_x = st.x;
    if (!unset(st.y)) s.cur_y = st.y;
  }
  // From here the end point is absolute in both coordinate modes, so the drawing functions need
  // not test it for unset values.
  st.x = s.cur_x;
  st.y = s.cur_y;
  switch (d) {
    case 1:
      if (s.mode == IATP_CW || s.mode == IATP_CCW) {
        if (!unset(st.i) && unset(st.j)) st.j = 0;
        if (!unset(st.j) && unset(st.i)) st.i = 0;
        return draw_arc(st);
      }
      return draw_line(st.x0, st.y0, st.x, st.y);
    case 2:
      // A move ends the outline drawn so far and opens a new one for the same aperture, so one
      // selection can give several surfaces. With nothing drawn yet, the move just sets the start
      // point.
      if (s.poly_open && !s.poly_s.empty()) {
        GEN_TRY(iatp_end_polygon());
        open_polygon_aperture();
      }
      return 0;
    case 3:
      // Cleared before the flash, so a scaling mode does not act on its position and later draws
      // are straight until another mode is set.
      s.mode = IATP_NONE;
      return flash(st.x, st.y);
    default: return 0;
  }
}

} // namespace

int iatp_syntax(const char *what) {
  (void)what;
  return IATP_ERR_SYNTAX;
}

int iatp_log_error(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  gen__log_write_severity_v("ERROR", fmt, ap);
  va_end(ap);
  // The zero lets a caller return this result as its status and carry on after the error is
  // logged.
  return 0;
}

iatp_aperture_struc *iatp_dcode(int d) {
  const auto &t = iatp_state.dcodes;
  // An index outside the table and an empty slot both give null. The table keeps ownership of the
  // aperture.
  return d >= 0 && static_cast<size_t>(d) < t.size() ? t[static_cast<size_t>(d)].get() : nullptr;
}

int iatp_select_dcode(int d) {
  iatp_state_struc &s = iatp_state;
  // The old polygon must be closed before cur_dcode changes, because its surface is stored under
  // that code. An unknown new code is accepted here and reported when something is drawn with it.
  if (s.poly_open && iatp_end_polygon() != 0) return IATP_ERR_POLYGON;
  s.cur_dcode = d;
  open_polygon_aperture();
  return 0;
}

int iatp_set_transform(int rotate, int mirror, double dx, double dy, double sx, double sy) {
  iatp_state_struc &s = iatp_state;
  if (rotate < 0 || rotate > 3 || mirror < 0 || mirror > 1)
    return gen__log_internal("rotate 0..3 and mirror 0..1", __FILE__, __LINE__, IATP_ERR_INTERNAL);
  if (mirror) {
    s.mirror = !s.mirror;
    // The new transform acts on a point before the one already held, and a mirror reverses the
    // held rotation. With rotation 1 held, adding a mirror gives (0 - 1), brought to 3 by the + 4,
    // since % may be negative.
    s.rotate = ((rotate - s.rotate) % 4 + 4) % 4;
  } else {
    s.rotate = (s.rotate + rotate) % 4;
  }
  s.scale_x *= sx;
  s.scale_y *= sy;
  s.offset_x += dx;
  s.offset_y += dy;
  return 0;
}

int iatp_transform_point(double x, double y, int *ox, int *oy) {
  const iatp_state_struc &s = iatp_state;
  // The order is fixed: scaling about the centre, rotation and mirror, offset, mode factor, then
  // database units. With rotation 1, unit scale and an X offset of 0.5, the point (1,2) becomes
  // (2,-1), then (2.5,-1), and is stored as 25400000 and -10160000.
  double x1 = (x - s.scale_cx) * s.scale_x + s.scale_cx;
  double y1 = (y - s.scale_cy) * s.scale_y + s.scale_cy;
  double tx, ty;
  switch (s.rotate + 4 * s.mirror) {
    case 1: tx = y1, ty = -x1; break;
    case 2: tx = -x1, ty = -y1; break;
    case 3: tx = -y1, ty = x1; break;
    case 4: tx = -x1, ty = y1; break;
    case 5: tx = -y1, ty = -x1; break;
    case 6: tx = x1, ty = -y1; break;
    case 7: tx = y1, ty = x1; break;
    default: tx = x1, ty = y1; break;
  }
  tx += s.offset_x;
  ty += s.offset_y;
  // Applied after the offset, so a scaling mode multiplies the offset as well.
  double k = s.mode == IATP_X10 ? 10 : s.mode == IATP_X100 ? 100 : s.mode == IATP_X0_1 ? 0.1
             : s.mode == IATP_X0_01 ? 0.01 : 1;
  return round_db(tx * k * kDbPerInch, ox) && round_db(ty * k * kDbPerInch, oy) ? 0 : IATP_ERR_SYNTAX;
}

int iatp_aperture_symbol(iatp_aperture_struc *a, int *sym_type, int *sym) {
  // The symbol is resolved once per aperture. A failure below leaves sym_known unset, so the next
  // use tries again.
  if (a->sym_known) {
    *sym_type = a->sym_type;
    *sym = a->sym;
    return 0;
  }
  if (a->is_symbol) {
    *sym_type = DML_F_SYM_LIB;
    *sym = a->symbol;
  } else if (a->type == IATP_APER_POEX || a->type == IATP_APER_POIN) {
    *sym_type = DML_F_SYM_ROUND;
    *sym = 0;
  } else {
    dml_fsymlib_struc d{};
    switch (a->type) {
      case 0: d.type = DML_FSYMLIB_TYPE_ROUND; d.p[0] = a->size[0]; break;
      case 1: d.type = DML_FSYMLIB_TYPE_SQUARE; d.p[0] = a->size[0]; break;
      case 2: d.type = DML_FSYMLIB_TYPE_RECT; d.p[0] = a->size[0]; d.p[1] = a->size[1]; break;
      case 6: d.type = DML_FSYMLIB_TYPE_DIAMOND; d.p[0] = a->size[0]; d.p[1] = a->size[1]; break;
      default: return gen__log_internal("aperture type", __FILE__, __LINE__, IATP_ERR_INTERNAL);
    }
    // Only plain shapes reach the library call; symbol and polygon apertures already have their
    // answer.
    GEN_TRY(dml__fsymlib_create(iatp_state.job, &d, sym_type, sym));
  }
  a->sym_known = true;
  a->sym_type = *sym_type;
  a->sym = *sym;
  return 0;
}

namespace {

dml_feat_struc feature(int type, int sym_type, int sym, int polarity) {
  dml_feat_struc f{};
  f.flags.type = static_cast<unsigned>(type);
  f.flags.sym_type = static_cast<unsigned>(sym_type);
  f.sym = sym;
  f.flags.polarity = polarity ? 1 : 0;
  f.flags.dcode = iatp_state.apr_mode ? 0 : static_cast<unsigned>(iatp_state.cur_dcode) & 0xfffu;
  // The feature has no index in a layer yet.
  f.ind = -1;
  return f;
}

} // namespace

int iatp_add_line_feature(int layer, int x1, int y1, int x2, int y2, int polarity, iatp_aperture_struc *a,
                          int line) {
  iatp_state_struc &s = iatp_state;
  int sym_type = 0, sym = 0;
  GEN_TRY(iatp_aperture_symbol(a, &sym_type, &sym));
  dml_feat_struc f = feature(DML_F_TYPE_LINE, sym_type, sym, polarity);
  f.xs = x1, f.ys = y1, f.xe = x2, f.ye = y2;
  // Tested before the square handling, since an outline needs the plain centre line and not the
  // shape drawn along it.
  if (s.poly_open) return iatp_add_poly_shape(f);
  // Only a sloped line with a square symbol is replaced; horizontal and vertical ones are emitted
  // as they are.
  if (!s.apr_mode && sym_type == DML_F_SYM_SQUARE && sym > 0 && s.brk_diag_sqrs && x1 != x2 && y1 != y2) {
    if (s.diag_type == 2) {
      mat_point_struc p1{x1, y1}, p2{x2, y2};
      mat_shape_struc shape{};
      // The width is made odd: a symbol of 100 is passed as 101, and 101 stays 101.
      GEN_TRY(mat__trans_sqr_line_pointed_shape(&p1, &p2, (sym / 2) * 2 + 1, &shape));
      if (shape.type != MAT_SHAPE_CONT) {
        mat__shape_free(&shape);
        return gen__log_internal("shape.type == MAT_SHAPE_CONT", __FILE__, __LINE__, IATP_ERR_INTERNAL);
      }
      dml_feat_struc surf = feature(DML_F_TYPE_SURFACE, 0, 0, polarity);
      // The surface borrows the contour from shape, so shape is freed only after the emit, whose
      // status is kept meanwhile.
      surf.cont = shape.cont.cont;
      int st = rd::emit(layer, surf, line);
      mat__shape_free(&shape);
      return st;
    }
    // Two zero-length square lines keep the corners at the ends, and a round line of the same
    // symbol number then joins them.
    for (int end = 0; end < 2; end++) {
      dml_feat_struc sq = f;
      sq.xs = sq.xe = end ? x2 : x1;
      sq.ys = sq.ye = end ? y2 : y1;
      GEN_TRY(rd::emit(layer, sq, line));
    }
    // Changed after the loop, because the end pieces are copies of f and must stay square.
    f.flags.sym_type = DML_F_SYM_ROUND;
  }
  return rd::emit(layer, f, line);
}

int iatp_add_arc_feature(int layer, int xc, int yc, int xs, int ys, int xe, int ye, int cw, int polarity,
                         iatp_aperture_struc *a, int line) {
  int sym_type = 0, sym = 0;
  GEN_TRY(iatp_aperture_symbol(a, &sym_type, &sym));
  dml_feat_struc f = feature(DML_F_TYPE_ARC, sym_type, sym, polarity);
  f.xs = xs, f.ys = ys, f.xe = xe, f.ye = ye, f.xc = xc, f.yc = yc;
  f.flags.cw = cw ? 1 : 0;
  if (iatp_state.poly_open) return iatp_add_poly_shape(f);
  return rd::emit(layer, f, line);
}

int iatp_add_rot_flash(int layer, int x, int y, int rotate, int mirror, int polarity, iatp_aperture_struc *a,
                       int line) {
  if (mirror < 0 || mirror > 1 || rotate < 0 || rotate > 3)
    return gen__log_internal("rotate 0..3 and mirror 0..1", __FILE__, __LINE__, IATP_ERR_INTERNAL);
  int sym_type = 0, sym = 0;
  GEN_TRY(iatp_aperture_symbol(a, &sym_type, &sym));
  // Unlike lines and arcs, a pad goes to the layer even while a polygon is open.
  dml_feat_struc f = feature(DML_F_TYPE_PAD, sym_type, sym, polarity);
  f.x = x, f.y = y;
  // The image turns first and mirrors after; a pad mirrors first, so a
  // mirrored pad turns the other way round.
  f.flags.orient = static_cast<unsigned>(mirror ? (4 - rotate) % 4 : rotate);
  // With rotate 1 and mirror 1 the orientation set above is 3; with rotate 0 the % 4 turns 4 back
  // into 0.
  f.flags.mirror = static_cast<unsigned>(mirror);
  return rd::emit(layer, f, line);
}

int iatp_exec_statements(const char *buf, size_t length) {
  iatp_state_struc &s = iatp_state;
  if (!GEN_PTR_OK(buf) || s.cur_file.empty())
    return gen__log_internal("cur_file && buf", __FILE__, __LINE__, IATP_ERR_INTERNAL);
  // One words buffer for a file and one for the subfigure file it flashes,
  // kept from file to file (a subfigure may be flashed many times).
  static std::vector<tav_axy_elem_struc> buffers[2];
  // A flash can run a subfigure while the calling statement still points into the first buffer, so
  // the two must not share one.
  std::vector<tav_axy_elem_struc> &words = buffers[s.in_subf ? 1 : 0];
  try {
    if (words.size() < static_cast<size_t>(IATP_MAX_WORDS)) words.resize(IATP_MAX_WORDS);
  } catch (const std::exception &) {
    return IATP_ERR_MEMORY;
  }
  line_counter lines{buf};
  int stop = 0;
  rd::progress bar("Gerber Auto Plot ...", length, kProgressChunk, &stop, s.break_p != nullptr && !s.in_subf);
  // Read once, so a separator changed by a statement takes effect only at the next call.
  const char sep = s.axy.sep ? s.axy.sep : '*';
  size_t pos = 0;
  while (pos < length) {
    while (pos < length && white(buf[pos])) pos++;
    if (pos >= length) break;
    size_t start = pos, term = 0, split_end = 0;
    const char *stmt_end = nullptr;
    if (iatp_prefix(buf + pos, buf + length, "G04%APR")) {
      // The whole block up to its end mark is one statement. With the mark at 50, term is 58, its
      // last character, and pos is 60, past the separator. Without an end mark the text is handled
      // like any other statement.
      const char *eoa = find_nc(buf + pos + 7, buf + length, "G04%EOA.%");
      if (eoa != buf + length) {
        term = static_cast<size_t>(eoa - buf) + 8;
        stmt_end = eoa;
        split_end = start + 7;
        pos = term + 2;
      }
    }
    if (!stmt_end) {
      char c = buf[pos];
      if (c == '%' || c == '[') {
        // A bracketed block at the start of a statement is passed over whole; without its closing
        // character the rest of the buffer is passed over.
        const void *close = std::memchr(buf + pos + 1, c == '%' ? '%' : ']', length - pos - 1);
        pos = close ? static_cast<size_t>(static_cast<const char *>(close) - buf) + 1 : length;
        continue;
      }
      const void *p = std::memchr(buf + pos, sep, length - pos);
      // Text after the last separator is not executed.
      if (!p) break;
      term = static_cast<size_t>(static_cast<const char *>(p) - buf);
      pos = term + 1;
      if (term == start) continue;
      stmt_end = buf + term;
      split_end = term;
      // A comment or parameter statement: its words are the code and the
      // first character of the text; the handlers read the text itself.
      if (iatp_prefix(buf + start, stmt_end, "G04") && !(start + 3 < term && buf[start + 3] >= '0' &&
                                                          buf[start + 3] <= '9')) {
        // For "G04 HELLO*" starting at 0, k stops at 4 and split_end is 5, so only "G04 H" is
        // split into words. A digit after G04 makes it a different code, which is split in full.
        size_t k = start + 3;
        while (k < term && (buf[k] == ' ' || buf[k] == '\t')) k++;
        split_end = k < term ? k + 1 : term;
      }
    }
    // Counted at the terminator, so a statement spread over several lines reports its last one.
    s.line = s.line_base + lines.of(term);
    iatp_stmt_struc st;
    st.s = words.data();
    st.end = stmt_end;
    int status = tav__axy_break_string(buf + start, split_end - start, &s.axy, "ij", words.data(), IATP_MAX_WORDS,
                                       &st.num, AXY_SPLIT_DB);
    if (status) status = IATP_ERR_SYNTAX;
    if (!status && st.num > 0) status = exec_statement(st);
    // The first failing statement ends the run, and its text is reported before the status goes
    // back.
    if (status) {
      position_report(buf, start, term < length ? term : length - 1);
      return status;
    }
    if (bar.at(pos, "")) {
      // A stop by the user returns 0 like a normal end; only the flag behind break_p tells them
      // apart.
      if (s.break_p) *s.break_p = 1;
      return 0;
    }
  }
  return 0;
}
