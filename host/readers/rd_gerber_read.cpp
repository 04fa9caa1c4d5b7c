// Gerber reader, 274X and RS-274D: the common subset of the format into
// features of the target layer (format and unit statements, circle,
// rectangle, obround and polygon apertures, linear and circular draws,
// flashes, regions as surfaces, polarity and step-and-repeat). RS-274D
// D-codes take their symbols from the entry's aperture wheel; aperture
// macros are evaluated in rd_gerber_macro.cpp. Recognition is in rd_gerber.cpp.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dml/dml.h"
#include "dml/dml_fsym.h"
#include "gen/gen.h"
#include "mat/mat.h"
#include "readers/rd_gerber_macro.h"
#include "readers/rd_util.h"
#include "readers/readers.h"
#include "tav_inp.h"

namespace {

constexpr int kMaxDcode = 4095;              // the feature record keeps 12 bits
constexpr size_t kProgressChunk = 256 * 1024;  // bytes of file per progress step

struct aperture {
  bool defined = false;   // a symbol was made; else features carry an undefined D-code
  int sym_type = DML_F_SYM_ROUND;
  int sym = 0;
  int orient = 0;         // wheel D-codes: quarter turns and mirror of flashes
  int mirror = 0;
};

// A feature added since a step-and-repeat block began is repeated at its end.
struct sr_block {
  bool open = false;
  int nx = 1, ny = 1;
  int dx = 0, dy = 0;
  int first = 0;   // feature count when the block began
};

struct reader {
  int job = -1;
  int lyr = -1;
  int whl = -1;        // aperture wheel of RS-274D files, -1 none
  const char *path = "";
  tav_axy_struc axy;   // number format in force
  int units = 0;       // 0 inch, 1 mm
  int x = 0, y = 0;    // current point, database units
  int interp = 1;      // 1 linear, 2 clockwise, 3 counter-clockwise
  bool multi_quadrant = false;
  bool region = false;
  int polarity = 0;    // 1 clear (negative)
  int dcode = -1;      // selected aperture
  int last_op = 0;     // modal operation of old files (D01/D02/D03)
  long line = 1;       // source line of the statement being read
  std::map<int, aperture> apertures;
  std::map<std::string, std::string> macros;   // name -> body
  std::vector<mat_shape_struc> contour;   // edges of the region contour being drawn
  sr_block sr;
  int features = 0;      // features in the target layer, those of earlier inputs included
  bool flagged = false;   // the entry's udcode_flag: illegal polygons, unread apertures
  std::set<std::string> warned;
  std::string error;      // first syntax error
};

void warn_once(reader &r, const std::string &what) {
  if (!r.warned.insert(what).second) return;
  gen__log_write_severity("WARNING", "%s - %s\n", what.c_str(), r.path);
}

bool syntax(reader &r, const std::string &what) {
  if (r.error.empty()) {
    char buf[64];
    std::snprintf(buf, sizeof buf, " (line %ld)", r.line);
    r.error = what + buf;
  }
  return false;
}

// Records the syntax error and lets the caller go on to the end of the
// statement; the read stops there.
int fail(reader &r, const std::string &what) {
  syntax(r, what);
  return 0;
}

int clamp_dcode(int d) { return d >= 0 && d <= kMaxDcode ? d : 0; }

int add_feature(reader &r, dml_feat_struc &f) {
  f.flags.polarity = r.polarity;
  int ind = -1;
  GEN_TRY(dml__f_add(r.lyr, &f, &ind, 0));
  GEN_TRY(dml__f_set_text_ind(r.lyr, ind, static_cast<int>(r.line)));
  r.features++;
  return 0;
}

// The aperture of D-code d: defined by the file, else taken from the wheel.
int find_aperture(reader &r, int d, const aperture **a) {
  auto it = r.apertures.find(d);
  if (it == r.apertures.end() && r.whl != -1) {
    dcode_struc rec{};
    int found = 0;
    GEN_TRY(dml__whl_get_dcode(r.whl, d, &rec, &found));
    aperture w;
    if (found && rec.sym_type >= 0) {
      w.defined = true;
      w.sym_type = rec.sym_type;
      w.sym = rec.sym;
      w.orient = rec.angle & 3;
      w.mirror = rec.mirror ? 1 : 0;
    }
    it = r.apertures.emplace(d, w).first;
  }
  *a = it == r.apertures.end() ? nullptr : &it->second;
  return 0;
}

void set_symbol(const aperture *a, int dcode, dml_feat_struc &f) {
  f.flags.dcode = clamp_dcode(dcode);
  if (a && a->defined) {
    f.flags.sym_type = a->sym_type;
    f.sym = a->sym;
    if (f.flags.type == DML_F_TYPE_PAD) {
      f.flags.orient = a->orient;
      f.flags.mirror = a->mirror;
    }
  } else {
    f.flags.sym_type = DML_F_SYM_ROUND;   // a round of size 0: an undefined D-code
    f.sym = 0;
  }
}

// ---- apertures ---------------------------------------------------------------

// Numbers of "C,0.5X0.25": the parameters after the comma, split at 'X'.
bool aperture_params(reader &r, const std::string &s, std::vector<std::string> *out) {
  out->clear();
  size_t comma = s.find(',');
  if (comma == std::string::npos) return true;
  size_t start = comma + 1;
  while (start <= s.size()) {
    size_t x = s.find('X', start);
    std::string w = s.substr(start, x == std::string::npos ? std::string::npos : x - start);
    if (w.empty()) return syntax(r, "empty aperture parameter");
    out->push_back(w);
    if (x == std::string::npos) break;
    start = x + 1;
  }
  return true;
}

bool param_db(reader &r, const std::string &w, int *v) {
  if (!rd::decimal_to_db(w.c_str(), w.size(), r.units, v)) return syntax(r, "bad aperture size " + w);
  return true;
}

// A standard symbol for the aperture; an aperture of zero size draws
// nothing and gets the null symbol. A shape the symbol library refuses is
// a syntax error of the file.
int make_standard(reader &r, dml_fsymlib_struc d, aperture *a, bool *ok) {
  bool zero = d.p[0] == 0 || ((d.type == DML_FSYMLIB_TYPE_RECT || d.type == DML_FSYMLIB_TYPE_OVAL) && d.p[1] == 0);
  if (zero) d = dml_fsymlib_struc{DML_FSYMLIB_TYPE_NULL, {0}};
  if (dml__fsymlib_create(r.job, &d, &a->sym_type, &a->sym) != 0) {
    *ok = syntax(r, "aperture that cannot be made");
    return 0;
  }
  a->defined = true;
  return 0;
}

// A regular polygon of n corners on a circle of outer diameter, the first
// corner at rot degrees counter-clockwise: a user symbol holding the surface.
int make_polygon(reader &r, int diameter, int corners, double rot, aperture *a, bool *ok) {
  if (diameter == 0) return make_standard(r, dml_fsymlib_struc{DML_FSYMLIB_TYPE_NULL, {0}}, a, ok);
  char name[DML_NAME_LEN + 1];
  std::snprintf(name, sizeof name, "gbr_poly_%d_%d_%d", diameter, corners, static_cast<int>(std::lround(rot * 1000)));
  int sym_lyr = -1;
  GEN_TRY(dml__fsym_open(r.job, name, &sym_lyr, 1));
  int count = 0;
  GEN_TRY(dml__f_count(sym_lyr, &count));
  if (count == 0) {
    std::vector<mat_point_struc> pts(corners + 1);
    const double pi = std::acos(-1.0);
    for (int k = 0; k < corners; k++) {
      double ang = (rot + 360.0 * k / corners) * pi / 180.0;
      pts[k].x = static_cast<int>(std::lround(diameter / 2.0 * std::cos(ang)));
      pts[k].y = static_cast<int>(std::lround(diameter / 2.0 * std::sin(ang)));
    }
    pts[corners] = pts[0];
    dml_feat_struc f{};
    int s = dml__f_create_lsurface(&f, pts.data(), corners + 1);
    if (s == 0) s = dml__f_add(sym_lyr, &f, nullptr, 0);
    dml__f_free(&f, 1);
    if (s) {
      *ok = syntax(r, "aperture that cannot be made");
      return 0;
    }
  }
  a->sym_type = DML_F_SYM_LIB;
  a->sym = sym_lyr;
  a->defined = true;
  return 0;
}

// %ADD<n><template>[,<params>]*%
int define_aperture(reader &r, const std::string &s, bool *ok) {
  *ok = true;
  size_t i = 3;
  int d = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && d <= 100000000) d = d * 10 + (s[i++] - '0');
  if (i == 3 || d < 10 || (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))) {
    *ok = syntax(r, "bad aperture number");
    return 0;
  }
  size_t comma = s.find(',', i);
  std::string tmpl = s.substr(i, comma == std::string::npos ? std::string::npos : comma - i);
  std::vector<std::string> p;
  if (!aperture_params(r, s, &p)) {
    *ok = false;
    return 0;
  }
  aperture a;
  std::vector<int> v(p.size());
  auto sizes = [&](size_t n) {
    if (p.size() < n) return syntax(r, "aperture " + tmpl + " needs " + std::to_string(n) + " parameters");
    for (size_t k = 0; k < p.size() && k < 2; k++)
      if (!param_db(r, p[k], &v[k])) return false;
    return true;
  };
  bool hole = false;
  if (tmpl == "C") {
    if (!(*ok = sizes(1))) return 0;
    hole = p.size() > 1;
    if (!hole) {
      dml_fsymlib_struc sd{DML_FSYMLIB_TYPE_ROUND, {v[0]}};
      GEN_TRY(make_standard(r, sd, &a, ok));
    }
  } else if (tmpl == "R" || tmpl == "O") {
    if (!(*ok = sizes(2))) return 0;
    hole = p.size() > 2;
    if (!hole) {
      dml_fsymlib_struc sd{};
      if (v[0] == v[1]) sd = {tmpl == "R" ? DML_FSYMLIB_TYPE_SQUARE : DML_FSYMLIB_TYPE_ROUND, {v[0]}};
      else sd = {tmpl == "R" ? DML_FSYMLIB_TYPE_RECT : DML_FSYMLIB_TYPE_OVAL, {v[0], v[1]}};
      GEN_TRY(make_standard(r, sd, &a, ok));
    }
  } else if (tmpl == "P") {
    if (p.size() < 2) {
      *ok = syntax(r, "aperture P needs 2 parameters");
      return 0;
    }
    int dia = 0, corners = 0;
    double rot = 0;
    if (!param_db(r, p[0], &dia) || std::sscanf(p[1].c_str(), "%d", &corners) != 1 || corners < 3 || corners > 12 ||
        (p.size() > 2 && (std::sscanf(p[2].c_str(), "%lf", &rot) != 1 || !std::isfinite(rot)))) {
      *ok = syntax(r, "bad polygon aperture");
      return 0;
    }
    hole = p.size() > 3;
    rot = std::fmod(rot, 360.0);   // whole turns change nothing; the symbol name holds the rest
    if (!hole) GEN_TRY(make_polygon(r, dia, corners, rot, &a, ok));
    if (!*ok) return 0;
  } else if (r.macros.count(tmpl)) {
    std::vector<double> values;
    for (const std::string &w : p) {
      char *end = nullptr;
      double x = std::strtod(w.c_str(), &end);
      if (end == w.c_str() || *end || !std::isfinite(x)) {
        *ok = syntax(r, "bad macro parameter " + w);
        return 0;
      }
      values.push_back(x);
    }
    bool supported = true;
    std::string error;
    GEN_TRY(rd::macro_symbol(r.job, tmpl, r.macros[tmpl], values, r.units, &a.sym_type, &a.sym, &supported, &error));
    if (!error.empty()) {
      *ok = syntax(r, error);
      return 0;
    }
    if (supported) a.defined = true;
    else warn_once(r, "aperture macro " + tmpl + " uses primitives that are not read: its D-codes stay undefined");
  } else {
    *ok = syntax(r, "unknown aperture template " + tmpl);
    return 0;
  }
  if (hole) warn_once(r, "apertures with holes are not read: their D-codes stay undefined");
  if (!a.defined) r.flagged = true;
  r.apertures[d] = a;
  return 0;
}

// ---- parameters ----------------------------------------------------------------

bool format_statement(reader &r, const std::string &s) {
  // FS[L|T|D][A|I]...X<i><d>Y<i><d>
  size_t i = 2;
  for (; i < s.size() && s[i] != 'X'; i++) {
    // Nn, Gn, Dn, Mn of old statements: digit counts of other words.
    if (i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
      i++;
      continue;
    }
    if (s[i] == 'L') r.axy.zeroes = 1;
    else if (s[i] == 'T') r.axy.zeroes = 2;
    else if (s[i] == 'D') r.axy.zeroes = 0;
    else if (s[i] == 'A') r.axy.coord = 0;
    else if (s[i] == 'I') r.axy.coord = 1;
  }
  if (i + 2 >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i + 1])) ||
      !std::isdigit(static_cast<unsigned char>(s[i + 2])) || s[i + 1] == '0' || s[i + 2] == '0')
    return syntax(r, "bad format statement " + s);
  r.axy.nf[0] = s[i + 1] - '0';
  r.axy.nf[1] = s[i + 2] - '0';
  r.axy.decimal = 0;
  return true;
}

int end_step_repeat(reader &r);

int step_repeat(reader &r, const std::string &s, bool *ok) {
  *ok = true;
  GEN_TRY(end_step_repeat(r));
  if (s == "SR") return 0;
  int nx = 1, ny = 1, dx = 0, dy = 0;
  for (size_t i = 2; i < s.size();) {
    char c = s[i++];
    size_t j = i;
    while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == '.' || s[j] == '-' || s[j] == '+')) j++;
    std::string w = s.substr(i, j - i);
    i = j;
    if (c == 'X') nx = std::atoi(w.c_str());
    else if (c == 'Y') ny = std::atoi(w.c_str());
    else if (c == 'I' && !param_db(r, w, &dx)) { *ok = false; return 0; }
    else if (c == 'J' && !param_db(r, w, &dy)) { *ok = false; return 0; }
  }
  if (nx < 1 || ny < 1 || static_cast<long>(nx) * ny > 100000) {
    *ok = syntax(r, "bad step and repeat " + s);
    return 0;
  }
  r.sr = sr_block{true, nx, ny, dx, dy, r.features};
  return 0;
}

// Moves a line, pad, arc or surface of this reader by t's target.
int shift_feature(dml_feat_struc *f, const mat_trans_struc *t) {
  auto move = [&](int *v, int d) {
    long long m = static_cast<long long>(*v) + d;
    if (m > INT32_MAX || m < INT32_MIN) return false;
    *v = static_cast<int>(m);
    return true;
  };
  if (f->flags.type == DML_F_TYPE_SURFACE) return f->cont ? mat__cont_trans(f->cont, t) : 0;
  bool ok = move(&f->xs, t->target_x) && move(&f->ys, t->target_y);
  if (f->flags.type == DML_F_TYPE_LINE || f->flags.type == DML_F_TYPE_ARC)
    ok = ok && move(&f->xe, t->target_x) && move(&f->ye, t->target_y);
  if (f->flags.type == DML_F_TYPE_ARC) ok = ok && move(&f->xc, t->target_x) && move(&f->yc, t->target_y);
  return ok ? 0 : RD_ERR_SYNTAX;
}

// Repeats the features of the open block at the block's offsets.
int end_step_repeat(reader &r) {
  if (!r.sr.open) return 0;
  sr_block b = r.sr;
  r.sr.open = false;
  int last = r.features;
  for (int iy = 0; iy < b.ny; iy++)
    for (int ix = 0; ix < b.nx; ix++) {
      if (ix == 0 && iy == 0) continue;
      mat_trans_struc t{};
      long long tx = static_cast<long long>(ix) * b.dx, ty = static_cast<long long>(iy) * b.dy;
      if (tx > INT32_MAX || tx < INT32_MIN || ty > INT32_MAX || ty < INT32_MIN) return fail(r, "step and repeat out of range");
      t.target_x = static_cast<int>(tx);
      t.target_y = static_cast<int>(ty);
      for (int k = b.first; k < last; k++) {
        dml_feat_struc f{};
        GEN_TRY(dml__f_get_fn(r.lyr, k, &f, __FILE__, __LINE__));
        int s = shift_feature(&f, &t);
        if (s == RD_ERR_SYNTAX) {
          dml__f_free(&f, 1);
          return fail(r, "step and repeat out of range");
        }
        int ind = -1;
        if (s == 0) s = dml__f_add(r.lyr, &f, &ind, 0);
        if (s == 0) s = dml__f_set_text_ind(r.lyr, ind, f.text_ind);
        dml__f_free(&f, 1);
        GEN_TRY(s);
        r.features++;
      }
    }
  return 0;
}

// One parameter statement of a %...% block; macro bodies arrive whole.
int parameter(reader &r, const std::string &s, bool *ok) {
  *ok = true;
  if (s.compare(0, 2, "FS") == 0) *ok = format_statement(r, s);
  else if (s == "MOIN") r.units = 0;
  else if (s == "MOMM") r.units = 1;
  else if (s.compare(0, 3, "ADD") == 0) return define_aperture(r, s, ok);
  else if (s.compare(0, 2, "AM") == 0) {
    size_t star = s.find('*');
    std::string name = s.substr(2, star == std::string::npos ? std::string::npos : star - 2);
    r.macros[name] = star == std::string::npos ? std::string() : s.substr(star + 1);
  }
  else if (s == "LPD") r.polarity = 0;
  else if (s == "LPC") r.polarity = 1;
  else if (s.compare(0, 2, "SR") == 0) return step_repeat(r, s, ok);
  else if (s == "IPNEG") warn_once(r, "negative image polarity is not applied");
  else if ((s.compare(0, 2, "OF") == 0 && s != "OFA0B0" && s != "OFA0.0B0.0") ||
           (s.compare(0, 2, "SF") == 0 && s != "SFA1B1" && s != "SFA1.0B1.0") ||
           (s.compare(0, 2, "MI") == 0 && s != "MIA0B0") || (s.compare(0, 2, "IR") == 0 && s != "IR0"))
    warn_once(r, "image statement " + s.substr(0, 2) + " is not applied");
  // IP, LN, TF, TA, TO, TD, AS, IN and other statements change no geometry.
  return 0;
}

// ---- drawing -------------------------------------------------------------------

bool coordinate(reader &r, const std::string &w, int base, bool incremental_allowed, int *v) {
  if (!rd::coord_to_db(w.c_str(), w.size(), r.axy, r.units, v)) return syntax(r, "bad coordinate " + w);
  if (incremental_allowed && r.axy.coord == 1) {
    long long sum = static_cast<long long>(base) + *v;
    if (sum > INT32_MAX || sum < INT32_MIN) return syntax(r, "coordinate out of range");
    *v = static_cast<int>(sum);
  }
  return true;
}

// Centre of an arc from start (xs, ys) to (xe, ye) with offsets i, j. In
// single-quadrant mode the offsets are unsigned: the signs are chosen so the
// centre lies equally far from both ends and the arc stays within 90 degrees.
bool arc_centre(const reader &r, int xe, int ye, int i, int j, int *xc, int *yc) {
  auto fits = [](double v) { return v >= INT32_MIN && v <= INT32_MAX; };
  if (r.multi_quadrant) {
    double cx = static_cast<double>(r.x) + i, cy = static_cast<double>(r.y) + j;
    if (!fits(cx) || !fits(cy)) return false;
    *xc = static_cast<int>(cx);
    *yc = static_cast<int>(cy);
    return true;
  }
  double best = -1;
  const int si[] = {1, -1, 1, -1}, sj[] = {1, 1, -1, -1};
  for (int k = 0; k < 4; k++) {
    double cx = r.x + si[k] * std::fabs(static_cast<double>(i)), cy = r.y + sj[k] * std::fabs(static_cast<double>(j));
    if (!fits(cx) || !fits(cy)) continue;
    double d = std::fabs(std::hypot(r.x - cx, r.y - cy) - std::hypot(xe - cx, ye - cy));
    double a0 = std::atan2(r.y - cy, r.x - cx), a1 = std::atan2(ye - cy, xe - cx);
    double sweep = r.interp == 3 ? a1 - a0 : a0 - a1;
    while (sweep < 0) sweep += 2 * std::acos(-1.0);
    if (sweep > std::acos(-1.0) / 2 + 1e-6) d += 1e12;
    if (best < 0 || d < best) {
      best = d;
      *xc = static_cast<int>(cx);
      *yc = static_cast<int>(cy);
    }
  }
  return best >= 0;
}

int close_contour(reader &r) {
  if (r.contour.empty()) return 0;
  std::vector<mat_shape_struc> edges;
  edges.swap(r.contour);
  if (edges.size() < 2) {
    warn_once(r, "region contours of fewer than two edges are dropped");
    r.flagged = true;
    return 0;
  }
  mat_cont_struc *poly = nullptr, *cont = nullptr;
  int s = mat__poly_create_fn(static_cast<int>(edges.size()) + 2, &poly, __FILE__, __LINE__);
  if (s == 0) s = mat__poly_add_mat_shapes(&poly, edges.data(), static_cast<int>(edges.size()));
  if (s == 0) s = mat__poly_close(&poly);
  if (s == 0) s = mat__cont_create_fn(static_cast<int>(edges.size()) + 4, &cont, __FILE__, __LINE__);
  if (s == 0) s = mat__cont_add_poly(&cont, poly);
  if (poly) mat__poly_free(poly);
  if (s == 0) s = mat__cont_make_inh(&cont);
  int kind = MAT_CONT_EMPTY;
  if (s == 0 && cont && mat__cont_get_type(cont, &kind) == 0 && kind == MAT_CONT_EMPTY) s = MAT_ERR_GEOM;
  // Contours that cross themselves or enclose nothing are illegal polygons:
  // dropped, and the entry's flag says so.
  if (s == MAT_ERR_GEOM || s == MAT_ERR_ARG || s == MAT_ERR_FAILED || (s == 0 && !cont)) {
    if (cont) mat__cont_free(cont);
    warn_once(r, "regions without area or crossing themselves are dropped");
    r.flagged = true;
    return 0;
  }
  if (s) {
    if (cont) mat__cont_free(cont);
    return gen__log_status_check(s, __FILE__, __LINE__);
  }
  dml_feat_struc f{};
  f.flags.type = DML_F_TYPE_SURFACE;
  f.cont = cont;
  s = add_feature(r, f);
  mat__cont_free(cont);
  return s;
}

int operate(reader &r, int op, int xe, int ye, int i, int j) {
  if (r.region) {
    if (op == 2) {
      GEN_TRY(close_contour(r));
    } else if (op == 1) {
      mat_shape_struc e{};
      if (r.interp == 1) {
        e.type = MAT_SHAPE_SEG;
        e.seg = {r.x, r.y, xe, ye, 0, 0, 0, 0};
      } else {
        int xc, yc;
        if (!arc_centre(r, xe, ye, i, j, &xc, &yc)) return fail(r, "arc centre out of range");
        e.type = MAT_SHAPE_CURVE;
        e.seg = {r.x, r.y, xe, ye, 0, xc, yc, r.interp == 2 ? 1 : 0};
      }
      if (!(e.type == MAT_SHAPE_SEG && r.x == xe && r.y == ye)) r.contour.push_back(e);
    } else if (op == 3) {
      return fail(r, "flash inside a region");
    }
    r.x = xe;
    r.y = ye;
    return 0;
  }
  if (op == 1 || op == 3) {
    if (r.dcode < 0) return fail(r, "draw or flash without an aperture");
    dml_feat_struc f{};
    const aperture *a = nullptr;
    GEN_TRY(find_aperture(r, r.dcode, &a));
    if (op == 3) {
      f.flags.type = DML_F_TYPE_PAD;
      f.x = xe;
      f.y = ye;
    } else if (r.interp == 1) {
      f.flags.type = DML_F_TYPE_LINE;
      f.xs = r.x;
      f.ys = r.y;
      f.xe = xe;
      f.ye = ye;
    } else {
      int xc, yc;
      if (!arc_centre(r, xe, ye, i, j, &xc, &yc)) return fail(r, "arc centre out of range");
      f.flags.type = DML_F_TYPE_ARC;
      f.flags.cw = r.interp == 2 ? 1 : 0;
      f.xs = r.x;
      f.ys = r.y;
      f.xe = xe;
      f.ye = ye;
      f.xc = xc;
      f.yc = yc;
    }
    set_symbol(a, r.dcode, f);
    GEN_TRY(add_feature(r, f));
  }
  r.x = xe;
  r.y = ye;
  return 0;
}

// One data block (the text before a '*').
int data_block(reader &r, const std::string &b, bool *ok) {
  *ok = true;
  if (b.empty()) return 0;
  if (b.compare(0, 3, "G04") == 0 || b.compare(0, 3, "G4 ") == 0) return 0;
  bool has_x = false, has_y = false, has_ij = false;
  std::string wx, wy, wi, wj;
  int op = 0;
  for (size_t k = 0; k < b.size();) {
    char c = b[k++];
    if (c == ' ' || c == '\t') continue;
    size_t e = k;
    while (e < b.size() && (std::isdigit(static_cast<unsigned char>(b[e])) || b[e] == '.' || b[e] == '-' || b[e] == '+')) e++;
    std::string w = b.substr(k, e - k);
    k = e;
    if (w.empty()) {
      *ok = syntax(r, std::string("word without a number in ") + b);
      return 0;
    }
    if (c == 'G') {
      int g = std::atoi(w.c_str());
      switch (g) {
        case 1: r.interp = 1; break;
        case 2: r.interp = 2; break;
        case 3: r.interp = 3; break;
        case 36: r.region = true; r.contour.clear(); break;
        case 37: GEN_TRY(close_contour(r)); r.region = false; break;
        case 70: r.units = 0; break;
        case 71: r.units = 1; break;
        case 74: r.multi_quadrant = false; break;
        case 75: r.multi_quadrant = true; break;
        case 90: r.axy.coord = 0; break;
        case 91: r.axy.coord = 1; break;
        case 54: case 55: break;   // aperture prefixes of old files
        default: break;
      }
    } else if (c == 'D') {
      int d = std::atoi(w.c_str());
      if (d >= 1 && d <= 3) op = d;
      else if (d >= 10) r.dcode = d;
      else {
        *ok = syntax(r, "bad D-code D" + w);
        return 0;
      }
    } else if (c == 'M') {
      // M00, M01, M02: program stop and end.
    } else if (c == 'X') { has_x = true; wx = w; }
    else if (c == 'Y') { has_y = true; wy = w; }
    else if (c == 'I') { has_ij = true; wi = w; }
    else if (c == 'J') { has_ij = true; wj = w; }
    else if (c == 'N') {
      // sequence numbers
    } else {
      *ok = syntax(r, std::string("unknown word ") + c + w);
      return 0;
    }
  }
  if (op == 0 && (has_x || has_y)) op = r.last_op ? r.last_op : 1;   // modal operation of old files
  if (op == 0) return 0;
  r.last_op = op;
  int xe = r.x, ye = r.y, i = 0, j = 0;
  if (has_x && !(*ok = coordinate(r, wx, r.x, true, &xe))) return 0;
  if (has_y && !(*ok = coordinate(r, wy, r.y, true, &ye))) return 0;
  if (!wi.empty() && !(*ok = coordinate(r, wi, 0, false, &i))) return 0;
  if (!wj.empty() && !(*ok = coordinate(r, wj, 0, false, &j))) return 0;
  (void)has_ij;
  return operate(r, op, xe, ye, i, j);
}

} // namespace

namespace {

// Reads the file of entry e into its target layer; whl is the aperture
// wheel for D-codes that the file does not define (-1 none).
int read_gerber(int jobid, tav_inp_struc *e, int whl, int *break_p) {
  GEN_CHECK(dml_id_ok(e->layer.target, DML_ENT_TYPE_LYR), RD_ERR_INTERNAL);
  std::string text;
  int s = rd::read_all(e->lib.path, &text);
  if (s) {
    gen__err_ext(RD_ERR_OPEN, "Cannot read the file - %s", e->lib.path);
    return RD_ERR_OPEN;
  }
  reader r;
  r.job = jobid >= 1 ? jobid : dml_ent_job(e->layer.target);
  r.lyr = e->layer.target;
  r.whl = whl;
  r.path = e->lib.path;
  r.axy = e->lib.axy;   // used until the file states its own format
  r.units = e->lib.axy.units;
  GEN_TRY(dml__f_count(r.lyr, &r.features));   // step-and-repeat indexes the layer from here

  int num_steps = static_cast<int>(text.size() / kProgressChunk) + 1;
  int stop = 0;
  gen__com_progress_frame_open("Gerber", num_steps, __FILE__, __LINE__, &stop);
  struct frame_guard {
    ~frame_guard() { gen__com_progress_frame_close(); }
  } frame;
  size_t next_step = 0;

  std::string st;
  bool in_param = false, ok = true;
  long st_line = 1;
  for (size_t k = 0; k < text.size() && ok && r.error.empty(); k++) {
    if (k >= next_step) {
      gen__com_progress_step_open(e->lib.path, 1, 0, __FILE__, __LINE__, &stop);
      gen__com_progress_step_close();
      if (stop) {
        *break_p = 1;
        return 0;
      }
      next_step += kProgressChunk;
    }
    char c = text[k];
    if (c == '\n') {
      r.line++;
      continue;
    }
    if (c == '\r' || ((c == ' ' || c == '\t') && st.empty())) continue;
    if (st.empty()) st_line = r.line;
    if (c == '%' && !in_param && !st.empty()) {
      st += c;   // inside a data block, as in a comment
      continue;
    }
    if (c == '%') {
      if (in_param && !st.empty()) {
        long here = r.line;
        r.line = st_line;
        s = parameter(r, st, &ok);
        r.line = here;
        st.clear();
      }
      in_param = !in_param;
      if (s) return s;
      continue;
    }
    if (c == '*') {
      long here = r.line;
      r.line = st_line;
      if (in_param) {
        // A macro body runs to the closing '%': keep it in one statement.
        if (st.compare(0, 2, "AM") == 0) {
          st += c;
          r.line = here;
          continue;
        }
        s = parameter(r, st, &ok);
      } else {
        s = data_block(r, st, &ok);
      }
      r.line = here;
      st.clear();
      if (s) return gen__log_status_check(s, __FILE__, __LINE__);
      continue;
    }
    st += c;
  }
  if (ok) {
    std::string rest = st;
    size_t a = rest.find_first_not_of(" \t\r\n");
    if (in_param) ok = syntax(r, "parameter block without its closing '%'");
    else if (a != std::string::npos) ok = syntax(r, "statement without its closing '*'");
  }
  ok = ok && r.error.empty();
  if (ok) {
    GEN_TRY(close_contour(r));
    GEN_TRY(end_step_repeat(r));
  }
  if (!ok || !r.error.empty()) {
    gen__err_ext(RD_ERR_SYNTAX, "%s - %s", r.error.c_str(), e->lib.path);
    return RD_ERR_SYNTAX;
  }
  if (r.flagged) e->udcode_flag = 1;
  return 0;
}

} // namespace

extern "C" {

int tav__i274x_translate(int jobid, tav_inp_struc *inp, int num_inp, int entry_num, int *break_p) {
  RD_CHECK_ARGS(inp, num_inp, entry_num);
  GEN_CHECK(GEN_PTR_OK(break_p), RD_ERR_INTERNAL);
  *break_p = 0;
  tav_inp_struc *e = &inp[entry_num];
  GEN_CHECK(e->user.identify && e->user.format == TAV_FORMAT_GERBER_274X && e->user.visible, RD_ERR_INTERNAL);
  return read_gerber(jobid, e, -1, break_p);
}

// RS-274D (and its Pentax and Mutoh dialects): the D-codes' shapes come
// from the entry's aperture wheel; without one they stay undefined.
int tav__igbr_translate(int jobid, tav_inp_struc *inp, int num_inp, int entry_num, int *break_p) {
  RD_CHECK_ARGS(inp, num_inp, entry_num);
  GEN_CHECK(GEN_PTR_OK(break_p), RD_ERR_INTERNAL);
  *break_p = 0;
  tav_inp_struc *e = &inp[entry_num];
  GEN_CHECK(e->user.identify && tav_format_needs_wheel(e->user.format) && e->user.visible, RD_ERR_INTERNAL);
  int whl = dml_id_ok(e->whlid, DML_ENT_TYPE_WHL) ? e->whlid : -1;
  return read_gerber(jobid, e, whl, break_p);
}

} // extern "C"
