// Shapes: freeing and copying, transforms, limits and centres, arc
// representations, outlines of shapes as contours, edges <-> shapes,
// polygons from shapes, arc breaking of polygons. Booleans are in
// mat_cop.cpp, distances and intersections in mat_dist.cpp.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gen/gen.h"
#include "mat/mat_int.h"

using matx::round_half_away;

namespace {
using matx::path;

// Turns a path into a new contour that the caller owns: the edges go into a temporary polygon,
// which is closed, turned if dir is not set, and appended. On an error *cont stays null.
int path_cont(const path &p, mat_cont_struc **cont) {
  *cont = nullptr;
  if (p.edges.empty()) return MAT_ERR_GEOM;
  mat_cont_struc *poly = nullptr;
  // One record more than there are edges, for the header at index 0. The copy loop below does not
  // grow the block and depends on this room.
  if (int s = mat__poly_create_fn(static_cast<int>(p.edges.size()) + 1, &poly, __FILE__, __LINE__)) return s;
  for (const auto &r : p.edges) poly[poly->nrec++] = r;
  int s = mat__poly_close(&poly);
  if (!s && !poly->flags.dir) mat__poly_change_dir(poly);
  // From here each step runs only while s is 0, so the temporary polygon is freed in one place
  // whichever step failed.
  mat_cont_struc *c = s ? nullptr : matx::new_cont(poly->nrec);
  if (!s && !c) s = MAT_ERR_MEM;
  if (!s) s = matx::append_poly(&c, poly, MAT_CONT_INH);
  mat__poly_free(poly);
  if (s) { mat__cont_free(c); return s; }
  *cont = c;
  return MAT_OK;
}

// A single arc that ends where it starts, the form arc_cont treats as a full turn. path::arc keeps
// such an edge, while path::line drops a step to the current point.
path circle(int xc, int yc, int r) {
  path p;
  p.move(xc + r, yc);
  p.arc(xc + r, yc, xc, yc, true);
  return p;
}

// Outline of a straight line with width w (round or square ends).
int line_cont(int xs, int ys, int xe, int ye, int w, bool square, mat_cont_struc **cont) {
  if (w <= 0) return MAT_ERR_GEOM;
  double r = w / 2.0;
  double dx = xe - xs, dy = ye - ys, len = std::hypot(dx, dy);
  // Without a length there is no direction, and the division below would be by zero. The line
  // becomes a dot: a square or a circle.
  if (len == 0) {
    if (square) {
      // l is negative and chosen so that h - l is exactly w for odd widths too: w = 5 gives h = 2
      // and l = -3.
      int h = w / 2, l = h - w;
      path p;
      p.move(xs + l, ys + l); p.line(xs + l, ys + h); p.line(xs + h, ys + h); p.line(xs + h, ys + l); p.close();
      return path_cont(p, cont);
    }
    return path_cont(circle(xs, ys, w / 2), cont);
  }
  // (ux, uy) is the unit direction and (nx, ny) the normal to its left, half a width long. For a
  // line from (0,0) to (100,0) with w = 20 the normal is (0,10): the path goes out along y = 10
  // and back along y = -10, which is clockwise.
  double ux = dx / len, uy = dy / len, nx = -uy * r, ny = ux * r;
  path p;
  if (square) {
    // Square ends reach half a width past both end points: the line from 0 to 100 with w = 20
    // covers x from -10 to 110.
    double ex = ux * r, ey = uy * r;
    p.move(round_half_away(xs - ex + nx), round_half_away(ys - ey + ny));
    p.line(round_half_away(xe + ex + nx), round_half_away(ye + ey + ny));
    p.line(round_half_away(xe + ex - nx), round_half_away(ye + ey - ny));
    p.line(round_half_away(xs - ex - nx), round_half_away(ys - ey - ny));
    p.close();
  } else {
    p.move(round_half_away(xs + nx), round_half_away(ys + ny));
    p.line(round_half_away(xe + nx), round_half_away(ye + ny));
    // The cap is a half circle about the line's end point. Clockwise, like the whole path, it
    // bulges outwards; the other way it would cut into the line.
    p.arc(round_half_away(xe - nx), round_half_away(ye - ny), xe, ye, true);
    p.line(round_half_away(xs - nx), round_half_away(ys - ny));
    p.arc(round_half_away(xs + nx), round_half_away(ys + ny), xs, ys, true);
  }
  return path_cont(p, cont);
}

// Packs the arc into a temporary edge record so that matx::edge_sweep can also serve shapes. The
// values are cut to int, so they have to be whole numbers.
double sweep_of(double xs, double ys, double xe, double ye, double xc, double yc, int cw) {
  mat_cont_struc e{};
  e.flags.type = MAT_REC_CURVE;
  e.flags.dir = cw ? 1 : 0;
  e.xs = static_cast<int>(xs); e.ys = static_cast<int>(ys);
  e.xe = static_cast<int>(xe); e.ye = static_cast<int>(ye);
  e.xc = static_cast<int>(xc); e.yc = static_cast<int>(yc);
  return matx::edge_sweep(e);
}

// Outline of an arc with width w (round ends).
int arc_cont(const mat_shape_struc *s, mat_cont_struc **cont) {
  int w = MAT_WIDTH(s->seg.wsq);
  if (w <= 0) return MAT_ERR_GEOM;
  double xs = s->seg.xs, ys = s->seg.ys, xe = s->seg.xe, ye = s->seg.ye, xc = s->seg.xc, yc = s->seg.yc;
  // R is the radius of the centre line and r half the width. R below 1 gives a dot and coinciding
  // ends a ring. Other arcs become a band with two caps, or, when the inner radius R - r is below
  // 1, a slice joined with two discs.
  double R = std::hypot(xs - xc, ys - yc);
  double r = w / 2.0;
  double sw = sweep_of(xs, ys, xe, ye, xc, yc, s->seg.cw);
  bool full = s->seg.xs == s->seg.xe && s->seg.ys == s->seg.ye;
  if (R < 1) return path_cont(circle(s->seg.xs, s->seg.ys, w / 2), cont);
  if (full) {
    // a ring
    mat_cont_struc *c = nullptr;
    if (int st = path_cont(circle(s->seg.xc, s->seg.yc, round_half_away(R + r)), &c)) return st;
    // With an inner radius below 1 there is no hole and the disc alone is the result, as for R =
    // 10 and w = 20.
    if (R - r >= 1) {
      path h = circle(s->seg.xc, s->seg.yc, round_half_away(R - r));
      mat_cont_struc *hc = nullptr;
      if (int st = path_cont(h, &hc)) { mat__cont_free(c); return st; }
      const mat_cont_struc *hp = nullptr;
      mat__cont_get_poly(hc, 0, &hp);
      mat_cont_struc *hole = nullptr;
      mat__cont_dup_fn(hp, &hole, __FILE__, __LINE__);
      hole->flags.type = MAT_REC_POLY;
      mat__poly_change_dir(hole);
      // Outer boundaries have dir 1 and holes dir 0. path_cont makes only outer ones, so the
      // copied polygon is turned and marked as a hole before it is added.
      hole->flags.dir = 0;
      int st = mat__cont_add_phys_poly(&c, hole);
      mat__poly_free(hole);
      mat__cont_free(hc);
      if (st) { mat__cont_free(c); return st; }
    }
    *cont = c;
    return MAT_OK;
  }
  // The end angle is the start plus the sweep, not an atan2 of the end point, which jumps at 180
  // degrees and does not tell the long way round from the short one.
  double a0 = std::atan2(ys - yc, xs - xc), a1 = a0 + sw;
  auto pt = [&](double rad, double a, int &x, int &y) {
    x = round_half_away(xc + rad * std::cos(a));
    y = round_half_away(yc + rad * std::sin(a));
  };
  if (R - r >= 1) {
    // outer arc start->end, cap at end, inner arc back, cap at start
    int ox0, oy0, ox1, oy1, ix0, iy0, ix1, iy1;
    pt(R + r, a0, ox0, oy0); pt(R + r, a1, ox1, oy1);
    pt(R - r, a0, ix0, iy0); pt(R - r, a1, ix1, iy1);
    bool cw = sw < 0;
    path p;
    p.move(ox0, oy0);
    p.arc(ox1, oy1, s->seg.xc, s->seg.yc, cw);
    // Turning the same way as the outer arc, the cap swells past the arc's end. The inner edge
    // then runs back, hence its opposite direction.
    p.arc(ix1, iy1, s->seg.xe, s->seg.ye, cw);
    p.arc(ix0, iy0, s->seg.xc, s->seg.yc, !cw);
    p.arc(ox0, oy0, s->seg.xs, s->seg.ys, cw);
    return path_cont(p, cont);
  }
  // the inner edge closes up: a slice of radius R + r united with the end discs
  int ox0, oy0, ox1, oy1;
  pt(R + r, a0, ox0, oy0); pt(R + r, a1, ox1, oy1);
  path slice;
  slice.move(s->seg.xc, s->seg.yc);
  slice.line(ox0, oy0);
  slice.arc(ox1, oy1, s->seg.xc, s->seg.yc, sw < 0);
  slice.close();
  // Zeroed, so that after a failure the operands not yet built hold a null contour when all three
  // go to mat__cop_free.
  mat_cop_struc ops[3] = {};
  int st = path_cont(slice, &ops[0].shape.cont.cont);
  if (!st) st = path_cont(circle(s->seg.xs, s->seg.ys, w / 2), &ops[1].shape.cont.cont);
  if (!st) st = path_cont(circle(s->seg.xe, s->seg.ye, w / 2), &ops[2].shape.cont.cont);
  for (auto &o : ops) { o.shape.type = MAT_SHAPE_CONT; o.op = MAT_COP_ADD; }
  mat_shape_struc res{};
  if (!st) st = mat__cop_do(ops, 3, &res, 0);
  mat__cop_free(ops, 3);
  if (st) return st;
  if (res.type != MAT_SHAPE_CONT) return MAT_ERR_GEOM;
  *cont = res.cont.cont;
  return MAT_OK;
}

void tp(int &x, int &y, const mat_trans_struc *t) { mat__trans_local2world(&x, &y, t); }

// Tells whether the transform reverses orientation, in which case arcs have to change direction. A
// mirror does, and so does a negative scale on one axis, but the two together cancel: mirror with
// xscale -1 and yscale 1 gives false. A scale of 0 stands for 1.
bool flips(const mat_trans_struc *t) {
  double sx = t->xscale == 0 ? 1 : t->xscale, sy = t->yscale == 0 ? 1 : t->yscale;
  return (t->mirror != 0) != (sx * sy < 0);
}
} // namespace

extern "C" {

// Frees what the shape points to, not the struct itself. Zeroing it afterwards leaves no stale
// pointer behind.
int mat__shape_free(mat_shape_struc *s) {
  if (!s) return MAT_OK;
  if (s->type == MAT_SHAPE_CONT) mat__cont_free(s->cont.cont);
  if (s->type == MAT_SHAPE_PLINE) std::free(s->pline.pts);
  std::memset(s, 0, sizeof *s);
  return MAT_OK;
}

// A deep copy: contour and polyline points get memory of their own. The result is built in a local
// and stored at the end, so dst is unchanged after a failure. Whatever dst held before is
// overwritten, not freed.
int mat__shape_dup(const mat_shape_struc *src, mat_shape_struc *dst) {
  GEN_CHECK(GEN_PTR_OK(src) && GEN_PTR_OK(dst), MAT_ERR_INTERNAL);
  mat_shape_struc r = *src;
  if (src->type == MAT_SHAPE_CONT && src->cont.cont) {
    if (int s = mat__cont_dup_fn(src->cont.cont, &r.cont.cont, __FILE__, __LINE__)) return s;
  }
  if (src->type == MAT_SHAPE_PLINE && src->pline.pts) {
    size_t n = static_cast<size_t>(src->pline.n > 0 ? src->pline.n : 0);
    // At least one element is requested, because malloc(0) may return null and would look like a
    // lack of memory.
    r.pline.pts = static_cast<mat_point_struc *>(std::malloc((n ? n : 1) * sizeof(mat_point_struc)));
    if (!r.pline.pts) return MAT_ERR_MEM;
    std::memcpy(r.pline.pts, src->pline.pts, n * sizeof(mat_point_struc));
  }
  *dst = r;
  return MAT_OK;
}

// Works in place. Points go through the full transform, while line widths, radii and half sides
// are scaled by the size of xscale, where 0 counts as no scaling. Types not listed are left as
// they are, with MAT_OK.
int mat__trans_shape(mat_shape_struc *s, const mat_trans_struc *t) {
  GEN_CHECK(GEN_PTR_OK(s) && GEN_PTR_OK(t), MAT_ERR_INTERNAL);
  switch (s->type) {
  case MAT_SHAPE_POINT: tp(s->pnt.x, s->pnt.y, t); break;
  case MAT_SHAPE_SEG:
  case MAT_SHAPE_LINE:
  case MAT_SHAPE_CURVE:
  case MAT_SHAPE_ARC:
    tp(s->seg.xs, s->seg.ys, t);
    tp(s->seg.xe, s->seg.ye, t);
    if (s->type == MAT_SHAPE_CURVE || s->type == MAT_SHAPE_ARC) {
      tp(s->seg.xc, s->seg.yc, t);
      // Under a mirror a clockwise arc becomes counter-clockwise; without this flip the moved ends
      // would span the other part of the circle.
      if (flips(t)) s->seg.cw = !s->seg.cw;
    }
    if (t->xscale != 0 && t->xscale != 1)
      s->seg.wsq = MAT_WSQ(round_half_away(MAT_WIDTH(s->seg.wsq) * std::fabs(t->xscale)), MAT_SQUARE(s->seg.wsq));
    break;
  case MAT_SHAPE_CIRCLE:
    tp(s->circle.xc, s->circle.yc, t);
    if (t->xscale != 0 && t->xscale != 1) s->circle.r = round_half_away(s->circle.r * std::fabs(t->xscale));
    break;
  case MAT_SHAPE_SQUARE:
  case MAT_SHAPE_RECT: {
    if (t->rot < 0) return mat__trans_shape2(s, t);   // a free turn needs a contour
    if (s->type == MAT_SHAPE_SQUARE) {
      tp(s->square.xc, s->square.yc, t);
      if (t->xscale != 0 && t->xscale != 1) s->square.hs = round_half_away(s->square.hs * std::fabs(t->xscale));
    } else {
      // Two opposite corners are moved and then sorted again, since a turn or mirror can change
      // which one is lower left. A 10 by 4 rectangle at the origin, turned 90 degrees
      // counter-clockwise, has corners (0,0) and (-4,10), so x = -4, w = 4 and h = 10.
      int x0 = s->rect.x, y0 = s->rect.y, x1 = s->rect.x + s->rect.w, y1 = s->rect.y + s->rect.h;
      tp(x0, y0, t);
      tp(x1, y1, t);
      s->rect.x = std::min(x0, x1);
      s->rect.y = std::min(y0, y1);
      s->rect.w = std::abs(x1 - x0);
      s->rect.h = std::abs(y1 - y0);
    }
    break;
  }
  case MAT_SHAPE_PLINE:
    for (int i = 0; i < s->pline.n; i++) tp(s->pline.pts[i].x, s->pline.pts[i].y, t);
    break;
  case MAT_SHAPE_CONT:
    if (s->cont.cont) return mat__cont_trans(s->cont.cont, t);
    break;
  default:
    break;
  }
  return MAT_OK;
}

// For a negative rot, squares and rectangles are first replaced by their contour, so the type may
// change to MAT_SHAPE_CONT and the shape then owns memory to be freed. This function and
// mat__trans_shape call each other, but the sign of rot or the new type ends that after one step.
int mat__trans_shape2(mat_shape_struc *s, const mat_trans_struc *t) {
  GEN_CHECK(GEN_PTR_OK(s) && GEN_PTR_OK(t), MAT_ERR_INTERNAL);
  if ((s->type == MAT_SHAPE_SQUARE || s->type == MAT_SHAPE_RECT) && t->rot < 0) {
    if (int st = mat__cont_shape2(s)) return st;
  }
  if (s->type == MAT_SHAPE_SQUARE || s->type == MAT_SHAPE_RECT) {
    if (t->rot >= 0) {
      mat_trans_struc q = *t;
      return mat__trans_shape(s, &q);
    }
  }
  if (s->type == MAT_SHAPE_CONT && s->cont.cont) return mat__cont_trans(s->cont.cont, t);
  if (s->type == MAT_SHAPE_SQUARE || s->type == MAT_SHAPE_RECT) return MAT_OK;
  return mat__trans_shape(s, t);
}

// The box covers the drawn area: lines, arcs and polylines get half their width on each side,
// while SEG and CURVE count as having none. A polyline without points or a null contour leaves the
// box empty with MAT_OK, so callers have to test xmin against MAT_LIMITS_EMPTY.
int mat__trans_shape_limits(const mat_shape_struc *s, mat_limits_struc *box) {
  GEN_CHECK(GEN_PTR_OK(s) && GEN_PTR_OK(box), MAT_ERR_INTERNAL);
  matx::limits_init(box);
  switch (s->type) {
  case MAT_SHAPE_POINT: matx::limits_add(box, s->pnt.x, s->pnt.y, s->pnt.x, s->pnt.y); break;
  case MAT_SHAPE_SEG:
  case MAT_SHAPE_LINE: {
    double r = s->type == MAT_SHAPE_LINE ? MAT_WIDTH(s->seg.wsq) / 2.0 : 0;
    matx::limits_add(box, std::fmin(s->seg.xs, s->seg.xe) - r, std::fmin(s->seg.ys, s->seg.ye) - r,
                     std::fmax(s->seg.xs, s->seg.xe) + r, std::fmax(s->seg.ys, s->seg.ye) + r);
    break;
  }
  case MAT_SHAPE_CURVE:
  case MAT_SHAPE_ARC: {
    double r = s->type == MAT_SHAPE_ARC ? MAT_WIDTH(s->seg.wsq) / 2.0 : 0;
    mat_dlimits_struc d;
    // An arc can reach beyond its end points: the half circle from (10,0) to (-10,0) about the
    // origin goes up to y = 10 or down to -10, depending on cw.
    matx::arc_box(s->seg.xs, s->seg.ys, s->seg.xe, s->seg.ye, s->seg.xc, s->seg.yc, s->seg.cw, &d);
    matx::limits_add(box, d.xmin - r, d.ymin - r, d.xmax + r, d.ymax + r);
    break;
  }
  case MAT_SHAPE_CIRCLE:
    matx::limits_add(box, s->circle.xc - s->circle.r, s->circle.yc - s->circle.r, s->circle.xc + s->circle.r,
                     s->circle.yc + s->circle.r);
    break;
  case MAT_SHAPE_SQUARE:
    matx::limits_add(box, s->square.xc - s->square.hs, s->square.yc - s->square.hs, s->square.xc + s->square.hs,
                     s->square.yc + s->square.hs);
    break;
  case MAT_SHAPE_RECT:
    matx::limits_add(box, s->rect.x, s->rect.y, s->rect.x + s->rect.w, s->rect.y + s->rect.h);
    break;
  case MAT_SHAPE_PLINE: {
    double r = MAT_WIDTH(s->pline.wsq) / 2.0;
    for (int i = 0; i < s->pline.n; i++)
      matx::limits_add(box, s->pline.pts[i].x - r, s->pline.pts[i].y - r, s->pline.pts[i].x + r, s->pline.pts[i].y + r);
    break;
  }
  case MAT_SHAPE_CONT:
    if (s->cont.cont) return mat__cont_get_cont_limits(s->cont.cont, box);
    break;
  default:
    return MAT_ERR_ARG;
  }
  return MAT_OK;
}

// Points, circles and squares give their stored position; other types give the middle of their
// limits. For an arc that is not the centre it turns about, and it may lie off the shape.
int mat__trans_shape_center(const mat_shape_struc *s, mat_point_struc *p) {
  GEN_CHECK(GEN_PTR_OK(s) && GEN_PTR_OK(p), MAT_ERR_INTERNAL);
  switch (s->type) {
  case MAT_SHAPE_POINT: p->x = s->pnt.x; p->y = s->pnt.y; return MAT_OK;
  case MAT_SHAPE_CIRCLE: p->x = s->circle.xc; p->y = s->circle.yc; return MAT_OK;
  case MAT_SHAPE_SQUARE: p->x = s->square.xc; p->y = s->square.yc; return MAT_OK;
  default: break;
  }
  mat_limits_struc b;
  if (int st = mat__trans_shape_limits(s, &b)) return st;
  if (b.xmin == MAT_LIMITS_EMPTY) return MAT_ERR_GEOM;
  // Added in 64 bits, as the sum of two large coordinates could overflow an int. The division cuts
  // towards zero: -3 and 0 give -1.
  p->x = static_cast<int>((static_cast<long long>(b.xmin) + b.xmax) / 2);
  p->y = static_cast<int>((static_cast<long long>(b.ymin) + b.ymax) / 2);
  return MAT_OK;
}

// rect is cleared before the test for an empty box, so after MAT_ERR_GEOM it holds no old data.
int mat__trans_limits2rect(const mat_limits_struc *box, mat_shape_struc *rect) {
  GEN_CHECK(GEN_PTR_OK(box) && GEN_PTR_OK(rect), MAT_ERR_INTERNAL);
  std::memset(rect, 0, sizeof *rect);
  if (box->xmin == MAT_LIMITS_EMPTY) return MAT_ERR_GEOM;
  rect->type = MAT_SHAPE_RECT;
  rect->rect.x = box->xmin;
  rect->rect.y = box->ymin;
  rect->rect.w = box->xmax - box->xmin;
  rect->rect.h = box->ymax - box->ymin;
  return MAT_OK;
}

// The angles describe the arc counter-clockwise, whatever its own direction: a clockwise arc from
// 90 to 0 degrees is reported as start 0 and end 90. Each output may be null.
int mat__trans_arc_representation(const mat_shape_struc *arc, mat_point_struc *centre, double *radius,
                                  double *start_deg, double *end_deg) {
  GEN_CHECK(GEN_PTR_OK(arc), MAT_ERR_INTERNAL);
  if (arc->type != MAT_SHAPE_CURVE && arc->type != MAT_SHAPE_ARC) return MAT_ERR_ARG;
  const auto &g = arc->seg;
  double r = std::hypot(static_cast<double>(g.xs) - g.xc, static_cast<double>(g.ys) - g.yc);
  double a0 = std::atan2(static_cast<double>(g.ys) - g.yc, static_cast<double>(g.xs) - g.xc) * 180 / M_PI;
  double a1 = std::atan2(static_cast<double>(g.ye) - g.yc, static_cast<double>(g.xe) - g.xc) * 180 / M_PI;
  if (g.cw) std::swap(a0, a1);   // counter-clockwise from start to end
  if (centre) { centre->x = g.xc; centre->y = g.yc; }
  if (radius) *radius = r;
  if (start_deg) *start_deg = mat__trans_mod_rot(a0);
  if (end_deg) *end_deg = g.xs == g.xe && g.ys == g.ye ? mat__trans_mod_rot(a0) : mat__trans_mod_rot(a1);
  return MAT_OK;
}

// Converts both ways. Mode 0 reads the arc into diameter, start angle and signed sweep, and skips
// null outputs. Any other mode writes the arc from these three, which must all be given, around
// the centre already stored in curve.
int mat__trans_curve_representation(int mode, mat_shape_struc *curve, double *diameter, double *start_rad,
                                    double *sweep_rad) {
  GEN_CHECK(GEN_PTR_OK(curve), MAT_ERR_INTERNAL);
  auto &g = curve->seg;
  if (mode == 0) {
    if (curve->type != MAT_SHAPE_CURVE && curve->type != MAT_SHAPE_ARC) return MAT_ERR_ARG;
    double r = std::hypot(static_cast<double>(g.xs) - g.xc, static_cast<double>(g.ys) - g.yc);
    if (diameter) *diameter = 2 * r;
    if (start_rad) *start_rad = std::atan2(static_cast<double>(g.ys) - g.yc, static_cast<double>(g.xs) - g.xc);
    if (sweep_rad) *sweep_rad = sweep_of(g.xs, g.ys, g.xe, g.ye, g.xc, g.yc, g.cw);
    return MAT_OK;
  }
  GEN_CHECK(GEN_PTR_OK(diameter) && GEN_PTR_OK(start_rad) && GEN_PTR_OK(sweep_rad), MAT_ERR_INTERNAL);
  // An arc keeps its type and with it its width; any other shape becomes a curve.
  if (curve->type != MAT_SHAPE_CURVE && curve->type != MAT_SHAPE_ARC) curve->type = MAT_SHAPE_CURVE;
  double r = *diameter / 2;
  // The ends are rounded to whole units, so reading the arc back in mode 0 can give slightly
  // different values.
  g.xs = round_half_away(g.xc + r * std::cos(*start_rad));
  g.ys = round_half_away(g.yc + r * std::sin(*start_rad));
  g.xe = round_half_away(g.xc + r * std::cos(*start_rad + *sweep_rad));
  g.ye = round_half_away(g.yc + r * std::sin(*start_rad + *sweep_rad));
  // The direction comes from the sign of the sweep alone: -M_PI / 2 is a clockwise quarter.
  g.cw = *sweep_rad < 0;
  return MAT_OK;
}

// Splits a full circle into two halves that keep its type, width and direction. That the ends of c
// coincide is not checked: the second half ends at c's start in any case.
int mat__trans_break_circle(const mat_shape_struc *c, mat_shape_struc *h1, mat_shape_struc *h2) {
  GEN_CHECK(GEN_PTR_OK(c) && GEN_PTR_OK(h1) && GEN_PTR_OK(h2), MAT_ERR_INTERNAL);
  if (c->type != MAT_SHAPE_CURVE && c->type != MAT_SHAPE_ARC) return MAT_ERR_ARG;
  *h1 = *c;
  *h2 = *c;
  // The start reflected through the centre, exact in whole units: centre (10,0) and start (15,0)
  // give (5,0).
  int mx = 2 * c->seg.xc - c->seg.xs, my = 2 * c->seg.yc - c->seg.ys;
  h1->seg.xe = mx; h1->seg.ye = my;
  h2->seg.xs = mx; h2->seg.ys = my;
  h2->seg.xe = c->seg.xs; h2->seg.ye = c->seg.ys;
  return MAT_OK;
}

// The square stays parallel to the axes whatever the direction from a to b, unlike the square ends
// of line_cont, which turn with the line. The contour in out belongs to the caller.
int mat__trans_sqr_line_pointed_shape(const mat_point_struc *a, const mat_point_struc *b, int width,
                                      mat_shape_struc *out) {
  GEN_CHECK(GEN_PTR_OK(a) && GEN_PTR_OK(b) && GEN_PTR_OK(out), MAT_ERR_INTERNAL);
  std::memset(out, 0, sizeof *out);
  if (width <= 0) return MAT_ERR_GEOM;
  // the square swept from a to b: the hull of the two squares' corners
  int h = width / 2, l = h - width;
  std::vector<mat_point_struc> pts;
  for (const mat_point_struc *p : {a, b}) {
    pts.push_back({p->x + l, p->y + l});
    pts.push_back({p->x + h, p->y + l});
    pts.push_back({p->x + h, p->y + h});
    pts.push_back({p->x + l, p->y + h});
  }
  // convex hull (monotone chain)
  std::sort(pts.begin(), pts.end(), [](const mat_point_struc &p, const mat_point_struc &q) {
    return p.x < q.x || (p.x == q.x && p.y < q.y);
  });
  // Positive when o, p, q turn left. The products are formed in double because they could exceed
  // an int.
  auto cross = [](const mat_point_struc &o, const mat_point_struc &p, const mat_point_struc &q) {
    return static_cast<double>(p.x - o.x) * (q.y - o.y) - static_cast<double>(p.y - o.y) * (q.x - o.x);
  };
  std::vector<mat_point_struc> hull(2 * pts.size());
  size_t k = 0;
  // The lower chain, from left to right. Popping at a cross product of 0 as well removes points in
  // line and repeated ones, which occur whenever a equals b.
  for (size_t i = 0; i < pts.size(); i++) {
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0) k--;
    hull[k++] = pts[i];
  }
  // The upper chain, from right to left, stacked on the lower one. t stops the popping from eating
  // into the finished lower chain.
  for (size_t i = pts.size() - 1, t = k + 1; i > 0; i--) {
    while (k >= t && cross(hull[k - 2], hull[k - 1], pts[i - 1]) <= 0) k--;
    hull[k++] = pts[i - 1];
  }
  // The upper chain ends on the first point again, so the last entry is dropped.
  hull.resize(k - 1);
  mat_cont_struc *c = nullptr;
  if (int s = matx::points_to_cont(hull.data(), static_cast<int>(hull.size()), &c)) return s;
  out->type = MAT_SHAPE_CONT;
  out->cont.cont = c;
  out->cont.id = -1;
  return MAT_OK;
}

// Makes a new contour that the caller owns and leaves s as it is; a contour is copied. Shapes
// without width, such as SEG, CURVE and points, give MAT_ERR_GEOM, as do sizes of zero or less.
int mat__cont_shape(const mat_shape_struc *s, mat_cont_struc **cont) {
  GEN_CHECK(GEN_PTR_OK(s) && GEN_PTR_OK(cont), MAT_ERR_INTERNAL);
  *cont = nullptr;
  switch (s->type) {
  case MAT_SHAPE_LINE:
    return line_cont(s->seg.xs, s->seg.ys, s->seg.xe, s->seg.ye, MAT_WIDTH(s->seg.wsq), MAT_SQUARE(s->seg.wsq), cont);
  case MAT_SHAPE_ARC:
    return arc_cont(s, cont);
  case MAT_SHAPE_CIRCLE:
    if (s->circle.r <= 0) return MAT_ERR_GEOM;
    return path_cont(circle(s->circle.xc, s->circle.yc, s->circle.r), cont);
  case MAT_SHAPE_SQUARE: {
    if (s->square.hs <= 0) return MAT_ERR_GEOM;
    int x = s->square.xc, y = s->square.yc, h = s->square.hs;
    // The corners run clockwise from the lower left, the same way round as the outlines from
    // circle and line_cont.
    mat_point_struc p[4] = {{x - h, y - h}, {x - h, y + h}, {x + h, y + h}, {x + h, y - h}};
    return matx::points_to_cont(p, 4, cont);
  }
  case MAT_SHAPE_RECT: {
    if (s->rect.w <= 0 || s->rect.h <= 0) return MAT_ERR_GEOM;
    int x = s->rect.x, y = s->rect.y;
    mat_point_struc p[4] = {{x, y}, {x, y + s->rect.h}, {x + s->rect.w, y + s->rect.h}, {x + s->rect.w, y}};
    return matx::points_to_cont(p, 4, cont);
  }
  case MAT_SHAPE_CONT:
    if (!s->cont.cont) return MAT_ERR_GEOM;
    return mat__cont_dup_fn(s->cont.cont, cont, __FILE__, __LINE__);
  case MAT_SHAPE_PLINE: {
    int n = s->pline.n;
    if (n < 1 || !s->pline.pts) return MAT_ERR_GEOM;
    std::vector<mat_cop_struc> ops;
    // Each pair of neighbouring points becomes a line contour and the union merges them, the line
    // ends filling the joints. Four points make three lines. A single point makes one line of no
    // length, which line_cont turns into a dot.
    for (int i = 0; i < (n == 1 ? 1 : n - 1); i++) {
      const mat_point_struc &a = s->pline.pts[i], &b = s->pline.pts[n == 1 ? 0 : i + 1];
      mat_cop_struc o{};
      o.op = MAT_COP_ADD;
      o.shape.type = MAT_SHAPE_CONT;
      int st = line_cont(a.x, a.y, b.x, b.y, MAT_WIDTH(s->pline.wsq), MAT_SQUARE(s->pline.wsq), &o.shape.cont.cont);
      // The failed line left no contour behind, so freeing the earlier ones is enough.
      if (st) { mat__cop_free(ops.data(), static_cast<int>(ops.size())); return st; }
      ops.push_back(o);
    }
    mat_shape_struc res{};
    int st = mat__cop_do(ops.data(), static_cast<int>(ops.size()), &res, 0);
    mat__cop_free(ops.data(), static_cast<int>(ops.size()));
    if (st) return st;
    if (res.type != MAT_SHAPE_CONT) return MAT_ERR_GEOM;
    *cont = res.cont.cont;
    return MAT_OK;
  }
  default:
    return MAT_ERR_GEOM;
  }
}

// Converts in place. The new contour is built before the old content is freed, so a failure leaves
// the shape as it was.
int mat__cont_shape2(mat_shape_struc *s) {
  GEN_CHECK(GEN_PTR_OK(s), MAT_ERR_INTERNAL);
  if (s->type == MAT_SHAPE_CONT) return MAT_OK;
  mat_cont_struc *c = nullptr;
  if (int st = mat__cont_shape(s, &c)) return st;
  mat__shape_free(s);
  s->type = MAT_SHAPE_CONT;
  s->cont.cont = c;
  s->cont.id = -1;
  return MAT_OK;
}

int mat__cont_line(const mat_shape_struc *line, mat_cont_struc **cont) { return mat__cont_shape(line, cont); }
int mat__cont_arc(const mat_shape_struc *arc, mat_cont_struc **cont) { return mat__cont_shape(arc, cont); }

// The opposite of mat__poly_add_mat_shapes for one edge; the result has no width. Header records
// are refused, with shape already cleared.
int mat__cont_edge2shape(const mat_cont_struc *edge, mat_shape_struc *shape) {
  GEN_CHECK(GEN_PTR_OK(edge) && GEN_PTR_OK(shape), MAT_ERR_INTERNAL);
  std::memset(shape, 0, sizeof *shape);
  if (edge->flags.type != MAT_REC_SEG && edge->flags.type != MAT_REC_CURVE) return MAT_ERR_ARG;
  shape->type = edge->flags.type == MAT_REC_SEG ? MAT_SHAPE_SEG : MAT_SHAPE_CURVE;
  shape->seg.xs = edge->xs; shape->seg.ys = edge->ys;
  shape->seg.xe = edge->xe; shape->seg.ye = edge->ye;
  if (edge->flags.type == MAT_REC_CURVE) {
    shape->seg.xc = edge->xc; shape->seg.yc = edge->yc;
    shape->seg.cw = edge->flags.dir;
  }
  return MAT_OK;
}

// Takes a polygon, or a contour of which only polygon 0 is used. The array belongs to the caller.
// A polygon without edges still gives an allocated array, a contour without a polygon gives null;
// the count is 0 in both cases. A tol of 0 turns merging off.
int mat__cont_edges2shapes(const mat_cont_struc *poly, int tol, mat_shape_struc **shapes, int *count) {
  GEN_CHECK(GEN_PTR_OK(shapes) && GEN_PTR_OK(count), MAT_ERR_INTERNAL);
  *shapes = nullptr;
  *count = 0;
  if (matx::is_cont(poly)) {
    const mat_cont_struc *p = nullptr;
    if (mat__cont_get_poly(poly, 0, &p) || !p) return MAT_OK;
    poly = p;
  }
  GEN_CHECK(matx::is_poly(poly), MAT_ERR_INTERNAL);
  std::vector<mat_shape_struc> out;
  for (int i = 1; i < poly->nrec; i++) {
    mat_shape_struc s;
    mat__cont_edge2shape(poly + i, &s);
    // merge a straight edge into the previous one when the joint lies within tol of the merged chord
    if (tol > 0 && s.type == MAT_SHAPE_SEG && !out.empty() && out.back().type == MAT_SHAPE_SEG) {
      mat_shape_struc &p = out.back();
      double dx = s.seg.xe - p.seg.xs, dy = s.seg.ye - p.seg.ys, len = std::hypot(dx, dy);
      // A chord of length 0 means the second edge returns to where the first began; such a pair is
      // kept as two edges.
      if (len > 0) {
        // Distance of the joint from the chord, as cross product over length. For (0,0), (50,3),
        // (100,0) it is |50 * 0 - 3 * 100| / 100 = 3, so the two edges merge from tol 3 upwards.
        double d = std::fabs((p.seg.xe - p.seg.xs) * dy - (p.seg.ye - p.seg.ys) * dx) / len;
        if (d <= tol) { p.seg.xe = s.seg.xe; p.seg.ye = s.seg.ye; continue; }
      }
    }
    out.push_back(s);
  }
  auto *arr = static_cast<mat_shape_struc *>(gen__mem_malloc((out.size() ? out.size() : 1) * sizeof(mat_shape_struc), 1, __FILE__, __LINE__));
  if (!arr) return MAT_ERR_MEM;
  std::memcpy(arr, out.data(), out.size() * sizeof(mat_shape_struc));
  *shapes = arr;
  *count = static_cast<int>(out.size());
  return MAT_OK;
}

// Appends the shapes as edges without joining or closing anything, and their widths are lost. When
// a type does not fit, the shapes before it have already been added.
int mat__poly_add_mat_shapes(mat_cont_struc **poly, const mat_shape_struc *shapes, int n) {
  GEN_CHECK(GEN_PTR_OK(poly) && matx::is_poly(*poly), MAT_ERR_INTERNAL);
  GEN_CHECK(n == 0 || GEN_PTR_OK(shapes), MAT_ERR_INTERNAL);
  for (int i = 0; i < n; i++) {
    const mat_shape_struc &s = shapes[i];
    mat_cont_struc e{};
    switch (s.type) {
    case MAT_SHAPE_SEG:
    case MAT_SHAPE_LINE:
      e.flags.type = MAT_REC_SEG;
      break;
    case MAT_SHAPE_CURVE:
    case MAT_SHAPE_ARC:
      e.flags.type = MAT_REC_CURVE;
      e.flags.dir = s.seg.cw ? 1 : 0;
      e.xc = s.seg.xc; e.yc = s.seg.yc;
      break;
    default:
      return MAT_ERR_ARG;
    }
    e.xs = s.seg.xs; e.ys = s.seg.ys; e.xe = s.seg.xe; e.ye = s.seg.ye;
    // grow can replace the block, so the polygon is reached through *poly each time and no pointer
    // into it is kept.
    if (int st = matx::grow(poly, (*poly)->nrec + 1)) return st;
    (*poly)[(*poly)->nrec++] = e;
  }
  return MAT_OK;
}

// Replaces each arc by straight chords and copies the other edges unchanged into a new polygon,
// which the caller owns. For a contour only polygon 0 is used.
int mat__poly_break_curves(const mat_cont_struc *poly, double tol, mat_cont_struc **broken) {
  GEN_CHECK(GEN_PTR_OK(broken), MAT_ERR_INTERNAL);
  *broken = nullptr;
  if (matx::is_cont(poly)) {
    const mat_cont_struc *p = nullptr;
    if (mat__cont_get_poly(poly, 0, &p) || !p) return MAT_ERR_ARG;
    poly = p;
  }
  GEN_CHECK(matx::is_poly(poly), MAT_ERR_INTERNAL);
  // Written as a negated test so that NaN gets the default too, not just 0 and negative values.
  if (!(tol > 0)) tol = 254;
  mat_cont_struc *out = nullptr;
  if (int s = mat__poly_create_fn(poly->nrec * 4, &out, __FILE__, __LINE__)) return s;
  out->flags = poly->flags;
  out->flags.type = MAT_REC_POLY;
  for (int i = 1; i < poly->nrec; i++) {
    const mat_cont_struc &e = poly[i];
    if (e.flags.type != MAT_REC_CURVE) {
      if (int s = matx::grow(&out, out->nrec + 1)) { mat__poly_free(out); return s; }
      out[out->nrec++] = e;
      continue;
    }
    double r = std::hypot(static_cast<double>(e.xs) - e.xc, static_cast<double>(e.ys) - e.yc);
    double sw = matx::edge_sweep(e);
    // A chord over the angle 2a stands off the arc by r * (1 - cos a), so the widest allowed a is
    // acos(1 - tol / r). With r = 1000 and tol = 10 that is 8.1 degrees, or 16.2 per chord, and a
    // full circle takes 23 chords.
    int n = r > tol ? static_cast<int>(std::ceil(std::fabs(sw) / (2 * std::acos(1 - tol / r)))) : 2;
    int by_angle = static_cast<int>(std::ceil(std::fabs(sw) / (M_PI / 4)));   // at most 45 degrees a chord
    if (n < by_angle) n = by_angle;
    if (n < 2) n = 2;
    if (n > 100000) n = 100000;
    double a0 = std::atan2(static_cast<double>(e.ys) - e.yc, static_cast<double>(e.xs) - e.xc);
    int px = e.xs, py = e.ys;
    for (int k = 1; k <= n; k++) {
      int qx, qy;
      // The last chord takes the arc's stored end, not a computed point, so that it meets the next
      // edge exactly.
      if (k == n) { qx = e.xe; qy = e.ye; }
      else {
        double a = a0 + sw * k / n;
        qx = round_half_away(e.xc + r * std::cos(a));
        qy = round_half_away(e.yc + r * std::sin(a));
      }
      // On a small arc neighbouring points can round to the same place; skipping them avoids edges
      // of no length.
      if (qx == px && qy == py) continue;
      if (int s = matx::grow(&out, out->nrec + 1)) { mat__poly_free(out); return s; }
      mat_cont_struc g{};
      g.flags.type = MAT_REC_SEG;
      g.xs = px; g.ys = py; g.xe = qx; g.ye = qy;
      out[out->nrec++] = g;
      px = qx; py = qy;
    }
  }
  *broken = out;
  return MAT_OK;
}

// Gives a thin edge the type that carries a width and sets that width to 0, for the caller to fill
// in. Other shapes stay as they are.
int mat__util_thick_edge(mat_shape_struc *s) {
  GEN_CHECK(GEN_PTR_OK(s), MAT_ERR_INTERNAL);
  if (s->type == MAT_SHAPE_SEG) { s->type = MAT_SHAPE_LINE; s->seg.wsq = 0; }
  else if (s->type == MAT_SHAPE_CURVE) { s->type = MAT_SHAPE_ARC; s->seg.wsq = 0; }
  return MAT_OK;
}

// A point is both its own start and end, and a polyline gives its first and last point. Either
// output may be null. Types without ends give MAT_ERR_ARG and leave the outputs untouched.
int mat__util_get_edge_pse(const mat_shape_struc *s, mat_point_struc *start, mat_point_struc *end) {
  GEN_CHECK(GEN_PTR_OK(s), MAT_ERR_INTERNAL);
  switch (s->type) {
  case MAT_SHAPE_SEG:
  case MAT_SHAPE_LINE:
  case MAT_SHAPE_CURVE:
  case MAT_SHAPE_ARC:
    if (start) *start = {s->seg.xs, s->seg.ys};
    if (end) *end = {s->seg.xe, s->seg.ye};
    return MAT_OK;
  case MAT_SHAPE_POINT:
    if (start) *start = {s->pnt.x, s->pnt.y};
    if (end) *end = {s->pnt.x, s->pnt.y};
    return MAT_OK;
  case MAT_SHAPE_PLINE:
    if (s->pline.n < 1) return MAT_ERR_GEOM;
    if (start) *start = s->pline.pts[0];
    if (end) *end = s->pline.pts[s->pline.n - 1];
    return MAT_OK;
  default:
    return MAT_ERR_ARG;
  }
}
}
