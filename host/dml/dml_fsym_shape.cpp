// Outlines of the standard symbols: every type of the descriptor as a
// contour around (0, 0), and the drawing of a standard symbol's layer from
// its outline. Names are in dml_fsym_name.cpp, symbol entities in dml_fsym.cpp.
#include <cmath>
#include <vector>

#include "dml/dml_feat_int.h"
#include "gen/gen.h"
#include "mat/mat_int.h"

namespace {
using dmlf::rnd;

using matx::path;

// Adds a closed path to cont as an island (hole = false) or hole.
int add_path(mat_cont_struc **cont, const path &p, bool hole) {
  if (p.edges.empty()) return MAT_ERR_GEOM;
  mat_cont_struc *poly = nullptr;
  if (int s = mat__poly_create_fn(static_cast<int>(p.edges.size()) + 1, &poly, __FILE__, __LINE__)) return s;
  for (const auto &e : p.edges) poly[poly->nrec++] = e;
  int s = mat__poly_close(&poly);
  if (!s) {
    bool island = poly->flags.dir != 0;
    // Turns the polygon when its direction does not suit its role, so the path builders may run
    // either way round: rect_path goes clockwise, the octagon counter-clockwise.
    if (island == hole) mat__poly_change_dir(poly);
    s = mat__cont_add_phys_poly(cont, poly);
  }
  // Reached on success and failure alike, once the polygon has been created.
  mat__poly_free(poly);
  return s;
}

// A single arc that ends where it starts, at (r, 0), around the origin.
path circle_path(int r) {
  path p;
  p.move(r, 0);
  p.arc(r, 0, 0, 0, true);
  return p;
}

// An empty list gives an empty path, which add_path refuses with MAT_ERR_GEOM.
path points_path(const std::vector<mat_point_struc> &pts) {
  path p;
  if (pts.empty()) return p;
  p.move(pts[0].x, pts[0].y);
  for (size_t i = 1; i < pts.size(); i++) p.line(pts[i].x, pts[i].y);
  p.close();
  return p;
}

path rect_path(int w, int h) {
  // For width 5, hx is 2 and lx is -3, so the sides stay 5 apart although the centre lies half a
  // unit off.
  int hx = w / 2, hy = h / 2;
  int lx = hx - w, ly = hy - h;   // keeps odd sizes exact: from -ceil to +floor
  return points_path({{lx, ly}, {lx, hy}, {hx, hy}, {hx, ly}});
}

// Rectangle with rounded (round) or chamfered corners; corner flags 1 keep a
// corner square. Corners: 0 upper right, 1 upper left, 2 lower left, 3 lower right.
path corner_rect_path(int w, int h, int r, const int sq[4], bool round) {
  double hx = w / 2.0, hy = h / 2.0;
  // Limits the radius to half of each side, so that neighbouring corners cannot overlap: 10 by 6
  // with radius 4 is drawn with radius 3.
  if (r > w / 2) r = w / 2;
  if (r > h / 2) r = h / 2;
  path p;
  // corners in counter-clockwise order starting at the upper right
  struct corner { double cx, cy; double ax, ay, bx, by; };
  // each corner: the point before the corner (a) and after it (b), going counter-clockwise
  corner cs[4] = {
      {hx - r, hy - r, hx, hy - r, hx - r, hy},
      {-hx + r, hy - r, -hx + r, hy, -hx, hy - r},
      {-hx + r, -hy + r, -hx, -hy + r, -hx + r, -hy},
      {hx - r, -hy + r, hx - r, -hy, hx, -hy + r},
  };
  double cornx[4] = {hx, -hx, -hx, hx}, corny[4] = {hy, hy, -hy, -hy};
  bool first = true;
  for (int i = 0; i < 4; i++) {
    // A square corner adds its one corner point; the others add a point on each of the two sides,
    // joined by an arc or a chamfer line.
    if (sq[i] || r <= 0) {
      if (first) { p.move(rnd(cornx[i]), rnd(corny[i])); first = false; }
      else p.line(rnd(cornx[i]), rnd(corny[i]));
      continue;
    }
    if (first) { p.move(rnd(cs[i].ax), rnd(cs[i].ay)); first = false; }
    else p.line(rnd(cs[i].ax), rnd(cs[i].ay));
    // The arc runs counter-clockwise from a to b around the corner's centre, the same way round as
    // the corner list.
    if (round) p.arc(rnd(cs[i].bx), rnd(cs[i].by), rnd(cs[i].cx), rnd(cs[i].cy), false);
    else p.line(rnd(cs[i].bx), rnd(cs[i].by));
  }
  p.close();
  return p;
}

path oval_path(int w, int h) {
  path p;
  // Equal sides leave no straight part, so the result is a plain circle.
  if (w == h) return circle_path(w / 2);
  if (w > h) {
    // r is the radius of the end caps and d the distance of their centres from the origin: 10 by 4
    // gives r 2 and d 3, so the right cap ends at x = 5.
    int r = h / 2, d = w / 2 - r;
    p.move(d, -r);
    p.arc(d, r, d, 0, false);
    p.line(-d, r);
    p.arc(-d, -r, -d, 0, false);
    p.close();
  } else {
    int r = w / 2, d = h / 2 - r;
    p.move(r, d);
    p.arc(-r, d, 0, d, false);
    p.line(-r, -d);
    p.arc(r, -d, 0, -d, false);
    p.close();
  }
  return p;
}

path ellipse_path(int w, int h) {
  // chords no farther than 0.05 mil from the ellipse
  double a = w / 2.0, b = h / 2.0;
  // The gap between a chord and its arc is r * (1 - cos(pi / n)), and the larger half axis bounds
  // it for the ellipse. The 508 units below are 0.05 mil; a half axis of 508000 doubles n from 16
  // to 128. The doubling ends at 4096 points even if the gap is still larger.
  double rmax = std::fmax(a, b);
  int n = 16;
  while (n < 4096 && rmax * (1 - std::cos(M_PI / n)) > 508) n *= 2;
  std::vector<mat_point_struc> pts;
  for (int i = 0; i < n; i++) {
    double t = 2 * M_PI * i / n;
    pts.push_back({rnd(a * std::cos(t)), rnd(b * std::sin(t))});
  }
  return points_path(pts);
}

// Collects the paths, each with its hole flag, in one new contour that the caller must free. On
// failure the partly filled contour is freed and *cont stays null.
int cont_of_paths(const std::vector<std::pair<path, bool>> &paths, mat_cont_struc **cont) {
  *cont = nullptr;
  mat_cont_struc *c = nullptr;
  if (int s = mat__cont_create_fn(16, &c, __FILE__, __LINE__)) return s;
  for (const auto &p : paths) {
    if (int s = add_path(&c, p.first, p.second)) { mat__cont_free(c); return s; }
  }
  *cont = c;
  return 0;
}

// A bar from the origin outwards at angle (degrees clockwise from +x), width w, length len.
int bar_cont(double deg, int w, int len, mat_cont_struc **c) {
  // The minus sign turns clockwise degrees into the counter-clockwise angle that cos and sin
  // expect: 90 degrees gives the direction (0, -1), straight down.
  double a = -deg * M_PI / 180.0;
  // u points along the bar and n across it. The bar starts with the middle of its short side on
  // the origin, so it covers one direction and not the opposite one.
  double ux = std::cos(a), uy = std::sin(a), nx = -uy, ny = ux;
  double hw = w / 2.0;
  mat_point_struc pts[4] = {
      {rnd(nx * hw), rnd(ny * hw)},
      {rnd(ux * len + nx * hw), rnd(uy * len + ny * hw)},
      {rnd(ux * len - nx * hw), rnd(uy * len - ny * hw)},
      {rnd(-nx * hw), rnd(-ny * hw)},
  };
  return cont_of_paths({{points_path({pts[0], pts[1], pts[2], pts[3]}), false}}, c);
}

// Runs ADD/SUB operations of contours (taking them over) into one contour.
int combine(std::vector<std::pair<mat_cont_struc *, short>> parts, mat_cont_struc **cont) {
  *cont = nullptr;
  // The operations keep the order of parts, which matters for thermals: the ring is added first,
  // then the gaps are cut from it.
  std::vector<mat_cop_struc> ops(parts.size());
  for (size_t i = 0; i < parts.size(); i++) {
    ops[i].shape.type = MAT_SHAPE_CONT;
    ops[i].shape.cont.cont = parts[i].first;
    ops[i].shape.cont.id = -1;
    ops[i].op = parts[i].second;
  }
  mat_shape_struc res{};
  int s = mat__cop_do(ops.data(), static_cast<int>(ops.size()), &res, 0);
  // Frees the input contours before the status is looked at, so callers must not free their parts
  // after calling combine, even when it fails.
  mat__cop_free(ops.data(), static_cast<int>(ops.size()));
  if (s) return s;
  if (res.type != MAT_SHAPE_CONT) return MAT_ERR_GEOM;
  *cont = res.cont.cont;
  return 0;
}

int thermal_cont(const dml_fsymlib_struc *d, mat_cont_struc **cont) {
  int od = d->p[0], id = d->p[1], n = d->p[3], gap = d->p[4];
  double ang = d->p[2];
  // THERMAL_R is round outside and inside, THERMAL_S square outside and inside, and THERMAL_SR
  // square outside with a round hole.
  path outer = d->type == DML_FSYMLIB_TYPE_THERMAL_R ? circle_path(od / 2) : rect_path(od, od);
  path inner = d->type == DML_FSYMLIB_TYPE_THERMAL_S ? rect_path(id, id) : circle_path(id / 2);
  mat_cont_struc *ring = nullptr;
  if (int s = cont_of_paths({{outer, false}, {inner, true}}, &ring)) return s;
  std::vector<std::pair<mat_cont_struc *, short>> parts{{ring, MAT_COP_ADD}};
  // Without spokes or with a gap of 0 nothing is cut, and the plain ring is the result.
  if (n > 0 && gap > 0) {
    // The corner of the square outline is about 0.71 * od from the centre, so a bar of length od
    // passes it at any angle.
    int len = od;   // long enough to leave the square outline at its corners
    for (int k = 0; k < n; k++) {
      mat_cont_struc *b = nullptr;
      // The gaps are spread evenly from the first angle: four starting at 45 stand at 45, 135, 225
      // and 315 degrees.
      if (int s = bar_cont(ang + 360.0 * k / n, gap, len, &b)) {
        // The parts have not been handed to combine yet, so they are freed here.
        for (auto &p : parts) mat__cont_free(p.first);
        return s;
      }
      parts.push_back({b, MAT_COP_SUB});
    }
  }
  return combine(parts, cont);
}

int moire_cont(const dml_fsymlib_struc *d, mat_cont_struc **cont) {
  int rw = d->p[0], rg = d->p[1], n = d->p[2], lw = d->p[3], ll = d->p[4];
  double ang = d->p[5];
  std::vector<std::pair<mat_cont_struc *, short>> parts;
  // The radius of the outermost ring; the cast keeps the product from overflowing int. With ring
  // width 2, gap 3 and 3 rings R is 15, and the rings run from 15 to 13, 10 to 8 and 5 to 3.
  double R = static_cast<double>(n) * (rw + rg);
  for (int i = 0; i < n; i++) {
    int ro = rnd(R - i * static_cast<double>(rw + rg));
    int ri = ro - rw;
    std::vector<std::pair<path, bool>> ps{{circle_path(ro), false}};
    // With a ring gap of 0 the innermost ring has no inner radius left and becomes a full disc.
    if (ri > 0) ps.push_back({circle_path(ri), true});
    mat_cont_struc *c = nullptr;
    if (ro <= 0) continue;
    if (int s = cont_of_paths(ps, &c)) { for (auto &p : parts) mat__cont_free(p.first); return s; }
    parts.push_back({c, MAT_COP_ADD});
  }
  if (lw > 0 && ll > 0) {
    // The crossing lines are four arms of half the line length, a quarter turn apart, because
    // bar_cont draws from the centre outwards. All parts are added, so an arm also fills the gaps
    // it crosses.
    for (int k = 0; k < 4; k++) {
      mat_cont_struc *b = nullptr;
      if (int s = bar_cont(ang + 90.0 * k, lw, ll / 2, &b)) { for (auto &p : parts) mat__cont_free(p.first); return s; }
      parts.push_back({b, MAT_COP_ADD});
    }
  }
  if (parts.empty()) return MAT_ERR_GEOM;
  return combine(parts, cont);
}
} // namespace

namespace dmlf {
// Draws a standard symbol's outline when its layer is first needed. The layer must have no records
// at all: one that has records but no live features is left as it is.
void ensure_drawn(int lyr) {
  if (!is_sym_layer(lyr)) return;
  sympay *p = sym_payload(lyr, true);
  lstore *s = store(lyr, true);
  if (p && p->standard && s && s->live == 0 && s->recs.empty()) std_sym_draw(lyr);
}

int std_sym_draw(int lyr) {
  lstore *s = store(lyr, true);
  if (!s) return store_fail(lyr);
  // A layer with live features is taken as drawn, so calling again does not add a second outline.
  if (s->live > 0) return 0;
  dml_fsymlib_struc d;
  int found = 0;
  if (int st = dml__fsymlib_sym2struc(lyr, &found, &d)) return st;
  // User symbols and null symbols have no outline to draw; that counts as success.
  if (!found || d.type == DML_FSYMLIB_TYPE_NULL) return 0;
  mat_cont_struc *c = nullptr;
  if (int st = dml__fsymlib_create_symbol_contour(&d, &c)) return st;
  if (!c) return 0;
  dml_feat_struc f{};
  f.flags.type = DML_F_TYPE_SURFACE;
  f.cont = c;
  int st = dml__f_add(lyr, &f, nullptr, 0);
  // dml__f_add gets the contour through the feature, but this function still frees it, whether or
  // not the add succeeded.
  mat__cont_free(c);
  return st;
}
} // namespace dmlf

extern "C" int dml__fsymlib_create_symbol_contour(const dml_fsymlib_struc *d, mat_cont_struc **cont) {
  if (!GEN_PTR_OK(d) || !GEN_PTR_OK(cont)) return DML_ERR_ARG;
  *cont = nullptr;
  char name[DML_NAME_LEN + 1];
  // The name itself is not used: building it checks that the type is known and the values are in
  // range. Negative lengths are therefore out, and the tests below deal with zero sizes and with
  // dimensions that do not fit each other.
  if (dml__fsymlib_struc2name(d, 0, name)) return DML_ERR_ARG;
  const int *p = d->p;
  std::vector<std::pair<path, bool>> paths;
  switch (d->type) {
  case DML_FSYMLIB_TYPE_ROUND:
  case DML_FSYMLIB_TYPE_HOLE:
    if (p[0] <= 0) return MAT_ERR_GEOM;
    paths.push_back({circle_path(p[0] / 2), false});
    break;
  case DML_FSYMLIB_TYPE_SQUARE:
    if (p[0] <= 0) return MAT_ERR_GEOM;
    paths.push_back({rect_path(p[0], p[0]), false});
    break;
  case DML_FSYMLIB_TYPE_RECT:
    if (p[0] <= 0 || p[1] <= 0) return MAT_ERR_GEOM;
    paths.push_back({rect_path(p[0], p[1]), false});
    break;
  case DML_FSYMLIB_TYPE_RRECT:
  case DML_FSYMLIB_TYPE_CRECT: {
    if (p[0] <= 0 || p[1] <= 0) return MAT_ERR_GEOM;
    int sq[4] = {p[3], p[4], p[5], p[6]};
    paths.push_back({corner_rect_path(p[0], p[1], p[2], sq, d->type == DML_FSYMLIB_TYPE_RRECT), false});
    break;
  }
  case DML_FSYMLIB_TYPE_OVAL:
    if (p[0] <= 0 || p[1] <= 0) return MAT_ERR_GEOM;
    paths.push_back({oval_path(p[0], p[1]), false});
    break;
  case DML_FSYMLIB_TYPE_DIAMOND:
    if (p[0] <= 0 || p[1] <= 0) return MAT_ERR_GEOM;
    // Both ends are halved towards zero, so an odd width of 5 gives points at 2 and -2.
    paths.push_back({points_path({{p[0] / 2, 0}, {0, p[1] / 2}, {-p[0] / 2, 0}, {0, -p[1] / 2}}), false});
    break;
  case DML_FSYMLIB_TYPE_OCTAGON: {
    int hx = p[0] / 2, hy = p[1] / 2, c = p[2];
    // The cut may reach half of either side but not pass it, otherwise neighbouring points would
    // change order and the outline would cross itself.
    if (p[0] <= 0 || p[1] <= 0 || c < 0 || c > hx || c > hy) return MAT_ERR_GEOM;
    paths.push_back({points_path({{hx, hy - c}, {hx - c, hy}, {-hx + c, hy}, {-hx, hy - c}, {-hx, -hy + c},
                                  {-hx + c, -hy}, {hx - c, -hy}, {hx, -hy + c}}),
                     false});
    break;
  }
  case DML_FSYMLIB_TYPE_DONUT_R:
  case DML_FSYMLIB_TYPE_DONUT_S: {
    if (p[0] <= 0 || p[1] < 0 || p[1] >= p[0]) return MAT_ERR_GEOM;
    bool round = d->type == DML_FSYMLIB_TYPE_DONUT_R;
    paths.push_back({round ? circle_path(p[0] / 2) : rect_path(p[0], p[0]), false});
    // An inner size of 0 gives a solid disc or square, since the hole is left out.
    if (p[1] > 0) paths.push_back({round ? circle_path(p[1] / 2) : rect_path(p[1], p[1]), true});
    break;
  }
  case DML_FSYMLIB_TYPE_HEX_L:
  case DML_FSYMLIB_TYPE_HEX_S: {
    int hx = p[0] / 2, hy = p[1] / 2, c = p[2];
    if (p[0] <= 0 || p[1] <= 0 || c < 0) return MAT_ERR_GEOM;
    // HEX_L takes the cut from the width and so has its points left and right; HEX_S takes it from
    // the height, with the points at top and bottom. The limit on c follows the same side.
    if (d->type == DML_FSYMLIB_TYPE_HEX_L) {
      if (c > hx) return MAT_ERR_GEOM;
      paths.push_back({points_path({{hx, 0}, {hx - c, hy}, {-hx + c, hy}, {-hx, 0}, {-hx + c, -hy}, {hx - c, -hy}}), false});
    } else {
      if (c > hy) return MAT_ERR_GEOM;
      paths.push_back({points_path({{0, hy}, {-hx, hy - c}, {-hx, -hy + c}, {0, -hy}, {hx, -hy + c}, {hx, hy - c}}), false});
    }
    break;
  }
  case DML_FSYMLIB_TYPE_BFR: {
    int r = p[0] / 2;
    if (r <= 0) return MAT_ERR_GEOM;
    // Two quarter discs, upper right and lower left, that meet only at the origin. They are added
    // as separate islands of one contour.
    path a;
    a.move(0, 0); a.line(r, 0); a.arc(0, r, 0, 0, false); a.close();
    path b;
    b.move(0, 0); b.line(-r, 0); b.arc(0, -r, 0, 0, false); b.close();
    paths.push_back({a, false});
    paths.push_back({b, false});
    break;
  }
  case DML_FSYMLIB_TYPE_BFS: {
    int h = p[0] / 2;
    if (h <= 0) return MAT_ERR_GEOM;
    paths.push_back({points_path({{0, 0}, {0, h}, {h, h}, {h, 0}}), false});
    paths.push_back({points_path({{0, 0}, {0, -h}, {-h, -h}, {-h, 0}}), false});
    break;
  }
  case DML_FSYMLIB_TYPE_TRIANGLE:
    if (p[0] <= 0 || p[1] <= 0) return MAT_ERR_GEOM;
    // The far ends take what is left after halving, so odd sizes stay exact: base 5 runs from -2
    // to 3.
    paths.push_back({points_path({{-p[0] / 2, -p[1] / 2}, {0, p[1] - p[1] / 2}, {p[0] - p[0] / 2, -p[1] / 2}}), false});
    break;
  case DML_FSYMLIB_TYPE_ELLIPSE:
    if (p[0] <= 0 || p[1] <= 0) return MAT_ERR_GEOM;
    // Equal axes give a true arc instead of the chords of ellipse_path.
    if (p[0] == p[1]) paths.push_back({circle_path(p[0] / 2), false});
    else paths.push_back({ellipse_path(p[0], p[1]), false});
    break;
  case DML_FSYMLIB_TYPE_THERMAL_R:
  case DML_FSYMLIB_TYPE_THERMAL_S:
  case DML_FSYMLIB_TYPE_THERMAL_SR:
    if (p[0] <= 0 || p[1] < 0 || p[1] >= p[0] || p[4] < 0) return MAT_ERR_GEOM;
    // Thermals and moires are built by combining contours, so they fill *cont themselves and skip
    // cont_of_paths below.
    return thermal_cont(d, cont);
  case DML_FSYMLIB_TYPE_MOIRE:
    if (p[0] <= 0 || p[2] <= 0) return MAT_ERR_GEOM;
    return moire_cont(d, cont);
  case DML_FSYMLIB_TYPE_NULL:
    // Success with *cont null: callers must test the contour as well as the status, as
    // std_sym_draw does.
    return 0;
  default:
    return DML_ERR_ARG;
  }
  return cont_of_paths(paths, cont);
}
