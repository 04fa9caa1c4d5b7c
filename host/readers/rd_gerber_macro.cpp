// Gerber aperture macros: the expression language of macro bodies
// ($n variables, + - x / and parentheses), the primitives as outlines, and
// the user symbol that holds them. Statement reading is in rd_gerber_read.cpp.
#include "readers/rd_gerber_macro.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "dml/dml.h"
#include "dml/dml_fsym.h"
#include "gen/gen.h"
#include "mat/mat.h"
#include "axy/axy.h"
#include "readers/rd_frame.h"

namespace rd {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kMaxDepth = 200;   // parentheses and signs nested deeper are refused

// Recursive-descent evaluation of one macro expression.
struct expr_parser {
  const std::string &s;
  size_t i = 0;
  const std::map<int, double> &vars;
  bool ok = true;
  int depth = 0;

  void blanks() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++;
  }
  double primary() {
    blanks();
    if (i >= s.size() || !ok) return ok = false, 0;
    char c = s[i];
    if ((c == '(' || c == '-' || c == '+') && depth >= kMaxDepth) return ok = false, 0;
    if (c == '(') {
      i++;
      depth++;
      double v = sum();
      depth--;
      blanks();
      if (i >= s.size() || s[i] != ')') return ok = false, 0;
      i++;
      return v;
    }
    if (c == '-' || c == '+') {
      i++;
      depth++;
      double v = primary();
      depth--;
      return c == '-' ? -v : v;
    }
    if (c == '$') {
      i++;
      size_t j = i;
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) j++;
      int n = 0;
      if (!parse_int(s.data() + i, j - i, &n)) return ok = false, 0;
      i = j;
      auto it = vars.find(n);
      return it == vars.end() ? 0.0 : it->second;   // an unset variable is 0
    }
    size_t j = i;
    while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == '.')) j++;
    if (j == i) return ok = false, 0;
    double v = std::strtod(s.substr(i, j - i).c_str(), nullptr);
    i = j;
    return v;
  }
  double product() {
    double v = primary();
    for (;;) {
      blanks();
      if (i < s.size() && (s[i] == 'x' || s[i] == 'X')) {
        i++;
        v *= primary();
      } else if (i < s.size() && s[i] == '/') {
        i++;
        double d = primary();
        if (d == 0) return ok = false, 0;
        v /= d;
      } else {
        return v;
      }
    }
  }
  double sum() {
    double v = product();
    for (;;) {
      blanks();
      if (i < s.size() && s[i] == '+') {
        i++;
        v += product();
      } else if (i < s.size() && s[i] == '-') {
        i++;
        v -= product();
      } else {
        return v;
      }
    }
  }
};

// A count or code of a primitive; values no int holds give -1.
int small_int(double v) { return v >= -1e6 && v <= 1e6 ? static_cast<int>(v) : -1; }

bool evaluate(const std::string &text, const std::map<int, double> &vars, double *v) {
  expr_parser p{text, 0, vars};
  *v = p.sum();
  p.blanks();
  return p.ok && p.i == text.size() && std::isfinite(*v);
}

std::vector<std::string> split(const std::string &s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t k = s.find(sep, start);
    out.push_back(s.substr(start, k == std::string::npos ? std::string::npos : k - start));
    if (k == std::string::npos) return out;
    start = k + 1;
  }
}

// One outline of a primitive: closed points in file units, or a circle.
struct outline {
  bool clear = false;
  bool circle = false;
  double cx = 0, cy = 0, r = 0;   // circle
  std::vector<std::pair<double, double>> pts;
  // A thermal: a pad of the library's thermal at (cx, cy), outer and inner
  // diameter, gap width and the angle of its gaps.
  bool thermal = false;
  bool donut = false;   // a ring of the library's round donut (no gaps)
  double od = 0, id = 0, gap = 0, angle = 0;
};

void rotate(outline &o, double deg) {
  if (deg == 0) return;
  double a = deg * kPi / 180.0, c = std::cos(a), s = std::sin(a);
  auto turn = [&](double &x, double &y) {
    double nx = x * c - y * s, ny = x * s + y * c;
    x = nx;
    y = ny;
  };
  if (o.circle) turn(o.cx, o.cy);
  for (auto &p : o.pts) turn(p.first, p.second);
}

// A rectangle of width w and height h centred at (cx, cy).
void rect(outline &o, double cx, double cy, double w, double h) {
  o.pts = {{cx - w / 2, cy - h / 2}, {cx + w / 2, cy - h / 2}, {cx + w / 2, cy + h / 2}, {cx - w / 2, cy + h / 2}};
}

// The outline of one primitive statement; false with *error for a bad one,
// *supported false for a primitive that is not drawn here.
bool primitive(const std::vector<double> &v, int code, outline *o, bool *supported, std::string *error) {
  auto need = [&](size_t n) {
    if (v.size() >= n) return true;
    *error = "macro primitive " + std::to_string(code) + " with too few parameters";
    return false;
  };
  o->clear = v.size() > 0 && v[0] == 0;
  switch (code) {
    case 1:   // exposure, diameter, x, y[, rotation]
      if (!need(4)) return false;
      o->circle = true;
      o->r = std::fabs(v[1]) / 2;
      o->cx = v[2];
      o->cy = v[3];
      rotate(*o, v.size() > 4 ? v[4] : 0);
      return true;
    case 20: {   // exposure, width, xs, ys, xe, ye, rotation
      if (!need(7)) return false;
      double dx = v[4] - v[2], dy = v[5] - v[3], len = std::hypot(dx, dy);
      if (len == 0) return true;
      double nx = -dy / len * v[1] / 2, ny = dx / len * v[1] / 2;
      o->pts = {{v[2] + nx, v[3] + ny}, {v[2] - nx, v[3] - ny}, {v[4] - nx, v[5] - ny}, {v[4] + nx, v[5] + ny}};
      rotate(*o, v[6]);
      return true;
    }
    case 21:   // exposure, width, height, cx, cy, rotation
      if (!need(6)) return false;
      rect(*o, v[3], v[4], v[1], v[2]);
      rotate(*o, v[5]);
      return true;
    case 22:   // exposure, width, height, lower-left x, y, rotation
      if (!need(6)) return false;
      rect(*o, v[3] + v[1] / 2, v[4] + v[2] / 2, v[1], v[2]);
      rotate(*o, v[5]);
      return true;
    case 4: {   // exposure, n, x0, y0, ..., xn, yn, rotation
      if (!need(2)) return false;
      int n = small_int(v[1]);
      if (n < 1 || n > 100000 || !need(static_cast<size_t>(2 * n + 5))) {
        if (error->empty()) *error = "bad outline primitive";
        return false;
      }
      for (int k = 0; k <= n; k++) o->pts.push_back({v[2 + 2 * k], v[3 + 2 * k]});
      rotate(*o, v[2 * n + 4]);
      return true;
    }
    case 5: {   // exposure, vertices, cx, cy, diameter, rotation
      if (!need(6)) return false;
      int n = small_int(v[1]);
      if (n < 3 || n > 12) {
        *error = "polygon primitive with " + std::to_string(n) + " vertices";
        return false;
      }
      for (int k = 0; k < n; k++) {
        double a = 2 * kPi * k / n;
        o->pts.push_back({v[2] + v[4] / 2 * std::cos(a), v[3] + v[4] / 2 * std::sin(a)});
      }
      // The rotation turns the polygon about the origin, centre included.
      rotate(*o, v[5]);
      return true;
    }
    case 7: {   // x, y, outer diameter, inner diameter, gap, rotation (no exposure: always dark)
      if (!need(6)) return false;
      o->clear = false;
      o->thermal = true;
      o->circle = true;   // turned as a circle: its centre
      o->cx = v[0];
      o->cy = v[1];
      o->od = v[2];
      o->id = v[3];
      o->gap = v[4];
      o->angle = v[5];
      rotate(*o, v[5]);
      o->circle = false;
      return true;
    }
    default:
      *supported = false;
      return true;
  }
}

// Primitive 6, the moire: x, y, outer diameter, ring thickness, gap,
// largest number of rings, crosshair thickness and length, rotation. The
// rings run inward from the outer diameter (a last one too small for its
// hole is a disc); the crosshair is two bars through the centre. All are
// dark, turned about the origin.
bool moire(const std::vector<double> &v, std::vector<outline> *out, std::string *error) {
  if (v.size() < 9) {
    *error = "macro primitive 6 with too few parameters";
    return false;
  }
  double od = v[2], t = v[3], g = v[4], rot = v[8];
  int rings = small_int(v[5]);
  if (rings < 0 || rings > 1000 || t < 0 || g < 0) {
    *error = "bad moire primitive";
    return false;
  }
  auto centre = [&](outline &o) {
    o.circle = true;
    o.cx = v[0];
    o.cy = v[1];
    rotate(o, rot);
  };
  for (int k = 0; k < rings && od > 0; k++, od -= 2 * (t + g)) {
    outline o;
    centre(o);
    if (od - 2 * t > 0) {
      o.circle = false;
      o.donut = true;
      o.od = od;
      o.id = od - 2 * t;
    } else {
      o.r = od / 2;   // a disc
    }
    out->push_back(o);
  }
  for (int k = 0; k < 2 && v[6] > 0 && v[7] > 0; k++) {
    outline bar;
    double w = k ? v[6] : v[7], h = k ? v[7] : v[6];
    rect(bar, v[0], v[1], w, h);
    rotate(bar, rot);
    out->push_back(bar);
  }
  return true;
}

// The outline as a surface feature of the symbol layer.
int add_outline(int sym_lyr, const outline &o, int units, bool *drawn) {
  *drawn = false;
  double per = static_cast<double>(tav_axy_db_per_unit(units));
  auto to_db = [&](double v, int *out) { return round32(v * per, out); };
  mat_cont_struc *cont = nullptr;
  std::vector<mat_shape_struc> edges;
  if (o.thermal || o.donut) {
    // The gaps cut straight through the ring; one that leaves no ring, or
    // sizes out of order, draw nothing.
    int cx, cy, od, id, gap;
    if (!to_db(o.cx, &cx) || !to_db(o.cy, &cy) || !to_db(o.od, &od) || !to_db(o.id, &id) || !to_db(o.gap, &gap))
      return MAT_ERR_GEOM;
    if (od <= 0 || id < 0 || id >= od || gap < 0 || gap >= od) return MAT_ERR_GEOM;
    dml_fsymlib_struc shape{DML_FSYMLIB_TYPE_THERMAL_R, {od, id, gen__round_int_near(o.angle), 4, gap, 1}};
    if (o.donut) shape = dml_fsymlib_struc{DML_FSYMLIB_TYPE_DONUT_R, {od, id}};
    dml_feat_struc f{};
    f.flags.type = DML_F_TYPE_PAD;
    f.x = cx;
    f.y = cy;
    int sym_type = 0;
    if (dml__fsymlib_create(dml_ent_job(sym_lyr), &shape, &sym_type, &f.sym) != 0) return MAT_ERR_GEOM;
    f.flags.sym_type = static_cast<unsigned>(sym_type);
    GEN_TRY(dml__f_add(sym_lyr, &f, nullptr, 0));
    *drawn = true;
    return 0;
  }
  if (o.circle) {
    int cx, cy, r;
    if (!to_db(o.cx, &cx) || !to_db(o.cy, &cy) || !to_db(o.r, &r)) return MAT_ERR_GEOM;
    if (r <= 0) return 0;
    int xr = 0;
    if (!add32(cx, r, &xr)) return MAT_ERR_GEOM;
    mat_shape_struc e{};
    e.type = MAT_SHAPE_CURVE;
    e.seg = {xr, cy, xr, cy, 0, cx, cy, 0};
    edges.push_back(e);
  } else {
    std::vector<mat_point_struc> p;
    for (auto &q : o.pts) {
      mat_point_struc m;
      if (!to_db(q.first, &m.x) || !to_db(q.second, &m.y)) return MAT_ERR_GEOM;
      if (p.empty() || m.x != p.back().x || m.y != p.back().y) p.push_back(m);
    }
    if (p.size() >= 2 && p.front().x == p.back().x && p.front().y == p.back().y) p.pop_back();
    if (p.size() < 3) return 0;
    for (size_t k = 0; k < p.size(); k++) {
      const mat_point_struc &a = p[k], &b = p[(k + 1) % p.size()];
      mat_shape_struc e{};
      e.type = MAT_SHAPE_SEG;
      e.seg = {a.x, a.y, b.x, b.y, 0, 0, 0, 0};
      edges.push_back(e);
    }
  }
  int s = mat__cont_from_shapes(edges.data(), static_cast<int>(edges.size()), &cont);
  if (s == 0) {
    dml_feat_struc f{};
    f.flags.type = DML_F_TYPE_SURFACE;
    f.flags.polarity = o.clear ? 1 : 0;
    f.cont = cont;
    s = dml__f_add(sym_lyr, &f, nullptr, 0);
    *drawn = s == 0;
  }
  if (cont) mat__cont_free(cont);
  return s;
}

uint32_t fnv1a(const std::string &s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

} // namespace

int macro_symbol(int job, const std::string &name, const std::string &body, const std::vector<double> &params,
                 int units, int *sym_type, int *sym, bool *supported, std::string *error) {
  *supported = true;
  error->clear();
  std::map<int, double> vars;
  for (size_t k = 0; k < params.size(); k++) vars[static_cast<int>(k) + 1] = params[k];
  // Evaluate every statement first: a macro that cannot be drawn makes no symbol.
  std::vector<outline> outlines;
  for (std::string st : split(body, '*')) {
    size_t a = st.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) continue;
    st.erase(0, a);
    std::string flat;
    for (char c : st)
      if (c != '\r' && c != '\n') flat += c;
    if (flat[0] == '0') continue;   // comment
    if (flat[0] == '$') {           // $n=expression
      size_t eq = flat.find('=');
      size_t digits = 1;
      while (digits < flat.size() && std::isdigit(static_cast<unsigned char>(flat[digits]))) digits++;
      int n = 0;
      double v = 0;
      if (eq == std::string::npos || !parse_int(flat.data() + 1, digits - 1, &n) || n < 1 ||
          !evaluate(flat.substr(eq + 1), vars, &v)) {
        *error = "bad macro variable " + flat;
        return 0;
      }
      vars[n] = v;
      continue;
    }
    std::vector<std::string> fields = split(flat, ',');
    double code_v = 0;
    if (!evaluate(fields[0], vars, &code_v)) {
      *error = "bad macro primitive " + flat;
      return 0;
    }
    std::vector<double> v;
    for (size_t k = 1; k < fields.size(); k++) {
      double x = 0;
      if (!evaluate(fields[k], vars, &x)) {
        *error = "bad macro expression " + fields[k];
        return 0;
      }
      v.push_back(x);
    }
    if (small_int(code_v) == 6) {
      if (!moire(v, &outlines, error)) return 0;
      continue;
    }
    outline o;
    if (!primitive(v, small_int(code_v), &o, supported, error)) return 0;
    if (!*supported) return 0;
    outlines.push_back(o);
  }
  // One symbol per macro and parameter set: its name carries a hash of both.
  char key[256];
  std::string all = body + "|" + std::to_string(units);
  for (double p : params) {
    std::snprintf(key, sizeof key, "|%.9g", p);
    all += key;
  }
  std::snprintf(key, sizeof key, "gbr_%s_%08x", name.substr(0, 40).c_str(), fnv1a(all));
  char valid[DML_NAME_LEN + 1];
  GEN_TRY(dml__data_get_valid_name(key, valid));
  int sym_lyr = -1, count = 0;
  GEN_TRY(dml__fsym_open(job, valid, &sym_lyr, 1));
  GEN_TRY(dml__f_count(sym_lyr, &count));
  if (count == 0) {
    for (const outline &o : outlines) {
      bool drawn = false;
      int s = add_outline(sym_lyr, o, units, &drawn);
      if (s == MAT_ERR_GEOM || s == MAT_ERR_ARG || s == MAT_ERR_FAILED) continue;   // a primitive without area
      GEN_TRY(s);
    }
  }
  *sym_type = DML_F_SYM_LIB;
  *sym = sym_lyr;
  return 0;
}

} // namespace rd
