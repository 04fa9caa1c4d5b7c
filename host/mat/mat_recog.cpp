// Recognition of simple shapes in contours: the best fitting axis-aligned
// rectangle, oval (a line with round ends) and rounded rectangle, each with
// the largest deviation of the contour from it. Fills are in mat_fill.cpp.
#include <cmath>
#include <cstring>
#include <vector>

#include "gen/gen.h"
#include "mat/mat_int.h"

namespace {
struct pt { double x, y; };

// Points along the boundary: edge ends, midpoints of segments, and points
// every few degrees along arcs.
std::vector<pt> samples(const mat_cont_struc *c) {
  std::vector<pt> out;
  // Record 0 is the header, so edges start at 1. Each adds its start but not its end, which on a
  // closed polygon is the start of the next edge.
  for (int i = 1; i < c->nrec; i++) {
    const mat_cont_struc &e = c[i];
    if (e.flags.type == MAT_REC_SEG) {
      out.push_back({double(e.xs), double(e.ys)});
      out.push_back({(double(e.xs) + e.xe) / 2, (double(e.ys) + e.ye) / 2});
    } else if (e.flags.type == MAT_REC_CURVE) {
      double r = std::hypot(double(e.xs) - e.xc, double(e.ys) - e.yc), sw = matx::edge_sweep(e);
      double a0 = std::atan2(double(e.ys) - e.yc, double(e.xs) - e.xc);
      // M_PI / 36 is 5 degrees, so a half circle gives about 36 points. The minimum of 2 makes
      // even a tiny arc contribute its middle as well as its start.
      int n = static_cast<int>(std::ceil(std::fabs(sw) / (M_PI / 36)));
      if (n < 2) n = 2;
      for (int k = 0; k < n; k++) out.push_back({e.xc + r * std::cos(a0 + sw * k / n), e.yc + r * std::sin(a0 + sw * k / n)});
    }
  }
  return out;
}

bool single_island(const mat_cont_struc *c) {
  int n = 0;
  mat__cont_get_npoly(c, &n);
  return n == 1;
}

// Projects p onto the line through a and b and clamps t to 0..1, so that beyond an end the
// distance is to that end. When a equals b, t stays 0 and the result is the distance to that
// point, which mat__cont_is_oval needs for a square box.
double seg_dist(pt p, pt a, pt b) {
  double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0;
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Distance of p from the boundary of a box with per-corner radii (upper
// right, upper left, lower left, lower right).
double rrect_dist(pt p, const mat_limits_struc &b, const double r[4]) {
  // Centres of the corner arcs; a radius of 0 puts the centre on the corner itself.
  double cx[4] = {b.xmax - r[0], b.xmin + r[1], b.xmin + r[2], b.xmax - r[3]};
  double cy[4] = {b.ymax - r[0], b.ymax - r[1], b.ymin + r[2], b.ymin + r[3]};
  int sx[4] = {1, -1, -1, 1}, sy[4] = {1, 1, -1, -1};
  for (int k = 0; k < 4; k++) {
    if (r[k] <= 0) continue;
    // Beyond the centre on both axes the arc is the boundary to measure from. For a box from 0 to
    // 100 with radius 20 the upper right centre is (80,80), and the point (100,100) is |28.3 - 20|
    // = 8.3 away.
    if ((p.x - cx[k]) * sx[k] > 0 && (p.y - cy[k]) * sy[k] > 0) return std::fabs(std::hypot(p.x - cx[k], p.y - cy[k]) - r[k]);
  }
  // Elsewhere the four sides count as endless lines. That suits points within the box, as the
  // samples of the contour it was taken from are.
  double d = std::fabs(p.x - b.xmin);
  d = std::fmin(d, std::fabs(p.x - b.xmax));
  d = std::fmin(d, std::fabs(p.y - b.ymin));
  d = std::fmin(d, std::fabs(p.y - b.ymax));
  return d;
}

// Largest distance of the box's corners (rounded as given) from the contour.
double corners_off(const mat_cont_struc *c, const mat_limits_struc &b, const double r[4]) {
  std::vector<pt> s = samples(c);
  double worst = 0;
  pt corner[4] = {{double(b.xmax), double(b.ymax)}, {double(b.xmin), double(b.ymax)},
                  {double(b.xmin), double(b.ymin)}, {double(b.xmax), double(b.ymin)}};
  int sx[4] = {1, -1, -1, 1}, sy[4] = {1, 1, -1, -1};
  for (int k = 0; k < 4; k++) {
    // the point of the fitted shape nearest the box corner
    pt q = corner[k];
    if (r[k] > 0) {
      double ccx = corner[k].x - sx[k] * r[k], ccy = corner[k].y - sy[k] * r[k];
      // The middle of the corner arc, r / sqrt(2) from its centre on each axis: corner (100,100)
      // with r = 20 gives (94.1, 94.1).
      q = {ccx + sx[k] * r[k] / std::sqrt(2.0), ccy + sy[k] * r[k] / std::sqrt(2.0)};
    }
    double best = INFINITY;
    for (int i = 1; i < c->nrec; i++) {
      const mat_cont_struc &e = c[i];
      if (e.flags.type != MAT_REC_SEG && e.flags.type != MAT_REC_CURVE) continue;
      best = std::fmin(best, seg_dist(q, {double(e.xs), double(e.ys)}, {double(e.xe), double(e.ye)}));
    }
    for (const auto &p : s) best = std::fmin(best, std::hypot(p.x - q.x, p.y - q.y));
    worst = std::fmax(worst, best);
  }
  return worst;
}
} // namespace

extern "C" {

// Measures the contour against its own bounding box. MAT_OK says only that the measuring worked;
// the caller has to judge the deviation. A status of 1 means the contour does not consist of
// exactly one polygon. Each output may be null.
int mat__cont_is_rect(const mat_cont_struc *cont, double *deviation, int *status, mat_shape_struc *rect) {
  GEN_CHECK(matx::is_cont(cont), MAT_ERR_INTERNAL);
  mat_limits_struc b;
  mat__cont_get_cont_limits(cont, &b);
  if (b.xmin == MAT_LIMITS_EMPTY) return MAT_ERR_GEOM;
  double r[4] = {0, 0, 0, 0};
  double dev = 0;
  for (const auto &p : samples(cont)) dev = std::fmax(dev, rrect_dist(p, b, r));
  dev = std::fmax(dev, corners_off(cont, b, r));
  if (deviation) *deviation = dev;
  if (status) *status = single_island(cont) ? 0 : 1;
  if (rect) mat__trans_limits2rect(&b, rect);
  return MAT_OK;
}

// The candidate is the oval that fills the bounding box: a box of 100 by 40 gives half width 20
// and an axis from xmin + 20 to xmax - 20. Each sample should lie half a width from the axis, and
// the largest difference is the deviation.
int mat__cont_is_oval(const mat_cont_struc *cont, double *deviation, int *status, int *half_width,
                      mat_shape_struc *oval) {
  GEN_CHECK(matx::is_cont(cont), MAT_ERR_INTERNAL);
  mat_limits_struc b;
  mat__cont_get_cont_limits(cont, &b);
  if (b.xmin == MAT_LIMITS_EMPTY) return MAT_ERR_GEOM;
  double w = double(b.xmax) - b.xmin, h = double(b.ymax) - b.ymin;
  double hw = std::fmin(w, h) / 2, xc = (double(b.xmin) + b.xmax) / 2, yc = (double(b.ymin) + b.ymax) / 2;
  pt a, z;
  // A square box comes here too; both ends then meet in the centre and the oval is a circle.
  if (w >= h) { a = {b.xmin + hw, yc}; z = {b.xmax - hw, yc}; }
  else { a = {xc, b.ymin + hw}; z = {xc, b.ymax - hw}; }
  double dev = 0;
  for (const auto &p : samples(cont)) dev = std::fmax(dev, std::fabs(seg_dist(p, a, z) - hw));
  if (deviation) *deviation = dev;
  if (status) *status = single_island(cont) ? 0 : 1;
  int ihw = matx::round_half_away(hw);
  if (half_width) *half_width = ihw;
  if (oval) {
    std::memset(oval, 0, sizeof *oval);
    oval->type = MAT_SHAPE_LINE;
    oval->seg.xs = matx::round_half_away(a.x);
    oval->seg.ys = matx::round_half_away(a.y);
    oval->seg.xe = matx::round_half_away(z.x);
    oval->seg.ye = matx::round_half_away(z.y);
    // Twice the rounded half width, so the width is even: a box 41 high has hw 20.5, ihw 21 and
    // width 42.
    oval->seg.wsq = MAT_WSQ(2 * ihw, 0);
  }
  return MAT_OK;
}

// Takes the corner radii from the contour's own arcs and then measures as mat__cont_is_rect does.
// A contour without arcs has radius 0 and gets *is = 0, even if it is an exact rectangle. The
// other outputs are filled in whatever the answer.
int mat__cont_is_round_rect_gen(const mat_cont_struc *cont, int tol, int *is, double *deviation, int *radius,
                                int *width, int *height, int corners[4]) {
  GEN_CHECK(matx::is_cont(cont), MAT_ERR_INTERNAL);
  if (is) *is = 0;
  mat_limits_struc b;
  mat__cont_get_cont_limits(cont, &b);
  if (b.xmin == MAT_LIMITS_EMPTY) return MAT_ERR_GEOM;
  double xc = (double(b.xmin) + b.xmax) / 2, yc = (double(b.ymin) + b.ymax) / 2;
  double r[4] = {0, 0, 0, 0};
  // the radius of each corner: the largest arc whose centre lies in that quadrant
  for (int i = 1; i < cont->nrec; i++) {
    const mat_cont_struc &e = cont[i];
    if (e.flags.type != MAT_REC_CURVE) continue;
    double rr = std::hypot(double(e.xs) - e.xc, double(e.ys) - e.yc), sw = matx::edge_sweep(e);
    double a0 = std::atan2(double(e.ys) - e.yc, double(e.xs) - e.xc);
    // every quadrant the arc passes through gets its radius
    for (int q = 1; q < 16; q++) {
      double a = a0 + sw * q / 16, px = e.xc + rr * std::cos(a), py = e.yc + rr * std::sin(a);
      // The same corner order as in rrect_dist: 0 upper right, 1 upper left, 2 lower left, 3 lower
      // right.
      int k = px >= xc ? (py >= yc ? 0 : 3) : (py >= yc ? 1 : 2);
      r[k] = std::fmax(r[k], rr);
    }
  }
  double half = std::fmin(double(b.xmax) - b.xmin, double(b.ymax) - b.ymin) / 2;
  // A radius above half the shorter side would make neighbouring corner arcs overlap.
  for (double &v : r) v = std::fmin(v, half);
  double dev = 0;
  for (const auto &p : samples(cont)) dev = std::fmax(dev, rrect_dist(p, b, r));
  dev = std::fmax(dev, corners_off(cont, b, r));
  double rmax = std::fmax(std::fmax(r[0], r[1]), std::fmax(r[2], r[3]));
  if (deviation) *deviation = dev;
  if (radius) *radius = matx::round_half_away(rmax);
  if (width) *width = b.xmax - b.xmin;
  if (height) *height = b.ymax - b.ymin;
  if (corners)
    for (int k = 0; k < 4; k++) corners[k] = matx::round_half_away(r[k]);
  if (is) *is = single_island(cont) && dev <= tol && rmax > 0;
  return MAT_OK;
}
}
